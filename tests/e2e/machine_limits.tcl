fconfigure stdout -buffering line
# Topologies the machine cannot hold are refused with one error before anything is made; a good
# one is built afterwards.
define dup myrrin cfg
foreach cpus {0x7fffffffffffffff -1 -4096 -2147483649 0 4096} {
    cfg config cpus $cpus
    puts "cpus $cpus: [catch {define machine cfg m} r] <$r>"
}
# A count that is not a number is refused once, as not a number (not again as the 0 it reads as).
foreach {key value} {cpus "2 " chips x processor/number_of_threads "2 " chip/cores_per_chip 1x} {
    define dup myrrin bad
    bad config $key $value
    puts "$key \"$value\": [catch {define machine bad m} r] <$r>"
    bad quit
}
cfg config cpus 1
cfg config processor/number_of_threads 600
puts "threads 600: [catch {define machine cfg m} r] <$r>"
# A core runs at most 8 threads: more come as more cores.
cfg config processor/number_of_threads 16
puts "threads 16: [catch {define machine cfg m} r] <$r>"
cfg config processor/number_of_threads 1
cfg config cpus 4
puts "cpus 4: [catch {define machine cfg m} r] <$r>"
m quit
# "chips" and "number_of_MCMs" are one count, the machine's chips: either one raised alone makes
# that many chips, each with its cores, memory map and memory controller; two different counts
# above 1 are refused.
cfg config cpus 1
cfg config chips 2
cfg config number_of_MCMs 3
puts "chips 2, number_of_MCMs 3: [catch {define machine cfg m} r] <$r>"
foreach {chips mcms} {2 1 1 2 2 2} {
    cfg config chips $chips
    cfg config number_of_MCMs $mcms
    define machine cfg m
    puts "chips $chips, number_of_MCMs $mcms: [m display number_of_MCMs] chips, [m display number_of_cpus] cores"
    m quit
}
