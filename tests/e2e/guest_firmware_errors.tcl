# args: -e
fconfigure stdout -buffering line
# A big-endian guest program calls the client interface and RTAS as a careless operating system
# would: each call the machine cannot serve answers with its error and the machine runs on (a call
# that once stopped the machine is reported once, on standard error), property writes are done
# whole or refused, and RTAS's os-term ends the run with the guest's message on standard error.
file copy -force $env(QUARN_GUEST_DIR)/firmware_errors_be64 prog
define machine myrrin alpha
alpha load elf prog
alpha go
puts "status: [simstop status]"
alpha quit
