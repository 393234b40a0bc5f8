fconfigure stdout -buffering line
# Instruction profiles of one program in SIMPLE and in TURBO: translated code counts each
# instruction with one increment, the interpreter per execution. The rows of the instructions
# that ran (EA, PA, COUNT, ENCODING, DISASSEMBLY) are the same in both modes.
set dir $env(QUARN_PLUGIN_DIR)
file copy -force $env(QUARN_GUEST_DIR)/fib_be64 fib
define dup myrrin base
base config standalone_app on
base config memory_size 512M
foreach mode {simple turbo} {
    define machine base m_$mode
    m_$mode plugin load normal $dir/test_plugin_normal.so +trc
    m_$mode load elf fib
    m_$mode trc prof on
    m_$mode mode $mode
    m_$mode go
    set count($mode) [m_$mode display instruction_count]
    m_$mode trc prof off
    file rename iprofile.[pid].txt profile_$mode
    m_$mode plugin unload $dir/test_plugin_normal.so
    m_$mode quit
}
proc rows {name} {
    set f [open $name]
    set lines [split [string trimright [read $f]] "\n"]
    close $f
    set rows {}
    foreach line $lines {
        if {[regexp {^prof \d+ (0x[0-9a-f]+) (0x[0-9a-f]+) (\d+) (0x[0-9A-F]{8}) (\{.*\})$} $line -> ea pa count word text]
            && $count > 0} {
            lappend rows "$pa $ea $count $word $text"
        }
    }
    return [lsort $rows]
}
set simple [rows profile_simple]
set turbo [rows profile_turbo]
puts "rows: [expr {[llength $simple] > 100}] equal in number: [expr {[llength $simple] == [llength $turbo]}]"
set first none
foreach a $simple b $turbo {
    if {$a ne $b} {
        set first "SIMPLE <$a> TURBO <$b>"
        break
    }
}
puts "first difference: $first"
foreach mode {simple turbo} {
    set total 0
    foreach row [set $mode] { incr total [lindex $row 2] }
    puts "$mode counts sum to the instructions run: [expr {$total == $count($mode)}]"
}
