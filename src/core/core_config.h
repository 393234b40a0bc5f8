// The core model's configuration: the "core" section of the property list read into one
// CCoreConfig per core (or shared between cores), the global switches in ccoreGlobalConfig, the
// checks and derived values of the fix (every delay then in ticks of the core's clock), the
// configuration print, the chicken switch and the release.
#pragma once

#include <cstdint>

#include "core/bpred_config.h"
#include "core/core_types.h"

struct FreqSpec;
struct GenericMachine;
struct InstrInfo;
struct PropertyList;

// Boolean keys in the order of the print: X(key, default, print line, kind); kind 0 read and
// printed, 1 derived by the reading (printed, not read), 2 read and not printed.
#define CORE_FLAGS(X)                                                                                        \
    X(my_special, 1, "my special           :%s", 0)                                                          \
    X(nuvar_special, 0, "Nuvra special        :%s", 0)                                                       \
    X(chicken_switch, 0, "chicken switch       :%s", 0)                                                      \
    X(perfect_bpred, 0, "perfect br prediction:%s", 0)                                                       \
    X(perfect_caches, 0, "perfect caches       :%s", 0)                                                      \
    X(perfect_erat, 0, "perfect ERAT         :%s", 0)                                                        \
    X(use_bpred, 1, "use branch prediction:%s", 0)                                                           \
    X(in_order_issue, 0, "in order issue         :%s", 0)                                                    \
    X(in_order_complete, 0, "in order complete      :%s", 0)                                                 \
    X(ifetch_round_robin, 1, "ifetch round robin     :%s", 0)                                                \
    X(ifetch_bubble_stealable, 1, "ifetch bubble stealable:%s", 0)                                           \
    X(decode_round_robin, 1, "decode round robin     :%s", 0)                                                \
    X(decode_bubble_stealable, 1, "decode bubble stealable:%s", 0)                                           \
    X(no_cracking, 0, "No cracking            :%s", 0)                                                       \
    X(value_dependent_latency, 1, "value_dependent_latency:%s", 0)                                           \
    X(in_order_pipeline, 0, "in order pipeline      :%s", 0)                                                 \
    X(resolve_at_decode, 0, "resolve_at_decode      :%s", 0)                                                 \
    X(do_reg_dependence, 0, "do_reg_dependence      :%s", 0)                                                 \
    X(unit_thread_interleaved, 0, "unit_thread_interleaved:%s", 0)                                           \
    X(ifu_ignore_bubbles, 0, "ifu_ignore_bubbles    :%s", 0)                                                 \
    X(crack_all_fpstores, 0, "Crack all FP stores   :%s", 0)                                                 \
    X(crack_xform_fpstores, 0, "Crack X-form FP stores:%s", 0)                                               \
    X(crack_vsx_s_stores, 0, "Crack VSXVector stores:%s", 0)                                                 \
    X(crack_vsx_v_stores, 1, "Crack VSXScalar stores:%s", 0)                                                 \
    X(uncond_br_in_middle, 1, "uncond_br_in_middle   :%s", 0)                                                \
    X(taken_br_in_middle, 1, "Taken_branch_in_middle:%s", 0)                                                 \
    X(no_fp_after_br, 1, "No FP after branch    :%s", 0)                                                     \
    X(cr_start_group, 1, "CR start a group      :%s", 0)                                                     \
    X(cracked_start_group, 1, "Cracked start a group :%s", 0)                                                \
    X(microcode_private_group, 1, "Microcode PrivateGroup:%s", 0)                                            \
    X(decode_binds_dispatch, 0, "decode_binds_dispatch :%s", 0)                                              \
    X(two_cycles_fop_dispatch, 0, "Two-cycle FOP dispatch:%s", 0)                                            \
    X(ifetch_can_stall, 1, "IFetch can stall      :%s", 0)                                                   \
    X(dispatch_can_stall, 1, "Dispatch can stall    :%s", 0)                                                 \
    X(stall_at_mispredict, 0, "Stall at mispredict   :%s", 0)                                                \
    X(sb_wait_at_dispatch, 1, "Dispatch wait scorebrd:%s", 0)                                                \
    X(stall_trigger_flush, 0, "Stall_trigger_flush   :%s", 0)                                                \
    X(hw_adjust_priority, 0, "HW adjust priority    :%s", 0)                                                 \
    X(is_resolve_wb_conflicts, 1, "IS_resolve_wb_conflict:%s", 0)                                            \
    X(rf_resolve_wb_conflicts, 1, "RF_resolve_wb_conflict:%s", 0)                                            \
    X(uniq_has_two_halves, 1, "uniq_has_two_halves   :%s", 0)                                                \
    X(issueq_map_use_slot_id, 0, "issueq map use slot id:%s", 0)                                             \
    X(gct_full_trigger_flush, 0, "GCT full trigger flush:%s", 0)                                             \
    X(partial_group_flush, 0, "Partial group flush   :%s", 0)                                                \
    X(partial_br_flush, 1, "Partial branch flush  :%s", 0)                                                   \
    X(flushes_reset_ghv, 0, "flushes_reset_ghv     :%s", 0)                                                  \
    X(flushes_restore_ghv, 1, "flushes_restore_ghv   :%s", 0)                                                \
    X(allow_is_bypass, 1, "Disp+1 issue bypass   :%s", 0)                                                    \
    X(st_data_tracked, 1, "ST_DATA tracked       :%s", 0)                                                    \
    X(no_issue_queue, 0, "No issue queue        :%s", 0)                                                     \
    X(iq_release_at_is, 0, "IQ release at is      :%s", 0)                                                   \
    X(iq_toggle, 1, "IQ toggle             :%s", 0)                                                          \
    X(iq_balance_toggle, 0, "IQ balance toggle     :%s", 0)                                                  \
    X(no_rfq, 0, "No RF queue           :%s", 0)                                                             \
    X(iq_release_adjustable, 1, "iq_release_adjustable :%s", 0)                                              \
    X(no_spec_ld_hit, 0, "no_spec_ld_hit        :%s", 0)                                                     \
    X(per_thread_issueq, 0, "Per Thread Issueq     :%s", 0)                                                  \
    X(per_thread_biq, 0, "Per thread BIQ        :%s", 0)                                                     \
    X(per_thread_bhts, 0, "per_thread_bhts       :%s", 0)                                                    \
    X(fpr_gpr_share_phy_regs, 0, "GPR/FPR share phy regs:%s", 0)                                             \
    X(br_gpr_share_phy_regs, 0, "GPR/SPR share phy regs:%s", 0)                                              \
    X(thread_private_issueqs, 0, "private issue queue   :%s", 0)                                             \
    X(gcts_share_entries, 1, "GCTs share entries    :%s", 0)                                                 \
    X(lsu_agen, 0, "LSU contains AGEN unit:%s", 1)                                                           \
    X(lsu_shared_ldst, 0, "LSU shared by Ld/St   :%s", 1)                                                    \
    X(spec_tlb_hit, 1, "speculative tlb hit   :%s", 0)                                                       \
    X(spec_tlb_walk, 1, "speculative tlb walk  :%s", 0)                                                      \
    X(reissue_conflict_ld, 1, "Reissue conflict loads:%s", 0)                                                \
    X(do_fx_in_lsu, 1, "Do FX in LSU          :%s", 0)                                                       \
    X(fx_thru_lsu, 1, "FX goes thru LSU      :%s", 0)                                                        \
    X(stores_dual_issued, 1, "Stores dual issued    :%s", 0)                                                 \
    X(fx_st_take_iq_slot, 1, "FX stores take IQ slot:%s", 0)                                                 \
    X(fp_st_take_iq_slot, 1, "FP stores take IQ slot:%s", 0)                                                 \
    X(do_store_forwarding, 1, "Do store forwarding   :%s", 0)                                                \
    X(same_group_forward, 0, "Same group forwarding :%s", 0)                                                 \
    X(store_forward_thru_pipe, 1, "Forwarding_thru_pipe  :%s", 0)                                            \
    X(reload_thru_pipe, 0, "Reload_thru_pipe      :%s", 0)                                                   \
    X(shl_flush_next_inst, 0, "SHL_flush_next_inst   :%s", 0)                                                \
    X(shl_use_silent_store, 0, "SHL_use_silent_store  :%s", 0)                                               \
    X(lhl_flush_next_inst, 0, "LHL_flush_next_inst   :%s", 0)                                                \
    X(ucode_misaligned, 1, "Ucode_misaligned_ldst :%s", 0)                                                   \
    X(reload_insert_reject, 0, "Reload_insert_reject  :%s", 0)                                               \
    X(pref_insert_reject, 0, "Pref_insert_reject    :%s", 0)                                                 \
    X(one_srq_readyq, 0, "One_srq_readyq        :%s", 0)                                                     \
    X(delay_bht_update, 0, "Delay BHT update      :%s", 0)                                                   \
    X(update_bht_on_hit, 1, "Update BHTs on hits   :%s", 0)                                                  \
    X(bc_plus_8_fusion, 0, "bc_plus_8_fusion      :%s", 0)                                                   \
    X(vmx_regs_renamed, 1, "vmx_regs_renamed      :%s", 0)                                                   \
    X(vsxr_shadow_fpr, 1, "vsxr_shadow_fpr       :%s", 0)                                                    \
    X(br_stats, 0, nullptr, 2)                                                                               \
    X(reset_seq_after_flush, 0, nullptr, 2)                                                                  \
    X(emask_stall_at_rename, 1, nullptr, 2)                                                                  \
    X(emask_stall_at_issue, 0, nullptr, 2)                                                                   \
    X(emask_stall_at_commit, 0, nullptr, 2)                                                                  \
    X(emask_cmp_recognized, 0, nullptr, 2)                                                                   \
    X(emask_nop_merged, 0, nullptr, 2)                                                                       \
    X(emask_nop_to_mv, 0, nullptr, 2)                                                                        \
    X(emask_precise_track, 0, nullptr, 2)                                                                    \
    X(ooo_go_in_order, 0, nullptr, 2)                                                                        \
    X(single_i_group, 0, nullptr, 2)

