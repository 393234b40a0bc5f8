fconfigure stdout -buffering line
# Instruction counts hold every instruction the threads ran, in every engine (a quarn process each,
# TURBO and PTURBO also in the standalone form, PTURBO with a host thread per guest thread):
# counted_threads, whose thread 1 goes round a loop for ever while thread 0 goes round 50,000 times
# and exits. A translating engine runs thread 1 in passes, whose instructions it counts when their
# time has passed; a run that stops meanwhile (the cycle bound here, thread 0's exit) counts them
# then. After a run to cycle 123,457 and after the run on to the exit, each thread's count must be
# what its registers tell (the instructions before its loop, 7 a round for the rounds r3 counts
# and the PC's words into the round: "as its registers tell", or both numbers), the machine's
# their sum, and at the exit thread 0's the 350,007 of its program. Where the threads stand at the
# bound differs between engines (whole passes).
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_script {
    engine config processor/number_of_threads 2
    engine config pturbo_threads 2
    if {[string match *_standalone $env(ENGINE)]} {
        engine config turbo/standalone TRUE
        engine config memory_alloc_size 0
    }
} {
    # What a thread's registers tell of its count: `before` instructions before the loop at `loop`,
    # then 7 a round (r3 counts the rounds begun).
    proc told {t before loop} {
        set r3 [expr {[m cpu 0:$t display gpr 3]}]
        set words [expr {([m cpu 0:$t display spr pc] - $loop) / 4}]
        return [expr {$words == 0 ? $before + 7 * $r3 : $before + 7 * ($r3 - 1) + $words}]
    }
    proc counts {threads loop0} {
        set line {}
        foreach t $threads before {4 1} loop [list $loop0 0x10100004] {
            if {$t eq ""} continue
            set n [m cpu 0:$t display instruction_count]
            set want [told $t $before $loop]
            lappend line "thread $t [expr {$n == $want ? "as its registers tell" : "$n against $want"}]"
        }
        set sum [expr {[m cpu 0:0 display instruction_count] + [m cpu 0:1 display instruction_count]}]
        set machine [m display instruction_count]
        return "[join $line {, }], machine [expr {$machine == $sum ? "the sum" : $machine}]"
    }
    set loop0 [expr {[m cpu 0:0 display spr pc] + 16}]
    m cpu 0:1 start_thread 0x10100000
    regsub {_standalone$} $env(ENGINE) {} mode
    if {$mode ne "simple"} { m mode $mode }
    m cycle 123457
    puts "counts: at the bound [counts {0 1} $loop0]"
    m go
    puts "counts: at the exit thread 0 [m cpu 0:0 display instruction_count], [counts {{} 1} $loop0]"
}
foreach program {counted_threads_be64 counted_threads_le64} {
    foreach engine {simple fast loose turbo turbo_standalone pturbo pturbo_standalone warmup simple_warmup
                    full cache_only cycle} {
        set env(ENGINE) $engine
        set env(PROGRAM) $guests/$program
        lassign [engine_run] output status
        set lines {}
        foreach line [split $output \n] {
            if {[regexp {^counts: (.*)$} $line -> text]} { lappend lines $text }
            if {[regexp {(FATAL ERROR|Exception in standalone mode).*$} $line text]} { lappend lines $text }
        }
        puts "$program $engine: [join $lines { | }] (exit $status)"
    }
}
