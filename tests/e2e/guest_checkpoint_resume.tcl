# args: -o sim.log
fconfigure stdout -buffering line
# Checkpoints that resume, in SIMPLE, TURBO and CYCLE mode: a program that grows its heap in steps
# (heap_steps) runs to a point between two steps, is saved ("save both", and in CYCLE mode the
# caches with "cache checkpoint"), and runs on to its exit. A fresh machine of the same
# configuration restores the checkpoint ("ram both", "cache restart") and runs: it prints the
# program's remaining lines and ends with the same instruction count, registers and exit as the
# uninterrupted run. The 512 MB machine's memory image holds on disk only the pages the program
# touched. A CYCLE run stops with instructions in flight: the save lets the pipeline drain first.
file copy -force $env(QUARN_GUEST_DIR)/heap_steps_be64 prog

source [file join $env(QUARN_E2E_SUPPORT) sim_log.tcl]
proc logged {} { return [sim_log_program_lines] }
proc state {machine} {
    set values [list count [$machine display instruction_count]]
    for {set i 0} {$i < 32} {incr i} { lappend values r$i [$machine display gpr $i] }
    foreach spr {CR XER LR CTR MSR} { lappend values $spr [$machine display spr $spr] }
    return $values
}

foreach mode {simple turbo cycle} {
    define dup myrrin config_$mode
    config_$mode config standalone_app on
    config_$mode config memory_size 512M
    if {$mode eq "cycle"} { config_$mode config processor/number_of_threads 1 }
    define machine config_$mode m
    # Loaded once: the plug-in attaches its tables to the machines defined later as well.
    if {$mode eq "simple"} { m plugin load normal $env(QUARN_HOST_TABLES) }
    m load elf prog
    if {$mode ne "simple"} { m mode $mode }
    m step 90000
    logged
    puts "$mode: [m save both saved_$mode]"
    if {$mode eq "cycle"} { puts "$mode: [m cache checkpoint saved_$mode/caches]" }
    set saved_at [m display instruction_count]
    set saved_cycles($mode) [m display cycles]
    m go
    set after_save [logged]
    set whole [state m]
    set whole_state($mode) $whole
    set whole_cycles($mode) [m display cycles]
    set whole_output($mode) $after_save
    m quit

    define machine config_$mode m
    puts "$mode: [m ram both saved_$mode]"
    puts "$mode: restored count [expr {[m display instruction_count] == $saved_at}]"
    if {$mode ne "simple"} { m mode $mode }
    if {$mode eq "cycle"} { puts "$mode: [m cache restart saved_$mode/caches]" }
    m go
    set resumed [logged]
    puts "$mode: resumed output the same: [expr {$resumed eq $after_save}]"
    foreach line $resumed { puts "  $line" }
    puts "$mode: count and registers the same: [expr {[state m] eq $whole}]"
    m quit
    set image [file join saved_$mode memory]
    set on_disk [lindex [exec du -k $image] 0]
    puts "$mode: image [file size $image] bytes, under 4 MB on disk: [expr {$on_disk < 4096}]"
}

# A machine whose program is loaded and mode set before the restore, as a boot script makes its
# machine with its recipe and then restores: its clock reaches the checkpoint's time before the
# restored state is applied, while no thread runs, and the run ends at the uninterrupted run's
# count, cycle and registers.
foreach mode {simple turbo} {
    define machine config_$mode m
    m load elf prog
    if {$mode ne "simple"} { m mode $mode }
    m ram both saved_$mode
    puts "$mode, loaded first: at the saved cycle [expr {[m display cycles] == $saved_cycles($mode)}]"
    m go
    puts "$mode, loaded first: output, count and registers the same:\
          [expr {[logged] eq $whole_output($mode) && [state m] eq $whole_state($mode)}],\
          at the end at the uninterrupted run's cycle [expr {[m display cycles] == $whole_cycles($mode)}]"
    m quit
}
