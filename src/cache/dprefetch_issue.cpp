// The data prefetch engine's output side: what a stream's step owes to the L1 and the L2, the two
// issuer jobs that turn owed lines into prefetches, the L2 prefetch records and their return,
// fill scoring and the distance adjustment of stable streams.
#include "cache/dprefetch.h"
#include "cache/dprefetch_internal.h"

#include "cache/cache_basic.h"
#include "cache/cache_debug.h"
#include "cache/cache_init.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/thread_state.h"
#include "runtime/debug.h"
#include "runtime/fast_malloc.h"

using namespace pe;

namespace
{

bool stable(const PRQEntry *s)
{
    // In these two states PE_schedule starts from the stream's own adjustable distances rather
    // than from the fixed start in the state's row.
    return s->state == 12 || s->state == 13;
}

// The first distance of `owed` lines when a row adds `count` lines from distance `start`.
int32_t first_distance(int32_t start, int32_t count, int32_t owed)
{
    if (count >= owed) return start;
    if (owed - count < start) return start + count - owed;
    return 0;
}

// Both addresses move together. A negative stride works through unsigned wraparound, so -128
// lowers each by 128.
void advance(uint64_t *ea, uint64_t *pa, int64_t by)
{
    *ea += (uint64_t)by;
    *pa += (uint64_t)by;
}

uint32_t late_bucket(const PrefEngine *e, uint64_t demand_tick)
{
    // With a width of 10, a wait of 57 ticks falls in bucket 5 and one of 1500 in bucket 100,
    // which collects everything longer. A zero width is taken as 1, which avoids dividing by zero.
    uint64_t now = tsim_now();
    uint64_t width = e->config->histogram_bucket_width ? e->config->histogram_bucket_width : 1;
    uint64_t b = now > demand_tick ? (now - demand_tick) / width : 0;
    return b > 100 ? 100 : (uint32_t)b;
}

} // namespace

