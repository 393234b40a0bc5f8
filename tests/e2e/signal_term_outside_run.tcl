# status: 143
fconfigure stdout -buffering line
# Outside a run nothing would look at the stop word until the next run: the first termination
# signal (SIGTERM) ends quarn at once, as the signal's default action.
define machine myrrin m
puts "before"
exec kill -TERM [pid]
# The signal ends quarn long before this deadline.
after 30000
puts "not reached"
