# args: -o sim.log
fconfigure stdout -buffering line
# Four hardware threads of one core each sum XER[CA] through addic and subfe 8192 times
# (smt_carry: r20 ends at 0x1000), run by fixed schedules of CYCLE and TURBO steps. The cycle-level
# core's fetch job could be asleep in one of its waits when another job made the switch to TURBO; it
# woke up 1024 cycles later, in TURBO, went on fetching, and the core committed stale results into
# the threads' registers behind the translator's back (r20 came out 0xFFF or 0x1003 on some
# threads). Each row, on a machine of its own, repeats its schedule until every thread is done (100
# rounds at most) and reports whether the CYCLE steps ran instructions (some, or the row would pass
# without a switch) and each thread's r20, CTR and PC (the park at 0x10000144).
file copy -force $env(QUARN_GUEST_DIR)/smt_carry_be64 prog
set rows {
    {cycle 300 turbo 3000}
    {cycle 1000 turbo 3000}
    {cycle 2000 turbo 3000}
    {turbo 2960 cycle 1549}
}
set n 0
foreach schedule $rows {
    define dup myrrin c$n
    c$n config standalone_app on
    c$n config memory_size 512M
    c$n config processor/number_of_threads 4
    define machine c$n m
    m load elf prog
    foreach t {1 2 3} { m cpu 0:$t start_thread 0x10100000 }
    set in_cycle 0
    for {set round 1} {$round <= 100} {incr round} {
        foreach {mode steps} $schedule {
            m mode $mode
            set before [m display instruction_count]
            m step $steps
            if {$mode eq "cycle"} { incr in_cycle [expr {[m display instruction_count] - $before}] }
        }
        set done 1
        foreach t {0 1 2 3} { if {[m cpu 0:$t display spr ctr] != 0} { set done 0 } }
        if {$done} break
    }
    puts "$schedule: instructions in CYCLE: [expr {$in_cycle > 0 ? "some" : "none"}]"
    foreach t {0 1 2 3} {
        puts "  thread $t: r20 [m cpu 0:$t display gpr 20] ctr [m cpu 0:$t display spr ctr]\
              pc [m cpu 0:$t display spr pc]"
    }
    m quit
    incr n
}
