fconfigure stdout -buffering line
# A write that the host refuses is the program's failure, as under Linux: write(2) answers -1 with
# the host's error (ENOSPC on a full device, EBADF on a stream closed before the run), never a count
# it did not write, for the program's standard output and standard error, in an interpreter and a
# translator; a write of no bytes gets the host's answer too (ENOSPC from a full device, as Linux's).
# write_errors writes "hello\n" to the descriptor its argument names and reports the
# answer on the other stream; its exit status is 1 when the write failed. Through the C library a
# careful program sees the failure too ("write error: ..." and status 1, as a shell's echo). A pipe
# nobody reads stays SIGPIPE (tests/e2e/guest_runner_pipe.tcl).
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set runner $top/scripts/run.sh
set program $env(QUARN_GUEST_DIR)/write_errors_be64
foreach mode {simple turbo} {
    foreach {fd redirection} {
        1 {> /dev/full}  1 {>&-}  2 {2> /dev/full}  2 {2>&-}  1 {> out.txt}  {1 stdio} {> /dev/full}
        {1 stdio} {>&-}  {1 empty} {> /dev/full}  {1 empty} {> /dev/null}
    } {
        # The report goes to the other stream: into report.txt.
        set report [expr {[lindex $fd 0] == 1 ? "2> report.txt" : "> report.txt"}]
        set status [catch {exec sh -c "'$runner' --mode $mode '$program' $fd $redirection $report"} message options]
        if {$status} {
            set code [dict get $options -errorcode]
            set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $code}]
        }
        set said [string trim [read [set f [open report.txt]]]]
        close $f
        puts "$mode, write_errors $fd $redirection: $said, status $status"
    }
    set written [read [set f [open out.txt]]]
    close $f
    puts "$mode: out.txt holds [string length $written] bytes"
}
