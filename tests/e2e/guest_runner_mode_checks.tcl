fconfigure stdout -buffering line
# scripts/run.sh checks every mode a run will enter before its first instruction: a setting the
# warm-up's mode or MODE refuses ends the run with status 2 and the text a switch to that mode
# gives, before a fast-forward of any length (with --progress 1 a line would follow the first
# instruction), and --save writes no checkpoint that its own mode could not resume.
source [file join $env(QUARN_E2E_SUPPORT) runner.tcl]

set program $guests/qsort_ints_be64
# An L2 of 2M in 3 slices of 10 ways has sets that are no power of 2; a 3-entry completion table
# cannot serve one thread of the cycle-level core.
foreach options {
    {--mode cycle --config cache/l2/size=2M --fast-forward 3000000000 --detail 1000}
    {--mode cycle --config cache/l2/size=2M --fast-forward 1000 --warmup 1000 --detail 1000}
    {--mode simple --config cache/l2/size=2M --fast-forward 1000 --warmup 1000}
    {--mode cycle --config core/num_gcts=3 --fast-forward 3000000000}
    {--mode full --config cache/l2/size=2M --fast-forward 1000 --save ck}
    {--mode cycle --config core/num_gcts=3 --save ck}
} {
    lassign [run --progress 1 {*}$options $program] status out err
    puts "$options: status $status <$out>, instructions run [regexp {progress:} $err],\
          checkpoint written [file exists ck]"
    puts "  [lindex [split $err \n] end]"
}
# A mode whose checks pass runs: the same L2 in the untimed modes, which build no caches.
lassign [run --mode turbo --config cache/l2/size=2M --fast-forward 1000 --detail 1000 $program] status
puts "turbo with that L2: status $status"
