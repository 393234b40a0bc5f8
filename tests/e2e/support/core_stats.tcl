# Shared by the script tests of the statistics: a one-thread standalone machine "m" with the
# host-tables plug-in (for "core stats", "stats bucket_*" and "MachineStats"), the core statistics
# print and any command's output read back from the simulator's output file (the script runs with
# "-o sim.log"), and the check of a figure against a band. Sourced through QUARN_E2E_SUPPORT.

# Defines and builds machine m from a standalone one-thread description NAME; extra settings as
# config pairs.
proc stats_machine {name args} {
    global env
    define dup myrrin $name
    $name config standalone_app on
    $name config memory_size 512M
    $name config cpus 1
    $name config processor/number_of_threads 1
    foreach {key value} $args {
        $name config $key $value
    }
    define machine $name m
    m plugin load normal $env(QUARN_HOST_TABLES)
}

# Runs the program PROGRAM in CYCLE mode on the kernels' machine (16 KB L1, 256 KB L2 of one slice,
# prefetch off) with further SETTINGS and a statistics bucket per name of KERNELS, in a script run
# with "-o sim_RUN.log", which becomes sim.log; answers core_stats.
proc bucket_run {kernels settings program run} {
    stats_machine kern cache/prefetch OFF cache/l1d/size 16K cache/l2/size 256K cache/l2/num_slices 1 \
        cache/l2/associativity 8 cache/l2/rep_mode TREE_LRU {*}$settings
    foreach k $kernels { m stats bucket_create $k }
    m load elf $program
    m mode cycle
    m go
    file rename -force sim_$run.log sim.log
    return [core_stats]
}

# In a script whose configurations run in processes of their own (the script again, with CORE_RUN
# naming the run; the child writes "sim_RUN.log"): runs each of RUNS (run names with their
# settings) and answers a dict: run -> kernel -> the figures of the child's lines "FIG KERNEL
# FIGURES..."; every other line a child prints is printed after the run's name.
proc core_child_runs {runs} {
    set results [dict create]
    foreach {run settings} $runs {
        set ::env(CORE_RUN) $run
        set out [exec [info nameofexecutable] -r -o sim_$run.log -f [info script] </dev/null 2>@1]
        foreach line [split $out \n] {
            if {[regexp {^FIG (\S+) (.*)$} $line -> kernel figures]} {
                dict set results $run $kernel $figures
            } elseif {$line ne ""} {
                puts "$run: $line"
            }
        }
    }
    return $results
}

# Runs the command and answers what it printed into the output file (the script runs with
# "-o sim.log").
proc printed {command} {
    set before [file size sim.log]
    uplevel 1 $command
    set log [open sim.log]
    seek $log $before
    set text [read $log]
    close $log
    return $text
}

# Prints the core statistics into the output file and answers what the print holds as a dict:
# "TAG KEY" -> value for the first number after each key ("Thread-region Committed_instrs"), and
# "TAG KEY:NAME" -> value for the further "name:value" fields of the line ("Thread-random
# committed_branches:mispredicted"). The bucket blocks' tags are "Thread-<name>". The printed text
# stays in core_stats_text.
proc core_stats {} {
    global core_stats_text
    set stats [dict create]
    set core_stats_text [printed {m core stats print}]
    foreach line [split $core_stats_text "\n"] {
        if {![regexp {^(\S+):: +(\S+) +(-?[0-9.]+%?)(.*)$} $line -> tag key value rest]} continue
        dict set stats "$tag $key" [string trimright $value %]
        foreach {-> name field} [regexp -all -inline {(\S+): *(-?[0-9.]+)} $rest] {
            dict set stats "$tag $key:$name" $field
        }
    }
    return $stats
}

# One figure: "LABEL: VALUE, within [LOW, HIGH]" or "..., OUTSIDE [LOW, HIGH]". The expected
# output matches the figure with a pattern and the word "within" exactly.
proc band {label value low high} {
    set verdict [expr {$value >= $low && $value <= $high ? "within" : "OUTSIDE"}]
    puts "$label: $value, $verdict \[$low, $high\]"
}
