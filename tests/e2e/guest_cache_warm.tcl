# args: -o sim.log
fconfigure stdout -buffering line
# A guest in WARMUP loads 8 consecutive 128-byte lines of a buffer and dumps the L1 data caches and
# L2 slices (support code 170): exactly those 8 lines are in the L1, in state "S ", in way 0 of 8
# consecutive sets, and the L2 holds the same 8 lines in state "Sl". In SIMPLE nothing is built and
# nothing is dumped. The L2 holds the program's instruction line as well (the fetches warm the
# instruction cache and the L2 below it). In FULL mode with "cache/monitor_period" 1000000 the access monitor reports
# every 1,000,000 cycles, the first period counted from cycle 0; nothing with -Q.
file copy -force $env(QUARN_GUEST_DIR)/cache_warm_be64 prog
file copy -force $env(QUARN_GUEST_DIR)/compute_be64 compute
source [file join $env(QUARN_E2E_SUPPORT) sim_log.tcl]
proc logged {} { return [sim_log_lines] }
foreach mode {warmup simple} {
    define dup myrrin c_$mode
    c_$mode config standalone_app on
    c_$mode config memory_size 512M
    c_$mode config processor/number_of_threads 1
    define machine c_$mode m
    m load elf prog
    if {$mode ne "simple"} { m mode $mode }
    m go
    m quit
    set block none
    array unset lines
    set sums {}
    foreach line [logged] {
        if {[regexp {^:::Contents of (L1|L2) cache} $line -> level]} {
            set block $level
            lappend lines(blocks) $line
            continue
        }
        if {[regexp {sum (\d+)} $line -> sum]} { lappend sums $sum }
        if {[regexp {^ (\d+)-(\d+): (..), 0x([0-9A-F]+), 0x([0-9A-F]+)$} $line -> set way state ea pa]} {
            if {$state ne "I "} { lappend lines($block) [list $set $way $state $ea $pa] }
        }
    }
    puts "$mode: sums $sums"
    if {![info exists lines(blocks)]} {
        puts "$mode: no contents"
        continue
    }
    puts "$mode: blocks: [llength [lsearch -all $lines(blocks) {*L1 cache 0:::}]] L1, [llength [lsearch -all $lines(blocks) {*L2 cache 0 (slice*}]] L2 slices"
    set l1 [lsort -index 0 -integer $lines(L1)]
    puts "$mode: L1 lines: [llength $l1], states [lsort -unique [lmap x $l1 {lindex $x 2}]], ways [lsort -unique [lmap x $l1 {lindex $x 1}]]"
    set first [lindex $l1 0 0]
    set consecutive 1
    set i 0
    foreach x $l1 {
        set set [lindex $x 0]
        set pa [expr {"0x[lindex $x 4]"}]
        if {$set != $first + $i || $set != (($pa >> 7) & 63) || [lindex $x 3] ne [lindex $x 4]} { set consecutive 0 }
        incr i
    }
    puts "$mode: L1 sets consecutive, indexed by the address, EA = PA: $consecutive"
    set l2 $lines(L2)
    puts "$mode: L2 lines: [llength $l2], states [lsort -unique [lmap x $l2 {lindex $x 2}]]"
    set l1_pas [lmap x $l1 {lindex $x 4}]
    set l2_pas [lmap x $l2 {lindex $x 4}]
    set missing [lmap pa $l1_pas {expr {$pa in $l2_pas ? [continue] : $pa}}]
    set others [lmap pa $l2_pas {expr {$pa in $l1_pas ? [continue] : $pa}}]
    puts "$mode: L1 lines missing from the L2: [llength $missing]; other L2 lines: [llength $others]"
}

# The monitor runs in a quarn of its own: regression mode (-r) is very quiet, as is -Q.
set f [open monitor.tcl w]
puts $f {
    define dup myrrin monitored
    monitored config standalone_app on
    monitored config memory_size 512M
    monitored config processor/number_of_threads 1
    monitored config cache/monitor_period 1000000
    define machine monitored m
    m load elf compute
    m mode full
    m go
    m quit
}
close $f
foreach option {-q -Q} {
    set output [exec [info nameofexecutable] $option -f monitor.tcl </dev/null 2>@1]
    set reports {}
    foreach line [split $output \n] {
        if {[regexp {Cache: (\d+) accesses in (\d+) cycles \((\d+\.\d\d) seconds\) at (\d+)$} $line -> n cycles s at]} {
            lappend reports "$cycles at $at"
        }
    }
    puts "monitor with $option: [llength $reports] reports[expr {[llength $reports] ? ", the first [join [lrange $reports 0 2] {, }]" : ""}]"
}
