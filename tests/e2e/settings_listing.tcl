fconfigure stdout -buffering line
# The listing of every setting a machine's models read ("display config -settings"): each key with
# its value, its default for the machine and its thread count, what it takes and its meaning. Every
# key of the timing models and of the processor has the last two, so that a key a model starts to
# read without a meaning fails here; a prefix keeps the keys that start with it; the defaults that
# follow the thread count are those of the machine's.
proc settings {threads {extra {}} {prefix {}}} {
    define dup myrrin c
    c config processor/number_of_threads $threads
    foreach {key value} $extra { c config $key $value }
    define machine c m
    set listing [m display config -settings {*}$prefix]
    m quit
    c quit
    set found [dict create]
    foreach line [split [string trimright $listing \n] \n] {
        if {![regexp {^(\S+) = (.*)$} $line -> key rest]} { puts "not a setting line: $line" }
        dict set found $key $rest
    }
    return $found
}

set modelled {cache ciu ncu core bus mu dram sport smpport hub chip mcache probability processor}
foreach threads {1 2 8} {
    set keys 0
    set missing {}
    dict for {key rest} [settings $threads] {
        if {[lindex [split $key /] 0] ni $modelled} continue
        incr keys
        set parts [split [string map {"; " \x1F} $rest] \x1F]
        if {[llength $parts] < 3 || [lindex $parts 1] eq "" || [lindex $parts end] eq "-"} { lappend missing $key }
    }
    puts "$threads threads: more than 1000 model keys [expr {$keys > 1000}], without a meaning or range: [expr {[llength $missing] ? $missing : "none"}]"
}

set s [settings 1 {cache/l1d/size 16K}]
foreach key {cache/l1d/size cache/l1d/rep_mode core/bp_type processor/type memory_size} {
    puts "$key = [dict get $s $key]"
}
foreach threads {1 2 8} {
    puts "$threads threads: core/num_gcts = [lindex [split [dict get [settings $threads] core/num_gcts] {;}] 0]"
}
set l1d [settings 1 {} cache/l1d/]
puts "prefix cache/l1d/: [dict size $l1d] keys, all of them under it [expr {[llength [lsearch -all -not [dict keys $l1d] cache/l1d/*]] == 0}]"
define dup myrrin c
define machine c m
puts "usage: [catch {m display config -settings a b} message] $message"
