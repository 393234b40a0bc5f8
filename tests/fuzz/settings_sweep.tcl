# The settings sweep: every key the settings listing names, set to values of every kind, in each
# timed mode, on a small program run by the standalone runner (scripts/run.sh). A case holds when
# the runner refuses it before the run (status 2) with a message that names the key given, or the
# program runs right (its output, status 0); a value the key's rule does not take (a blank, a line
# feed, a word for a number, a switch spelling the rule does not name, ...) must be refused, and a
# value the listing gives the key (a bound of its range, a switch's spelling, one of its names)
# must run, unless the key's rule says what the value needs of other keys (", and ..."). Prints
# one line per case that does not hold, a count per kind of failure and, last, "all settings held"
# or "settings failed".
#
# Then combinations of keys on several running threads: programs whose threads meet (a barrier of
# lwsync, an atomic count and sync met 40 times by two, four and eight threads: smt_barrier2,
# smt_barrier4, smt_barrier8; four threads adding 500 times each to one counter with lwarx/stwcx.:
# smt_counter4s), each on one core of its thread count (tests/fuzz/threads_case.tcl). Such a case
# holds when it is refused before the run with a message that names one of its keys, or the program
# prints what it prints in SIMPLE without them and exits with 0; a known combination that must run
# holds only by running, one that must be refused only by its refusal. The known combinations below
# run on their programs in their modes, then random combinations of 2 to 4 keys, each value one the
# listing gives the key alone (its least and greatest value, a switch's spellings, a name it takes),
# each on a program and in a mode drawn with the same seed.
#
# QUARN_FUZZ_CASES: how many cases, drawn with QUARN_FUZZ_SEED (default 1) from the whole sweep,
# run after the known cases below in each mode; "all" (or a number at least the sweep's size) runs
# every case in order. QUARN_FUZZ_COMBOS: how many random combinations on several threads (default
# 8). QUARN_FUZZ_JOBS: cases run at once (default 2). QUARN_FUZZ_TIMEOUT: seconds a case may take
# (default 60: a deadline for a hang, not a measure of speed). QUARN_SWEEP_MODES,
# QUARN_SWEEP_VALUES, QUARN_SWEEP_KEYS: the modes, the value kinds and a pattern of the keys (glob),
# in place of the defaults; QUARN_SWEEP_COMBO_KEYS: the patterns of the keys the random
# combinations draw from (default core/* and cache/*). QUARN_SWEEP_SHARD: "I/N" runs only the
# cases whose place in the whole list leaves I when divided by N (the list is the same in every
# shard: the same seed draws it), so that N tests share one sweep; "0/1", the whole sweep, by
# default. The keys listed as text without a rule are counted in shard 0.
fconfigure stdout -buffering line
set here [file dirname [file normalize [info script]]]
set runner [file join $here .. .. scripts run.sh]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set program [file join $env(QUARN_GUEST_DIR) hello_sc_be64]
set expected "hello, standalone\n"

