fconfigure stdout -buffering line
# A cache sweep from one checkpoint: saved after a fast-forward without a warm-up it holds no
# caches, so each resume takes an L2 size of its own and warms it (--warmup after --resume) before
# its window. Each window equals, statistic for statistic, the one that a run that does not stop
# measures with the same L2 and phases, and the instructions a cycle rise with the L2: the guest
# (cache_chase) walks a chain of pointers over 2 MB, one a 128-byte line, which a 960K L2 holds
# little of and a 3840K one all of.
source [file join $env(QUARN_E2E_SUPPORT) runner.tcl]

set program [list $guests/cache_chase_be64 chase 128 1000000 2097152]
lassign [run --fast-forward 50000 --save cold {*}$program] status
puts "save: status $status, [lsort [glob -tails -directory cold *]]"
set window {--mode full --detail 20000 --stats -}
set rates {}
foreach l2 {960K 1920K 3840K} {
    lassign [run {*}$window --config cache/l2/size=$l2 --resume cold --warmup 100000 {*}$program] status - resumed
    lassign [run {*}$window --config cache/l2/size=$l2 --fast-forward 50000 --warmup 100000 {*}$program] - - whole
    puts "L2 $l2: status $status, as without stopping [expr {[measured $resumed] eq [measured $whole]}]"
    lappend rates [lindex [lsearch -inline [measured $resumed] "ipc *"] 1]
}
puts "instructions a cycle rise with the L2: [expr {[lsort -real $rates] eq $rates && [llength [lsort -unique $rates]] == 3}]"
puts "the header: [lindex [split $resumed \n] 0]"
