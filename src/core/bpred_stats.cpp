/*
 * Counts committed branches by class, direction and outcome, and prints those counts and the
 * predictor's configuration. BPred_stats_collect classifies a branch with BPred_branch_class and
 * adds to flat counter ranges of a thread's statistics; BPred_stats_print reads the same ranges
 * from the array it is given. Both sides compute the positions themselves, so the formulas in
 * collect and in the index functions must change together. BPred_config_print stands apart and
 * expects a configuration that BPred_config_fix has already scaled.
 */
#include "core/bpred_stats.h"

#include "core/bpred.h"
#include "core/core_config.h"
#include "core/core_model.h"
#include "core/core_stats.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "runtime/stat_print.h"
#include "runtime/utils.h"

// The tick at which the instruction's dispatch group was dispatched (dispatch defines it).
uint64_t IOP_dispatch_tick(const IOPDesc *iop);

// The eight-character width matches the eight blanks printed in place of the name on the taken
// line, which keeps the columns aligned.
const IDNamePair bpClassName[] = {{BPC_PRIORI, "priori  "},      {BPC_COUNT, "br oncnt"},
                                  {BPC_UNCOND_IMM, "BHT UIM "},  {BPC_COND_IMM, "BHT CIM "},
                                  {BPC_UNCOND_LINK, "BHT ULK "}, {BPC_COND_LINK, "BHT CLK "},
                                  {BPC_UNCOND_CTR, "BHT UCT "},  {BPC_COND_CTR, "BHT CCT "},
                                  {-1, nullptr}};

// The printers take names by position, not by id, so an entry must stand at the index of its
// result.
const IDNamePair bpResultName[] = {{0, "WTWD"}, {1, "WTCD"}, {2, "CTWD"}, {3, "CTCD"}, {-1, nullptr}};

namespace
{

// The "a" hint bit of BO sits at 0x02 when the branch depends on the condition alone, and at 0x08
// when it depends on the count register alone. BO 0x0E and 0x18 count as hinted; 0x0C has its hint
// bit clear, and 0x14, branch always, matches neither form. With recognize_at_bits off nothing is
// hinted.
bool hinted(const BPredConfig *config, uint32_t bo)
{
    return config->recognize_at_bits &&
           (((bo & 0x14) == 0x04 && (bo & 0x02)) || ((bo & 0x14) == 0x10 && (bo & 0x08)));
}

// Classes that also get the confidence split and the direction accuracy counters;
// BPred_stats_collect adds nothing to those for the others.
bool split_class(int d)
{
    return d == BPC_COND_IMM || d == BPC_COND_LINK || d == BPC_COND_CTR;
}

double ratio(uint64_t a, uint64_t b)
{
    return b ? (double)a / (double)b : 0.0;
}

// Two lines per class: not taken, then taken.
void print_class_table(const uint64_t *c, int (*index)(int d, int k, int r))
{
    for (int d = 0; d < BPC_CLASSES; d++)
        for (int k = 0; k < 2; k++) {
            uint64_t v[4];
            uint64_t sum = 0;
            for (int r = 0; r < 4; r++) {
                v[r] = c[index(d, k, r)];
                sum += v[r];
            }
            // The last column is the share with both address and direction right: counts 1, 2, 3
            // and 94 print 0.940000.
            Stat_print(0, "  %s %s: (%s: %9ld) (%s: %9ld) (%s: %9ld) (%s: %9ld) %s: %.6f",
                       k ? "        " : ID2Name(bpClassName, d), k ? " T" : "NT", bpResultName[0].name, (long)v[0],
                       bpResultName[1].name, (long)v[1], bpResultName[2].name, (long)v[2], bpResultName[3].name,
                       (long)v[3], "prob. correct", ratio(v[3], sum));
        }
}

// Eight counters per class, four results for each direction: class 3, taken, result 3 lies 31 past
// the start.
int committed_index(int d, int k, int r)
{
    return CST_BR_COMMITTED + 8 * d + 4 * k + r;
}

// Sixteen counters per class, as a result is a pair here: the even one for a split bit of 0, the
// odd one for 1. Class 3, taken, result 2 gives offset 61 here and 60 in split_index_f0.
int split_index_f1(int d, int k, int r)
{
    return CST_BR_COMMITTED_SPLIT + 16 * d + 8 * k + 2 * r + 1;
}

int split_index_f0(int d, int k, int r)
{
    return CST_BR_COMMITTED_SPLIT + 16 * d + 8 * k + 2 * r;
}

} // namespace

