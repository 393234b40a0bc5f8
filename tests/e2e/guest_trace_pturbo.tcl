fconfigure stdout -buffering line
# Tracing in the parallel translation mode: with a trace library loaded every task runs on the
# simulating thread, so the records of one program in PTURBO (two host threads) are exactly those
# of TURBO: instruction, memory-read, memory-write and branch records, in the same order.
set dir $env(QUARN_PLUGIN_DIR)
file copy -force $env(QUARN_GUEST_DIR)/fib_be64 fib
define dup myrrin base
base config standalone_app on
base config memory_size 512M
base config pturbo_threads 2
foreach mode {turbo pturbo} {
    set env(QUARN_TRC_RECORD) [file join [pwd] records_$mode]
    define machine base m_$mode
    m_$mode plugin load normal $dir/test_plugin_normal.so +trc
    set lib [m_$mode trc load $dir/trc_recorder.so 0]
    m_$mode trc on
    m_$mode load elf fib
    m_$mode mode $mode
    m_$mode go
    set count($mode) [m_$mode display instruction_count]
    m_$mode trc off
    m_$mode trc unload $lib
    m_$mode plugin unload $dir/test_plugin_normal.so
    m_$mode quit
}
proc lines {name} {
    set f [open $name]
    set text [read $f]
    close $f
    return [split [string trimright $text] "\n"]
}
set turbo [lines records_turbo]
set pturbo [lines records_pturbo]
puts "counts equal: [expr {$count(turbo) == $count(pturbo)}]"
puts "records equal in number: [expr {[llength $turbo] == [llength $pturbo]}]"
set first none
foreach a $turbo b $pturbo {
    if {$a ne $b} {
        set first "TURBO <$a> PTURBO <$b>"
        break
    }
}
puts "first difference: $first"
foreach kind {ins read write branch} {
    puts "$kind records: [expr {[llength [lsearch -all $turbo "$kind *"]] > 1000}]"
}
# Two guest threads on two host threads: both threads' passes share the one trace buffer, and a
# pass that stops inside a call-out between two services must keep its records. Every record is
# well formed and the instruction records account for the instructions run.
file copy -force $env(QUARN_GUEST_DIR)/smt_counter2_be64 smt
define dup myrrin smt_base
smt_base config standalone_app on
smt_base config memory_size 512M
smt_base config processor/number_of_threads 2
smt_base config pturbo_threads 2
set env(QUARN_TRC_RECORD) [file join [pwd] records_smt]
define machine smt_base m_smt
m_smt plugin load normal $dir/test_plugin_normal.so +trc
set lib [m_smt trc load $dir/trc_recorder.so 0]
m_smt trc on
m_smt load elf smt
m_smt cpu 0:1 start_thread 0x10100000
m_smt mode pturbo
m_smt go
set smt_count [m_smt display instruction_count]
m_smt trc off
m_smt trc unload $lib
m_smt plugin unload $dir/test_plugin_normal.so
m_smt quit
set smt [lines records_smt]
set ins [llength [lsearch -all $smt "ins *"]]
set bad [lsearch -all -inline -not -regexp $smt \
    {^(ins [0-9a-f]{8} [0-9a-f]+|read [0-9a-f]+|write [0-9a-f]+ [0-9a-f]+|branch [0-9a-f]+ [0-9a-f]+ [0-9a-f]{8})$}]
puts "two threads: malformed records [llength $bad], instruction records within 16 of the count: [expr {abs($ins - $smt_count) < 16 && $smt_count > 300000}]"
