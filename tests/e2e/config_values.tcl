# args: -o messages.txt
fconfigure stdout -buffering line
# Every key of the timing models that takes a size, a count, an associativity or a frequency is
# checked when a machine is defined: a signed value is refused with its reader's warning
# ("1: property list %s has bad integer value %s"), naming the key and the value, and
# the definition fails without making anything (the next definition succeeds). Then values out of
# the ranges the models take, of the wrong form (the processor's clock and the base clock, which
# the ratios refer to, take Hz and no ratio), and keys no component reads (a warning). The
# error lines go to messages.txt (-o); the command results are printed.
set keys {
    cache/l1i/size cache/l1i/associativity cache/l1i/line_size cache/l1i/sector_size
    cache/l1i/dir_ports cache/l1i/data_ports cache/l1i/dir_banks cache/l1i/data_banks
    cache/l1i/frequency cache/l1d/size cache/l1d/associativity cache/l1d/line_size
    cache/l1d/sector_size cache/l1d/dir_ports cache/l1d/data_ports cache/l1d/dir_banks
    cache/l1d/data_banks cache/l1d/frequency cache/l2/size cache/l2/associativity
    cache/l2/line_size cache/l2/sector_size cache/l2/dir_ports cache/l2/data_ports
    cache/l2/dir_banks cache/l2/data_banks cache/l2/frequency cache/l3/size cache/l3/associativity
    cache/l3/line_size cache/l3/sector_size cache/l3/dir_ports cache/l3/data_ports
    cache/l3/dir_banks cache/l3/data_banks cache/l3/frequency cache/l4/size cache/l4/associativity
    cache/l4/line_size cache/l4/sector_size cache/l4/dir_ports cache/l4/data_ports
    cache/l4/dir_banks cache/l4/data_banks cache/l4/frequency cache/l1i/lmq_size
    cache/l1i/cores_per_l1 cache/l1d/lmq_size cache/l1d/cores_per_l1 cache/l1i/max_coals
    cache/l1i/prefetch_distance cache/l1d/thread_lmq_size cache/l1d/max_coals ciu/clq_idq_size
    ciu/clq_ipq_size ciu/clq_ddq_size ciu/clq_dpq_size ciu/clq_xlq_size ciu/slq_size ciu/ssq_size
    ciu/stq_size ciu/stq_drain ciu/stq_buf_size ciu/stq_coals ciu/pref_in_pair ciu/pref_rbus
    ciu/inst_bus_width ciu/data_bus_width ciu/pte_bus_width ciu/frequency ncu/lq_size ncu/sq_size
    ncu/sb_entries ncu/sb_size ncu/wr_size ncu/msoq_size ncu/frequency cache/l2/l1s_per_l2
    cache/l2/num_slices cache/l2/max_coals cache/l2/rcq_size cache/l2/coq_size cache/l2/snpq_size
    cache/l2/ciq_size cache/l2/max_snoop_breqs cache/l2/bus_read_ports cache/l2/bus_write_ports
    cache/l2/co_cache_entries cache/l2/co_cache_assoc cache/l2/clean_co_retries
    cache/l3/l2s_per_l3 cache/l3/num_slices cache/l3/rdq_size cache/l3/pfq_size cache/l3/coq_size
    cache/l3/ciq_size cache/l3/snpq_size cache/l3/injectq_size cache/l3/rd_bus_width
    cache/l3/wr_bus_width cache/l3/max_snoop_breqs cache/l3/clean_co_retries cache/l4/num_slices
    cache/l4/rdq_size cache/l4/pfq_size cache/l4/coq_size cache/l4/ciq_size cache/l4/spq_size
    cache/l4/injectq_size cache/l4/to_bus_ramps cache/l4/from_bus_ramps cache/l4/rd_bus_width
    cache/l4/wr_bus_width cache/l4/max_snoop_breqs cache/l2/edram_num_slices
    cache/l2/edram_banks_per_slice cache/l2/edram_banks_per_set cache/l2/edram_hi_rd_q_size
    cache/l2/edram_lo_rd_q_size cache/l2/edram_wr_q_size cache/l2/edram_lo_wr_q_size
    cache/l2/edram_slice_data_width cache/l2/edram_frequency cache/l2/pe_num_dtables
    cache/l2/pe_stable_entries cache/l2/pe_stable_associativity cache/l2/pe_max_prefs
    cache/l2/pe_min_pref_dist cache/l2/pe_max_pref_dist cache/l2/pe_line_size
    cache/l3/edram_num_slices cache/l3/edram_banks_per_slice cache/l3/edram_banks_per_set
    cache/l3/edram_hi_rd_q_size cache/l3/edram_lo_rd_q_size cache/l3/edram_wr_q_size
    cache/l3/edram_lo_wr_q_size cache/l3/edram_slice_data_width cache/l3/edram_frequency
    cache/l3/pe_num_dtables cache/l3/pe_stable_entries cache/l3/pe_stable_associativity
    cache/l3/pe_max_prefs cache/l3/pe_min_pref_dist cache/l3/pe_max_pref_dist
    cache/l3/pe_line_size cache/prefetch/pfq_entries cache/prefetch/pfq_associativity
    cache/prefetch/prq_entries cache/prefetch/poq_entries cache/prefetch/max_l2_prefs
    cache/prefetch/min_l1_pref_dist cache/prefetch/max_l1_pref_dist
    cache/prefetch/min_l2_pref_dist cache/prefetch/max_l2_pref_dist
    cache/prefetch/l1_dist_step_size cache/prefetch/l2_dist_step_size
    cache/prefetch/misses_to_start_stream cache/prefetch/pfql_entries
    cache/prefetch/pfql_associativity cache/prefetch/pfql_matrix_size
    cache/prefetch/addr_alignment cache/cores_per_l1 cache/num_l1s cache/l1s_per_l2 cache/num_l2s
    cache/l2s_per_l3 cache/l3s_per_chip cache/num_l3s cache/l4s_per_chip cache/read_alignment
    cache/write_alignment core/insts_per_group core/groups_per_cycle core/stores_per_cycle
    core/br_preds_per_cycle core/max_unresolved_brs core/eat_size core/brs_per_group
    core/nonbrs_per_group core/max_ierat_misses core/max_derat_misses core/max_tlb_walks
    core/ifetch_width core/ifb_entries core/ifb_width core/ifb_retire_rate core/group_pc_align
    core/num_gcts core/num_ifus core/num_ddqs core/num_iqs core/num_mmus core/gct_pools
    core/completion_slots core/dispatch_jobs core/num_fpus core/num_fxus core/num_lsus
    core/num_brus core/num_crus core/num_vmus core/gpr_mappers core/fpr_mappers
    core/num_gpr_phy_regs core/num_fpr_phy_regs core/num_vmr_phy_regs core/num_cr_phy_regs
    core/num_xer_phy_regs core/num_fpscr_phy_regs core/num_br_phy_regs core/gct_size
    core/dispatch_buffers core/lrq_vsize core/lrq_rsize core/srq_vsize core/srq_rsize
    core/shl_table_size core/ld_align core/ld_miss_align core/st_align core/st_nest_align
    core/iq0_size core/iq0_ports core/fpu0_lanes core/fxu0_lanes core/lsu0_lanes core/bru0_lanes
    core/cru0_lanes core/vmu0_lanes core/gpr_reg_pools core/fpr_reg_pools core/vmr_reg_pools
    core/bp_ghv_bits core/count_cache_size core/count_cache_conf_bits core/lrstack_size
    core/lrstack_ports core/bht_local_size core/bht_global_size core/bht_select_size
    core/bht_local_bits core/bht_global_bits core/bht_select_bits core/bht_local_banks
    core/bht_global_banks core/bht_select_banks core/btac_L0_num_sets core/btac_table_num_sets
    core/btac_L0_set_size core/btac_table_set_size bus/cpus bus/cores bus/ious bus/mcs bus/sports
    bus/l3cs bus/l4cs bus/mips bus/nmps bus/sub_buses bus/reverse_sub_buses bus/sub_width
    bus/snoop_buses bus/paam_size bus/max_coh_agents_per_ag bus/nodes bus/frequency
    mu/channels_per_mc mu/arrays_per_channel mu/ports_per_array mu/ranks_per_port
    mu/banks_per_rank mu/channel_cmd_width mu/channel_rd_width mu/channel_wr_width
    mu/channel_min_access mu/rank_width mu/data_bus_rate mu/min_burst_length mu/interlv_factor
    mu/mc_interlv_factor mu/read_ports mu/write_ports mu/max_requests mu/max_reads mu/max_writes
    mu/max_amos mu/max_cmds mu/mc_readq_size mu/mc_writeq_size mu/mc_specq_size mu/mc_amoq_size
    mu/outq_size mu/hub_rd_buffers mu/hub_wr_buffers mu/cl2rq_speed mu/reads_bundled
    mu/writes_bundled mu/frequency mu/pin_frequency dram/row_size dram/frequency
    chip/memory_controllers
}
set refused 0
foreach key $keys {
    define dup myrrin c
    c config $key -1
    if {[catch {define machine c m} message] &&
        [string match "Failed to create m: *property list $key has bad * value -1 ($key \"-1\" is not *)" $message]} {
        incr refused
    } else {
        puts "not refused: $key: $message"
        catch {m quit}
    }
    c quit
}
puts "[llength $keys] keys, $refused refused with their key and value"

