fconfigure stdout -buffering line
# The data prefetch engine in FULL mode (default engine, one thread), seen through the guest's
# statistics reports: a 64 KB sweep run twice is detected as streams whose L1 and L2 prefetches
# serve part of the loads in the L1 ("L1" and "L1_M") even on the second pass, which without
# prefetching misses the L1 at every load; a dcbt stream description (TH 8 with the start bit)
# starts one software stream that prefetches ahead of the loads along it. The report's counts
# depend on timing: the script prints which hit places occur and which engine counters are
# above zero, and the sum the program prints.
file copy -force $env(QUARN_GUEST_DIR)/cache_prefetch_be64 prog
set f [open prefetch.tcl w]
puts $f {
    define dup myrrin c
    c config standalone_app on
    c config memory_size 512M
    c config processor/number_of_threads 1
    define machine c m
    m load elf prog
    m mode full
    m go
    m quit
}
close $f
set output [exec [info nameofexecutable] -q -f prefetch.tcl </dev/null 2>@1]
set report 0
set data 0
set watched {HW_s_streams SW_P_s_streams S_stream_hits issued used}
foreach line [split $output \n] {
    if {[regexp {Cache-summary stats} $line]} {
        puts "report [incr report]:"
        continue
    }
    if {[regexp {^Cache-summary:: (\S+)-(\S+) +(\d+)$} $line -> kind op count]} {
        set data [expr {$kind eq "Data" && $op eq "LOAD"}]
        if {$data} { puts "  Data-LOAD $count" }
        continue
    }
    if {$data && [regexp {^Cache-summary::   Hit_(\S+) +(\d+)} $line -> place count]} {
        puts "    served at $place"
        continue
    }
    if {[regexp {^\*+(Start|End) of PE statistics} $line]} { puts "  $line" }
    if {[regexp {^PE-summary:: !!!Never used!!!} $line]} { puts "  never used" }
    if {[regexp {^PE-summary:: (L[12])_prefetches} $line -> block]} continue
    if {![regexp {^PE-summary:: +(\S+) +(\d+)} $line -> name value]} continue
    if {$name in $watched} {
        if {$name in {issued used}} { set name "$block $name" }
        puts "  $name [expr {$value > 0 ? {above 0} : 0}]"
    }
}
foreach line [split $output \n] { if {[regexp {sum (\d+)$} $line -> sum]} { puts "sum $sum" } }
