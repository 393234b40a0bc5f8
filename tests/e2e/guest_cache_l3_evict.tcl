fconfigure stdout -buffering line
# A working set that overflows the L3 (a 2 MB array taking random increments behind a 256 KB L2
# and a 1 MB L3, prefetch off, data-holding caches): FULL mode, with the L3 beside its L2 (To-L2)
# and as a bus agent of its own (To-bus), ends with the array and the instruction count of SIMPLE.
# The report of the increments shows loads served by the L1 (about one in 64: it holds 256 of the
# array's 16384 lines), the L2, the L3 and memory; every store finds in the L1 the line its
# increment's load brought there (the L1 line of a store counts outside the total). The bus
# carries the L3's castouts (the L2's victims go into the L3, so every castout on the bus is a line
# the L3 evicted). A load that memory alone answers takes its line Me ("dread_go_M", on by
# default), so the increment's store is a plain L2 hit, not a claim on the bus that refills the
# line: the L2's replacement state changes at other moments, and 4 loads more find their line in
# the L2 that an L3 served while the stores claimed (14239 and 60797, against 14235 and 60801); the
# memory reads and castouts stay the same.
file copy -force $env(QUARN_GUEST_DIR)/cache_l3_evict_be64 prog
set f [open evict.tcl w]
puts $f {
    foreach {mode position} {simple To-L2 full To-L2 full To-bus} {
        set name c_$mode$position
        define dup myrrin $name
        $name config standalone_app on
        $name config memory_size 512M
        $name config processor/number_of_threads 1
        $name config cache/prefetch OFF
        $name config cache/l2/size 256K
        $name config cache/l2/num_slices 1
        $name config cache/l2/rep_mode TREE_LRU
        $name config cache/l2/associativity 8
        $name config cache/l3/size 1M
        $name config cache/l3/num_slices 1
        $name config cache/l3/associativity 8
        $name config cache/l3/position $position
        $name config cache/l1_dataless false
        $name config cache/l2_dataless false
        define machine $name m
        m load elf prog
        if {$mode ne "simple"} { m mode $mode }
        puts "run $mode $position"
        m go
        puts "instructions [m display instruction_count]"
        m quit
    }
}
close $f
set output [exec [info nameofexecutable] -q -f evict.tcl </dev/null 2>@1]
set data 0
foreach line [split $output \n] {
    if {[regexp {^run } $line]} { puts $line }
    if {[regexp {^Cache-summary:: (\S+)-\S+ +\d+$} $line -> kind]} { set data [expr {$kind eq "Data"}] }
    if {$data && [regexp {^Cache-summary:: (Data-\S+ +\d+)$} $line -> text]} { puts "  $text" }
    if {$data && [regexp {^Cache-summary::   (Hit_\S+) +(\d+) } $line -> place count]} { puts "    $place $count" }
    if {[regexp {^Bus-summary:: (CASTOUTs|READs):\s+(\d+) KB} $line -> kind kb]} { puts "  bus $kind [expr {$kb * 1024 / 128}] lines" }
    if {[regexp {(wrong|checksum) (-?\d+)$} $line -> name value]} { puts "$name $value" }
    if {[regexp {^instructions} $line]} { puts $line }
}
