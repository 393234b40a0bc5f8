fconfigure stdout -buffering line
# A load with update whose RA is RT in every engine (a process each): the processor runs the
# invalid form, and with SUPPORTS_Dravo_LD_ST_UPDATE RA gets the base plus the word loaded (16 + 5);
# translated code leaves the form to the interpreter for it. The cycle-level core, which writes the
# address before the load delivers its word, cannot give that value and keeps the form illegal.
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_script {if {$env(ENGINE) eq "cycle"} { engine config processor/number_of_threads 1 }} {
    if {$env(ENGINE) ne "simple"} { m mode $env(ENGINE) }
    m go
}
foreach order {be64 le64} {
    set env(PROGRAM) $env(QUARN_GUEST_DIR)/update_ra_rt_$order
    foreach engine {simple fast turbo pturbo warmup full cycle} {
        set env(ENGINE) $engine
        lassign [engine_run] output status
        set lines {}
        foreach line [split $output \n] {
            if {[regexp {^[0-9]+: (RA = RT.*)$} $line -> text]} { lappend lines $text }
            if {[regexp {Exception in standalone mode: (.*)$} $line -> text]} { lappend lines $text }
        }
        puts "update_ra_rt_$order $engine: [join $lines { | }] (exit $status)"
    }
}
