# args: -o sim.log
fconfigure stdout -buffering line
# The architected state at an instruction count is the same in CYCLE mode as in SIMPLE mode. The
# core's fetch runs ahead of commit; a run that stops at a count used to show fetch's next address
# as the thread's PC (after "m step 16" in SIMPLE, "m mode cycle", "m step 100" and "m mode
# warmup" the little-endian C-library hello-world showed 0x10032D00 where SIMPLE and FULL show
# 0x10032CEC). Now the PC between runs is the address of the next instruction to commit, and the
# next run gives fetch its own address back (a stepped run keeps its timing).
# 1. That sequence with SIMPLE, FULL and CYCLE as the middle mode.
# 2. The program stepped in SIMPLE and in CYCLE by steps of 1 to 41 instructions, on a one-thread
#    core and on a two-thread core whose second thread never starts: at every stop the PC, the
#    GPRs, CR, XER, LR and CTR are SIMPLE's, and so is memory around the stack pointer, where the
#    program stores its frames (CYCLE's committed stores may still wait in the store queue: they
#    used to show old bytes); in CYCLE a GPR and the PC are written between two stops with the
#    values they hold, which changes nothing; then both runs go on to the exit.
# 3. A word written from outside between runs: the run stops just after a store (in CYCLE the store
#    may still wait in the store queue) and a command writes the word before the run goes on; the
#    program's load after a loop finds the written value and prints it, in both modes (CYCLE's
#    store used to write its own value over it when it was sent). Also with the run switched from
#    CYCLE to SIMPLE before it goes on (the switch sends the queued store), and with a store to the
#    block's second word and a dcbz of the block in place of the store (stop_dcbz, stopped just
#    after the dcbz): the word reads zero at the stop, and the second word prints zero (in CYCLE
#    the store waits in the queue with the dcbz at the stop; the dcbz leaves unsent, and the store
#    used to be sent with its own bytes over the block's zeros).
# 4. A PC written between runs with another address: stop_store stopped before it loads its
#    constant into r10, r10 written with 0x0BADF00D and the PC moved two instructions on, past the
#    constant: the program stores and prints r10's written value in both modes.
# 5 to 7, below: interrupts taken and delivered at commit, a thread started between runs in CYCLE,
# and a run into CYCLE that stops before the core commits anything.
source [file join $env(QUARN_E2E_SUPPORT) sim_log.tcl]
proc state {m} {
    set v [list pc [$m display spr pc]]
    for {set i 0} {$i < 32} {incr i} { lappend v r$i [$m display gpr $i] }
    foreach spr {CR XER LR CTR} { lappend v $spr [$m display spr $spr] }
    set sp [$m display gpr 1]
    for {set k -64} {$k < 128} {incr k 8} { lappend v sp$k [$m memory display [expr {$sp + $k}] 8] }
    return $v
}
set n 0
proc machine {program threads {standalone on} {settings {}}} {
    global n
    define dup myrrin c[incr n]
    c$n config standalone_app $standalone
    c$n config memory_size 512M
    c$n config processor/number_of_threads $threads
    foreach {key value} $settings { c$n config $key $value }
    define machine c$n m
    m load elf $program
}

file copy -force $env(QUARN_GUEST_DIR)/hello_glibc_le64 hello_le
foreach mode {simple full cycle} {
    machine hello_le 1
    m step 16
    m mode $mode
    m step 100
    m mode warmup
    puts "$mode in the middle: count [m display instruction_count] pc [m display spr pc]"
    m quit
}

file copy -force $env(QUARN_GUEST_DIR)/hello_glibc_be64 hello_be
set stops 300
foreach threads {1 2} {
    foreach mode {simple cycle} {
        machine hello_be $threads
        if {$mode ne "simple"} { m mode $mode }
        set seen($mode) {}
        for {set k 0} {$k < $stops} {incr k} {
            m step [expr {1 + ($k * 7) % 41}]
            if {$mode eq "cycle" && $k == $stops / 2} {
                m thread 0 set gpr 5 [m display gpr 5]
                m thread 0 set spr pc [m display spr pc]
            }
            lappend seen($mode) [m display instruction_count] [state m]
        }
        m go
        set end($mode) "[m display instruction_count] [state m]"
        m quit
    }
    set differ 0
    set first ""
    foreach {count a} $seen(simple) {count_cycle b} $seen(cycle) {
        if {$count != $count_cycle || $a ne $b} {
            incr differ
            if {$first ne ""} continue
            set first "at $count: count $count_cycle in CYCLE"
            foreach {name x} $a {name_b y} $b {
                if {$x ne $y} {
                    set first "at $count: $name $x in SIMPLE, $y in CYCLE"
                    break
                }
            }
        }
    }
    puts "$threads-thread core, $stops stops up to [lindex $seen(simple) end-1]: $differ differ[expr {$first eq "" ? "" : ", first $first"}]"
    puts "$threads-thread core, the end: [expr {$end(simple) eq $end(cycle) ? "same" : "differs"}]"
}

