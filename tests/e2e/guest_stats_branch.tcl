# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of the branch predictor's statistics in CYCLE mode on a one-thread core, with the
# predictor's section on ("br_stats"). The guest (stats_branch) measures in the bucket "random"
# 4000 turns of a beq on bit 0 of a xorshift generator (taken about half the time, at random) and
# a bdnz, and in the bucket "taken" 4000 turns of a bne that is always taken and a bdnz. No
# predictor learns random bits: about half the beqs mispredict (the bdnz adds a few while its
# counters learn it and once at the end), each misprediction flushes the pipeline (kind BR), and
# the predictor's classification of committed conditional branches counts the same wrong
# directions. The always-taken branch mispredicts only while its counters learn it.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
file copy -force $env(QUARN_GUEST_DIR)/stats_branch_be64 prog
stats_machine branch core/br_stats on
m stats bucket_create random
m stats bucket_create taken
m load elf prog
m mode cycle
m go
set s [core_stats]
set loops 4000

# Wrong directions of committed conditional branches: the "WTWD" and "CTWD" counts of class
# "BHT CIM" in the table of completed branches (its first rows of that class), not taken and taken.
proc wrong_directions {bucket} {
    set count {\(WTWD: +([0-9]+)\) \(WTCD: +[0-9]+\) \(CTWD: +([0-9]+)\)}
    regexp "Thread-${bucket}:: +BHT CIM +NT: $count\[^\n\]*\nThread-${bucket}:: +T: $count" $::core_stats_text -> a b c d
    return [expr {$a + $b + $c + $d}]
}

foreach {bucket low high} [list random [expr {$loops * 4 / 10}] [expr {$loops * 6 / 10 + 8}] taken 1 8] {
    set branches [dict get $s "Thread-$bucket committed_branches"]
    set mispredicted [dict get $s "Thread-$bucket committed_branches:mispredicted"]
    puts "$bucket: committed branches $branches"
    band "$bucket: mispredicted" $mispredicted $low $high
    # A branch on the wrong path may flush too before an older one's flush takes it away.
    band "$bucket: BR flushes" [dict get $s "Thread-$bucket BR_flushes"] $mispredicted [expr {$mispredicted + 8}]
    puts "$bucket: wrong directions classified = mispredicted: [expr {[wrong_directions $bucket] == $mispredicted}]"
}
m quit
