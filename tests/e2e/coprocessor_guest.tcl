fconfigure stdout -buffering line
# Guest loads and stores in real mode and hypervisor state, written as instruction words: the PBIC
# registers, an XSCOM scratch register and a SCOM address no unit owns (HMER shows both outcomes),
# and icswx. requests answered in CR0.
proc put_words {address words} {
    foreach word $words {
        alpha memory set $address word $word
        incr address 4
    }
}
proc run_at {pc n} {
    alpha thread 0 set spr pc $pc
    alpha step $n
}
define machine myrrin alpha
alpha pbic create pbic 0 5 0x6000000000 0x6000003FFF
alpha cop create cop 5 sacx 1
alpha xscom create 0x800000001
alpha thread 0 set gpr 3 0x6000000000
alpha thread 0 set gpr 4 0x800000000
alpha thread 0 set gpr 7 0xFFFFFFFFFFFFFFFF
alpha thread 0 set gpr 10 0x820134050
alpha thread 0 set gpr 11 0x1122334455667788
alpha thread 0 set gpr 14 0x3000
# ld r5,0x18(r3); lwz r6,0xC4(r3); std r7,0x68(r3); ld r8,0x38(r3)
put_words 0x1000 {0xE8A30018 0x80C300C4 0xF8E30068 0xE9030038}
# std r11,0(r10); ld r12,0(r10)
put_words 0x1100 {0xF96A0000 0xE98A0000}
# icswx. r13,0,r14; mfcr r15
put_words 0x1200 {0x7DA0732D 0x7DE00026}
# ld r9,8(r4)
put_words 0x1300 {0xE9240008}
alpha config_on
run_at 0x1000 4
puts "PBIC 0x18: [alpha thread 0 display gpr 5]"
puts "PBIC 0xC4: [alpha thread 0 display gpr 6]"
puts "PBIC 0x38: [alpha thread 0 display gpr 8]"
alpha thread 0 set spr hmer 0
run_at 0x1100 2
puts "scratch: [alpha thread 0 display gpr 12] HMER [alpha thread 0 display spr hmer]"
foreach rs {0x00010008 0x00014008 0x003F0008 0x0000000C} {
    alpha thread 0 set gpr 13 $rs
    run_at 0x1200 2
    puts "icswx. $rs: CR [alpha thread 0 display gpr 15]"
}
alpha thread 0 set spr hmer 0
run_at 0x1300 1
puts "SCOM 0x1: HMER [alpha thread 0 display spr hmer]"
alpha quit
