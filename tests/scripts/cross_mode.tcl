# Cross-mode comparison of one guest program (the file named by QUARN_CROSS_PROGRAM, copied here):
# it runs once in every engine (SIMPLE, FAST, LOOSE, WARMUP, SIMPLE_WARMUP, TURBO, TURBO with
# "turbo/standalone" and the memory in one allocation, PTURBO (and in that form where the table says
# so), FULL, CACHE_ONLY, and CYCLE on a one-thread core, or on a core of the program's thread count)
# and every run must agree with SIMPLE's; an engine that refuses the mode fails the comparison
# unless the table lists the refusal: what the simulator logged (console output and stop messages,
# without their leading counts, which are cycles), the instruction count, and thread 0's GPRs, CR,
# XER, LR and CTR at the end. Every run, SIMPLE's too, must also give the program's known answer
# (tests/scripts/known_answers.tcl: how the run ends, its exit status, its console output), so that
# engines agreeing on a wrong answer fail; a program without a known answer fails (QUARN_CROSS_ANSWER,
# when set, gives the answer in the table's form instead). Run by quarn with
# "-o sim.log"; prints one line per mode and, last, "all engines agree" (perhaps "but for N known
# difference(s)"), "engines differ" or "wrong answers: N".
#
# Programs that need more than a standalone run say so in the table below, by name without the
# byte-order suffix: a program not listed runs standalone to its exit.
#   standalone 0      run as an operating system (no system-call emulation)
#   threads N         N SMT threads, the others started at 0x10100000 (only the console output
#                     and the stop are compared: the interleaving is the engine's)
#   budget N          run N instructions (programs that never stop)
#   runs N            "go" N times (a run that stops with an error is resumed)
#   config {KEY VALUE ...}  settings of the machine's configuration, given before it is made
#   setup SCRIPT      evaluated with M set to the machine, before the program is loaded
#   started SCRIPT    evaluated with M set to the machine, after the further threads are started
#   accurate 1        bit-accurate mode (the program shows what translated code does differently
#                     on purpose outside it, such as floating-point status bits): no command
#                     reaches the setting, so every run first steps, in SIMPLE before the mode
#                     switch, over the switch "xori 1,1,0" in place of the program's first word
#   counted 1         only the logged lines that carry a count are compared (the console output,
#                     errors and stops): the simulator's reports the program asks for differ by mode
#   known {MODE REASON ...}  a difference known in that mode, from a part not built yet or a register
#                     the mode leaves alone on purpose: the mode must differ from SIMPLE (once it
#                     agrees, the entry goes), and its answer is not held to the known answer
#   refused {MODE REASON ...}  the machine refuses that mode for the program, for the reason
#                     given: the mode is left out (a mode that no longer refuses fails)
#   cycle2 1          also run in CYCLE mode on a two-thread core whose second thread stays stopped
#                     (the column cycle_smt2)
#   pturbo_standalone 1  also run in PTURBO with "turbo/standalone" and the memory in one
#                     allocation (the column pturbo_standalone)
#   wall N            the wall-clock seconds a mode's run may take (default 60, where most take a
#                     few): a run still going then is interrupted, and its row says so
#   cycle_part {HEAD TAIL ?MIDDLE?}  the CYCLE runs run the program's first HEAD and last TAIL
#                     instructions (SIMPLE's count) in CYCLE and those between in MIDDLE (TURBO
#                     when not given): a program whose loop runs the same instructions millions of
#                     times for the fast engines (no budget, one run). With several threads the
#                     counts are the machine's and MIDDLE is best SIMPLE, whose count of threads
#                     that wait keeps close to CYCLE's (TURBO idles a branch to itself away), so
#                     that the end comes in CYCLE; a program that ends in MIDDLE ends there
#   masked {RE TEXT ...}  each compared line has every match of RE replaced by TEXT: a message that
#                     names the machine's shape (a thread's name, the thread count), which differs
#                     in CYCLE's one-thread core
set quirks {
    elf           {budget 200000}
    compute       {cycle_part {1000000 20000}}
    compute_elfv2 {cycle_part {1000000 20000}}
    stabs         {standalone 0 budget 2000}
    fp_diff       {accurate 1}
    fp_table      {accurate 1}
    vmx_fp        {accurate 1}
    vsx_arith     {accurate 1}
    turbo_exact   {accurate 1}
    smt_counter2  {threads 2}
    hello_glibc   {cycle2 1}
    mcs_lock1     {pturbo_standalone 1}
    misaligned    {cycle2 1}
    xer_forms     {accurate 1 cycle2 1}
    smt_counter4  {threads 4 cycle_part {300000 200000 simple}}
    smt_support   {threads 2}
    smt_exit      {threads 2}
    smt_mmap2     {threads 2}
    smt_mmap4     {threads 4}
    smt_barrier2  {threads 2}
    smt_barrier8  {threads 8}
    endian_threads {threads 2 started {$M cpu 0:1 set spr msr [expr {[$M cpu 0:1 display spr msr] ^ 1}]}}
    litmus_corr2  {threads 2}
    litmus_corr4  {threads 4}
    litmus_sb2    {threads 2}
    litmus_sb4    {threads 4}
    litmus_r2     {threads 2}
    litmus_r4     {threads 4}
    litmus_rwc4   {threads 4}
    litmus_mp2    {threads 2}
    litmus_mp4    {threads 4}
    handoff2      {threads 2}
    handoff4      {threads 4}
    handoff_store2 {threads 2}
    ring4         {threads 4}
    ticket_lock4  {threads 4}
    futex_threads2 {threads 2}
    mcs_hints4    {threads 4}
    rings_hints4  {threads 4}
    poll_work2    {threads 2}
    xlate_unsynced1 {setup {$M set chunky 1000} pturbo_standalone 1}
    xlate_unsynced2 {threads 2 setup {$M set chunky 1000} pturbo_standalone 1}
    firmware      {standalone 0}
    firmware_errors {standalone 0 masked {{^WARNING: \[[0-9:]+\]} {WARNING: [thread]} {max threads is [0-9]+} {max threads is N}}}
    xlate_remap   {standalone 0}
    xlate_fetch   {standalone 0}
    xlate_switch  {standalone 0}
    xlate_switch2 {standalone 0 threads 2}
    spr_moves     {standalone 0 known {turbo_standalone {standalone translations leave CFAR alone}}}
    priority_moves {standalone 0 config {idle_keeps_host_time FALSE}}
    mmap_reuse    {config {memory_size 384M}}
    heap          {cycle_part {500000 100000}}
    simsupport    {standalone 0 runs 3 counted 1}
    cache_report  {counted 1}
    cache_warm    {counted 1}
    cache_sweep   {counted 1}
    cache_l3      {counted 1 cycle_part {300000 100000}}
    cache_l3_evict {counted 1 cycle_part {300000 100000}}
    cache_l4      {counted 1 cycle_part {300000 100000}}
    cache_prefetch {counted 1}
    stats_loop    {counted 1}
    paravirtual   {standalone 0 setup {
        set f [open disk.img w]
        fconfigure $f -translation binary
        puts -nonewline $f [string repeat x [expr {19 * 512 + 272}]]
        close $f
        $M bogus disk init 1 disk.img cow my.cow 64
        $M bogus disk init 3 disk.img r
        $M bogus net init 0 02:00:00:00:00:01 udp:127.0.0.1:9
    }}
}
set modes {simple fast loose warmup simple_warmup turbo turbo_standalone pturbo pturbo_standalone full cache_only cycle
    cycle_smt2}

