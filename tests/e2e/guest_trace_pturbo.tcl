fconfigure stdout -buffering line
# Tracing in the parallel translation mode: with a trace library loaded every task runs on the
# simulating thread, so the instruction and branch records of one program in PTURBO (two host
# threads) are exactly those of TURBO, in the same order. Memory records follow the engine that
# ran the access (the interpreter's go by another name, which the recorder does not take), and the
# two modes leave translated code at different accesses to fill their maps: their counts agree to
# within a few records.
source $env(QUARN_E2E_SUPPORT)/trace_runs.tcl
file copy -force $env(QUARN_GUEST_DIR)/fib_be64 fib
standalone_base base pturbo_threads 2
foreach mode {turbo pturbo} {
    set count($mode) [recorded_run base m_$mode $mode fib]
}
foreach mode {turbo pturbo} {
    set all($mode) [file_lines records_m_$mode]
    set flow($mode) [lsearch -all -inline -regexp $all($mode) {^(ins|branch) }]
}
puts "counts equal: [expr {$count(turbo) == $count(pturbo)}]"
puts "instruction and branch records equal in number: [expr {[llength $flow(turbo)] == [llength $flow(pturbo)]}]"
puts "first difference: [first_difference $flow(turbo) $flow(pturbo) TURBO PTURBO]"
foreach kind {ins read write branch} {
    set n(turbo) [llength [lsearch -all $all(turbo) "$kind *"]]
    set n(pturbo) [llength [lsearch -all $all(pturbo) "$kind *"]]
    puts "$kind records: [expr {$n(turbo) > 1000 && abs($n(turbo) - $n(pturbo)) < 16}]"
}
# Two guest threads on two host threads: both threads' passes share the one trace buffer, and a
# pass that stops inside a call-out between two services must keep its records. Every record is
# well formed and the instruction records account for the instructions run.
file copy -force $env(QUARN_GUEST_DIR)/smt_counter2_be64 smt
standalone_base smt_base processor/number_of_threads 2 pturbo_threads 2
set smt_count [recorded_run smt_base m_smt pturbo smt {$M cpu 0:1 start_thread 0x10100000}]
set smt [file_lines records_m_smt]
set ins [llength [lsearch -all $smt "ins *"]]
set bad [lsearch -all -inline -not -regexp $smt \
    {^(ins [0-9a-f]{8} [0-9a-f]+|read [0-9a-f]+|write [0-9a-f]+ [0-9a-f]+|branch [0-9a-f]+ [0-9a-f]+ [0-9a-f]{8})$}]
puts "two threads: malformed records [llength $bad], instruction records within 16 of the count: [expr {abs($ins - $smt_count) < 16 && $smt_count > 300000}]"
