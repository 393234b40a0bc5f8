fconfigure stdout -buffering line
# The programmable AFU driven by a hypervisor-state guest in real mode: the guest sets the work
# element descriptor list, enables the slice and writes AFU_GO; the AFU fetches and runs its own
# program, which stores 5 + 7 at 0x6000 and stops, and the slice then resets the AFU. Then two
# 4-byte MMIO writes assemble GPR00, which an 8-byte read gives back whole.
source [file join $env(QUARN_E2E_SUPPORT) guest_words.tcl]
proc run_at {pc n cycles} {
    alpha thread 0 set spr pc $pc
    alpha step $n
    alpha cycle $cycles
}
proc gpr {r} { return [alpha thread 0 display gpr $r] }
set B_DOT 0x48000000

define machine myrrin alpha
alpha kepl create 0x3FE000000000 0x3FF000000000 1
alpha kepl attach quezil_dedicated 0 500000000
# addi r3,0,5; addi r4,r3,7; addi r5,0,0x6000; stw r4,0(r5); sync; stop
put_words alpha 0x4000 {0x38600005 0x38830007 0x38A06000 0x90850000 0x7C0004AC 0x00000100}
put_words alpha 0x3000 {0 0x4000 0 24}
put_words alpha 0x6000 {0xFFFFFFFF 0xFFFFFFFF}
alpha thread 0 set gpr 4 0x3FF000000000
alpha thread 0 set gpr 6 0x3FF002000000
alpha thread 0 set gpr 19 0x1000000000000000
alpha thread 0 set gpr 20 0x3000
alpha thread 0 set gpr 21 1
alpha thread 0 set gpr 22 0x12345678
alpha thread 0 set gpr 24 0x9ABCDEF0
alpha config_on
alpha thread 0 set spr msr 0x9000000000000000

# PSL_WED_An, then AFU_Cntl_An = E.
put_words alpha 0x100 [list [ds 62 20 4 0xA0] [ds 62 19 4 0x90] $B_DOT]
put_words alpha 0x200 [list [ds 58 23 4 0x90] $B_DOT]
run_at 0x100 2 100
run_at 0x200 1 1
puts "AFU_Cntl_An after enable: [gpr 23]"
puts "memory at 0x6000 before AFU_GO: [alpha memory display 0x6000 4]"
# Any 8-byte write to AFU_GO starts the program.
put_words alpha 0x300 [list [ds 62 21 6 0x20] $B_DOT]
run_at 0x300 1 5000
puts "memory at 0x6000: [alpha memory display 0x6000 4]"
puts "memory at 0x6004: [alpha memory display 0x6004 4]"
run_at 0x200 1 1
puts "AFU_Cntl_An after the stop: [gpr 23]"

# GPR00 from two 4-byte writes (stw 36), read back with one 8-byte load.
put_words alpha 0x400 [list [ds 36 22 6 0x100] [ds 36 24 6 0x104] [ds 58 25 6 0x100] $B_DOT]
run_at 0x400 3 100
puts "GPR00 read back: [gpr 25]"
alpha quit
