# args: -o sim.log
fconfigure stdout -buffering line
# The whole statistics of timed runs, compared line by line with the recorded ones: a change of
# the timed models' speed must leave every simulated count as it was. Two standalone programs (a
# branchy sort; loads, stores, dcbz and dcbst over 1 MB) each run to their end on a one-thread
# core with small caches, in CYCLE and in FULL mode; after each run the machine's cycle and
# instruction counts, the cache statistics and (in CYCLE mode) the core statistics are printed
# (the cache and core commands come with the host-tables plug-in, which serves one machine per
# process: each run has a process of its own). The printed blocks go to the run's output file,
# which the script reads back; lines of host time are left out. The store-heavy program also runs
# in FULL mode with a one-level core interface unit ("full-one-level"), whose shared core-side
# queues each slice multiplexer looks at.
if {![info exists env(DUMP_RUN)]} {
    foreach {program modes} {qsort_ints_be64 {cycle full} cache_checksum_be64 {cycle full full-one-level}} {
        file copy -force $env(QUARN_GUEST_DIR)/$program $program
        foreach mode $modes {
            set env(DUMP_RUN) "$program $mode"
            puts [exec [info nameofexecutable] -r -o sim_$mode.log -f [info script] </dev/null 2>@1]
        }
    }
    exit
}
lassign $env(DUMP_RUN) program variant
set mode [lindex [split $variant -] 0]
set log [open sim_$variant.log]
proc show {label} {
    global log
    foreach line [split [string trimright [read $log] "\n"] "\n"] {
        if {[regexp -nocase {host|seconds|per sec|kips|mips|wall} $line]} continue
        puts "$label| $line"
    }
}
define dup myrrin cfg
cfg config standalone_app on
cfg config memory_size 512M
cfg config processor/number_of_threads 1
cfg config cache/l1d/size 16K
cfg config cache/l2/size 64K
cfg config cache/l2/num_slices 1
cfg config cache/l2/associativity 8
cfg config cache/l2/rep_mode TREE_LRU
if {$variant eq "full-one-level"} { cfg config ciu/two_levels false }
define machine cfg m
m plugin load normal $env(QUARN_HOST_TABLES)
m load elf $program
m mode $mode
read $log
m go
puts "$program $variant: cycles [m display cycles], instructions [m display instruction_count]"
show "$program $variant run"
m cache stats print
show "$program $variant cache"
if {$mode eq "cycle"} {
    m core stats verbose_print
    show "$program $variant core"
}
m quit
close $log
