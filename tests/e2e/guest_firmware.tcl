# args: -e
fconfigure stdout -buffering line
# A big-endian guest program boots as an operating system does: through the client-interface
# entry the loader hands it in GPR5 (the ROM stub) it walks the device tree, prints on the
# firmware's standard output, claims memory, instantiates RTAS, calls RTAS functions and leaves
# through "exit".
file copy -force $env(QUARN_GUEST_DIR)/firmware_be64 prog
define machine myrrin alpha
alpha load elf prog
alpha go
puts "status: [simstop status]"
alpha quit
# The same in a machine of 8 GB: the loader puts the stack of a program started on the firmware
# below 4 GB, where the client interface's 32-bit cells reach what the program keeps on it.
define dup myrrin large
large config memory_size 8G
define machine large beta
beta load elf prog
beta go
puts "8G status: [simstop status]"
beta quit
