fconfigure stdout -buffering line
# A fast-forward computes what the unbroken run computes: fma_forms (the fused multiply-adds over
# edge operands in the four rounding modes) fast-forwarded in TURBO, then run on in CYCLE or SIMPLE,
# and saved after the fast-forward and resumed in SIMPLE, prints what one SIMPLE run prints, in both
# byte orders (its first line is 1 + 2^-52 squared less 1 + 2^-51: 2^-104).
source [file join $env(QUARN_E2E_SUPPORT) runner.tcl]

foreach order {be64 le64} {
    set program $guests/fma_forms_$order
    lassign [run --time-limit 50 --mode simple $program] status whole
    puts "$order simple: status $status, [lindex [split $whole \n] 0]"
    foreach phases {
        {--fast-forward 7000 --mode simple}
        {--fast-forward 700000 --mode simple}
        {--fast-forward 700000 --mode cycle}
    } {
        lassign [run --time-limit 50 {*}$phases $program] status out
        puts "$order $phases: status $status, as the unbroken run [expr {$out eq $whole}]"
    }
    file delete -force saved
    lassign [run --time-limit 50 --fast-forward 700000 --save saved $program] status before
    lassign [run --time-limit 50 --mode simple --resume saved $program] resumed after
    # The program's output may wait in its buffer until after the resume.
    set joined [join [lsearch -all -inline -not [list $before $after] {}] \n]
    puts "$order saved after 700000 and resumed: status $status $resumed, as the unbroken run [expr {$joined eq $whole}]"
}
