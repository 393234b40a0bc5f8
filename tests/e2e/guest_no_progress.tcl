# args: -t
fconfigure stdout -buffering line
# A run in which no thread can make progress (the only processor stalled) is refused at once,
# with the reason, instead of waiting for the activity monitor.
file copy -force $env(QUARN_GUEST_DIR)/hello_sc_be64 hello
define dup myrrin standalone
standalone config standalone_app on
standalone config memory_size 512M
define machine standalone m
m load elf hello
m ppc 0 stall
puts "go: [catch {m go} message] $message"
puts "instructions [m display instruction_count]"
m quit
