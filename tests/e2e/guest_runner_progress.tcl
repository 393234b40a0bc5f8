fconfigure stdout -buffering line
# --progress 100000 writes a line at each multiple of 100,000 instructions in every engine, in the
# translating ones too (which count a thread's instructions when a run of translated code ends, or
# when the parallel translator's tasks stop) and in a fast-forward: qsort_ints runs 1.42 million
# instructions, so 14 multiples pass, the last perhaps only at the program's exit (after the last
# look). The engines that count instruction by instruction, and PTURBO, write each line at its
# multiple; the cycle-level core within the instructions it completes in a cycle; TURBO at or past
# it and below the next multiple but one. With longer steps (300,000 and 500,000) the cycle-level
# core's first line, whose look is set before any instruction has run, comes at its multiple too,
# and so does the first line of a phase after a fast-forward in another engine. The cycle-level
# core runs the program to its exit only after a fast-forward; its other runs stop (--detail) once
# their first multiples have passed (the first lines are where its looks go wrong), the
# instructions they run the fourth column.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set runner $top/scripts/run.sh
set program $env(QUARN_GUEST_DIR)/qsort_ints_be64
foreach {step options late run} {
    100000 {--mode simple} 0 1420000  100000 {--mode fast} 0 1420000  100000 {--mode full} 0 1420000
    100000 {--mode turbo} 200000 1420000  100000 {--mode pturbo} 0 1420000
    100000 {--mode cycle --detail 450000} 16 450000  100000 {--mode cycle --fast-forward 1200000} 200000 1420000
    300000 {--mode cycle --detail 650000} 16 650000  500000 {--mode cycle --detail 550000} 16 550000
    300000 {--mode cycle --fast-forward 250000 --detail 400000} 16 650000
} {
    set code [catch {exec $runner --progress $step {*}$options $program >/dev/null 2>err.txt}]
    set output [read [set f [open err.txt]]]
    close $f
    set lines [regexp -all -inline -line {^run_program: progress: .*$} $output]
    set placed 1
    set phases {}
    set k 0
    foreach line $lines {
        incr k
        regexp {progress: ([0-9]+) instructions, in the ([a-z-]+) \(([A-Z]+)\)} $line -> count phase mode
        if {$count < $k * $step || $count >= $k * $step + max($late, 1)} { set placed 0 }
        if {"$phase $mode" ni $phases} { lappend phases "$phase $mode" }
    }
    # The multiples the run passes: every one where --detail stops it well past its last, but
    # perhaps the last where the program's exit ends it (1.42 million instructions).
    set most [expr {$run / $step}]
    set fewest [expr {$run == 1420000 ? $most - 1 : $most}]
    set count [llength $lines]
    set counted [expr {$count < $fewest || $count > $most ? $count : $fewest == $most ? $most : "$fewest or $most"}]
    puts "--progress $step $options: status $code, $counted lines, each at its multiple: [expr {$placed ? "yes" : "no"}], phases: [join $phases {, }]"
}
