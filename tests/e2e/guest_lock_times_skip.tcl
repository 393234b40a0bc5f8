fconfigure stdout -buffering line
# Locks of several threads in the translating engines against SIMPLE's simulated time, as in
# guest_lock_times.tcl (each run a machine of its own, run with "m cycle" to 3 times SIMPLE's
# cycles, the program's answer checked):
# The ticket lock whose wait branches over a barrier while the ticket is not yet served
# (ticket_skip4 over isync, ticket_skip_sync4 over sync, ticket_skip_lwsync8 over lwsync: "lwz;
# cmpw; bne- 1f; isync; 1:" inside the C loop that compares again and goes round), thread 0
# waiting for the others with a bounded count: one core of four, two of four and one of eight, in
# TURBO and PTURBO, standalone or not, with 1 to 8 host threads, and after steps of 37 and 1,000
# instructions. The wait was no poll: each waiter spun its whole pass, and every hand-over waited
# for the next holder's pass (after 200 steps of 37, TURBO took 1,200 times SIMPLE's cycles;
# PTURBO unstepped 7 to 36 times, from run to run).
source [file join $env(QUARN_E2E_SUPPORT) lock_times.tcl]
references {ticket_skip4_le64 1 4 ticket_skip_sync4_be64 1 4 ticket_skip_lwsync8_be64 2 4 ticket_skip_lwsync8_le64 1 8}

foreach {program cores threads hosts steps} {
    ticket_skip4_le64 1 4 {1 2 4} {37 200 1000 300}
    ticket_skip_sync4_be64 1 4 {3} {37 200}
    ticket_skip_lwsync8_be64 2 4 {2 8} {37 200}
    ticket_skip_lwsync8_le64 1 8 {8} {1000 100}
} {
    machine $program $cores $threads
    set reference [simple]
    engine_later [list puts "$program simple: [lindex $reference 0]"]
    set env(BEFORE) {}
    rows "$program on $cores core(s) of $threads" {turbo turbo_standalone} $reference
    foreach env(HOSTS) $hosts {
        rows "$program on $cores core(s) of $threads, $env(HOSTS) host threads" $pturbo $reference
    }
    unset env(HOSTS)
    foreach {step times} $steps {
        set env(BEFORE) [steps $step $times]
        rows "$program after $times steps of $step" {turbo turbo_standalone pturbo pturbo_standalone} $reference
    }
}
engine_flush {-T 60}
