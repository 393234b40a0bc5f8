# The mode-switch table: guest programs switched between simulation modes at mode points and every
# N instructions must end exactly as one SIMPLE run does (tests/scripts/mode_switch_runs.tcl says
# what is compared). QUARN_MODE_SWITCH_PART names the part of the table to run (CTest runs each
# part as a test of its own), QUARN_GUEST_DIR where the programs are. Prints one line per row and,
# last, "all switches exact" or "switches differ".
source [file join [file dirname [file normalize [info script]]] mode_switch_runs.tcl]
fconfigure stdout -buffering line

set modes {simple fast loose turbo pturbo warmup simple_warmup full cache_only cycle}
# Every unordered pair once: alternating between its two modes switches in both directions.
set pairs {}
foreach a $modes {
    foreach b $modes {
        if {[lsearch $modes $a] < [lsearch $modes $b]} { lappend pairs [list $a $b] }
    }
}
set cycle_pairs {}
foreach pair $pairs {
    if {"cycle" in $pair} { lappend cycle_pairs $pair }
}

# Rows: program, then schedules.
set rows {}
switch $env(QUARN_MODE_SWITCH_PART) {
    points {
        # Both byte orders, every pair at the program's mode points.
        foreach program {mode_points_be64 mode_points_le64} {
            foreach pair $pairs { lappend rows [list $program [list point $pair]] }
        }
    }
    every7_be64 - every7_le64 {
        # Every pair every 7 instructions, a part for each byte order.
        set program mode_points_[string range $env(QUARN_MODE_SWITCH_PART) end-3 end]
        foreach pair $pairs { lappend rows [list $program [list every 7 $pair]] }
    }
    every1 {
        # Every instruction: the pairs with CYCLE (whose drain a switch waits for) in one byte
        # order, and every pair every 1,000 instructions in the other.
        foreach pair $cycle_pairs { lappend rows [list mode_points_be64 [list every 1 $pair]] }
        lappend rows [list mode_points_be64 {every 1 {simple warmup}}]
        foreach pair $pairs { lappend rows [list mode_points_le64 [list every 1000 $pair]] }
    }
    faults {
        # The measured faults of a C-library program: FULL or CACHE_ONLY then CYCLE went into a
        # mode 0 and ran away; CYCLE <-> SIMPLE every 7 instructions from several start points
        # aborted ("MMU_SRQ: unable to drain.") or counted instructions twice; SIMPLE <-> WARMUP
        # every instruction never ended, and every 7 counted too many.
        lappend rows {hello_glibc_be64 {steps {- 3000 full 2000 cycle go}}}
        lappend rows {hello_glibc_be64 {steps {- 3000 cache_only 2000 cycle go}}}
        for {set start 8400} {$start < 8407} {incr start} {
            lappend rows [list hello_glibc_be64 [list every 7 {cycle simple} $start]]
        }
        lappend rows {hello_glibc_be64 {every 1 {simple warmup}}}
        lappend rows {hello_glibc_be64 {every 7 {warmup simple}}}
    }
}

set verdict "all switches exact"
foreach row $rows {
    lassign $row name schedule
    set path [file join $env(QUARN_GUEST_DIR) $name]
    if {![file exists $name]} { file copy -force $path $name }
    set started [clock milliseconds]
    set result [ms::check $name $schedule]
    if {![string match exact* $result]} { set verdict "switches differ" }
    puts [format "%-18s %-40s %s (%.1f s)" $name $schedule $result \
              [expr {([clock milliseconds] - $started) / 1000.0}]]
}
puts $verdict
