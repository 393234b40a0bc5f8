fconfigure stdout -buffering line
# Requests to the compression coprocessor from a hypervisor-state guest: compression with and
# without the Adler-32 trailer, decompression of one whole stream with a good and a bad trailer,
# and guest accesses to the unit's register window at PBIC base + 0x1000.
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
alpha cop create cop 5 cmpx 1

# A: FC 0 (RS 0x8) of "abc", status block at 0x20000 (AT set), 32-byte target at 0x31000.
put_words 0x3008 {0x00000000 0x00020002 0x00000000 0x00000003 0x00000000 0x00030000}
put_words 0x3020 {0x00000000 0x00000020 0x00000000 0x00031000}
# B: FC 1 (RS 0x9) of "abc", status block at 0x20400, target at 0x31100.
put_words 0x3088 {0x00000000 0x00020402 0x00000000 0x00000003 0x00000000 0x00030000}
put_words 0x30A0 {0x00000000 0x00000020 0x00000000 0x00031100}
put_words 0x30000 {0x61626300}
# C: FC 2 (RS 0xA), only request (w = 0x300) of the stream with its trailer at 0x33000, status
# block at 0x20800 with its parameter block behind it, 16-byte target at 0x32000.
put_words 0x3104 {0x00000300 0x00000000 0x00020802 0x00000000 0x00000009 0x00000000 0x00033000}
put_words 0x3120 {0x00000000 0x00000010 0x00000000 0x00032000}
put_words 0x33000 {0x4B4C4A06 0x00024D01 0x27000000}
put_words 0x20810 {0xEEEEEEEE 0xEEEEEEEE 0xEEEEEEEE 0xEEEEEEEE}
# D: as C with the last trailer byte changed, status block at 0x20C00.
put_words 0x3184 {0x00000300 0x00000000 0x00020C02 0x00000000 0x00000009 0x00000000 0x00033100}
put_words 0x31A0 {0x00000000 0x00000010 0x00000000 0x00032100}
put_words 0x33100 {0x4B4C4A06 0x00024D01 0x28000000}

# icswx. r13,0,r14; mfcr r21; icswx. r19,0,r16; mfcr r22; icswx. r20,0,r17; mfcr r23;
# icswx. r20,0,r18; then all ones written to and read back from 0x080 and 0x090 of the window:
# std r7,0x80(r3); ld r8,0x80(r3); std r7,0x90(r3); ld r9,0x90(r3); b .
put_words 0x1200 {0x7DA0732D 0x7EA00026 0x7E60832D 0x7EC00026 0x7E808B2D 0x7EE00026 0x7E80932D}
put_words 0x121C {0xF8E30080 0xE9030080 0xF8E30090 0xE9230090 0x48000000}
foreach {r v} {3 0x6000001000 7 0xFFFFFFFFFFFFFFFF 13 0x8 14 0x3000 16 0x3080 17 0x3100 18 0x3180 19 0x9 20 0xA} {
    alpha thread 0 set gpr $r $v
}
alpha config_on
alpha thread 0 set spr msr 0x9000000000000000
alpha thread 0 set spr pc 0x1200
alpha cycle 40

foreach {r label} {21 A 22 B 23 C} {
    puts "$label icswx.: CR [alpha thread 0 display gpr $r]"
}
show_bytes "A target" 0x31000 10
show_bytes "A CSB" 0x20000 16
show_bytes "B target" 0x31100 6
show_bytes "B CSB" 0x20400 16
show_bytes "C target" 0x32000 4
show_bytes "C CSB" 0x20800 32
show_bytes "D CSB" 0x20C00 8
puts "CMP 0x080: [alpha thread 0 display gpr 8]"
puts "CMP 0x090: [alpha thread 0 display gpr 9]"
alpha quit
