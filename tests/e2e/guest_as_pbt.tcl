fconfigure stdout -buffering line
# The AS message unit reached from Tcl through the host-tables plug-in ("as create {base} [freq]" on
# the selected chip): a guest program (as_pbt) programs the unit through its register window and
# sends two messages with "pbt."; the unit's job copies them into the receive window's FIFO in the
# guest's memory, one 128-byte entry after the other. The script reads the unit's registers through
# the memory map afterwards: window 1 delivered two messages, window 5's FIFO offset advanced by
# two entries. The unit runs at the frequency given: at 200 kHz the same program polls far longer
# than at the default 200 MHz. Bad words are refused with a message.
file copy -force $env(QUARN_GUEST_DIR)/as_pbt_be64 prog
define dup myrrin base
base config standalone_app on
base config memory_size 512M

proc run {frequency} {
    global env
    define machine base m
    if {$frequency eq ""} {
        m plugin load normal $env(QUARN_HOST_TABLES)
        puts "create: [catch {m as create 0x80000000} r] <$r>"
    } else {
        puts "create at $frequency: [catch {m as create 0x80000000 $frequency} r] <$r>"
    }
    m load elf prog
    m go
    set count [m display instruction_count]
    puts "exit status [m display gpr 3]"
    return $count
}

set fast [run ""]
puts "window 1 delivered: [m memory display 0x80010248 8]"
puts "window 5 FIFO offset: [m memory display 0x80020A18 8]"
foreach command {
    {m as create}
    {m as create 0}
    {m as create zz}
    {m as create 0x80000000 0}
    {m as create 0x80000000 fast}
    {m as create 0x80000000 1G extra}
    {m mcm 0 as create 0x80000000}
} {
    puts "$command: [catch $command r] <$r>"
}
m quit

set slow [run 200K]
m quit
puts "the slower unit keeps the program polling longer: [expr {$slow - $fast > 10000}]"

# A chip without a unit: the program finds none.
define machine base m
m load elf prog
m go
m quit
