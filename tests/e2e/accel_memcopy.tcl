fconfigure stdout -buffering line
# The memory-copy AFU driven by a hypervisor-state guest in real mode: the guest sets the work
# element descriptor and enables the slice, the AFU reports running (ENABLED), a store of the
# length to the problem-state area starts the copy, register 0 then reads "memcopy", and after the
# copy the slice passes through RESETTING to RESET. Then the "dtranslate" command with relocation
# off and on, and the fault registers it leaves.
# Runs the instructions at pc (each snippet ends in "b .") and lets time pass.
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
alpha kepl attach memcopy 0 500000000
for {set i 0} {$i < 64} {incr i} {
    alpha memory set [expr {0x1000 + 4 * $i}] word [expr {0x10203040 + $i * 0x01010101}]
}
put_words alpha 0x5000 {0 0x1000 0 0x2000}
alpha thread 0 set gpr 3 0x3FE000010000
alpha thread 0 set gpr 4 0x3FF000000000
alpha thread 0 set gpr 6 0x3FF002000000
alpha thread 0 set gpr 19 0x1000000000000000
alpha thread 0 set gpr 20 0x5000
alpha thread 0 set gpr 21 256
alpha config_on
alpha thread 0 set spr msr 0x9000000000000000

# PSL_WED_An, then AFU_Cntl_An = E; AFU_Cntl_An read back after a few cycles.
put_words alpha 0x100 [list [ds 62 20 4 0xA0] [ds 62 19 4 0x90] $B_DOT]
put_words alpha 0x200 [list [ds 58 23 4 0x90] $B_DOT]
run_at 0x100 2 100
run_at 0x200 1 1
puts "AFU_Cntl_An after enable: [gpr 23]"
# The length to register 0 starts the copy; register 0 reads back at once.
put_words alpha 0x300 [list [ds 62 21 6 0] [ds 58 24 6 0] $B_DOT]
run_at 0x300 2 2000
puts "register 0: [gpr 24]"
run_at 0x200 1 1
puts "AFU_Cntl_An after the copy: [gpr 23]"
set same 1
for {set a 0} {$a < 256} {incr a 8} {
    if {[alpha memory display [expr {0x2000 + $a}] 8] != [alpha memory display [expr {0x1000 + $a}] 8]} {
        set same 0
    }
}
puts "destination equals source: $same"
puts "byte after the copy: [alpha memory display 0x2100 8]"

puts "dtranslate, relocation off: [alpha kepl dtranslate 0 0x1234]"
# PSL_SR_An = 0x10 (relocation on) with no valid segment table.
alpha thread 0 set gpr 22 0x10
put_words alpha 0x400 [list [ds 62 22 3 0] $B_DOT]
run_at 0x400 1 1
puts "dtranslate, relocation on: [alpha kepl dtranslate 0 0x1234]"
put_words alpha 0x500 [list [ds 58 25 4 0x60] [ds 58 26 4 0x68] $B_DOT]
run_at 0x500 2 1
puts "PSL_DSISR_An [gpr 25] PSL_DAR_An [gpr 26]"
alpha quit