# Runs PROGRAM in MODES (the first from the start, the second, if any, switched to between the
# stop and the go), stopped after STEPS instructions where the script BETWEEN runs; answers the
# script's result and the program's printed line.
proc stopped_run {program modes steps between} {
    machine $program 1
    if {[lindex $modes 0] ne "simple"} { m mode [lindex $modes 0] }
    sim_log_lines
    set ::entry [m display spr pc]
    m step $steps
    set done [uplevel #0 $between]
    if {[llength $modes] > 1} { m mode [lindex $modes 1] }
    m go
    set printed [lsearch -inline -regexp [sim_log_lines] {words?: }]
    m quit
    return "$done; [regsub {^[0-9]+: } $printed {}]"
}
foreach program {stop_store stop_dcbz} {
    file copy -force $env(QUARN_GUEST_DIR)/${program}_be64 $program
}
set write_word {
    set word [m display gpr 9]
    set stored [m memory display $word 4]
    m memory set $word 4 0x5A5A5A5A
    set done "$stored, written 0x5A5A5A5A"
}
foreach modes {simple cycle {cycle simple}} {
    puts "[join $modes {, then }]: after the store [stopped_run stop_store $modes 6 $write_word]"
    puts "[join $modes {, then }]: after the dcbz [stopped_run stop_dcbz $modes 8 $write_word]"
}
foreach mode {simple cycle} {
    set moved [stopped_run stop_store $mode 2 {
        m thread 0 set gpr 10 0x0BADF00D
        m thread 0 set spr pc [format 0x%X [expr {[m display spr pc] + 8}]]
        set done "pc at the entry + [expr {[m display spr pc] - $::entry}]"
    }]
    puts "$mode: r10 written, $moved"
}

# 5. Interrupts taken at commit: stop_trap, run without the standalone emulation (where an interrupt
#    ends the program), traps once a turn of its loop (handler at 0x700, returning past the trap),
#    sets the decrementer negative with external interrupts enabled (handler at 0x900, returning
#    to the next instruction) and runs an illegal instruction right behind that write (handler at
#    0xE40, returning past it). In CYCLE the trap is an instruction's exception, taken when the trap
#    reaches commit; the decrementer interrupt is queued by the write and delivered once the write
#    has committed, ahead of the illegal instruction that the front end holds by then. Stepped one
#    instruction at a time in SIMPLE, in CYCLE and in CYCLE on the in-order pipeline, every stop
#    shows the same count, PC, r20 to r24, r27, SRR0, SRR1, HSRR0 and HSRR1: right after each
#    interrupt the PC is its handler's first instruction. (CYCLE used to show the trap's address
#    there, or that of the instruction after the write; and the write's commit, with nothing behind
#    it in the completion table, left the decrementer interrupt for later, so the illegal
#    instruction's came first; on the in-order pipeline both were delivered at once, and the
#    decrementer handler never ran.)
set trap_stops 90
file copy -force $env(QUARN_GUEST_DIR)/stop_trap_be64 stop_trap
set in_order {core/in_order_pipeline on core/num_iqs 1 core/iq0_ports 8 core/iq0_port3_fus FPU1
              core/iq0_port4_fus FXU1 core/iq0_port5_fus LSU1 core/iq0_port6_fus BRU0
              core/iq0_port7_fus CRU0}
foreach {mode keys} [list simple {} cycle {} in-order $in_order] {
    machine stop_trap 1 off $keys
    if {$mode ne "simple"} { m mode cycle }
    set trap_seen($mode) {}
    for {set k 0} {$k < $trap_stops} {incr k} {
        m step 1
        set v [list count [m display instruction_count] pc [m display spr pc]]
        foreach r {20 21 22 23 24 27} { lappend v r$r [m display gpr $r] }
        foreach spr {SRR0 SRR1 HSRR0 HSRR1} { lappend v $spr [m display spr $spr] }
        lappend trap_seen($mode) $v
    }
    m quit
}
foreach vector {0x700 0x900 0xE40} {
    set at_handler($vector) 0
    foreach a $trap_seen(simple) {
        if {[dict get $a pc] == $vector} { incr at_handler($vector) }
    }
}
puts "interrupt loop, $trap_stops stops one instruction apart in SIMPLE: $at_handler(0x700) at the program\
    handler, $at_handler(0x900) at the decrementer's, $at_handler(0xE40) at the emulation assistance's"
foreach mode {cycle in-order} {
    set differ 0
    set first ""
    foreach a $trap_seen(simple) b $trap_seen($mode) {
        if {$a eq $b} continue
        incr differ
        if {$first ne ""} continue
        foreach {name x} $a {name_b y} $b {
            if {$x ne $y} {
                set first ", first at [dict get $a count]: $name $x in SIMPLE, $y in $mode"
                break
            }
        }
    }
    puts "interrupt loop, $mode: $differ differ$first"
}

# 6. A thread started between runs in CYCLE: on a two-thread core the second thread of smt_adds2 is
#    started at 0x10100000 after a first run, and the next run stops after one more instruction,
#    before the new thread has committed one (fetch needs the cache's latency first): its PC is
#    its start address.
file copy -force $env(QUARN_GUEST_DIR)/smt_adds2_be64 smt_adds2
machine smt_adds2 2
m mode cycle
m step 20
m cpu 0:1 start_thread 0x10100000
m step 1
puts "thread 1 started at 0x10100000 in CYCLE, [m cpu 0:1 display instruction_count] instructions later: pc [m cpu 0:1 display spr pc]"
m quit

# 7. A run into CYCLE that stops before the core commits anything (three cycles after sixteen
#    instructions in SIMPLE): the count and the PC are SIMPLE's after the sixteen.
foreach mode {simple cycle} {
    machine hello_be 1
    m step 16
    if {$mode eq "simple"} {
        set early(simple) "count [m display instruction_count] pc [m display spr pc]"
    } else {
        m mode cycle
        m cycle 3
        set early(cycle) "count [m display instruction_count] pc [m display spr pc]"
    }
    m quit
}
puts "three cycles into CYCLE after 16 instructions: [expr {$early(simple) eq $early(cycle) ? "as SIMPLE" : "$early(cycle), SIMPLE $early(simple)"}]"
