fconfigure stdout -buffering line
# Memory sizes whose chunking the host cannot carry are refused when the machine is defined,
# naming memory_alloc_size: 1024G in chunks of 16 bytes (raised to 4K) would need 2^28 chunks,
# whose tables alone took minutes to set up and to release; a chunk this process cannot map
# (its address space limited to 8 GB here, a 64G region in one chunk) used to stop the program
# at its first touch of memory. Sizes within the bounds are made as before.
#
# The child's address space is limited to 8 GB, or to the environment's hard limit when that is
# lower (a limit above it cannot be set); one below 1 GB leaves too little for the chunks of 256M
# next to quarn itself, and the test is skipped, saying so.
set hard [exec sh -c {ulimit -H -v}]
set limit 8388608
if {$hard ne "unlimited" && $hard < $limit} { set limit $hard }
if {$limit < 1048576} {
    puts "SKIPPED: the address space's hard limit of $hard KB is below the 1 GB this test needs"
    exit 77
}
define dup myrrin c
c config standalone_app on
foreach {size chunk} {1024G 16 64G 4K 64G 64K 1024G 256M} {
    c config memory_size $size
    c config memory_alloc_size $chunk
    set failed [catch {define machine c m} r]
    puts "memory_size $size memory_alloc_size $chunk: $failed <$r>"
    if {!$failed} { m quit }
}
set f [open child.tcl w]
puts $f {
    define dup myrrin c
    c config standalone_app on
    c config memory_size 64G
    c config memory_alloc_size 0
    puts "one chunk of 64G: [catch {define machine c m} r] <$r>"
    c config memory_alloc_size 256M
    puts "chunks of 256M: [catch {define machine c m} r] <$r>"
}
close $f
puts [exec sh -c "ulimit -v $limit; exec [info nameofexecutable] -q -r -f child.tcl" </dev/null 2>@1]