// Counts and sizes: X(key, built-in, print line or null).
#define CORE_COUNTS(X)                                                                                       \
    X(insts_per_group, 6, "instructions/group     :%d")                                                      \
    X(groups_per_cycle, 1, "issue/commit width     :%d")                                                     \
    X(stores_per_cycle, 1, "Num of stores/cycle    :%d")                                                     \
    X(br_preds_per_cycle, 8, "Num of br preds/cycle  :%d")                                                   \
    X(max_unresolved_brs, 64, "Num of unresolved brs  :%d")                                                  \
    X(eat_size, 14, "Size of EAT            :%d")                                                            \
    X(brs_per_group, 2, "Num of branchs/group   :%d")                                                        \
    X(nonbrs_per_group, 4, "Num of non-brs/group   :%d")                                                     \
    X(max_ierat_misses, 1, "Max num of IERAT misses:%d")                                                     \
    X(max_derat_misses, 2, "Max num of DERAT misses:%d")                                                     \
    X(max_tlb_walks, 2, "Max num of TLB walks   :%d")                                                        \
    X(ifetch_width, 32, "Ifetch_width          :%d")                                                         \
    X(ifb_entries, 10, "Num of entries in IFB :%d")                                                          \
    X(ifb_width, 16, "Size of IFB entries   :%d")                                                            \
    X(ifb_retire_rate, 1, "Retire rate of IFB    :%d")                                                       \
    X(group_pc_align, 4, "Grouping pc alignment :%d")                                                        \
    X(num_gcts, 1, "Num of GCTs           :%d")                                                              \
    X(num_ifus, 1, "Num of ifetch units   :%d")                                                              \
    X(num_ddqs, 1, "Num of dispatch queues:%d")                                                              \
    X(num_iqs, 4, "Num of issue queues   :%d")                                                               \
    X(num_mmus, 1, "Num of MMUs           :%d")                                                              \
    X(gct_pools, 1, "GCT pools             :%d")                                                             \
    X(completion_slots, 1, "Completion slots      :%d")                                                      \
    X(dispatch_jobs, 0, "Dispatch jobs         :%d")                                                         \
    X(num_fpus, 2, "Num of FPUs           :%d")                                                              \
    X(num_fxus, 2, "Num of FXUs           :%d")                                                              \
    X(num_lsus, 2, "Num of LSUs           :%d")                                                              \
    X(num_brus, 1, "Num of branch units   :%d")                                                              \
    X(num_crus, 1, "Num of CR units       :%d")                                                              \
    X(num_vmus, 0, nullptr)                                                                                  \
    X(gpr_mappers, 1, "GPR mappers           :%d")                                                           \
    X(fpr_mappers, 1, "FPR mappers           :%d")                                                           \
    X(num_gpr_phy_regs, 112, "Num of GPR phy regs   :%d")                                                    \
    X(num_fpr_phy_regs, 0, "Num of FPR phy regs   :%d")                                                      \
    X(num_vmr_phy_regs, 144, "Num of VMR phy regs   :%d")                                                    \
    X(num_cr_phy_regs, 56, "Num of CR phy regs    :%d")                                                      \
    X(num_xer_phy_regs, 40, "Num of XER phy regs   :%d")                                                     \
    X(num_fpscr_phy_regs, 999, "Num of FPSCR phy regs :%d")                                                  \
    X(num_br_phy_regs, 24, "Num of BR phy regs    :%d")                                                      \
    X(gct_size, 20, "GCT size           :%d")                                                                \
    X(dispatch_buffers, 1, "Dispatch queue size:%d")                                                         \
    X(lrq_vsize, 63, nullptr)                                                                                \
    X(lrq_rsize, 32, nullptr)                                                                                \
    X(srq_vsize, 63, nullptr)                                                                                \
    X(srq_rsize, 32, nullptr)                                                                                \
    X(shl_table_size, 4, "SHL table size     :%d")                                                           \
    X(ld_align, 128, "Ld align boundary  :%d")                                                               \
    X(ld_miss_align, 32, "Ld miss alignment  :%d")                                                           \
    X(st_align, 4096, "St align boundary  :%d")                                                              \
    X(st_nest_align, 32, "St nest alignment  :%d")                                                           \
    X(initial_clock, 2, nullptr)                                                                             \
    X(stall_stop_cycles, 1000000, nullptr)

