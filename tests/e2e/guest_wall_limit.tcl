# args: -o sim.log
fconfigure stdout -buffering line
# The wall-clock limit the script tests give a run (support/wall_limit.tcl), kept by one watcher
# process for every run of the script: a run that goes on past its limit is interrupted as by ^C and
# the script goes on, told so; a run that returns in time is not interrupted; and after limits that
# were taken back, a later one still interrupts its run.
file copy -force $env(QUARN_GUEST_DIR)/elf_be64 forever
source [file join $env(QUARN_E2E_SUPPORT) wall_limit.tcl]
define dup myrrin c
c config standalone_app on
c config memory_size 512M
define machine c m
m load elf forever
proc limited {seconds script} {
    lassign [within_wall $seconds $script] code message passed
    puts "$script within $seconds s: code $code, limit passed $passed, <$message>"
}
limited 1 {m go}
limited 5 {m step 1000}
limited 60 {m step 1000}
limited 1 {m go}
m quit
