fconfigure stdout -buffering line
# A socket slice served by the test AFU program over 127.0.0.1: "kepl connect" handshakes, the
# guest enables the slice, the program answers the start with aux2 running (ENABLED), reads a line
# of guest memory and writes one; when the machine quits the program prints what it received.
source [file join $env(QUARN_E2E_SUPPORT) guest_words.tcl]
proc server_log {} {
    global log
    if {![file exists $log]} { return "" }
    set f [open $log]
    set text [read $f]
    close $f
    return $text
}
# Waits until the program's log matches the pattern (a deadline of 30 s, which only a fault reaches).
proc wait_log {pattern} {
    for {set i 0} {$i < 600} {incr i} {
        if {[regexp $pattern [server_log]]} { return 1 }
        after 50
    }
    return 0
}

set log [file join [pwd] afu_server.log]
exec $env(QUARN_AFU_SERVER) 0x3000 0x4000 > $log 2>@1 &
wait_log {waiting for connection on [^:\n]+:[0-9]+}
regexp {waiting for connection on [^:\n]+:([0-9]+)} [server_log] -> port

define machine myrrin alpha
alpha kepl create 0x3FE000000000 0x3FF000000000 1
for {set i 0} {$i < 32} {incr i} {
    alpha memory set [expr {0x3000 + 4 * $i}] word [expr {0xA0B0C000 + $i}]
}
alpha kepl connect 0 500000000 localhost $port
alpha thread 0 set gpr 4 0x3FF000000000
alpha thread 0 set gpr 19 0x1000000000000000
alpha thread 0 set gpr 20 0x5000
alpha config_on
alpha thread 0 set spr msr 0x9000000000000000
# PSL_WED_An, AFU_Cntl_An = E; AFU_Cntl_An read back after some AFU cycles.
put_words alpha 0x100 [list [ds 62 20 4 0xA0] [ds 62 19 4 0x90] 0x48000000]
put_words alpha 0x200 [list [ds 58 23 4 0x90] 0x48000000]
alpha thread 0 set spr pc 0x100
alpha step 2
alpha cycle 400
alpha thread 0 set spr pc 0x200
alpha step 2
puts "AFU_Cntl_An: [alpha thread 0 display gpr 23]"
puts "written by the AFU: [alpha memory display 0x4000 8] [alpha memory display 0x4078 8]"
puts "next to it: [alpha memory display 0x4080 8]"
alpha quit
wait_log {done}
foreach line [split [string trim [server_log]] "\n"] { puts "server: $line" }
