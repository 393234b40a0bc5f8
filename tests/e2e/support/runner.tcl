# Running scripts/run.sh from a script test, sourced through QUARN_E2E_SUPPORT: the tree's top, the
# runner on the build that runs the test, the guest programs' folder, and a run of the runner that
# answers {status stdout stderr}.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set guests $env(QUARN_GUEST_DIR)

proc run {args} {
    set code [catch {exec $::top/scripts/run.sh {*}$args 2> err.txt} output options]
    set status 0
    if {$code != 0} {
        set error [dict get $options -errorcode]
        set status [expr {[lindex $error 0] eq "CHILDSTATUS" ? [lindex $error 2] : $error}]
        regsub {\n?child process exited abnormally$} $output {} output
    }
    set f [open err.txt]
    set err [read $f]
    close $f
    return [list $status $output [string trimright $err]]
}
# The statistics' lines of a run's standard error, the header left out.
proc measured {err} { return [lsearch -all -inline -not [split $err \n] "#*"] }