// Delays in core cycles (ticks after the fix): X(key, built-in, print line or null for the key
// padded to 20 characters); emask_cmov_bubbles is not printed (kind 1).
#define CORE_DELAYS(X)                                                                                       \
    X(icache_latency, 0, nullptr, 0)                                                                         \
    X(ifetch_stages, 4, "fetch_stages        :%ld", 0)                                                       \
    X(decode_stages, 5, nullptr, 0)                                                                          \
    X(dispatch_stages, 0, nullptr, 0)                                                                        \
    X(commit_stages, 1, nullptr, 0)                                                                          \
    X(ucode_bubbles, 3, nullptr, 0)                                                                          \
    X(taken_branch_bubbles, 2, nullptr, 0)                                                                   \
    X(ifb_nobypass_delay, 1, nullptr, 0)                                                                     \
    X(dispatch_src_delay, 1, nullptr, 0)                                                                     \
    X(is_reject_delay, 4, nullptr, 0)                                                                        \
    X(rf_reject_delay, 3, nullptr, 0)                                                                        \
    X(fu_reject_delay, 2, nullptr, 0)                                                                        \
    X(exe_reject_delay, 3, nullptr, 0)                                                                       \
    X(ls_reject_delay, 4, nullptr, 0)                                                                        \
    X(pre_stq_delay, 1, nullptr, 0)                                                                          \
    X(st_cmp2out_delay, 7, nullptr, 0)                                                                       \
    X(st2nest_delay, 4, nullptr, 0)                                                                          \
    X(ld_miss2lmq_delay, 1, nullptr, 0)                                                                      \
    X(min_store_delay, 4, nullptr, 0)                                                                        \
    X(store_forward_wait, 2, nullptr, 0)                                                                     \
    X(alu_lsu_delay, 2, nullptr, 0)                                                                          \
    X(erat_reload_cycles, 9, nullptr, 0)                                                                     \
    X(lsu_flush_cmpl_delay, 5, nullptr, 0)                                                                   \
    X(brp_flush_cmpl_delay, 5, nullptr, 0)                                                                   \
    X(xer_compute2use_time, 0, nullptr, 0)                                                                   \
    X(spr_commit2use_delay, 6, nullptr, 0)                                                                   \
    X(eat_reuse_delay, 2, nullptr, 0)                                                                        \
    X(iq_full_retry_delay, 1, nullptr, 0)                                                                    \
    X(iq_reuse_ldd_delay, 1, "iq_reuse_ldd_delay:%ld", 0)                                                    \
    X(dispatch2NTC_delay, 8, "dispatch2NTC_delay :%ld", 0)                                                   \
    X(commit2nextNTC_delay, 6, "commit2nextNTC_delay :%ld", 0)                                               \
    X(sw_erat_fill_cycles, 0, "sw_erat_fill_cycles :%ld", 0)                                                 \
    X(lr_npc_mispred_delay, 2, "lr_npc_mispred_delay :%ld", 0)                                               \
    X(emask_cmov_bubbles, 3, nullptr, 1)                                                                     \
    X(iq_comp2use_delay, 0, nullptr, 0)                                                                      \
    X(iq_flush2use_delay, 1, nullptr, 0)                                                                     \
    X(gct_comp2use_delay, 4, "gct_comp2use_delay   :%ld", 0)                                                 \
    X(gct_flush2use_delay, 6, "gct_flush2use_delay   :%ld", 0)                                               \
    X(lstags_comp2use_delay, 4, "lstags_comp2use_delay :%ld", 0)                                             \
    X(lstags_flush2use_delay, 4, "lstags_flush2use_delay:%ld", 0)

