fconfigure stdout -buffering line
# Guest loads and stores in real mode and hypervisor state, written as instruction words, in both
# byte orders: the PBIC registers, an XSCOM scratch register and a SCOM address no unit owns (HMER
# shows both outcomes), and icswx. requests answered in CR0.
proc word {order value} {
    if {$order eq "big"} { return $value }
    binary scan [binary format i $value] I swapped
    return [format 0x%08X [expr {$swapped & 0xFFFFFFFF}]]
}
proc put_words {m order address words} {
    foreach w $words {
        $m memory set $address word [word $order $w]
        incr address 4
    }
}
proc run_at {m pc n} {
    $m thread 0 set spr pc $pc
    $m step $n
}
foreach {m order msr} {alpha big 0x9000000000000000 beta little 0x9000000000000001} {
    puts "---- $order-endian"
    define machine myrrin $m
    $m pbic create pbic 0 5 0x6000000000 0x6000003FFF
    $m cop create cop 5 sacx 1
    $m xscom create 0x800000001
    $m thread 0 set gpr 3 0x6000000000
    $m thread 0 set gpr 4 0x800000000
    $m thread 0 set gpr 7 0xFFFFFFFFFFFFFFFF
    $m thread 0 set gpr 10 0x820134050
    $m thread 0 set gpr 11 0x1122334455667788
    $m thread 0 set gpr 14 0x3000
    # ld r5,0x18(r3); lwz r6,0xC4(r3); std r7,0x68(r3); ld r8,0x38(r3)
    put_words $m $order 0x1000 {0xE8A30018 0x80C300C4 0xF8E30068 0xE9030038}
    # std r11,0(r10); ld r12,0(r10)
    put_words $m $order 0x1100 {0xF96A0000 0xE98A0000}
    # icswx. r13,0,r14; mfcr r15
    put_words $m $order 0x1200 {0x7DA0732D 0x7DE00026}
    # The request block at 0x3000 names its status block at 0x4000 (a real address: bit 0x2).
    $m memory set 0x300C word 0x00004002
    # ld r9,8(r4)
    put_words $m $order 0x1300 {0xE9240008}
    $m config_on
    $m thread 0 set spr msr $msr
    run_at $m 0x1000 4
    puts "PBIC 0x18: [$m thread 0 display gpr 5]"
    puts "PBIC 0xC4: [$m thread 0 display gpr 6]"
    puts "PBIC 0x38: [$m thread 0 display gpr 8]"
    $m thread 0 set spr hmer 0
    run_at $m 0x1100 2
    puts "scratch: [$m thread 0 display gpr 12] HMER [$m thread 0 display spr hmer]"
    # The command word is read in the thread's byte order.
    foreach rs {0x00010008 0x00014008 0x003F0008 0x0000000C} {
        $m thread 0 set gpr 13 [word $order $rs]
        run_at $m 0x1200 2
        puts "icswx. $rs: CR [$m thread 0 display gpr 15]"
    }
    $m thread 0 set spr hmer 0
    run_at $m 0x1300 1
    puts "SCOM 0x1: HMER [$m thread 0 display spr hmer]"
    $m quit
}
