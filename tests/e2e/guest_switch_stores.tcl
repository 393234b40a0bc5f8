fconfigure stdout -buffering line
# Stores between threads across engine switches: the rings (switch_ringsN, N / 2 rings of
# messages behind lwsync; switch_rings8s with half as many messages) and the MCS lock
# (mcs_lock_o0_8), both built without optimisation so that each thread also stores to its own
# stack, run in turns of CYCLE and one other engine until the program ends, on one core of 2, 4 or
# 8 threads and on two cores of 2 or 4, with each other engine. Each switch out of CYCLE must leave
# no store of any thread queued in the core: one left there and sent at the next entry into CYCLE
# writes an old value over what the other engine stored since (a ring's message from 16 earlier, a
# lock's count short, a thread waiting for good); nor any instruction fetched or in flight (the
# core model stops the run with a fatal error naming the thread: a fetch stage that went on while
# another core's fetch stage led the switch shows so on two cores). Each switch into CYCLE from FULL or CACHE_ONLY must find every thread between two
# instructions: one still waiting for the caches would finish its instruction behind the core's
# back. A run is capped at 1,500 turns, so that a thread that stops for good shows as a run
# without its program's line. Each run is a quarn process of its own (tests/e2e/support/switch_turns.tcl); the programs are copied
# under their own names, so that the stacks the loader gives them do not depend on the build's
# folder.
source [file join $env(QUARN_E2E_SUPPORT) switch_turns.tcl]
# Turns of 20,000 instructions; guest_switch_stores_short takes the shorter turns and the lock.
foreach {program order cores threads step others} {
    switch_rings2 be64 1 2 20000 {loose}
    switch_rings4 le64 2 2 20000 {warmup}
    switch_rings4 be64 1 4 20000 {pturbo}
    switch_rings8 be64 1 8 20000 {turbo}
    switch_rings8s be64 2 4 20000 {full cache_only}
    switch_rings8 le64 2 4 20000 {simple_warmup}
} {
    foreach other $others { turns $program $order $cores $threads $other $step }
}
