fconfigure stdout -buffering line
# Instruction profiles of one program in SIMPLE and in TURBO: translated code counts each
# instruction with one increment, the interpreter per execution. The rows of the instructions
# that ran (EA, PA, COUNT, ENCODING, DISASSEMBLY) are the same in both modes.
source $env(QUARN_E2E_SUPPORT)/trace_runs.tcl
file copy -force $env(QUARN_GUEST_DIR)/fib_be64 fib
standalone_base base
foreach mode {simple turbo} {
    set count($mode) [traced_run base m_$mode $mode fib {} \
        {$M trc prof off; file rename iprofile.[pid].txt profile_$mode} {$M trc prof on}]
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
puts "first difference: [first_difference $simple $turbo SIMPLE TURBO]"
foreach mode {simple turbo} {
    set total 0
    foreach row [set $mode] { incr total [lindex $row 2] }
    puts "$mode counts sum to the instructions run: [expr {$total == $count($mode)}]"
}
