fconfigure stdout -buffering line
# A PC set from outside with its low two bits set: CYCLE fetches the word it lies in, as the
# functional engines do, and a step ends (it used to fetch a block of no whole word for ever).
file copy -force $env(QUARN_GUEST_DIR)/hello_sc_be64 hello
define dup myrrin c
c config memory_size 512M
c config processor/number_of_threads 1
set n 0
proc after_step {pc} {
    global n
    define machine c m[incr n]
    m$n load elf hello
    m$n mode cycle
    m$n thread 0 set spr pc $pc
    m$n step 1
    set result "pc [m$n thread 0 display spr pc] instructions [m$n display instruction_count]"
    m$n quit
    return $result
}
set aligned [after_step 0x10000100]
puts "from 0x10000100: $aligned"
foreach pc {0x10000101 0x10000103} {
    puts "from $pc as from 0x10000100: [expr {[after_step $pc] eq $aligned}]"
}
