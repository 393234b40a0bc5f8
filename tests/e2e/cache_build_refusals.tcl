fconfigure stdout -buffering line
# The commands that build the caches outside a mode switch ("cache preload", "cache restart" of a
# file written by a built hierarchy) refuse a configuration the mode switch refuses, with its
# reason, instead of stopping the simulator; so does defining a machine whose trace-driven model
# (probability, vuxo, perfcore) builds the caches as the machine is made; a configuration made by
# "define config" (no processor type) is refused when a machine is defined from it.
define dup myrrin c
c config cache/l3/size 4M
define machine c m
m plugin load normal $env(QUARN_HOST_TABLES)
puts "preload: [catch {m cache preload L1D 0x1000 0x1000 r} message] $message"
set file [open states.txt w]
puts $file 1
puts $file "0 0"
close $file
puts "restart: [catch {m cache restart states.txt} message] $message"
puts "mode: [catch {m mode full} message] $message"
m quit
foreach model {probability vuxo perfcore} {
    define dup myrrin c_$model
    c_$model config $model 1
    c_$model config cache/l3/size 4M
    puts "$model: [catch {define machine c_$model m_$model} message] $message"
}
define config myconf
puts "new configuration: [catch {define machine myconf m} message] $message"
