fconfigure stdout -buffering line
# The instruction trace of a run that ends other than by the program's exit, as scripts/run.sh
# writes it (--trace) and quarn-itrace reads it back: a fault of the program some thousands of
# instructions in (a trap, an instruction word no processor defines, a branch into memory that reads
# as zeros) in every engine the runner traces, a write to a pipe whose reader has gone (SIGPIPE,
# inside the system call) and an interrupt (SIGINT). Each trace is whole, holds every instruction
# the run counted and then the one that ended it (the faulting instruction the message names, the
# system call), and every engine's trace of a fault is SIMPLE's, instruction by instruction; so is
# the trace of a loop that branches to itself without end, run for a count of instructions.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set guests $env(QUARN_GUEST_DIR)
set runner $top/scripts/run.sh

# Exit status of a finished command from its catch options.
proc status_of {code options} {
    if {$code == 0} { return 0 }
    set error [dict get $options -errorcode]
    return [expr {[lindex $error 0] eq "CHILDSTATUS" ? [lindex $error 2] : $error}]
}
# The trace read back: the reader's status, the instructions' lines, and its complaint (or "").
proc read_trace {file} {
    set code [catch {exec $::env(QUARN_ITRACE) $file 2>@1} text options]
    set lines [split $text \n]
    return [list [status_of $code $options] [lsearch -all -inline $lines 0x*] \
                [lsearch -inline $lines quarn-itrace:*]]
}
# The instructions the run counted, from its statistics.
proc counted {stats} {
    set channel [open $stats]
    regexp -line {^instructions (\d+)$} [read $channel] -> count
    close $channel
    return $count
}
# A trace's instructions as address and word (the data addresses of cache touches differ between
# the engines: SIMPLE names the block, translated code the address given).
proc instructions {lines} {
    return [lmap line $lines { join [lrange [split $line] 0 1] }]
}
# What a run's trace says: whole or why not, and whether it holds the counted instructions and one
# more.
proc verdict {status lines complaint stats} {
    set whole [expr {$status == 0 ? "whole" : "read with status $status: $complaint"}]
    set count [llength $lines]
    set holds [expr {$count == [counted $stats] + 1 ? "the run's instructions and one more" :
                     "$count instructions, the run counted [counted $stats]"}]
    return "$whole, $holds"
}

foreach kind {trap illegal far-jump} {
    set simple {}
    foreach mode {simple fast turbo pturbo warmup simple_warmup full cache_only} {
        file delete t.itr
        set code [catch {exec $runner --mode $mode --trace t.itr --stats s.txt $guests/fault_le64 $kind 2>@1} output options]
        lassign [read_trace t.itr] read lines complaint
        if {$mode eq "simple"} {
            set simple $lines
            regexp {at PC 0x([0-9A-F]+), instruction 0x([0-9A-F]+)} $output -> pc word
            puts "$kind in SIMPLE: status [status_of $code $options], trace [verdict $read $lines $complaint s.txt]"
            puts "  ends with the faulting instruction: [expr {[string match "0x$pc $word *" [lindex $lines end]]}]"
            continue
        }
        set same [expr {[instructions $lines] eq [instructions $simple] && [lindex $lines end] eq [lindex $simple end]}]
        puts "  $mode: status [status_of $code $options], trace [verdict $read $lines $complaint s.txt],\
              SIMPLE's: $same"
    }
}

# A branch to itself that runs on without end: a trace of 10,000 instructions (--detail) holds
# each round of it, in the translating engines as in SIMPLE.
set simple {}
foreach mode {simple turbo pturbo} {
    file delete t.itr
    set code [catch {exec $runner --mode $mode --detail 10000 --trace t.itr $guests/fault_be64 spin 2>@1} output options]
    lassign [read_trace t.itr] read lines complaint
    set whole [expr {$read == 0 ? "whole" : "read with status $read: $complaint"}]
    if {$mode eq "simple"} {
        # SIMPLE's own: the loop is one branch to itself (b ., 0x48000000), each round of which the
        # trace's last 1,000 instructions hold.
        set simple $lines
        set last [lsort -unique [lrange [instructions $lines] end-999 end]]
        puts "spin in simple for 10000 instructions: status [status_of $code $options], trace $whole of\
              [llength $lines] instructions, the last 1000 each a round of the branch to itself:\
              [expr {[llength $last] == 1 && [string match -nocase "* 48000000" [lindex $last 0]]}]"
        continue
    }
    puts "spin in $mode for 10000 instructions: status [status_of $code $options],\
          trace $whole of [llength $lines] instructions, SIMPLE's: [expr {[instructions $lines] eq [instructions $simple]}]"
}

# SIGPIPE: a write to a pipe whose reader has gone ends the run inside its system call, which the
# trace ends with.
foreach mode {simple turbo} {
    file delete t.itr
    set code [catch {exec $runner --mode $mode --trace t.itr --stats s.txt $guests/chatter_be64 | head -1 2>@1} output options]
    lassign [read_trace t.itr] read lines complaint
    puts "SIGPIPE in $mode: status [status_of $code $options], trace [verdict $read $lines $complaint s.txt],\
          ends with: [lindex [split [lindex $lines end]] 2]"
}

# SIGINT soon after the program has started: the trace holds what ran up to the interrupt.
foreach mode {simple turbo} {
    file delete t.itr
    set channel [open [list | $runner --mode $mode --trace t.itr --stats s.txt $guests/fault_be64 spin 2>@1]]
    set first [gets $channel]
    exec kill -INT [pid $channel]
    read $channel
    set code [catch {close $channel} message options]
    lassign [read_trace t.itr] read lines complaint
    set count [llength $lines]
    puts "SIGINT in $mode after \"$first\": status [status_of $code $options], trace\
          [expr {$read == 0 ? "whole" : "read with status $read: $complaint"}], the run's instructions:\
          [expr {$count == [counted s.txt] ? "yes" : "$count, the run counted [counted s.txt]"}]"
}
