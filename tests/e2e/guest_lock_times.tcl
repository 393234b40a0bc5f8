fconfigure stdout -buffering line
# Locks of several threads in the translating engines against SIMPLE's simulated time, each run a
# machine of its own (the runs share quarn processes with a limit of 60 processor seconds), run with
# "m cycle" to 3 times SIMPLE's cycles: a run whose waits cost more ends there without the
# program's line, in a second or two, and the row shows it. Every row checks the program's answer
# (thread 0's line).
# 1. The ticket lock (its waiters poll the serving word while the holder's store may sit in a task
#    on another host thread): ticket_lock4 on one core of four threads, three runs in PTURBO and
#    PTURBO standalone, and ticket_lock8 on one core of 8, two of 4 and four of 2 threads.
# 2. The MCS lock with priority hints of eight threads (mcs_hints8: each waiter polls its own node
#    behind a queue of up to seven others) in TURBO and PTURBO, on one core of eight and two cores
#    of four: a wait whose floor kept doubling while the threads ahead of it worked idled past its
#    hand-over, and each late waiter made the next wait longer still (80 times SIMPLE's cycles).
# 3. ticket_lock4 stepped first in TURBO or PTURBO (steps of 1, 37 and 1,000 instructions), then
#    run on to its end: the steps leave nothing behind that makes the waits dearer, and at each stop
#    and at the end the machine's cycles cover every thread's instructions (a thread runs at most
#    one a cycle; a step stops inside the cycle of its last instruction).
# 4. The mailbox hand-over of four threads (mailbox4: thread 0 writes the round's number into the
#    mailbox until each of the three others, polling it, has answered in a word of its own, tested
#    in turn; 20 rounds), on one core of four and two cores of two, both byte orders, run with
#    "m cycle" to 2 times SIMPLE's cycles and 16 for each wait (80: each round's three polls and
#    thread 0's wait for the answers), the least a poll that begins idles. A round of thread 0's wait
#    that got past the first answer went round uncounted, and its pass spun the whole budget.
# 5. ticket_line4 (the lock's words in one line with the count and rounds it guards) on one core of
#    four in PTURBO and PTURBO standalone with 2, 3 and 4 host threads: its first task ran one
#    thread a whole quantum ahead, every other thread's poll found nothing while it waited for that
#    thread's time, so their floors grew; each hand-over then waited for a next holder idling a grown
#    floor while the floors of the rest grew again (134 and 830 times SIMPLE's cycles with 2 and 3).
source [file join $env(QUARN_E2E_SUPPORT) lock_times.tcl]
references {ticket_lock4_be64 1 4 ticket_lock8_le64 1 8 ticket_lock8_be64 2 4 ticket_lock8_le64 4 2
    mcs_hints8_be64 1 8 mcs_hints8_le64 2 4 ticket_lock4_le64 1 4 mailbox4_be64 1 4 mailbox4_be64 2 2
    mailbox4_le64 1 4 mailbox4_le64 2 2 ticket_line4_be64 1 4 ticket_line4_le64 1 4}

# 1.
machine ticket_lock4_be64 1 4
set reference [simple]
engine_later [list puts "ticket_lock4_be64 simple: [lindex $reference 0]"]
rows "ticket_lock4_be64 on 1 core of 4, three runs each" [concat $pturbo $pturbo $pturbo turbo] $reference
foreach {program cores threads} {ticket_lock8_le64 1 8 ticket_lock8_be64 2 4 ticket_lock8_le64 4 2} {
    machine $program $cores $threads
    set reference [simple]
    engine_later [list puts "$program simple: [lindex $reference 0]"]
    rows "$program on $cores core(s) of $threads" [concat $pturbo turbo] $reference
}

# 2.
foreach {program cores threads} {mcs_hints8_be64 1 8 mcs_hints8_le64 2 4} {
    machine $program $cores $threads
    set reference [simple]
    engine_later [list puts "$program simple: [lindex $reference 0]"]
    rows "$program on $cores core(s) of $threads" {turbo turbo_standalone pturbo pturbo_standalone} $reference
}

# 3.
machine ticket_lock4_le64 1 4
set reference [simple]
engine_later [list puts "ticket_lock4_le64 simple: [lindex $reference 0]"]
foreach {step times} {1 300 37 200 37 2000 1000 300} {
    set env(BEFORE) [steps $step $times]
    rows "ticket_lock4_le64 after $times steps of $step" {turbo turbo_standalone pturbo pturbo_standalone} $reference
}

# 4.
foreach {program cores threads} {mailbox4_be64 1 4 mailbox4_be64 2 2 mailbox4_le64 1 4 mailbox4_le64 2 2} {
    machine $program $cores $threads
    set reference [simple]
    engine_later [list puts "$program simple: [lindex $reference 0]"]
    rows "$program on $cores core(s) of $threads" {turbo turbo_standalone pturbo pturbo_standalone} $reference 2 80
}

# 5.
set env(BEFORE) {}
foreach {program hosts} {ticket_line4_be64 {2 3 4} ticket_line4_le64 {2 3}} {
    machine $program 1 4
    set reference [simple]
    engine_later [list puts "$program simple: [lindex $reference 0]"]
    foreach env(HOSTS) $hosts {
        rows "$program on 1 core of 4, $env(HOSTS) host threads" $pturbo $reference
    }
}
unset env(HOSTS)
engine_flush {-T 60}