proc setting {name default} {
    global env
    expr {[info exists env($name)] && $env($name) ne "" ? $env($name) : $default}
}
set seed [setting QUARN_FUZZ_SEED 1]
set wanted [setting QUARN_FUZZ_CASES 24]
set combos [setting QUARN_FUZZ_COMBOS 8]
set combo_keys [setting QUARN_SWEEP_COMBO_KEYS {core/* cache/*}]
set jobs [setting QUARN_FUZZ_JOBS 2]
set limit [setting QUARN_FUZZ_TIMEOUT 60]
set modes [setting QUARN_SWEEP_MODES {cycle full}]
set shard [setting QUARN_SWEEP_SHARD 0/1]
if {![regexp {^([0-9]+)/([1-9][0-9]*)$} $shard -> shard_index shard_count] || $shard_index >= $shard_count} {
    puts "QUARN_SWEEP_SHARD $shard: give I/N with I below N"
    puts "settings failed"
    exit 1
}
# The kinds of value: for a number, zero, a small odd count, a sign, a count past 32 bits, the
# largest 64-bit count, one past 64 bits, a word, the least and the greatest value the listing says
# the key takes and one beyond each ("low" "high" "below" "above"); for every key, an empty text, a
# blank, a blank or a line feed after and a line feed before a number, a plus, 5,000 characters,
# Tcl's special characters; for a switch, its spellings in other cases and a word it does not name;
# for a key of names, each name as listed and in lower case, and a name it does not take.
set values [setting QUARN_SWEEP_VALUES {
    0 3 -1 4294967297 18446744073709551615 100000000000000000000 abc low high below above
    empty blank blank_after newline_after newline_before plus long tcl switches names
}]
set key_pattern [setting QUARN_SWEEP_KEYS *]
set long [string repeat F 5000]

# Cases that once crashed, aborted, hung, broke the run, were taken in a meaning the listing does
# not give, or were refused without naming the key; each is a list of keys and values. A null port
# (the bus's networks), a table the model indexes past (TLB, SMP ports and links, L4 slices, memory
# controllers, chips, the bus's agents, the bypass ring), switch ports of a width or a module the
# model does not build, an issue queue or lane layout the core cannot map, an issue queue of one
# entry, a stall watchdog shorter than a miss and a store buffer of 65535 entries (the run stops),
# delays and stages of 2^32 cycles or of -1, a clock of 1 Hz, a memory of -1 bytes; an operation
# set that is empty, too long or names no operation; trace models without their input; switches
# and names of other spellings; a blank or a line feed for a number; pairs of keys that do not fit
# together; distributed SMP without a memory system's size, a coherence block wider than the
# memory's interleave.
set known [list \
    {bus/has_cmd_network 0} {bus/has_snoop_network 0} {processor/TLB_associativity abc} \
    {processor/number_of_TLB_entries 3} {processor/number_of_dERATs 0} \
    {processor/number_of_SLB_Entries 4294967297} {smpport/lbus_width 0} {cache/l4s_per_chip 3} \
    {cache/l4s_per_chip 1} {number_of_MCMs 8 bus/hub 1} {number_of_MCMs 8 bus/sports 5} \
    {number_of_MCMs 2 smpport/local_links 13} {number_of_MCMs 2 smpport/port_0_links 5} \
    {number_of_MCMs 2 sport/xyz_width 3} {bus/cores 2 chip/cores_per_chip 64} {core/iq0_stages 4} \
    {core/iq0_size 1} {core/stall_stop_cycles 1} {ncu/sb_entries 65535} \
    {chip/memory_controllers 2} {number_of_MCMs 5} {core/num_iqs 3} {core/dispatch_jobs 3} \
    {core/FPU0_lanes 3} {core/LSU0_lanes 3} {core/ifetch_stages -1} {core/iq0_stages -1} \
    {core/FPU0_lane0_is_stages 4294967297} {core/gct_pools 32} {cache/l2/max_retry_delay -1} \
    {mu/rq_idle_pin_cycles -1} {mu/rq_bypass_delay 4294967297} {dram/tAL 4294967297} \
    {dram/frequency 1} {memory_size -1} {core/private_ii_table -1} \
    {core/FXU0_lane0_ops {}} [list core/FXU0_lane0_ops $long] {core/group_slot0_ops NOSUCH|abc} \
    {core/LSU0_lane0_ops FX|} {probability on} {probability ON} {probability yes} {vuxo on} \
    {perfcore on} {chip/cores_per_chip 0} {chips 2 bus/type p2p} {core/num_fpus 1} {bus/cpus 64} \
    {memory_start 281474976710656 memory_size 1T} {memory_start 281474976710656} \
    {cache/l2/frequency 999999937 cache/l3/frequency 1000000007} {standalone_app 0} \
    {cache/chip_pump on} {cache/node_pump on} {processor_option/KEPL_DISABLE_XLATE maybe} \
    {processor_option/KEPL_DISABLE_XLATE {}} {cache/perfect maybe} {processor/TLB_repl_policy 1.5} \
    {cache/l1d/lmq_size { }} {lumo_sample_size { }} [list cache/l1d/lmq_size "8\n"] \
    [list lumo_sample_size "\n5"] {COP/CMPX/buffer_length 57573} {cache/l2/size 1M} \
    [list bus/twinring_topology_string $long] {core/iq1_port0_fus FPU9} {cache/l3/num_slices 1} \
    {cache/prefetch/min_l1_pref_dist 3} {cache/l3/position To-Hub} {enable_distributed_smp_support on} \
    {coherence_block_size 4096}]

# Values every mode must refuse, a few of each kind, on keys the machine reads itself (not through
# a timing model): a sign (but a leading minus of a 64-bit pattern, which counts down from 2^64), a
# fraction's exponent form, a value past the key's range, an empty text and a word, a blank after
# the value, a C suffix, stacked scale letters, inf and a hex float, a ratio with text after it, for
# a count, a 64-bit pattern, a size, a frequency, a switch and a decimal number.
set refused {
    {cpus -5} {cpus 513} {turbo/maximum 5x} {turbo/xlimit 1e99} {chunky_instructions_default {}}
    {htm/cache_lines_log2 40} {htm/max_tbegin_nesting 0x1000} {cache_block_size 100} {pturbo_threads 1.5}
    {processor/mask/XER banana} {processor/initial/CIR --5} {processor/quarn_msr_bit 18446744073709551616}
    {ppcic/start +1} {memory_alloc_size -5} {memory_alloc_size 1x}
    {turbo/debug maybe} {machine_option/NO_ROM 2} {standalone_app {}} {enable_rtas_support { }}
    {cpi banana} {htm/inject_transaction_fail_rate {}}
    {cpus {2 }} {turbo/maximum 5ull} {memory_alloc_size 1kk} {processor/timebase_frequency 1/2*}
    {cpi inf} {htm/inject_transaction_fail_rate 0x1p-1}
}
# The keys that take text (names, lists of units or of operations): any other key the listing says
# takes text is read without saying what it takes, and fails the sweep.
set text_keys {
    COP/*/name core/iq*_port*_fus core/*_ops machine_type cache_contained_checker_type processor/chip_version
}

# Combinations on several threads that once crashed, aborted, deadlocked or were refused without
# naming a key, each with its modes, its programs, what it must do and its keys: "run" (the
# program runs right: a refusal fails the sweep), "refuse" (refused naming one of its keys) or
# "any" (either). Per-thread issue queues, alone, with thread-private queues, and of 4 entries (a
# thread's group takes more); lines of 4 bytes in both L1s with an L2 of no bytes (refused) and of
# its smallest size; fetch-buffer entries narrower and wider than a fetch block (the narrower
# refused on 4 and 8 threads, whose buffers have 5 entries) and one of 12 bytes (refused); issue
# queues of 2 entries (refused) and of 4; real and per-thread load and store
# queues of 1 and 2 entries; refusals that must name their keys (a decode width of 18, an in-order
# pipeline of four issue queues, in-order completion alone, DERAT slots and load/store units,
# 4,096 threads) and the in-order pipeline and completion as they run; issue queues chosen by group
# slot without a queue for a slot (refused), with a list naming three queues for one operation
# (refused), and as they run; read and write alignment blocks narrower than a reserve access (which
# moves whole).
set barriers {smt_barrier2 smt_barrier4 smt_barrier8}
set all_programs {smt_barrier2 smt_barrier4 smt_barrier8 smt_counter4s}
set one_queue {core/in_order_pipeline on core/num_iqs 1 core/iq0_ports 3 core/iq0_port0_fus FPU0|FPU1
    core/iq0_port1_fus FXU0|FXU1|LSU0|LSU1 core/iq0_port2_fus BRU0|CRU0}
set slot_maps {core/issueq_map_use_slot_id on core/slot0_iqs 0|1|3 core/slot1_iqs 0|1|3 core/slot2_iqs 0|1
    core/slot3_iqs 0|1 core/slot4_iqs 2 core/slot5_iqs 2}
set threaded_known [list \
    {cycle} $all_programs run {core/per_thread_issueq on} \
    {cycle} $barriers run {core/per_thread_issueq on core/thread_private_issueqs on} \
    {cycle} $all_programs any {core/per_thread_issueq on core/iq0_size 4 core/iq1_size 4} \
    {full cache_only cycle} $barriers refuse {cache/l1i/line_size 4 cache/l1d/line_size 4 cache/l2/size 0} \
    {full cache_only cycle} $barriers run {cache/l1i/line_size 4 cache/l1d/line_size 4 cache/l2/size 3840} \
    {cycle} {smt_barrier2} run {core/ifb_width 8} \
    {cycle} {smt_barrier4 smt_barrier8 smt_counter4s} refuse {core/ifb_width 8} \
    {cycle} {smt_barrier2} refuse {core/ifb_width 12} \
    {cycle} $barriers run {core/ifb_width 64} \
    {cycle} $barriers refuse {core/iq0_size 2} \
    {cycle} $barriers refuse {core/iq1_size 2} \
    {cycle} $all_programs run {core/iq0_size 4 core/iq1_size 4 core/iq3_size 2} \
    {cycle} {smt_barrier2} refuse {core/iq0_size 2 core/iq1_size 2} \
    {cycle} $all_programs run {core/lrq_rsize 1} \
    {cycle} $all_programs run {core/lrq_rsize 2} \
    {cycle} $all_programs run {core/srq_rsize 1} \
    {cycle} $all_programs run {core/srq_rsize 2} \
    {cycle} $all_programs run {core/lrq_vsize 1 core/srq_vsize 1} \
    {cycle} {smt_barrier2} refuse {core/groups_per_cycle 3} \
    {cycle} $barriers run {core/groups_per_cycle 2} \
    {cycle} {smt_barrier2} refuse {core/in_order_pipeline on} \
    {cycle} $all_programs run $one_queue \
    {cycle} {smt_barrier2} refuse {core/in_order_complete on} \
    {cycle} $barriers run {core/in_order_complete on core/in_order_issue on} \
    {cycle} {smt_barrier2} refuse {core/max_derat_misses 1} \
    {cycle} {smt_barrier4} refuse {core/issueq_map_use_slot_id on} \
    {cycle} {smt_barrier4} refuse {core/issueq_map_use_slot_id on core/slot0_iqs 0|0|1} \
    {cycle} $barriers run $slot_maps \
    {full} {smt_barrier2} refuse {chips 64 chip/cores_per_chip 64} \
    {full cycle} $barriers run {cache/write_alignment 1 cache/read_alignment 2}]
set programs {smt_barrier2 2 smt_barrier4 4 smt_barrier8 8 smt_counter4s 4}

# The keys of the listing in a mode: each with what it takes (number, switch, names or text), the
# least and greatest values the listing says it takes (none where it names none; a frequency has
# those in Hz and those of a ratio) and, of a key of names, the names.
proc listed_keys {mode} {
    global runner key_pattern
    set listing [exec sh $runner --mode $mode --list-settings 2>@1]
    set keys {}
    foreach line [split $listing \n] {
        set fields [split [string map {"; " \x1F} $line] \x1F]
        if {[llength $fields] < 3} continue
        set key [lindex [split [lindex $fields 0] " "] 0]
        set takes [lindex $fields 1]
        if {![string match $key_pattern $key]} continue
        set low {}
        set high {}
        set names {}
        if {[regexp {^(a number|a size|a frequency|a decimal number|a power of 2|a 64-bit|[0-9]+ \(the only)} $takes]} {
            set kind number
            foreach {-> from to} [regexp -all -inline {from (\S+) to ([^ ,(]+)} $takes] {
                lappend low $from
                lappend high $to
            }
            if {[regexp {^([0-9]+) \(the only value} $takes -> only]} { lappend low $only; lappend high $only }
        } elseif {[string match "on or off*" $takes]} {
            set kind switch
        } elseif {[regexp {^one of (.*?) \(in any case\)} $takes -> list]} {
            set kind names
            set names [split [string map {", " ,} $list] ,]
        } else {
            set kind text
            set named 0
            foreach pattern $::text_keys { if {[string match $pattern $key]} { set named 1 } }
            if {!$named} { lappend ::untyped "$mode $key" }
        }
        # A rule that says what the value needs of other keys (", and ..."): a value it lists may be
        # refused alone.
        lappend keys [list $key $kind $low $high $names [expr {[string first ", and " $takes] >= 0}]]
    }
    return $keys
}

# One step beyond a bound the listing gives, when it is a plain number (a size or a ratio is left).
proc beyond {bound step} {
    if {![string is wideinteger -strict $bound]} { return {} }
    set next [expr {$bound + $step}]
    if {$next < 0 || $next > 18446744073709551615} { return {} }
    return [list $next]
}

# The values of one kind for a key, each with whether the key's rule refuses it ("refuse"), or may
# take it ("any"; a value the listing gives the key must run unless its rule says it needs others).
proc kind_values {kind value low high names} {
    global long
    set out {}
    switch -- $value {
        low - high {
            if {$kind ne "number"} { return {} }
            foreach v [set $value] { lappend out [list $v any] }
        }
        below - above {
            if {$kind ne "number"} { return {} }
            set bounds [expr {$value eq "below" ? $low : $high}]
            foreach v $bounds { foreach b [beyond $v [expr {$value eq "below" ? -1 : 1}]] { lappend out [list $b any] } }
        }
        empty { lappend out [list {} [expr {$kind eq "text" ? "any" : "refuse"}]] }
        blank { lappend out [list { } [expr {$kind eq "text" ? "any" : "refuse"}]] }
        blank_after { lappend out [list "1 " [expr {$kind eq "text" ? "any" : "refuse"}]] }
        plus { lappend out [list "+1" [expr {$kind eq "text" ? "any" : "refuse"}]] }
        newline_after { lappend out [list "1\n" [expr {$kind eq "text" ? "any" : "refuse"}]] }
        newline_before { lappend out [list "\n1" [expr {$kind eq "text" ? "any" : "refuse"}]] }
        long { lappend out [list $long [expr {$kind eq "text" ? "any" : "refuse"}]] }
        tcl { foreach v {{[exit 3]} {$env(HOME)} "\{" "\\"} { lappend out [list $v [expr {$kind eq "text" ? "any" : "refuse"}]] } }
        switches {
            if {$kind ne "switch"} { return {} }
            foreach v {on OFF Yes no TRUE false 1 0} { lappend out [list $v any] }
            foreach v {maybe 2 onn} { lappend out [list $v refuse] }
        }
        names {
            if {$kind ne "names"} { return {} }
            foreach v $names { lappend out [list $v any] [list [string tolower $v] any] }
            lappend out [list nosuch_name refuse] [list 1.5 refuse]
        }
        default {
            if {$kind ne "number"} { return {} }
            lappend out [list $value [expr {$value eq "abc" ? "refuse" : "any"}]]
        }
    }
    return $out
}

set untyped {}
set sweep {}
foreach mode $modes {
    set combo_values($mode) {}
    foreach found [listed_keys $mode] {
        lassign $found key kind low high names needs
        foreach value $values {
            foreach chosen [kind_values $kind $value $low $high $names] {
                lassign $chosen v must
                # A value the listing gives the key runs alone, unless its rule says it needs others.
                if {$value in {low high switches names} && $must eq "any" && !$needs} { set must run }
                lappend sweep [list $mode [list $key $v] $must]
            }
        }
        # The values a random combination may give the key: those the listing gives it alone, but
        # for greatest values above 1,000 (delays of thousands of cycles, sizes of gigabytes): they
        # slow a run down without bringing the keys together anew, and the one-key sweep has them.
        set drawn 0
        foreach pattern $combo_keys { if {[string match $pattern $key]} { set drawn 1 } }
        if {!$drawn} continue
        set accepted {}
        foreach value {low high switches names} {
            foreach chosen [kind_values $kind $value $low $high $names] {
                lassign $chosen v must
                if {$value eq "high" && !([string is wideinteger -strict $v] && $v <= 1000)} continue
                if {$must ne "refuse"} { lappend accepted $v }
            }
        }
        if {[llength $accepted]} { lappend combo_values($mode) $key $accepted }
    }
}
set total [llength $sweep]
if {$wanted ne "all" && $wanted < $total} {
    # A seeded sample without repeats.
    expr {srand($seed)}
    set picked {}
    while {[llength $picked] < $wanted} {
        set i [expr {int(rand() * $total)}]
        if {![info exists taken($i)]} {
            set taken($i) 1
            lappend picked [lindex $sweep $i]
        }
    }
    set sweep {}
    foreach mode $modes {
        foreach case $known { lappend sweep [list $mode $case any] }
        foreach case $refused { lappend sweep [list $mode $case refuse] }
    }
    set sweep [concat $sweep $picked]
    puts "seed $seed: [llength $known] known cases and [llength $refused] refusals in each mode, then $wanted of $total cases"
} else {
    foreach mode $modes {
        foreach case $refused { lappend sweep [list $mode $case refuse] }
    }
    puts "all $total cases and [llength $refused] refusals in each mode"
}

# The combinations on several threads: the known ones, then the random ones.
foreach {case_modes case_programs must settings} $threaded_known {
    foreach mode $case_modes {
        if {$mode ni $modes} continue
        foreach on $case_programs { lappend sweep [list $mode $settings $must $on] }
    }
}
expr {srand($seed + 1)}
proc pick {items} { lindex $items [expr {int(rand() * [llength $items])}] }
for {set c 0} {$c < $combos} {incr c} {
    set mode [pick $modes]
    set on [pick [dict keys $programs]]
    set pairs $combo_values($mode)
    if {[llength $pairs] < 8} break
    set settings {}
    set count [expr {2 + int(rand() * 3)}]
    while {[llength $settings] < 2 * $count} {
        set at [expr {2 * int(rand() * [llength $pairs] / 2)}]
        set key [lindex $pairs $at]
        if {[dict exists $settings $key]} continue
        dict set settings $key [pick [lindex $pairs [expr {$at + 1}]]]
    }
    lappend sweep [list $mode $settings any $on]
}
puts "[expr {[llength $threaded_known] / 4}] known combinations and $combos random ones on several threads"
if {$shard_count > 1} {
    set mine {}
    for {set i $shard_index} {$i < [llength $sweep]} {incr i $shard_count} { lappend mine [lindex $sweep $i] }
    puts "shard $shard: [llength $mine] of the [llength $sweep] cases"
    set sweep $mine
    if {$shard_index != 0} { set untyped {} }
}

# What each several-thread program of the cases prints in SIMPLE, and how it ends, without any
# key: its lines without their counts, then its exit.
set threads_case [file join $here threads_case.tcl]
set limit_steps 3000000
proc threads_lines {output} {
    set lines {}
    foreach line [split $output \n] {
        if {[regexp {^[0-9]+: (.*)$} $line -> text] || [regexp {^(exit: .*)$} $line -> text]} { lappend lines $text }
    }
    return $lines
}
proc threads_env {program mode settings} {
    global env programs limit_steps
    set env(PROGRAM) [file join $env(QUARN_GUEST_DIR) ${program}_be64]
    set env(THREADS) [dict get $programs $program]
    set env(MODE) $mode
    set env(SETTINGS) $settings
    set env(LIMIT) $limit_steps
}
set used {}
foreach case $sweep {
    set on [lindex $case 3]
    if {$on ne "" && $on ni $used} { lappend used $on }
}
foreach on $used {
    threads_env $on simple {}
    set reference($on) [threads_lines [exec [info nameofexecutable] -q -r -f $threads_case 2>@1]]
    if {[lindex $reference($on) end] ne "exit: 0"} {
        puts "$on does not end in SIMPLE: $reference($on)"
        puts "settings failed"
        exit 1
    }
}

# Each case runs as a pipe whose end is awaited in the event loop, at most $jobs at once.
set next 0
set running 0
set held 0
array set failures {}
proc start_case {} {
    global sweep next running runner program limit threads_case
    set case [lindex $sweep $next]
    set n $next
    incr next
    incr running
    lassign $case mode settings must on
    set errors [file join [pwd] case$n.err]
    if {$on ne ""} {
        threads_env $on $mode $settings
        set command [list [info nameofexecutable] -q -r -f $threads_case]
    } else {
        set options {}
        foreach {key value} $settings { lappend options --config $key=$value }
        set command [list sh $runner --mode $mode {*}$options $program]
    }
    set pipe [open |[list timeout -k 5 $limit {*}$command 2> $errors] r]
    fconfigure $pipe -blocking 0
    fileevent $pipe readable [list read_case $pipe $n $errors]
    set ::output($n) ""
}

proc read_case {pipe n errors} {
    global sweep running
    append ::output($n) [read $pipe]
    if {![eof $pipe]} return
    fconfigure $pipe -blocking 1
    set status 0
    if {[catch {close $pipe} message options]} {
        set code [dict get $options -errorcode]
        switch [lindex $code 0] {
            CHILDSTATUS { set status [lindex $code 2] }
            CHILDKILLED { set status "signal [lindex $code 2]" }
            default { set status "error $message" }
        }
    }
    set fd [open $errors r]
    set text [read $fd]
    close $fd
    file delete $errors
    judge [lindex $sweep $n] $status $::output($n) $text
    unset ::output($n)
    incr running -1
    start_more
}

proc judge {case status output errors} {
    global expected held failures reference
    lassign $case mode settings must on
    set last [lindex [split [string trim $errors] \n] end]
    # A run on several threads: the program's lines and its exit as in SIMPLE.
    set right [expr {$on eq "" ? $output eq $expected : [threads_lines $output] eq $reference($on)}]
    if {$on ne "" && $status != 2 && !$right} {
        # What stopped it, from the simulator's own lines.
        set fatal [lsearch -inline -regexp [split $output \n] {FATAL|^stop: }]
        if {$fatal ne ""} { set last $fatal }
    }
    if {$status == 0 && $right} {
        if {$must ne "refuse"} {
            incr held
            return
        }
        set kind [expr {$on eq "" ? "took a value its rule does not take" : "ran a case that must be refused"}]
    } elseif {$status == 2 && $must eq "run"} {
        set kind "refused a case that must run"
    } elseif {$status == 2} {
        # The refusal names a key given (as given, or as the listing writes it).
        set named 0
        foreach {key value} $settings {
            if {[string first [string tolower $key] [string tolower $errors]] >= 0} { set named 1 }
        }
        if {$named} {
            incr held
            return
        }
        set kind [expr {[string trim $errors] eq "" ? "refused without a message" : "refused without naming the key"}]
    } elseif {$status == 124 || $status == 137} {
        set kind "timed out"
    } elseif {[string is integer -strict $status] && $status > 128} {
        set kind "killed by signal [expr {$status - 128}]"
    } elseif {$status == 0} {
        set kind "wrong output"
    } else {
        set kind "status $status"
    }
    incr failures($kind)
    set shown {}
    foreach {key value} $settings {
        set value [string map {\n \\n} $value]
        lappend shown "$key=[expr {[string length $value] > 40 ? "[string range $value 0 39]... ([string length $value] characters)" : $value}]"
    }
    puts "$mode[expr {$on ne "" ? " $on" : ""}] [join $shown { }]: $kind: [string range $last 0 300]"
}

proc start_more {} {
    global next sweep running jobs
    while {$running < $jobs && $next < [llength $sweep]} { start_case }
    if {$running == 0} { set ::done 1 }
}

start_more
if {$running} { vwait ::done }

foreach key $untyped { puts "$key: listed as text" }
foreach kind [lsort [array names failures]] { puts "$kind: $failures($kind)" }
set failed [expr {[llength $sweep] - $held + [llength $untyped]}]
puts "[llength $sweep] cases, $held held, $failed failed"
puts [expr {$failed ? "settings failed" : "all settings held"}]
