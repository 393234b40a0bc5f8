fconfigure stdout -buffering line
# One rule for the instruction address in every engine (a process each: the fault of a standalone
# program ends the process). A PC set from outside with its two low bits set names the instruction
# of its word; a fetch beyond memory reads a zero word, an illegal instruction at that address. A
# PC inside the program runs it on from the word; the top of the address space and an address
# beyond the 512 MB of memory end the program at the word's address, naming the word 0x00000000.
# Then the word each engine names when a program ends with a fault (CYCLE named a no-op's), and the
# signal an aborting program sends itself.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_script {engine config processor/number_of_threads 1} {
    m step 5
    if {$env(ENGINE) ne "simple"} { m mode $env(ENGINE) }
    m thread 0 set spr pc $env(PC)
    m step 20
    puts "count [m display instruction_count] pc [m display spr pc]"
}
# What a run printed that tells where it ended.
proc ending {output} {
    set lines {}
    foreach line [split $output \n] {
        if {[regexp {Exception in standalone mode: (.*)$} $line -> text]} { lappend lines $text }
        if {[regexp {(the program sent itself signal .*)$} $line -> text]} { lappend lines $text }
        if {[regexp {^count } $line]} { lappend lines $line }
    }
    return [join $lines { | }]
}
set env(PROGRAM) $guests/hello_sc_be64
foreach pc {0x0000000010000102 0xFFFFFFFFFFFFFFFF 0x0000000040000001} {
    foreach engine {simple fast loose turbo pturbo warmup simple_warmup full cache_only cycle} {
        set env(ENGINE) $engine
        set env(PC) $pc
        lassign [engine_run] output status
        puts "pc $pc $engine: [ending $output] (exit $status)"
    }
}
foreach kind {trap abort illegal} {
    foreach mode {simple cycle} {
        catch {exec $top/scripts/run.sh --mode $mode $guests/fault_be64 $kind 2>@1} output
        puts "fault_be64 $kind $mode: [ending $output]"
    }
}