void PE_schedule(PrefEngine *e, PRQEntry *s)
{
    const PEConfig *c = e->config;
    const PEStateRow &r = c->rows[s->state];
    // A stream whose access_kinds is exactly 2 owes the L1 nothing. Skipping this block also
    // leaves a pending l1_change in place.
    if (s->access_kinds != 2 && r.l1_count) {
        int32_t f = stable(s) ? s->l1_dist : r.l1_start;
        // Lines still unsent from earlier steps are carried over, and a pending distance change
        // adds or removes that many lines.
        int32_t owed = s->l1_owed + r.l1_count + s->l1_change;
        if (owed > 0) {
            // The cap is applied before the first distance is computed, so the lines given up are
            // the nearest ones, which the program will reach soonest.
            if (owed > c->l1_pref_dist) {
                count(e, PES_L1_BUMPED, (uint64_t)(owed - c->l1_pref_dist));
                owed = c->l1_pref_dist;
            }
            int32_t m = first_distance(f, r.l1_count, owed);
            bool skip = false;
            // A negative remaining means no known end. Otherwise distances beyond it are cut: with
            // m 2 and 4 lines owed (2 to 5), a remaining of 3 leaves 3 + 1 - 2 = 2 lines, at 2 and
            // 3.
            if (s->remaining >= 0) {
                if (s->remaining < m) {
                    owed = 0;
                    skip = true;
                } else if (s->remaining < owed + m - 1) {
                    owed = s->remaining + 1 - m;
                }
            }
            if (!skip && owed > 0) {
                count(e, PES_L1_DIST_HIST + (uint32_t)(m < 16 ? m : 16), 1);
                // The start is recomputed from the expected address at every step. It replaces the
                // issuer's old position because the owed count already includes the backlog. A
                // stream already queued is only counted as a catch-up and must not join twice.
                s->next_l1_pa = s->exp_pa + (uint64_t)((int64_t)m * s->stride);
                s->next_l1_ea = s->exp_ea + (uint64_t)((int64_t)m * s->stride);
                if (s->flags & PRQ_IN_L1)
                    count(e, PES_L1_CATCHUPS, 1);
                else
                    join_l1(e, s);
            }
        }
        // A downward change can make the sum negative; that deficit is dropped, not carried into
        // the next step.
        if (owed < 0) owed = 0;
        s->l1_owed = (int16_t)owed;
        // The issuer sends a line for any stream with PRQ_IN_L1 set, so the flag must not outlive
        // the last owed line.
        if (owed == 0 && (s->flags & PRQ_IN_L1)) leave_l1(e, s);
        // The distance moves only after this step's lines are placed, so the new value first
        // serves as a starting point in the next step.
        if (s->l1_change) {
            count(e, s->l1_change > 0 ? PES_L1_UP : PES_L1_DOWN, 1);
            s->l1_dist = (int16_t)(s->l1_dist + s->l1_change);
            s->l1_change = 0;
        }
    }
    // Set by PE_recv_l1c_miss_return and cleared by PE_l1c_done. Meanwhile the L1 side above goes
    // on, and any l2_change stays pending.
    if (s->l2_stopped) {
        count(e, PES_L2_STOPPED, r.l2_count);
        return;
    }
    // When software has described both start and length, each step adds l2_dist lines instead of
    // the row's count.
    bool described = (s->flags & (PRQ_START_DESCRIBED | PRQ_LENGTH_DESCRIBED)) ==
                     (PRQ_START_DESCRIBED | PRQ_LENGTH_DESCRIBED);
    int32_t cnt = described ? s->l2_dist : r.l2_count;
    if (cnt <= 0) return;
    int32_t g = stable(s) ? s->l2_dist : r.l2_start;
    int32_t owed = (int16_t)(s->l2_owed + cnt + s->l2_change);
    if (owed > 0) {
        if (owed > c->l2_pref_dist) {
            count(e, PES_L2_BUMPED, (uint64_t)(owed - c->l2_pref_dist));
            owed = c->l2_pref_dist;
        }
        // From here the L2 side follows the L1 rules above, with its own cap, trimming and queue
        // flag.
        int32_t v = first_distance(g, cnt, owed);
        bool skip = false;
        if (s->remaining >= 0) {
            if (s->remaining < v) {
                owed = 0;
                skip = true;
            } else if (s->remaining < owed + v - 1) {
                owed = s->remaining + 1 - v;
            }
        }
        if (!skip && owed > 0) {
            count(e, PES_L2_DIST_HIST + (uint32_t)(v < 64 ? v : 64), 1);
            s->next_l2_pa = s->exp_pa + (uint64_t)((int64_t)v * s->stride);
            s->next_l2_ea = s->exp_ea + (uint64_t)((int64_t)v * s->stride);
            if (s->flags & PRQ_IN_L2)
                count(e, PES_L2_CATCHUPS, 1);
            else
                join_l2(e, s);
        }
    }
    if (owed < 0) owed = 0;
    s->l2_owed = (int16_t)owed;
    if (owed == 0 && (s->flags & PRQ_IN_L2)) leave_l2(e, s);
    if (s->l2_change) {
        count(e, s->l2_change > 0 ? PES_L2_UP : PES_L2_DOWN, 1);
        // A distance of zero has not been set yet, so the first change establishes the minimum, or
        // 1, instead of being added.
        if (s->l2_dist == 0)
            s->l2_dist = (int16_t)(c->min_l2_pref_dist ? c->min_l2_pref_dist : 1);
        else
            s->l2_dist = (int16_t)(s->l2_dist + s->l2_change);
        s->l2_change = 0;
    }
}

