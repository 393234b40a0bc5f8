fconfigure stdout -buffering line
# smt_counter2s on a machine of two chips with one single-thread core each: thread 0 (chip 0)
# enters at the program's start and the thread of chip 1, whose processor is not booted in a
# standalone run, is started at 0x10100000 by "start_thread". Both threads add to one counter with
# lwarx/stwcx. across the SMP ports, 1,000 times each (in CYCLE some 430 cycles an increment, the
# line crossing the chips each time), in SIMPLE, in FULL with each SMP port model and in CYCLE: the
# counter (0x7d0) and the sum must be the same in every mode, and chip 1's thread must have run.
# Each machine runs in a quarn of its own.
file copy -force $env(QUARN_GUEST_DIR)/smt_counter2s_be64 smt_counter2
set child {
    fconfigure stdout -buffering line
    define dup myrrin c
    c config standalone_app on
    c config memory_size 512M
    c config number_of_MCMs 2
    c config sport/new_model @MODEL@
    c config processor/number_of_threads 1
    define machine c m
    m load elf smt_counter2
    m cpu 1:0 start_thread 0x10100000
    if {"@MODE@" ne "simple"} { m mode @MODE@ }
    m go
    puts "RESULT @MODE@ model @MODEL@: chip 1 ran [expr {[m cpu 1:0 display instruction_count] > 0}]"
    m quit
}
foreach {mode model} {simple 0 full 0 full 1 cycle 0} {
    set f [open child.tcl w]
    puts $f [string map [list @MODEL@ $model @MODE@ $mode] $child]
    close $f
    set output [exec [info nameofexecutable] -r -f child.tcl </dev/null 2>@1]
    foreach line [split $output \n] {
        if {[regexp {^RESULT (.*)} $line -> text]} {
            puts $text
        } elseif {[regexp {^[0-9]+: (smt: .*)} $line -> text]} {
            puts $text
        }
    }
}