// Each macro turns one row of a key list into an enumerator by pasting a prefix onto the key, so
// my_special becomes CF_my_special. The default, the print line and the kind are dropped here;
// code that needs them expands the same list with another X. Index and key can't drift apart
// because both come from one row.
#define CORE_ENUM_FLAG(key, def, line, kind) CF_##key,
// Takes three arguments because the rows of CORE_COUNTS carry no kind, unlike the rows of the
// other two lists.
#define CORE_ENUM_COUNT(key, def, line) CC_##key,
// The fourth argument must be accepted even though it is unused, since a row of CORE_DELAYS passes
// four.
#define CORE_ENUM_DELAY(key, def, line, kind) CD_##key,
// Values follow the row order from 0: CF_my_special is 0, CF_nuvar_special 1, CF_chicken_switch 2.
// The kind has no influence, so derived and unprinted keys take a slot as well. CF_COUNT stands
// after the last row and so equals the number of rows; it sizes CCoreConfig::flag. A row put in
// the middle shifts the later indices, so code must use the names and never stored numbers, and
// everything that includes this header must be rebuilt.
enum CoreFlagIndex : int { CORE_FLAGS(CORE_ENUM_FLAG) CF_COUNT };
// Built like the flag indices: CC_insts_per_group is 0, CC_groups_per_cycle 1, CC_stores_per_cycle
// 2. The three enums each start at 0, so a CC_ value used on the flag or delay array would compile
// and read an unrelated key.
enum CoreCountIndex : int { CORE_COUNTS(CORE_ENUM_COUNT) CC_COUNT };
// CD_icache_latency is 0 and CD_ifetch_stages 1. CD_COUNT sizes CCoreConfig::delay, which grows by
// itself when a row is added to CORE_DELAYS.
enum CoreDelayIndex : int { CORE_DELAYS(CORE_ENUM_DELAY) CD_COUNT };
#undef CORE_ENUM_FLAG
#undef CORE_ENUM_COUNT
#undef CORE_ENUM_DELAY

