# args: -o sim.log
fconfigure stdout -buffering line
# Checkpoints of several-thread programs taken in SIMPLE continue the run they came from exactly.
# Each row stops a program (a step of N instructions, or a run to a cycle), saves the machine
# ("save both") and restores it into a fresh machine of the same configuration ("ram both"), which
# runs to the end; the same program stopped at the same point without a save runs to the end too.
# The restored machine must hold the saved one's counts and time at once, and end with the
# uninterrupted run's per-thread instruction counts, cycles, output and exit; the saved machine,
# run on after its save, too (a save changes nothing of the run). The programs: mcs_hints4, an MCS
# lock whose waiters lower their priority (or 1,1,1) while they spin: a lowered priority halts the
# thread in the middle of that instruction, and a save while threads wait out such halts must have
# them finish it as the saved run does (the rows say how many waited); ring4, rings of queues whose
# threads run in lockstep, where only the order of the threads due in one cycle tells what each
# sees; rings_hints4, rings whose writers wait at low priority; smt_counter4, a counter taken with
# lwarx/stwcx., a reservation held across the save, whose threads park in a branch to themselves
# when done (a halt too, which the restored thread must not wait out twice: the last row). Several
# stopping points each, on one core of four threads and on two cores of two; each row says how
# many threads waited out a halt at the save.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) sim_log.tcl]

proc logged {} { return [sim_log_program_lines] }

# A fresh machine "m" of CORES cores of THREADS threads (the configuration defined once).
set configs {}
proc fresh {cores threads} {
    global configs
    catch {m quit}
    set config config_${cores}x$threads
    if {$config ni $configs} {
        define dup myrrin $config
        $config config standalone_app on
        $config config memory_size 512M
        $config config cores_per_chip $cores
        $config config processor/number_of_threads $threads
    }
    define machine $config m
    # Loaded once: the plug-in attaches its tables to the machines defined later as well.
    if {$configs eq {}} { m plugin load normal $::env(QUARN_HOST_TABLES) }
    lappend configs $config
}
# The program loaded and every thread but 0:0 started at ".secondary".
proc started {program cores threads} {
    fresh $cores $threads
    m load elf $::guests/$program
    for {set c 0} {$c < $cores} {incr c} {
        for {set t 0} {$t < $threads} {incr t} { if {$c || $t} { m cpu $c:$t start_thread 0x10100000 } }
    }
}
# The machine's count and cycles, each thread's count, and thread 0:0's r3.
proc counts {cores threads} {
    set values [list [m display instruction_count] [m display cycles]]
    for {set c 0} {$c < $cores} {incr c} {
        for {set t 0} {$t < $threads} {incr t} { lappend values [m cpu $c:$t display instruction_count] }
    }
    return [lappend values [m display gpr 3]]
}
# The threads that the checkpoint says wait out a halt.
proc halted {directory} {
    set f [open $directory/run_state]
    set text [read $f]
    close $f
    return [regexp -all -line {^\S+ : halt_waiting = 0x00000001$} $text]
}

set row 0
foreach {program cores threads stops} {
    mcs_hints4_be64   1 4 {{step 20000} {step 40000} {step 60001}}
    mcs_hints4_be64   2 2 {{step 30000} {cycle 100000}}
    ring4_be64        1 4 {{step 33333} {step 150001} {cycle 40000}}
    rings_hints4_be64 1 4 {{step 40000} {step 150001}}
    smt_counter4_be64 1 4 {{step 33333} {step 500002} {step 700001}}
} {
    foreach stop $stops {
        # Without a save.
        started $program $cores $threads
        m {*}$stop
        logged
        set at_stop [counts $cores $threads]
        m go
        set whole_output [logged]
        set whole [counts $cores $threads]
        # Saved, then run on.
        started $program $cores $threads
        m {*}$stop
        logged
        set directory saved[incr row]
        m save both $directory
        set saved [counts $cores $threads]
        m go
        set saved_on [expr {[logged] eq $whole_output && [counts $cores $threads] eq $whole}]
        # Restored into a fresh machine.
        fresh $cores $threads
        m ram both $directory
        logged
        set restored [counts $cores $threads]
        m go
        set restored_output [logged]
        set resumed [counts $cores $threads]
        set name "[string map {_be64 {}} $program] ${cores}x$threads [join $stop { }]"
        set line "$name: saved as stopped [expr {$saved eq $at_stop}], restored as saved [expr {$restored eq $saved}],\
                  to the end as uninterrupted [expr {$resumed eq $whole && $restored_output eq $whole_output}],\
                  saved machine run on as uninterrupted $saved_on"
        puts "$line, halted threads [halted $directory]"
        if {$resumed ne $whole} { puts "  uninterrupted $whole\n  restored      $resumed" }
        file delete -force $directory
    }
    # The program's answer, as the runs give it.
    foreach line $whole_output { puts "  $line" }
}
