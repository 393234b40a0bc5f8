fconfigure stdout -buffering line
# Time-base reads in PTURBO: tb_reads1 and tb_reads2 (one thread, and two threads of a core, each
# reading the time base 2,001 times with the same stretch of work between two reads) in SIMPLE,
# TURBO and PTURBO (a host thread for each guest thread, plain and standalone), a quarn process
# each. SIMPLE, TURBO and PTURBO give a thread the same span of time-base ticks from its first read
# to its last (with two threads PTURBO's second thread's within a tenth of a per cent), none going
# back: the reads are taken at the thread's own time. PTURBO's translated code
# takes the time base from its task's service (every read is "supplied"), at once while the task
# runs alone and through the time-sync queue while another thread runs; with one thread its task
# no longer ends at each read, which the run's dispatched tasks show (fewer than 200 of them for
# 2,001 reads; a task for each read before).
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]

engine_core_threads_script {} {
    m go
    puts "status [m display gpr 3]"
    m plugin load normal $env(QUARN_HOST_TABLES)
    m MachineStats print_all
}
foreach {program threads} {tb_reads1_be64 1 tb_reads1_le64 1 tb_reads2_be64 2 tb_reads2_le64 2} {
    foreach engine {simple turbo pturbo pturbo_standalone} {
        set env(ENGINE) $engine
        set env(THREADS) $threads
        set env(PROGRAM) $guests/$program
        lassign [engine_run {-T 60}] output status
        set line "$program $engine: [engine_lines $output {tb[ :].*}]"
        if {[string match pturbo* $engine]} {
            set tasks -1
            set supplied -1
            regexp {Number of total ptasks dispatched: (\d+)\.} $output -> tasks
            regexp {Number of MFTB "saves": (\d+)\.} $output -> supplied
            append line " | $supplied reads supplied"
            if {$threads == 1} {
                append line [expr {$tasks >= 0 && $tasks < 200 ? " | fewer than 200 tasks" : " | $tasks tasks"}]
            }
        }
        puts "$line (exit $status)"
    }
}
