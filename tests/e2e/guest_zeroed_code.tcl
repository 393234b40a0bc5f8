fconfigure stdout -buffering line
# Code run from a page that mmap zeroed under it (zeroed_code, both byte orders): a routine called
# until it is translated, its page mapped afresh and refilled, then mapped afresh again and run.
# Every engine runs the new routine after the refill and the zeros after the last mapping, which
# end the program with an illegal instruction at the page; TURBO and PTURBO also in the standalone
# form, whose translations do not check their words.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_mode_script {} { m go }
foreach order {be64 le64} {
    set env(PROGRAM) $guests/zeroed_code_$order
    foreach engine {simple fast loose turbo turbo_standalone pturbo pturbo_standalone warmup simple_warmup full
        cache_only cycle} {
        set env(ENGINE) $engine
        lassign [engine_run] output status
        puts "$order $engine: [engine_lines $output {.*}] (exit $status)"
    }
}
