# status: 134
fconfigure stdout -buffering line
# The driver/imitate combinations: synCore with core announces itself and, with its driver not
# started, the run ends after stop_delay cycles; fileInput cannot imitate an L2.
define dup myrrin pc
pc config perfcore true
pc config perfcore driver synCore
define machine pc m
m go
m quit
define dup myrrin bad
bad config perfcore true
bad config perfcore driver fileInput
bad config perfcore imitate L2
define machine bad b
puts "not reached"
