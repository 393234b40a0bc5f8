# args: -o sim.log
fconfigure stdout -buffering line
# Addresses beyond the machine's memory get pages of the overflow agent, up to its limit
# (MEMORY_OVERFLOW/limit; 64K here, 16 pages): a loop that stores to one new page after another
# stops the run at the 17th, with an error naming the address and the limit, and the store left
# undone, in every mode (SIMPLE used to raise a machine check too, which check-stopped the
# processor here, where MSR[ME] is 0). CYCLE stores after commit: it stops later in the loop. A
# loop that loads from one new page after another stops the same way, at the load (CYCLE earlier:
# it issues the later iterations' loads ahead of commit, and the refused one stops the run).
source [file join $env(QUARN_E2E_SUPPORT) sim_log.tcl]
foreach {access word} {store 0x90030000 load 0x80030000} {
foreach mode {simple fast turbo pturbo warmup simple_warmup full cache_only cycle} {
    define dup myrrin c${access}_$mode
    c${access}_$mode config memory_size 64M
    c${access}_$mode config MEMORY_OVERFLOW/limit 64K
    c${access}_$mode config processor/number_of_threads 1
    define machine c${access}_$mode m
    # 0x10000: stw 0,0(3) (or lwz 0,0(3)); addi 3,3,4096; b .-8 with r3 at 256M, beyond the 64M
    # of memory.
    m memory set 0x10000 word $word
    m memory set 0x10004 word 0x38631000
    m memory set 0x10008 word 0x4BFFFFF8
    m thread 0 set gpr 3 0x10000000
    m thread 0 set spr pc 0x10000
    m config_on
    m mode $mode
    sim_log_lines
    m go
    # The errors without their ticks, the stop and the state.
    set errors [join [regsub -all {FATAL ERROR: [0-9]+: } [lsearch -all -inline [sim_log_lines] {FATAL ERROR*}] {}] " | "]
    set ending [list $errors "stopped: [simstop status] r3 = [m display gpr 3] pc = [m display spr pc] count [m display instruction_count]"]
    if {$mode eq "simple"} { set simple $ending }
    if {$mode in {simple cycle}} {
        puts "$access $mode: [join $ending "\n$access $mode "]"
    } else {
        puts "$access $mode: [expr {$ending eq $simple ? "as SIMPLE" : [join $ending { }]}]"
    }
    m quit
}
}
