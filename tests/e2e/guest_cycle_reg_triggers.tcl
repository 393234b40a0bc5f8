# args: -t
fconfigure stdout -buffering line
# Register triggers on a guest program in SIMPLE and in CYCLE on a one-thread core (reg_watch: 50
# turns that read r10 four times and write it with a new value, write r12 with 7 each turn, then
# r12 with 0). In CYCLE the triggers an instruction in flight meets fire when it completes, from
# its operand and result slots; both modes must fire the same triggers with the same texts:
# 200 reads and 50 writes of r10, a match of r10 at 25, and two writes of r12 that change its
# value (0 to 7, 7 to 0), not one per write.
proc on_trigger {kind args} {
    global log count
    incr count($kind)
    lappend log "$kind $args"
}
file copy -force $env(QUARN_GUEST_DIR)/reg_watch_be64 reg_watch
foreach mode {simple cycle} {
    set log {}
    array unset count
    foreach kind {r10_read r10_write r10_match r12_write} { set count($kind) 0 }
    define dup myrrin cfg_$mode
    cfg_$mode config standalone_app on
    cfg_$mode config memory_size 512M
    cfg_$mode config processor/number_of_threads 1
    define machine cfg_$mode m
    m load elf reg_watch
    m cpu 0 trigger gpr 10 read {on_trigger r10_read}
    m cpu 0 trigger gpr 10 write {on_trigger r10_write}
    m cpu 0 trigger gpr 10 match {on_trigger r10_match} 25
    m cpu 0 trigger gpr 12 write {on_trigger r12_write}
    if {$mode eq "cycle"} { m mode cycle }
    m go
    set counts {}
    foreach kind {r10_read r10_write r10_match r12_write} { lappend counts "$kind=$count($kind)" }
    puts "$mode: [join $counts { }]"
    puts "$mode r12: [lsearch -all -inline $log r12_write*]"
    set run($mode) $log
    m quit
}
if {$run(simple) eq $run(cycle)} {
    puts "logs agree: [llength $run(simple)] firings"
} else {
    foreach a $run(simple) b $run(cycle) {
        if {$a ne $b} { puts "logs differ: {$a} in SIMPLE, {$b} in CYCLE"; break }
    }
}
