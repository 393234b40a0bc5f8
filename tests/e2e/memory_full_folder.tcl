fconfigure stdout -buffering line
# Guest memory the temporary folder cannot hold ends the run with the reason, naming the folder
# and what it lacks, and status 1, instead of a bus error: quarn runs in a mount namespace of its
# own with a 4 MB tmpfs as /tmp and writes a word into each page of its first 8 MB of memory (the
# build and this folder stay reachable where they lie under /tmp).
# Where no private /tmp can be mounted (no privilege for it) the test is skipped, saying so.
set mount {mount -t tmpfs -o size=4m quarn_full /tmp}
if {[catch {exec unshare -m sh -c $mount 2>@1} r]} {
    puts "SKIPPED: no private /tmp can be mounted here: $r"
    exit 77
}
set f [open child.tcl w]
puts $f {
    fconfigure stdout -buffering line
    define dup myrrin c
    c config memory_size 64M
    define machine c m
    puts "defined"
    for {set a 0} {$a < 0x800000} {incr a 4096} { m memory set $a word 1 }
    puts "all written"
}
close $f
source [file join $env(QUARN_E2E_SUPPORT) private_tmp.tcl]
set quarn [info nameofexecutable]
set failed [catch {exec unshare -m sh -c "[private_tmp_prologue 4m [list $quarn]] && exec [private_tmp_quote $quarn] -q -r -f child.tcl" </dev/null 2>@1} out options]
puts [string map {"\nchild process exited abnormally" ""} $out]
puts "status [lindex [dict get $options -errorcode] end]"
