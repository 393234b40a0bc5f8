fconfigure stdout -buffering line
# eDRAM data arrays in the L2 and the L3 in FULL mode (a 256 KB L2 in one slice, the default L3,
# data-holding caches): the eDRAM timing shows in the cycles of the L3 hits, and the program's
# checksum and the words read back after the run equal SIMPLE's.
file copy -force $env(QUARN_GUEST_DIR)/cache_l3_be64 prog
set f [open edram.tcl w]
puts $f {
    foreach {name mode edram} {plain full off edram full on simple simple on} {
        define dup myrrin c_$name
        c_$name config standalone_app on
        c_$name config memory_size 512M
        c_$name config processor/number_of_threads 1
        c_$name config cache/prefetch OFF
        c_$name config cache/l2/size 256K
        c_$name config cache/l2/num_slices 1
        c_$name config cache/l2/rep_mode TREE_LRU
        c_$name config cache/l2/associativity 8
        c_$name config cache/l1_dataless false
        c_$name config cache/l2_dataless false
        c_$name config cache/l2/use_edram $edram
        c_$name config cache/l3/use_edram $edram
        define machine c_$name m
        m load elf prog
        m mode $mode
        m go
        set base [m display gpr 4]
        set good 0
        foreach i {0 1 4097 262143 524287} {
            set want [expr {($i * 0x9E3779B97F4A7C15 + 7) & 0xFFFFFFFFFFFFFFFF}]
            if {[m memory display [expr {$base + 8 * $i}] 8] == $want} { incr good }
        }
        puts "$name: $good of 5 words read back after the run"
        m quit
    }
}
close $f
set output [exec [info nameofexecutable] -q -f edram.tcl </dev/null 2>@1]
foreach line [split $output \n] {
    if {[regexp {^\s*--(L[23])-EDRAM--} $line -> unit]} { puts "listing $unit-EDRAM" }
    if {[regexp {^Cache-summary:: +(Hit_L[23]) +\d+ .*cycles: +(\S+)} $line -> level cycles]} {
        puts "  $level cycles $cycles"
    }
    if {[regexp {(wrong|checksum) (\d+)$} $line -> name value]} { puts "$name $value" }
    if {[regexp {^(plain|edram|simple):} $line]} { puts $line }
}
