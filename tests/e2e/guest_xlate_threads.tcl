fconfigure stdout -buffering line
# Several running hardware threads on code the translators keep, in every engine (a machine each),
# TURBO and PTURBO also in the standalone form the runner uses (whose translations do not check the
# words they run); PTURBO with a host thread per guest thread, CYCLE on a core of the program's
# thread count. The other threads start at 0x10100000. xlate_rewrite_threads4: thread 0 rewrites a
# routine 3,000 times while three threads call it, and no call may return older code than its thread
# has run; xlate_icbi_threads2: icbi on the running line in two threads, each calling a routine of
# its own that it rewrites now and then; xlate_mmap_threads4: anonymous mappings from four threads.
# (xlate_unsynced1 and xlate_unsynced2, a routine rewritten and called before its icbi in chunky
# mode, run in every engine in the cross-mode comparison, PTURBO's standalone form too.) Each
# program runs in both byte orders: the further threads of a little-endian program start
# little-endian, as the loader started thread 0. Every engine must print the same lines and end with
# status 0. The runs share quarn processes (engine_queue).
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_core_threads_script {} {
    if {$env(CHUNKY)} { m set chunky $env(CHUNKY) }
    m go
    puts "status [m display gpr 3]"
}
set engines {simple fast loose turbo turbo_standalone pturbo pturbo_standalone warmup simple_warmup full
    cache_only cycle}
proc report {label output status} {
    set lines {}
    foreach line [split $output \n] {
        if {[regexp {^[0-9]+: ((rewrite|icbi|mmap|unsynced): .*)$} $line -> text]} { lappend lines $text }
        if {[regexp {(FATAL ERROR|Exception in standalone mode).*$} $line text]} { lappend lines $text }
        if {[regexp {^status } $line]} { lappend lines $line }
    }
    puts "$label: [join $lines { | }] (exit $status)"
}
foreach {program threads chunky} {xlate_rewrite_threads4 4 0 xlate_icbi_threads2 2 0 xlate_mmap_threads4 4 0} {
    foreach order {be64 le64} {
        foreach engine $engines {
            set env(ENGINE) $engine
            set env(THREADS) $threads
            set env(CHUNKY) $chunky
            set env(PROGRAM) $guests/${program}_$order
            engine_queue [list report "${program}_$order $engine"]
        }
    }
}
engine_flush
