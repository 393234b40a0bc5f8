fconfigure stdout -buffering line
# Known answers of a line's crossing between two chips over links of different widths, from the
# guest program cache_timing ("handoff 300": thread 0 and a thread of the other chip hand one word,
# a line of its own, back and forth; two chips, "number_of_MCMs 2", one-thread cores, prefetch off,
# tag-only caches, "sport/data_delay" 0), in FULL and in CYCLE. Each hand-off moves the 128-byte
# line to the other chip: at W bytes a "sport" cycle (frequency 1/2: two core cycles) it crosses
# in 128 / W x 2 = 256 / W core cycles, and a round trip crosses twice:
# - a round trip costs at least 512 / W cycles: 512 at width 1, 128 at 4, 32 at 16;
# - width 1 costs more than width 16 by the two crossings' difference, 2 x (256 - 16) = 480 cycles,
#   and width 4 more than 16 by 2 x (64 - 16) = 96 (each within 0.75 and 1.25).
# The width set is that of both kinds of link ("sport/abc_width" between MCMs, "sport/xyz_width"
# within one). Before, the width only spaced lines queued on a link: a round trip cost the same at
# every width (304 cycles in FULL, 344 in CYCLE).
source [file join $env(QUARN_E2E_SUPPORT) cache_timing.tcl]

set chips {cache/prefetch OFF memory_size 1G number_of_MCMs 2 sport/data_delay 0}
set runs {}
foreach mode {full cycle} {
    foreach width {1 4 16} {
        lappend runs [list "$mode $width" $mode [concat $chips sport/abc_width $width sport/xyz_width $width] \
                          "handoff 300" 1:0]
    }
}
set out [timing_runs $runs]
proc round_trip {name} {
    return [lindex [dict get [figures [dict get $::out $name] handoff] 300] 0]
}
foreach mode {full cycle} {
    set M [string toupper $mode]
    foreach width {1 4 16} {
        band "$M width $width: round trip" [round_trip "$mode $width"] [expr {512 / $width}] 100000 " cycles"
    }
    foreach {width more} {1 480 4 96} {
        band "$M width $width dearer than width 16 by" \
            [format %.2f [expr {[round_trip "$mode $width"] - [round_trip "$mode 16"]}]] \
            [expr {0.75 * $more}] [expr {1.25 * $more}] " cycles"
    }
}
