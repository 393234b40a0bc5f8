# args: -t
fconfigure stdout -buffering line
# "mode cycle" on the default eight-thread processor with 290 GPRs for its two mappers: they hold
# the eight threads' initial mappings (144 a mapper) and one register a mapper beyond them, fewer
# than one dispatch group may rename, so the cycle-level core would stop at its first such group.
# The switch is refused with the reason and a failed command; the machine stays in SIMPLE mode and
# the program runs to its exit there (guest_cycle_loads runs programs on a one-thread core). Then a
# one-thread core whose only processor is stalled: nothing commits, and the CYCLE run ends by
# itself with the activity monitor's stop instead of spinning.
file copy -force $env(QUARN_GUEST_DIR)/hello_sc_be64 hello
define dup myrrin standalone
standalone config standalone_app on
standalone config memory_size 512M
standalone config core/num_gpr_phy_regs 290
define machine standalone m
m load elf hello
puts "mode cycle failed: [catch {m mode cycle} message]"
puts $message
puts [m display mode]
m go
puts "instructions run: [expr {[m display instruction_count] > 0}]"
m quit
define dup myrrin single
single config standalone_app on
single config memory_size 512M
single config processor/number_of_threads 1
define machine single s
s load elf hello
s mode cycle
s ppc 0 stall
puts "go: [catch {s go} message] $message"
puts "instructions run in CYCLE mode: [s display instruction_count]"
s quit
