/*
 * Predicts branches as blocks are fetched and trains the predictor as they resolve. A fetch reads
 * a block's direction counters, count cache entry, link stack top and BTAC targets into latches;
 * the scan of a branch predicts from those latches and saves in its BIQ entry the history,
 * counters and stack tops that training and repair need later. Table writes go mostly as timed
 * records to two updaters, one for the link stacks and one for the other tables, whose jobs apply
 * them when due. History and link stacks belong to a thread, while the BTAC, the updaters and,
 * unless configured per thread, the counter tables and count cache are borrowed from thread 0.
 */
#include "core/bpred.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/decoded_inst.h"
#include "decode/row_ids.h"
#include "isa/hooks/vantor_panic.h"
#include "decode/instr_info.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

namespace
{

constexpr int PRIO_LRS_UPDATER = PRIO_LINK_UPDATER;

uint64_t now_of(const BPred *bp)
{
    return bp->tsim ? bp->tsim->now : 0;
}

// A zero setting reads as 1, so that IFUUpdater_service moves a refused record forward in time;
// with a step of 0 its loop would retry the same record without end.
uint64_t cycle(const BPred *bp)
{
    return bp->config->ticks_per_cycle ? bp->config->ticks_per_cycle : 1;
}

void count(CThreadStats *stats, int index, uint64_t n = 1)
{
    if (stats) stats->counter[index] += n;
}

CThreadStats *stats_of(const BPred *bp)
{
    return bp->owner ? bp->owner->cur_stats : nullptr;
}

// A nonzero CC_eat_size turns off the history restore in BPred_update and the link stack repair in
// LRStack_flush_br.
bool eat_enabled(const BPred *bp)
{
    return bp->owner && bp->owner->config && bp->owner->config->count[CC_eat_size] != 0;
}

// Flips the sign bit and subtracts it again: with 16 bits, 0xFFFC becomes 0x7FFC and then, less
// 0x8000, -4. The width must lie between 1 and 63, since a shift by 64 is undefined.
uint64_t sign_extend(uint64_t value, int bits)
{
    uint64_t m = 1ull << (bits - 1);
    value &= (1ull << bits) - 1;
    return (value ^ m) - m;
}

// Block and slot of a fetch address.
uint64_t block_of(const BPred *bp, uint64_t a)
{
    return a >> bp->config->log2_ifetch;
}

// The place of the instruction in its fetch block; the mask needs insts_per_fetch to be a power of
// two. With 8 per fetch, address 0x1014 is word 0x405 and so slot 5.
uint32_t slot_of(const BPred *bp, uint64_t a)
{
    return (uint32_t)((a >> 2) & (bp->config->insts_per_fetch - 1));
}

// The local table is indexed by block alone, the global and select tables by block XOR history.
// The mask needs a power of two of rows: with 1024 rows, block 0x80 and history 5 give row 0x85.
// Reads and trainings must both come through here, or a counter would be trained in a row that its
// prediction did not read.
uint32_t row_index(const BHT *bht, int table, uint64_t blk, uint32_t history)
{
    uint32_t rows = bht->config->rows ? bht->config->rows : 1;
    uint64_t h = table == BHT_LOCAL ? blk : (history ^ blk);
    return (uint32_t)(h & (rows - 1));
}

// The counter rule of an update: 2-bit (and wider) counters step toward x and saturate at the
// table's mask; 1-bit counters take x. Returns 1 with the new value when a write is made.
int counter_step(const BHTConfig *config, uint32_t c, uint32_t x, uint32_t *value)
{
    if (config->bits <= 1) {
        if (x == c) return 0;
        *value = x;
        return 1;
    }
    // With 2-bit counters (mask 3), a 2 moves to 3 on a taken branch, while a 3 returns 0 and
    // leaves *value unset, so a caller must not read it after a 0.
    if (x) {
        if (c >= config->counter_mask) return 0;
        *value = c + 1;
    } else {
        if (c == 0) return 0;
        *value = c - 1;
    }
    return 1;
}

// lrs_sel has a meaning only with the shadow stack on; otherwise stack 0 holds everything.
LinkStack *stack_in_use(BPred *bp)
{
    return &bp->stack[bp->shadow_on ? bp->lrs_sel : 0];
}

const LinkStack *stack_in_use(const BPred *bp)
{
    return &bp->stack[bp->shadow_on ? bp->lrs_sel : 0];
}

// The stack is a ring with no depth count: with 16 slots, 15 is followed by 0, so a push beyond
// the size overwrites the oldest entry and a pop beyond the pushes returns old contents.
uint16_t advance(const LinkStack *s, uint16_t top)
{
    return (uint16_t)(top + 1 >= s->size ? 0 : top + 1);
}

uint16_t back(const LinkStack *s, uint16_t top)
{
    return (uint16_t)(top == 0 ? s->size - 1 : top - 1);
}

// Records are recycled through the updater's free list. Each is cleared whether new or reused, so
// a caller has to set only the fields that its type reads.
UpdateRecord *take_record(IFUUpdater *updater)
{
    UpdateRecord *record = updater->free;
    if (record)
        updater->free = record->next;
    else
        record = QUARN_ZALLOC(1, UpdateRecord);
    *record = UpdateRecord{};
    return record;
}

// The record must already be off the queue, since both lists link through the same next field.
void give_back(IFUUpdater *updater, UpdateRecord *record)
{
    record->next = updater->free;
    updater->free = record;
}

// A record queued from within the running updater job needs no wake-up, because the pass ends by
// returning the due time of the queue's head.
void wake_updater(IFUUpdater *updater, uint64_t due)
{
    if (!updater->job || updater->job == tsim_active_job) return;
    if (updater->idle && updater->idle->value > 0)
        counter_set(updater->idle, 0); // asleep with nothing queued
    else
        job_schedule_to(updater->job, due);
}

// Applies or queues a push or pop; when is 0 for one made at prediction and nonzero for one made
// at resolution, and picks the delay.
void schedule_link(BPred *bp, uint8_t type, int when, uint64_t seq)
{
    uint64_t d = when ? bp->config->lrs_wb2write_delay : bp->config->lrs_bp2write_delay;
    // With no delay, or no updater to hold the record, the stack changes before this returns, so a
    // push must have filled push_value and push_pending beforehand.
    if (d == 0 || !bp->lrs_updater) {
        if (type == UPD_LRS_PUSH) {
            // LRStack_finish_push takes no argument for this, so the flag is raised around the
            // call and cleared after it; left set, it would turn a later push at prediction into
            // an immediate write.
            bp->push_when_resolution = (uint8_t)when;
            LRStack_finish_push(bp);
            bp->push_when_resolution = 0;
        } else {
            LRStack_finish_pop(bp);
        }
        return;
    }
    UpdateRecord *record = IFUUpdater_record(bp->lrs_updater, bp, type, now_of(bp) + d);
    record->value = (uint32_t)when;
    record->key2 = seq;
    IFUUpdater_enqueue(bp->lrs_updater, record);
}

int btac_base(const BTACTable *table)
{
    return table->level == 0 ? CST_BPRED_AREA0 : CST_BPRED_AREA1;
}

// The tag keeps the low two address bits below the hashed ones, since pc_shift may drop them. With
// pc_shift 2, 10 tag bits, 16 sets and xor_mask 15, address 0x1234 gives h 0x48D, tag 0x8D << 2 =
// 0x234, and set (0x48 & 15) ^ 0x48D = 0x485, masked to 5. The number of sets must be a power of
// two.
void btac_tag_set(const BTACTable *table, uint64_t a, uint64_t *tag, uint32_t *set)
{
    uint64_t h = a >> table->pc_shift;
    uint64_t tag_mask = table->tag_bits >= 64 ? ~0ull : (1ull << table->tag_bits) - 1;
    *tag = ((h & tag_mask) << 2) | (a & 3);
    *set = (uint32_t)((((uint64_t)table->xor_mask & (h >> table->log2_sets)) ^ h) & (uint64_t)(table->num_sets - 1));
}

// The first-level table is trained under the branch's own address, the second under the key of the
// group before it. A second-level hit becomes usable one read later than a first-level one, so
// looking it up with the earlier group has the target ready in time.
void do_btac_write(UpdateRecord *record, uint64_t now)
{
    BPred *bp = record->owner;
    BTAC *btac = bp->btac;
    if (!btac) return;
    uint64_t a = record->addr, k = record->key2, target = record->target;
    BTACTable *l0 = btac->l0 ? &btac->l0[bp->l0_index < btac->n_l0 ? bp->l0_index : 0] : nullptr;
    BTACTable *l1 = btac->table.num_sets ? &btac->table : nullptr;
    bool n2_do_n1 = bp->config->btac_n2_do_n1;
    if (record->value) {
        if (l0 && !BTACTable_update(l0, a, target, now)) BTACTable_insert(l0, a, target, 0, now);
        if (!l1) return;
        uint64_t key = k;
        int way0 = 0;
        // A key of 3 is treated as no previous group. The second level is then trained only with
        // btac_n2_do_n1 set, under the branch's own address and, for a new entry, in way 0.
        if (k == 3) {
            if (!n2_do_n1) return;
            key = a;
            way0 = 1;
        }
        // Insertion follows only a failed update, which keeps a tag from standing in two ways of a
        // set.
        if (!BTACTable_update(l1, key, target, now)) BTACTable_insert(l1, key, target, way0, now);
    } else {
        // Weakening uses the same choice of keys as installing, so it reaches the entries that an
        // install of this branch would have made.
        if (l0) BTACTable_weaken(l0, a);
        if (!l1) return;
        if (k == 3) {
            if (n2_do_n1) BTACTable_weaken(l1, a);
            return;
        }
        BTACTable_weaken(l1, k);
    }
}

// An entry holds the target without its two low bits in bits 0 to 61 and a confidence in bits 62
// and 63. The record's value tells whether the branch was taken.
void do_ccache_write(UpdateRecord *record)
{
    BPred *bp = record->owner;
    CountCache *cc = bp->count_cache;
    if (!cc || cc->size == 0) return;
    uint64_t &entry = cc->entries[record->key & (cc->size - 1)];
    const uint64_t target_mask = (1ull << 62) - 1;
    uint64_t t = (record->target >> 2) & target_mask;
    uint32_t conf = (uint32_t)(entry >> 62);
    uint32_t mask = bp->config->ccache_conf_mask;
    if (bp->config->ccache_conf_bits) {
        if ((entry & target_mask) == t) {
            if (conf < mask) conf++;
            entry = (entry & target_mask) | ((uint64_t)conf << 62);
        } else {
            // A different target first wears the confidence down and replaces the entry only when
            // it reaches 0 on a taken branch. From confidence 2, the first such branch leaves 1
            // and keeps the old target; the second reaches 0 and installs the new one with
            // confidence 1. A branch that was not taken lowers the confidence but never replaces
            // the target.
            if (conf > 0) conf--;
            if (record->value && conf == 0) {
                entry = t | (1ull << 62);
                return;
            }
            entry = (entry & target_mask) | ((uint64_t)conf << 62);
        }
    } else if (record->value) {
        entry = (entry & ~target_mask) | t;
    }
}

// Only the tops and the stack choice are put back. The slots keep what was written meanwhile, so
// an entry overwritten on the wrong path is not recovered.
void repair_link(BPred *bp, uint16_t top, uint16_t shadow_top, uint8_t sel)
{
    bp->stack[0].top = top;
    if (bp->shadow_on) {
        bp->stack[1].top = shadow_top;
        bp->lrs_sel = sel;
    }
}

// The indirect target when there is no count cache: the youngest delivered value of the
// branch's target register, else the architected register.
uint64_t register_target(CThreadState *thread, bool ctr)
{
    ThreadState *t = thread ? thread->thread : nullptr;
    if (!t) return 0;
    const PhyReg *reg = ctr ? thread->reg_mapper.ctr_map.youngest : thread->reg_mapper.lr_map.youngest;
    // The list runs from the youngest mapping to older ones, and those whose value is still
    // pending are passed over, so the target may come from before the latest write of the
    // register.
    for (; reg; reg = reg->older)
        if (reg->pending == 0) return reg->value[0] & ~3ull;
    return (ctr ? t->CTR.value : t->LR.value) & ~3ull;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

BPred *BPred_of(const CThreadState *thread)
{
    return thread ? thread->bpred : nullptr;
}

// Returns null for a table of size 0; the users of bp->bht test for that and go without the table.
BHT *BHT_new(const BHTConfig *config)
{
    if (!config->size) return nullptr;
    BHT *bht = QUARN_ZALLOC(1, BHT);
    bht->config = config;
    uint32_t rows = config->rows ? config->rows : 1;
    bht->rows = QUARN_ZALLOC(rows, uint16_t);
    // A row packs the counters of one block into 16 bits. With 2-bit counters that makes 8 slots,
    // and an initial value of 1 fills the row with 0x5555.
    uint32_t per_fetch = config->bits ? 16 / config->bits : 1;
    uint16_t row = 0;
    uint32_t init = config->init & config->counter_mask;
    for (uint32_t s = 0; s < per_fetch && s * config->bits < 16; s++)
        row |= (uint16_t)(init << (s * config->bits));
    for (uint32_t r = 0; r < rows; r++)
        bht->rows[r] = row;
    // BPred_update wraps its position in this ring with a mask, so the size must be a power of
    // two.
    bht->reread_size = (uint8_t)(config->reread ? config->reread : 1);
    bht->reread = QUARN_ZALLOC(bht->reread_size, uint32_t);
    // Empty places hold the full key mask; a zero would pass for the key of row 0, slot 0.
    for (uint32_t i = 0; i < bht->reread_size; i++)
        bht->reread[i] = BHT_REREAD_KEY_MASK;
    bht->bank_busy = QUARN_ZALLOC(config->banks ? config->banks : 1, uint64_t);
    return bht;
}

// A level without sets gets no storage, and the table functions return early on num_sets 0.
void BTACTable_init(BTACTable *table, const BPredConfig *config, int level)
{
    const BTACLevelConfig &c = config->btac[level];
    *table = BTACTable{};
    table->level = (uint8_t)level;
    table->num_sets = (uint16_t)c.num_sets;
    table->set_size = (uint16_t)c.set_size;
    table->decrement = (uint16_t)config->btac_decrement;
    table->xor_mask = (uint16_t)c.xor_mask;
    table->log2_sets = (uint8_t)c.log2_sets;
    table->tag_bits = (uint8_t)c.tag_bits;
    // The two extra bits cover the byte offset within a word, because BTAC_update compares whole
    // byte addresses against this width.
    table->target_bits = (uint8_t)(c.target_bits + 2);
    table->score_bits = (uint8_t)c.score_bits;
    table->max_score = (uint8_t)c.max_score;
    table->replacement = (uint8_t)c.replacement;
    table->pc_shift = (uint8_t)config->btac_pc_shift;
    if (!table->num_sets || !table->set_size) return;
    table->sets = QUARN_ZALLOC(table->num_sets, BTACSet);
    // All ways lie in one block, and each set points into it, so cleanup frees the block once and
    // no set by itself.
    table->block = QUARN_ZALLOC((size_t)table->num_sets * table->set_size, BTACEntry);
    for (uint32_t s = 0; s < table->num_sets; s++) {
        table->sets[s].ways = &table->block[(size_t)s * table->set_size];
        for (uint32_t w = 0; w < table->set_size; w++) {
            BTACEntry *e = &table->sets[s].ways[w];
            e->way = (uint16_t)w;
            e->set = (uint16_t)s;
            // BTACTable_update and BTACTable_weaken match on the tag without looking at the score,
            // so an empty way needs a tag that no address is meant to form.
            e->tag = ~0ull;
            e->target = ~0ull;
        }
    }
}

IFUUpdater *IFUUpdater_new(const BPredConfig *data, tsim_s *tsim, int priority)
{
    IFUUpdater *updater = QUARN_ZALLOC(1, IFUUpdater);
    updater->data = data;
    updater->tsim = tsim;
    if (tsim) {
        updater->idle = counter_new(tsim, "IFUUpdater");
        // A value above 0 is what wake_updater takes for asleep with an empty queue, so the first
        // record wakes the job by setting the counter to 0.
        if (updater->idle) updater->idle->value = 1;
        updater->job = job_new_exec(tsim, "IFUUpdater", nullptr, IFUUpdater_job, updater);
        if (updater->job) job_set_priority(updater->job, priority);
    }
    return updater;
}

void IFUUpdater_delete(IFUUpdater *updater)
{
    if (!updater) return;
    // A record waits either in the queue or on the free list, so emptying both lists releases them
    // all.
    for (UpdateRecord **list : {&updater->head, &updater->free})
        while (*list) {
            UpdateRecord *next = (*list)->next;
            QUARN_FREE(*list);
            *list = next;
        }
    if (updater->job) job_free(updater->job); // before the counter it may wait on
    if (updater->idle) counter_force_free(updater->idle);
    QUARN_FREE(updater);
}

void BPred_init(CThreadState *thread, int first_of_core)
{
    CCoreState *core = thread->core;
    const BPredConfig *config = &thread->config->bpred;
    BPred *bp = QUARN_ZALLOC(1, BPred);
    thread->bpred = bp;
    bp->owner = thread;
    bp->config = config;
    bp->tsim = core ? core->tsim : nullptr;
    bp->thread_no = (uint16_t)thread->number;
    // With CF_per_thread_biq each thread reads a first-level BTAC table of its own; otherwise they
    // share table 0.
    bp->l0_index = thread->config->flag[CF_per_thread_biq] ? (uint16_t)thread->number : 0;
    bp->btac_miss_rate = 1.0 - config->btac_coverage;
    bp->btac_miss_acc = 0;
    if (config->lrstack_size) {
        int stacks = config->lrstack_shadow_on ? 2 : 1;
        for (int s = 0; s < stacks; s++) {
            bp->stack[s].size = (uint16_t)config->lrstack_size;
            // Starting at the last slot makes the first push wrap round to slot 0.
            bp->stack[s].top = (uint16_t)(config->lrstack_size - 1);
            bp->stack[s].slots = QUARN_ZALLOC(config->lrstack_size, uint64_t);
        }
        bp->shadow_on = config->lrstack_shadow_on ? 1 : 0;
    }
    // A later thread borrows from thread 0, which must therefore be initialised before it. If
    // thread 0 has no predictor yet, this one builds and owns tables of its own.
    BPred *first = (!first_of_core && core) ? core->threads[0].bpred : nullptr;
    // Ownership is split in two: owns_tables covers the counter tables and count cache, which can
    // be per thread, and owns_shared covers the BTAC and the updaters. BPred_cleanup frees by
    // these flags, so each borrowed pointer must leave its flag at 0 to avoid a double free.
    if (first_of_core || thread->config->flag[CF_per_thread_bhts] || !first) {
        bp->owns_tables = 1;
        for (int t = 0; t < BHT_TABLES; t++)
            bp->bht[t] = BHT_new(&config->bht[t]);
        if (config->ccache_size) {
            bp->count_cache = QUARN_ZALLOC(1, CountCache);
            bp->count_cache->size = config->ccache_size;
            bp->count_cache->entries = QUARN_ZALLOC(config->ccache_size, uint64_t);
        }
    } else {
        for (int t = 0; t < BHT_TABLES; t++)
            bp->bht[t] = first->bht[t];
        bp->count_cache = first->count_cache;
    }
    if (first_of_core || !first) {
        bp->owns_shared = 1;
        if (config->btac[0].num_sets || config->btac[1].num_sets) {
            BTAC *btac = QUARN_ZALLOC(1, BTAC);
            if (config->btac[0].num_sets) {
                // One first-level table for each thread, to match the l0_index chosen above.
                btac->n_l0 = thread->config->flag[CF_per_thread_biq] ? thread->config->threads : 1;
                btac->l0 = QUARN_ZALLOC(btac->n_l0, BTACTable);
                for (uint32_t i = 0; i < btac->n_l0; i++) {
                    BTACTable_init(&btac->l0[i], config, 0);
                    btac->l0[i].stats = thread->cur_stats;
                }
            }
            BTACTable_init(&btac->table, config, 1);
            btac->table.stats = thread->cur_stats;
            btac->armed = config->btac_delayed_hit;
            bp->btac = btac;
        }
        bp->lrs_updater = IFUUpdater_new(config, bp->tsim, PRIO_LRS_UPDATER);
        bp->table_updater = IFUUpdater_new(config, bp->tsim, PRIO_TABLE_UPDATER);
        if (core) {
            core->link_updater = bp->lrs_updater->job;
            core->table_updater = bp->table_updater->job;
        }
    } else {
        bp->btac = first->btac;
        bp->lrs_updater = first->lrs_updater;
        bp->table_updater = first->table_updater;
    }
}

// Frees the thread's own link stacks and whatever it owns by its two flags. Once the owner is
// gone, the borrowed pointers of the other threads are dead, so they must predict and train no
// more after that; queued records also point at the predictors of those threads.
void BPred_cleanup(CThreadState *thread)
{
    BPred *bp = thread->bpred;
    if (!bp) return;
    for (LinkStack &s : bp->stack)
        QUARN_FREE(s.slots);
    if (bp->owns_tables) {
        for (BHT *bht : bp->bht) {
            if (!bht) continue;
            QUARN_FREE(bht->rows);
            QUARN_FREE(bht->reread);
            QUARN_FREE(bht->bank_busy);
            QUARN_FREE(bht);
        }
        if (bp->count_cache) {
            QUARN_FREE(bp->count_cache->entries);
            QUARN_FREE(bp->count_cache);
        }
    }
    if (bp->owns_shared) {
        if (bp->btac) {
            for (uint32_t i = 0; i < bp->btac->n_l0; i++) {
                QUARN_FREE(bp->btac->l0[i].sets);
                QUARN_FREE(bp->btac->l0[i].block);
            }
            QUARN_FREE(bp->btac->l0);
            QUARN_FREE(bp->btac->table.sets);
            QUARN_FREE(bp->btac->table.block);
            QUARN_FREE(bp->btac);
        }
        IFUUpdater_delete(bp->lrs_updater);
        IFUUpdater_delete(bp->table_updater);
        // The core's copies of the job pointers go with the updaters, as they would otherwise name
        // freed jobs.
        if (thread->core) thread->core->link_updater = thread->core->table_updater = nullptr;
    }
    QUARN_FREE(bp);
    thread->bpred = nullptr;
}

// The BTAC tables count into the active bucket of the thread that built them.
void CThreadStats_bucket_activated(CThreadState *thread)
{
    BPred *bp = thread ? thread->bpred : nullptr;
    // The tables hold a copy of the statistics pointer, which goes stale when the active bucket
    // changes. Counts made through stats_of need no such step, as it reads cur_stats at each call.
    if (!bp || !bp->owns_shared || !bp->btac) return;
    for (uint32_t i = 0; i < bp->btac->n_l0; i++)
        bp->btac->l0[i].stats = thread->cur_stats;
    bp->btac->table.stats = thread->cur_stats;
}

// ---------------------------------------------------------------------------------------------
// BIQ

void BIQ_init(BIQInfo *biq, CThreadState *thread)
{
    const CCoreConfig *config = thread->config;
    biq->waiting = 0;
    biq->actives = biq->used = 0;
    biq->size = (uint16_t)config->count[CC_max_unresolved_brs];
    biq->counter = thread->core && thread->core->tsim ? counter_new(thread->core->tsim, "biq") : nullptr;
    // Room for the unresolved branches of every thread and one thread's worth more, but at least
    // 32: four threads with 8 each give 40 entries, one thread with 8 gives 16 and so 32.
    uint32_t n = (config->threads + 1) * biq->size;
    if (n < 32) n = 32;
    biq->n_block = n;
    biq->block = QUARN_ZALLOC(n, BIQEntry);
    biq->free = nullptr;
    // Chained from the end, so the free list hands out block[0] first.
    for (uint32_t i = n; i-- > 0;) {
        biq->block[i].next = biq->free;
        biq->free = &biq->block[i];
    }
    biq->active_head = biq->active_tail = nullptr;
}

void BIQ_cleanup(BIQInfo *biq)
{
    if (biq->counter) counter_free(biq->counter);
    biq->counter = nullptr;
    QUARN_FREE(biq->block);
    biq->block = nullptr;
    biq->free = biq->active_head = biq->active_tail = nullptr;
}

// Takes an entry from the free list and appends it to the active list, which thus stays in order
// of allocation, as BIQ_flush relies on. An empty free list stops the run, so the caller must make
// sure of room first.
BIQEntry *BIQ_alloc(CThreadState *thread)
{
    BIQInfo *biq = thread->biq;
    BIQEntry *e = biq->free;
    if (!e) VANTOR_PANIC(nullptr, "BIQ: no free entry");
    biq->free = e->next;
    *e = BIQEntry{};
    if (biq->active_tail)
        biq->active_tail->next = e;
    else
        biq->active_head = e;
    biq->active_tail = e;
    CThreadStats *stats = thread->cur_stats;
    // Counted before the increment, so the histogram records the occupancy that the new branch
    // found.
    if (stats && stats->hist_brs) stats->hist_brs[biq->used]++;
    biq->used++;
    return e;
}

// Puts the entry on the free list without touching the active list. The caller must have unlinked
// it from there first, because its next pointer is overwritten here.
void BIQ_free(CThreadState *thread, BIQEntry *entry)
{
    BIQInfo *biq = thread->biq;
    entry->next = biq->free;
    biq->free = entry;
    if (biq->used) biq->used--;
    if (biq->actives) biq->actives--;
    if (biq->counter) counter_set(biq->counter, 0);
    CThreadStats *stats = thread->cur_stats;
    if (stats && stats->hist_brs) stats->hist_brs[biq->used]++;
}

// Discards every active entry of the queue and undoes what those branches did to the link stack.
void BIQ_flush(CThreadState *thread, BIQInfo *biq)
{
    biq->waiting = 0;
    if (biq->counter) counter_set(biq->counter, 0);
    // Youngest first: collect the active list in reverse.
    BIQEntry *reversed = nullptr;
    for (BIQEntry *e = biq->active_head; e;) {
        BIQEntry *next = e->next;
        e->next = reversed;
        reversed = e;
        e = next;
    }
    // Each restore sets the stack tops that its branch saw, so the oldest must come last to win.
    // If an older call saw top 3 and a younger one top 4, restoring 4 and then 3 leaves the stack
    // as it was before both; the other order would leave it at 4.
    while (reversed) {
        BIQEntry *next = reversed->next;
        // A link branch predicted not taken neither pushed nor popped, so it has nothing to undo.
        if (reversed->link && reversed->pred_taken) LRStack_flush_br(thread, reversed);
        if (biq->used) biq->used--;
        reversed->next = biq->free;
        biq->free = reversed;
        reversed = next;
    }
    biq->active_head = biq->active_tail = nullptr;
}

void BIQ_dump(int indent, BIQInfo *biq)
{
    if (!biq->used) return;
    Dump_print(indent, "biq-%d: (used %d; actives:%d)\n", (int)biq->index, (int)biq->used,
                      (int)biq->actives);
    for (BIQEntry *e = biq->active_head; e; e = e->next)
        Dump_print(indent + 1, "npc=0x%016lX\n", (unsigned long)e->target);
}

// ---------------------------------------------------------------------------------------------
// Global history

uint32_t GHV_snapshot(const BPred *bp)
{
    // Packs both forms of the history into one word: with ghv_bits 8, history 0x123 and folded
    // 0x45 give 0x12345. The top ghv_bits bits of the history do not fit and are lost.
    return (bp->history << bp->config->ghv_bits) | bp->folded;
}

// Shifts one outcome, which must be 0 or 1, into the full history and the folded one that indexes
// the tables.
void GHV_update(CThreadState *thread, uint32_t v)
{
    BPred *bp = thread->bpred;
    if (!bp) return;
    uint32_t n = bp->config->ghv_compress_bits;
    // A run of not-taken outcomes is compressed to one history bit for each n of them. With n = 4
    // the first is recorded and sets skip to 1, the next three only move skip to 2, 3 and back to
    // 0, and the fifth is recorded again. A taken outcome ends the run.
    if (n > 1) {
        if (v == 0) {
            if (bp->skip != 0) {
                bp->skip = (uint16_t)((uint32_t)bp->skip + 1 >= n ? 0 : bp->skip + 1);
                return;
            }
            bp->skip = 1;
        } else {
            bp->skip = 0;
        }
    }
    uint32_t h = bp->history;
    bp->history = (h << 1) | v;
    // The outcome leaving at the fold shift is XORed into the folded history before it moves up,
    // so older branches still affect the index. With shift 7, mask 0xFF, history 0x80, folded 0x80
    // and v = 1: 0x80 ^ 1 is 0x81, shifted up with v added 0x103, masked 0x03. It needs h from
    // before the shift above.
    bp->folded = (((((h >> bp->config->ghv_fold_shift) & 1) ^ bp->folded) << 1) | v) & bp->config->ghv_mask;
}

// The reverse of GHV_snapshot. The skip count is not part of the snapshot and must be the one
// saved along with it, or the compression of a not-taken run would resume at the wrong place.
void GHV_restore(CThreadState *thread, uint32_t snapshot, uint16_t skip)
{
    BPred *bp = thread->bpred;
    if (!bp) return;
    bp->folded = snapshot & bp->config->ghv_mask;
    bp->skip = skip;
    // A shift by 32 or more is undefined in C++, so with such a width no full history is kept.
    bp->history = bp->config->ghv_bits >= 32 ? 0 : snapshot >> bp->config->ghv_bits;
}

// ---------------------------------------------------------------------------------------------
// Fetch side

void BPred_read_to_latch(CThreadState *thread, uint64_t a)
{
    // Reads what the branches of the block at a will need. It must run before BPred_scan looks at
    // that block, since the scan takes counters and targets from the latches and not from the
    // tables.
    BPred *bp = thread->bpred;
    if (!bp) return;
    uint64_t t = now_of(bp) + cycle(bp);
    uint64_t blk = block_of(bp, a);
    CThreadStats *stats = stats_of(bp);
    // Kept because a later branch of the block may move the history, while its counters still come
    // from the row read with this one.
    bp->latch_ghv = GHV_snapshot(bp);
    for (int i = 0; i < BHT_TABLES; i++) {
        BHT *bht = bp->bht[i];
        if (!bht) continue;
        uint32_t r = row_index(bht, i, blk, bp->folded);
        bht->latch = bht->rows[r];
        // Keeps the bank busy until the next cycle; IFUUpdater_do_it refuses a write to the bank
        // while that lasts.
        bht->bank_busy[r & bht->config->bank_mask] = t;
        count(stats, CST_BHT_READS + i);
    }
    if (CountCache *cc = bp->count_cache) {
        cc->latch = cc->entries[(bp->folded ^ (a >> bp->config->ccache_pc_shift)) & (cc->size - 1)];
        cc->latch_tick = t;
    }
    // The newest value wins: a push not yet applied, then one applied to the top but not yet
    // written to its slot, then the slot. Without this forwarding a return fetched soon after its
    // call would read a stale address.
    if (bp->push_pending)
        bp->lrs_latch = bp->push_value;
    else if (bp->write_pending && bp->write_index == stack_in_use(bp)->top)
        bp->lrs_latch = bp->write_value;
    else
        bp->lrs_latch = LRStack_top_value(bp);
    bp->latch_tick = t;

    BTAC *btac = bp->btac;
    // The BTAC is shared, so the first read of a cycle closes it to the others until the next. A
    // delayed hit also moves next_latch two cycles further, which turns away the reads of the next
    // two cycles.
    if (!btac || btac->next_latch >= t) return;
    btac->next_latch = t;
    uint32_t armed = btac->armed;
    btac->delayed = btac->armed = 0;
    // A second-level hit of the previous read moves up to the stage that BTAC_get_prediction
    // reads. The move must come before the lookups below, which refill both stages.
    btac->s2_target = btac->s1_target;
    btac->s2_valid = btac->s1_valid;
    btac->s2_l0 = btac->s1_l0;
    btac->s1_valid = btac->s1_l0 = 0;
    if (btac->l0) {
        BTACTable *l0 = &btac->l0[bp->l0_index < btac->n_l0 ? bp->l0_index : 0];
        BTACEntry *e = BTACTable_lookup(l0, a);
        // A first-level hit is usable at once and replaces the target that just moved up from the
        // second level.
        if (e) {
            btac->s2_valid = 1;
            btac->s2_l0 = 1;
            btac->s2_target = e->target >> 2;
            count(l0->stats, CST_BPRED_AREA0 + CST_BTAC_HITS);
        } else {
            count(l0->stats, CST_BPRED_AREA0 + CST_BTAC_MISSES);
        }
    }
    if (btac->table.num_sets) {
        BTACEntry *e = BTACTable_lookup(&btac->table, a);
        if (e) {
            btac->s1_valid = 1;
            btac->s1_l0 = 0;
            btac->s1_target = e->target >> 2;
            count(btac->table.stats, CST_BPRED_AREA1 + CST_BTAC_HITS);
            // Arming holds for one read: the flag was copied and cleared above, so only a hit in
            // the first read after BTAC_flush or after construction is delayed.
            if (armed) {
                btac->delayed = 1;
                btac->next_latch += 2 * cycle(bp);
            }
        } else {
            count(btac->table.stats, CST_BPRED_AREA1 + CST_BTAC_MISSES);
        }
    }
}

// Has the side effects of a read without its lookups: counts, bank marks and ticks. The latched
// counters and targets stay those of the last real read.
void BPred_emulate_read_to_latch(CThreadState *thread, uint64_t a)
{
    BPred *bp = thread->bpred;
    if (!bp) return;
    uint64_t t = now_of(bp) + cycle(bp);
    CThreadStats *stats = stats_of(bp);
    for (int i = 0; i < BHT_TABLES; i++)
        if (bp->bht[i]) count(stats, CST_BHT_READS + i);
    if (bp->btac && !bp->btac->delayed && bp->btac->next_latch < t) bp->btac->next_latch = t;
    bool pending = (bp->lrs_updater && bp->lrs_updater->head) || (bp->table_updater && bp->table_updater->head);
    if (!pending) return;
    // Bank marks only serve to turn away counter writes, so they are made only while such writes
    // are queued.
    if (bp->pending_bht_writes) {
        uint64_t blk = block_of(bp, a);
        for (int i = 0; i < BHT_TABLES; i++) {
            BHT *bht = bp->bht[i];
            if (!bht) continue;
            uint32_t r = row_index(bht, i, blk, bp->folded);
            bht->bank_busy[r & bht->config->bank_mask] = t;
        }
    }
    if (bp->count_cache) bp->count_cache->latch_tick = t;
    bp->latch_tick = t;
}

// ---------------------------------------------------------------------------------------------
// Scan side

uint64_t BPred_scan(CThreadState *thread, uint32_t w, const DecodedInst *inst, BIQEntry *e)
{
    // Predicts one branch from the latches, fills its BIQ entry and returns the next fetch
    // address: pc + 4 when predicted not taken, else the target, which is 0 where none can be
    // given.
    BPred *bp = thread->bpred;
    const BPredConfig *cfg = bp->config;
    CThreadStats *stats = inst && inst->stats ? inst->stats : stats_of(bp);
    uint32_t bo = (w >> 21) & 31, aa = w & 2, bh = (w >> 11) & 3;
    uint64_t pc = inst ? inst->pc : 0;
    uint16_t row = inst && inst->row ? inst->row->id : 0;
    uint32_t opcode = w >> 26;
    bool is_bclr = row == ROW_BCLR || row == ROW_BCLRL;
    bool is_bcctr = row == ROW_BCCTR || row == ROW_BCCTRL;

    // A bclr with BH 0 is a subroutine return and pops the link stack. This is tested before the
    // LK bit, so a bclrl with BH 0 counts as a pop and does not push.
    if (is_bclr && bh == 0)
        e->link = 2;
    else if (w & 1)
        e->link = 1;
    else
        e->link = 0;
    // Saved before the push or pop further down, so that LRStack_flush_br can put the stack back
    // to the state in front of this branch.
    if (e->link) {
        e->lr_top = bp->stack[0].top;
        e->lr_shadow_top = bp->stack[1].top;
        e->lr_sel = bp->lrs_sel;
        e->lr_pop_pending = bp->pop_pending;
    }
    // Must come before GHV_update below: BPred_history_after_branch goes back to this point and
    // then adds the real outcome.
    e->ghv = GHV_snapshot(bp);
    // With a history of every branch a later branch of the block was read with the history
    // before the block's first one; a history of blocks is the snapshot's own.
    e->read_ghv = cfg->ghv_update_per_br ? bp->latch_ghv : e->ghv;
    e->ghv_skip = bp->skip;
    e->btac_record = 1;
    e->ghv_step = 0;

    uint64_t target = 0;
    if (opcode == 18) {
        count(stats, CST_BP_OPCODE18);
        target = sign_extend(w & 0x03FFFFFC, 26);
        if (!aa) target += pc;
    } else {
        count(stats, CST_BP_OPCODE16_19);
        bool taken;
        // With both of these BO bits set the branch tests neither CTR nor a condition, so it uses
        // no counter and leaves the history alone.
        if ((bo & 0x14) == 0x14) {
            count(stats, CST_BP_UNCONDITIONAL);
            taken = true;
        } else {
            // These BO forms carry a software hint whose lowest bit gives the direction. BO 7 has
            // 0x04 and the hint bit 0x02 and is predicted taken; BO 6 is the same but not taken.
            // Hinted branches skip both the counters and the history.
            bool hinted = cfg->recognize_at_bits &&
                          (((bo & 0x14) == 0x04 && (bo & 0x02)) || ((bo & 0x14) == 0x10 && (bo & 0x08)));
            if (hinted) {
                count(stats, CST_BP_HINTED);
                taken = bo & 1;
            } else {
                uint32_t slot = slot_of(bp, pc);
                switch (cfg->type) {
                case BP_COMBINED: {
                    e->local_ctr = bp->bht[BHT_LOCAL] ? (uint8_t)BHT_counter(bp->bht[BHT_LOCAL], bp->bht[BHT_LOCAL]->latch, slot) : 0;
                    e->global_ctr = bp->bht[BHT_GLOBAL] ? (uint8_t)BHT_counter(bp->bht[BHT_GLOBAL], bp->bht[BHT_GLOBAL]->latch, slot) : 0;
                    e->select_ctr = bp->bht[BHT_SELECT] ? (uint8_t)BHT_counter(bp->bht[BHT_SELECT], bp->bht[BHT_SELECT]->latch, slot) : 0;
                    // The top bit of a counter is its prediction: a 2-bit counter says taken at 2
                    // and 3 and not taken at 0 and 1. The selector's top bit chooses the global
                    // prediction over the local one.
                    uint32_t lb = cfg->bht[BHT_LOCAL].bits ? cfg->bht[BHT_LOCAL].bits - 1 : 0;
                    uint32_t gb = cfg->bht[BHT_GLOBAL].bits ? cfg->bht[BHT_GLOBAL].bits - 1 : 0;
                    uint32_t sb = cfg->bht[BHT_SELECT].bits ? cfg->bht[BHT_SELECT].bits - 1 : 0;
                    e->local_pred = (e->local_ctr >> lb) & 1;
                    e->global_pred = (e->global_ctr >> gb) & 1;
                    e->choice = (e->select_ctr >> sb) & 1;
                    e->choice_bit = (e->choice ? e->global_ctr : e->local_ctr) & 1;
                    count(stats, CST_BP_LOCAL_PREDS + e->choice);
                    taken = e->choice ? e->global_pred : e->local_pred;
                    break;
                }
                case BP_LOCAL:
                case BP_GLOBAL: {
                    int t = cfg->type == BP_LOCAL ? BHT_LOCAL : BHT_GLOBAL;
                    uint8_t c = bp->bht[t] ? (uint8_t)BHT_counter(bp->bht[t], bp->bht[t]->latch, slot) : 0;
                    uint8_t p = (c >> (cfg->bht[t].bits ? cfg->bht[t].bits - 1 : 0)) & 1;
                    if (t == BHT_LOCAL) {
                        e->local_ctr = c;
                        e->local_pred = p;
                    } else {
                        e->global_ctr = c;
                        e->global_pred = p;
                    }
                    e->choice = t == BHT_GLOBAL;
                    e->choice_bit = c & 1;
                    count(stats, CST_BP_LOCAL_PREDS + e->choice);
                    taken = p;
                    break;
                }
                case BP_TAKEN:
                    taken = true;
                    break;
                default:
                    taken = false;
                    break;
                }
                int32_t disp = (int32_t)sign_extend(w & 0xFFFC, 16);
                // Marks a conditional branch whose target is pc + 8, that is, one that skips
                // exactly one instruction.
                if (opcode == 16 && (bo & 0x14) == 0x04 && !aa && disp == 8) e->bc8 = 1;
                if (cfg->ghv_update_per_br) {
                    // The history moves on with the predicted direction, because the next blocks
                    // are fetched before this branch resolves. ghv_step records the move, so that
                    // a repair repeats it only where one was made.
                    GHV_update(thread, taken ? 1 : 0);
                    e->ghv_step = 1;
                }
            }
        }
        if (!taken) {
            e->target = pc + 4;
            e->pred_taken = 0;
            return e->target;
        }
        if (opcode == 16) {
            uint64_t disp = sign_extend(w & 0xFFFC, 16);
            target = aa ? disp : pc + disp;
            // A bcl to the next instruction is a common way to read the current address. No return
            // matches it, so a push would leave the stack one entry off for the returns that
            // follow.
            if (!aa && disp == 4 && (w & 1) && cfg->bcl4_no_push) e->link = 0;
        } else if (is_bcctr) {
            count(stats, CST_BP_BCCTR_TAKEN);
            // For these BH values no target is predicted, though the branch still counts as
            // predicted taken.
            if (bh == 1 || bh == 2) {
                target = 0;
            } else if (bp->count_cache) {
                target = (bp->count_cache->latch & ((1ull << 62) - 1)) << 2;
            } else {
                target = register_target(thread, true);
            }
            // Indirect targets are marked as not for the BTAC.
            e->btac_record = 0;
        } else if (is_bclr) {
            count(stats, CST_BP_BCLR_TAKEN);
            if (bh == 0)
                target = LRStack_pop(bp, e, 0);
            else if (bh == 3)
                target = bp->lrs_latch;
            else if (bh == 2)
                target = 0;
            else if (bp->count_cache)
                target = (bp->count_cache->latch & ((1ull << 62) - 1)) << 2;
            else
                target = register_target(thread, false);
            e->btac_record = 0;
        } else {
            target = 0;
        }
    }
    // Reached by taken branches only. The return address is pushed with the fetch sequence number,
    // by which a flush or a commit finds it again.
    if (e->link == 1) {
        LRStack_push(bp, pc + 4, inst ? inst->fetch_seq : 0, 0);
        if (thread->config->flag[CF_my_special]) e->btac_record = 0;
    }
    e->target = target;
    e->pred_taken = 1;
    return target;
}

// Returns 0 for a first-level hit, 1 for a second-level one and -1 for none.
int BTAC_get_prediction(CThreadState *thread, uint64_t *target)
{
    BPred *bp = thread->bpred;
    if (!bp) return -1;
    // A coverage setting replaces the tables by a fixed hit rate. With coverage 0.9 the miss rate
    // is 0.1, so nine calls return 1 and the tenth returns -1. These hits leave *target unset, so
    // the caller has to know the target itself.
    if (bp->config->btac_coverage != 0) {
        if (bp->btac_miss_rate >= 1) return -1;
        CThreadStats *stats = stats_of(bp);
        bp->btac_miss_acc += bp->btac_miss_rate;
        // The tolerance keeps rounding from moving the miss: ten steps of 0.1 reach 1.
        if (bp->btac_miss_acc < 1 - 1e-9) {
            count(stats, CST_BPRED_AREA1 + CST_BTAC_HITS);
            return 1;
        }
        bp->btac_miss_acc -= 1;
        count(stats, CST_BPRED_AREA1 + CST_BTAC_MISSES);
        return -1;
    }
    BTAC *btac = bp->btac;
    if (!btac || !btac->s2_valid) return -1;
    *target = btac->s2_target << 2;
    // A prediction is handed out once; left valid, it would steer a later block as well.
    btac->s2_valid = 0;
    bp->last_target = *target;
    return btac->s2_l0 ? 0 : 1;
}

// Drops the predictions in flight after a redirect. A delayed second-level hit stays unless all is
// set, because it still has to be delivered.
void BTAC_flush(CThreadState *thread, int all)
{
    BPred *bp = thread->bpred;
    BTAC *btac = bp ? bp->btac : nullptr;
    if (!btac) return;
    btac->s2_valid = 0;
    if (all || !btac->delayed) {
        btac->s1_valid = 0;
        btac->armed = bp->config->btac_delayed_hit;
    }
}

// Queues the training of the tables with a taken target, or their weakening when install is 0.
void BTAC_update(CThreadState *thread, uint64_t a, uint64_t target, int install)
{
    BPred *bp = thread->bpred;
    if (!bp || !bp->btac) return;
    uint64_t k = thread->prev_group_key;
    uint64_t reference = k == 3 ? a : k;
    uint32_t bits = bp->btac->table.target_bits;
    // An entry can reach only targets that agree with its key above target_bits. With 22 bits,
    // 0x10000000 and 0x10400000 differ in bit 22, so such a target is counted as out of range and
    // not written.
    if (bits < 64 && ((reference ^ target) >> bits) != 0) {
        count(bp->btac->table.stats, CST_BPRED_AREA1 + CST_BTAC_OUT_OF_RANGE);
        return;
    }
    UpdateRecord *record = IFUUpdater_record(bp->table_updater, bp, UPD_BTAC, now_of(bp) + bp->config->btac_bp2write_delay);
    record->key2 = k;
    record->addr = a;
    record->target = target;
    record->value = (uint32_t)(install ? 1 : 0);
    IFUUpdater_enqueue(bp->table_updater, record);
}

// ---------------------------------------------------------------------------------------------
// BTAC tables

BTACEntry *BTACTable_lookup(BTACTable *table, uint64_t a)
{
    if (!table->num_sets) return nullptr;
    uint64_t tag;
    uint32_t set;
    btac_tag_set(table, a, &tag, &set);
    BTACSet *s = &table->sets[set];
    // A hit needs the top bit of the score. With 2 score bits a new entry starts at 1 and stays
    // silent until the same target is seen again and lifts it to 2; with 1 score bit it hits at
    // once.
    uint32_t top = table->score_bits ? 1u << (table->score_bits - 1) : 0;
    for (uint32_t w = 0; w < table->set_size; w++) {
        BTACEntry *e = &s->ways[w];
        if (e->tag == tag && (e->score & top)) return e;
    }
    return nullptr;
}

int BTACTable_update(BTACTable *table, uint64_t a, uint64_t target, uint64_t now)
{
    if (!table->num_sets) return 0;
    uint64_t tag;
    uint32_t set;
    btac_tag_set(table, a, &tag, &set);
    BTACSet *s = &table->sets[set];
    for (uint32_t w = 0; w < table->set_size; w++) {
        BTACEntry *e = &s->ways[w];
        // Unlike the lookup, this also finds entries too weak to predict; otherwise a new entry
        // could never gain strength.
        if (e->tag != tag) continue;
        if (e->target == target) {
            if (e->score < table->max_score) e->score++;
            count(table->stats, btac_base(table) + CST_BTAC_SAME_TARGET);
        } else {
            // A changed target starts again at score 1, so it has to prove itself like a new
            // entry.
            e->target = target;
            e->score = 1;
            count(table->stats, btac_base(table) + CST_BTAC_RETARGETS);
        }
        e->last_use = now;
        return 1;
    }
    return 0;
}

// Overwrites one way of the set with a new entry. The caller must first have seen BTACTable_update
// fail, as the tag is not searched for here.
void BTACTable_insert(BTACTable *table, uint64_t a, uint64_t target, int way0, uint64_t now)
{
    if (!table->num_sets) return;
    uint64_t tag;
    uint32_t set;
    btac_tag_set(table, a, &tag, &set);
    BTACSet *s = &table->sets[set];
    BTACEntry *victim = &s->ways[0];
    if (!way0) {
        if (table->replacement == 1) {
            for (uint32_t w = 1; w < table->set_size; w++)
                if (s->ways[w].last_use > victim->last_use) victim = &s->ways[w];
        } else {
            uint32_t start = s->rr;
            s->rr = (uint16_t)((s->rr + 1) % table->set_size);
            victim = &s->ways[start];
            // Looks for the lowest score, starting at a rotating way so that ties do not always
            // hit the same one. With start 2 and scores 1, 3, 2, 1 the order is way 2, 3, 0, 1,
            // and way 3 is taken, since the equal score of way 0 comes later.
            for (uint32_t i = 1; i < table->set_size; i++) {
                BTACEntry *e = &s->ways[(start + i) % table->set_size];
                if (e->score < victim->score) victim = e;
            }
        }
    }
    victim->tag = tag;
    victim->score = 1;
    victim->target = target;
    victim->last_use = now;
    count(table->stats, btac_base(table) + CST_BTAC_INSERTS);
}

void BTACTable_weaken(BTACTable *table, uint64_t a)
{
    if (!table->num_sets) return;
    uint64_t tag;
    uint32_t set;
    btac_tag_set(table, a, &tag, &set);
    BTACSet *s = &table->sets[set];
    for (uint32_t w = 0; w < table->set_size; w++) {
        BTACEntry *e = &s->ways[w];
        if (e->tag != tag) continue;
        // With a decrement of 2, a score of 3 falls to 1 while a score of 2 clears the entry, so a
        // score never stays at 0 with a live tag.
        if (e->score > table->decrement) {
            e->score = (uint16_t)(e->score - table->decrement);
        } else {
            e->tag = ~0ull;
            e->target = ~0ull;
            e->score = 0;
            e->last_use = 0;
        }
        count(table->stats, btac_base(table) + CST_BTAC_WEAKENS);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Link stack

uint64_t LRStack_top_value(const BPred *bp)
{
    // The value in the slot alone; a push still pending or unwritten is seen only through
    // BPred_read_to_latch.
    const LinkStack *s = stack_in_use(bp);
    return s->slots ? s->slots[s->top] : 0;
}

void LRStack_push(BPred *bp, uint64_t value, uint64_t seq, int when)
{
    if (!bp->stack[0].slots) return;
    // There is room for one pending push, and the older one keeps it: with sequence 10 pending, a
    // push of 12 is dropped, while one of 9 takes its place.
    if (bp->push_pending && bp->push_seq < seq) return;
    bp->push_seq = seq;
    bp->push_value = value;
    bp->push_pending = 1;
    schedule_link(bp, UPD_LRS_PUSH, when, seq);
}

uint64_t LRStack_pop(BPred *bp, BIQEntry *, int when)
{
    // The value returned was latched at the fetch; the scheduled pop moves just the top, at once
    // or after the delay.
    if (bp->stack[0].slots) schedule_link(bp, UPD_LRS_POP, when, 0);
    return bp->lrs_latch;
}

void LRStack_finish_push(BPred *bp)
{
    if (!bp->stack[0].slots) return;
    if (!bp->shadow_on) {
        LinkStack *s = &bp->stack[0];
        // There is one place for a deferred write, so the earlier one must reach its slot before
        // the new push takes it over.
        if (bp->write_pending) {
            s->slots[bp->write_index] = bp->write_value;
            bp->write_pending = 0;
        }
        // A flush may have cancelled the push since it was queued; the top must not move then.
        if (!bp->push_pending) return;
        s->top = advance(s, s->top);
        // A push made at resolution writes at once; one made at prediction defers the write.
        if (bp->push_when_resolution) {
            s->slots[s->top] = bp->push_value;
        } else {
            bp->write_pending = 1;
            bp->write_index = s->top;
            bp->write_value = bp->push_value;
            bp->write_seq = bp->push_seq;
        }
        bp->push_pending = 0;
        return;
    }
    // A push after a pop goes to the other stack, so that it does not overwrite the popped entry,
    // which a repair may need again. The mark on the new slot records the crossing: when that slot
    // is popped, LRStack_finish_pop returns to the stack left here.
    if (bp->pop_pending) bp->lrs_sel ^= 1;
    LinkStack *s = stack_in_use(bp);
    s->top = advance(s, s->top);
    s->slots[s->top] = bp->push_value;
    if (bp->pop_pending)
        s->marks |= 1u << s->top;
    else
        s->marks &= ~(1u << s->top);
    bp->pop_pending = 0;
    bp->push_pending = 0;
}

void LRStack_finish_pop(BPred *bp)
{
    if (!bp->stack[0].slots) return;
    if (!bp->shadow_on) {
        LinkStack *s = &bp->stack[0];
        // With pop_commit_push a pop writes the deferred entry before the top leaves it; otherwise
        // that is left to LRStack_commit_push or the next push.
        if (bp->config->pop_commit_push && bp->write_pending) {
            s->slots[bp->write_index] = bp->write_value;
            bp->write_pending = 0;
        }
        s->top = back(s, s->top);
        return;
    }
    LinkStack *used = stack_in_use(bp);
    // The mark belongs to the slot being popped, so it is read before the top moves.
    bool marked = used->marks & (1u << used->top);
    used->top = back(used, used->top);
    if (marked) bp->lrs_sel ^= 1;
    bp->pop_pending = 1;
}

void LRStack_commit_push(CThreadState *thread, IOPDesc *iop)
{
    BPred *bp = thread->bpred;
    if (!bp || bp->config->pop_commit_push || !bp->write_pending) return;
    // Only the commit of the fetch group that made the push writes it to its slot; until then a
    // flush can still drop it without having damaged the older entry there.
    if (bp->write_seq != iop->fetch_group) return;
    bp->stack[0].slots[bp->write_index] = bp->write_value;
    bp->write_pending = 0;
}

void LRStack_flush_start(CThreadState *thread, uint64_t seq)
{
    BPred *bp = thread->bpred;
    if (!bp) return;
    // The thread's queued link changes are renamed and not unlinked; the updater recycles them
    // when they fall due. The owner test spares other threads on the shared updater. This must
    // come before LRStack_flush_br queues repairs for the same flush, or it would cancel them too.
    if (bp->lrs_updater)
        for (UpdateRecord *r = bp->lrs_updater->head; r; r = r->next)
            if (r->owner == bp && (r->type == UPD_LRS_REPAIR || r->type == UPD_LRS_POP || r->type == UPD_LRS_PUSH))
                r->type = UPD_CANCELLED;
    // A push or write of seq itself is kept; only younger ones are dropped.
    if (bp->push_pending && bp->push_seq > seq) bp->push_pending = 0;
    if (bp->write_pending && bp->write_seq > seq) bp->write_pending = 0;
}

// Puts the stack back to the state saved in the entry, at once or after the flush delay.
void LRStack_flush_br(CThreadState *thread, const BIQEntry *entry)
{
    BPred *bp = thread->bpred;
    if (!bp || eat_enabled(bp)) return;
    uint64_t d = bp->config->lrs_flush2write_delay;
    if (d == 0 || !bp->lrs_updater) {
        repair_link(bp, entry->lr_top, entry->lr_shadow_top, entry->lr_sel);
        return;
    }
    uint64_t due = now_of(bp) + d;
    // A repair already due at the same tick is overwritten, so the last call of a flush decides.
    // BIQ_flush goes from the youngest branch to the oldest and so leaves the oldest branch's
    // state.
    for (UpdateRecord *r = bp->lrs_updater->head; r; r = r->next)
        if (r->owner == bp && r->type == UPD_LRS_REPAIR && r->due == due) {
            r->top = entry->lr_top;
            r->shadow_top = entry->lr_shadow_top;
            r->sel = entry->lr_sel;
            return;
        }
    UpdateRecord *record = IFUUpdater_record(bp->lrs_updater, bp, UPD_LRS_REPAIR, due);
    record->top = entry->lr_top;
    record->shadow_top = entry->lr_shadow_top;
    record->sel = entry->lr_sel;
    IFUUpdater_enqueue(bp->lrs_updater, record);
}

void LRStack_mispredict(CThreadState *thread, BIQEntry *entry, IOPDesc *iop)
{
    BPred *bp = thread->bpred;
    CThreadStats *stats = iop && iop->stats ? iop->stats : stats_of(bp);
    bool wrong_direction = entry->pred_taken != entry->taken;
    count(stats, CST_BP_LINK_MISPREDICTS + (wrong_direction ? 1 : 0));
    // First undoes what the prediction did, then does what the branch really did. A return with a
    // wrong target goes back to the top before its pop and pops again; a call wrongly predicted
    // not taken has nothing to undo and just pushes. The repair must fall due no later than the
    // new push or pop, or it would wipe it out.
    if (entry->pred_taken) LRStack_flush_br(thread, entry);
    if (!entry->taken) return;
    if (entry->link == 1)
        LRStack_push(bp, iop->fetch.ea + 4, iop->fetch_group, 1);
    else if (entry->link == 2)
        LRStack_pop(bp, entry, 1);
}

// ---------------------------------------------------------------------------------------------
// Resolution

bool BPred_history_after_branch(CThreadState *thread, IOPDesc *branch)
{
    // Goes back to the history in front of the branch and adds its real outcome if the prediction
    // had added one. Returns false, with the history untouched, when the branch has no BIQ entry.
    BPred *bp = thread->bpred;
    BIQEntry *e = branch ? static_cast<BIQEntry *>(branch->biq_entry) : nullptr;
    if (!bp || !e) return false;
    GHV_restore(thread, e->ghv, e->ghv_skip);
    if (e->ghv_step) GHV_update(thread, e->taken ? 1 : 0);
    return true;
}

// Trains the predictor with a resolved branch; m is nonzero for a misprediction, for which the
// history and link stack are repaired first.
void BPred_update(CThreadState *thread, IOPDesc *iop, int m)
{
    BPred *bp = thread->bpred;
    BIQEntry *e = static_cast<BIQEntry *>(iop->biq_entry);
    if (!bp || !e) return;
    const BPredConfig *cfg = bp->config;
    CThreadStats *stats = iop->stats ? iop->stats : stats_of(bp);
    uint32_t g = e->taken ? 1 : 0;
    uint64_t pc = iop->fetch.ea;
    uint32_t w = iop->word;
    uint32_t opcode = w >> 26, bo = (w >> 21) & 31, bh = (w >> 11) & 3;
    uint16_t row = iop->row ? iop->row->id : 0;
    uint64_t now = now_of(bp);
    if (m) {
        if (e->pred_taken != g)
            count(stats, CST_BP_DIR_MISPREDICTS + e->choice);
        else
            count(stats, CST_BP_TARGET_MISPREDICTS);
        if (!eat_enabled(bp)) BPred_history_after_branch(thread, iop);
        if (e->link) LRStack_mispredict(thread, e, iop);
    }
    // An unconditional b has no direction or indirect target to learn, but a wrong one still
    // needed the repairs above.
    if (opcode == 18) return;
    bool hinted = cfg->recognize_at_bits &&
                  (((bo & 0x14) == 0x04 && (bo & 0x02)) || ((bo & 0x14) == 0x10 && (bo & 0x08)));
    if ((bo & 0x14) == 0x14) {
        count(stats, CST_BP_TARGET_MISPREDICTS, m ? 1 : 0);
    } else if (hinted) {
        count(stats, CST_BP_HINTED_MISPREDICTS, m ? 1 : 0);
    } else {
        uint64_t due = now + cfg->bht_wb2write_delay;
        // A write refused by a read of its bank is tried again a cycle later at least: refetching a
        // loop after its branch resolves reads the branch's row just when its write falls due, and
        // a write dropped there would leave the loop branch mispredicted for ever.
        uint64_t deadline = due + cycle(bp);
        if (bp->pending_bht_writes)
            deadline = due + std::max(cycle(bp), m ? cfg->bht_miss_write_cycles : cfg->bht_hit_write_cycles);
        uint64_t blk = block_of(bp, pc);
        uint32_t slot = slot_of(bp, pc);
        bool disagree = e->local_pred != e->global_pred;
        if (bp->bht[BHT_SELECT] && disagree) count(stats, CST_BP_DISAGREEMENTS);
        for (int t = 0; t < BHT_TABLES; t++) {
            BHT *bht = bp->bht[t];
            if (!bht) continue;
            // When both predictions agree, the outcome tells nothing about which table is better,
            // so the selector is left alone.
            if (t == BHT_SELECT && !disagree) continue;
            // The row the prediction read.
            uint32_t r = row_index(bht, t, blk, e->read_ghv);
            uint32_t key = (r << cfg->log2_insts_per_fetch) | slot;
            uint32_t c = t == BHT_LOCAL ? e->local_ctr : t == BHT_GLOBAL ? e->global_ctr : e->select_ctr;
            bool held = false;
            // Several branches in flight may have read the same counter before the first of them
            // wrote it. If two saw 1 and the first has written 2, the second finds 2 here and
            // steps to 3; from its own stale 1 it would write 2 again and lose a step. Bits 29 and
            // 30 hold the written value.
            for (uint32_t i = 0; i < bht->reread_size; i++) {
                uint32_t entry = bht->reread[i];
                if ((entry & BHT_REREAD_KEY_MASK) != key) continue;
                held = true;
                if (entry & BHT_REREAD_WRITTEN) c = (entry >> 29) & 3;
                break;
            }
            if (!held) {
                // Entered without the written flag; IFUUpdater_do_it sets the flag and the new
                // value once the write lands. The oldest place in the ring is reused.
                bht->reread[bht->reread_next] = key | ((c & 3) << 29);
                bht->reread_next = (uint8_t)((bht->reread_next + 1) & (bht->reread_size - 1));
            }
            // The selector steps up when the global table was right and down when the local one
            // was; its other input case was excluded above.
            uint32_t x = t == BHT_SELECT ? (e->global_pred == g ? 1 : 0) : g;
            uint32_t value;
            if (!counter_step(&cfg->bht[t], c, x, &value)) {
                // A saturated counter needs no write, unless the configuration asks for one with
                // each branch, which then takes a bank write with the old value.
                if (!cfg->bht_always_update) continue;
                value = c;
            }
            BHT_enqueue_update(bp, t, key, value, due, deadline);
        }
        if (bp->bht[BHT_SELECT]) {
            uint32_t chosen = e->choice ? e->global_pred : e->local_pred;
            uint32_t other = e->choice ? e->local_pred : e->global_pred;
            // The outcome is 0 when both were right, 1 for the chosen one alone, 2 for the other
            // alone and 3 for neither. A global choice on a taken branch with only the local table
            // right counts at 8 + 4 + 2 = 14.
            int outcome = chosen == g ? (other == g ? 0 : 1) : (other == g ? 2 : 3);
            count(stats, CST_BP_SELECT_OUTCOME + 8 * e->choice + 4 * g + outcome);
        }
    }
    bool via_ccache = ((row == ROW_BCCTR || row == ROW_BCCTRL) && bh == 0) ||
                      ((row == ROW_BCLR || row == ROW_BCLRL) && bh == 1);
    if (via_ccache && bp->count_cache) {
        UpdateRecord *record =
            IFUUpdater_record(bp->table_updater, bp, UPD_CCACHE, now + cfg->ccache_wb2write_delay);
        record->target = iop->next_address;
        record->value = g;
        // Uses the history saved before the branch, since the thread's own has moved on by now.
        record->key = (uint32_t)((e->ghv ^ (pc >> cfg->ccache_pc_shift)) & (bp->count_cache->size - 1));
        IFUUpdater_enqueue(bp->table_updater, record);
        if (e->pred_taken) count(stats, m ? CST_BP_CCACHE_WRONG : CST_BP_CCACHE_RIGHT);
    }
    BPred_confidence_update(thread, pc, m);
}

// ---------------------------------------------------------------------------------------------
// Updaters

UpdateRecord *IFUUpdater_record(IFUUpdater *updater, BPred *owner, uint8_t type, uint64_t due)
{
    UpdateRecord *record = take_record(updater);
    record->owner = owner;
    record->type = type;
    record->due = due;
    // A deadline equal to the due time allows no retry; BHT_enqueue_update sets a later one.
    record->deadline = due;
    return record;
}

void BHT_enqueue_update(BPred *bp, int table, uint32_t key, uint32_t value, uint64_t due, uint64_t deadline)
{
    UpdateRecord *record = IFUUpdater_record(bp->table_updater, bp, (uint8_t)table, due);
    record->deadline = deadline;
    record->key = key;
    record->value = value;
    // Balanced by the decrement when the write lands or is dropped. While it is above 0, later
    // updates get longer deadlines and emulated reads mark their banks.
    bp->pending_bht_writes++;
    IFUUpdater_enqueue(bp->table_updater, record);
}

void IFUUpdater_enqueue(IFUUpdater *updater, UpdateRecord *record)
{
    UpdateRecord **at = &updater->head;
    // Keeps the queue sorted by due time, with equal times in order of arrival, so a repair queued
    // before a push of the same tick is applied first.
    while (*at && (*at)->due <= record->due)
        at = &(*at)->next;
    record->next = *at;
    *at = record;
    wake_updater(updater, record->due);
}

// Applies one record and returns 1 when it is finished with; 0 comes only from a counter write
// whose bank is being read.
int IFUUpdater_do_it(UpdateRecord *record, uint64_t now)
{
    BPred *bp = record->owner;
    switch (record->type) {
    case UPD_BHT_LOCAL:
    case UPD_BHT_GLOBAL:
    case UPD_BHT_SELECT: {
        // BHT_enqueue_update stores the table number as the record type, so the three counter
        // types must equal the table indices.
        BHT *bht = bp->bht[record->type];
        if (!bht) return 1;
        const BHTConfig *c = bht->config;
        uint32_t r = record->key >> bp->config->log2_insts_per_fetch;
        if (now < bht->bank_busy[r & c->bank_mask]) return 0;
        // Passes the written value to branches that read the counter earlier and have yet to
        // resolve.
        for (uint32_t i = 0; i < bht->reread_size; i++)
            if ((bht->reread[i] & BHT_REREAD_KEY_MASK) == record->key) {
                bht->reread[i] = record->key | BHT_REREAD_WRITTEN | ((record->value & 3) << 29);
                break;
            }
        uint32_t slot = record->key & (bp->config->insts_per_fetch - 1);
        uint32_t shift = slot * c->bits;
        uint32_t value = record->value & c->counter_mask;
        // Replaces one counter and keeps its neighbours: for slot 3 with 2-bit counters the shift
        // is 6, so mask 0xC0 is cleared and a value of 2 sets 0x80.
        bht->rows[r] = (uint16_t)((bht->rows[r] & ~(c->counter_mask << shift)) | (value << shift));
        if (bp->pending_bht_writes) bp->pending_bht_writes--;
        count(stats_of(bp), CST_BHT_WRITES + record->type);
        return 1;
    }
    case UPD_LRS_REPAIR:
        repair_link(bp, record->top, record->shadow_top, record->sel);
        return 1;
    case UPD_LRS_POP:
        LRStack_finish_pop(bp);
        return 1;
    case UPD_LRS_PUSH:
        bp->push_when_resolution = record->value != 0;
        LRStack_finish_push(bp);
        bp->push_when_resolution = 0;
        return 1;
    case UPD_CANCELLED:
        return 1;
    case UPD_CCACHE:
        do_ccache_write(record);
        return 1;
    case UPD_BTAC:
        do_btac_write(record, now);
        return 1;
    default:
        sim_panic("Unknown type %d", (int)record->type);
    }
    return 1;
}

// Applies the records that are due and returns the next due time, or all ones when the queue is
// empty.
uint64_t IFUUpdater_service(IFUUpdater *updater, uint64_t now)
{
    while (updater->head && updater->head->due <= now) {
        UpdateRecord *record = updater->head;
        updater->head = record->next;
        if (IFUUpdater_do_it(record, now)) {
            give_back(updater, record);
            continue;
        }
        // Refused (a bank conflict): a cycle later, or dropped past its deadline.
        uint64_t T = record->owner ? cycle(record->owner) : 1;
        record->due += T;
        // With a 4-tick cycle, a write due at 100 with deadline 104 is refused, tried again at 104
        // and, if refused there too, dropped, since 108 is past the deadline.
        if (record->due > record->deadline) {
            if (record->owner && record->owner->pending_bht_writes) record->owner->pending_bht_writes--;
            give_back(updater, record);
            continue;
        }
        UpdateRecord **at = &updater->head;
        // Unlike in IFUUpdater_enqueue, a retried record goes in front of others with the same due
        // time, as it is the older one.
        while (*at && (*at)->due < record->due)
            at = &(*at)->next;
        record->next = *at;
        *at = record;
    }
    return updater->head ? updater->head->due : ~0ull;
}

void IFUUpdater_job(void *argument)
{
    // Each pass writes the due records back; the job sleeps until the next due record (or until a
    // new record schedules it earlier), or with nothing queued until a record arrives.
    IFUUpdater *updater = static_cast<IFUUpdater *>(argument);
    current_run_passes(
        updater->idle,
        [](void *u) {
            IFUUpdater *updater = static_cast<IFUUpdater *>(u);
            return IFUUpdater_service(updater, updater->tsim->now);
        },
        updater, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Warm-up and confidence

void BPred_warmup(ThreadState *functional, uint64_t a, int taken)
{
    // Trains the tables directly from a branch of the functional run, with no delay, bank conflict
    // or BIQ entry; only the combined predictor is warmed up.
    CThreadState *thread = CycleCore_thread(functional);
    BPred *bp = thread ? thread->bpred : nullptr;
    if (!bp || bp->config->type != BP_COMBINED) return;
    uint64_t blk = block_of(bp, a);
    uint32_t slot = slot_of(bp, a);
    uint32_t x = taken ? 1 : 0;
    uint32_t pred[2] = {0, 0};
    for (int t = BHT_LOCAL; t <= BHT_GLOBAL; t++) {
        BHT *bht = bp->bht[t];
        if (!bht) continue;
        const BHTConfig *c = bht->config;
        uint32_t r = row_index(bht, t, blk, bp->folded);
        uint32_t counter = BHT_counter(bht, bht->rows[r], slot);
        pred[t] = (counter >> (c->bits ? c->bits - 1 : 0)) & 1;
        uint32_t value;
        if (counter_step(c, counter, x, &value)) {
            uint32_t shift = slot * c->bits;
            bht->rows[r] = (uint16_t)((bht->rows[r] & ~(c->counter_mask << shift)) | (value << shift));
        }
    }
    if (BHT *sel = bp->bht[BHT_SELECT]) {
        const BHTConfig *c = sel->config;
        uint32_t r = row_index(sel, BHT_SELECT, blk, bp->folded);
        uint32_t counter = BHT_counter(sel, sel->rows[r], slot);
        uint32_t choice = (counter >> (c->bits ? c->bits - 1 : 0)) & 1;
        // The selector moves only when its choice was wrong and the other table right, whereas
        // BPred_update trains it on each disagreement. Both predictions come from before the steps
        // above, so the selector judges what would really have been predicted.
        if (pred[choice] != x && pred[0] != pred[1]) {
            uint32_t value;
            if (counter_step(c, counter, pred[1] == x ? 1 : 0, &value)) {
                uint32_t shift = slot * c->bits;
                sel->rows[r] = (uint16_t)((sel->rows[r] & ~(c->counter_mask << shift)) | (value << shift));
            }
        }
    }
    // No prediction runs ahead here, so the history takes the real outcome at once, after the
    // tables were indexed with the old one.
    GHV_update(thread, x);
}

int BPred_confidence_high(CThreadState *thread)
{
    BPred *bp = thread ? thread->bpred : nullptr;
    if (!bp || !bp->config->conf_estimator_on) return 0;
    // With the estimator on the answer is an even draw, independent of the branch; it takes a
    // number from the process-wide random() sequence, so each call shifts the later draws.
    return (int)(random() & 1);
}

void BPred_confidence_update(CThreadState *, uint64_t, int) {}

// A branch whose prediction entry fused it with the instruction after it.
bool CycleCore_branch_fused(const IOPDesc *iop)
{
    const BIQEntry *entry = iop ? static_cast<const BIQEntry *>(iop->biq_entry) : nullptr;
    return entry && entry->fused;
}
