fconfigure stdout -buffering line
# A program that writes to a pipe nobody reads any more ends as under Linux, by SIGPIPE: status
# 141 and a message on standard error, in the interpreters and the translators, for its standard
# output and its standard error. The program writes lines without end: a run that went on would
# end at the time limit instead (status 152).
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set runner $top/scripts/run.sh
set chatter $env(QUARN_GUEST_DIR)/chatter_be64
foreach {mode stream redirection} {
    simple output {2> err.txt}  turbo output {2> err.txt}  pturbo output {2> err.txt}
    simple error  {2>@1}        turbo error  {2>@1}
} {
    file delete err.txt
    # The reader takes ten bytes and goes away.
    set channel [open |[list $runner --time-limit 60 --mode $mode $chatter 0 [expr {$stream eq "error" ? 2 : 1}] {*}$redirection] rb]
    set first [read $channel 10]
    set status 0
    if {[catch {close $channel} message options]} {
        set code [dict get $options -errorcode]
        set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $code}]
    }
    set said ""
    if {[file exists err.txt]} { set said [string trim [read [set f [open err.txt]]]]; close $f }
    puts "$mode, standard $stream: read \"$first\", status $status"
    if {$said ne ""} { puts "  $said" }
}
