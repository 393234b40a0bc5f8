# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of WARMUP's instruction fetches: its engine tells the L1i of a thread's first fetch
# from each line it moves to, once in a run, whichever engine ran the instruction (the fast
# interpreter, or the one-instruction interpreter for an instruction handed over or one whose
# address maps it fills). The guest (spin) loops without end in a few instructions of one
# 128-byte line: a run of 40,000 of them fetches that line once, two runs twice, and a run after a
# switch to SIMPLE and back (which empties the engine's address maps, as a resume does) once again.
# And a run that begins at the last word of a line and goes
# on in the next (fib, straight-line code at the second such place its steps reach) fetches both
# lines, its first instruction's as a resumed machine's first fetch is; a run that fetched only the
# lines it moved to would count one.
# Counted from the cache model's counters: the instruction loads served anywhere.
file copy -force $env(QUARN_GUEST_DIR)/spin_be64 prog
define dup myrrin w
w config standalone_app on
w config memory_size 512M
w config processor/number_of_threads 1
define machine w m
m plugin load normal $env(QUARN_HOST_TABLES)
m load elf prog
m mode warmup
m step 1000
# The lines of the loop's instructions.
set lines {}
for {set i 0} {$i < 32} {incr i} {
    m step 1
    lappend lines [expr {[m thread 0 display spr pc] >> 7}]
}
puts "the loop's lines: [llength [lsort -unique $lines]]"
proc fetches {script} {
    set counted 0
    dict for {name count} [m cache counters] {
        if {[string match Instruction-LOAD-* $name]} { incr counted [expr {-$count}] }
    }
    uplevel #0 $script
    dict for {name count} [m cache counters] {
        if {[string match Instruction-LOAD-* $name]} { incr counted $count }
    }
    return $counted
}
puts "one run of 40000: [fetches {m step 40000}] fetch"
puts "two runs of 20000: [fetches {m step 20000; m step 20000}] fetches"
m mode simple
m step 8
m mode warmup
puts "a run of 40000 after a switch to SIMPLE and back: [fetches {m step 40000}] fetch"
m quit
file copy -force $env(QUARN_GUEST_DIR)/fib_be64 fib
define machine w m
m load elf fib
m mode warmup
# Steps of one up to a line's last word, a run of 2 from there, and steps of one to the next such
# place.
foreach run {2 0} {
    for {set i 0} {([m thread 0 display spr pc] & 0x7F) != 0x7C && $i < 5000} {incr i} { m step 1 }
    if {$run} { m step $run }
}
set from [m thread 0 display spr pc]
set lines [fetches {m step 5}]
set to [m thread 0 display spr pc]
puts "a run of 5 from a line's last word into the next line ([expr {$to == $from + 20}]): $lines fetches"
m quit
