fconfigure stdout -buffering line
# Ordinary mistakes get a diagnostic naming the cause: a memory_size that is not a size (or is 0) is
# refused when the machine is defined; a program whose segments lie beyond the machine's memory is
# refused when loaded, naming the address and the memory it needs; with enough memory it runs.
file copy -force $env(QUARN_GUEST_DIR)/hello_glibc_be64 hello
define dup myrrin cfg
cfg config standalone_app on
foreach size {abc 0 12Q 0x} {
    cfg config memory_size $size
    puts "memory_size $size: [catch {define machine cfg m} r] <$r>"
}
cfg config memory_size 64M
define machine cfg m
puts "load into 64M: [catch {m load elf hello} r] <$r>"
m quit
cfg config memory_size 512M
define machine cfg m
puts "load into 512M: [catch {m load elf hello} r]"
m go
m quit
