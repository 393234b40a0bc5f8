// Checks of the core model's values as read, beside CycleCore_config_refusal: the rules between
// keys that the fix and the model's construction rely on (the branch predictor, the fetch buffer,
// dispatch, the rename pools). A refusal names the keys and their values; CYCLE mode is refused
// with it (processor/hooks/model_config_hooks.h).
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/bpred_config.h"
#include "core/core_config.h"
#include "core/core_types.h"
#include "core/lsu.h"
#include "processor/hooks/model_config_hooks.h"

namespace
{

template <typename... Values> int refuse(char *why, size_t size, const char *format, Values... values)
{
    snprintf(why, size, format, values...);
    return 1;
}

// The operation types that need no group slot of their own (as the fix's slot check has it): a
// store's data, LDF and LDV.
bool data_type(uint32_t t)
{
    return t == OPTYPE_SDI || t == OPTYPE_SDF || t == OPTYPE_SDV || t == OPTYPE_LDF || t == OPTYPE_LDV;
}

// Dispatch waits until every issue queue a group uses has, at once, the credits of the group's
// IOPs in it: the queues that may take an operation type must together hold what one group may
// put into them, or such a group never dispatches. A group puts into them the IOPs of its slots
// that may hold an operation going to no other queue (at most "nonbrs_per_group" non-branches and
// "brs_per_group" branches), and a store's data IOP besides its address IOP where that takes a
// slot of these queues too. 0, or 1 with the refusal naming the queues' sizes.
int check_group_fits(const CCoreConfig *c, char *why, size_t size)
{
    const uint8_t *flag = c->flag;
    const uint32_t *count = c->count;
    if (flag[CF_in_order_pipeline] || !c->iq_config) return 0; // one IOP a group
    const uint32_t n_iqs = std::min<uint32_t>(count[CC_num_iqs], CORE_MAX_IQS);
    const uint32_t jobs = count[CC_dispatch_jobs] ? count[CC_dispatch_jobs] : 1, per_job = n_iqs / jobs;
    const uint32_t slots = flag[CF_chicken_switch] ? 1 : std::min<uint32_t>(count[CC_insts_per_group], 16);
    const uint32_t group_slots = (1u << slots) - 1;
    const bool data_slots = flag[CF_stores_dual_issued] && flag[CF_st_data_tracked];
    const bool data_takes[3] = {data_slots && flag[CF_fx_st_take_iq_slot],
                                data_slots && flag[CF_fp_st_take_iq_slot],
                                data_slots && flag[CF_fp_st_take_iq_slot]};
    const uint32_t data_types[3] = {OPTYPE_SDI, OPTYPE_SDF, OPTYPE_SDV};
    for (uint32_t k = 0; k < jobs; k++) {
        const uint32_t base = k * per_job;
        uint32_t mask[CORE_NUM_OP_TYPES] = {};
        for (uint32_t t = 0; t < CORE_NUM_OP_TYPES; t++)
            for (uint32_t q = 0; q < per_job && base + q < n_iqs; q++)
                if (c->iq_config[base + q].ops & (1u << t)) mask[t] |= 1u << q;
        for (uint32_t t = 0; t < CORE_NUM_OP_TYPES; t++) {
            if (!mask[t] || data_type(t)) continue;
            const uint32_t set = mask[t];
            // The slots that may hold an operation bound for these queues alone.
            uint32_t any = 0, stores = 0;
            bool branch = false;
            for (uint32_t u = 0; u < CORE_NUM_OP_TYPES; u++) {
                if (!mask[u] || data_type(u) || (mask[u] & ~set)) continue;
                uint32_t bits = flag[CF_chicken_switch] ? 1u : c->slot_ops[u] & group_slots;
                any |= bits;
                if (u == OPTYPE_STORE || u == OPTYPE_STORE_SP) stores |= bits;
                branch |= u == OPTYPE_BR;
            }
            uint32_t limit = count[CC_nonbrs_per_group] + (branch ? count[CC_brs_per_group] : 0);
            uint32_t need = std::min((uint32_t)__builtin_popcount(any), limit);
            bool doubled = false;
            for (int d = 0; d < 3 && stores; d++)
                if (data_takes[d] && mask[data_types[d]] && !(mask[data_types[d]] & ~set)) doubled = true;
            if (doubled)
                need += std::min((uint32_t)__builtin_popcount(stores), (uint32_t)count[CC_nonbrs_per_group]);
            uint64_t holds = 0;
            std::string keys;
            for (uint32_t q = 0; q < per_job; q++)
                if (set & (1u << q)) {
                    holds += c->iq_config[base + q].size;
                    keys += (keys.empty() ? "" : ", ") + std::string("core/iq") + std::to_string(base + q) +
                            "_size " + std::to_string(c->iq_config[base + q].size);
                }
            if (holds >= need) continue;
            const bool several = (set & (set - 1)) != 0;
            return refuse(why, size,
                          "%s: the issue %s that take%s %s hold%s %lu entries, fewer than the %u IOPs one "
                          "dispatch group may put into %s (core/nonbrs_per_group %u%s), so such a group "
                          "would never dispatch: %s at least %u",
                          keys.c_str(), several ? "queues" : "queue", several ? "" : "s",
                          ID2Name(opTypeName, (int)t), several ? "" : "s", (unsigned long)holds, need,
                          several ? "them" : "it", count[CC_nonbrs_per_group],
                          doubled ? ", each store an address and a data IOP" : "",
                          several ? "their sizes together" : "the size", need);
        }
    }
    return 0;
}

// With "issueq_map_use_slot_id" each group slot chooses its IOPs' issue queues from its own map
// ("slot#_iqs"): an operation the slot may hold that its map gives no queue would go to the first
// queue, whose units may not execute it, and wait there for ever.
int check_slot_maps(const CCoreConfig *c, char *why, size_t size)
{
    if (!c->flag[CF_issueq_map_use_slot_id] || c->flag[CF_chicken_switch] || c->flag[CF_in_order_pipeline] ||
        !c->iq_map)
        return 0;
    // Dispatch numbers a group's non-branches from slot 0 and its branches from
    // "nonbrs_per_group" on.
    const uint32_t slots = std::min<uint32_t>(c->count[CC_insts_per_group], c->n_iq_maps);
    const uint32_t nonbr = c->count[CC_nonbrs_per_group], brs = c->count[CC_brs_per_group];
    for (uint32_t k = 0; k < slots && k < 16; k++)
        for (uint32_t t = 0; t < CORE_NUM_OP_TYPES; t++) {
            const bool holds =
                t == OPTYPE_BR ? k >= nonbr && k < nonbr + brs : k < nonbr && ((c->slot_ops[t] >> k) & 1);
            if (!holds || c->iq_map[k].entry[t] || data_type(t)) continue;
            return refuse(why, size,
                          "core/issueq_map_use_slot_id on: core/slot%u_iqs gives %s, which group slot %u may "
                          "hold, no issue queue (it names the queues of the slot, such as 0|1, and one of "
                          "them must take each operation the slot holds)",
                          k, ID2Name(opTypeName, (int)t), k);
        }
    return 0;
}

int check_one(const CCoreConfig *c, char *why, size_t size)
{
    const uint32_t *count = c->count;
    // The fix caps the fetch at the L1 instruction line.
    uint32_t width = count[CC_ifetch_width] > c->l1i_line_size ? c->l1i_line_size : count[CC_ifetch_width];
    if (BPred_config_check(&c->bpred, width, why, size)) return 1;
    // The fetch buffer keeps room for the fetches of every stage but the first two.
    int64_t stages = c->delay[CD_ifetch_stages];
    uint32_t per_entry = count[CC_ifb_width] ? width / count[CC_ifb_width] : 1;
    uint64_t reserve = stages < 3 ? 0 : (uint64_t)(stages - 2) * per_entry;
    if (reserve >= count[CC_ifb_entries])
        return refuse(why, size,
                      "core/ifb_entries %u is too few for core/ifetch_stages %ld with fetches of %u bytes in "
                      "entries of %u (core/ifetch_width, core/ifb_width): at least %lu",
                      count[CC_ifb_entries], (long)stages, width, count[CC_ifb_width],
                      (unsigned long)reserve + 1);
    // Each completion pool needs an entry, or nothing ever completes.
    if (count[CC_gct_size] < count[CC_gct_pools])
        return refuse(why, size, "core/gct_size %u is too small for core/gct_pools %u (an entry a pool)",
                      count[CC_gct_size], count[CC_gct_pools]);
    // Out of order, each dispatch job has its share of the issue queues.
    if (!c->flag[CF_in_order_pipeline] && count[CC_dispatch_jobs] > count[CC_num_iqs])
        return refuse(why, size,
                      "core/dispatch_jobs %u (core/num_ddqs unless set) is more than the %u issue queues "
                      "(core/num_iqs)",
                      count[CC_dispatch_jobs], count[CC_num_iqs]);
    // Every operation type a group may hold needs an issue queue in each dispatch job's share.
    int unplaced = CCoreConfig_unplaced_op(c);
    if (unplaced >= 0) {
        // The lanes that could take it: each unit's lane count (their core/<unit>#_lane#_ops name
        // what each lane executes).
        std::string lanes;
        bool in_a_lane = false;
        for (uint32_t l = 0; l < c->n_lanes && c->lane_config; l++)
            in_a_lane |= (c->lane_config[l].ops & (1u << unplaced)) != 0;
        for (uint32_t u = 0; u < c->n_units && c->fu_config && !in_a_lane; u++) {
            const FUConfig &unit = c->fu_config[u];
            char text[48];
            snprintf(text, sizeof text, "%score/%s%u_lanes %u",
                     lanes.empty() ? "; no lane executes it of " : ", ", ID2Name(fuTypeName, unit.type),
                     unit.number_in_type, unit.lanes);
            lanes += text;
        }
        return refuse(why, size,
                      "%s has no place to go (core/num_iqs %u, core/dispatch_jobs %u (core/num_ddqs unless "
                      "set) and the queues' core/iq#_port#_fus leave it no issue queue%s)",
                      ID2Name(opTypeName, unplaced), count[CC_num_iqs], count[CC_dispatch_jobs],
                      lanes.c_str());
    }
    // A queue of several stages keeps the operations it bypasses in a ring of 30.
    if (c->flag[CF_allow_is_bypass])
        for (uint32_t q = 0; q < count[CC_num_iqs] && q < CORE_MAX_IQS; q++) {
            uint64_t stages = (uint64_t)c->iq_config[q].stages;
            uint64_t bypassed = 2ull * count[CC_nonbrs_per_group] * stages;
            if (stages > 1 && bypassed > 30)
                return refuse(why, size,
                              "Increase the bypass_iops array size (%lu) (core/iq%u_stages %lu with "
                              "core/nonbrs_per_group %u: twice their product is at most 30)",
                              (unsigned long)bypassed, q, (unsigned long)stages, count[CC_nonbrs_per_group]);
        }
    // Dispatch waits until each half of a split queue has free, at once, the entries one group may
    // put into it: the group's even or odd slots that are not branches, or half its non-branch
    // operations when queues 0 and 1 count as one. A half smaller than that never dispatches.
    uint32_t slots = count[CC_insts_per_group], nonbr = count[CC_nonbrs_per_group];
    uint32_t half_need = std::max((nonbr + 1) / 2, std::min(nonbr, (slots + 1) / 2));
    for (uint32_t q = 0; q < count[CC_num_iqs] && q < CORE_MAX_IQS; q++) {
        const IQConfig &iq = c->iq_config[q];
        if (iq.eo_split && iq.size / 2 < half_need)
            return refuse(
                why, size,
                "core/iq%u_eo_split on with core/iq%u_size %u: each half holds %u entries, fewer than "
                "the %u one dispatch group may put into one half (core/iq%u_size %u at least, or "
                "core/iq%u_eo_split off)",
                q, q, (unsigned)iq.size, (unsigned)(iq.size / 2), half_need, q, 2 * half_need, q);
    }
    if (check_group_fits(c, why, size) || check_slot_maps(c, why, size)) return 1;
    // A tracked reject waits for the event that ends it instead of retrying; only a free load-miss
    // entry and a translation have one.
    uint64_t untracked = c->reject_track_mask & ~(lmq_reject_mask | xmiss_reject_mask);
    for (int m = 0; m < 32; m++)
        if (untracked & (1ull << m))
            return refuse(why, size,
                          "core/track_reject_%s on: nothing releases a load or store that waits on a %s "
                          "reject, so its thread would stop (only XMISS and the LMQ_ kinds can be tracked)",
                          ID2Name(mmuRejectTypeName, m), ID2Name(mmuRejectTypeName, m));
    // Only the GPR, FPR and VSX rename rails have a manager, and only with several FPR pools.
    uint32_t pools[CORE_NUM_REG_TYPES];
    for (int r = 0; r < CORE_NUM_REG_TYPES; r++)
        pools[r] = c->reg_pools[r] ? c->reg_pools[r] : 1; // 0 counts as one pool
    if (pools[REG_CR] > 1 || pools[REG_XER] > 1)
        return refuse(why, size, "core/cr_reg_pools %u and core/xer_reg_pools %u: only one of each is served",
                      pools[REG_CR], pools[REG_XER]);
    if (pools[REG_VMR] > pools[REG_FPR])
        return refuse(why, size, "core/vmr_reg_pools %u is more than core/fpr_reg_pools %u", pools[REG_VMR],
                      pools[REG_FPR]);
    if (pools[REG_GPR] > 1 && pools[REG_FPR] <= 1)
        return refuse(why, size, "core/gpr_reg_pools %u needs several FPR pools (core/fpr_reg_pools %u)",
                      pools[REG_GPR], pools[REG_FPR]);
    // With several pools an instruction renames from the rail of its slot in the dispatch group, and
    // the pool manager fills as many rails as there are pools: a slot beyond them would wait for ever.
    const uint32_t group_slots =
        c->flag[CF_in_order_pipeline] || c->flag[CF_chicken_switch] ? 1 : count[CC_insts_per_group];
    for (int r : {REG_GPR, REG_FPR})
        if (pools[r] > 1 && pools[r] < group_slots)
            return refuse(why, size,
                          "core/%s_reg_pools %u is fewer than the %u slots of a dispatch group "
                          "(core/insts_per_group): with several pools each slot renames from a rail of "
                          "its own, and only one rail a pool is filled (1 pool, or at least %u)",
                          r == REG_GPR ? "gpr" : "fpr", pools[r], group_slots, group_slots);
    return 0;
}

} // namespace

int CycleCore_value_refusal(char *why, size_t size)
{
    const CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (global.fixed || !global.core_config) return 0;
    for (uint32_t i = 0; i < global.n_cores; i++) {
        const CCoreConfig *config = global.core_config[i];
        if (CCoreConfig_is_own(config, i) && check_one(config, why, size)) return 1;
    }
    return 0;
}