// Queue numbers 0 to 7 fit easily in an IssueQMap entry, whose queue mask has sixteen bits.
// Raising this limit above 16 would need a wider entry.
constexpr int CORE_MAX_IQS = 8;
// Sizes IQPortConfig::units. With the leading count byte, seven one-byte unit numbers make the
// port record exactly 8 bytes.
constexpr int CORE_MAX_PORT_UNITS = 7;
// Arrays indexed by the flush type itself need one element more than this, 21, because the ids
// start at 1. Such a loop runs from 1 up to and including this value.
constexpr int CORE_NUM_FLUSH_TYPES = 20; // types 1 to 20
// A flush type id, not a count: it lies within 1 to 20 and can index flush_start and flush_delay
// directly.
constexpr int CORE_FLUSH_QUARN = 19;
// Unlike the flush types, the reject ids start at 0, so a valid id is strictly below this value
// and no extra element is needed.
constexpr int CORE_NUM_REJECT_NAMES = 30;
// The largest value a byte can hold, kept as a marker. A real lane number stored in a byte, as in
// CCoreConfig::first_lane, therefore has to stay at 254 or below to remain distinguishable.
constexpr uint8_t CORE_NO_LANE = 255;

// The flush kinds, ids 1 to 20.
extern const IDNamePair ipFlushTypeSName[];
// The reject reasons of the load/store unit, ids 0 to 29.
extern const IDNamePair mmuRejectTypeName[];

// The timing of one pipeline lane. The stage lengths is, rf, ex and wb are the base values, while
// start and total are sums over them, so a change to a stage length has to be carried into both
// sums. The lanes of all units sit together in CCoreConfig::lane_config, and a unit finds its own
// through FUConfig::first_lane.
struct LaneConfig {
    // The operations this lane accepts, held as a set of bits so that the sets of several lanes
    // can be joined with a bitwise or into the unit's set.
    uint32_t ops;
    // Counts the issue and register stages plus one more cycle, so it depends on neither ex nor
    // wb. With is 1 and rf 1, start is 3 cycles.
    int64_t start; // is + rf + 1 cycles
    // Signed, like the other times of the lane, so differences between them can go below zero
    // without wrapping. Mixing them with the unsigned values of CCoreConfig::delay in one
    // expression converts them to unsigned.
    int64_t is, rf, ex, wb;
    // Does not include the extra cycle that start has. With is 1, rf 1, ex 2 and wb 1, total is 5
    // while start is 3, so total minus start is not ex plus wb.
    int64_t total; // is + rf + ex + wb
    int64_t reuse_at_wb;
    int64_t reuse_delay;
};

