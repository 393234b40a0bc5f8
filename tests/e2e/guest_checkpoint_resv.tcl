# args: -o sim.log
fconfigure stdout -buffering line
# A reservation lost before a checkpoint stays lost after its restore. resv_wait4's four threads
# (two cores of two) add 1 to a counter 100 times each with lwarx/stwcx., waiting between the two,
# so that at most points some thread stands at its stwcx. with a value loaded before another
# thread's store. Saved in FULL and CACHE_ONLY (whose store-conditionals the caches' reservation
# tables decide) at several points, and in SIMPLE, each checkpoint is restored into a fresh machine
# and run in SIMPLE to the end: the counter must reach 400. Each row says how many threads the
# checkpoint records with a reservation.
source [file join $env(QUARN_E2E_SUPPORT) sim_log.tcl]
set guests $env(QUARN_GUEST_DIR)

set configs {}
proc fresh {} {
    global configs
    catch {m quit}
    if {$configs eq {}} {
        define dup myrrin resv_2x2
        resv_2x2 config standalone_app on
        resv_2x2 config memory_size 512M
        resv_2x2 config cores_per_chip 2
        resv_2x2 config processor/number_of_threads 2
    }
    define machine resv_2x2 m
    if {$configs eq {}} { m plugin load normal $::env(QUARN_HOST_TABLES) }
    lappend configs resv_2x2
}
proc reserved {directory} {
    set f [open $directory/run_state]
    set text [read $f]
    close $f
    return [regexp -all -line {^\S+ : reservation = 0x00000001$} $text]
}

foreach {mode points} {
    full       {5000 9001 14003 20011}
    cache_only {5000 9001 14003}
    simple     {9001}
} {
    foreach at $points {
        fresh
        m load elf $guests/resv_wait4_be64
        foreach cpu {0:1 1:0 1:1} { m cpu $cpu start_thread 0x10100000 }
        if {$mode ne "simple"} { m mode $mode }
        m step $at
        set directory saved_${mode}_$at
        m save both $directory
        fresh
        m ram both $directory
        sim_log_program_lines
        # Bounded: the whole program runs well within it.
        m step 20000000
        set lines [lsearch -all -inline -not [sim_log_program_lines] "INFO:*"]
        puts "$mode at $at, [reserved $directory] reserved: [join $lines { / }] / status [m display exit_status]"
        file delete -force $directory
    }
}
