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