proc define_with {settings} {
    define dup myrrin c
    foreach {key value} $settings { c config $key $value }
    set code [catch {define machine c m} message]
    if {!$code} { m quit }
    c quit
    return "[join $settings { }] -> $code $message"
}
foreach settings {
    {cache/l1d/lmq_size 0}
    {cache/l1d/lmq_size 0x10}
    {ciu/ssq_size 0}
    {cache/l3s_per_chip 127}
    {cache/l1d/line_size 100}
    {cache/l1d/size abc}
    {cache/l1d/size -32K}
    {cache/l1d/size 32KB}
    {core/lrq_rsize 0}
    {core/max_ierat_misses 3}
    {core/iq3_size 0}
    {mu/channels_per_mc 0}
    {bus/frequency 0}
    {dram/frequency 9223372036854775807}
    {cache/l2/frequency 1/0}
    {bus/frequency 1/1001}
    {cache/l2/frequency 999999937 cache/l3/frequency 1000000007}
    {processor/cpu_frequency 1/2}
    {base_frequency 2/1}
    {processor/cpu_frequency 3G base_frequency 1G}
    {cache/l1d/rep_mode foo}
    {cache/perfect maybe}
    {core/iq0_port0_fus FXU9}
    {cache/l1d/0/dup 1}
    {bus/mips 1 bus/nmps 2}
    {processor/type Bogus}
    {processor/type ervik}
} {
    puts [define_with $settings]
}
# A key that no component reads is a warning; the machine is made.
define dup myrrin c
c config cache/l1d/sizee 32K
c config no_such_key 5
puts "unread keys: [catch {define machine c m} message] $message"
m quit
flush stdout
set channel [open messages.txt]
foreach line [split [read $channel] \n] {
    if {[string match "WARNING*" $line]} { puts $line }
}
close $channel