// One functional unit, described as a run of lanes in the shared lane array and not as an array of
// its own. A unit with first_lane 4 and lanes 2 covers lanes 4 and 5. Its type is the index under
// which CCoreConfig::fu_first and fu_count describe the units of the same type.
struct FUConfig {
    // Has to be brought up to date whenever a lane's ops change; otherwise a test on the unit
    // disagrees with a test on its lanes.
    uint32_t ops; // union of its lanes
    uint8_t type;
    uint8_t number_in_type;
    // A number of lanes, not a set of them; the set of operations is in ops.
    uint16_t lanes;
    // An index into CCoreConfig::lane_config, not a pointer, so it stays valid if that array is
    // moved or copied as a whole.
    uint16_t first_lane;
};

// The units that can be reached from one issue port. The array has a fixed size, so the port needs
// no allocation of its own and can be copied by plain assignment.
struct IQPortConfig {
    // How many leading elements of units are meaningful, 0 to CORE_MAX_PORT_UNITS. Elements at or
    // beyond this count must not be read as units: a zero there would look like unit 0.
    uint8_t n_units;
    // Each unit number is one byte, although CCoreConfig::n_units is 16 bits wide, so a unit
    // listed on a port must have a number of 255 or less.
    uint8_t units[CORE_MAX_PORT_UNITS];
};

// One issue queue. Its ports are held outside the record, so assigning one IQConfig to another
// copies the pointer and leaves both using the same port array; a change through one is then seen
// through the other.
struct IQConfig {
    int64_t stages;
    uint8_t eo_split;
    // The number of elements behind port, and so the bound for any walk over that array.
    uint32_t ports;
    uint32_t size;
    // The operation set that CCoreConfig_unplaced_op looks at, queue by queue, to find an
    // operation type that a dispatch job could not place.
    uint32_t ops;
    // Array of ports elements. It belongs with this queue's record and has to be released before
    // the array of queues that holds the pointer, or the pointer is lost.
    IQPortConfig *port;
};

// Per operation type: bits 0-1 the kind (0 none or several, 1 one queue, 2 two), bits 2-15 the
// first queue, bits 16-31 the second queue (or, for kind 0, the mask of the queues).
struct IssueQMap {
    // Packed so that one load gives the whole choice for an operation type. One queue, number 3,
    // is 1 | 3 << 2, or 13. Two queues, 2 and 5, are 2 | 2 << 2 | 5 << 16, or 0x5000A. Several
    // queues, 0, 1 and 2, have kind 0 and the mask 7 in the upper half, giving 0x70000. An entry
    // of 0 is kind 0 with an empty mask, so no queue at all.
    uint32_t entry[CORE_NUM_OP_TYPES];
};
// Must be consulted before the other two readers, because it decides whether the upper half is a
// queue number or a mask. Of the four values two bits can hold, 3 has no meaning in the layout.
inline uint32_t IssueQMap_kind(uint32_t entry)
{
    // For the entry 0x5000A the low two bits are 10 in binary, which gives kind 2.
    return entry & 3;
}
// Gives a queue number for kinds 1 and 2. For kind 0 the layout puts nothing in these bits, so a
// result of 0 there does not mean queue 0.
inline uint32_t IssueQMap_first(uint32_t entry)
{
    // The mask keeps 14 bits and cuts off the second queue, which the shift has moved down to bit
    // 14. For 0x5000A the shift gives 0x14002 and the mask leaves 2; without it the second queue
    // would leak into the number.
    return (entry >> 2) & 0x3FFF;
}
// Serves two meanings: the second queue for kind 2 and the set of candidate queues for kind 0,
// where bit q stands for queue q. For kind 1 the result carries no information.
inline uint32_t IssueQMap_second(uint32_t entry)
{
    // The entry is unsigned, so the shift fills with zeros and no mask is needed: 0x5000A gives 5
    // and 0x70000 gives the mask 7.
    return entry >> 16;
}

