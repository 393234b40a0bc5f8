fconfigure stdout -buffering line
# Two chips are two chips: a machine of number_of_MCMs 2 (or chips 2: one count) has a memory
# controller on each chip, each serving its chip's half of memory_size, and a load of the other
# chip's memory crosses the SMP ports (first model). The known answer is a chain of dependent loads
# over 4 MB (cache_chase, FULL mode, one-thread core on chip 0, prefetch off, caches far smaller
# than the chain, so every load reads memory):
# - with memory_size 512M the program (at 256M) is homed on chip 1: each line's data crosses an
#   XYZ link, 128 bytes at "xyz_width" 16 bytes a "sport" cycle ("frequency" 1/2: 2 core cycles),
#   16 core cycles, after a request that reached chip 1's controller through a snoop slot
#   ("addr_cycles" 2: 4 core cycles) and before chip 0's bus carries the line again: a load is
#   at least 16 core cycles dearer than with memory_size 1G, where the same addresses are chip 0's;
# - "sport/data_delay" D adds D "sport" cycles to the hop: 20 make 40 core cycles more a load
#   (within 0.85 to 1.05 of it);
# - the ports count a data transfer for each remote line (at least the 2000 timed loads), and
#   next to none for local memory.
# Before, the memory units took the chip count before the machine set it: one controller served
# all of memory, remote and local loads cost the same and no data crossed the ports.
source [file join $env(QUARN_E2E_SUPPORT) cache_timing.tcl]
file copy -force $env(QUARN_GUEST_DIR)/cache_chase_be64 prog
set child {
    fconfigure stdout -buffering line
    define dup myrrin c
    foreach {k v} {standalone_app on processor/number_of_threads 1 cache/prefetch OFF cache/l2/size 64K
        cache/l2/associativity 8 cache/l2/num_slices 1 cache/l2/rep_mode TREE_LRU cache/l3/size 144K
        number_of_MCMs 2 @SETTINGS@} {
        c config $k $v
    }
    define machine c m
    m plugin load normal $env(QUARN_HOST_TABLES)
    m load elf prog
    m setargs chase 128 2000 4M
    m mode full
    m go
    m sport stats print
    m mu display setting
    m quit
}
set runs {remote {memory_size 512M} local {memory_size 1G} remote_delay {memory_size 512M sport/data_delay 20}}
foreach {name settings} $runs {
    set f [open child.tcl w]
    puts $f [string map [list @SETTINGS@ $settings] $child]
    close $f
    set output [exec [info nameofexecutable] -r -f child.tcl </dev/null 2>@1]
    set load($name) ""
    set transfers($name) 0
    regexp -line {chase 4194304 (\d+)$} $output -> c
    if {[info exists c]} { set load($name) [format %.2f [expr {$c / 100.0}]]; unset c }
    regexp -line {^SMPPort-summary:: Data transfers: +(\d+)} $output -> transfers($name)
    set controllers($name) [llength [regexp -all -inline -line {^:::MU-\d+ } $output]]
}
puts "memory controllers: remote $controllers(remote), local $controllers(local)"
band "remote load dearer than local" [format %.2f [expr {$load(remote) - $load(local)}]] 16 40 " cycles"
band "sport/data_delay 20: remote load dearer by" [format %.2f [expr {$load(remote_delay) - $load(remote)}]] 34 42 " cycles"
band "data transfers over the ports, remote" $transfers(remote) 2000 200000
band "data transfers over the ports, local" $transfers(local) 0 100
