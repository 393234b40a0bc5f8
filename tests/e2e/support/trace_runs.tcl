# Shared by the script tests of trace records and profiles: machines made from a standalone
# description, a program run in one mode with the test plug-in's "trc" table attached, and the
# comparison of two record lists. Sourced through QUARN_E2E_SUPPORT.

# A standalone description named NAME; extra settings as config pairs.
proc standalone_base {name args} {
    define dup myrrin $name
    $name config standalone_app on
    $name config memory_size 512M
    foreach {key value} $args {
        $name config $key $value
    }
}

# Runs PROGRAM on machine M (made from BASE, quit afterwards) in MODE and answers its instruction
# count. BEFORE runs after the trc table is attached, AFTER once the run stops; SETUP after the
# program is loaded; all three are evaluated with M set to the machine's name.
proc traced_run {base m mode program {before {}} {after {}} {setup {}}} {
    global env
    set dir $env(QUARN_PLUGIN_DIR)
    define machine $base $m
    $m plugin load normal $dir/test_plugin_normal.so +trc
    uplevel 1 [list set M $m]
    uplevel 1 $before
    $m load elf $program
    uplevel 1 $setup
    $m mode $mode
    $m go
    set count [$m display instruction_count]
    uplevel 1 $after
    $m plugin unload $dir/test_plugin_normal.so
    $m quit
    return $count
}

# A run whose records the recording library writes to records_<machine name>.
proc recorded_run {base m mode program {setup {}}} {
    global env
    set env(QUARN_TRC_RECORD) [file join [pwd] records_$m]
    return [traced_run $base $m $mode $program \
        {set ::recorder [$M trc load $::env(QUARN_PLUGIN_DIR)/trc_recorder.so 0]; $M trc on} \
        {$M trc off; $M trc unload $::recorder} $setup]
}

proc file_lines {name} {
    set f [open $name]
    set text [read $f]
    close $f
    return [split [string trimright $text] "\n"]
}

# "none", or the first pair of entries that differ, labelled with the two modes.
proc first_difference {a b label_a label_b} {
    foreach x $a y $b {
        if {$x ne $y} {
            return "$label_a <$x> $label_b <$y>"
        }
    }
    return none
}
