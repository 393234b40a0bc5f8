fconfigure stdout -buffering line
# A program whose memory the temporary folder cannot hold ends with the reason and status 1 in every
# kind of engine (interpreted, translated, cycle-level), not with a bus error: cache_l4 writes a
# 2 MB array with a 1 MB tmpfs as /tmp, in a mount namespace of its own (the tree, the build and
# this folder stay reachable where they lie under /tmp). Where no private /tmp can be mounted (no
# privilege for it) the test is skipped, saying so.
set mount {mount -t tmpfs -o size=1m quarn_full /tmp}
if {[catch {exec unshare -m sh -c $mount 2>@1} r]} {
    puts "SKIPPED: no private /tmp can be mounted here: $r"
    exit 77
}
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
source [file join $env(QUARN_E2E_SUPPORT) private_tmp.tcl]
set prologue [private_tmp_prologue 1m [list $top $env(QUARN_BUILD_DIR) $env(QUARN_GUEST_DIR)]]
foreach mode {simple turbo cycle} {
    catch {exec unshare -m sh -c "$prologue && exec [private_tmp_quote $top/scripts/run.sh] --mode $mode [private_tmp_quote $env(QUARN_GUEST_DIR)/cache_l4_be64]" \
               </dev/null >/dev/null 2>err.txt} r options
    set f [open err.txt]
    set said [lindex [split [string trim [read $f]] \n] end]
    close $f
    puts "$mode: status [lindex [dict get $options -errorcode] end]"
    puts $said
}
