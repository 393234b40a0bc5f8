fconfigure stdout -buffering line
# The listing of every setting a machine's models read ("display config -settings"): each key with
# its value, its default for the machine and its thread count, what it takes and its meaning. Every
# key of the timing models and of the processor has the last two, so that a key a model starts to
# read without a meaning fails here, and so does a number without a domain or a value outside its
# domain; a prefix keeps the keys that start with it (one that none starts with fails); the
# defaults that follow the thread count are those of the machine's.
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

# A number, size or frequency the listing gives no domain for: what its reader takes, unchecked.
set unbounded {
    "a number (decimal, 0x hex or 0 octal, where a leading minus counts down from 2^64)"
    "a size (bytes in decimal, 0x hex or 0 octal, with K, M, G or T in either case)"
    "a frequency (Hz in decimal, 0x hex or 0 octal, with K, M or G in either case) or a ratio n/d of the processor clock"
}
set modelled {cache ciu ncu core bus mu dram sport smpport hub chip mcache probability processor}
foreach threads {1 2 8} {
    set keys 0
    set missing {}
    set numeric {}
    dict for {key rest} [settings $threads] {
        set parts [split [string map {"; " \x1F} $rest] \x1F]
        set takes [lindex $parts 1]
        if {[lindex $parts 1] in $unbounded} { lappend missing $key }
        set value [lindex [split [lindex $parts 0] " "] 0]
        if {$value ne "" && [regexp {^(a number|a size|a frequency|a 64-bit|a power of 2|[0-9]+ \(the only)} $takes]} {
            lappend numeric $key $value
        }
        if {[lindex [split $key /] 0] ni $modelled} continue
        incr keys
        if {[llength $parts] < 3 || [lindex $parts 1] eq "" || [lindex $parts end] eq "-"} { lappend missing $key }
    }
    puts "$threads threads: more than 1000 model keys [expr {$keys > 1000}], without a meaning or range: [expr {[llength $missing] ? [lsort -unique $missing] : "none"}]"
    # Every value the listing gives lies in the key's domain: a machine with each numeric key set
    # to it is made.
    define dup myrrin every
    every config processor/number_of_threads $threads
    foreach {key value} $numeric { every config $key $value }
    set made [catch {define machine every e} message]
    if {!$made} { e quit }
    every quit
    puts "$threads threads: more than 900 numeric keys [expr {[llength $numeric] / 2 > 900}], each set to its listed value: [expr {$made ? "refused: $message" : "accepted"}]"
}

set s [settings 1 {cache/l1d/size 16K}]
# A key that takes names offers only names a value can be: no empty choice.
set empty {}
dict for {key rest} $s {
    if {[regexp {; one of ([^;]*);} $rest -> names] && "" in [split [string map {", " ,} $names] ,]} { lappend empty $key }
}
puts "choices with an empty name: [expr {[llength $empty] ? $empty : "none"}]; mu/read_early_start = [dict get $s mu/read_early_start]"
foreach key {cache/l1d/size cache/l1d/rep_mode core/bp_type processor/type memory_size} {
    puts "$key = [dict get $s $key]"
}
# The machine's own settings say what they take as the models' do: a number with its range, a
# switch, a size, a decimal number; the keys that take text are names and lists of units.
foreach key {cpus turbo/maximum htm/cache_lines_log2 cache_block_size processor/mask/XER
             processor/initial/PVR memory_alloc_size enable_rtas_support machine_option/NO_ROM cpi} {
    puts "$key = [dict get $s $key]"
}
set text {}
dict for {key rest} $s {
    if {[lindex [split [string map {"; " \x1F} $rest] \x1F] 1] eq "text"} { lappend text $key }
}
puts "keys that take text: $text"
foreach threads {1 2 8} {
    puts "$threads threads: core/num_gcts = [lindex [split [dict get [settings $threads] core/num_gcts] {;}] 0]"
}
set l1d [settings 1 {} cache/l1d/]
puts "prefix cache/l1d/: [dict size $l1d] keys, all of them under it [expr {[llength [lsearch -all -not [dict keys $l1d] cache/l1d/*]] == 0}]"
# The memory units' clocks and interleave as the memory units take them (the bus reads the
# interleave too, for its own bit).
set mu [settings 1 {} mu/]
foreach key {mu/frequency mu/pin_frequency mu/interlv_policy} { puts "$key = [dict get $mu $key]" }
define dup myrrin c
define machine c m
puts "usage: [catch {m display config -settings a b} message] $message"
puts "no key: [catch {m display config -settings nosuch/} message] $message"
