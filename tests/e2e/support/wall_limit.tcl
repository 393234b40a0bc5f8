# A wall-clock limit for a run inside this quarn, sourced through QUARN_E2E_SUPPORT (or by path):
# a run that never returns is interrupted as a user's ^C would (SIGINT: the run stops with "user
# interrupt" and the script goes on), so that the row of what hung says so long before the test's
# deadline.

# Evaluates SCRIPT in the caller's scope with SECONDS of wall-clock time: {code result passed}, the
# code and result of its catch and whether the limit passed (the run was interrupted).
proc within_wall {seconds script} {
    set me [pid]
    set watcher [exec sh -c "sleep $seconds & s=\$!; trap 'kill \$s; exit 0' TERM; wait \$s && kill -INT $me" \
                     </dev/null >/dev/null 2>/dev/null &]
    set started [clock milliseconds]
    set code [catch {uplevel 1 $script} result]
    catch {exec kill $watcher}
    return [list $code $result [expr {[clock milliseconds] - $started >= 1000 * $seconds}]]
}
