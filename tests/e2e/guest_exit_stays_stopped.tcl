# args: -t
fconfigure stdout -buffering line
# A program's exit call ends it: every thread it ran stays stopped. Another "go" or "step" is
# refused ("no thread can run") and runs nothing, in every engine; a switch to another mode (FULL
# to CYCLE) runs nothing either, and neither does time let pass ("cycle"): the instruction count,
# the PC after the exit call and the exit status in GPR 3 stay as the exit left them. It used to go
# on past the "sc" into the C library's fallback exit call, then fetch the zero word after it
# ("Illegal Instruction"). With two threads, the one still looping when the other exits stops too.
# A thread started again by hand ("start_thread") runs. Every "go" has a wall-clock limit of its
# own (30 s, where it takes well under one): a run that goes on is interrupted, and its row says so.
file copy -force $env(QUARN_GUEST_DIR)/hello_sc_be64 hello
file copy -force $env(QUARN_GUEST_DIR)/smt_exit_be64 smt_exit
proc machine {threads} {
    define dup myrrin c
    c config standalone_app on
    c config memory_size 512M
    c config processor/number_of_threads $threads
    define machine c m
}
proc state {} {
    return "instructions [m display instruction_count] pc [m thread 0 display spr pc] gpr3 [m thread 0 display gpr 3] cycles [m display cycles]"
}
source [file join $env(QUARN_E2E_SUPPORT) wall_limit.tcl]
proc ask {command} {
    lassign [within_wall 30 [list uplevel #0 $command]] failed message passed
    if {$passed} {
        puts "  $command: ran past its wall limit of 30 s <$message>"
    } else {
        puts "  $command: $failed <$message>"
    }
}
# The program's own run to its exit, under the same limit.
proc run_to_exit {} {
    lassign [within_wall 30 {m go}] failed message passed
    if {$passed} { puts "m go: ran past its wall limit of 30 s <$message>" }
}
foreach {mode after} {simple simple turbo turbo full cycle cycle cycle} {
    machine 1
    m plugin load normal $env(QUARN_HOST_TABLES)
    m load elf hello
    m mode $mode
    run_to_exit
    set ended [state]
    puts "$mode: [simstop status]"
    m mode $after
    ask {m go}
    ask {m step 5}
    ask {m cpu 0:0 step 5}
    m cycle 1000
    set now [state]
    puts "  after the refusals and 1000 cycles in $after: the same instructions, PC and GPR 3: [expr {[lrange $ended 0 5] eq [lrange $now 0 5]}]"
    m plugin unload $env(QUARN_HOST_TABLES)
    m quit
    c quit
}
machine 2
m load elf smt_exit
m cpu 0:1 start_thread 0x10100000
run_to_exit
puts "two threads: [simstop status] exit status [m display exit_status]"
set ended [m cpu 0:1 display instruction_count]
ask {m go}
# Its loop ran about one instruction every four cycles after the exit; now it ends at most the
# instruction under way at the exit (the priority nop of its loop waits inside the instruction).
m cycle 10000
set ran [expr {[m cpu 0:1 display instruction_count] - $ended}]
puts "  in 10000 cycles after the exit, thread 1 ran at most the instruction under way: [expr {$ran <= 1}]"
set ended [m cpu 0:1 display instruction_count]
# Started by hand, thread 1 runs its loop again.
m cpu 0:1 start_thread 0x10100000
m cycle 1000
puts "  started again, thread 1 runs: [expr {[m cpu 0:1 display instruction_count] > $ended + 100}]"
m quit
