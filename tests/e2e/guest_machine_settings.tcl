fconfigure stdout -buffering line
# The machine's "set" and "display" tables: bit-accurate mode switched on from Tcl makes TURBO's
# results those of SIMPLE on a program whose fast translated forms differ; the heartbeat prints
# during a run; "set" words reach the settings, never "setargs".
file copy -force $env(QUARN_GUEST_DIR)/turbo_exact_be64 turbo_exact
define dup myrrin sa
sa config standalone_app on
sa config memory_size 512M
sa config cpus 1
sa config processor/number_of_threads 1
proc run {mode accurate} {
    define machine sa m
    m load elf turbo_exact
    if {$accurate} { puts "set bit_accurate: [m set bit_accurate on]" }
    puts "display bit_accurate: [m display bit_accurate]"
    if {$mode ne "simple"} { m mode $mode }
    m go
    m quit
}
run simple 0
run turbo 0
run turbo 1
run pturbo 1

define machine sa m
m load elf turbo_exact
puts "set heartbeat: [m set heartbeat 100000]"
m go
puts "set nonsense: [catch {m set nonsense on} r] <[lindex [split $r \n] 0]>"
puts "set bit_accurate maybe: [catch {m set bit_accurate maybe} r] <$r>"
puts "set bit_accurate off: [m set bit_accurate off] [m display bit_accurate]"
puts "display gpr 1 still answers: [regexp {^0x[0-9A-F]{16}$} [m display gpr 1]]"
m quit