set here [file dirname [file normalize [info script]]]
source [file join $here .. e2e support sim_log.tcl]
source [file join $here .. e2e support wall_limit.tcl]
source [file join $here known_answers.tcl]
fconfigure stdout -buffering line
set path $env(QUARN_CROSS_PROGRAM)
set program [file tail $path]
regsub {_(be|le)(32|64)$} $program {} base
set order [string range $program [string length $base]+1 end]
array set quirk {standalone 1 threads 1 budget 0 runs 1 config {} setup {} started {} accurate 0 counted 0 known {} refused {} cycle2 0
    pturbo_standalone 0 wall 60 masked {} cycle_part {}}
if {[dict exists $quirks $base]} {
    array set quirk [dict get $quirks $base]
}
file copy -force $path $program

# What the simulator logged since the last call, without mode-change notices.
proc logged {} {
    set lines {}
    foreach line [sim_log_lines] {
        if {![string match {*Simulator now in*} $line]} { lappend lines $line }
    }
    return $lines
}
# The logged lines that engines must agree on: without leading counts (cycles); with "counted", only
# the lines that carry one.
proc compared {lines} {
    global quirk
    set kept {}
    foreach line $lines {
        if {![regsub {^((INFO|WARNING|ERROR|FATAL ERROR): )?[0-9]+: } $line {\1} line] && $quirk(counted)} continue
        foreach {pattern text} $quirk(masked) { regsub -all $pattern $line $text line }
        lappend kept $line
    }
    return $kept
}

