# args: -Q
fconfigure stdout -buffering line
# The exit of one thread of four ends the run with that thread's status: "display exit_status" gives
# it (40 + the thread's number; thread 0's GPR3 holds 7 or what it had), in every engine and byte order; and a
# copy of the runner that starts the other threads ends with it as its status.
define dup myrrin one
one config standalone_app on
one config memory_size 512M
one config processor/number_of_threads 4
proc machine {program mode} {
    define machine one m
    m load elf $::env(QUARN_GUEST_DIR)/$program
    for {set t 1} {$t < 4} {incr t} { m cpu 0:$t start_thread 0x10100000 }
    if {$mode ne "simple"} { m mode $mode }
}
foreach mode {simple turbo pturbo full cycle} {
    set got {}
    foreach order {be64 le64} {
        foreach exiter {0 1 2 3} {
            machine thread_exit${exiter}_$order $mode
            m go
            lappend got "$exiter:[m display exit_status]"
            m quit
        }
    }
    puts "$mode: [join $got { }]"
}
# A PTURBO run stopped by an exit after its first dispatches, quit, and the next machine's PTURBO
# run (the quit must drop the dispatch the stop left unfinished, or the next run does nothing).
foreach first {1 2} {
    machine thread_exit${first}_be64 pturbo
    m cycle 50000
    # The exit ended the run already: a further go finds no thread that can run.
    catch {m go}
    set got "[m display exit_status]"
    m quit
    machine thread_exit3_be64 pturbo
    m go
    puts "pturbo after a stopped run of thread_exit$first ($got): [m display exit_status]"
    m quit
}
define machine myrrin idle
puts "before an exit: [catch {idle display exit_status} message] <$message>"
idle quit

# The runner, copied and changed to start threads 1 to 3 at the program's "secondary" routine.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set channel [open $top/examples/run_program.tcl]
set text [read $channel]
close $channel
set at [string first "if {\$bit_accurate} " $text]
set channel [open run_threads.tcl w]
puts -nonewline $channel [string range $text 0 $at-1]
puts $channel {for {set t 1} {$t < $threads} {incr t} { m cpu 0:$t start_thread 0x10100000 }}
puts -nonewline $channel [string range $text $at end]
close $channel
foreach exiter {0 1 2 3} {
    set code [catch {exec [info nameofexecutable] -Q -n -e -- run_threads.tcl --threads 4 --mode cycle \
                         $env(QUARN_GUEST_DIR)/thread_exit${exiter}_be64 </dev/null 2>@1} output options]
    set status [expr {$code ? [lindex [dict get $options -errorcode] 2] : 0}]
    puts "runner, thread $exiter exits: status $status"
}
