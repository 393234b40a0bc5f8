# Random mode-switch schedules: a guest program switched among random modes at its mode points,
# every N instructions or at random step counts must end exactly as its SIMPLE run does, and every
# switch asked for must take place (tests/scripts/mode_switch_runs.tcl says what is compared; a
# refused request fails the case). Most intervals are of one to seven instructions, where a switch
# lands amid the core's work; case i's modes include the i-th of all ten mode names, and the last
# case goes through all of them. Seed and number of cases from QUARN_FUZZ_SEED and
# QUARN_FUZZ_CASES; prints one line per case and, last, "all switches exact" or "switches differ".
source [file join [file dirname [file normalize [info script]]] .. scripts mode_switch_runs.tcl]
fconfigure stdout -buffering line
set seed [expr {[info exists env(QUARN_FUZZ_SEED)] ? $env(QUARN_FUZZ_SEED) : 1}]
set cases [expr {[info exists env(QUARN_FUZZ_CASES)] ? $env(QUARN_FUZZ_CASES) : 12}]
expr {srand($seed)}

set modes {simple fast loose turbo pturbo warmup simple_warmup full cache_only cycle}
proc pick {list} { lindex $list [expr {int(rand() * [llength $list])}] }
proc below {n} { expr {int(rand() * $n)} }
# The given mode and one to three random ones, in random order.
proc some_modes {mode} {
    global modes
    set chosen [list $mode]
    for {set k [expr {1 + [below 3]}]} {$k > 0} {incr k -1} {
        set at [below [expr {[llength $chosen] + 1}]]
        set chosen [linsert $chosen $at [pick $modes]]
    }
    return $chosen
}
# Mostly one to seven instructions, sometimes long.
proc interval {} { expr {[below 6] ? 1 + [below 7] : 8 + [below 2000]} }

set verdict "all switches exact"
for {set i 0} {$i < $cases} {incr i} {
    # The C-library program (about 8,700 instructions) starts late in its run, so that a case
    # takes no more than a few seconds.
    set program [pick {mode_points_be64 mode_points_le64 mode_points_be64 mode_points_le64 hello_glibc_be64}]
    set start [expr {$program eq "hello_glibc_be64" ? 6000 + [below 2600] : [below 600]}]
    set mode [lindex $modes [expr {$i % [llength $modes]}]]
    if {$i == $cases - 1} {
        set schedule [list every [expr {1 + [below 7]}] $modes $start]
    } else {
        # The C-library program has no mode points.
        set kind [below 4]
        if {$kind == 0 && $program eq "hello_glibc_be64"} { set kind 1 }
        switch $kind {
            0 { set schedule [list point [some_modes $mode]] }
            1 - 2 { set schedule [list every [interval] [some_modes $mode] $start] }
            3 {
                set steps {}
                for {set k [expr {1 + [below 8]}]} {$k > 0} {incr k -1} { lappend steps [pick $modes] [interval] }
                lappend steps $mode go
                set schedule [list steps $steps]
            }
        }
    }
    if {![file exists $program]} { file copy -force [file join $env(QUARN_GUEST_DIR) $program] $program }
    set result [ms::check $program $schedule]
    if {![string match exact* $result]} { set verdict "switches differ" }
    puts "seed $seed case $i: $program $schedule: $result"
}
puts $verdict