bool PE_stable_adjustment(PrefEngine *e, PRQEntry *s)
{
    const PEConfig *c = e->config;
    uint64_t now = tsim_now();
    // early_tick was set when a fill arrived before its demand, so the difference is how long the
    // line sat waiting. Only waits that reach the cutoff raise early_count, but without a window
    // any such wait also cancels one late mark.
    if (s->early_tick) {
        if (now - s->early_tick >= c->early_l1_cutoff_cycles) s->early_count++;
        if (s->window == 0 && s->late_count > 0) s->late_count--;
        count(e, PES_EARLY, 1);
        count(e, PES_EARLY_TICKS, now - s->early_tick);
        s->early_tick = 0;
    }
    // A window of 4 gives three plain steps and a decision on the fourth confirmation, when it is
    // reloaded. The plain step has then been run here, hence false.
    if (s->window > 0) {
        int16_t w = s->window--;
        if (w > 1) {
            PE_step_stream(e, s);
            return false;
        }
        s->window = c->distance_adjust_window;
    }
    int32_t max_l1 = c->max_l1_pref_dist, max_l2 = c->max_l2_pref_dist;
    int32_t min_l1 = c->min_l1_pref_dist, min_l2 = c->min_l2_pref_dist;
    // Each rise is 1 at the configured distance and grows as the stream moves further out.
    int32_t l1_rise = s->l1_dist - c->l1_pref_dist + 1;
    int32_t l2_rise = s->l2_dist - c->l2_pref_dist + 1;
    // Late streams first push the L2 out. The L1 follows only while its rise times the factor is
    // below the L2 rise: with factor 4 and L1 rise 1, an L2 rise of 5 is needed. Once the L2 is at
    // its maximum, the L1 moves alone.
    if (s->late_count >= c->late_l1_cutoff_count) {
        if (s->l2_dist < max_l2) {
            if (l1_rise * c->l1_adjustment_factor < l2_rise && s->l1_dist < max_l1)
                s->l1_change = (int16_t)c->l1_dist_step_size;
            // The step is clipped at the maximum: from 10 with a limit of 11 and a step of 4, the
            // change is 1.
            int32_t up = max_l2 - s->l2_dist;
            s->l2_change = (int16_t)(c->l2_dist_step_size < up ? c->l2_dist_step_size : up);
        } else if (s->l1_dist < max_l1) {
            s->l1_change = (int16_t)c->l1_dist_step_size;
        }
    } else if (c->distance_ramp_down && s->late_count == 0 && s->early_count >= c->early_l1_cutoff_count) {
        if (s->l2_dist > min_l2) {
            if (l1_rise * c->l1_adjustment_factor < l2_rise && s->l1_dist > min_l1)
                s->l1_change = (int16_t)-c->l1_dist_step_size;
            // Both values are negative, so the larger is the smaller move: from 6 with a minimum
            // of 5 and a step of 4, the change is -1.
            int32_t down = min_l2 - s->l2_dist;
            s->l2_change =
                (int16_t)(down > -(int32_t)c->l2_dist_step_size ? down : -(int32_t)c->l2_dist_step_size);
        } else if (s->l1_dist > min_l1) {
            s->l1_change = (int16_t)-c->l1_dist_step_size;
        }
    } else if (s->window <= 0) {
        PE_step_stream(e, s);
        return false;
    }
    // Every decision starts a fresh count. The changes are only recorded here; PE_schedule applies
    // them.
    s->late_count = s->early_count = 0;
    return true;
}

