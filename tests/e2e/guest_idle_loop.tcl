fconfigure stdout -buffering line
# Known answers of an operating system's idle loop (idle_loop: with interrupts enabled a round
# turns the run latch off, lowers the priority to 2 and to the idle priority 1 with or 1,1,1 and or
# 31,31,31, raises it with or 2,2,2, turns the latch on, stores its count and looks at a word), run
# without the standalone emulation at 2 GHz with a 500 MHz time base (4 cycles a tick), in each
# engine (PTURBO also with two host threads); a quarn process each, with a wall-clock limit of 60 s
# where a run takes a fraction of a second.
# 1. One thread waits for 10 decrementer interrupts 250,000 ticks apart: the run ends at
#    10 x 250,000 x 4 = 10,000,000 cycles (within 1 per cent), and each wait lasts until the next
#    interrupt: at most 40 instructions an interrupt (a round and the handler). A halt of the
#    priority's set 1,000 cycles ran 4,975 rounds (59,777 instructions), TURBO with no halt at all
#    10 million.
# 2. Two threads of one core: thread 0 works 1,000,000 rounds of two instructions while thread 1
#    idles with its decrementer far away, then sets the word, rings a hypervisor doorbell for
#    thread 1 and waits for its answer. The run takes thread 0's instructions in cycles (within 2
#    per cent); thread 1's waits last turbo/maximum cycles (100,000) while thread 0 works: at most
#    1,000 instructions (TURBO ran every round, 2 million); the doorbell ends its wait, and the
#    answer comes within 250 ticks (1,000 cycles) of the doorbell.
# 3. The one thread of 1 in PTURBO with a 512 MHz time base, whose ticks fall between the core's
#    cycles: 10 x 250,000 x 2,000 / 512 = 9,765,625 cycles (within 1 per cent), and no internal
#    line on standard error (a task begun between two cycles printed a check_tick_is_on_cycle line
#    at each dispatch, 149,431 of them).
set program $env(QUARN_GUEST_DIR)/idle_loop_be64

# Runs the program in ENGINE ("pturbo2": PTURBO with two host threads) on THREADS threads with the
# registers REGS of thread 0 set, the time base at TB: a dictionary of the machine's cycles
# (cycles), for each thread t its instructions (tT) and registers 20, 27 and 30 (tT.rN), and the
# lines of the run's output that are neither the program's nor quarn's usual (other), or the
# run's last line (failed).
proc run {engine threads regs {tb 500M}} {
    global program
    set mode [expr {$engine eq "pturbo2" ? "pturbo" : $engine}]
    set f [open run.tcl w]
    puts $f [string map [list @THREADS@ $threads @HOSTS@ [expr {$engine eq "pturbo2" ? 2 : 1}] \
                             @PROGRAM@ $program @REGS@ $regs @MODE@ $mode @TB@ $tb] {
        define dup myrrin idle
        idle config standalone_app off
        idle config memory_size 256M
        idle config processor/number_of_threads @THREADS@
        idle config processor/cpu_frequency 2G
        idle config processor/timebase_frequency @TB@
        idle config pturbo_threads @HOSTS@
        define machine idle m
        m load elf @PROGRAM@
        foreach {r v} {@REGS@} { m thread 0 set gpr $r $v }
        if {@THREADS@ > 1} { m cpu 0:1 start_thread 0x10100000 }
        m mode @MODE@
        m go
        puts "result cycles [m display cycles]"
        for {set t 0} {$t < @THREADS@} {incr t} {
            puts "result t$t [m thread $t display instruction_count]"
            foreach r {20 27 30} { puts "result t$t.r$r [expr {[m thread $t display gpr $r]}]" }
        }
    }]
    close $f
    set command [list timeout -s INT -k 10 60 [info nameofexecutable] -q -r -T 60 -f run.tcl]
    set status 0
    if {[catch {exec {*}$command 2>@1} output options]} { set status [lindex [dict get $options -errorcode] 2] }
    set result [dict create other 0]
    foreach line [split $output \n] {
        if {[regexp {^result (\S+) ([0-9]+)$} $line -> name value]} {
            dict set result $name $value
        } elseif {![regexp {^(INFO: |LOAD |Elf text |[0-9]+: \*\* finished running|Using initial run script)} $line]} {
            dict incr result other
        }
    }
    if {![dict exists $result cycles]} {
        return [dict create failed "exit $status: [lindex [split [string trim $output] \n] end]"]
    }
    return $result
}

