fconfigure stdout -buffering line
# An AES-128 ECB request from a hypervisor-state guest: icswx. hands the request block to the
# symmetric engine, whose job encrypts the 20-byte source with pad rule 3 into the target, writes
# the status block back and takes one credit (credit 0 wraps to 0xFFFF).
proc put_words {address words} {
    foreach w $words {
        alpha memory set $address word $w
        incr address 4
    }
}
proc show_bytes {label address count} {
    set out {}
    for {set i 0} {$i < $count} {incr i} {
        append out [format %02x [alpha memory display [expr {$address + $i}] 1]]
    }
    puts "$label: $out"
}
define machine myrrin alpha
alpha pbic create pbic 0 5 0x6000000000 0x6000003FFF
alpha cop create cop 5 sacx 1
# Request block at 0x3000: status block at 0x20000 (AT set), direct source of 20 bytes at
# 0x30000, direct target of 32 bytes at 0x31000.
put_words 0x3008 {0x00000000 0x00020002}
put_words 0x3010 {0x00000000 0x00000014 0x00000000 0x00030000}
put_words 0x3020 {0x00000000 0x00000020 0x00000000 0x00031000}
# Parameter block behind the status block: MODE 0, encrypt with pad rule 3, KS 1, pad 0x0C, key
# 000102...0F at offset 16.
put_words 0x20010 {0x00B0100C}
put_words 0x20020 {0x00010203 0x04050607 0x08090A0B 0x0C0D0E0F}
# "0123456789abcdefghij"
put_words 0x30000 {0x30313233 0x34353637 0x38396162 0x63646566 0x6768696A}
# icswx. r13,0,r14; mfcr r15; then a loop reading the credit register: ld r5,0xD0(r3); b .-4
put_words 0x1200 {0x7DA0732D 0x7DE00026 0xE8A300D0 0x4BFFFFFC}
alpha thread 0 set gpr 3 0x6000000000
alpha thread 0 set gpr 13 0x00010008
alpha thread 0 set gpr 14 0x3000
alpha config_on
alpha thread 0 set spr msr 0x9000000000000000
alpha thread 0 set spr pc 0x1200
alpha step 2
puts "icswx.: CR [alpha thread 0 display gpr 15]"
alpha cycle 10
show_bytes target 0x31000 32
show_bytes CSB 0x20000 16
puts "PBIC 0x0D0: [alpha thread 0 display gpr 5]"
alpha quit
