# status: 134
fconfigure stdout -buffering line
# A configuration that breaks the line-size order between the levels stops the first switch into
# a cached mode with a fatal error; the functional modes never check it.
define dup myrrin c
c config processor number_of_threads 1
c config cache/l1d/line_size 256
define machine c m
m mode fast
puts "fast: [m display mode]"
m mode warmup
puts "not reached"
