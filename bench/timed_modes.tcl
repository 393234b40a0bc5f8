# One run of the timed-modes harness (bench/timed_modes.sh): loads the standalone big-endian
# program QUARN_BENCH_PROGRAM on a one-thread machine with the default caches, switches into the
# mode QUARN_BENCH_MODE (timing the first switch), runs it to its end and prints guest
# instructions and simulated cycles per host second, the switch time and the resident size. Rates
# are given per second of wall time and per second of the process's processor time (user and
# system, which a busy host does not stretch).
fconfigure stdout -buffering line
set program $env(QUARN_BENCH_PROGRAM)
set mode $env(QUARN_BENCH_MODE)
proc status_kb {key} {
    set f [open /proc/self/status]
    set text [read $f]
    close $f
    regexp "\n$key:\\s+(\\d+) kB" $text -> kb
    return $kb
}
# The process's user and system time in seconds (clock ticks of 1/100 s).
proc cpu_seconds {} {
    set f [open /proc/self/stat]
    set text [read $f]
    close $f
    # The fields after the command name: utime and stime are the 12th and 13th.
    set rest [split [string trim [string range $text [expr {[string last ")" $text] + 2}] end]]]
    return [expr {([lindex $rest 11] + [lindex $rest 12]) / 100.0}]
}
define dup myrrin bench
bench config standalone_app on
bench config memory_size 512M
bench config processor/number_of_threads 1
define machine bench m1
m1 load elf $program
set start [clock microseconds]
m1 mode $mode
set switch_ms [expr {([clock microseconds] - $start) / 1000.0}]
set start [clock microseconds]
set cpu_start [cpu_seconds]
m1 go
set seconds [expr {max(1, [clock microseconds] - $start) / 1e6}]
set cpu [expr {max(0.01, [cpu_seconds] - $cpu_start)}]
set count [m1 display instruction_count]
set cycles [m1 display cycles]
puts [format "timed-modes: program=%s mode=%s instructions=%s cycles=%s seconds=%.3f ips=%.0f cycles_per_second=%.0f cpu_seconds=%.2f cpu_ips=%.0f cpu_cycles_per_second=%.0f switch_ms=%.1f rss_mb=%.0f peak_rss_mb=%.0f" \
          [file tail $program] $mode $count $cycles $seconds [expr {$count / $seconds}] \
          [expr {$cycles / $seconds}] $cpu [expr {$count / $cpu}] [expr {$cycles / $cpu}] $switch_ms [expr {[status_kb VmRSS] / 1024.0}] [expr {[status_kb VmHWM] / 1024.0}]]
m1 quit