// One core's configuration. The first part holds values read from the property list, in arrays
// indexed by the generated enums; the part after "Derived" is computed from them, so changing a
// key afterwards leaves the derived fields stale. Several cores may point to the same record, and
// a write through one of them is then a write for all. The tables hang on plain pointers, so a
// copied record shares them with the original, and releasing both would free them twice.
struct CCoreConfig {
    // Compared with a core number by CCoreConfig_is_own. When cores share a record this is the
    // lowest of them, so it can differ from the core whose pointer led here.
    uint16_t core; // the core that owns the record
    uint32_t threads;
    // The key of the instruction table, whole as the processor reads it, so that the core cracks
    // the rows the processor decodes with (cut to 16 bits, -1 named another table).
    int32_t private_ii_table;
    // One byte per key, indexed by CF_ names and meant to be tested as zero or nonzero, as
    // CCoreConfig_flag does.
    uint8_t flag[CF_COUNT];
    // Indexed by CC_ names. The values are plain quantities and are not scaled by the clock,
    // unlike those in delay.
    uint32_t count[CC_COUNT];
    // Indexed by CD_ names. The unit depends on when it is read: core cycles after the reading,
    // clock ticks after the fix. The built-in st_cmp2out_delay of 7 becomes 14 on a clock of 2
    // ticks per cycle, so new code must know which side of the fix it runs on.
    uint64_t delay[CD_COUNT];
    uint64_t addr_compare_mask;
    // The built-in ifb_width of 16 gives 4 words. The division is on integers, so a width that is
    // not a multiple of 4 loses its remainder: 18 also gives 4.
    uint32_t ifb_width_words; // "ifb_width" / 4
    // This array and the two after it share one index, the register type. They stand outside count
    // and delay, so a loop over CORE_COUNTS or CORE_DELAYS does not reach them.
    uint32_t reg_pools[CORE_NUM_REG_TYPES];
    // Kept apart from reg_flush2use because a register may wait differently after a completion
    // than after a flush, the same split as the comp2use and flush2use pairs in CORE_DELAYS.
    uint64_t reg_comp2use[CORE_NUM_REG_TYPES];
    uint64_t reg_flush2use[CORE_NUM_REG_TYPES];
    // Indexed by the flush type id without subtracting 1. Types run from 1 to 20, so element 0
    // belongs to no type, and the extra element keeps type 20 inside the array.
    uint64_t flush_start[CORE_NUM_FLUSH_TYPES + 1];
    uint64_t flush_delay[CORE_NUM_FLUSH_TYPES + 1];
    uint64_t write2use[CORE_NUM_FU_TYPES];
    // The order of the indices matters, since the delay from unit type a to unit type b need not
    // equal the one from b to a. Swapping them still compiles and stays in range, so a mistake
    // shows up only as wrong timing.
    uint64_t pair_delay[CORE_NUM_FU_TYPES][CORE_NUM_FU_TYPES]; // [producer][consumer]
    // Held as fields of their own and not as rows of CORE_COUNTS, so code that expands that list
    // has to treat these three separately.
    uint32_t l1i_line_size, l1d_line_size, stq_buf_size;
    BPredConfig bpred; // the branch predictor's keys

    // Derived.
    uint8_t fxcc_tracked;
    uint32_t decode_width;
    uint32_t nonbr_width;
    uint32_t ifetch_log2;
    uint32_t ddq_mask;
    uint16_t slot_ops[CORE_NUM_OP_TYPES];
    // A byte per operation type, the place where a marker such as CORE_NO_LANE has to be told from
    // a lane number before the value is used as an index.
    uint8_t first_lane[CORE_NUM_OP_TYPES];
    // Together they give the units of a type as a range in fu_config: fu_first 2 with fu_count 2
    // means units 2 and 3. This relies on units of one type lying next to each other, so the array
    // can't be reordered freely. A count of 0 is an empty range whose first value must not be
    // used.
    uint16_t fu_first[CORE_NUM_FU_TYPES], fu_count[CORE_NUM_FU_TYPES];
    // The lengths of fu_config and lane_config. A unit can have several lanes, so the two numbers
    // generally differ and must not be exchanged as loop bounds.
    uint16_t n_units, n_lanes;
    FUConfig *fu_config;
    // One array for the lanes of all units; FUConfig::first_lane and lanes select the part that
    // belongs to a unit.
    LaneConfig *lane_config;
    // One element per issue queue, the number being count[CC_num_iqs]. Each element has a port
    // array of its own behind it.
    IQConfig *iq_config;
    // The length of iq_map, which is a number of whole maps and not of entries; each map has
    // CORE_NUM_OP_TYPES entries.
    uint32_t n_iq_maps;
    // A lookup picks a map first and the operation type second, as in iq_map[m].entry[op] with m
    // below n_iq_maps, and then unpacks the word with the IssueQMap readers.
    IssueQMap *iq_map;
    // The two fields ending in minus_one hold a lane count less one, so 0 means one lane and not
    // none. With no lanes the byte would wrap to 255, so the count must be at least 1 before the
    // subtraction.
    uint8_t lsu_lanes, first_ld_lane, ld_lanes_minus_one, first_st_lane, st_lanes_minus_one;
    uint8_t sdv_iq1;
    uint32_t reject_track_mask;
    // May be null, in which case CCoreConfig_clock_ticks reports 1 tick per cycle. Going through
    // that function spares callers the test.
    FreqSpec *clock;
    // The factor between cycles and ticks. Values that the fix has already converted must not be
    // multiplied by it again.
    uint32_t ticks_per_cycle;
    uint64_t ld_ex_extra;
    uint64_t pipe_depth;
    uint64_t delay8, delay9;
    uint64_t fetch_redirect;
    // The instruction table itself, whereas private_ii_table is just the key that names it.
    InstrInfo *ii_table;
    uint32_t gct_entries;
};

