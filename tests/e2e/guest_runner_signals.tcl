fconfigure stdout -buffering line
# scripts/run.sh cut short by a signal in each phase: a program that never ends runs with progress
# lines every 200000 instructions, and the signal goes once a line names the phase, so that it
# lands in that phase's run whatever the host's speed. SIGINT ends the runner with 130, SIGTERM
# with 1; the phase is named as cut short, no checkpoint is written, and statistics are marked as
# cut short. Then the progress lines of a program that ends: one each 200000 instructions with the
# phase, none without --progress (standard error is not a terminal here), and the same statistics
# as a run without them.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set guests $env(QUARN_GUEST_DIR)
set runner $top/scripts/run.sh

# Runs the runner with standard error into standard output; once a line matches the pattern, the
# signal goes to it (the runner's process becomes quarn's). The status and the lines that are not
# progress lines.
proc interrupted {signal pattern args} {
    set channel [open |[list $::runner --time-limit 60 --progress 200000 {*}$args 2>@1] r]
    set lines {}
    set sent 0
    while {[gets $channel line] >= 0} {
        if {!$sent && [regexp $pattern $line]} {
            exec kill -$signal [pid $channel]
            set sent 1
        }
        if {![string match "run_program: progress: *" $line]} { lappend lines $line }
    }
    set status 0
    if {[catch {close $channel} message options]} {
        set code [dict get $options -errorcode]
        set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $code}]
    }
    puts "[join [lmap word $args {string map [list $::guests G [pwd] .] $word}]] $signal: signal sent $sent, status $status"
    foreach line $lines { puts "  [regsub -all {[0-9]{4,}} $line N]" }
}

# The statistics file's "cut short" line and whether it holds counts.
proc stats_file {} {
    set channel [open stats.txt]
    set text [read $channel]
    close $channel
    set cut [regexp -inline -line {^# cut short: .*$} $text]
    return "stats: [regsub -all {[0-9]{4,}} $cut N]; counts: [regexp -line {^instructions } $text]"
}

foreach signal {INT TERM} {
    file delete -force saved
    interrupted $signal {in the fast-forward} --fast-forward 1000000000000 --save saved $guests/spin_be64
    puts "  saved: [file exists saved/runner]"
    interrupted $signal {in the warm-up} --fast-forward 1000 --warmup 1000000000000 --save saved $guests/spin_le64
    puts "  saved: [file exists saved/runner]"
    interrupted $signal {in the warm-up} --fast-forward 1000 --warmup 1000000000000 --stats stats.txt $guests/spin_be64
    puts "  [stats_file]"
    interrupted $signal {in the run \(SIMPLE} --fast-forward 1000 --warmup 1000 --detail 1000000000000 \
        --stats stats.txt $guests/spin_le64
    puts "  [stats_file]"
    interrupted $signal {in the run \(CYCLE} --mode cycle --stats stats.txt $guests/spin_be64
    puts "  [stats_file]"
}

# The progress lines of a run that ends, and the statistics with and without them.
foreach progress {{} {--progress 200000}} {
    set code [catch {exec $runner {*}$progress --mode cycle --fast-forward 100000 --stats stats.txt \
                         $guests/mode_flips_le64 2>@1} output]
    set lines [regexp -all -inline -line {^run_program: progress: .*$} $output]
    puts "[list {*}$progress]: status $code, [llength $lines] progress lines"
    foreach line $lines {
        puts "  [regsub {, [0-9.e+]+ instructions a second, [0-9.]+ s so far$} $line {, R instructions a second, T s so far}]"
    }
    set channel [open stats.txt]
    set stats($progress) [read $channel]
    close $channel
}
puts "same statistics: [expr {$stats() eq $stats(--progress 200000)}]"