# The program's known answer: the entry under its name or its name without the byte order; an
# empty list when there is none.
proc known_answer {} {
    global known_answers program base order here env
    foreach name [list $program $base] {
        if {[dict exists $known_answers $name]} { set answer [dict get $known_answers $name]; break }
    }
    # An answer given in the environment stands for the table's (the checks of this script use it).
    if {[info exists env(QUARN_CROSS_ANSWER)]} { set answer $env(QUARN_CROSS_ANSWER) }
    if {![info exists answer]} { return {} }
    if {[dict exists $answer status]} { dict set answer stop "exit syscall," }
    if {![dict exists $answer stop]} { error "$program: its known answer gives neither its status nor its stop" }
    if {![dict exists $answer lines] && ![dict exists $answer unknown]} {
        set name [expr {[dict exists $answer expected] ? [dict get $answer expected] : $base}]
        foreach file [list ${name}_$order.expected $name.expected] {
            set file [file join $here .. guest $file]
            if {![file exists $file]} continue
            set f [open $file]
            dict set answer lines [split [string trimright [read $f] \n] \n]
            close $f
            break
        }
        if {![dict exists $answer lines]} { error "$program: its known answer names no console output and none is in tests/guest" }
    }
    return $answer
}
# How a run's logged lines and exit status (empty when no thread made an exit system call) differ
# from the known answer; empty when they give it.
proc wrong_answer {answer lines status} {
    set stop {}
    set console {}
    foreach line $lines {
        if {[regexp {\*\* Execution stopped: (.*) \*\*$} $line -> text]} { set stop [string trim $text] }
        if {[regexp {^[0-9]+: (.*)$} $line -> text]} { lappend console $text }
    }
    if {$stop ne [dict get $answer stop]} { return "stopped with <$stop>, not <[dict get $answer stop]>" }
    if {[dict exists $answer status] && $status ne [dict get $answer status]} {
        return "exit status <$status>, not [dict get $answer status]"
    }
    if {![dict exists $answer lines] || $console eq [dict get $answer lines]} { return "" }
    set wanted [dict get $answer lines]
    foreach want $wanted got $console {
        if {$want ne $got} { return "console <$got>, not <$want>" }
    }
    # No line differs, but one list may have empty lines the other lacks at its end.
    if {[llength $console] != [llength $wanted]} { return "console of [llength $console] lines, not [llength $wanted]" }
    return ""
}
set answer [known_answer]

proc state {machine} {
    set values [list count [$machine display instruction_count]]
    for {set i 0} {$i < 32} {incr i} { lappend values r$i [$machine display gpr $i] }
    foreach spr {CR XER LR CTR} { lappend values $spr [$machine display spr $spr] }
    return $values
}

