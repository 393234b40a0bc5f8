fconfigure stdout -buffering line
# The cycle-level core's in-order pipeline ("core/in_order_pipeline on") runs programs right, a
# quarn process a run, both byte orders:
# - with one dispatch and one issue queue whose ports feed every unit, one-thread C programs end
#   as in SIMPLE (the same output, exit status and instruction count), and two threads of one
#   core adding to a shared counter reach its known sum;
# - with four dispatch queues (and the four issue queues of the default units), the barrier of
#   four and of eight threads and the shared counter of four threads, with and without
#   "in_order_issue" and "in_order_complete": each program's own check of its result.
# A thread's instructions run one at a time and in program order on the architected state. Before,
# a store was split into an address and a data half of which the execute queue ran and committed
# the first alone, so a store that ended a fetch group never closed it ("EAT_last_commit:
# unmatched pc", status 134, on fib and fnv_hash too); and with four dispatch queues a thread's
# instructions went to the queues by operation type and ran in each queue's order, a branch before
# the store-conditional that set its condition ("unmatched pc" with four threads, "EAT_last_commit:
# invalid." with eight).
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_core_threads_script {
    foreach {k v} $env(KEYS) { engine config $k $v }
} {
    m step 3000000
    puts "status [m display gpr 3] instructions [m display instruction_count]"
}
set one_queue {core/in_order_pipeline on core/num_iqs 1 core/iq0_ports 8 core/iq0_port3_fus FPU1
               core/iq0_port4_fus FXU1 core/iq0_port5_fus LSU1 core/iq0_port6_fus BRU0
               core/iq0_port7_fus CRU0}
set four_queues {core/in_order_pipeline on core/num_ddqs 4}
# Program, threads, settings of the in-order runs; the one-thread rows also run in SIMPLE, whose
# instruction count the in-order run must equal (the C programs are built big-endian only).
set rows [list fib 1 $one_queue fnv_hash 1 $one_queue smt_counter2 2 $one_queue \
              smt_barrier4 4 $four_queues smt_counter4s 4 $four_queues smt_barrier8 8 $four_queues \
              smt_barrier4 4 [concat $four_queues core/in_order_issue on] \
              smt_barrier8 8 [concat $four_queues core/in_order_issue on core/in_order_complete on]]
foreach {program threads keys} $rows {
    foreach order {be64 le64} {
        set name ${program}_$order
        if {$threads == 1 && $order eq "le64"} continue
        file copy -force $guests/$name $name
        set env(PROGRAM) $name
        set env(THREADS) $threads
        set label [expr {$keys eq $one_queue ? "one queue" : [lrange $keys 2 end]}]
        set simple_count ""
        foreach engine [expr {$threads == 1 ? {simple cycle} : {cycle}}] {
            set env(ENGINE) $engine
            set env(KEYS) [expr {$engine eq "cycle" ? $keys : {}}]
            lassign [engine_run] output status
            set count ""
            regexp -line {^status \S+ instructions (\d+)} $output -> count
            if {$engine eq "simple"} {
                set simple_count $count
                continue
            }
            set lines [engine_lines $output {(fib|fnv|smt|smt_barrier)[:(].*}]
            regsub { instructions \d+} $lines {} lines
            if {$simple_count ne ""} {
                append lines " | instructions " [expr {$count eq $simple_count ? "as SIMPLE" : "$count, SIMPLE $simple_count"}]
            }
            puts "$name in-order $label: $lines (exit $status)"
        }
    }
}
