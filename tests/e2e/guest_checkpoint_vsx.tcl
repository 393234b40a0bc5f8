# args: -o sim.log
fconfigure stdout -buffering line
# Checkpoints keep both doublewords of every VSX register. vsx_halves1 loads two doublewords of its
# own into each of the 64 VSX registers and waits; it is saved ("save both") in the middle of the
# wait in each engine, restored into a fresh machine and run in SIMPLE to its end, where it counts
# the registers that lost a doubleword. vsx_halves4, whose four threads (two cores of two) also
# copy 16-byte blocks through vs0 (lxvd2x, work, stxvd2x), is saved in SIMPLE at points where its
# threads are in the middle of the copies. A register file of older making, without the "vsx_dw1"
# lines, restores doubleword 1 of VSX 0-31 as 0 (what such files always gave); register files cut
# short or damaged are refused naming the line. Then the runner: a checkpoint after a fast-forward
# resumes with every register whole.
source [file join $env(QUARN_E2E_SUPPORT) sim_log.tcl]
source [file join $env(QUARN_E2E_SUPPORT) runner.tcl]
proc logged {} { return [sim_log_program_lines] }

# A fresh machine "m" of CORES cores of THREADS threads (each configuration defined once).
set configs {}
proc fresh {cores threads} {
    global configs
    catch {m quit}
    set config vsx_${cores}x$threads
    if {$config ni $configs} {
        define dup myrrin $config
        $config config standalone_app on
        $config config memory_size 512M
        $config config cores_per_chip $cores
        $config config processor/number_of_threads $threads
    }
    define machine $config m
    if {$configs eq {}} { m plugin load normal $::env(QUARN_HOST_TABLES) }
    lappend configs $config
}
proc started {program cores threads} {
    fresh $cores $threads
    m load elf $::guests/$program
    for {set c 0} {$c < $cores} {incr c} {
        for {set t 0} {$t < $threads} {incr t} { if {$c || $t} { m cpu $c:$t start_thread 0x10100000 } }
    }
}
# Restores DIRECTORY into a fresh machine and runs it to the end: the program's lines and status.
proc resumed {directory cores threads} {
    fresh $cores $threads
    if {[catch {m ram both $directory} message]} { return "refused: $message" }
    logged
    m go
    return "[join [lsearch -all -inline -not [logged] "INFO:*"] { / }] / status [m display exit_status]"
}

# Saved in each engine in the middle of the wait (the registers were loaded some 600 instructions in).
foreach mode {simple fast turbo pturbo full cache_only cycle} {
    started vsx_halves1_be64 1 1
    if {$mode ne "simple"} { m mode $mode }
    m step 10000
    m save both saved_$mode
    puts "$mode: [resumed saved_$mode 1 1]"
}

# The register file of the SIMPLE save, edited: its "vsx_dw1" lines dropped, cut after a number of
# lines, or a line changed.
set f [open saved_simple/registers]
set registers [read $f]
close $f
proc edited {name text} {
    file delete -force edited
    file mkdir edited
    file link -symbolic edited/memory [file join [pwd] saved_simple memory]
    file copy saved_simple/run_state edited/run_state
    set f [open edited/registers w]
    puts -nonewline $f $text
    close $f
    puts "$name: [resumed edited 1 1]"
}
set lines [split [string trimright $registers \n] \n]
edited "without the vsx_dw1 lines (of older making)" [regsub -all -line {^\S+ : vsx_dw1 \d+ = .*\n} $registers ""]
edited "cut after 40 lines" [join [lrange $lines 0 39] \n]\n
edited "cut in the vsx_dw1 lines" [join [lrange $lines 0 end-5] \n]\n
edited "an fpr line out of place" [regsub -line {^(\S+ : )fpr 3 = } $registers {\1fpr 4 = }]

# Threads in the middle of their copies through vs0 at the save.
foreach at {160001 200003 240011 320009} {
    started vsx_halves4_be64 2 2
    m step $at
    m save both copies_$at
    puts "vsx_halves4 2x2 saved at $at: [resumed copies_$at 2 2]"
}
catch {m quit}

# Through the runner, in both byte orders.
foreach program {vsx_halves1_be64 vsx_halves1_le64} {
    lassign [run --fast-forward 10000 --save ck_$program $guests/$program] saved
    lassign [run --resume ck_$program $guests/$program] status out err
    puts "runner $program: saved status $saved, resumed status $status: [join [split $out \n] { / }]"
}
