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
#
# The recorded lines pin what nothing here derives: the cycle counts and the cache and core
# counters these programs give under the timing models as they stand, with the settings below. A
# changed recorded figure is a changed model, not a figure to copy from a new run: the change that
# moves one says which model moved it and why the new figure is right (the core's forwarding and
# register-file delays, the select counters and the caches' replacement all move these), and the
# derived checks must still hold. After each run a few figures are checked against what is known
# without the simulator: each program's printed result computed here from its source (the
# sorted values' first, last and checksum; the array's checksum), the counts the checksum
# program's loops fix (1 MB: 2,048 dcbz, one per 512 bytes, and 1,024 dcbst, one per KB, in the
# cache summary; in CYCLE 131,072 std, ld and xor, one a doubleword, among the committed
# instructions), and sums: every request of the cache summary is the sum of the places that
# served it (the L1 hits of stores aside: a store also reaches the L2), the committed instructions
# are the sum of their operation types and the committed operations the sum of the counts by
# mnemonic, and the core's elapsed cycles and committed instructions are the machine's.
proc checked {label got want} {
    puts "$label: [expr {$got == $want ? "ok" : "got $got, expected $want"}]"
}
# qsort_ints: 3000 values of its generator, sorted; "sorted=1 first=%d last=%d sum=%lx".
proc qsort_result {} {
    set seed 12345
    set values {}
    for {set i 0} {$i < 3000} {incr i} {
        set seed [expr {($seed * 1103515245 + 12345) & 0xFFFFFFFF}]
        lappend values [expr {($seed >> 8) - (1 << 22)}]
    }
    set values [lsort -integer $values]
    set sum 0
    foreach v $values { set sum [expr {($sum * 31 + ($v & 0xFFFFFFFF)) & 0xFFFFFFFFFFFFFFFF}] }
    return [format "sorted=1 first=%d last=%d sum=%lx" [lindex $values 0] [lindex $values end] $sum]
}
# cache_checksum: the 1 MB array as its loops leave it (doublewords, big-endian) and its checksum.
proc checksum_result {} {
    set bytes [expr {1024 * 1024}]
    set m64 0xFFFFFFFFFFFFFFFF
    set words {}
    for {set i 0} {$i < $bytes / 8} {incr i} {
        # dcbz zeroes the first 128 bytes of every 512: doublewords 0 to 15 of every 64.
        lappend words [expr {$i % 64 < 16 ? 0 : ($i * 0x9E3779B97F4A7C15) & $m64}]
    }
    for {set i 3} {$i < $bytes} {incr i 4096} {
        set shift [expr {(7 - $i % 8) * 8}]
        set w [lindex $words [expr {$i / 8}]]
        lset words [expr {$i / 8}] [expr {($w & ~(0xFF << $shift) & $m64) | (($i & 0xFF) << $shift)}]
    }
    set sum 0
    foreach w $words { set sum [expr {((($sum << 1) | ($sum >> 63)) & $m64) ^ $w}] }
    for {set i 1} {$i < $bytes / 4} {incr i 7} {
        set sum [expr {($sum + (([lindex $words [expr {$i / 2}]] >> ($i % 2 ? 0 : 32)) & 0xFFFFFFFF)) & $m64}]
    }
    for {set i 5} {$i < $bytes} {incr i 13} {
        set sum [expr {($sum + (([lindex $words [expr {$i / 8}]] >> ((7 - $i % 8) * 8)) & 0xFF)) & $m64}]
    }
    return "checksum [expr {$sum & 0x7FFFFFFFFFFFFFFF}]"
}
proc check_run {program variant out expected} {
    set name "$program $variant"
    set requests {}
    set mnemonics 0
    set types 0
    foreach line [split $out \n] {
        regexp "^$name: cycles (\\d+), instructions (\\d+)" $line -> cycles instructions
        if {[regexp {run\| .*: (sorted=.*|checksum .*)$} $line -> result]} { set printed $result }
        # The kernel's requests of the cache summary and their places.
        if {[regexp {Cache-summary:: :::User:::} $line]} { set user 1 }
        if {![info exists user] && [regexp {Cache-summary:: (\S+-\S+) +(\d+)$} $line -> request count]} {
            dict set requests $request [list $count 0]
        } elseif {![info exists user] && [regexp {Cache-summary:: +Hit_(\S+) +(\d+)} $line -> place count]} {
            if {!($place eq "L1" && [string match *-STORE $request])} {
                dict set requests $request [list [lindex [dict get $requests $request] 0] \
                    [expr {[lindex [dict get $requests $request] 1] + $count}]]
            }
        }
        if {[regexp {Thread-kernel:: (Elapsed_cycles|Committed_iops|Committed_instrs) +(\d+)} $line -> key value]} {
            set core($key) $value
        }
        if {[regexp {Thread-kernel::   [A-Z_]+ +(\d+) +[0-9.]+%$} $line -> count]} { incr types $count }
        if {[regexp {Thread-kernel:: (\S+) +[0-9.]+% (\d+)$} $line -> mnemonic count]} {
            incr mnemonics $count
            set committed($mnemonic) $count
        }
    }
    checked "$name: the program's result" $printed $expected
    set wrong {}
    dict for {request counts} $requests {
        if {[lindex $counts 0] != [lindex $counts 1]} { lappend wrong "$request [join $counts { against }]" }
    }
    checked "$name: requests of the cache summary ([dict size $requests]) not the sum of their places" \
        [join $wrong ", "] ""
    if {$program eq "cache_checksum_be64"} {
        checked "$name: Data-DCBZ requests" [lindex [dict get $requests Data-DCBZ] 0] 2048
        checked "$name: Data-DCBST requests" [lindex [dict get $requests Data-DCBST] 0] 1024
    }
    if {[info exists core]} {
        checked "$name: core elapsed cycles" $core(Elapsed_cycles) $cycles
        checked "$name: core committed instructions" $core(Committed_instrs) $instructions
        checked "$name: committed instructions by operation type" $types $core(Committed_instrs)
        checked "$name: committed operations by mnemonic" $mnemonics $core(Committed_iops)
        if {$program eq "cache_checksum_be64"} {
            foreach {mnemonic count} {dcbz 2048 dcbst 1024 std 131072 ld 131072 xor 131072} {
                checked "$name: committed $mnemonic" $committed($mnemonic) $count
            }
        }
    }
}
if {![info exists env(DUMP_RUN)]} {
    set results [dict create qsort_ints_be64 [qsort_result] cache_checksum_be64 [checksum_result]]
    foreach {program modes} {qsort_ints_be64 {cycle full} cache_checksum_be64 {cycle full full-one-level}} {
        file copy -force $env(QUARN_GUEST_DIR)/$program $program
        foreach mode $modes {
            set env(DUMP_RUN) "$program $mode"
            set out [exec [info nameofexecutable] -r -o sim_$mode.log -f [info script] </dev/null 2>@1]
            puts $out
            check_run $program $mode $out [dict get $results $program]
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
