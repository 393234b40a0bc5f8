fconfigure stdout -buffering line
# The coprocessor units of a machine made from the command line: a PBIC and its coprocessors, the
# listing and displays, the memory map with the PBIC and compression windows, and the XSCOM
# window with its base rounded or refused.
define machine myrrin alpha
foreach cmd {
    {alpha pbic create pbic 0 5 0x6000000000 0x6000003FFF}
    {alpha pbic create pbic 0 5 0x6000000000 0x6000003FFF}
    {alpha cop create cop 5 sacx 1}
    {alpha cop create cop 5 cmpx 1}
    {alpha cop create cop 5 hfix 2}
    {alpha pbic display cop_num 5}
    {alpha pbic display cop_ct 5 1}
    {alpha xscom create 0x800000001}
    {alpha xscom create 0x100}
} {
    puts "$cmd: [catch $cmd r] <$r>"
}
alpha cop list
alpha pbic display pbic 0
foreach line [split [alpha display memorymap] "\n"] {
    if {[regexp {pbic|CMP|XSCOM} $line]} { puts $line }
}
alpha quit
