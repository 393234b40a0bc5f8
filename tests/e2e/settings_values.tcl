fconfigure stdout -buffering line
# Each setting takes exactly what the listing says it takes: a value of another form is refused
# when the machine is defined, by the key given and with the reason (an operation set word by word,
# a switch in the spellings it names, a number without blanks or line feeds, a name of its list, a
# trace model's input file), where it once ended the process or was taken as something else; a key
# a model reads is listed back with the value given, whole and on one line; a cache level's size
# is listed with the relation it must meet, and a size that misses it is refused with the nearest
# sizes that work.
proc define_with {settings} {
    define dup myrrin c
    foreach {key value} $settings { c config $key $value }
    set code [catch {define machine c m} message]
    if {!$code} { m quit }
    c quit
    # A long value is shown by its length.
    set shown {}
    foreach {key value} $settings {
        set value [string map {\n \\n} $value]
        lappend shown $key [expr {[string length $value] > 20 ? "<[string length $value] characters>" : "\"$value\""}]
    }
    if {[string length $message] > 400} { set message "[string range $message 0 399]..." }
    return "[join $shown { }] -> $code $message"
}
set long [string repeat F 5000]
foreach settings [list \
    {core/FXU0_lane0_ops {}} [list core/FXU0_lane0_ops $long] {core/group_slot0_ops NOSUCH|abc} \
    {core/LSU0_lane0_ops LD|} {core/LSU0_lane0_ops LD|ST|!STORE_SP} \
    {probability on} {probability ON probability/mmr_file /nonexistent/rates.mmr} \
    {processor_option/KEPL_DISABLE_XLATE maybe} {processor_option/KEPL_DISABLE_XLATE Yes} \
    {cache/chip_pump on} {cache/node_pump TRUE} {processor/TLB_repl_policy 1.5} \
    {processor/TLB_repl_policy random} {cache/l1d/lmq_size { }} [list cache/l1d/lmq_size "8\n"] \
    {lumo_sample_size { }} [list lumo_sample_size "\n5"] {cache/perfect 0x10} {cache/perfect onn} \
    {bus/cpus 64} {cache/l2/frequency 999999937 cache/l3/frequency 1000000007} \
    [list bus/twinring_topology_string $long] {core/num_fpus 1} {chips 2} {chip/cores_per_chip 0} \
    [list on_demand_tag_arrays "\n1"] [list cpi "\n1.5"] {cpi 1.5}] {
    puts [define_with $settings]
}
# A refusal is given whole each time the same value is refused, not only the first time.
foreach n {1 2} { puts "again: [define_with {number_of_MCMs 8 bus/sports 5}]" }

# Listed back as given: a coprocessor's key, and a long text on one line with what it takes.
define dup myrrin c
c config COP/CMPX/buffer_length 57573
c config cache_contained_checker_type "$long\nEND"
define machine c m
puts "COP: [lindex [split [m display config -settings COP/CMPX/buffer_length] \n] 0]"
set line [m display config -settings cache_contained_checker_type]
puts "long value: [string length $line] characters, [llength [split [string trim $line] \n]] line, \"[string range [string trim $line] 5025 5070]\""
puts "switch: [lindex [split [m display config -settings cache/perfect] \n] 0]"
m quit
c quit

# The L2's size with its slices and associativity: the relation in the listing, the nearest sizes
# in the refusal of the mode that builds the caches.
define dup myrrin c
c config cache/l2/size 1M
define machine c m
puts "listing: [lindex [split [m display config -settings cache/l2/size] \n] 0]"
puts "mode: [catch {m mode full} message] $message"
m quit
c quit
# An L3 position the table names but the model does not serve.
define dup myrrin c
c config cache/l3/position To-Hub
define machine c m
puts "L3 position: [catch {m mode full} message] $message"
m quit
c quit

# The forms of a value, by kind, the same for every key of the kind: a whole number in decimal, 0x
# hex or 0 octal (a 64-bit pattern or a signed number with a leading minus too), a size or a
# frequency with one scale letter in either case, a decimal number of digits with a point, an
# exponent and a leading minus, a switch's words and a list's names in any case. Each value is
# taken and listed as given, or refused naming the key: a blank before or after it, a plus, a C
# suffix, stacked or unknown scale letters, inf, nan, a hex float, a ratio with anything after it.
proc form {key value} {
    define dup myrrin c
    c config $key $value
    set code [catch {define machine c m} message]
    if {!$code} {
        set message [lindex [split [lindex [split [m display config -settings $key] \n] 0] {;}] 0]
        m quit
    }
    c quit
    return "  \"[string map {\n \\n \t \\t} $value]\" -> [expr {$code ? "refused: $message" : "taken: $message"}]"
}
foreach {kind key values} {
    number cache/l1d/lmq_size {16 0x10 020 {16 } { 16} 16\t +16 16ull 1e1 08}
    number cpus {2 0x2 {2 } +2}
    pattern processor/mask/XER {-1 0x0000FFFFFFFFFFFF {-1 } +1 --1}
    signed core/FPU0_lane0_iq_reuse_delay {-5 0x5 +5 {-5 }}
    size memory_size {512M 512m 0x20000000 1g {512M } 1kk 1P 512MB}
    size cache/l1d/size {16k 0x4000 {16K } +16K}
    frequency cache/l2/frequency {2G 2g 1/2 0x1/0x2 1/2* 2* {1/ 2} {2G } 2T}
    decimal cpi {1.5 -0.5 .5 1e1 1.5e+06 inf nan +1 0x1p3 {1.5 } 1,5}
    switch cache/perfect {on YES {on } y}
    names cache/l3/shared {Private private PRIVATE { private} {private }}
    names dram/type {DDR2 ddr2}
    names mu/read_early_start {never {}}
} {
    puts "$kind $key:"
    foreach value $values { puts [form $key $value] }
}
