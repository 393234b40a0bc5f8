# Shared by the script tests that hand-assemble guest code: D-form and DS-form instruction words
# (ld 58, std 62, lwz 32) and words written into guest memory. Sourced through QUARN_E2E_SUPPORT.

proc ds {op rt ra d} {
    return [format 0x%08X [expr {($op << 26) | ($rt << 21) | ($ra << 16) | ($d & 0xFFFF)}]]
}

# Writes the 32-bit words to machine m's memory from address on.
proc put_words {m address words} {
    foreach w $words {
        $m memory set $address word $w
        incr address 4
    }
}
