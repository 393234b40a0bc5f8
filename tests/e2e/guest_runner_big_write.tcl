fconfigure stdout -buffering line
# One write takes the whole buffer, as under Linux: big_write writes 100,000 bytes to standard
# output in one call and 100,000 to standard error in another, then a write of no bytes, and prints
# the three answers. In every mode each stream must receive every byte, in order (quarn's own lines
# go to standard error too: the program's bytes are looked for among them), and each write must
# answer its whole count. Each run has a wall limit of its own.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set runner $top/scripts/run.sh
set guests $env(QUARN_GUEST_DIR)
# The 1,000 lines of 100 bytes the program writes with the tag.
proc lines_of {tag} {
    set text ""
    for {set line 0} {$line < 1000} {incr line} {
        set letters ""
        for {set i 7} {$i < 99} {incr i} { append letters [format %c [expr {97 + ($line + $i) % 26}]] }
        append text [format "%s %04d %s\n" $tag $line $letters]
    }
    return $text
}
set expected_out [lines_of o]
set expected_err [lines_of e]
proc contents {path} {
    set f [open $path rb]
    set text [read $f]
    close $f
    return $text
}
foreach {order mode} {
    be64 simple be64 fast be64 turbo be64 pturbo be64 warmup be64 simple_warmup be64 full be64 cache_only
    be64 cycle le64 simple le64 turbo
} {
    set status [catch {exec timeout 50 $runner --mode $mode $guests/big_write_$order > out.txt 2> err.txt} message options]
    if {$status} {
        set code [dict get $options -errorcode]
        set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $code}]
    }
    set out [contents out.txt]
    set err [contents err.txt]
    set out_whole [expr {[string range $out 0 99999] eq $expected_out ? "all 100000 bytes" : "NOT the 100000 bytes"}]
    set at [string first "e 0000 " $err]
    set err_whole [expr {$at >= 0 && [string range $err $at [expr {$at + 99999}]] eq $expected_err ? "all 100000 bytes" : "NOT the 100000 bytes"}]
    puts "$order $mode: status $status; standard output $out_whole, then [string trim [string range $out 100000 end]]; standard error $err_whole"
}
