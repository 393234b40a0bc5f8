# Helpers of the caches' known-answer tests, which run the guest program cache_timing (or
# cache_chase; the arguments choose the experiment) and check its figures against bands derived
# from the configuration.
#
# timing_runs RUNS ?PROGRAM?: every run {NAME MODE SETTINGS ARGUMENTS ?CPU? ?THEN?} of PROGRAM
# (default cache_timing_be64) on a machine of its own (a standalone one-thread core with 512 MB and
# the SETTINGS, pairs of key and value), all in one child quarn; CPU names a core ("chip:core")
# whose thread starts at the program's second entry; THEN lists the modes the run goes on in after
# each stop of the program. Returns a dictionary of each run's output by NAME.
# figures OUTPUT WORD: a dictionary of the program's lines "WORD KEY C...": by KEY, the figures C
# (cycles × 100) in cycles.
# served OUTPUT OP PLACE: from the last statistics report of OUTPUT, the Data requests of the
# operation (LOAD, STORE) and how many of them were served at PLACE (L1, L2, ...).
# band LABEL VALUE LOW HIGH ?UNIT?: prints "LABEL: VALUE UNIT in [LOW, HIGH]: ok" (or "out of
# band"); the expected output matches the value with a pattern, so the line shows the figure.

proc timing_runs {runs {program cache_timing_be64}} {
    file copy -force $::env(QUARN_GUEST_DIR)/$program timing_prog
    # A machine whose second core starts a thread gets a quarn of its own after a CYCLE machine:
    # there, once a CYCLE machine has run, a later machine's started thread does not run.
    set children {}
    set child {}
    set cycle 0
    foreach run $runs {
        lassign $run name mode settings arguments cpu then
        if {$cpu ne "" && $cycle} {
            lappend children $child
            set child {}
            set cycle 0
        }
        lappend child $run
        if {"cycle" in [concat $mode $then]} { set cycle 1 }
    }
    lappend children $child
    set result [dict create]
    foreach child $children {
        set f [open timing_child.tcl w]
        puts $f "fconfigure stdout -buffering line"
        set n 0
        foreach run $child {
            lassign $run name mode settings arguments cpu then
            incr n
            puts $f "define dup myrrin c$n"
            foreach {key value} [concat {standalone_app on memory_size 512M processor/number_of_threads 1} $settings] {
                puts $f "c$n config $key $value"
            }
            puts $f "define machine c$n m\nm load elf timing_prog\nm setargs $arguments"
            if {$cpu ne ""} { puts $f "m cpu $cpu start_thread 0x11000000" }
            puts $f "m mode $mode\nputs {RUN $name}\nm go"
            foreach next $then { puts $f "m mode $next\nm go" }
            puts $f "m quit"
        }
        close $f
        set current ""
        foreach line [split [exec [info nameofexecutable] -r -f timing_child.tcl </dev/null 2>@1] \n] {
            if {[regexp {^RUN (.*)$} $line -> current]} {
                dict set result $current ""
            } elseif {$current ne ""} {
                dict append result $current "$line\n"
            }
        }
    }
    foreach run $runs {
        if {![dict exists $result [lindex $run 0]]} { dict set result [lindex $run 0] "" }
    }
    return $result
}

proc figures {output word} {
    set result [dict create]
    foreach line [split $output \n] {
        if {[regexp "^\[0-9\]+: (?:\\(\[0-9\]+\\): )?$word (\\S+) (.*)$" $line -> key numbers]} {
            set values {}
            foreach v $numbers { lappend values [format %.2f [expr {$v / 100.0}]] }
            dict set result $key $values
        }
    }
    return $result
}

proc served {output op place} {
    set total 0
    set count 0
    set inside 0
    foreach line [split $output \n] {
        if {[regexp {Cache-summary stats} $line]} {
            set total 0
            set count 0
            set inside 0
        } elseif {[regexp {^Cache-summary:: (\S+)-(\S+) +(\d+)$} $line -> kind what n]} {
            set inside [expr {$kind eq "Data" && $what eq $op}]
            if {$inside} { set total $n }
        } elseif {$inside && [regexp "^Cache-summary::   Hit_$place +(\[0-9\]+) " $line -> n]} {
            set count $n
        }
    }
    return [list $total $count]
}

proc band {label value low high {unit ""}} {
    set verdict [expr {$value ne "" && $value >= $low && $value <= $high ? "ok" : "out of band"}]
    puts "$label: $value$unit in \[$low, $high\]: $verdict"
}
