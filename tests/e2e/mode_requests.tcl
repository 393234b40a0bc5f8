fconfigure stdout -buffering line
# Mode requests between runs that no thread reached (nothing is loaded, so no thread meets the
# switch): each one waits behind the one before it and "display mode" lists them in order; a
# request for the mode already last in line changes nothing. With 64 requests waiting the next one
# is refused, and the command's result says why ("mode" and the "fast" switch alike).
define dup myrrin one
one config processor/number_of_threads 1
define machine one m
m cycle 10
m mode cycle
puts [m display mode]
m cycle 1
puts "simple: [catch {m mode simple} message] <$message>"
puts [m display mode]
m cycle 1
puts "simple again: [catch {m mode simple} message] <$message>"
puts "full: [catch {m mode full} message] <$message>"
puts [m display mode]
# Before another run the latest request is replaced rather than joined.
puts "warmup: [catch {m mode warmup} message] <$message>"
puts [m display mode]
for {set i 0} {$i < 100 && [llength [regexp -all -inline {then to} [m display mode]]] < 64} {incr i} {
    m cycle 1
    m mode [lindex {simple cycle} [expr {$i % 2}]]
}
puts [lindex [m display mode] end]
m cycle 1
puts "full: [catch {m mode full} message] <$message>"
puts "fast: [catch {m set fast on} message] <$message>"
puts "waiting: [llength [regexp -all -inline {then to} [m display mode]]]"
m quit
