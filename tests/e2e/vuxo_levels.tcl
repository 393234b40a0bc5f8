fconfigure stdout -buffering line
# Traces replayed below the core: at the L1 level ("l1c") the L1 is bypassed, so a second load of
# a line is served by the L2 (at the core level it hits the L1); at the L2 level ("l2c") each
# record is one bus command of the L2: 8 loads are 8 READs of one 128-byte line each, and 9
# stores are 9 CASTOUTs of modified lines whose data reaches memory, 9 memory writes. Each replay
# runs in a child quarn whose output the script searches.
source [file join $env(QUARN_E2E_SUPPORT) vuxo_traces.tcl]
proc replay_at {type file} {
    return [replay [list "vuxo/format text" "vuxo/type $type"] "m load vuxo $file" "m bus stats print\nm mu stats print"]
}
proc value {pattern text} {
    if {[regexp -line -- $pattern $text -> n]} { return $n }
    return none
}

# Two loads of one line between statistics markers; an eieio of 60000 cycles lets them finish.
set marker {0 3 7 1 0xdeadcafebabef}
write_text same.txt [list $marker {0 2 8 10 0x1000} {0 2 8 3000 0x1000} {0 13 8 60000 0} $marker]
foreach type {core l1c} {
    set out [replay_at $type same.txt]
    set served {}
    foreach {-> place} [regexp -all -inline -line {^Cache-summary::   Hit_(\S+) } $out] { lappend served $place }
    puts "$type: [value {^Cache-summary:: Data-LOAD +(\d+)$} $out] loads served at [lrange $served 0 1]"
}

set records {}
for {set i 0} {$i < 8} {incr i} { lappend records [list 0 2 128 10 [expr {0x100000 + $i * 128}]] }
for {set i 0} {$i < 9} {incr i} { lappend records [list 0 3 128 10 [expr {0x200000 + $i * 128}]] }
lappend records {0 13 8 60000 0}
write_text l2.txt $records
set out [replay_at l2c l2.txt]
puts "l2c: [value {^Bus-summary::   Successes: +(\d+)$} $out] READs of\
      [value {^Bus-summary:: READs: +(\d+) KB$} $out] KB in all,\
      [value {^Bus-summary:: CASTOUTs:.*\n.*Successes: +(\d+)$} $out] CASTOUTs;\
      memory reads [value {^MU-summary:: Bus-Reads:(\d+)$} $out], writes [value {^MU-summary:: Bus-Writes:(\d+)$} $out]"
