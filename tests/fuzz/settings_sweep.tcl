# The settings sweep: every numeric key the settings listing names, set to an edge value, in each
# timed mode, on a small program run by the standalone runner (scripts/run.sh). A case holds when
# the runner refuses it before the run (status 2, with a message) or
# the program runs right (its output, status 0). Prints one line per case that does not hold, a
# count per kind of failure and, last, "all settings held" or "settings failed".
#
# QUARN_FUZZ_CASES: how many cases, drawn with QUARN_FUZZ_SEED (default 1) from the whole sweep,
# run after the known cases below in each mode; "all" (or a number at least the sweep's size) runs
# every case in order. QUARN_FUZZ_JOBS: cases
# run at once (default 1). QUARN_FUZZ_TIMEOUT: seconds a case may take (default 20).
# QUARN_SWEEP_MODES, QUARN_SWEEP_VALUES, QUARN_SWEEP_KEYS: the modes, the values and a pattern of
# the keys (glob), in place of the defaults.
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
set wanted [setting QUARN_FUZZ_CASES 40]
set jobs [setting QUARN_FUZZ_JOBS 1]
set limit [setting QUARN_FUZZ_TIMEOUT 20]
set modes [setting QUARN_SWEEP_MODES {cycle full}]
# Zero, a small odd count, a sign, a count past 32 bits, the largest 64-bit count, one past 64
# bits, a word, and the least and the greatest value the listing says the key takes ("low" and
# "high": a key's bounds must keep a run alive).
set values [setting QUARN_SWEEP_VALUES {0 3 -1 4294967297 18446744073709551615 100000000000000000000 abc low high}]
set key_pattern [setting QUARN_SWEEP_KEYS *]

# Values that once crashed, aborted, hung or broke the run: a null port (the bus's networks), a
# table the model indexes past (TLB, SMP ports, L4 slices, memory controllers, chips), an issue
# queue or lane layout the core cannot map, delays and stages of 2^32 cycles or of -1, a clock of
# 1 Hz, a memory of -1 bytes.
set known {
    bus/has_cmd_network=0 bus/has_snoop_network=0 processor/TLB_associativity=abc
    processor/number_of_TLB_entries=3 processor/number_of_dERATs=0 processor/number_of_SLB_Entries=4294967297
    smpport/lbus_width=0 cache/l4s_per_chip=3 chip/memory_controllers=2 number_of_MCMs=5
    core/num_iqs=3 core/dispatch_jobs=3 core/FPU0_lanes=3 core/LSU0_lanes=3 core/ifetch_stages=-1
    core/iq0_stages=-1 core/FPU0_lane0_is_stages=4294967297 core/gct_pools=32
    cache/l2/max_retry_delay=-1 mu/rq_idle_pin_cycles=-1 mu/rq_bypass_delay=4294967297
    dram/tAL=4294967297 dram/frequency=1 memory_size=-1 core/private_ii_table=-1
}

# The numeric keys of the listing in a mode, each with the least and greatest values the listing
# says it takes (none where it names none; a frequency has those in Hz and those of a ratio).
proc numeric_keys {mode} {
    global runner key_pattern
    set listing [exec sh $runner --mode $mode --list-settings 2>@1]
    set keys {}
    foreach line [split $listing \n] {
        set fields [split [string map {"; " \x1F} $line] \x1F]
        if {[llength $fields] < 3} continue
        set key [lindex [split [lindex $fields 0] " "] 0]
        set takes [lindex $fields 1]
        if {![regexp {^(a number|a size|a frequency|a decimal number|a power of 2|a 64-bit|[0-9]+ \(the only)} $takes]} continue
        if {![string match $key_pattern $key]} continue
        set low {}
        set high {}
        foreach {-> from to} [regexp -all -inline {from (\S+) to ([^ ,(]+)} $takes] {
            lappend low $from
            lappend high $to
        }
        if {[regexp {^([0-9]+) \(the only value} $takes -> only]} { lappend low $only; lappend high $only }
        lappend keys [list $key $low $high]
    }
    return $keys
}

set sweep {}
foreach mode $modes {
    foreach found [numeric_keys $mode] {
        lassign $found key low high
        foreach value $values {
            set chosen [expr {$value eq "low" ? $low : $value eq "high" ? $high : [list $value]}]
            foreach value $chosen { lappend sweep [list $mode $key $value] }
        }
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
        foreach case $known { lappend sweep [list $mode {*}[split $case =]] }
    }
    set sweep [concat $sweep $picked]
    puts "seed $seed: [llength $known] known cases in each mode, then $wanted of $total cases"
} else {
    puts "all $total cases"
}

# Each case runs as a pipe whose end is awaited in the event loop, at most $jobs at once.
set next 0
set running 0
set held 0
array set failures {}
proc start_case {} {
    global sweep next running runner program limit
    set case [lindex $sweep $next]
    set n $next
    incr next
    incr running
    lassign $case mode key value
    set errors [file join [pwd] case$n.err]
    set pipe [open |[list timeout -k 5 $limit sh $runner --mode $mode --config $key=$value $program \
                         2> $errors] r]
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
    global expected held failures
    lassign $case mode key value
    if {$status == 0 && $output eq $expected} {
        incr held
        return
    }
    set last [lindex [split [string trim $errors] \n] end]
    if {$status == 2} {
        if {[string trim $errors] ne ""} {
            incr held
            return
        }
        set kind "refused without a message"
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
    puts "$mode $key=$value: $kind: [string range $last 0 200]"
}

proc start_more {} {
    global next sweep running jobs
    while {$running < $jobs && $next < [llength $sweep]} { start_case }
    if {$running == 0} { set ::done 1 }
}

start_more
if {$running} { vwait ::done }

foreach kind [lsort [array names failures]] { puts "$kind: $failures($kind)" }
set failed [expr {[llength $sweep] - $held}]
puts "[llength $sweep] cases, $held held, $failed failed"
puts [expr {$failed ? "settings failed" : "all settings held"}]
