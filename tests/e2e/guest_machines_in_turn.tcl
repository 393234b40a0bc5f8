# args: -o sim.log
fconfigure stdout -buffering line
# Machines defined one after another in one session, each quit before the next: a one-thread and a
# two-thread machine run a glibc program in CYCLE mode, then a one-thread machine runs it in SIMPLE
# and another in CYCLE, each for at most 100000 instructions. Each run must end with the counts a
# machine of a process of its own gives: nothing of an earlier machine (its core model's
# instruction records) may reach a later one. The counts of a process of its own are taken here,
# from a quarn started for each configuration, so no recorded figure stands in for them; the
# program's instruction count to its exit, the same in every mode, is printed.
# The program runs from the work directory: its path, which the C library's start-up reads, is
# then the same in every tree.
file copy -force $env(QUARN_GUEST_DIR)/hello_glibc_be64 hello_glibc_be64
set prog hello_glibc_be64
set run {
    define dup myrrin cfg$name
    cfg$name config standalone_app on
    cfg$name config memory_size 512M
    cfg$name config processor/number_of_threads $threads
    define machine cfg$name $name
    $name load elf $prog
    $name mode $mode
    $name step 100000
    set counts "cycles [$name display cycles] instructions [$name display instruction_count]"
    $name quit
}
foreach {name threads mode} {m1 1 cycle m2 2 cycle m3 1 simple m4 1 cycle} {
    eval $run
    # The same configuration alone in a quarn of its own.
    set f [open alone.tcl w]
    puts $f [list set name $name]
    puts $f [list set threads $threads]
    puts $f [list set mode $mode]
    puts $f [list set prog $prog]
    puts $f $run
    puts $f {puts "ALONE $counts"}
    close $f
    set alone ""
    regexp {ALONE ([^\n]*)} [exec [info nameofexecutable] -r -o alone.log -f alone.tcl </dev/null 2>@1] -> alone
    puts "$name $threads thread(s) $mode: [lindex $counts 3] instructions,\
          [expr {$counts eq $alone ? "the counts of a process of its own" : "$counts against $alone alone"}]"
}
