# args: -o sim.log
fconfigure stdout -buffering line
# The cache statistics report holds, after the requests by place, each level's own counters:
# the instruction caches, the L1s, the L2s (with a private prefetch engine's), the NCUs and the
# L3s, each level's units added up; the verbose report adds each unit of a level that has more
# than one (two chips: two L2s and two L3s; a 64 KB L2 sends its victims to the L3). A reset clears
# them. With the trace-driven model at the L2 level the report is the
# L3s' alone.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
source [file join $env(QUARN_E2E_SUPPORT) vuxo_traces.tcl]
file copy -force $env(QUARN_GUEST_DIR)/libc_strings_le64 prog
# The report of a statistics command, from the output file: {tag first-key} -> value.
proc report {command} {
    set found [dict create]
    foreach line [split [printed $command] \n] {
        if {[regexp {^(\S+):: +(\S+) +(\d+)} $line -> tag key value] && ![dict exists $found "$tag $key"]} {
            dict set found "$tag $key" $value
        }
    }
    return $found
}
# Whether each key counted something: 1, 0, or "missing".
proc show {found keys} {
    set shown {}
    foreach key $keys {
        lappend shown "$key [expr {[dict exists $found $key] ? [dict get $found $key] > 0 : "missing"}]"
    }
    return [join $shown ", "]
}
define dup myrrin c
c config standalone_app on
c config memory_size 512M
c config processor/number_of_threads 1
c config number_of_MCMs 2
c config cpus 2
c config cache/l2/use_private_pe on
c config cache/l2/size 64K
c config cache/l2/num_slices 1
c config cache/l2/associativity 8
c config cache/l2/rep_mode TREE_LRU
define machine c m
m plugin load normal $env(QUARN_HOST_TABLES)
m load elf prog
m mode cycle
m go
set r [report {m cache stats print}]
puts "print: [show $r {{ICache coalesces} {L1Cache coalesced} {L2Cache RC_requests} {L2Cache Snoops} {L2-PE Dtable_allocates} {L3Cache RD_requests}}]"
puts "  NCU: [dict exists $r {NCU snoops}], units of a level: [dict exists $r {L2Cache-0 RC_requests}]"
set r [report {m cache stats verbose_print}]
puts "verbose_print: [show $r {{L2Cache-0 RC_requests} {L3Cache-0 RD_requests}}], L2Cache-1: [dict exists $r {L2Cache-1 RC_requests}]"
m cache stats reset
set r [report {m cache stats print}]
puts "after a reset: L2Cache RC_requests [dict get $r {L2Cache RC_requests}], L3Cache RD_requests [dict get $r {L3Cache RD_requests}]"
m quit

# The trace-driven model at the L2 level: the second marker record prints the L3s' report.
set marker {0 3 7 1 0xdeadcafebabef}
write_text l2.txt [list $marker {0 2 128 10 0x100000} {0 13 8 60000 0} $marker]
set out [replay [list "vuxo/format text" "vuxo/type l2c"] "m load vuxo l2.txt" ""]
puts "l2c: Cache-summary [regexp -line {^Cache-summary::} $out], L3Cache [regexp -line {^L3Cache:: RD_requests} $out],\
      L2Cache [regexp -line {^L2Cache::} $out]"
