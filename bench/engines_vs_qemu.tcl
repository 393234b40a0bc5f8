# One run of the engine comparison (bench/engines_vs_qemu.sh): the standalone program
# QUARN_BENCH_PROGRAM in mode QUARN_BENCH_MODE; QUARN_BENCH_VARIANT "standalone" sets
# "turbo/standalone" with the memory in one allocation. Prints the instruction count and the
# microseconds of "go" alone.
fconfigure stdout -buffering line
define dup myrrin bench
bench config standalone_app on
bench config memory_size 1G
if {$env(QUARN_BENCH_VARIANT) eq "standalone"} {
    bench config turbo/standalone TRUE
    bench config memory_alloc_size 0
}
define machine bench m1
m1 load elf $env(QUARN_BENCH_PROGRAM)
m1 mode $env(QUARN_BENCH_MODE)
set start [clock microseconds]
m1 go
set elapsed [expr {max(1, [clock microseconds] - $start)}]
puts "bench-result: instructions=[m1 display instruction_count] go_microseconds=$elapsed"
m1 quit