// State common to all cores, with the list of their records. A walk over core_config meets a
// shared record once for each core using it, so work that must happen once per record, such as
// scaling or freeing, has to be limited to the owner with CCoreConfig_is_own.
struct CCoreGlobalConfig {
    // The bound for indexing core_config; it counts cores, so with sharing it is larger than the
    // number of distinct records.
    uint32_t n_cores;
    uint32_t n_threads;
    uint8_t configured;
    uint8_t fixed;
    uint8_t stats_on;
    uint8_t cycle_mode_bogushalt;
    uint8_t lumo_ignore_spec;
    uint8_t heterogeneous;
    uint32_t lumo_sample_size;
    uint32_t lumo_skip_count;
    // Indexed by core number. If cores 0 and 1 share a record, elements 0 and 1 hold the same
    // pointer and the record's core field is 0.
    CCoreConfig **core_config;
};
// A single instance for the whole program. The fix and the cleanup nevertheless receive the global
// configuration as a parameter and the others here do not.
extern CCoreGlobalConfig ccoreGlobalConfig;

// The store-data operation type per unit type, and the instruction type per operation type.
extern uint8_t futype2stdtype[CORE_NUM_FU_TYPES];
// Indexed by operation type and giving one byte. It is not const, unlike the name tables above, so
// its contents can be set at run time and should not be relied on before that.
extern uint8_t opType2InstType[CORE_NUM_OP_TYPES];
// Set when the core section is not marked "configured".
extern int force_instr_crack;

// The record is the core's own (not shared with a lower core).
inline bool CCoreConfig_is_own(const CCoreConfig *config, uint32_t core)
{
    // The null test comes first, so an absent record is answered with false and never
    // dereferenced. With one record shared by cores 0 and 1, the result is true for 0 and false
    // for 1, which lets a loop over cores handle the record exactly once.
    return config && config->core == core;
}
inline bool CCoreConfig_flag(const CCoreConfig *config, CoreFlagIndex index)
{
    // Any nonzero byte counts as set. There is no null test here, unlike in CCoreConfig_is_own, so
    // the caller must hold a record, and index must be below CF_COUNT, which is itself an
    // enumerator of the same type but lies one past the array.
    return config->flag[index] != 0;
}

// Works on the property list alone and takes no machine, so the keys can exist with their defaults
// before any core's record is built from them.
void CycleCore_create_default_property_list(void *data, PropertyList *plist);
// Comes before the fix, which checks and converts what this has read. Until then the delays are in
// cycles and the derived fields are not ready for use.
void CycleCore_config_init(void *data, GenericMachine *machine, PropertyList *plist);
// The per-core step of the reading. The pointer it gives may be for a record that a lower core
// owns, so the caller can't assume that it may release or alter it for this core alone.
CCoreConfig *CycleCore_config_init_one(PropertyList *plist, uint32_t core);
// Turns delays into ticks in place, so the values in cycles are gone afterwards. It needs the
// complete set of keys, and code that depends on derived fields or on ticks has to run after it.
void CycleCore_config_fix(void *data, CCoreGlobalConfig *global);
// The default arguments allow a call with data alone. Delays appear in whatever unit the records
// hold at that moment, so the same setting prints differently before and after the fix when a
// cycle has more than one tick.
int CycleCore_config_print(void *data, GenericMachine *machine = nullptr, int previous = 0);
// Acts on a record and not on a core, so if the record is shared, the change reaches each core
// that points to it.
void CycleCore_chicken_switch_on(CCoreConfig *config);
// The last call in the life of the records. Pointers taken from core_config, or from the tables
// inside a record, must not be used afterwards.
void CycleCore_config_cleanup(GenericMachine *machine, CCoreGlobalConfig *global);
// The configuration's errors that would stop the model or leave it unable to run: 0, or 1 with the
// reason written into why.
int CCoreConfig_check(const CCoreConfig *config, char *why, size_t size);
// The first operation type that some dispatch job has no issue queue for (the queues' operation
// sets over num_iqs / dispatch_jobs queues a job), else -1.
int CCoreConfig_unplaced_op(const CCoreConfig *config);
// The core's ticks per cycle: its clock's, 1 without one.
uint64_t CCoreConfig_clock_ticks(const CCoreConfig *config);
