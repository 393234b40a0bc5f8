fconfigure stdout -buffering line
# The commands that place a unit's window refuse an address word that is not a number, naming it,
# instead of reading it as 0, and every refusal says why: a bridge whose page does not fit the
# address space, a second bridge, a PBIC over memory.
define machine myrrin alpha
foreach cmd {
    {alpha phb create garbage}
    {alpha phb create 0xFFFFFFFFFFFFF001}
    {alpha phb create 0x3fe00000}
    {alpha phb create 0x3ff00000}
    {alpha pbic create pbic 0 12 garbage 0x40003000}
    {alpha cop create pbic 0 12 0x40000000 12abc}
    {alpha cop create pbic 0 12 0x0 0x3FFF}
    {alpha xscom create 0x80000000zz}
    {alpha kepl create 0x6000000000 nope 1}
    {alpha kepl create 0x6000000000 0x6100000000 many}
} {
    puts "$cmd: [catch $cmd r] <$r>"
}
alpha quit
