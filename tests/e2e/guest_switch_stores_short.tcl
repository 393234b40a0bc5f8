fconfigure stdout -buffering line
# The runs of guest_switch_stores (see there what each switch must keep) whose turns are short, and
# the MCS lock: where a switch lands in the programs' work depends on the turn's length, so the
# runs of two cores of four threads with FULL and CACHE_ONLY take turns of 3,000 and 5,000
# instructions as well. A test of its own, so that each half ends well within a minute.
source [file join $env(QUARN_E2E_SUPPORT) switch_turns.tcl]
foreach {program order cores threads step others} {
    switch_rings8 be64 2 4 3000 {full cache_only}
    switch_rings8 le64 2 4 5000 {full cache_only}
    mcs_lock_o0_8 be64 2 4 20000 {simple fast}
} {
    foreach other $others { turns $program $order $cores $threads $other $step }
}
