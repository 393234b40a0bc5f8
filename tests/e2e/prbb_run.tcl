fconfigure stdout -buffering line
# The probability traffic model: rates read from a rate file drive every thread's requests until
# cycles_to_run, and the run stops stop_delay cycles later (plus at most one request gap); the
# configuration listing ("probability display setting", which the host-tables plug-in attaches); a missing
# rate file refuses the machine and shares that do not add up to the totals end the program (child
# runs).
proc write {name text} { set f [open $name w]; puts -nonewline $f $text; close $f }
# One row per rate, the same value in every column (one column per thread count).
proc rates {pairs} {
    set text "# path rates in percent\n"
    foreach {row value} $pairs { append text "$row = [join [lrepeat 16 $value] {, }]\n" }
    return $text
}
set good {dLdMissL2 2.0 StMissL2 1.0 StHitL2BGkill 0.2 StHitL2DClaim 0.3 LdMem 2.0 StMem 0.5}
write r.mmr [rates $good]
# 0.2% more memory loads than the totals allow: the shares add up to 3.2% against 3.0%.
write bad.mmr [rates {LdMissL2 2.0 StMissL2 1.0 StHitL2BGkill 0.2 StHitL2DClaim 0.3 LdMem 2.2 StMem 0.5}]

proc machine {name file} {
    define dup myrrin $name
    $name config probability true
    $name config probability/mmr_file $file
    $name config probability/cycles_to_run 1000
    $name config probability/stop_delay 10000
    define machine $name m
}
proc child {file} {
    write child.tcl "define dup myrrin pc\npc config probability true\npc config probability/mmr_file $file\ndefine machine pc m\nm quit\n"
    catch {exec [info nameofexecutable] -r -f child.tcl 2>@1} out
    return $out
}

machine pc r.mmr
m plugin load normal $::env(QUARN_HOST_TABLES)
m probability display setting
m go
puts [m display mode]
regexp {[0-9]+} [m display cycles] cycles
puts "stopped after cycles_to_run and stop_delay: [expr {$cycles >= 11000 && $cycles < 11000 + 500}]"
m quit

set out [child nothere.mmr]
# A missing rate file refuses the machine, by the key that names it.
puts "missing: [regexp -line {Couldn't open MMR file: nothere.mmr \(probability on needs probability/mmr_file, a readable file of miss rates\)} $out]"
set out [child bad.mmr]
puts "mismatch: [regexp -line {^FATAL INTERNAL ERROR: .*accumulated\(0\.03200\) != miss_rate\(0\.03000\)$} $out]"
puts done
