fconfigure stdout -buffering line
# A recursion without end (stack_overflow) ends as under Linux at the stack's limit: its stack grows
# into the guard at the bottom of its reserve (8 MB by default, the machine's "stack_size"), and the
# run ends with SIGSEGV (status 139) and a message that names the stack and the setting that gives
# it more, in the interpreters, the translators (TURBO's standalone form too) and the timed modes,
# with little host memory: quarn's peak resident size is looked at while it runs and must stay
# below 256 MB (without the guard the stack went on through the machine's memory and beyond it).
# With --stats the run's statistics are written all the same, under "# cut short:" and the whole
# message (longer than the 255 characters a trigger's text was once cut at).
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set runner $top/scripts/run.sh
set program $env(QUARN_GUEST_DIR)/stack_overflow_be64

# Runs the runner with the options: {output status peak-KB}; the runner becomes quarn (exec), whose
# peak resident size /proc shows while it lives.
proc run {options} {
    global runner program
    set channel [open |[list $runner {*}$options $program 2>@1] r]
    fconfigure $channel -blocking 0
    set status_file /proc/[pid $channel]/status
    set output ""
    set peak 0
    while {1} {
        append output [read $channel]
        if {[eof $channel]} break
        if {![catch {open $status_file} f]} {
            if {[regexp {VmHWM:\s+([0-9]+)} [read $f] -> kb]} { set peak [expr {max($peak, $kb)}] }
            close $f
        }
        after 20
    }
    fconfigure $channel -blocking 1
    set status 0
    if {[catch {close $channel} message options]} {
        set code [dict get $options -errorcode]
        set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $code}]
    }
    return [list $output $status $peak]
}

foreach options {
    {--mode simple} {--mode fast} {--mode turbo} {--mode pturbo} {--mode warmup} {--mode full} {--mode cycle}
    {--mode simple --config stack_size=16M} {--mode turbo --config stack_size=16M}
} {
    lassign [run $options] output status peak
    set said {}
    foreach line [split $output \n] {
        if {[regsub {^FATAL ERROR: [0-9:]+ } $line {} text]} { lappend said $text }
    }
    puts "$options: status $status, [join $said { | }], peak below 256 MB: [expr {$peak > 0 && $peak < 262144 ? "yes" : "no ($peak KB)"}]"
}

foreach mode {simple turbo cycle} {
    file delete -force stats.txt
    lassign [run [list --mode $mode --stats stats.txt]] output status
    set text ""
    if {[file exists stats.txt]} {
        set f [open stats.txt]
        set text [read $f]
        close $f
    }
    set cut [lsearch -inline [split $text \n] "# cut short:*"]
    puts "--mode $mode --stats stats.txt: status $status, cut short by the stack's limit\
          [string match "# cut short: *the program's stack grew past its reserve*(scripts/run.sh --config stack_size=SIZE)" $cut],\
          counts [regexp -line {^instructions [0-9]+$} $text]"
}
