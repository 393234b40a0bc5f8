fconfigure stdout -buffering line
# Memory given back in many pieces stays the program's: map_rounds maps 300 blocks of 1 MB, gives
# back every other one (150 ranges apart, each kept), then the rest (which joins them into one), and
# does so forty times in a 1 GB machine: every round's blocks are served, reading as zeros. The
# ranges are the system-call emulation's, the same in every engine: the run is TURBO's, the
# quickest (12 GB of blocks handed out again are cleared), with a wall limit of its own.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set runner $top/scripts/run.sh
foreach mode {turbo} {
    set status [catch {exec timeout 50 $runner --mode $mode --memory 1G $env(QUARN_GUEST_DIR)/map_rounds_be64 2>@1} output options]
    if {$status} {
        set code [dict get $options -errorcode]
        set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $code}]
    }
    puts "$mode: [join [lsearch -inline -all -regexp [split $output \n] {rounds|round }] { | }], status $status"
}
