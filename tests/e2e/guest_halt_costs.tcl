fconfigure stdout -buffering line
# Known answers of a lowered SMT priority's halt: priority_reads2 (two threads on one core; thread
# 0 asks for a low priority with or 1,1,1 100 times, each time back to normal with or 2,2,2
# after a vector add that translated code leaves to the interpreter) ends later by 100 halts of
# the delay "bogushalt delay" sets, D = 2,000 cycles, than with the halt disabled: 200,000 cycles,
# within 0.9 and 1.1 of it, in SIMPLE and in the translating engines, which charge a halt made
# inside a pass (TURBO) or task (PTURBO) with its time. A quarn process each run, each with a
# wall-clock limit of its own (60 s, where a run takes a second or two).
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_core_threads_script {} {
    if {$env(HALT)} {
        m bogushalt enable
        m bogushalt delay $env(HALT)
    } else {
        m bogushalt disable
    }
    m go
    puts "result cycles [m display cycles] status [m display gpr 3]"
}
set env(THREADS) 2
set delay 2000
set halts 100
foreach program {priority_reads2_be64 priority_reads2_le64} {
    set env(PROGRAM) $guests/$program
    foreach engine {simple turbo turbo_standalone pturbo pturbo_standalone} {
        set env(ENGINE) $engine
        set cycles {}
        foreach halt [list 0 $delay] {
            set env(HALT) $halt
            lassign [engine_run {} 60] output status
            if {[regexp -line {^result cycles ([0-9]+) status 0x0+$} $output -> n]} {
                lappend cycles $n
            } else {
                lappend cycles "no result (exit $status: [lindex [split [string trim $output] \n] end])"
            }
        }
        lassign $cycles without with
        if {[string is wideinteger -strict $without] && [string is wideinteger -strict $with]} {
            set ratio [expr {double($with - $without) / ($halts * $delay)}]
            set verdict [expr {$ratio >= 0.9 && $ratio <= 1.1 ? "within 0.9 and 1.1 of $halts x $delay" :
                               "[format %.3f $ratio] of $halts x $delay ($without and $with cycles)"}]
        } else {
            set verdict "without the halt: $without; with it: $with"
        }
        puts "$program $engine: the halts add $verdict"
    }
}
