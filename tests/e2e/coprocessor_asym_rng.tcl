fconfigure stdout -buffering line
# Requests from a hypervisor-state guest to the big-number and random-number engines: a 192-bit
# modular exponentiation compared with the same power computed here, an even modulus refused at
# entry, 64 random bits, a target too small for them, random bits served by the in-simulator
# client of the external-engine proxy, and a random-number request from supervisor state.
proc put_words {address words} {
    foreach w $words {
        alpha memory set $address word $w
        incr address 4
    }
}
proc put_number {address bytes value} {
    for {set i [expr {$bytes - 1}]} {$i >= 0} {incr i -1} {
        alpha memory set [expr {$address + $i}] 1 [expr {$value & 0xFF}]
        set value [expr {$value >> 8}]
    }
}
proc bytes_of {address count} {
    set out {}
    for {set i 0} {$i < $count} {incr i} {
        append out [format %02x [alpha memory display [expr {$address + $i}] 1]]
    }
    return $out
}
proc modexp {a b n} {
    set r 1
    while {$b > 0} {
        if {$b & 1} { set r [expr {($r * $a) % $n}] }
        set a [expr {($a * $a) % $n}]
        set b [expr {$b >> 1}]
    }
    return $r
}
# A request block at address: status block csb (AT set), CRB byte 17 = size, direct target.
proc request {address csb size target count} {
    put_words [expr {$address + 8}] [list 0 [format 0x%08X [expr {$csb | 2}]]]
    put_words [expr {$address + 16}] [list [format 0x%08X [expr {$size << 16}]] 0 0 0]
    put_words [expr {$address + 32}] [list 0 $count 0 $target]
}
proc icswx {rs block} {
    alpha thread 0 set gpr 13 $rs
    alpha thread 0 set gpr 14 $block
    alpha thread 0 set spr pc 0x1200
    alpha step 2
    alpha cycle 10
    return [alpha thread 0 display gpr 15]
}
define machine myrrin alpha
alpha pbic create pbic 0 5 0x6000000000 0x6000003FFF
puts [alpha cop create cop 5 aacx 1]
puts [alpha cop create cop 5 rngx 1]
puts [alpha cop create cop 5 rngx 2 true]
# icswx. r13,0,r14; mfcr r15; b .
put_words 0x1200 {0x7DA0732D 0x7DE00026 0x48000000}
alpha config_on
alpha thread 0 set spr msr 0x9000000000000000

set A 0x0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF
set B 0x10001
set N 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF
request 0x3000 0x20000 0x10 0x31000 32
put_number 0x20028 24 $A
put_number 0x20048 24 $B
put_number 0x20068 24 $N
puts "A^B mod N: CR [icswx 0x00020022 0x3000]"
puts "target: [bytes_of 0x31000 32]"
puts "matches: [expr {[bytes_of 0x31000 32] eq [format %064llx [modexp $A $B $N]]}]"
puts "CSB: [bytes_of 0x20000 16]"
put_number 0x20068 24 [expr {$N - 1}]
puts "even N, Montgomery: CR [icswx 0x00020021 0x3000]"

request 0x3100 0x20100 0 0x31100 8
alpha memory set 0x31100 word 0xEEEEEEEE
alpha memory set 0x31104 word 0xEEEEEEEE
puts "random: CR [icswx 0x00390002 0x3100]"
puts "written: [expr {[bytes_of 0x31100 8] ne {eeeeeeeeeeeeeeee}}] CSB: [bytes_of 0x20100 4]"
request 0x3200 0x20200 0 0x31200 7
alpha memory set 0x31200 word 0xEEEEEEEE
alpha memory set 0x31204 word 0xEEEEEEEE
puts "7-byte target: CR [icswx 0x00390002 0x3200]"
puts "target: [bytes_of 0x31200 8] CSB: [bytes_of 0x20200 4]"

request 0x3300 0x20300 0 0x31300 8
alpha memory set 0x31300 word 0xEEEEEEEE
alpha memory set 0x31304 word 0xEEEEEEEE
puts "through the proxy: CR [icswx 0x00390004 0x3300]"
puts "written: [expr {[bytes_of 0x31300 8] ne {eeeeeeeeeeeeeeee}}] CSB: [bytes_of 0x20300 4]"

# Outside hypervisor state the Ervik icswx rules let CT 57 through when ACOP allows it.
alpha thread 0 set spr msr 0x8000000000000000
alpha thread 0 set spr acop 0x40
request 0x3400 0x20400 0 0x31400 8
puts "supervisor state: CR [icswx 0x00390002 0x3400] CSB: [bytes_of 0x20400 4]"
alpha quit
