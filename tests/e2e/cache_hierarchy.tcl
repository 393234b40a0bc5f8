fconfigure stdout -buffering line
# The cache hierarchy is built on the first switch into a cached mode and torn down at quit:
# switches among the functional modes leave it unbuilt, warm-up builds it.
define dup myrrin c
c config processor number_of_threads 1
define machine c m
m mode fast
puts [m display mode]
m mode warmup
puts [m display mode]
m mode simple
puts [m display mode]
m quit
puts done