namespace
{

// The job "pe-l1-issuer": one stream looked at per check of the work counter.
void l1_issuer(void *argument)
{
    auto *e = static_cast<PrefEngine *>(argument);
    const PEConfig *c = e->config;
    uint32_t l1_line = e->l1 && e->l1->config ? e->l1->config->core.line_size : (uint32_t)e->line_size;
    // An engine line may span several L1 lines, each needing its own request: 128 over 64 gives 2.
    uint32_t per_line = l1_line ? (uint32_t)e->line_size / l1_line : 1;
    if (!per_line) per_line = 1;
    uint32_t i = 0;
    for (;;) {
        while (counter_get(e->l1_work) > 0)
            counter_wait(e->l1_work, ~uint64_t(0));
        PRQEntry *s = e->streams + i;
        // The position survives the wait, so streams are served in turn rather than always from
        // slot 0.
        i = (i + 1) % e->stream_count;
        if (!(s->flags & PRQ_IN_L1)) continue;
        // The stream is advanced before anything is sent. Sending can take simulated time, during
        // which PE_schedule may rewrite these fields, so the loop below works on copies.
        uint64_t ea = s->next_l1_ea, pa = s->next_l1_pa;
        advance(&s->next_l1_ea, &s->next_l1_pa, s->stride);
        if (--s->l1_owed <= 0)
            leave_l1(e, s);
        else if (page_bounded(s) && outside_page(s, s->next_l1_pa))
            leave_l1(e, s);
        uint64_t mask = ~(uint64_t)(e->line_size - 1);
        ea &= mask;
        pa &= mask;
        for (uint32_t k = 0; k < per_line; k++) {
            // A refused line is offered again until it is taken. With no issue delay configured,
            // one tick must still pass per refusal, or the loop would spin without simulated time
            // moving on.
            for (;;) {
                if (c->l1_issue_cycles) current_delay_ticks(c->l1_issue_cycles);
                if (L1Cache_recv_prefetch(e->owner, e, s->id, s->transient, ea + k * l1_line,
                                          pa + k * l1_line, s->page_shift))
                    break;
                count(e, PES_L1_SQUASHED, 1);
                if (!c->l1_issue_cycles) current_delay_ticks(1);
            }
        }
    }
}

// The job "pe-l2-issuer": one pass over the stream table per check of the work counter.
void l2_issuer(void *argument)
{
    auto *e = static_cast<PrefEngine *>(argument);
    const PEConfig *c = e->config;
    for (;;) {
        while (counter_get(e->l2_work) > 0)
            counter_wait(e->l2_work, ~uint64_t(0));
        for (uint32_t slot = 0; slot < e->stream_count; slot++) {
            PRQEntry *s = e->streams + slot;
            for (;;) {
                if (!(s->flags & PRQ_IN_L2)) break;
                if (page_bounded(s) && outside_page(s, s->next_l2_pa)) {
                    leave_l2(e, s);
                    break;
                }
                if (e->l2_gate->count >= e->l2_gate->capacity) count(e, PES_L2_WAITED, 1);
                gate_enter(e->l2_gate);
                // Waiting at the gate may have let the stream leave the queue, so the flag is
                // checked again and the unused place is handed back.
                if (!(s->flags & PRQ_IN_L2)) {
                    gate_leave(e->l2_gate);
                    break;
                }
                CacheTrans *r = PE_l2_prefetch_start(e, s->next_l2_ea, s->next_l2_pa, (int32_t)slot);
                r->page_shift = s->page_shift;
                ThreadState *t = e->owner->thread_state;
                if (t && t->problem_state) r->state |= CTRANS_PROBLEM_STATE;
                // Replaces the DCBT that PE_l2_prefetch_start filled in by default.
                r->op = (s->access_kinds & 2) ? CACHE_OP_DCBTST : CACHE_OP_DCBT;
                // Kept for the pairing test below, because the record may already be back in the
                // pool once it has been offered.
                uint64_t line_pa = r->pa;
                // The stream moves on before the offer, whose retries can wait while other code
                // changes the stream.
                if (s->l2_owed-- <= 1)
                    leave_l2(e, s);
                else
                    advance(&s->next_l2_ea, &s->next_l2_pa, s->stride);
                while (!e->l2_offer(e->owner->ciu, r)) {
                    count(e, PES_L2_RETRIED, 1);
                    // Giving up must return both the record and the gate place, as
                    // PE_l2_prefetch_return does.
                    if (c->flags_a & PE_DROP_L2_RETRY) {
                        Cache_trans_put(e->pool, r);
                        gate_leave(e->l2_gate);
                        break;
                    }
                    current_delay_ticks(c->l2_reissue_cycles ? c->l2_reissue_cycles : 1);
                }
                count(e, PES_L2_ISSUED, 1);
                if ((c->flags_b & PE_ISSUE_L2_IN_PAIR) && !((line_pa >> e->line_shift) & 1)) continue;
                if (c->l2_issue_cycles) current_delay_ticks(c->l2_issue_cycles);
                break;
            }
        }
    }
}

} // namespace

