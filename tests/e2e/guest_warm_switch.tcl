# args: -o sim.log
fconfigure stdout -buffering line
# The caches after a mode switch hold what the earlier mode left in them: warm_lines loads 64
# scattered lines, stops, and loads them again in the timed mode switched to. The second pass finds
# all 64 in the L1 after a mode that keeps the caches (the warm-up modes, the timed ones, and a
# direct mode passed through after one), and none after a direct mode alone, whose caches were
# never filled. Counted from the cache model's counters: the data loads served anywhere but the L1,
# out of all the data loads the counters saw in the second pass, which must be the 64 that the
# program's loop makes (the program loads nothing else after its stop).
file copy -force $env(QUARN_GUEST_DIR)/warm_lines_be64 prog
# The data loads counted so far: {served elsewhere than the L1, all}.
proc loads {} {
    set missed 0
    set all 0
    dict for {name count} [m cache counters] {
        if {![string match Data-LOAD-* $name]} continue
        incr all $count
        if {$name ne "Data-LOAD-L1"} { incr missed $count }
    }
    return [list $missed $all]
}
set k 0
foreach modes {
    {simple full} {turbo full} {warmup full} {simple_warmup full} {cache_only full} {cycle full}
    {simple cycle} {warmup cycle} {full cycle} {full cache_only} {full simple cycle}
} {
    define dup myrrin warm[incr k]
    warm$k config standalone_app on
    warm$k config memory_size 512M
    warm$k config processor/number_of_threads 1
    define machine warm$k m
    if {$k == 1} { m plugin load normal $env(QUARN_HOST_TABLES) }
    m load elf prog
    if {[lindex $modes 0] ne "simple"} { m mode [lindex $modes 0] }
    m go
    # Each later mode runs one instruction, after which its switch is done.
    foreach mode [lrange $modes 1 end] {
        m mode $mode
        m step 1
    }
    lassign [loads] missed_before all_before
    m go
    lassign [loads] missed all
    puts "[join $modes { -> }]: [expr {$missed - $missed_before}] of [expr {$all - $all_before}] missed the L1"
    m quit
}
