fconfigure stdout -buffering line
# scripts/run.sh timing a program: every mode runs a C library program to the same output and
# status, and its statistics hold what the mode measures and agree with each other (the instruction
# count of SIMPLE, IPC = instructions / cycles, hits and misses that add up level by level); a
# fast-forward leaves the rest of the program to the statistics; --config reaches the models (a
# pointer chase through 4096 lines with a 16 KB L1 and a 64 KB L2 misses both about 4096 times, and
# the 512 KB the program wrote comes from the L3; the memory reads its 4096 lines once, and so
# does the fixed-delay memory of mu/dummy); bad keys, values and options are refused before the
# run with status 2 and the reason; a checkpoint saved after a fast-forward resumes to the same
# output; a trace of the timed part holds its instructions.
source [file join $env(QUARN_E2E_SUPPORT) runner.tcl]
# The statistics file as a dict, and its names in order (comment lines left out).
proc stats {file} {
    set f [open $file]
    set s [dict create]
    foreach line [split [string trim [read $f]] \n] {
        if {[string match "#*" $line]} continue
        dict set s {*}$line
    }
    close $f
    return $s
}

# Every mode: the output and status of SIMPLE, and the lines each mode measures.
set program $guests/libc_strings_le64
lassign [run --stats s_simple.txt $program] simple_status simple_out
foreach mode {simple fast turbo pturbo warmup simple_warmup full cache_only cycle} {
    lassign [run --mode $mode --stats s.txt $program] status out
    set s [stats s.txt]
    puts "$mode: same output and status as SIMPLE [expr {$status == $simple_status && $out eq $simple_out}],\
          instructions as SIMPLE [expr {[dict get $s instructions] == [dict get [stats s_simple.txt] instructions]}]"
    puts "  [dict keys $s]"
    if {[dict exists $s cycles]} {
        set ipc [format %.4f [expr {double([dict get $s instructions]) / [dict get $s cycles]}]]
        puts "  ipc = instructions / cycles: [expr {[dict get $s ipc] == $ipc && [dict get $s ipc_thread0] == $ipc}]"
    }
    if {[dict exists $s l1d_hits]} {
        dict with s {
            puts "  L2 accesses within the L1 misses: [expr {$l2_hits + $l2_misses <= $l1i_misses + $l1d_misses}],\
                  L3 accesses the L2 misses: [expr {$l3_hits + $l3_misses == $l2_misses}]"
        }
    }
    if {[dict exists $s branches]} {
        puts "  mispredictions: [expr {[dict get $s branch_mispredictions] > 0 && [dict get $s branch_mispredictions] < [dict get $s branches]}]"
    }
}

# A fast-forward: the statistics count the rest; "-" sends them to standard error.
set program $guests/qsort_ints_be64
lassign [run $program] whole_status whole_out
lassign [run --stats - $program] status out err
set total [lindex [regexp -inline -line {^instructions ([0-9]+)$} $err] 1]
lassign [set cycle_rest [run --mode cycle --fast-forward 1000000 --stats - $program]] status out err
puts "fast-forward: status $status, same output [expr {$out eq $whole_out}], [lindex [split $err \n] 0]"
puts "  instructions = total - 1000000: [regexp -line "^instructions [expr {$total - 1000000}]$" $err]"
# A program that ends within the fast-forward leaves nothing to measure or to save: the run fails
# and says why, and the statistics hold that line and no counts (they used to say "instructions 0"
# and "ipc 0.0000" with status 0).
foreach options {{--stats -} {--mode cycle --detail 1000 --stats -} {--trace t.itr} {--save past}} {
    lassign [run --fast-forward 100000000 {*}$options $program] status out err
    puts "a fast-forward past the end, $options: status $status, same output [expr {$out eq $whole_out}],\
          no trace left [expr {![file exists t.itr]}]: [string map [list \n |] $err]"
}

# Known answers: the pointer chase's misses (guest stats_chase) in FULL and CYCLE mode.
set chase {--config cache/prefetch=OFF --config cache/l1d/size=16K --config cache/l2/size=64K
    --config cache/l2/num_slices=1 --config cache/l2/associativity=8 --config cache/l2/rep_mode=TREE_LRU}
# With mu/dummy the memory units answer after a fixed delay and count what they answered: the
# same reads.
foreach {mode extra} {full {} cycle {} full {--config mu/dummy=on}} {
    lassign [run --mode $mode {*}$chase {*}$extra --stats s.txt $guests/stats_chase_be64] status
    set s [stats s.txt]
    proc band {name low high} {
        upvar s s
        set value [dict get $s $name]
        return "$name [expr {$value >= $low && $value <= $high ? "within" : "OUTSIDE ($value)"}] \[$low, $high\]"
    }
    puts "chase in [join [concat $mode [lrange $extra 1 end]]]: status $status, [band l1d_misses 3968 4160], [band l2_misses 3584 4160],\
          [band l3_hits 3584 4096], [band memory_reads 4096 4160]"
}

# Refusals before the run: status 2 and the reason.
foreach options {
    {--mode cycle --config cache/l1d/sizee=32K}
    {--mode full --config cache/l1d/size=abc}
    {--mode full --config cache/l1d/size=24K}
    {--config cache/l1d/size}
    {--threads 0}
    {--fast-forward many}
    {--mode warp}
    {--mode cycle --trace t.itr}
    {--save ck --stats s.txt}
    {--config processor/type=Bogus}
    {--threads 3 --mode cycle}
} {
    lassign [run {*}$options $guests/hello_sc_be64] status out err
    puts "$options: status $status <$out> [lindex [split $err \n] end]"
}

