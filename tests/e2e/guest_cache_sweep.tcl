fconfigure stdout -buffering line
# The timed L1 data cache in FULL mode (prefetch off, one thread), seen through the guest's
# statistics reports (support code 36 after a reset, code 37): a 64 KB sweep of 8-byte loads
# 128 bytes apart is served by memory the first time (512 loads) and by the L2 the second (it does
# not fit in the L1); its first 16 KB then come from the L2 once and from the L1 after; stores to 32 new lines complete at the L2, which fetches each line from memory;
# a load of a line only stored is served by the L2 (stores do not allocate in the L1); a
# lwarx/stwcx. increment loop run 1,000 times counts 1,000.
file copy -force $env(QUARN_GUEST_DIR)/cache_sweep_be64 prog
set f [open sweep.tcl w]
puts $f {
    define dup myrrin c
    c config standalone_app on
    c config memory_size 512M
    c config processor/number_of_threads 1
    c config cache/prefetch OFF
    define machine c m
    m load elf prog
    m mode full
    m go
    m quit
}
close $f
set output [exec [info nameofexecutable] -q -f sweep.tcl </dev/null 2>@1]
set report 0
set data 0
foreach line [split $output \n] {
    if {[regexp {Cache-summary stats} $line]} {
        puts "report [incr report]:"
        continue
    }
    if {[regexp {^Cache-summary:: (\S+)-\S+ +\d+$} $line -> kind]} { set data [expr {$kind eq "Data"}] }
    if {$data && [regexp {^Cache-summary:: (Data-.*|  Hit_.*)$} $line -> text]} { puts "  $text" }
    if {[regexp {(sum|counter) (\d+)$} $line -> name value]} { puts "$name $value" }
}
