fconfigure stdout -buffering line
# A barrier of lwsync, an atomic count and sync, met 40 times by two and by eight hardware threads
# of one core (smt_barrier2, smt_barrier8; the other threads start at 0x10100000), in each engine (a
# machine each, the runs sharing quarn processes; CYCLE with the core's defaults for the thread
# count), both byte orders. The threads that wait spin with lwsync, so that in the timed engines
# their barriers keep the core's non-cacheable store ring full while the last thread to arrive needs
# a place in it for its own: every thread must get its turn. A run is capped at 3,000,000
# instructions in the timed engines (the eight threads take some 360,000) and 200,000,000 in the
# others (TURBO spends some 64 million spinning), so that a thread that stops for good shows as a
# run without its line. smt_barrier2 runs once more in the timed engines and WARMUP with an L1 that
# keeps data ("l1_dataless" off, the L2 keeping none): the atomic count's store-conditionals must
# reach memory there too, or the barrier never opens. Both programs then run with the L1 and the L2
# keeping data (memory is then not the newest copy: a load that misses the L1, lwarx among them,
# must take its bytes from the reload, or a thread counts from a stale value and the barrier never
# opens). Last, a sense-reversing barrier of eight threads, each storing to 16 lines of its own
# before it (sense_barrier8, 100 rounds: a lost sync stops a thread within the first few), in the
# timed engines, with the non-cacheable unit's store ring of 4 places (its default) and of 1 and 2,
# and the slices' core store queues of 8 (the default), 2 and 4: the syncs of several threads find a
# place free in the ring, then wait for the slices' store queues to take their markers, and each
# must keep its place meanwhile, or the ring takes more than it holds, loses a queued sync and its
# thread waits for good (where the race falls depends on the queues' sizes and on the program's
# stack, so the programs are copied under their own names, which the loader puts on the stack,
# whatever the build's folder).
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_script {
    engine config processor/number_of_threads $env(THREADS)
    engine config pturbo_threads $env(THREADS)
    engine config cache/l1_dataless $env(L1_DATALESS)
    engine config cache/l2_dataless $env(L2_DATALESS)
    engine config ncu/sq_size $env(NCU_SQ)
    engine config ciu/stq_size $env(CIU_STQ)
} {
    for {set t 1} {$t < $env(THREADS)} {incr t} { m cpu 0:$t start_thread 0x10100000 }
    if {$env(ENGINE) ne "simple"} { m mode $env(ENGINE) }
    m step [expr {$env(ENGINE) in {full cache_only cycle warmup} ? 3000000 : 200000000}]
    puts "status [m display gpr 3]"
}
set rows {
    smt_barrier2 2 on on 4 8 {be64 le64} {simple turbo full cache_only cycle}
    smt_barrier8 8 on on 4 8 {be64 le64} {simple turbo pturbo full cache_only cycle}
    smt_barrier2 2 off on 4 8 {be64 le64} {warmup full cache_only cycle}
    smt_barrier2 2 off off 4 8 {be64 le64} {warmup full cache_only cycle}
    smt_barrier8 8 off off 4 8 {be64 le64} {warmup full cache_only cycle}
    sense_barrier8 8 on on 4 8 {be64 le64} {full cache_only cycle}
}
foreach ncu_sq {1 2} {
    foreach ciu_stq {2 4} { lappend rows sense_barrier8 8 on on $ncu_sq $ciu_stq be64 full }
}
lappend rows sense_barrier8 8 on on 1 2 {be64 le64} {cache_only cycle}
foreach {program threads l1_dataless l2_dataless ncu_sq ciu_stq orders engines} $rows {
    foreach order $orders {
        file copy -force $guests/${program}_$order ${program}_$order
        foreach engine $engines {
            set env(ENGINE) $engine
            set env(THREADS) $threads
            set env(L1_DATALESS) $l1_dataless
            set env(L2_DATALESS) $l2_dataless
            set env(NCU_SQ) $ncu_sq
            set env(CIU_STQ) $ciu_stq
            set env(PROGRAM) ${program}_$order
            set label [expr {$l1_dataless eq "on" ? "" : " l1_dataless=off"}]
            if {$l2_dataless eq "off"} { append label " l2_dataless=off" }
            if {$ncu_sq != 4} { append label " ncu/sq_size=$ncu_sq" }
            if {$ciu_stq != 8} { append label " ciu/stq_size=$ciu_stq" }
            engine_queue [list apply {{label output status} {
                puts "$label: [engine_lines $output {(smt|sense)_barrier: .*}] (exit $status)"
            }} "${program}_$order $engine$label"]
        }
    }
}
engine_flush
