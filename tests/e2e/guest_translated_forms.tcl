fconfigure stdout -buffering line
# Programs that change what translated code may assume, run in every engine (a process each: a
# data storage interrupt of a standalone program ends the process), TURBO and PTURBO also in the
# standalone form the runner uses: code_rewrite rewrites instructions it ran and runs them after
# icbi (every engine runs the new ones); relocation_on turns data relocation on and loads (every
# engine stops at the same load with the same interrupt: CYCLE too, which had run the load under
# the old MSR and stopped at a later one).
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_mode_script {
    if {[string match cycle* $env(ENGINE)]} { engine config processor/number_of_threads 1 }
} {
    m go
    puts "status [m display gpr 3]"
}
set engines {simple fast turbo turbo_standalone pturbo pturbo_standalone warmup full}
foreach {program modes} [list code_rewrite [concat $engines cycle] relocation_on [concat $engines cycle]] {
    foreach order {be64 le64} {
        foreach engine $modes {
            set env(ENGINE) $engine
            set env(PROGRAM) $guests/${program}_$order
            lassign [engine_run] output status
            set lines {}
            foreach line [split $output \n] {
                if {[regexp {^[0-9]+: (NEW|STALE|relocation on|loaded.*)$} $line -> text]} { lappend lines $text }
                if {[regexp {Exception in standalone mode: (.*)$} $line -> text]} { lappend lines $text }
                if {[regexp {^status } $line]} { lappend lines $line }
            }
            puts "${program}_$order $engine: [join $lines { | }] (exit $status)"
        }
    }
}
