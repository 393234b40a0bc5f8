fconfigure stdout -buffering line
# cache_checksum on a machine of two chips with one core each: the core is on chip 0 and the
# program (at 256M of 512M split between the chips) is homed on chip 1's memory controller, so
# every miss crosses the SMP ports. In FULL mode, with each SMP port model, the program prints
# SIMPLE's checksum after as many instructions, the buses saw requests from the other chip and the
# ports snooped them; the same holds with a memory-side cache and address translation in the memory
# controllers. Each machine runs in a quarn of its own: the host-tables plug-in, which
# attaches the statistics tables, loads once per process.
file copy -force $env(QUARN_GUEST_DIR)/cache_checksum_be64 prog
set child {
    fconfigure stdout -buffering line
    define dup myrrin c
    c config standalone_app on
    c config memory_size 512M
    c config number_of_MCMs 2
    c config sport/new_model @MODEL@
    c config processor/number_of_threads 1
    @EXTRA@
    define machine c m
    m plugin load normal $env(QUARN_HOST_TABLES)
    m load elf prog
    if {"@MODE@" ne "simple"} { m mode @MODE@ }
    m go
    puts "RESULT model @MODEL@ @MODE@@NAME@: [m display instruction_count] instructions"
    if {"@MODE@" ne "simple"} {
        m bus stats print
        m @TABLE@ stats print
    }
    m quit
}
# The count a statistics line of the output gives, 0 without the line.
proc count {output pattern} {
    if {[regexp $pattern $output -> n]} { return $n }
    return 0
}
set controllers {c config mcache/size 1M; c config mcache/write_fill 1; c config mu/do_sw_xlate 1}
foreach {model table pattern modes} {
    0 sport {Snoops: +([0-9]+)} {simple full}
    1 smpport {Node snoops: +([0-9]+)} {simple full}
    0 sport {Snoops: +([0-9]+)} {full-controllers}
} {
    foreach mode $modes {
        set extra [expr {$mode eq "full-controllers" ? $controllers : ""}]
        set name [expr {$mode eq "full-controllers" ? " with cache and translation" : ""}]
        if {$mode eq "full-controllers"} { set mode full }
        set f [open child.tcl w]
        puts $f [string map [list @MODEL@ $model @MODE@ $mode @TABLE@ $table @EXTRA@ $extra @NAME@ $name] $child]
        close $f
        set output [exec [info nameofexecutable] -r -f child.tcl </dev/null 2>@1]
        foreach line [split $output \n] {
            if {[regexp {^RESULT (.*)} $line -> text]} {
                puts $text
            } elseif {[string match {*checksum*} $line]} {
                puts $line
            }
        }
        if {$mode ne "simple"} {
            puts "requests from the other chip: [expr {[count $output {External requests: ([0-9]+)}] > 0}]"
            puts "snooped by the ports: [expr {[count $output $pattern] > 0}]"
        }
    }
}