# Checkpoints resumed with the options they were saved with: the same output, and every statistic
# that of the run that went on without stopping; after a fast-forward, and after a fast-forward and
# a warm-up with a window of --detail instructions (the caches' contents are in the checkpoint).
foreach {name options window} {
    cycle {--mode cycle --fast-forward 1000000} {}
    full {--mode full --fast-forward 1000000} {}
    warm {--mode cycle --fast-forward 1000000 --warmup 200000} {--detail 100000}
} {
    # The CYCLE run after the fast-forward is the one measured above.
    if {$name eq "cycle"} {
        lassign $cycle_rest status whole uninterrupted
    } else {
        lassign [run {*}$options {*}$window --stats - $program] status whole uninterrupted
    }
    lassign [run {*}$options --save ck_$name $program] status out
    puts "save $name: status $status <$out>, [lsort [glob -tails -directory ck_$name *]]"
    lassign [run {*}[lrange $options 0 1] --resume ck_$name {*}$window --stats - $program] status out err
    puts "resume $name: status $status, same output [expr {$out eq $whole}], [lindex [split $err \n] 0]"
    if {[measured $err] eq [measured $uninterrupted]} {
        puts "  statistics equal to the uninterrupted run's"
    } else {
        puts "  statistics differ: [measured $err] against [measured $uninterrupted]"
    }
}
puts "  the window: [lindex [measured $err] 0]"

# Resumes refused before anything runs, naming what differs from the run that saved the checkpoint.
file mkdir not_a_checkpoint
foreach {options arguments} [list \
    {--resume ck_cycle} $program \
    {--mode cycle --threads 2 --config cache/l1d/size=16K --resume ck_warm} $program \
    {--mode cycle --resume ck_cycle} $guests/fnv_hash_be64 \
    {--mode cycle --resume ck_cycle} [list $program extra] \
    {--mode cycle --resume ck_cycle --fast-forward 5} $program \
    {--mode cycle --resume ck_warm --warmup 5} $program \
    {--mode cycle --resume no_such_checkpoint} $program \
    {--mode cycle --resume not_a_checkpoint} $program \
    {--mode cycle --fast-forward 5 --save ck_cycle} $program \
    {--stats no_such_directory/s.txt} $program \
] {
    lassign [run {*}$options {*}$arguments] status out err
    puts "$options: status $status <$out> [string map [list $guests G] [lindex [split $err \n] end]]"
}

# The settings listing of the runner: of the machine the options choose, with no program.
lassign [run --threads 2 --config cache/l1d/size=16K --list-settings cache/l1d/s] status out err
puts "list-settings: status $status <$err>\n$out"
lassign [run --threads 2 --list-settings core/num_gcts] status out err
puts "list-settings for 2 threads: $out"
lassign [run --list-settings cache/l2/size --config cache/l2/sizee=1M] status out err
puts "list-settings with a key no component reads: status $status <$out> [lindex [split $err \n] end]"

# A refusal after the statistics file was opened leaves a file that was there as it was and
# removes one it made.
set f [open kept.txt w]; puts $f "kept"; close $f
foreach name {kept.txt made.txt} {
    lassign [run --stats $name --config cache/l1d/sizee=1 $guests/hello_sc_be64] status
    puts "$name after a refusal: status $status, [expr {[file exists $name] ? "<[string trim [read [set f [open $name]]]]>[close $f]" : "removed"}]"
}

# The header names the machine run (one thread a core by default in every mode) and the settings
# given; --detail ends the run after that many instructions, with status 0.
lassign [run --mode full --config cache/l1d/size=16K --stats - $guests/hello_sc_be64] status out err
puts "header: [join [lrange [split $err \n] 1 2] |]"
lassign [run --mode cycle --fast-forward 1000000 --detail 5000 --stats - $program] status out err
puts "detail: status $status <$out> [lindex [split $err \n] 0] [regexp -line {^instructions 5000$} $err]"

# A run that ends early still writes its statistics, marked as cut short: a fault of the program,
# the time limit.
foreach {options arguments} [list {--mode full} [list $guests/fault_be64 illegal] \
                                 {--mode cycle --time-limit 3} [list $guests/fault_le64 spin]] {
    lassign [run {*}$options --stats s.txt {*}$arguments] status out err
    set f [open s.txt]
    set text [read $f]
    close $f
    regexp -line {^# cut short: (.*) at PC} $text -> why
    puts "$options [lindex $arguments end]: status $status, cut short: $why,\
          instructions counted [regexp -line {^instructions [1-9][0-9]*$} $text]"
}

# A trace of the part after a fast-forward: the reader prints its instructions, as many as the
# statistics count.
lassign [run --fast-forward 200 --trace t.itr --stats s.txt $guests/hello_glibc_be64] status out err
puts "trace: nothing on standard error <$err>"
set lines [lsearch -all -inline -not [split [string trim [exec $env(QUARN_ITRACE) t.itr]] \n] "#*"]
puts "trace: status $status <$out>, instructions traced = counted [expr {[llength $lines] == [dict get [stats s.txt] instructions]}]"
puts "  [lindex $lines 0]"
