# Random mode-switch schedules: the mode_points program (both byte orders) switched among random
# modes at its mode points, every N instructions or at random step counts must end exactly as its
# SIMPLE run does (tests/scripts/mode_switch_runs.tcl says what is compared). Seed and number of
# cases from QUARN_FUZZ_SEED and QUARN_FUZZ_CASES; prints one line per case and, last, "all
# switches exact" or "switches differ".
source [file join [file dirname [file normalize [info script]]] .. scripts mode_switch_runs.tcl]
fconfigure stdout -buffering line
set seed [expr {[info exists env(QUARN_FUZZ_SEED)] ? $env(QUARN_FUZZ_SEED) : 1}]
set cases [expr {[info exists env(QUARN_FUZZ_CASES)] ? $env(QUARN_FUZZ_CASES) : 12}]
expr {srand($seed)}

set modes {simple fast loose turbo pturbo warmup simple_warmup full cache_only cycle}
proc pick {list} { lindex $list [expr {int(rand() * [llength $list])}] }
proc below {n} { expr {int(rand() * $n)} }
proc some_modes {} {
    global modes
    set chosen {}
    for {set k [expr {2 + [below 4]}]} {$k > 0} {incr k -1} { lappend chosen [pick $modes] }
    return $chosen
}
# Mostly short intervals, where a switch lands amid the core's work, sometimes long ones.
proc interval {} { expr {[below 4] ? 1 + [below 40] : 100 + [below 2000]} }

set verdict "all switches exact"
for {set i 0} {$i < $cases} {incr i} {
    set program [pick {mode_points_be64 mode_points_le64}]
    switch [below 3] {
        0 { set schedule [list point [some_modes]] }
        1 { set schedule [list every [interval] [some_modes] [below 600]] }
        2 {
            set steps {}
            for {set k [expr {1 + [below 8]}]} {$k > 0} {incr k -1} { lappend steps [pick $modes] [interval] }
            lappend steps [pick $modes] go
            set schedule [list steps $steps]
        }
    }
    if {![file exists $program]} { file copy -force [file join $env(QUARN_GUEST_DIR) $program] $program }
    set result [ms::check $program $schedule]
    if {![string match exact* $result]} { set verdict "switches differ" }
    puts "seed $seed case $i: $program $schedule: $result"
}
puts $verdict
