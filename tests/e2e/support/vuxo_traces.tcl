# Shared by the script tests of the trace-driven traffic model: traces written in either form and
# replays in a child quarn. Sourced through QUARN_E2E_SUPPORT.

# A binary trace: the header section and 12-byte records (bus id and type in byte 0, length,
# delta time, address); processors at bus ids 0-3, one I/O agent at 4. Each record is
# {core type length delta-time address}.
set header "Checksum: 0x00000000\nTrace Rec Len: 12\nCPU I/O Byte: 0\nCPU I/O Mask: 0x0F\nType Byte: 0\nType Mask: 0xF0\nLength Byte: 1\nLength Mask: 0xFF\ndTime Bytes: 2-3\nAddress Bytes: 4-11\nCPU ID: 0-3\nI/O ID: 4\n"
proc write_binary {name records} {
    set f [open $name w]
    fconfigure $f -translation binary
    puts -nonewline $f "Vuxo\nHeaderLength: [format 0x%08X [string length $::header]]\n$::header"
    puts -nonewline $f [binary format WuIu 0 0]
    foreach r $records {
        lassign $r core type length dt address
        puts -nonewline $f [binary format cucuSuWu [expr {($type << 4) | $core}] $length $dt $address]
    }
    close $f
}
# The same records as a text trace: a printed header, then one printed record per line.
proc write_text {name records} {
    set f [open $name w]
    puts $f "Vuxo Header:\nRaw header:\n$::header\nEnd Vuxo Header."
    foreach r $records {
        lassign $r core type length dt address
        puts $f [format "A: 0x%016lX Len: %3d TType: %2d (%-16s) Proc: %2d Dt: %5d" $address $length $type V_X $core $dt]
    }
    close $f
}
# Runs a child quarn on a machine m with the model on and the SETTINGS (each "key value"): the
# COMMANDS, "go", then AFTER; returns its output.
proc replay {settings commands {after {puts "ticks [m display ticks]"}}} {
    set f [open child.tcl w]
    puts $f "define dup myrrin pc\npc config vuxo true"
    foreach s $settings { puts $f "pc config $s" }
    puts $f "define machine pc m\nm plugin load normal \$::env(QUARN_HOST_TABLES)"
    puts $f $commands
    puts $f "m go\n$after\nm quit"
    close $f
    catch {exec [info nameofexecutable] -r -f child.tcl 2>@1} out
    return $out
}
