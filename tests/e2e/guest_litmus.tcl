fconfigure stdout -buffering line
# The memory-ordering litmus programs (litmus_NAMEN: corr, sb+syncs, r+syncs, rwc+syncs and the
# mp+lwsyncs ring; each prints its count of forbidden outcomes and exits with it) on the
# cycle-level core with several threads: two and four threads on one core, and two cores of two
# threads each; then corr and mp with four threads through every engine in turn, 3,000
# instructions each, so that switches land amid their rounds, and corr in CYCLE alone, stopped
# every 1,000 instructions. Every run must report no forbidden outcome and end with status 0.
# Each run is a machine of its own; the runs share quarn processes.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_threads_script {
    engine config pturbo_threads [expr {$env(THREADS) * $env(CORES)}]
} {
    if {$env(SCHEDULE) eq ""} {
        m mode cycle
        m go
    } else {
        # The engines in turn, STEP instructions each, until the program ends (its exit stops
        # its threads). The stop's text is the process's latest, perhaps an earlier machine's: it
        # is read after this machine's steps only.
        set ended 0
        for {set i 0} {$i < 400 && !$ended} {incr i} {
            m mode [lindex $env(SCHEDULE) [expr {$i % [llength $env(SCHEDULE)]}]]
            m step $env(STEP)
            set ended [string match "*exit syscall*" [simstop status]]
        }
        if {!$ended} {
            m mode simple
            m go
        }
    }
    puts "status [m display gpr 3]"
}
# Runs PROGRAM (be64) on CORES cores of THREADS threads, in CYCLE or through the schedule, STEP
# instructions a turn.
proc litmus {label program cores threads {schedule {}} {step 3000}} {
    global env guests
    set env(PROGRAM) $guests/${program}_be64
    set env(SCHEDULE) $schedule
    set env(STEP) $step
    engine_threads $cores $threads
    engine_queue [list apply {{label output status} {
        puts "$label: [engine_lines $output {\S+: .* forbidden}] (exit $status)"
    }} "$program $label"]
}
foreach program {litmus_corr2 litmus_sb2 litmus_r2 litmus_mp2} { litmus "one core of 2 threads" $program 1 2 }
foreach program {litmus_corr4 litmus_sb4 litmus_r4 litmus_rwc4 litmus_mp4} {
    litmus "one core of 4 threads" $program 1 4
    litmus "two cores of 2 threads" $program 2 2
}
set engines {turbo full fast cache_only warmup cycle pturbo simple_warmup loose simple}
foreach program {litmus_corr4 litmus_mp4} { litmus "every engine in turn" $program 1 4 $engines }
# A stop in CYCLE puts the committed stores still queued into memory, for the commands to see;
# the next run must take them out again until the caches take the stores, or the other threads'
# loads read them early, unchecked against their younger loads of the same line, which had read
# the old value: corr read X going back (three times in CYCLE alone, stopped every 1,000
# instructions, the run that shows it). The mixed order before it must report none too; it shows
# that fault only now and then (PTURBO's host threads interleave as the host runs them).
set engines {turbo full fast cache_only pturbo warmup cycle simple_warmup loose simple}
litmus "every engine in turn, CYCLE after WARMUP" litmus_corr4 1 4 $engines
litmus "CYCLE in turns of 1,000" litmus_corr4 1 4 cycle 1000
engine_flush
