fconfigure stdout -buffering line
# A configuration that breaks the line-size order between the levels refuses the first switch into
# a cached mode, naming the line sizes; the functional modes never check it, and the machine stays
# in its mode.
define dup myrrin c
c config processor number_of_threads 1
c config cache/l1d/line_size 256
define machine c m
m mode fast
puts "fast: [m display mode]"
puts "warmup: [catch {m mode warmup} message] $message"
puts "still: [m display mode]"
