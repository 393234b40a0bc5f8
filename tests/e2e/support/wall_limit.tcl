# A wall-clock limit for a run inside this quarn, sourced through QUARN_E2E_SUPPORT (or by path):
# a run that never returns is interrupted as a user's ^C would (SIGINT: the run stops with "user
# interrupt" and the script goes on), so that the row of what hung says so long before the test's
# deadline.
#
# One small watcher process serves every limit of the script: quarn writes it a line per limit (the
# seconds, or 0 when the run has returned), so that a run costs quarn no process of its own (a fork
# of a quarn that holds a machine copies its page tables). The watcher ends when quarn does (its
# input closes), and so does a pending limit.
proc wall_watcher {} {
    global wall_watcher_channel
    if {![info exists wall_watcher_channel]} {
        # A limit is a subshell that sends SIGINT once its sleep ends, and on SIGTERM ends its sleep.
        set watch [string map [list ME [pid]] {
            w=
            while read n; do
                if [ -n "$w" ]; then kill $w; wait $w; w=; fi
                if [ "$n" != 0 ]; then
                    (sleep $n & s=$!; trap 'kill $s; exit 0' TERM; wait $s && kill -INT ME) & w=$!
                fi
            done
            if [ -n "$w" ]; then kill $w; fi
        }]
        set wall_watcher_channel [open [list | sh -c $watch >/dev/null 2>/dev/null] w]
        fconfigure $wall_watcher_channel -buffering line
    }
    return $wall_watcher_channel
}

# Evaluates SCRIPT in the caller's scope with SECONDS of wall-clock time: {code result passed}, the
# code and result of its catch and whether the limit passed (the run was interrupted).
proc within_wall {seconds script} {
    set watcher [wall_watcher]
    puts $watcher $seconds
    set started [clock milliseconds]
    set code [catch {uplevel 1 $script} result]
    puts $watcher 0
    return [list $code $result [expr {[clock milliseconds] - $started >= 1000 * $seconds}]]
}
