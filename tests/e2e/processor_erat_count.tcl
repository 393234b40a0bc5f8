fconfigure stdout -buffering line
# A count of instruction ERATs that is not a power of two is refused when the machine is
# defined, with the processor's own text.
define dup myrrin my
my config processor number_of_iERATs 3
puts building
puts "[catch {define machine my m1} message] $message"
