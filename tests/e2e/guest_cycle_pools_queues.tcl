fconfigure stdout -buffering line
# Two settings of the cycle-level core on one core of 1, 2, 4 and 8 threads, a quarn process a run
# (each with a wall-clock limit of its own, 60 s, where a run takes a few), both byte orders of the
# several-thread programs:
# - several rename pools ("core/GPR_reg_pools" with the "core/FPR_reg_pools" it needs): with
#   several pools an instruction renames from the rail of its slot in the dispatch group, and only
#   a rail a pool is filled. Two pools for the six slots of a group are refused when CYCLE is
#   entered, naming the keys; six pools run each program to its own check (both with registers
#   enough for the initial mappings of eight threads in their pools). Before, the rails of
#   slots 2 to 5 lay outside the pool arrays: the first instruction in such a slot waited for ever
#   ("committed nothing for 1000000 cycles"), and the teardown aborted in free() on what those
#   slots had written.
#   With several mappers ("core/gpr_mappers", "core/fpr_mappers" 2 on four and eight threads)
#   each group of threads has pools of its own, whose rails are filled too.
# - no issue queues ("core/no_issue_queue on"): every program runs to its own check, on one thread
#   (fib, hello_sc) and on several. A rejected micro-operation after the first of its instruction
#   that still held its queue entry (the data half of a split store: it renames nothing, so it
#   keeps the entry at issue) was left where it was, woken by nothing: the store never had its data
#   and the thread committed nothing more ("committed nothing for 1000000 cycles" at the stbu of
#   fib, at a stwcx. on several threads). It waits in its queue again, as with issue queues.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_core_threads_script {
    foreach {k v} $env(KEYS) { engine config $k $v }
} {
    m step 3000000
    puts "status [m display gpr 3]"
}
set env(ENGINE) cycle
# The two-thread counter adds 1,000 times a thread (smt_counter2s): its store-conditionals meet the
# rules from the first rounds on.
set several {smt_counter2s 2 smt_barrier2 2 smt_counter4s 4 smt_barrier4 4 smt_barrier8 8}
# Both pool settings have registers enough for the initial mappings of eight threads, so that two
# pools are refused for their rails alone, on every thread count.
set registers {core/num_gpr_phy_regs 1024 core/num_vmr_phy_regs 2048}
set settings [list "two pools" [concat {core/GPR_reg_pools 2 core/FPR_reg_pools 2} $registers] [concat fib 1 $several] \
                  "six pools" [concat {core/GPR_reg_pools 6 core/FPR_reg_pools 6} $registers] [concat fib 1 $several] \
                  "no issue queues" {core/no_issue_queue on} [concat fib 1 hello_sc 1 $several]]
foreach {label keys rows} $settings {
    foreach {program threads} $rows {
        foreach order {be64 le64} {
            if {$threads == 1 && $order eq "le64"} continue
            set name ${program}_$order
            file copy -force $guests/$name $name
            set env(PROGRAM) $name
            set env(THREADS) $threads
            set env(KEYS) $keys
            lassign [engine_run {} 60] output status
            set lines {}
            set found [engine_lines $output {(fib|smt|smt_barrier|hello)[:(,].*}]
            if {$found ne ""} { lappend lines $found }
            foreach line [split $output \n] {
                if {[regexp {refused: (.*)$} $line -> why]} { lappend lines "refused: $why" }
                if {[regexp {^wall limit of .*$} $line]} { lappend lines $line }
            }
            puts "$name on $threads thread(s), $label: [join $lines { | }] (exit $status)"
        }
    }
}
