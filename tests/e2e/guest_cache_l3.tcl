fconfigure stdout -buffering line
# The L3 victim cache in FULL mode (prefetch off, one thread, a 256 KB 8-way tree-LRU L2 in one
# slice, the default private L3 beside the L2): a second sweep of 1 MB is served by the L3 (every
# L2 victim went into the L3, and an L3 hit hands the line back to the L2). Then a 4 MB array is
# written and read back with data-holding caches, and after a switch to SIMPLE (which writes the
# dirty lines of the L2 and L3 back) memory holds what the program wrote; also with an L3 that is
# an agent of the bus of its own (position To-bus).
file copy -force $env(QUARN_GUEST_DIR)/cache_l3_be64 prog
set f [open l3.tcl w]
puts $f {
    foreach {dataless position} {true To-L2 false To-L2 false To-bus} {
        define dup myrrin c_$dataless$position
        c_$dataless$position config standalone_app on
        c_$dataless$position config memory_size 512M
        c_$dataless$position config processor/number_of_threads 1
        c_$dataless$position config cache/prefetch OFF
        c_$dataless$position config cache/l2/size 256K
        c_$dataless$position config cache/l2/num_slices 1
        c_$dataless$position config cache/l2/rep_mode TREE_LRU
        c_$dataless$position config cache/l2/associativity 8
        c_$dataless$position config cache/l1_dataless $dataless
        c_$dataless$position config cache/l2_dataless $dataless
        c_$dataless$position config cache/l3/position $position
        define machine c_$dataless$position m
        m load elf prog
        m mode full
        m go
        set base [m display gpr 4]
        m mode simple
        set good 0
        foreach i {0 1 4097 262143 524287} {
            set want [expr {($i * 0x9E3779B97F4A7C15 + 7) & 0xFFFFFFFFFFFFFFFF}]
            if {[m memory display [expr {$base + 8 * $i}] 8] == $want} { incr good }
        }
        puts "dataless $dataless $position: $good of 5 words in memory after the switch"
        m quit
    }
}
close $f
set output [exec [info nameofexecutable] -q -f l3.tcl </dev/null 2>@1]
set data 0
foreach line [split $output \n] {
    if {[regexp {Cache-summary stats} $line]} {
        puts "report:"
        continue
    }
    if {[regexp {^Cache-summary:: (\S+)-\S+ +\d+$} $line -> kind]} { set data [expr {$kind eq "Data"}] }
    if {$data && [regexp {^Cache-summary:: (Data-.*|  Hit_.*)$} $line -> text]} { puts "  $text" }
    if {[regexp {(wrong|checksum) (\d+)$} $line -> name value]} { puts "$name $value" }
    if {[regexp {^dataless} $line]} { puts $line }
}