// The order of the tests decides. Opcode 18 comes first because its word holds a displacement
// where other branches have BO and BH, so those bits mean nothing there. The hint test precedes
// the count cache test, so a hinted bcctr with BH 0 is BPC_PRIORI. Whatever matches none of the
// tests ends as BPC_COND_IMM.
int BPred_branch_class(const BPredConfig *config, uint32_t word, uint16_t row_id)
{
    uint32_t bo = (word >> 21) & 31, bh = (word >> 11) & 3;
    bool bcctr = row_id == ROW_BCCTR || row_id == ROW_BCCTRL;
    bool bclr = row_id == ROW_BCLR || row_id == ROW_BCLRL;
    if ((word >> 26) == 18) return BPC_UNCOND_IMM;
    if (hinted(config, bo)) return BPC_PRIORI;
    // In the Power instruction set BH 0 on bcctr and BH 1 on bclr both say that the target is
    // probably the same as last time; BH 0 on bclr marks a subroutine return.
    if ((bcctr && bh == 0) || (bclr && bh == 1)) return BPC_COUNT;
    if (bcctr) return BPC_COND_CTR;
    if (bclr) return BPC_COND_LINK;
    return BPC_COND_IMM;
}

// Adds nothing when there are no statistics or the instruction has no branch queue entry.
// Statistics attached to the instruction take precedence over the thread's current ones.
void BPred_stats_collect(CThreadState *thread, IOPDesc *iop)
{
    CThreadStats *stats = iop->stats ? iop->stats : thread->cur_stats;
    const BIQEntry *e = static_cast<const BIQEntry *>(iop->biq_entry);
    if (!stats || !e) return;
    int k = e->taken ? 1 : 0, p = e->pred_taken ? 1 : 0;
    // A branch rightly predicted taken but to a wrong address gives 0 + 1 = 1, WTCD; with both
    // right it is 3, CTCD.
    int c = 2 * (iop->next_address == iop->expected_next_address ? 1 : 0) + (k == p ? 1 : 0);
    int d = BPred_branch_class(&thread->config->bpred, iop->word, iop->row ? iop->row->id : 0);
    stats->counter[CST_BR_COMMITTED + 8 * d + 4 * k + c]++;
    if (split_class(d)) {
        // f is 1 when the choice bit differs from the predicted direction; it selects the table
        // printed as confidence 1 or 0.
        int f = (e->choice_bit ^ p) & 1;
        stats->counter[CST_BR_COMMITTED_SPLIT + 16 * d + 8 * k + 2 * c + f]++;
        if (k) {
            stats->counter[CST_BR_TAKEN]++;
            if (p) stats->counter[CST_BR_PRED_TAKEN_TAKEN]++;
        } else {
            stats->counter[CST_BR_NOT_TAKEN]++;
            if (!p) stats->counter[CST_BR_PRED_NT_NOT_TAKEN]++;
        }
    }
    uint64_t now = thread->core && thread->core->tsim ? thread->core->tsim->now : 0;
    uint64_t dispatched = IOP_dispatch_tick(iop);
    // Ticks are summed here and turned into cycles when printed. The comparison keeps the unsigned
    // difference from wrapping when now is 0 for want of a simulator, or not past the dispatch.
    stats->counter[CST_branch_d2c(d, k, c)] += now > dispatched ? now - dispatched : 0;
}

