fconfigure stdout -buffering line
# Request-file replay through "perfcore load" (the host-tables plug-in attaches the "perfcore"
# table): one chip, one core, trace lines on standard output for the first run, then runs into an
# outfile whose trace lines the script compares: a preloaded L2 line comes back sooner, the
# request side does not change, and a stopwatch counts the cycles the trace shows.
proc write {name text} { set f [open $name w]; puts -nonewline $f $text; close $f }
proc slurp {name} { set f [open $name r]; set t [read $f]; close $f; return $t }
set preload "preload L2 0 0 0x1000 M 0 0\n"
write t.req "start 5\n${preload}dfetch 0x1000\ndfetch 0x2000\n"
write cold.req "start 5\ndfetch 0x1000\ndfetch 0x2000\n"
set watch "start 1\nreset_stopwatch sw\nstart_stopwatch sw\ndfetch 0x1000\nwait_all 0x1000\nstop_stopwatch sw\nregister_stopwatch sw \"lat\"\n"
write sw_cold.req $watch
write sw_warm.req "start 1\n${preload}[string range $watch 8 end]"

proc run {name file outfile} {
    define dup myrrin $name
    $name config processor number_of_threads 1
    $name config perfcore true
    $name config perfcore/ormoTrace true
    if {$outfile ne ""} { $name config perfcore/outfile $outfile }
    define machine $name m
    m plugin load normal $::env(QUARN_HOST_TABLES)
    m perfcore load 0 $file
    m go
    m plugin unload $::env(QUARN_HOST_TABLES)
    m quit
}
# The request-side lines of an outfile with the request numbers left out; the cycle of the first
# and of the last data beat of the first request.
proc requests {text} {
    set out {}
    foreach line [split $text \n] {
        if {[string match "*nextCycle request*" $line] || [regexp {^@T.* [FS]\d\d } $line]} {
            lappend out [regsub { R\d+ } $line { R }]
        }
    }
    return $out
}
proc beats {text} {
    set first [lindex [regexp -all -inline {@T +\d+\.0 (R\d+) F} $text] 1]
    set cycles [regexp -all -inline "@T +(\\d+)\\.0 $first H\[0-3\]" $text]
    return [list [lindex $cycles 1] [lindex $cycles end]]
}

run c1 t.req ""
run c2 cold.req cold.out
run c3 t.req warm.out
set cold [slurp cold.out]
set warm [slurp warm.out]
puts "request side identical: [expr {[requests $cold] eq [requests $warm] && [llength [requests $cold]] == 4}]"
puts "preloaded line sooner: [expr {[lindex [beats $warm] 1] < [lindex [beats $cold] 0]}]"

run c4 sw_cold.req sw_cold.out
run c5 sw_warm.req sw_warm.out
set results [slurp PerfCoreCB.result]
foreach {which name} {cold sw_cold.req warm sw_warm.req} {
    regexp "$name:lat:(\\d+)" $results -> n($which)
    set text [slurp [file rootname $name].out]
    regexp {@T +(\d+)\.0 R\d+ F03} $text -> driven
    # Started the cycle the fetch issued (one before it was driven), stopped with its last beat.
    puts "$which stopwatch matches trace: [expr {$n($which) == [lindex [beats $text] 1] - $driven}]"
}
puts "preloaded stopwatch smaller: [expr {$n(warm) < $n(cold)}]"
puts "result lines: [regexp -all {sw_(cold|warm).req:lat:\d+\n} $results]"