job_s *PE_issuer_new(PrefEngine *e, tsim_s *tsim, int level)
{
    return level == 1 ? job_new(tsim, "pe-l1-issuer", l1_issuer, e)
                      : job_new(tsim, "pe-l2-issuer", l2_issuer, e);
}

// Of the state byte only the reservation bit is cleared here; the other bits are left alone.
void PE_ctrans_init(void *engine, void *record)
{
    auto *e = static_cast<PrefEngine *>(engine);
    auto *r = static_cast<CacheTrans *>(record);
    r->req_type = CACHE_REQ_L2_PREFETCH;
    r->size = 0;
    r->xfer_size = (uint16_t)e->line_size;
    r->state &= (uint8_t)~CTRANS_RESERVATION;
    r->miss_entry = nullptr;
    r->requester = nullptr;
    r->byte_mask[0] = 0;
}

// The caller must already hold a place in l2_gate, which is given back when the record is returned
// or squashed. The stream id travels in pref_tag.
CacheTrans *PE_l2_prefetch_start(PrefEngine *e, uint64_t ea, uint64_t pa, int32_t stream_id)
{
    CachesTop *top = e->owner;
    CacheTrans *r = Cache_trans_get(e->pool);
    uint64_t mask = ~(uint64_t)(e->line_size - 1);
    r->top = top;
    r->pc = 0;
    r->ea = ea & mask;
    r->pa = pa & mask;
    r->data = nullptr;
    r->size = 0;
    r->xfer_size = (uint16_t)e->line_size;
    r->part_size = 0;
    r->pref_tag = (int16_t)stream_id;
    r->req_type = CACHE_REQ_L2_PREFETCH;
    r->op = CACHE_OP_DCBT;
    r->core = top->l2_core;
    r->thread = top->core_thread;
    r->l2_thread = top->l2_thread;
    r->slice = (uint8_t)L2Cache_pa2slice(top->l2->config, pa);
    r->hit_type = HIT_INV;
    r->line_state = 0;
    r->ciu_queue = 0;
    r->start_tick = tsim_now();
    r->ready_tick = 0;
    r->bus_tag = 0;
    r->queue = nullptr;
    r->miss_entry = nullptr;
    r->dep_tick = 0;
    r->done_counter = nullptr;
    r->requester = nullptr;
    r->itag = 0;
    r->driver_index = 0;
    r->byte_mask[0] = r->byte_mask[1] = 0;
    return r;
}

void PE_l2_prefetch_squash(CachesTop *top, CacheTrans *r)
{
    PrefEngine *e = top ? top->pe : nullptr;
    if (!e) {
        // Without an engine there is no gate place to release, and the record goes to the L2's own
        // pool.
        if (top && top->l2) Cache_trans_put(top->l2->trans_pool, r);
        return;
    }
    count(e, PES_L2_SQUASHED, 1);
    Cache_trans_put(e->pool, r);
    gate_leave(e->l2_gate);
}

void PE_l2_prefetch_return(PrefEngine *e, CacheTrans *r)
{
    // The record is printed before it is released, as it may be reused afterwards.
    if (get_debug_flag(130) > 0) Cache_debug_l2_pref(r);
    Cache_trans_put(e->pool, r);
    gate_leave(e->l2_gate);
}

void PE_l2c_done(PrefEngine *e, CacheTrans *r, CacheLine *line, uint64_t demand_tick)
{
    count(e, PES_L2_FETCHED, 1);
    if (!line) return;
    // A nonzero demand_tick means a demand was already waiting for the line, so it counts as used
    // and late at once. Otherwise the line is marked with core + 1, which keeps 0 for lines that
    // were not prefetched.
    if (demand_tick) {
        line->prefetched = 0;
        count(e, PES_L2_USED, 1);
        count(e, PES_L2_LATE_HIST + late_bucket(e, demand_tick), 1);
    } else {
        line->busy &= (uint8_t)~0x08;
        line->prefetched = (uint8_t)(r->core + 1);
    }
}