void BPred_stats_print(const uint64_t *c, const CCoreConfig *config)
{
    if (!config->flag[CF_br_stats]) return;
    Stat_print(0, "Br prediction for all branches");
    Stat_print(0, "  win=0=local,win=1=global,tak=0=not_taken,tak=1=taken");
    Stat_print(0, "  win tak     wr/lr      wr/lw      ww/lr      ww/lw");
    for (int w = 0; w < 2; w++)
        for (int k = 0; k < 2; k++) {
            int at = CST_BP_SELECT_OUTCOME + 8 * w + 4 * k;
            Stat_print(0, "   %d   %d %10ld %10ld %10ld %10ld", w, k, (long)c[at], (long)c[at + 1], (long)c[at + 2],
                       (long)c[at + 3]);
        }
    Stat_print(0, "Br prediction for completed branches");
    print_class_table(c, committed_index);
    Stat_print(0, "Br prediction for completed branches confidence %d", 1);
    print_class_table(c, split_index_f1);
    Stat_print(0, "Br prediction for completed branches confidence %d", 0);
    print_class_table(c, split_index_f0);
    Stat_print(0, "BHT - accuracy completed branches summary: ");
    Stat_print(0, "  prob(BHT_gt/br_tak): %.6f", ratio(c[CST_BR_PRED_TAKEN_TAKEN], c[CST_BR_TAKEN]));
    Stat_print(0, "  prob(BHT_gnt/br_ntak): %.6f", ratio(c[CST_BR_PRED_NT_NOT_TAKEN], c[CST_BR_NOT_TAKEN]));
    Stat_print(0, "dispatch to finish times: completed branches ");
    uint64_t T = config->ticks_per_cycle ? config->ticks_per_cycle : 1;
    for (int d = 0; d < BPC_CLASSES; d++)
        for (int k = 0; k < 2; k++) {
            uint64_t v[4], n = 0, sum = 0;
            for (int r = 0; r < 4; r++) {
                // Each cell is cut to whole cycles before the sum, so the average can come out
                // slightly low: with 4 ticks per cycle, 7 ticks count as 1 cycle.
                v[r] = c[CST_branch_d2c(d, k, r)] / T;
                sum += v[r];
                n += c[committed_index(d, k, r)];
            }
            Stat_print(0, "  %s %s: (%s: %9ld) (%s: %9ld) (%s: %9ld) (%s: %9ld) %s: %.6f",
                       k ? "        " : ID2Name(bpClassName, d), k ? " T" : "NT", bpResultName[0].name, (long)v[0],
                       bpResultName[1].name, (long)v[1], bpResultName[2].name, (long)v[2], bpResultName[3].name,
                       (long)v[3], "avg", ratio(sum, n));
        }
}

