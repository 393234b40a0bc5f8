# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of the cycle-level core with two hardware threads (smt_adds: each kernel measured
# by each thread in cycles, between a barrier and its own end; TURNS 1000 turns of eight adds,
# ROUNDS 2000 atomic increments). The core has two fixed-point lanes of a 2-cycle add latency.
# - "dep", one chain of dependent adds a thread: 2 cycles an add on one thread; two threads keep
#   it (their chains need one lane between them).
# - "indep", adds on eight registers: the two lanes serve one thread at about 2 adds a cycle (the
#   bdnz and the dispatch of nine instructions a turn leave it a little below); two threads share
#   them, about 1 cycle an add each and 2 adds a cycle together.
# - "shared": two threads adding to one counter with lwarx/stwcx. reach 2 x 2000. Each successful
#   stwcx. takes the other thread's reservation on the line away: the threads start the kernel
#   together, thread 0 ahead, and each of its 2000 increments, made while thread 1 holds a
#   reservation, costs thread 1 one failed attempt (2000 failures in all, none of thread 0's);
#   thread 1 then needs 4000 attempts of the loop a private increment takes once. Per attempt, the
#   slower thread's shared increments cost at least a private increment ("private", a counter of
#   its own) and at most a quarter more (the two threads' loops share the lanes).
# - A core of two threads whose second never starts runs the one-thread program (smt_adds1) in
#   exactly the cycles of a one-thread core.
# The two-thread answers hold for the little-endian program too.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
set turns 1000
set rounds 2000

# Runs PROGRAM in byte order ORDER (be64, le64) on a core of THREADS threads (RUNNING of them
# started) in CYCLE mode; answers the program's lines (without their leading cycle counts).
proc answers {program threads running {order be64}} {
    global env
    file copy -force $env(QUARN_GUEST_DIR)/${program}_$order $program
    set c c_$program${threads}_$order
    define dup myrrin $c
    $c config standalone_app on
    $c config memory_size 512M
    $c config processor/number_of_threads $threads
    define machine $c m
    m load elf $program
    for {set t 1} {$t < $running} {incr t} { m cpu 0:$t start_thread 0x10100000 }
    m mode cycle
    set text [printed {m go}]
    m quit
    set lines {}
    foreach line [split $text \n] {
        if {[regexp {^[0-9]+: ((dep|indep|shared|private|counter) .*)$} $line -> answer]} { lappend lines $answer }
    }
    return $lines
}
# The cycles of KERNEL on thread T in the program's lines.
proc cycles {lines kernel t} {
    foreach line $lines {
        if {[regexp "^$kernel +t$t cycles (\[0-9a-f\]+) " $line -> hex]} { return [expr {"0x$hex" + 0}] }
    }
    error "no $kernel line for thread $t in: $lines"
}
# The failed stwcx. of KERNEL on thread T in the program's lines.
proc fails {lines kernel t} {
    foreach line $lines {
        if {[regexp "^$kernel +t$t cycles \[0-9a-f\]+ fails (\[0-9a-f\]+)" $line -> hex]} { return [expr {"0x$hex" + 0}] }
    }
    error "no $kernel line for thread $t in: $lines"
}
proc per_add {cycles} { return [format %.3f [expr {$cycles / double(8 * $::turns)}]] }

set one [answers smt_adds1 1 1]
band "one thread: dep: cycles per add" [per_add [cycles $one dep 0]] 1.95 2.1
band "one thread: indep: cycles per add" [per_add [cycles $one indep 0]] 0.5 0.65
puts "thread 1 never started: the cycles of a one-thread core: [expr {[answers smt_adds1 2 1] eq $one ? "same" : "differ"}]"

# The two-thread answers in each byte order: the further thread of a little-endian program starts
# little-endian, as thread 0 does.
foreach {order label} {be64 "two threads" le64 "two threads, little-endian"} {
    set two [answers smt_adds2 2 2 $order]
    foreach t {0 1} {
        band "$label: dep t$t: cycles per add" [per_add [cycles $two dep $t]] 1.95 2.1
        band "$label: dep t$t against one thread" \
            [format %.3f [expr {[cycles $two dep $t] / double([cycles $one dep 0])}]] 0.98 1.03
        band "$label: indep t$t: cycles per add" [per_add [cycles $two indep $t]] 0.95 1.15
    }
    set slower [expr {max([cycles $two indep 0], [cycles $two indep 1])}]
    band "$label: indep together: adds per cycle" [format %.3f [expr {2 * 8 * $turns / double($slower)}]] 1.8 2
    puts "$label: [lsearch -inline $two counter*] (2 x $rounds = 0x[format %08x [expr {2 * $rounds}]])"
    puts "$label: shared counter: failures t0 [fails $two shared 0], t1 [fails $two shared 1] (t1 once for each of t0's $rounds)"
    set slower [expr {[cycles $two shared 0] > [cycles $two shared 1] ? 0 : 1}]
    set attempts [expr {$rounds + [fails $two shared $slower]}]
    set private [expr {max([cycles $two private 0], [cycles $two private 1])}]
    band "$label: shared counter over private counters, per attempt (the slower thread, $attempts attempts)" \
        [format %.3f [expr {[cycles $two shared $slower] / double($attempts) / ($private / double($rounds))}]] 1.0 1.25
}
