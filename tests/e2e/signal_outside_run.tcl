# status: 130
fconfigure stdout -buffering line
# Outside a run an interrupt (SIGINT) only sets the stop word, which nothing reads until the next
# run clears it: a second one there ends the process. A run in between starts the count again.
define machine myrrin m
file copy -force $env(QUARN_GUEST_DIR)/hello_sc_be64 hello
m load elf hello
exec kill -INT [pid]
puts "after the first"
m step 1
puts "a run in between: [m display instruction_count]"
exec kill -INT [pid]
puts "after the first again"
exec kill -INT [pid]
# The signal ends quarn long before this deadline.
after 30000
puts "not reached"
