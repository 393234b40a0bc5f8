fconfigure stdout -buffering line
# The commands that build the caches outside a mode switch ("cache preload", "cache restart" of a
# file written by a built hierarchy) refuse a configuration the mode switch refuses, with its
# reason, instead of stopping the simulator; a configuration made by "define config" (no processor
# type) is refused when a machine is defined from it.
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
define config myconf
puts "new configuration: [catch {define machine myconf m} message] $message"
