fconfigure stdout -buffering line
# A resume in WARMUP measures the window of the unbroken run wherever the checkpoint falls in the
# program's instruction lines: each run's first instruction fetches its line, also when the run
# before ended in that line (a resumed machine's first fetch always does). The program runs under
# names of several lengths, relative so that its stack does not depend on the build's folder: the
# name's length moves the stack, and so the instruction the warm-up ends at (one of them ended in
# the middle of a line whose next instruction branches away, and the unbroken run counted one L1i
# hit fewer).
source [file join $env(QUARN_E2E_SUPPORT) runner.tcl]

set phases {--fast-forward 1000000 --warmup 200000}
set window {--detail 100000 --stats -}
set same 0
set lengths {40 41 42 43 44 45 46 47}
foreach length $lengths {
    set folder [string repeat p [expr {$length - 2}]]
    file mkdir $folder
    file copy -force $guests/qsort_ints_be64 $folder/q
    lassign [run --mode warmup {*}$phases --save c$length $folder/q] status
    lassign [run --mode warmup --resume c$length {*}$window $folder/q] - - resumed
    lassign [run --mode warmup {*}$phases {*}$window $folder/q] - - whole
    if {$status == 0 && [llength [measured $whole]] > 0 && [measured $resumed] eq [measured $whole]} {
        incr same
    } else {
        puts "a name of $length characters: saved with status $status, resumed <[measured $resumed]>, unbroken <[measured $whole]>"
    }
}
puts "resumed in WARMUP as the unbroken run: $same of [llength $lengths] names"
