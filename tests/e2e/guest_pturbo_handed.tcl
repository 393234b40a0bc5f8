# args: -o sim.log
fconfigure stdout -buffering line
# PTURBO with one guest thread: an instruction that translated code leaves to the interpreter (a
# form without an emitter, such as vaddubm; ldarx and stdcx. in standalone translations) is
# interpreted within the thread's task, which then goes on with the rest of its budget, instead of
# ending the task. mcs_lock1 (an MCS lock taken 400 times by one thread; each round adds 1 to 16
# doublewords with 8 vaddudm, runs 8 vaddubm, and swaps and releases the tail with 2 ldarx and 2
# stdcx.) runs in
# both byte orders in TURBO and in PTURBO with one and two host threads, plain and standalone. Each
# PTURBO run must end as TURBO's (output, instruction count, GPRs, CR, XER, LR, CTR) and shows the
# instructions its tasks interpreted (the "ParallelTurbo" report's count, which the process keeps
# across machines): 400 x 8 = 3,200 plain, 400 x (8 + 4) = 4,800 standalone, every one of them;
# and whether the run took fewer than 20 tasks (a task for each interpreted instruction otherwise);
# the statistics print the "ParallelTurbo" report once.
proc state {machine} {
    set values [list count [$machine display instruction_count]]
    for {set i 0} {$i < 32} {incr i} { lappend values r$i [$machine display gpr $i] }
    foreach spr {CR XER LR CTR} { lappend values $spr [$machine display spr $spr] }
    return $values
}
# The report's counts: {interpreted tasks}, both 0 before the mode was first used.
proc counts {machine} {
    set before [file size sim.log]
    $machine MachineStats print_all
    set log [open sim.log]
    seek $log $before
    set text [read $log]
    close $log
    set interpreted 0
    set tasks 0
    regexp {Number of instructions interpreted within ptasks: (\d+)\.} $text -> interpreted
    regexp {Number of total ptasks dispatched: (\d+)\.} $text -> tasks
    set reports [regexp -all {Start of ParallelTurbo statistics} $text]
    return [list $interpreted $tasks $reports]
}
proc output {} {
    set log [open sim.log]
    set text [read $log]
    close $log
    set lines [regexp -all -inline -line {mcs: .*$} $text]
    return [lindex $lines end]
}
set plugin_loaded 0
foreach order {be64 le64} {
    set program mcs_lock1_$order
    file copy -force $env(QUARN_GUEST_DIR)/$program $program
    foreach {mode standalone hosts} {turbo 0 1 turbo 1 1 pturbo 0 1 pturbo 0 2 pturbo 1 1 pturbo 1 2} {
        set name ${program}_$mode$standalone$hosts
        define dup myrrin $name
        $name config standalone_app on
        $name config memory_size 512M
        $name config pturbo_threads $hosts
        if {$standalone} {
            $name config turbo/standalone TRUE
            $name config memory_alloc_size 0
        }
        define machine $name mysim
        if {!$plugin_loaded} {
            mysim plugin load normal $env(QUARN_HOST_TABLES)
            set plugin_loaded 1
        }
        lassign [counts mysim] interpreted_before tasks_before
        mysim load elf $program
        mysim mode $mode
        mysim go
        set end [state mysim]
        set form [expr {$standalone ? "standalone" : "plain"}]
        if {$mode eq "turbo"} {
            set turbo_end($form) $end
            puts "$program turbo $form: [output]"
        } else {
            lassign [counts mysim] interpreted tasks reports
            set verdict [expr {$end eq $turbo_end($form) ? "as TURBO" : "differs from TURBO"}]
            puts "$program pturbo $form, $hosts host thread(s): [output]; $verdict;\
                  interpreted within tasks [expr {$interpreted - $interpreted_before}];\
                  fewer than 20 tasks [expr {$tasks - $tasks_before < 20}]; reports $reports"
        }
        mysim quit
    }
}
