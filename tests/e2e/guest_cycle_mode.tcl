# args: -t
fconfigure stdout -buffering line
# "mode cycle" builds the cycle-level core. On the default eight-thread processor its GPR pools
# (224 registers) cannot hold the eight threads' initial mappings (256), so dispatch never starts
# (guest_cycle_loads runs programs on a one-thread core): the run must end by itself with a message,
# never spin silently. Back in SIMPLE mode the program runs to its exit.
file copy -force $env(QUARN_GUEST_DIR)/hello_sc_be64 hello
define dup myrrin standalone
standalone config standalone_app on
standalone config memory_size 512M
define machine standalone m
m load elf hello
m mode cycle
puts [m display mode]
m go
puts "instructions run in CYCLE mode: [m display instruction_count]"
m mode simple
puts [m display mode]
m go
puts "instructions run: [expr {[m display instruction_count] > 0}]"
m quit
