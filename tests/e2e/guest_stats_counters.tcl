# args: -o sim.log
fconfigure stdout -buffering line
# The models' counters as data (the "counters" commands of the cache, core and memory-unit tables):
# empty while a model is not built; after a CYCLE run of a C library program each holds the counts
# its model's report prints (the request lines of every place, the committed branches and what
# select counted, the DRAM requests), so that a reader of the counters needs no report text.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
file copy -force $env(QUARN_GUEST_DIR)/libc_strings_le64 prog
# Without the host-tables plug-in the models' tables are not there: the refusal says how to load it.
define dup myrrin bare
bare config standalone_app on
bare config memory_size 64M
define machine bare b
catch {b core counters} message
puts "without the plug-in: [string map [list [file normalize $env(QUARN_HOST_TABLES)] HOST_TABLES] [join [lrange [split $message \n] 0 1] |]]"
b quit
stats_machine counters
puts "before the models are built: cache <[m cache counters]> core <[m core counters]> mu <[m mu counters]>"
m load elf prog
m mode cycle
m go

# The cache report's request lines: "TYPE-OP-PLACE" -> count over both privilege halves.
set report_counts [dict create]
foreach line [split [printed {m cache stats print}] \n] {
    if {[regexp {^Cache-summary:: (\S+)-(\S+) +[0-9]+$} $line -> type op]} {
        set request $type-$op
    } elseif {[regexp {^Cache-summary:: +Hit_(\S+) +([0-9]+)} $line -> place count]} {
        dict incr report_counts $request-$place $count
    }
}
set cache [m cache counters]
set same [expr {[dict size $cache] == [dict size $report_counts]}]
dict for {name count} $report_counts {
    if {![dict exists $cache $name] || [dict get $cache $name] != $count} { set same 0 }
}
puts "cache: [dict size $cache] counters, the report's counts: $same, Data-LOAD-L1 > 0: [expr {[dict get $cache Data-LOAD-L1] > 0}]"

set core [m core counters]
set s [core_stats]
puts "core: [dict keys $core]"
set total_cycles [dict get $s {Core-summary Total_cycles}]
puts "  cycles as printed: [expr {[dict get $core cycles] == $total_cycles && $total_cycles > 0}]"
puts "  branches as printed: [expr {[dict get $core committed_branches] == [dict get $s {Thread-summary committed_branches}]}],\
      mispredicted as printed: [expr {[dict get $core mispredicted_branches] == [dict get $s {Thread-summary committed_branches:mispredicted}]}],\
      instructions as counted: [expr {[dict get $core committed_instructions] == [m display instruction_count]}]"
set same 1
foreach {name printed} {bypass_issues bypass_issues fx_iops_in_lsu fx_iops_in_lsu
    b2b_forwards_denied b2b_forwards_denied cancelled_wakeups cancelled_wakeups
    cancelled_load_wakeups cancelled_wakeups:loads} {
    if {[dict get $core $name] != [dict get $s "Thread-summary $printed"]} { set same 0 }
}
puts "  select's counts as printed: $same, bypass issues > 0: [expr {[dict get $core bypass_issues] > 0}]"

set mu [m mu counters]
set text [printed {m mu stats print}]
regexp {dram read requests *: *([0-9]+)} $text -> reads
regexp {dram write requests *: *([0-9]+)} $text -> writes
puts "mu: [dict keys $mu]"
puts "  reads as printed: [expr {[dict get $mu dram_read_requests] == $reads && $reads > 0}],\
      writes as printed: [expr {[dict get $mu dram_write_requests] == $writes}]"
puts "a word after counters: [catch {m cache counters extra} r] <$r>"
m quit
