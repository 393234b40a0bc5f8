# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of the core statistics in CYCLE mode on a one-thread core. The guest (stats_loop)
# measures a loop of 25000 turns of three adds and a bdnz in the named bucket "region" through the
# simulator's Tcl: the bucket holds exactly the 4 x 25000 + 16 instructions from the one after
# its start call to its stop call, less the 5000 that the script runs in SIMPLE mode in the
# middle, each the only micro-operation of its instruction, in at least one group per turn (the
# bdnz ends one); its cycles are the machine time in CYCLE mode between the machine's cycle counts
# that the guest takes at its start and after the loop (Tcl globals c0, c1) within 1 %, in the
# statistics that the guest dumps (support code 36) after the second reading too. A window that the script measures holds exactly the cycles it
# ran. Over the whole run, and in a print in the middle of it, the statistics agree with the
# machine's own counts in CYCLE mode. Bucket commands before the model is built, on a name no
# thread has, and a stop of a bucket that is not active fail; a reset keeps the names.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
file copy -force $env(QUARN_GUEST_DIR)/stats_loop_be64 prog
stats_machine loop
puts "start before the model is built: [catch {m stats bucket_start region} r] <$r>"
m stats bucket_create region
m cpu 0 stats bucket_create window
puts "start of a name no thread has: [catch {m cpu 0 thread 0 stats bucket_start nosuch} r] <$r>"
m load elf prog
m mode cycle
m stats bucket_start window
m cycle 300
puts "stop of the window: [catch {m stats bucket_stop window} r]"
puts "stop of a bucket not active: [catch {m stats bucket_stop window} r] <$r>"
# A print in the middle of the run counts the time up to its tick; time in SIMPLE mode counts in
# no bucket, and its instructions neither.
m cycle 20000
puts "mid-run total cycles = machine cycles: [expr {[dict get [core_stats] {Core-summary Total_cycles}] == [m display cycles]}]"
set simple_from [m display cycles]
m mode simple
m step 5000
set simple_cycles [expr {[m display cycles] - $simple_from}]
m mode cycle
m go

set s [core_stats]
set loops 25000
puts "window cycles: [dict get $s {Thread-window Elapsed_cycles}]"
set instrs [dict get $s {Thread-region Committed_instrs}]
puts "region committed instructions: $instrs (4 x $loops + 16 - 5000 in SIMPLE = [expr {4 * $loops + 16 - 5000}])"
puts "region committed iops: [dict get $s {Thread-region Committed_iops}]"
band "region iops per committed group" [dict get $s {Thread-region Committed_iops:iops/groups}] 1 \
    [format %.3f [expr {(4.0 * $loops + 16) / $loops}]]
# Decode runs ahead down the wrong path after a mispredicted branch: up to 64 instructions each.
set mispredicted [dict get $s {Thread-region committed_branches:mispredicted}]
band "region decoded instructions" [dict get $s {Thread-region Decoded_instrs}] $instrs \
    [expr {$instrs + 64 * $mispredicted}]
set cycles [dict get $s {Thread-region Elapsed_cycles}]
set measured [expr {$c1 - $c0 - $simple_cycles}]
set low [expr {int($measured * 0.99)}]
set high [expr {int($measured * 1.01) + 1}]
band "region cycles against the guest's $measured" $cycles $low $high
set log [open sim.log]
set text [read $log]
close $log
regexp {Thread-region:: Elapsed_cycles +([0-9]+)} [string range $text [string first "Stats dumped at" $text] end] -> dumped
band "region cycles in the guest's dump" $dumped $low $high
# The bdnz mispredicts while its counters learn it (a write per update) and once at the loop's end.
band "region mispredicted branches" $mispredicted 1 4

set machine_cycles [expr {[m display cycles] - $simple_cycles}]
set machine_instrs [expr {[m display instruction_count] - 5000}]
puts "total cycles = machine cycles in CYCLE mode: [expr {[dict get $s {Core-summary Total_cycles}] == $machine_cycles}]"
puts "committed instructions = machine count in CYCLE mode: [expr {[dict get $s {Thread-summary Committed_instrs}] == $machine_instrs}]"
set ipc [expr {double($machine_instrs) / $machine_cycles}]
band "summary IPC against the machine's [format %.5f $ipc]" \
    [dict get $s {Thread-summary IPC_instructions-per-cycle}] [format %.5f [expr {$ipc * 0.99}]] \
    [format %.5f [expr {$ipc * 1.01}]]

m core stats reset
set s [core_stats]
puts "after a reset: region printed [dict exists $s {Thread-region Elapsed_cycles}], start [catch {m stats bucket_start region}]"
m quit
