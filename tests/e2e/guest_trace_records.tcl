fconfigure stdout -buffering line
# A trace library records the instruction and branch records of one program in SIMPLE and in
# TURBO (translated code writes its records inline): the two sequences are identical, profile
# entries and the branch outcome word aside (their values differ by rule). Each mode runs on a
# machine of its own, made after the other quits; the test plug-in attaches the "trc" table.
source $env(QUARN_E2E_SUPPORT)/trace_runs.tcl
file copy -force $env(QUARN_GUEST_DIR)/fib_be64 fib
standalone_base base
foreach mode {simple turbo} {
    set count($mode) [recorded_run base m_$mode $mode fib]
}
# The interpreter writes "trc_mem" records, translated code "trc_mem_read"/"trc_mem_write": only
# the instruction and branch records are compared.
proc lines {name} {
    return [lsearch -all -inline -regexp [file_lines $name] {^(ins|branch) }]
}
set simple [lines records_m_simple]
set turbo [lines records_m_turbo]
puts "counts equal: [expr {$count(simple) == $count(turbo)}]"
puts "records: [llength $simple] [llength $turbo]"
puts "first difference: [first_difference $simple $turbo SIMPLE TURBO]"
puts "branches: [llength [lsearch -all $simple branch*]]"
