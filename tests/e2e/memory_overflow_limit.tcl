fconfigure stdout -buffering line
# Addresses beyond the machine's memory get pages of the overflow agent, up to its limit
# (MEMORY_OVERFLOW/limit; 64K here, 16 pages): a loop that stores to one new page after another
# stops the run at the 17th, with an error naming the address and the limit.
define dup myrrin c
c config memory_size 64M
c config MEMORY_OVERFLOW/limit 64K
define machine c m
# 0x10000: stw 0,0(3); addi 3,3,4096; b .-8 with r3 at 256M, beyond the 64M of memory.
m memory set 0x10000 word 0x90030000
m memory set 0x10004 word 0x38631000
m memory set 0x10008 word 0x4BFFFFF8
m thread 0 set gpr 3 0x10000000
m thread 0 set spr pc 0x10000
m config_on
m go
puts "stopped: [simstop status] r3 = [m display gpr 3]"
m quit
