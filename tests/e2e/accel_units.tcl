fconfigure stdout -buffering line
# The accelerator attach units from the command line: creation, names and the two-unit limit, the
# lock time-out from the environment, the new-features switch, the dump, the attach refusals, and
# guest loads and stores (real mode, hypervisor state) through the privileged windows: the
# privileged-1 registers and their refusals, the privileged-2 masks, the sticky fault-command
# register, offset 0x80 by the 0.11 option, and AFU_Cntl_An's reset and start.
source [file join $env(QUARN_E2E_SUPPORT) guest_words.tcl]
proc try {cmd} {
    set code [catch {uplevel 1 $cmd} r]
    puts "$cmd: $code <$r>"
}
proc run_at {m pc n} {
    $m thread 0 set spr pc $pc
    $m step $n
}
proc gprs {m names} {
    foreach r $names { puts "  r$r [$m thread 0 display gpr $r]" }
}
proc guest_machine {config m} {
    define machine $config $m
    $m kepl create 0x3FE000000000 0x3FF000000000 4
    $m kepl attach quezil_dedicated 0 500000000
    $m thread 0 set gpr 3 0x3FE000010000
    $m thread 0 set gpr 4 0x3FF000000000
    $m thread 0 set gpr 5 0x3FE000000000
    $m thread 0 set gpr 7 0xFFFFFFFFFFFFFFFF
    $m config_on
    $m thread 0 set spr msr 0x9000000000000000
}

puts "---- commands"
define machine myrrin alpha
try {alpha kepl display enable}
try {alpha kepl create 0x3FE000000000 0x3FF000000000 6}
foreach what {slices p1_base p2_base lock_timeout} { try "alpha kepl display $what" }
try {alpha kepl create 0x3FD000000000 0x3FC000000000 2}
try {alpha kepl create 0x3FB000000000 0x3FA000000000 1}
foreach line [split [alpha display memorymap] "\n"] {
    if {[regexp {KEPL} $line]} { puts $line }
}
try {alpha kepl enable new off}
try {alpha kepl display enable}
try {alpha kepl enable new on}
try {alpha kepl dump 0}
try {alpha kepl attach memcopy_directed 0 500000000}
try {alpha kepl dtranslate 0 0x1000}
alpha quit

define machine myrrin beta
beta kepl create 0x3FE000000000 0x3FF000000000 4
try {beta kepl attach quezil_dedicated -1 500000000}
try {beta kepl attach quezil_dedicated 4 500000000}
try {beta kepl attach quezil_dedicated 0 500000000}
try {beta kepl attach quezil_dedicated 1 500000000}
beta quit

set env(KEPL_lock_timeout) 1000
define machine myrrin gamma
gamma kepl create 0x3FE000000000 0x3FF000000000 4
try {gamma kepl display lock_timeout}
gamma quit
unset env(KEPL_lock_timeout)

puts "---- privileged-1 and privileged-2 windows"
guest_machine myrrin delta
foreach {r v} {15 0x0000000100000000 16 0x0000000400000000 17 0x12345} { delta thread 0 set gpr $r $v }
# std r7,0(r3); ld r8,0(r3); lwz r9,4(r3); lwz r10,0(r3); ld r11,0x110(r5)
put_words delta 0x1000 [list [ds 62 7 3 0] [ds 58 8 3 0] [ds 32 9 3 4] [ds 32 10 3 0] [ds 58 11 5 0x110]]
run_at delta 0x1000 5
gprs delta {8 9 10 11}
# AURP1_An and AFU_ERR_An with all ones, PSL_TFC_An twice, offset 0x80.
put_words delta 0x1100 [list [ds 62 7 4 0x18] [ds 58 12 4 0x18] [ds 62 7 4 0x98] [ds 58 13 4 0x98] \
    [ds 62 15 4 0x78] [ds 62 16 4 0x78] [ds 58 21 4 0x78] [ds 62 17 4 0x80] [ds 58 22 4 0x80]]
run_at delta 0x1100 9
gprs delta {12 13 21 22}
delta quit

define dup myrrin spec011
spec011 config processor_option KEPL_VEMO_SPEC_011 TRUE
guest_machine spec011 epsilon
epsilon thread 0 set gpr 17 0x12345
put_words epsilon 0x1000 [list [ds 62 17 4 0x80] [ds 58 22 4 0x80]]
run_at epsilon 0x1000 2
gprs epsilon {22}
epsilon quit

puts "---- AFU_Cntl_An"
guest_machine myrrin zeta
zeta thread 0 set gpr 18 0x0100000000000000
put_words zeta 0x1000 [list [ds 62 18 4 0x90] [ds 58 23 4 0x90] [ds 58 24 4 0x78]]
run_at zeta 0x1000 3
gprs zeta {23 24}
zeta quit

guest_machine myrrin eta
eta thread 0 set gpr 19 0x1000000000000000
eta thread 0 set gpr 20 0x1000
put_words eta 0x1000 [list [ds 62 20 4 0xA0] [ds 62 19 4 0x90] [ds 58 23 4 0x90]]
run_at eta 0x1000 3
gprs eta {23}
eta quit

puts "---- refused privileged-1 accesses"
guest_machine myrrin theta
theta thread 0 set gpr 14 0x21
put_words theta 0x1000 [list [ds 62 14 3 0x88]]
run_at theta 0x1000 1
put_words theta 0x1100 [list [ds 58 25 3 0x88]]
run_at theta 0x1100 1
gprs theta {25}
theta thread 0 set gpr 26 0x5555
put_words theta 0x1200 [list [ds 58 26 3 0x400]]
run_at theta 0x1200 1
gprs theta {26}
puts "pc [theta thread 0 display spr pc]"
theta quit
