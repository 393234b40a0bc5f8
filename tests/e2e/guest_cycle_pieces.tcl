# args: -t
fconfigure stdout -buffering line
# A CYCLE run stopped and resumed every few cycles ends at the same simulated cycle with the same
# instructions as one run: the stops fall anywhere in the pipeline's passes (a fetch or decode
# step between its waits, a commit pass that waits its cycle), and each resumes where it stopped.
proc run_program {program pieces {total 0}} {
    set cfg cfg_${program}_$pieces
    define dup myrrin $cfg
    $cfg config standalone_app on
    $cfg config memory_size 512M
    $cfg config processor/number_of_threads 1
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
    puts "$program: one run of [lindex $one 1] instructions"
    foreach pieces {131 7} {
        set got [run_program $program $pieces [lindex $one 1]]
        puts "$program in pieces of $pieces cycles: [expr {$got eq $one ? "same cycles and instructions" : "differs: $got against $one"}]"
    }
}
