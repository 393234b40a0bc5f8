# args: -t
fconfigure stdout -buffering line
# "setargs" writes the argument vector right below the loaded program's stack top: arguments larger
# than the room the stack keeps for them are refused (E2BIG) and change nothing, one just inside
# it is taken, and each call replaces the one before (2,000 calls leave the vector where the first
# put it). The program then sees the last call's words.
file copy -force $env(QUARN_GUEST_DIR)/args_be64 args
define dup myrrin standalone
standalone config standalone_app on
standalone config memory_size 512M
define machine standalone m
m load elf args
set registers [list [m display gpr 1] [m display gpr 3] [m display gpr 4]]
foreach size {100000000 3000000} {
    puts "$size bytes: [catch {m setargs [string repeat A $size]} why] <$why>"
}
puts "registers unchanged: [expr {[list [m display gpr 1] [m display gpr 3] [m display gpr 4]] eq $registers}]"
puts "2,000,000 bytes: [catch {m setargs [string repeat B 2000000]} why] <$why>"
m setargs first call
set first [list [m display gpr 1] [m display gpr 4]]
for {set i 0} {$i < 2000} {incr i} {
    m setargs first call
}
puts "2,000 calls later the vector lies where the first put it: [expr {[list [m display gpr 1] [m display gpr 4]] eq $first}]"
m setargs one "two words"
m go
puts "status [m display gpr 3]"
m quit
