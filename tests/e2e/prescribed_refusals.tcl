# args: -o messages.txt
fconfigure stdout -buffering line
# The refusals of bad settings and command words carry the models' and commands' own texts: one row
# per text, with the settings (or commands) that provoke it and where it shows: "define" (the
# machine's definition fails), a mode ("warmup", "cycle": the switch into it is refused) or "run"
# (the command of the row fails). A row prints the text and whether the failed command's result
# holds it, followed by the context the refusal gives in parentheses.
proc refusal {where settings} {
    catch {m quit}
    catch {c quit}
    define dup myrrin c
    c config processor/number_of_threads 1
    if {$where eq "run"} {
        define machine c m
        catch {uplevel #0 $settings} message
        return $message
    }
    foreach {key value} $settings { c config $key $value }
    if {[catch {define machine c m} message]} { return $message }
    if {$where eq "define"} { return "no refusal" }
    catch {m mode $where} message
    return $message
}
foreach {where settings text} {
    define {cache/l1d/0/dup 1} {Cannot dup a later config}
    define {cache/l1d/size abc} {4: property list cache/l1d/size has bad integer value abc}
    define {core/gct_size many} {1: property list core/gct_size has bad integer value many}
    define {cache/perfect maybe} {property list cache/perfect has bad boolean value maybe}
    define {cache/l1d/rep_mode foo} {property list cache/l1d/rep_mode has a bad value foo}
    define {cpi fast} {property list cpi has bad floating value fast}
    define {cache/l2/frequency 1/0} {property list cache/l2/frequency has bad frequency value 1/0}
    define {cache/l2/frequency 999999937 cache/l3/frequency 1000000007}
        {Tick frequency (more than 2^64 Hz) (i.e., the Least Common Multiple of all the frequencies) is too large to simulate. Please change some of the frequency specifications to reduce the Least Common Multiple of all the frequencies.}
    define {processor/number_of_TLB_entries 256 processor/TLB_associativity 4}
        {0:0_uTLB entries=256 is not at least 128 times associativity=4}
    define {core/iq0_port0_fus FXU9} {CycleCore_parse_fu_spec: bad string FXU9.}
    define {core/iq0_port0_fus FPU0|FPU1|FXU0|FXU1|LSU0|LSU1|BRU0|CRU0} {Too many FUs-8 of IQ-0-0}
    define {core/issueq_map_use_slot_id on core/slot0_iqs {}} {CycleCore_parse_slot_iqs: bad string .}
    define {core/num_fxus 0} {There must be at least one FXUs}
    define {core/num_fxus 17} {Unsupported number of FXUs (17) is out of range [0, 16]}
    define {core/num_iqs 9} {Core: too many iqs (9) > 8}
    define {core/max_ierat_misses 3} {max_ierat_miss (3) not a power of 2.}
    define {core/ifetch_width 256} {Increase CORE_MAX_INSTS_PER_IFETCH}
    define {core/btac_L0_num_sets 3} {Is_Power_Of_2(cfg->btac[0].num_sets)}
    define {core/btac_table_num_sets 3} {Is_Power_Of_2(cfg->btac[1].num_sets)}
    define {core/btac_L0_set_size 256} {cfg->btac[0].set_size < 256}
    define {core/btac_table_set_size 256} {cfg->btac[1].set_size < 256}
    define {core/lrstack_size 33} {cfg->lrstack_size <= 32}
    define {core/count_cache_conf_bits 3} {cfg->ccache_conf_bits <= 2}
    cycle {core/lrs_bp2write_delay 2} {cfg->lrs_write_delay[0] <= 1}
    cycle {core/lrs_wb2write_delay 3} {cfg->lrs_write_delay[1] <= 2}
    cycle {core/lrs_flush2write_delay 2} {cfg->lrs_flush2write_delay <= 1}
    cycle {core/bht_local_bits 3} {(cfg->bits * insts_per_ifetch) <= 16}
    define {bus/type p2p bus/sub_buses 3} {Bus: Point-to-point has 3 sub buses.}
    define {bus/type uni-ring bus/sub_buses 2 bus/reverse_sub_buses 2}
        {Bus: Uni-ring cannot have reverse_sub_buses (2) >= sub_buses (2).}
    define {bus/type twin-ring bus/sub_buses 3} {Bus: twin-ring has 3 subbuses.}
    define {bus/cores 1 bus/mc_isr_in_middle 1} {Bus: mc_isr_in_middle is set when there is 1 core}
    define {bus/has_cmd_network 0 bus/has_snoop_network 0 bus/has_data_network 0}
        {Bus: Request for bus model without cmd, snoop, and data networks.}
    define {bus/mips 2} {Bus: no support for multiple (2) mips ports}
    define {bus/mips 1 bus/nmps 2} {Bus: no support for nmps (2) > mcs (1)}
    define {bus/snoop_buses 3} {Bus: snoop_buses (3) not a power of two}
    define {bus/snoop_buses 4} {HBus: too many snoop_buses (4)}
    define {mu/do_amo_in_mc off} {AMO can only be done in the MC}
    define {mu/interlv_factor 64} {MU cannot handle block_size (128) > interlv_factor (64).}
    define {mu/interlv_factor 512 mu/mc_interlv_factor 256} {MU_config_fix: MC interleave factor smaller than MU's.}
    define {mu/interlv_policy 0} {MU_config_fix: not interleaved at MC level.}
    define {mu/interlv_pattern CCCCCCC} {Too many bits in interlv_pattern CCCCCCC}
    define {mu/interlv_pattern CX} {Bad bit in interlv_pattern CX}
    define {mu/min_burst_length 1 mu/data_bus_rate 2} {MU_config: min_burst_length (1) < data_bus_rate (2)}
    define {mu/read_ports 5} {too many load ports: 5 > 4}
    define {cache/l1d/line_size 100} {Line size (100) (0x64) must be a power of 2.}
    define {cache/l1d/sector_size 48} {Sector size (48) (0x30) must be a power of 2.}
    define {cache/l1d/dir_banks 3} {Dir banks (3) (0x3) must be a power of 2.}
    define {cache/l1d/data_banks 3} {Data banks (3) (0x3) must be a power of 2.}
    define {cache/l2/associativity 65537} {The max cache associativity is 65536.}
    define {cache/l2/clean_co_retries 16} {L2 clean_co_retries(16) > 15.}
    define {cache/l3/clean_co_retries 16} {L3 clean_co_retries(16) > 15.}
    define {cache/l2/num_slices 0} {No clue how to handle 0-slice L2.}
    define {cache/l4/num_slices 3} {L4: num_slices not a power of 2}
    define {mcache/size 1M mcache/num_slices 5} {No clue how to handle 5-slice M-Cache.}
    define {mcache/size 1M mcache/rdq_size 0} {MCache: rdq_size (0) and coq_size (16) must not be 0.}
    define {mcache/size 3M} {Cache-size/set-size (98304) (0x18000) must be a power of 2.}
    define {cache/l2/edram_banks_per_slice 12} {EDRAM banks/slice (12) (0xC) must be a power of 2.}
    define {cache/l2/pe_min_pref_dist 0} {GPE: minimum pref distance 0 is too small}
    define {cache/l2/pe_max_pref_dist 0} {GPE: maximum pref distance 0 is too large}
    define {cache/l2/pe_stable_entries 12} {GPE: number of stable entries not a power of two}
    define {cache/l2/pe_stable_associativity 3} {GPE: number of stable associativity not a power of two}
    define {cache/prefetch/prq_entries 1} {PRQ entries (1) is out of range [2, 32]}
    define {cache/prefetch/misses_to_start_stream 9} {Misses to start stream (9) is out of range [2, 8]}
    warmup {cache/l1d/perfect on cache/l1_dataless off} {L1 Cache must be dataless when simulating perfect L1 caches.}
    warmup {core/perfect_erat on cache/l1_dataless off} {Perfect ERAT works only with dataless L1 caches.}
    warmup {cache/num_l2s 3 number_of_MCMs 2 cpus 4} {L2s (3) not a multiple of chips (2)}
    warmup {cache/l1d/line_size 256}
        {Cache line must be within [4, 4096] and l1's <= L2's <= L3's: L1I's=128, L1D's=256, L2's=128, L3's=128}
    warmup {ciu/two_levels off} {CIU must have more than one level if L2 has more than one slices.}
    warmup {cache/l2/num_slices 5} {No clue how to handle 5-slice L2.}
    warmup {cache/l3/num_slices 5} {No clue how to handle 5-slice L3.}
    warmup {cache/max_snoop_delay 1} {Max snoop delay is smaller than L2 cache access latency.}
    warmup {cache/l4s_per_chip 1 cache/l4/num_slices 4 cache/l4/size 16M cache/l4/dir_latency 40}
        {Max snoop delay is smaller than L4 cache access latency.}
    warmup {cache/l4s_per_chip 1 cache/l4/num_slices 4 cache/l4/size 16M} {Cache-size/set-size (349525) (0x55555) must be a power of 2.}
    warmup {cache/l1d/size 24K} {Cache-size/set-size (6144) (0x1800) must be a power of 2.}
    warmup {cache/l1d/sector_size 8} {Cache: line_size(128) / sector_size(8) > 8}
    warmup {cache/l1d/rep_mode FIFO} {Cache: I don't know replacement algorithm: FIFO.}
    warmup {cache/l1i/associativity 5 cache/l1i/size 40K} {Cache: no support for 5-way tree LRU.}
    warmup {cache/l1d/rep_mode ZOLT_SPECIAL} {Cache: ZOLT-special replacement is for 10-way caches only.}
    warmup {cache/l3/sector_size 64} {L3 sector_size(64) != L2 line_size(128)}
    warmup {cache/prefetch/base Dravo} {Min L2 pref dist is 12.}
    warmup {cache/prefetch/min_l1_pref_dist 8 cache/prefetch/max_l1_pref_dist 4} {Max L1 pref dist (4) is out of range [8, 16]}
    run {define config myconf; define config myconf} "Name myconf already in use as a property list\nnew config name myconf already in use"
    run {define config set} "Name set is a TCL command\nnew config name set already in use"
    run {define machine c m} "Name m already in use as a machine\nmachine name m already in use"
    run {m set console_format 64} {Console format must be 0x0 < n <= 0x3F; is 0x40}
    run {m set kips_format 8} {KIPS format must be 0 < n <= 7; is 8}
    run {m set heartbeat 5x} "Error reading heartbeat got 5 from 5x\nUsage: config heartbeat \[cycles-between-heartbeats\] "
    run {m mode foo} "Unrecognized mode: foo\n"
    run {m mode} {mode {turbo|simple}}
} {
    set message [refusal $where $settings]
    set at [string first $text $message]
    if {$at < 0} {
        puts "MISSING: $text\n  in: $message"
    } else {
        puts "[string map {\n |} $text]: $where[string range $message [expr {$at + [string length $text]}] end]"
    }
}