void BPred_config_print(const BPredConfig *b, const CCoreConfig *core)
{
    uint64_t T = core->ticks_per_cycle ? core->ticks_per_cycle : 1;
    Config_print("bp_type               :%s", ID2Name(bpTypeName, b->type));
    Config_print("bp_recognize_at_bits  :%s", Bit2String(b->recognize_at_bits));
    Config_print("bp_bcl4_no_push       :%s", Bit2String(b->bcl4_no_push));
    Config_print("bp_pop_commit_push    :%s", Bit2String(b->pop_commit_push));
    Config_print("conf_estimator_on     :%s", Bit2String(b->conf_estimator_on));
    Config_print("bht_always_update     :%s", Bit2String(b->bht_always_update));
    Config_print("bp_ghv_bits           :%d", (int)b->ghv_bits);
    Config_print("bp_ghv_fold_shift     :%d", (int)b->ghv_fold_shift);
    Config_print("bp_ghv_init_count     :%d", (int)b->ghv_init_count);
    Config_print("bp_ghv_compress_bits  :%d", (int)b->ghv_compress_bits);
    Config_print("bp_ghv_update_per_br  :%s", Bit2String(b->ghv_update_per_br));
    for (int t = 0; t < BHT_TABLES; t++) {
        const BHTConfig &h = b->bht[t];
        const char *name = bhtTableName[t];
        // Shows the counters in use, not the key: a size of 8195 with 8 instructions a fetch makes
        // 1024 rows and prints 8192.
        Config_print("bht_%s_array    :%d", name, (int)(h.rows * b->insts_per_fetch));
        Config_print("bht_%s_bits       :%d", name, (int)h.bits);
        Config_print("bht_%s_banks      :%d", name, (int)h.banks);
        Config_print("bht_%s_reread_tbl :%d", name, (int)h.reread);
        Config_print("bht_%svalue       :%d", name, (int)h.init);
    }
    Config_print("count_cache_size      :%d", (int)b->ccache_size);
    Config_print("count_cache_pc_shift  :%d", (int)b->ccache_pc_shift);
    Config_print("count_cache_conf_bits :%d", (int)b->ccache_conf_bits);
    Config_print("lrstack_size      :%d", (int)b->lrstack_size);
    Config_print("lrstack_ports     :%d", (int)b->lrstack_ports);
    Config_print("lrstack_shadow_on :%s", Bit2String(b->lrstack_shadow_on));
    Config_print("btac_update_at_wb     :%s", Bit2String(b->btac_update_at_wb));
    Config_print("btac_for_all_brs      :%s", Bit2String(b->btac_for_all_brs));
    Config_print("btac_pred_plus_2      :%s", Bit2String(b->btac_pred_plus_2));
    Config_print("btac_save_dir         :%s", Bit2String(b->btac_save_dir));
    Config_print("btac_add_ifb_hole     :%s", Bit2String(b->btac_add_ifb_hole));
    Config_print("btac_delayed_hit      :%s", Bit2String(b->btac_delayed_hit));
    Config_print("btac_n2_do_n1         :%s", Bit2String(b->btac_n2_do_n1));
    Config_print("btac_coverage         :%.1f%%", b->btac_coverage);
    Config_print("btac_pc_shift_bits    :%d", (int)b->btac_pc_shift);
    Config_print("btac_decrement_step   :%d", (int)b->btac_decrement);
    const BTACLevelConfig &t2 = b->btac[1], &t0 = b->btac[0];
    Config_print("btac_table_num_sets   :%d", (int)t2.num_sets);
    Config_print("btac_table_set_size   :%d", (int)t2.set_size);
    Config_print("btac_table_index_mask :%d", (int)t2.xor_mask);
    Config_print("btac_table_tag_bits   :%d", (int)t2.tag_bits);
    Config_print("btac_table_target_bits:%d", (int)t2.target_bits);
    Config_print("btac_table_score_bits :%d", (int)t2.score_bits);
    Config_print("btac_table_replacement:%d", (int)t2.replacement);
    Config_print("btac_L0_num_sets      :%d", (int)t0.num_sets);
    Config_print("btac_L0_set_size      :%d", (int)t0.set_size);
    Config_print("btac_L0_tag_bits      :%d", (int)t0.tag_bits);
    Config_print("btac_L0_target_bits   :%d", (int)t0.target_bits);
    Config_print("btac_L0_score_bits    :%d", (int)t0.score_bits);
    Config_print("btac_L0_replacement   :%d", (int)t0.replacement);
    Config_print("btac_L0_index_xor_mask:%d", (int)t0.xor_mask);
    // Undoes the scaling of the fix, so these lines show cycles as configured: 8 ticks at 4 per
    // cycle print 2.
    Config_print("bht_wb2write_delay   :%ld", (long)(b->bht_wb2write_delay / T));
    Config_print("bht_miss_write_cycles:%ld", (long)(b->bht_miss_write_cycles / T));
    Config_print("bht_hit_write_cycles :%ld", (long)(b->bht_hit_write_cycles / T));
    Config_print("lrs_bp2write_delay   :%ld", (long)(b->lrs_bp2write_delay / T));
    Config_print("lrs_wb2write_delay   :%ld", (long)(b->lrs_wb2write_delay / T));
    Config_print("lrs_flush2write_delay:%ld", (long)(b->lrs_flush2write_delay / T));
    Config_print("ccache_wb2write_delay:%ld", (long)(b->ccache_wb2write_delay / T));
    Config_print("btac_bp2write_delay  :%ld", (long)(b->btac_bp2write_delay / T));
    Config_print("btac_miss_bubbles    :%ld", (long)(b->btac_miss_bubbles / T));
    Config_print("btac_hit_bubbles    :%ld", (long)(b->btac_hit_bubbles / T));
}