void PE_l1c_done(PrefEngine *e, int32_t stream_id, uint64_t pa, CacheLine *line, uint64_t demand_tick,
                 uint32_t hit_type)
{
    const PEConfig *c = e->config;
    // Without a line nothing is counted or marked, but the stream handling below still runs.
    if (line) {
        count(e, PES_L1_FETCHED, 1);
        if (demand_tick) {
            line->prefetched = 0;
            count(e, PES_L1_USED, 1);
            count(e, PES_L1_LATE_HIST + late_bucket(e, demand_tick), 1);
        } else {
            line->prefetched = 1;
            line->pref_aux2[0] = (uint8_t)stream_id;
            line->busy &= (uint8_t)~0x08;
        }
    }
    if (stream_id < 0 || stream_id >= e->stream_count) return;
    PRQEntry *s = e->streams + stream_id;
    // A fill of exactly the expected address that came from neither L2 nor L3 shows that the data
    // is no longer close by, so L2 prefetching resumes.
    if ((c->flags_b & PE_L2_HIT_STOP_L2) && s->exp_pa == pa && s->l2_stopped && hit_type != HIT_L2 &&
        hit_type != HIT_L3) {
        count(e, PES_L2_STOP_RESUME, 1);
        s->l2_stopped = 0;
    }
    if (c->distance_adjustment) PE_distance_adjustment(e, stream_id, pa, demand_tick, hit_type);
}

void PE_recv_l1c_miss_return(PrefEngine *e, uint64_t pa)
{
    uint64_t line = ((pa & ~(uint64_t)(e->line_size - 1)) - (uint64_t)e->line_size) >> e->line_shift;
    for (uint32_t i = 0; i < e->stream_count; i++)
        if (e->match_line[i] == line) {
            count(e, PES_L2_HIT_STOP_L2, 1);
            e->streams[i].l2_stopped = 1;
            return;
        }
}

void PE_distance_adjustment(PrefEngine *e, int32_t stream_id, uint64_t pa, uint64_t demand_tick, uint32_t)
{
    if (stream_id < 0 || stream_id >= e->stream_count) return;
    PRQEntry *s = e->streams + stream_id;
    uint64_t now = tsim_now();
    if (demand_tick) {
        s->early_tick = 0;
        uint64_t lateness = now > demand_tick ? now - demand_tick : 0;
        // Small delays are tolerated and leave the late and early counts unchanged.
        if (lateness < e->config->late_l1_cutoff_cycles) return;
        count(e, PES_LATE, 1);
        count(e, PES_LATE_TICKS, lateness);
        s->late_count++;
        if (s->window == 0 && s->early_count > 0) s->early_count--;
    } else {
        // An earlier fill is still waiting for its demand. Its tick is kept, so the wait is
        // measured from the oldest one.
        if (s->early_tick)
            count(e, PES_EARLY_EARLY, 1);
        else
            s->early_tick = now;
        s->early_addr = pa;
    }
}

int32_t PE_depth_to_dist(const PrefEngine *e, uint32_t depth)
{
    static const int32_t DIST[8] = {-1, 0, 2, 4, 6, 8, 10, 11};
    // Depth 4 gives distance 6. Depth 0 and values above 7 use the configured distance less one,
    // so the first table entry is never returned.
    if (depth >= 1 && depth <= 7) return DIST[depth];
    return e->config->l2_pref_dist - 1;
}

uint32_t PE_alive_trans(const PrefEngine *e)
{
    if (!e) return 0;
    // An idle counter of 1 gives 0, and -2 gives 3. Negative results are clamped so that they
    // cannot reduce the number of records in use.
    int l1 = 1 - counter_get(e->l1_work), l2 = 1 - counter_get(e->l2_work);
    return (uint32_t)FastMalloc_Used(e->pool) + (uint32_t)(l1 > 0 ? l1 : 0) + (uint32_t)(l2 > 0 ? l2 : 0);
}
