# args: -e
fconfigure stdout -buffering line
# In expect mode (-e) the simulator prints no console lines of its own, yet console triggers watch
# what the guest writes: a line written through the client interface and one written character
# by character through RTAS each call their procedure once, with the line as far as it matched.
file copy -force $env(QUARN_GUEST_DIR)/firmware_be64 prog
define machine myrrin alpha
set fired {}
proc seen {args} { lappend ::fired "[dict get $args match] at line [dict get $args linenum]: [dict get $args line]" }
alpha trigger set console Simulated-System seen
alpha trigger set console put-term-char seen
alpha load elf prog
alpha go
puts "status: [simstop status]"
foreach f $fired { puts "fired $f" }
alpha quit
