fconfigure stdout -buffering line
# No data ERAT at all is refused when the machine is defined, with the processor's own text.
define dup myrrin my
my config processor number_of_dERATs 0
puts building
puts "[catch {define machine my m1} message] $message"
