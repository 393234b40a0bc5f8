# Random command lines over every table a machine has with the host-tables plug-in: each must end
# in a result or a failed command. The tables are walked from their listings; commands that run
# the machine, end it, talk to peers or wait for input are left out. Seed and number of cases from
# QUARN_FUZZ_SEED and QUARN_FUZZ_CASES.
set seed [expr {[info exists env(QUARN_FUZZ_SEED)] ? $env(QUARN_FUZZ_SEED) : 1}]
set cases [expr {[info exists env(QUARN_FUZZ_CASES)] ? $env(QUARN_FUZZ_CASES) : 1500}]
expr {srand($seed)}

define dup myrrin fz
fz config processor/number_of_threads 1
fz config memory_size 64M
define machine fz m
m plugin load normal $env(QUARN_HOST_TABLES)

set skip {quit exit go cycle step tick to_cycle run console kepl smpport sport bogus bogushalt job
          process plugin trc save of}

source [file join [file dirname [info script]] .. e2e support command_walk.tcl]
set commands [lmap found [command_paths m $skip] { lindex $found 0 }]

set values {0 1 -1 7 0x10 4294967295 4294967296 0xFFFFFFFFFFFFFFFF 18446744073709551616
            -9223372036854775808 1e308 nan inf "" on off true yes x {a b} 0x 08 1/2 3:4 * ..
            /nonexistent/file}
proc pick {list} { lindex $list [expr {int(rand() * [llength $list])}] }
proc word {} {
    global values
    switch [expr {int(rand() * 6)}] {
        0 { return [string repeat x [expr {int(rand() * 3) ? 40 : 100000}]] }
        1 { return [format 0x%llX [expr {wide(rand() * 9.2e18)}]] }
        default { return [pick $values] }
    }
}
set outcomes(ok) 0
set outcomes(error) 0
for {set i 0} {$i < $cases} {incr i} {
    set line [pick $commands]
    for {set n [expr {int(rand() * 4)}]} {$n > 0} {incr n -1} { lappend line [word] }
    if {[catch {{*}$line} result]} { incr outcomes(error) } else { incr outcomes(ok) }
}
m plugin unload $env(QUARN_HOST_TABLES)
m quit
puts "commands: [llength $commands], cases: $cases, results: $outcomes(ok), failed commands: $outcomes(error)"
