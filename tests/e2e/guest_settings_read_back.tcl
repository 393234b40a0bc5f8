fconfigure stdout -buffering line
# The settings listing gives the values the models use: for a sample of keys of the cache, the
# core, the bus, the memory unit and the DRAM, the value the listing shows equals the one the
# model's own configuration report prints once it is built and running (a program run a while in
# CYCLE, "display all_setting", in a quarn of its own so that its reports can be read).
file copy -force $env(QUARN_GUEST_DIR)/hello_sc_be64 hello
set setup {
    define dup myrrin c
    c config standalone_app on
    c config memory_size 512M
    c config processor/number_of_threads 1
    define machine c m
}
set script [open run.tcl w]
puts $script "$setup
m load elf hello
m mode cycle
m cycle 2000
m display all_setting
m quit"
close $script
set reports [exec [info nameofexecutable] -r -q -f run.tcl 2>@1]
eval $setup
set listing [m display config -settings]
m quit
c quit

# The value of a label in the report that starts at a heading: the first line after it whose
# first word is the label ("GCT_size   20"), else "none".
proc reported {heading label} {
    global reports
    set start [string first $heading $reports]
    if {$start < 0} { return "no $heading" }
    foreach line [split [string range $reports $start end] \n] {
        if {[regexp {^\s*(\S+)\s+(\S+)\s*$} $line -> word value] && $word eq $label} { return $value }
    }
    return none
}
proc listed {key} {
    global listing
    regexp -line "^[string map {/ \\/} $key] = (\[^ ;\]+)" $listing -> value
    return [expr {[info exists value] ? $value : "none"}]
}
# Equal as numbers when both are numbers (0x1F and 31), else as texts.
proc same {a b} {
    if {[string is wideinteger -strict $a] && [string is wideinteger -strict $b]} { return [expr {$a == $b}] }
    return [expr {$a eq $b}]
}

set core ":::Core-0 configuration:::"
set bus ":::Bus-0 configuration:::"
set mu ":::MU-0 configuration:::"
set dram "::DRAM timing params::"
foreach {key heading label} [list \
    core/gct_size $core GCT_size \
    core/num_gpr_phy_regs $core Num_of_GPR_phy_regs \
    core/gct_comp2use_delay $core gct_comp2use_delay \
    cache/l1d/line_size ---L1-D--- line_size \
    cache/l2/associativity ---L2--- associativity \
    cache/l2/data_latency ---L2--- data_latency \
    cache/l2/num_slices ---L2--- num_slices \
    cache/l2/rcq_delay ---L2--- rcq_delay \
    bus/type $bus Type \
    bus/frequency $bus Frequency \
    mu/frequency $mu Frequency \
    mu/pin_frequency $mu PIN_Frequency \
    mu/interlv_policy $mu Interleave_policy \
    mu/interlv_factor $mu Interleave_factor \
    mu/max_reads $mu Max_reads \
    dram/row_size $mu DRAM_row_size \
    dram/frequency $dram Frequency \
    dram/tRAS $dram tRAS \
    dram/tREFI $dram tREFI] {
    set model [reported $heading $label]
    set shown [listed $key]
    puts "$key: listed $shown, the model's $model: [expr {[same $shown $model] ? "equal" : "DIFFERENT"}]"
}
