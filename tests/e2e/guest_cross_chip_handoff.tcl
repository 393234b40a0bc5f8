fconfigure stdout -buffering line
# Known answers of a line handed between two chips, from the guest program cache_timing
# ("handoff 250": thread 0 and a thread of another core hand one word, a line of its own, back
# and forth 250 times each, 500 hand-offs, whose averages agree with 2,000's within a cycle;
# one-thread cores, prefetch off, memory_size 1G so that the program's lines are chip 0's memory),
# in FULL and in CYCLE, with the default tag-only caches ("l1_dataless", "l2_dataless") and with
# caches that keep data:
# - two chips ("number_of_MCMs 2", chip 1's thread waits): each hand-off moves the line to the
#   other chip, as the waiting thread can only see the new word in a copy of its own, taken after
#   the store took the line away. The ports count one data transfer a hand-off (500, within 0.98
#   and 1.05 of it), and a round trip (two hand-offs) moves 128 bytes across once each way: at
#   "xyz_width" 16 bytes a "sport" cycle (frequency 1/2: two core cycles) that is 16 core cycles a
#   crossing, and "sport/data_delay" D adds D "sport" cycles, 2D core cycles, to each: a round trip
#   costs at least 2 x (16 + 2D) = 32 + 4D cycles;
# - raising "sport/data_delay" from 0 to 20 and from 20 to 40 raises a round trip by the 2 x 40
#   core cycles of its two crossings (within 0.75 and 1.25 of 80);
# - the same hand-off between two cores of one chip ("cores_per_chip 2", an L2 each) crosses no
#   port: the two chips' round trip costs more, by at least the two crossings (32 cycles);
# - tag-only and data-keeping caches cost the same within 10 %.
# Before, a waiting thread of a tag-only cache read the other chip's store through memory while
# its own copy stood: in FULL the ports counted 49 transfers for the 2,000 hand-offs, a round trip
# cost 17.8 cycles, less than between two cores of one chip, and 28.0 with data_delay 40 against
# 41.2 with 20; in CYCLE 1,030 transfers, and two chips were cheaper than one.
source [file join $env(QUARN_E2E_SUPPORT) cache_timing.tcl]

set chips {cache/prefetch OFF memory_size 1G number_of_MCMs 2}
set chip {cache/prefetch OFF memory_size 1G cores_per_chip 2 cache/l1s_per_l2 1}
set data {cache/l1_dataless off cache/l2_dataless off}
set runs {}
foreach mode {full cycle} {
    foreach {caches extra} [list tag-only {} data $data] {
        foreach delay {0 20 40} {
            lappend runs [list "$mode $caches chips $delay" $mode [concat $chips $extra sport/data_delay $delay] \
                              "handoff 250" 1:0]
        }
        lappend runs [list "$mode $caches chip" $mode [concat $chip $extra] "handoff 250" 0:1]
    }
}
set out [timing_runs $runs]
proc round_trip {name} {
    return [lindex [dict get [figures [dict get $::out $name] handoff] 250] 0]
}
proc transfers {name} {
    if {[regexp -line {^SMPPort-summary:: Data transfers: +(\d+)$} [dict get $::out $name] -> n]} { return $n }
    return ""
}

foreach mode {full cycle} {
    set M [string toupper $mode]
    foreach caches {tag-only data} {
        set label "$M $caches"
        band "$label: data transfers over the ports, 500 hand-offs" [transfers "$mode $caches chips 0"] 490 525
        foreach delay {0 20 40} {
            band "$label, data_delay $delay: round trip" [round_trip "$mode $caches chips $delay"] \
                [expr {32 + 4 * $delay}] 100000 " cycles"
        }
        foreach {from to} {0 20 20 40} {
            band "$label: data_delay $from to $to adds" \
                [format %.2f [expr {[round_trip "$mode $caches chips $to"] - [round_trip "$mode $caches chips $from"]}]] \
                60 100 " cycles"
        }
        band "$label: two chips dearer than one chip by" \
            [format %.2f [expr {[round_trip "$mode $caches chips 0"] - [round_trip "$mode $caches chip"]}]] \
            32 100000 " cycles"
    }
    band "$M tag-only / data-keeping round trip" \
        [format %.3f [expr {[round_trip "$mode tag-only chips 0"] / [round_trip "$mode data chips 0"]}]] 0.9 1.1
}
