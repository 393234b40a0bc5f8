fconfigure stdout -buffering line
# A standalone program's stack reserve ("stack_size") lies at the top of the machine's memory, above
# the program (static programs start at 256 MB) and its heap: one that leaves the heap less than
# 1 MB is refused before the program runs, naming the key, the program's end and the machine's
# memory (status 2), and one that takes all of memory when the machine is made; one that leaves
# room runs. --list-settings lists the key.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set runner $top/scripts/run.sh
proc run {args} {
    set status [catch {exec timeout 50 $::runner {*}$args 2>@1} output options]
    if {$status} {
        set code [dict get $options -errorcode]
        set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $code}]
    }
    set lines [lsearch -inline -all -regexp [split $output \n] {stack_size|hello|TLS}]
    puts "[string map [list $::env(QUARN_GUEST_DIR) G] [join $args]]: status $status"
    # The program's end as the toolchain placed it is shown as END.
    foreach line $lines {
        puts "  [regsub {end \(0x[0-9A-F]+\)} [string map [list $::env(QUARN_GUEST_DIR) G] $line] {end (END)}]"
    }
}
foreach size {1T 2G 1G 1023M 1000M 760M 700M} {
    run --memory 1G --config stack_size=$size $env(QUARN_GUEST_DIR)/hello_glibc_be64
}
run --list-settings stack_size