proc within {value expected low high} {
    return [expr {$value >= $expected * $low && $value <= $expected * $high}]
}

set engines {simple fast turbo pturbo pturbo2}
# CYCLE runs the same programs for their architected answers (the interrupts taken, the doorbell
# answered); its core model gives the priorities its own dispatch shares, so its instructions and
# cycles are its pipeline's and are not held to the others' bands.
set answer_engines [concat $engines cycle]

set interrupts 10
set period 250000
set expected [expr {$interrupts * $period * 4}]
foreach engine $answer_engines {
    set r [run $engine 1 [list 21 0 25 [expr {$period - 1}] 26 $interrupts]]
    if {[dict exists $r failed]} {
        puts "one thread, $engine: [dict get $r failed]"
        continue
    }
    set cycles [dict get $r cycles]
    set instructions [dict get $r t0]
    set verdict [expr {[within $cycles $expected 0.99 1.01] ? "the decrementer's time" :
                       "$cycles cycles, not $expected"}]
    if {$engine ne "cycle"} {
        append verdict [expr {$instructions <= 40 * $interrupts ? ", a few instructions an interrupt" :
                              ", $instructions instructions"}]
    }
    if {[dict get $r other]} { append verdict ", [dict get $r other] other lines" }
    puts "one thread waiting for $interrupts decrementer interrupts, $engine: $verdict"
}

set rounds 1000000
foreach engine $answer_engines {
    set r [run $engine 2 [list 21 $rounds 25 0x7FFFFFFF 26 0]]
    if {[dict exists $r failed]} {
        puts "two threads, $engine: [dict get $r failed]"
        continue
    }
    set cycles [dict get $r cycles]
    set work [dict get $r t0]
    set idle [dict get $r t1]
    if {$engine eq "cycle"} {
        set verdict [expr {$cycles >= $work ? "thread 0's instructions covered" : "$cycles cycles for $work instructions"}]
    } else {
        set verdict [expr {[within $cycles $work 0.99 1.02] ? "thread 0's time" : "$cycles cycles for $work instructions"}]
        append verdict [expr {$idle <= 1000 ? ", the idle thread a few instructions" : ", the idle thread $idle instructions"}]
    }
    set latency [dict get $r t0.r30]
    set bound [expr {$engine eq "cycle" ? 2000 : 250}]
    append verdict [expr {[dict get $r t1.r27] == 1 && $latency <= $bound ? ", woken by the doorbell" :
                          ", doorbells taken [dict get $r t1.r27], answered after $latency ticks"}]
    if {[dict get $r other]} { append verdict ", [dict get $r other] other lines" }
    puts "thread 0 working, thread 1 idle, $engine: $verdict"
}

set r [run pturbo 1 [list 21 0 25 [expr {$period - 1}] 26 $interrupts] 512M]
set expected [expr {$interrupts * $period * 2000 / 512}]
if {[dict exists $r failed]} {
    puts "one thread, PTURBO, a 512 MHz time base: [dict get $r failed]"
} else {
    set cycles [dict get $r cycles]
    set verdict [expr {[within $cycles $expected 0.99 1.01] ? "the decrementer's time" : "$cycles cycles, not $expected"}]
    append verdict [expr {[dict get $r other] == 0 ? ", no other line" : ", [dict get $r other] other lines"}]
    puts "one thread waiting for $interrupts decrementer interrupts, PTURBO, a 512 MHz time base: $verdict"
}
