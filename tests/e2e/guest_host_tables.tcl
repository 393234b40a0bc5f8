fconfigure stdout -buffering line
# The host-tables plug-in attaches the tables the simulator builds for hosts: a running machine's
# registers are saved, changed by running on, and restored from Tcl; the statistics, job, option
# and full settings tables answer, and so do the tables no command tree holds (callback lists,
# process tree, emitter readers, the interrupt controller's checkpoint values); loading the
# plug-in twice is refused and changes nothing.
file copy -force $env(QUARN_GUEST_DIR)/fib_be64 fib
define dup myrrin sa
sa config standalone_app on
sa config memory_size 512M
sa config cpus 1
define machine sa m
puts [string map [list $env(QUARN_HOST_TABLES) PLUGIN] [m plugin load normal $env(QUARN_HOST_TABLES)]]
puts "again: [catch {m plugin load normal $env(QUARN_HOST_TABLES)} r]"
m load elf fib
m step 200000
proc state {} { return "[m display gprs] [m display spr pc] [m display spr lr]" }
set before [state]
puts "save: [m save registers middle]"
m step 100000
puts "changed by running on: [expr {[state] ne $before}]"
puts "ram: [m ram registers middle]"
puts "restored: [expr {[state] eq $before}]"
# The other tables answer from where the plug-in hung them: lists that are not empty, settings
# that are changed and shown.
foreach command {{m MachineStats list} {m thread 0 ThreadStats list} {m job display} {m cpu 0 options list}
                 {m callbacks list} {m ProcessTree display all}} {
    set code [catch {uplevel #0 $command} r]
    puts "$command: $code, not empty [expr {[string trim $r] ne {}}]"
}
foreach command {
    {m mcm 0 set phantom_mmio on}
    {m mcm 0 full_display phantom_mmio}
    {m thread 0 full_set cpi 2}
    {m thread 0 full_display cpi}
    {m trc on}
    {m ereader expect 1}
    {m mcm 0 pic display max_proc}
    {m mcm 0 pic checkpoint mfrr 0}
} {
    set code [catch {uplevel #0 $command} r]
    puts "$command: $code <$r>"
}
m quit
