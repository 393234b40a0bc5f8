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
# A program whose end shares the stack top's page (watch_loop's last section lies at 0x10200000, the
# memory ends at 0x10201000) has no room kept for a stack: it still loads with its path as its
# argument, takes short arguments and runs to its exit.
file copy -force $env(QUARN_GUEST_DIR)/watch_loop_be64 watch_loop
define dup myrrin tight
tight config standalone_app on
tight config memory_size 0x10201000
define machine tight t
t load elf watch_loop
puts "short arguments: [catch {t setargs one two} why] <$why>"
t go
puts "status [t display exit_status]"
t quit
