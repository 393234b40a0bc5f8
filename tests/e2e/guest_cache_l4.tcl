fconfigure stdout -buffering line
# The L4 on the bus in FULL mode (one unit per chip in four slices, a 256 KB L2 and a 512 KB L3 in
# one slice each, data-holding caches): the L3's dirty victims are taken by the L4, which answers
# their castouts with L4ACK, and a re-read of the first megabyte of a 2 MB array is served by the
# L4. The program's checksum equals SIMPLE's, and the words the debugger reads after the run are
# the program's, whichever level holds them.
file copy -force $env(QUARN_GUEST_DIR)/cache_l4_be64 prog
set f [open l4.tcl w]
puts $f {
    foreach mode {full simple} {
        define dup myrrin c_$mode
        c_$mode config standalone_app on
        c_$mode config memory_size 512M
        c_$mode config processor/number_of_threads 1
        c_$mode config cache/prefetch OFF
        c_$mode config cache/l2/size 256K
        c_$mode config cache/l2/num_slices 1
        c_$mode config cache/l2/rep_mode TREE_LRU
        c_$mode config cache/l2/associativity 8
        c_$mode config cache/l1_dataless false
        c_$mode config cache/l2_dataless false
        c_$mode config cache/l3/size 512K
        c_$mode config cache/l3/num_slices 1
        c_$mode config cache/l3/associativity 8
        c_$mode config cache/l4s_per_chip 1
        c_$mode config cache/l4/num_slices 4
        c_$mode config cache/l4/size 16M
        c_$mode config cache/l4/associativity 8
        define machine c_$mode m
        m load elf prog
        m mode $mode
        m go
        set base [m display gpr 4]
        set good 0
        foreach i {0 1 4097 131071 262143} {
            set want [expr {($i * 0x9E3779B97F4A7C15 + 3) & 0xFFFFFFFFFFFFFFFF}]
            if {[m memory display [expr {$base + 8 * $i}] 8] == $want} { incr good }
        }
        puts "$mode: $good of 5 words read back after the run"
        m quit
    }
}
close $f
set output [exec [info nameofexecutable] -q -f l4.tcl </dev/null 2>@1]
set data 0
foreach line [split $output \n] {
    if {[regexp {Cache-summary stats} $line]} {
        puts "report:"
        continue
    }
    if {[regexp {^Cache-summary:: (\S+)-\S+ +\d+$} $line -> kind]} { set data [expr {$kind eq "Data"}] }
    if {$data && [regexp {^Cache-summary:: (Data-.*|  Hit_.*)$} $line -> text]} { puts "  $text" }
    if {[regexp {(wrong|checksum) (\d+)$} $line -> name value]} { puts "$name $value" }
    if {[regexp {^(full|simple):} $line]} { puts $line }
}
