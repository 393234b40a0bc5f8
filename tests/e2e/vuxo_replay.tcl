fconfigure stdout -buffering line
# The trace-driven traffic model: without traces the run drains and stops; binary and text traces
# loaded through "load vuxo" (the host-tables plug-in adds it) replay into the cache hierarchy;
# statistics markers, unsupported and zero-length records, and the load command's refusals. Each
# replay runs in a child quarn whose output the script searches.

source [file join $env(QUARN_E2E_SUPPORT) vuxo_traces.tcl]
proc count {pattern text} { return [regexp -all -line -- $pattern $text] }

# No trace: the run waits 1,000,000 base cycles and stops.
define dup myrrin pc
pc config vuxo true
define machine pc m
m go
puts "no trace: [m display ticks]"
m quit

set marker {0 3 7 1 0xdeadcafebabef}
# Three loads (8, 100 and 200 bytes) between two markers; an eieio of 60000 cycles lets them finish.
set loads [list $marker {0 2 8 10 0x1000} {0 2 100 10 0x2234} {0 2 200 10 0x3234} {0 13 8 60000 0} $marker]
write_binary t.vx $loads
write_text t.txt $loads
foreach {what settings file} {binary {} t.vx text {{vuxo/format text}} t.txt} {
    set out [replay $settings "m load vuxo $file"]
    puts "$what: [count {^Successfully loaded vuxo file #1$} $out] loaded,\
          [count {^current cycle is [0-9]+$} $out] markers,\
          [count {^\*+Start of cache statistics} $out] cache [count {^\*+Start of bus statistics} $out] bus\
          [count {^\*+Start of MU statistics} $out] MU statistics,\
          [count {^Cache-summary:: Data-LOAD +3$} $out] with three loads of\
          [count {^Cache-summary::   Hit_LMEM +3 .* bytes: 128.00$} $out] 128 bytes,\
          [count {End of trace file} $out] stop"
}
# The stop comes 1,000,000 base cycles after the last record.
write_binary one.vx {{0 2 8 10 0x1000}}
regexp {ticks ([0-9]+)t} [replay {} "m load vuxo one.vx"] -> ticks
puts "one record then drain: [expr {$ticks == 32 * (10 + 1000000)}]"

write_binary mmio.vx {{0 11 8 1 0x1000}}
set out [replay {} "m load vuxo mmio.vx"]
puts "mmio: [count {^FATAL ERROR: [0-9]+: 3: Vuxoz: Unsupported req LOAD_MMIO$} $out]\
      [count {Execution stopped: Quarn Error} $out]"

write_binary zero.vx {{0 2 0 1 0x1000} {0 2 8 1 0x2000}}
set out [replay {} "m load vuxo zero.vx"]
puts "zero length: [count {^WARNING: I found 1 records whose length field was 0!!!$} $out]"

# The load command: a file that cannot be opened ends it (the file after it is not loaded), an
# unreadable header is refused, and so is the eleventh trace, which finds every slot taken.
set f [open bad.vx w]; puts -nonewline $f "Vuxo\nHeaderLength: 0x40\n"; close $f
set out [replay {} "puts \"code \[catch {m load vuxo one.vx nothere.vx one.vx}\]\"
    puts \"code \[catch {m load vuxo bad.vx}\]\"
    puts \"code \[catch {m load vuxo [lrepeat 10 one.vx]}\]\""]
foreach line [split $out \n] {
    if {[regexp {vuxo file|^code} $line]} { puts $line }
}
define dup myrrin off
define machine off o
o plugin load normal $::env(QUARN_HOST_TABLES)
catch {o load vuxo one.vx}
o quit
puts done
