# args: -o sim.log
fconfigure stdout -buffering line
# A switch out of CYCLE mode takes effect when the core's fetch stage takes it up and its pipeline
# has drained, which a step of one instruction may not reach. A request made after such a step
# does not replace the switch on its way: the machine goes to SIMPLE, then to CYCLE, and the
# program ends as its SIMPLE run does, in CYCLE mode. The modes the machine entered are read from
# its notices in the output file: the instruction count and the final mode alone would be the same
# had the request replaced the switch to SIMPLE.
source [file join $env(QUARN_E2E_SUPPORT) sim_log.tcl]
proc entered {} {
    set modes {}
    foreach line [sim_log_lines] {
        if {[regexp {Simulator now in ([A-Z_]+) mode} $line -> mode]} { lappend modes $mode }
    }
    return [expr {[llength $modes] ? $modes : "none"}]
}
file copy -force $env(QUARN_GUEST_DIR)/hello_glibc_be64 hello
define dup myrrin one
one config standalone_app on
one config memory_size 512M
one config processor/number_of_threads 1
define machine one m
m load elf hello
m go
set simple [m display instruction_count]
m quit
define machine one m
m load elf hello
m step 2998
m mode cycle
m step 100
puts "entered: [entered]"
m mode simple
m step 1
puts "cycle: [catch {m mode cycle} message] <$message>"
puts [m display mode]
m step 1
puts [m display mode]
m go
puts "entered after the requests: [entered]"
puts "instructions as in SIMPLE: [expr {[m display instruction_count] == $simple}]"
puts "at the end: [m display mode]"
m quit
