# args: -t
fconfigure stdout -buffering line
# A CYCLE run stopped and resumed every few cycles ends at the same simulated cycle with the same
# instructions as one run: the stops fall anywhere in the pipeline's passes (a fetch or decode
# step between its waits, a commit pass that waits its cycle), and each resumes where it stopped.
proc run_program {program pieces {total 0} {settings {}}} {
    set cfg cfg_${program}_$pieces[llength $settings]
    define dup myrrin $cfg
    $cfg config standalone_app on
    $cfg config memory_size 512M
    $cfg config processor/number_of_threads 1
    foreach {key value} $settings { $cfg config $key $value }
    define machine $cfg m
    m load elf $program
    m mode cycle
    if {$pieces == 0} {
        m go
    } else {
        # Up to the program's exit, which ends the last piece.
        while {[m display instruction_count] < $total} {
            m cycle $pieces
        }
    }
    set result [list [m display cycles] [m display instruction_count]]
    m quit
    return $result
}
foreach program {core_kernels_be64 stats_branch_be64} {
    file copy -force $env(QUARN_GUEST_DIR)/$program $program
    set one [run_program $program 0]
    set default($program) $one
    puts "$program: one run of [lindex $one 1] instructions"
    foreach pieces {131 7} {
        set got [run_program $program $pieces [lindex $one 1]]
        puts "$program in pieces of $pieces cycles: [expr {$got eq $one ? "same cycles and instructions" : "differs: $got against $one"}]"
    }
}
# One branch prediction a cycle: a fetched block with two or more branches waits within the
# branch scan, which then runs on its job's own stack. The recorded cycle count pins the branch
# scan's model with one prediction a cycle on this program (nothing here derives it): a change to
# it means that model changed, and is explained by the change that made it, not re-recorded on
# its own. The instruction count is the program's, the same as with the default predictions.
set one [run_program stats_branch_be64 0 0 {core/br_preds_per_cycle 1}]
puts "stats_branch_be64 with one prediction a cycle: [lindex $one 0] cycles, [lindex $one 1] instructions"
puts "stats_branch_be64 with one prediction a cycle: the instructions of the default run:\
      [expr {[lindex $one 1] == [lindex $default(stats_branch_be64) 1]}]"
set got [run_program stats_branch_be64 7 [lindex $one 1] {core/br_preds_per_cycle 1}]
puts "stats_branch_be64 with one prediction a cycle in pieces of 7 cycles: [expr {$got eq $one ? "same cycles and instructions" : "differs: $got against $one"}]"