logged
set differ 0
set known_count 0
set wrong_count 0
if {$answer eq {}} {
    puts "$program: no known answer: give it in tests/scripts/known_answers.tcl"
    incr wrong_count
}
foreach mode $modes {
    if {$mode eq "cycle_smt2" && !$quirk(cycle2)} continue
    if {$mode eq "pturbo_standalone" && !$quirk(pturbo_standalone)} continue
    define dup myrrin cross_$mode
    if {$quirk(standalone)} { cross_$mode config standalone_app on }
    cross_$mode config memory_size 512M
    set engine $mode
    if {$mode eq "cycle_smt2"} { set engine cycle }
    if {$mode in {turbo_standalone pturbo_standalone}} {
        regsub {_standalone$} $mode {} engine
        cross_$mode config turbo/standalone TRUE
        cross_$mode config memory_alloc_size 0
    }
    if {$quirk(threads) > 1} {
        cross_$mode config processor/number_of_threads $quirk(threads)
        cross_$mode config pturbo_threads $quirk(threads)
    } elseif {$mode eq "cycle"} {
        cross_$mode config processor/number_of_threads 1
    } elseif {$mode eq "cycle_smt2"} {
        cross_$mode config processor/number_of_threads 2
    }
    foreach {key value} $quirk(config) { cross_$mode config $key $value }
    define machine cross_$mode mysim
    set M mysim
    eval $quirk(setup)
    mysim load elf $program
    for {set t 1} {$t < $quirk(threads)} {incr t} { mysim cpu 0:$t start_thread 0x10100000 }
    eval $quirk(started)
    if {$quirk(accurate)} {
        set pc [mysim display spr pc]
        set word [mysim memory display $pc word]
        mysim memory set $pc word [expr {[string match *_le?? $program] ? 0x00002168 : 0x68210000}]
        mysim step 1
        mysim memory set $pc word $word
        mysim thread 0 set spr pc $pc
    }
    set started [clock milliseconds]
    set part ""
    set refused [expr {$mode ne "simple" && [catch {mysim mode $engine} message]}]
    if {$refused || [dict exists $quirk(refused) $mode]} {
        if {!$refused} {
            mysim quit
            logged
            puts "$program $mode: runs, but a refusal is listed ([dict get $quirk(refused) $mode]): remove the entry"
            set differ 1
            continue
        }
        mysim quit
        logged
        if {[dict exists $quirk(refused) $mode]} {
            puts "$program $mode: refused, as listed ([string trim $message])"
        } else {
            puts "$program $mode: refused ([string trim $message])"
            set differ 1
        }
        continue
    }
    lassign [within_wall $quirk(wall) {
        for {set run 0} {$run < $quirk(runs)} {incr run} {
            if {$quirk(budget)} {
                mysim step $quirk(budget)
            } elseif {$engine eq "cycle" && [llength $quirk(cycle_part)]} {
                lassign $quirk(cycle_part) head tail between
                if {$between eq ""} { set between turbo }
                set middle [expr {$simple_count - $head - $tail}]
                if {$middle > 0} {
                    set part ", the first $head and last $tail instructions in CYCLE"
                    mysim step $head
                    mysim mode $between
                    set before [mysim display instruction_count]
                    mysim step $middle
                    mysim mode cycle
                    # A program that ended in the middle (its threads interleaved otherwise) is over.
                    if {[mysim display instruction_count] - $before < $middle} {
                        set part ", the first $head instructions in CYCLE, the rest in [string toupper $between]"
                        continue
                    }
                }
                mysim go
            } else {
                mysim go
            }
        }
    }] code message passed
    if {$passed} {
        mysim quit
        logged
        puts "$program $mode: ran past its wall limit of $quirk(wall) s, interrupted <$message>"
        incr wrong_count
        set output($mode) {}
        set end($mode) {}
        continue
    }
    if {$code} { error $message }
    set end($mode) [expr {$quirk(threads) > 1 ? {} : [state mysim]}]
    if {$mode eq "simple"} { set simple_count [mysim display instruction_count] }
    if {[catch {mysim display exit_status} status]} { set status {} }
    set took [format "%.1f s" [expr {([clock milliseconds] - $started) / 1000.0}]]
    mysim quit
    set lines [logged]
    set output($mode) [compared $lines]
    set wrong [expr {$answer eq {} ? {} : [wrong_answer $answer $lines $status]}]
    if {$wrong ne "" && ![dict exists $quirk(known) $mode]} {
        puts "$program $mode: wrong answer: $wrong"
        incr wrong_count
    }
    if {$mode eq "simple"} {
        puts "$program simple: [llength $output(simple)] lines, [lindex $end(simple) 1] instructions ($took)"
        continue
    }
    set result same
    if {$output($mode) ne $output(simple)} {
        if {[llength $output(simple)] != [llength $output($mode)]} {
            set result "differs in output: [llength $output(simple)] lines in SIMPLE, [llength $output($mode)] in [string toupper $mode]"
        }
        foreach a $output(simple) b $output($mode) {
            if {$a ne $b} {
                set result "differs in output: <$a> in SIMPLE, <$b> in [string toupper $mode]"
                break
            }
        }
    }
    foreach {name a} $end(simple) {name_m b} $end($mode) {
        if {$result eq "same" && $a ne $b} {
            set result "differs at $name: $a in SIMPLE, $b in [string toupper $mode]"
        }
    }
    if {[dict exists $quirk(known) $mode]} {
        set reason [dict get $quirk(known) $mode]
        if {$result eq "same"} {
            set result "same, but a difference is listed as known ($reason): remove the entry"
            set differ 1
        } else {
            set result "known difference ($reason)"
        }
        incr known_count
    } elseif {$result ne "same"} {
        set differ 1
    }
    puts "$program $mode: $result ($took$part)"
}
if {$wrong_count} {
    puts "wrong answers: $wrong_count"
} elseif {$differ} {
    puts "engines differ"
} elseif {$known_count} {
    puts "all engines agree but for $known_count known difference(s)"
} else {
    puts "all engines agree"
}
