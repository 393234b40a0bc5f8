fconfigure stdout -buffering line
# A futex wait that nothing could ever end (futex_threads1, both byte orders: one thread waits on a
# word that holds the value, with no other thread to change it or wake it) stops the run with a
# message that says so, in every engine, instead of waiting for ever; futex_threads2, where thread
# 1 changes the word, is in the cross-mode comparison.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_mode_script {} { m go; puts "stop: [string trim [simstop status]]" }
foreach order {be64 le64} {
    set env(PROGRAM) $guests/futex_threads1_$order
    foreach engine {simple fast loose turbo turbo_standalone pturbo warmup full cycle} {
        set env(ENGINE) $engine
        lassign [engine_run] output status
        set said {}
        foreach line [split $output \n] {
            # Without the message's leading counts, which are cycles.
            if {[regsub {^FATAL ERROR: [0-9]+: (\([0-9]+\): )?} $line {} text]} { lappend said $text }
            if {[regexp {^stop: } $line]} { lappend said $line }
        }
        puts "$order $engine: [join $said { | }] (exit $status)"
    }
}
