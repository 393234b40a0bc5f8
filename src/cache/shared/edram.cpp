// The eDRAM model: configuration, slices with their queues, banks and refresh, the issue job and
// its three issue orders, statistics and the dump.
#include "cache/shared/edram.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cache/cache_basic.h"
#include "cache/cache_q.h"
#include "fabric/fabric_util.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/config/config_getters.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"
#include "runtime/utils.h"

namespace
{

// Falls back to 1 without a time domain or with a zero rate, so callers can multiply or divide by
// the result unchecked.
uint64_t ticks_per_cycle(const EDramConfig *c)
{
    return c->time_domain && c->time_domain->ticks_per_cycle ? c->time_domain->ticks_per_cycle : 1;
}

bool power_of_2(uint32_t v)
{
    return (v & (v - 1)) == 0; // 0 counts as one
}

const char *const queue_labels[EDRAM_QUEUES] = {"hi-reads", "lo-reads", "writes", "writes"};

// Peeks without removing: the issue orders compare heads first, and serve pops the chosen one
// later. An empty queue gives null.
CacheQEntry *head(const EDramSlice *slice, uint32_t q)
{
    const FifoQ &f = slice->queues[q].fifo;
    return f.count ? static_cast<CacheQEntry *>(f.items[f.head]) : nullptr;
}

void push(FifoQ &f, CacheQEntry *entry)
{
    // With a capacity of 0 this return also keeps the modulo below from dividing by zero.
    if (f.count >= f.capacity) return; // the gate keeps a full queue closed
    f.items[f.tail] = entry;
    f.tail = (f.tail + 1) % f.capacity;
    f.count++;
}

// Has no empty check: the caller must have seen a non-null head of the same queue first.
CacheQEntry *pop(FifoQ &f)
{
    auto *entry = static_cast<CacheQEntry *>(f.items[f.head]);
    f.head = (f.head + 1) % f.capacity;
    f.count--;
    return entry;
}

uint32_t queue_capacity(const EDramConfig *c, uint32_t q)
{
    const uint16_t sizes[EDRAM_QUEUES] = {c->hi_rd_q_size, c->lo_rd_q_size, c->wr_q_size, c->lo_wr_q_size};
    return sizes[q];
}

// The head's bank, refreshed first when its refresh is overdue.
EDramBank *judged_bank(EDramSlice *slice, const CacheQEntry *entry)
{
    EDramBank *bank = slice->banks + entry->bank;
    // A refresh moves both the bank's ready tick and the slice's busy_until, so it has to happen
    // before serve reads them to compute the start.
    if (bank->next_refresh < tsim_now()) EDram_refresh(slice, bank);
    return bank;
}

// The later of the request's own ready tick and the bank's. It may refresh the bank on the way,
// and it leaves the busy data path out of account.
uint64_t earliest_start(EDramSlice *slice, const CacheQEntry *entry)
{
    const EDramBank *bank = judged_bank(slice, entry);
    return entry->since > bank->ready ? entry->since : bank->ready;
}

// The best of queues 1 to 3 by ready tick; ties go to the queue met first in `order`.
int best_low(EDramSlice *slice, const uint32_t (&order)[3])
{
    int best = -1;
    uint64_t tick = 0;
    for (uint32_t q : order) {
        CacheQEntry *e = head(slice, q);
        if (!e) continue;
        // Each head looked at gets its bank refreshed if overdue, including those that lose the
        // comparison.
        judged_bank(slice, e);
        if (best < 0 || e->since < tick) {
            best = (int)q;
            tick = e->since;
        }
    }
    return best;
}

// Earliest ready first; the lower queue on equal ticks.
int choose_earliest(EDramSlice *slice)
{
    // The choice compares the requests' ready ticks and ignores how busy their banks are; just the
    // winner's bank is refreshed.
    int best = -1;
    uint64_t tick = 0;
    for (uint32_t q = 0; q < EDRAM_QUEUES; q++) {
        CacheQEntry *e = head(slice, q);
        if (e && (best < 0 || e->since < tick)) {
            best = (int)q;
            tick = e->since;
        }
    }
    if (best >= 0) judged_bank(slice, head(slice, (uint32_t)best));
    return best;
}

// A high group of queue-0 reads alternating with a low group of the other queues.
int choose_two_groups(EDramSlice *slice)
{
    // With groups of 4 high and 2 low: four queue-0 reads take do_hi_rd from 4 to 0 and set
    // lo_group_left to 2; two low requests bring that to 0 and do_hi_rd back to 4. While neither
    // side runs dry, the two counters hand over to each other this way.
    const EDramConfig *c = slice->top->config;
    static const uint32_t order[3] = {2, 1, 3}; // a write beats a low-priority read on equal ticks
    auto low_served = [&](int q) {
        // When a low request is served because no high read waits, lo_group_left is already 0, so
        // the high group starts again at its full size.
        if (slice->lo_group_left > 0) slice->lo_group_left--;
        if (slice->lo_group_left == 0) slice->do_hi_rd = c->high_group_size;
        return q;
    };
    if (slice->do_hi_rd > 0) {
        if (head(slice, EDRAM_HI_RD)) {
            judged_bank(slice, head(slice, EDRAM_HI_RD));
            if (--slice->do_hi_rd == 0) slice->lo_group_left = c->low_group_size;
            return EDRAM_HI_RD;
        }
        int q = best_low(slice, order);
        return q < 0 ? -1 : low_served(q);
    }
    int q = best_low(slice, order);
    if (q >= 0) return low_served(q);
    // The low group has its turn but nothing to send. The read goes out without touching either
    // counter, so the low group keeps its turn.
    if (head(slice, EDRAM_HI_RD)) {
        judged_bank(slice, head(slice, EDRAM_HI_RD));
        return EDRAM_HI_RD;
    }
    return -1;
}

// One high group, compared with the best of the other queues unless the order is fixed.
int choose_high_group(EDramSlice *slice)
{
    // Each low request served refills do_hi_rd, so the counter bounds how many high reads may go
    // before a waiting low request gets its turn.
    const EDramConfig *c = slice->top->config;
    static const uint32_t order[3] = {3, 2, 1};
    CacheQEntry *hi = head(slice, EDRAM_HI_RD);
    if (slice->do_hi_rd > 0 && hi) {
        if (c->fix_issue_order) {
            judged_bank(slice, hi);
            slice->do_hi_rd--;
            return EDRAM_HI_RD;
        }
        uint64_t h = earliest_start(slice, hi);
        // best_low picks its candidate by request tick alone; the bank's ready tick enters in the
        // comparison that follows. The low request must start strictly earlier to win, so a tie
        // goes to the high read.
        int q = best_low(slice, order);
        if (q >= 0 && earliest_start(slice, head(slice, (uint32_t)q)) < h) {
            slice->do_hi_rd = c->high_group_size;
            return q;
        }
        slice->do_hi_rd--;
        return EDRAM_HI_RD;
    }
    // Reached when the high group is used up or no high read waits: any low request now goes
    // first, whatever its tick.
    int q = best_low(slice, order);
    if (q >= 0) {
        slice->do_hi_rd = c->high_group_size;
        return q;
    }
    // A high read that gets here finds do_hi_rd at 0 or below, and the decrement takes it further
    // down. The signed counter then still reads as used up until a low request refills it.
    if (hi) {
        judged_bank(slice, hi);
        slice->do_hi_rd--;
        return EDRAM_HI_RD;
    }
    return -1;
}

int choose(EDramSlice *slice)
{
    // The group sizes select the order: no high group means earliest first, both groups mean
    // alternation, a high group alone means choose_high_group. The defaults of 4 and 0 lead to the
    // last.
    const EDramConfig *c = slice->top->config;
    if (c->high_group_size == 0) return choose_earliest(slice);
    if (c->low_group_size) return choose_two_groups(slice);
    return choose_high_group(slice);
}

// Serves the head of queue q: its access timing, statistics and the requester's wake-up.
void serve(EDramSlice *slice, uint32_t q)
{
    // Queue q must not be empty, and its head's bank must have been through judged_bank, which the
    // choosers and the port loop see to.
    const EDramConfig *c = slice->top->config;
    EDramQueue &queue = slice->queues[q];
    CacheQEntry *entry = pop(queue.fifo);
    // Frees the slot taken by gate_enter in receive, so a requester held at a full queue can move
    // on. The counter_up after it balances receive's counter_down in the same way.
    gate_leave(queue.gate);
    counter_up(slice->reqs);
    EDramBank *bank = slice->banks + entry->bank;
    uint64_t o = q == EDRAM_WR ? c->tC2W : c->tC2D;
    uint64_t start = entry->since > bank->ready ? entry->since : bank->ready;
    // The data must not reach the path before it is free, so the start slides until the transfer
    // begins exactly at busy_until. With o = 5, transfer_ticks = 8, start 100 and busy_until 110,
    // the start becomes 105, the path is busy until 118 and, with tC2D = 5, the bank is ready at
    // 110.
    if (start + o < slice->busy_until) start = slice->busy_until - o;
    slice->busy_until = start + o + c->transfer_ticks;
    bank->ready = start + c->tC2D;
    // The issue job itself sleeps until the bank is ready, so a slice serves its requests one
    // after another and later arrivals can still compete for the next choice.
    if (bank->ready > tsim_now()) current_delay_to_tick(bank->ready);
    uint64_t end = tsim_now();
    EDramStatsEntry &s = slice->stats->entry[q];
    s.count++;
    // start is at least entry->since and end at least start, so neither unsigned difference wraps.
    s.wait_ticks += start - entry->since;
    s.access_ticks += end - start;
    // The bank's extra delay is charged a second time here, for the way out; receive added it to
    // the request's ready tick for the way in.
    job_schedule_delay(entry->job, bank->delay + c->data_out_delay);
    job_set(entry->job, 0);
}

// Nothing the loop serves waits although the count says so: sleep until the next arrival.
void resync(EDramSlice *slice)
{
    // 1 is the count with no request waiting; the counter_down of the next receive takes it to 0.
    counter_set(slice->reqs, 1);
}

void receive(EDramTop *top, CacheQEntry *entry, const CacheLine *line, uint32_t q)
{
    const EDramConfig *c = top->config;
    // The counter_stop at the end blocks the job of the entry, which has to be the one running
    // here.
    if (entry->job != tsim_active_job) sim_panic("EDram: a request must come from the job of its entry.");
    EDramSlice *slice = top->slices + EDram_slice_of(c, entry->pa);
    EDramQueue &queue = slice->queues[q];
    // May block until the queue has room, so it comes before the push and before the ready tick is
    // taken from the clock.
    gate_enter(queue.gate);
    // Sampled before the push: it counts the requests ahead of this one, and EDram_stats_print
    // adds the 1 back.
    slice->stats->entry[q].queue_len_sum += (uint64_t)queue.fifo.count;
    push(queue.fifo, entry);
    entry->elapsed = 0;
    // A count of 1 after the push means the high read found its queue empty and may take the
    // bypass.
    uint64_t delay = q == EDRAM_HI_RD && queue.fifo.count == 1 ? c->bypass_delay : c->cc_delay;
    entry->since = tsim_now() + delay;
    entry->bank = EDram_bank_of(c, entry->pa, line);
    entry->since += slice->banks[entry->bank].delay;
    // Announces the request to the issue job, which reads the bank and ready tick filled in above.
    counter_down(slice->reqs);
    // The requester sleeps here until serve schedules its job, so a return from receive means the
    // access is done.
    counter_stop(job_counter(entry->job));
}

} // namespace

void EDram_config_init(PropertyList *list, const char *section, int32_t index, EDramConfig *c)
{
    auto integer = [&](const char *key, uint64_t value) {
        return get_plist_int_wd(list, section, index, key, value);
    };
    // Clears the pointers too: a configuration that still owns bank delays would lose them here.
    memset(c, 0, sizeof *c);
    c->hash_base = (uint16_t)get_plist_enum_wd(list, section, index, "edram_hash_base", hashBaseName, 1);
    c->num_slices = (uint16_t)integer("edram_num_slices", 3);
    c->line_shift_bits = (uint16_t)integer("edram_line_shift_bits", 7);
    c->slice_data_width = (uint16_t)integer("edram_slice_data_width", 16);
    c->banks_per_slice = (uint16_t)integer("edram_banks_per_slice", 16);
    c->banks_per_set = (uint16_t)integer("edram_banks_per_set", 1);
    c->high_group_size = (uint16_t)integer("edram_high_group_size", 4);
    c->low_group_size = (uint16_t)integer("edram_low_group_size", 0);
    c->fix_issue_order =
        (uint16_t)(get_plist_bit_wd(list, section, index, "edram_fix_issue_order", 0) ? 1 : 0);
    c->hi_rd_q_size = (uint16_t)integer("edram_hi_rd_q_size", 12);
    c->lo_rd_q_size = (uint16_t)integer("edram_lo_rd_q_size", 8);
    c->wr_q_size = (uint16_t)integer("edram_wr_q_size", 8);
    c->lo_wr_q_size = (uint16_t)integer("edram_lo_wr_q_size", 0);
    Initialize_FreqSpec(&c->frequency);
    get_plist_frequency_wd(list, section, index, "edram_frequency", &c->frequency, "1/3");
    c->bypass_delay = integer("edram_bypass_delay", 6);
    c->cc_delay = integer("edram_cc_delay", 6);
    c->data_out_delay = integer("edram_data_out_delay", 7);
    c->tCK = integer("edram_tCK", 1);
    c->tCMD = integer("edram_tCMD", 3);
    c->tC2D = integer("edram_tC2D", 2);
    c->tC2W = integer("edram_tC2W", 1);
    c->tRFC = integer("edram_tRFC", 20);
    c->tREFI = integer("edram_tREFI", 2080);
    c->port_data_cycles = (int32_t)integer("edram_port_data_cycles", 0);
    uint32_t banks = (uint32_t)c->num_slices * c->banks_per_slice;
    // At least one element is allocated, even for a unit with no slices or banks.
    c->bank_delay = QUARN_ZALLOC(banks ? banks : 1, uint32_t);
    for (uint32_t s = 0; s < c->num_slices; s++)
        for (uint32_t b = 0; b < c->banks_per_slice; b++) {
            char key[64];
            snprintf(key, sizeof key, "edram_slice_%u_bank_%u_delay", s, b);
            // Slice-major index: with 16 banks per slice, slice 1 bank 3 is read from
            // edram_slice_1_bank_3_delay into element 19.
            c->bank_delay[s * c->banks_per_slice + b] = (uint32_t)integer(key, 0);
        }
}

// Run it once per configuration, after the time domain is set: it adds tCMD and scales cycles to
// ticks in place, so a second run would do both again.
void EDram_config_fix(EDramConfig *c, uint32_t line_size)
{
    // 1-2. Banks.
    Check_power_of_2_int(c->banks_per_slice, "EDRAM banks/slice", 1);
    if (c->banks_per_set > c->banks_per_slice) c->banks_per_set = c->banks_per_slice;
    // The caches send to queues 0-2: a queue of no room would block its machine for ever.
    const char *names[3] = {"edram_hi_rd_q_size", "edram_lo_rd_q_size", "edram_wr_q_size"};
    for (uint32_t q = 0; q < 3; q++)
        if (queue_capacity(c, q) == 0) sim_panic("EDRAM: %s must be at least 1.", names[q]);
    // 3. Slice selection.
    bool sliced_by_bits = power_of_2(c->num_slices);
    // A power of two selects slices by address bits: 4 slices and 7 line bits give mask 3 and
    // shift 7. Otherwise, as with the default 3 slices, the shift stays 0, which tells
    // EDram_slice_of to hash.
    c->slice_mask = sliced_by_bits ? (uint16_t)(c->num_slices ? c->num_slices - 1 : 0) : 0;
    c->slice_shift = sliced_by_bits ? c->line_shift_bits : 0;
    // 4. Bank selection.
    uint32_t per_set = c->banks_per_set ? c->banks_per_set : 1;
    uint32_t slice_bits = sliced_by_bits ? Fabric_log2(c->num_slices ? c->num_slices : 1) : 0;
    c->bank_in_set_mask = (uint16_t)(per_set - 1);
    // Skips the line offset and slice bits but leaves room for the in-set bits below. With 4
    // slices, 7 line bits, 16 banks and 2 banks per set: shift 2 + 7 - 1 = 8, bank_in_set_mask 1
    // and bank_group_mask 7 << 1 = 14.
    c->bank_shift = (uint16_t)(slice_bits + c->line_shift_bits - Fabric_log2(per_set));
    uint32_t groups = c->banks_per_slice / per_set;
    c->bank_group_mask = (uint16_t)((groups ? groups - 1 : 0) << Fabric_log2(per_set));
    // 5. Cycles to ticks.
    c->tC2D += c->tCMD;
    c->tC2W += c->tCMD;
    // tCMD was added while everything was still in cycles, so it is scaled once with the rest. At
    // 3 ticks per cycle the default tC2D becomes (2 + 3) * 3 = 15 and tC2W (1 + 3) * 3 = 12.
    uint64_t tpc = ticks_per_cycle(c);
    for (uint64_t *v : {&c->bypass_delay, &c->cc_delay, &c->tCK, &c->tCMD, &c->tC2D, &c->tC2W, &c->tRFC,
                        &c->tREFI, &c->data_out_delay})
        *v *= tpc;
    for (uint32_t i = 0; i < (uint32_t)c->num_slices * c->banks_per_slice; i++)
        c->bank_delay[i] = (uint32_t)(c->bank_delay[i] * tpc);
    // 6. The data beats on the slice path.
    uint32_t width = c->slice_data_width ? c->slice_data_width : 1;
    // Uses tCK after its scaling: a 128-byte line over 16 bytes is 8 beats, 24 ticks at a tCK of
    // 3. A non-zero port_data_cycles makes the slice path cost nothing.
    c->transfer_ticks = c->port_data_cycles ? 0 : (uint32_t)((line_size / width) * c->tCK);
}

void EDram_config_free(EDramConfig **config)
{
    if (!*config) return;
    // A clock still declared refers to the frequency held here: it goes first. (Undeclaring a
    // clock elsewhere clears the frequency's link to it.)
    EDramConfig *c = *config;
    if (c->time_domain && c->frequency.domain == c->time_domain) TD_undeclare_time_domain(c->time_domain);
    c->time_domain = nullptr;
    // The pointer is already null if EDram_delete ran on this configuration before.
    if ((*config)->bank_delay) QUARN_FREE((*config)->bank_delay);
    QUARN_FREE(*config);
    *config = nullptr;
}

// Expects a configuration already through EDram_config_fix: it divides ticks back into cycles and
// takes tCMD out of tC2D and tC2W again, so the configured values appear.
void EDram_config_print(const EDramConfig *c, const char *name)
{
    uint64_t tpc = ticks_per_cycle(c);
    Config_print(" --%s-EDRAM--", name);
    Config_print("  num slices:%d", c->num_slices);
    Config_print("  line shift bits:%d", c->line_shift_bits);
    Config_print("  slice data width:%d", c->slice_data_width);
    Config_print("  banks per slice:%d", c->banks_per_slice);
    Config_print("  banks per set:%d", c->banks_per_set);
    Config_print("  high group size:%d", c->high_group_size);
    Config_print("  low group size:%d", c->low_group_size);
    Config_print("  fix issue order:%d", c->fix_issue_order);
    Config_print("  hi-read queue size:%d", c->hi_rd_q_size);
    Config_print("  lo-read queue size:%d", c->lo_rd_q_size);
    Config_print("  write queue size:%d", c->wr_q_size);
    Config_print("  Frequency:%s", Prepare_FreqSpec(&c->frequency));
    Config_print("  bypass cycles:%ld", (long)(c->bypass_delay / tpc));
    Config_print("  cc cycles:%ld", (long)(c->cc_delay / tpc));
    Config_print("  data_out cycles:%ld", (long)(c->data_out_delay / tpc));
    Config_print("  tCMD:%ld", (long)(c->tCMD / tpc));
    Config_print("  tC2D:%ld", (long)((c->tC2D - c->tCMD) / tpc));
    Config_print("  tC2W:%ld", (long)((c->tC2W - c->tCMD) / tpc));
    Config_print("  tRFC:%ld", (long)(c->tRFC / tpc));
    Config_print("  tREFI:%ld", (long)(c->tREFI / tpc));
    for (uint32_t s = 0; c->bank_delay && s < c->num_slices; s++)
        for (uint32_t b = 0; b < c->banks_per_slice; b++)
            Config_print("  slice_%d_bank_%d_delay:%ld", (int)s, (int)b,
                         (long)(c->bank_delay[s * c->banks_per_slice + b] / tpc));
}

EDramTop *EDram_new(EDramConfig *c, EDramStats *stats, tsim_s *kernel)
{
    EDramTop *top = QUARN_ZALLOC(1, EDramTop);
    // The configuration is kept by pointer and must outlive the top; EDram_delete still reads it.
    top->config = c;
    // Without slices there are no queues and no jobs, and such a top must not be sent requests.
    if (!c->num_slices) return top;
    top->slices = QUARN_ZALLOC(c->num_slices, EDramSlice);
    for (uint32_t s = 0; s < c->num_slices; s++) {
        EDramSlice *slice = top->slices + s;
        slice->top = top;
        slice->do_hi_rd = c->high_group_size;
        slice->lo_group_left = 0;
        for (uint32_t q = 0; q < EDRAM_QUEUES; q++) {
            uint32_t n = queue_capacity(c, q);
            // The queue and its gate get the same size, so whoever passes the gate finds a free
            // slot in push.
            Fifo_Init(&slice->queues[q].fifo, (int)n);
            slice->queues[q].gate = gate_new(kernel, (int)n);
        }
        slice->reqs = counter_new(kernel, "edram-reqs");
        counter_set(slice->reqs, 1);
        slice->banks = QUARN_ZALLOC(c->banks_per_slice ? c->banks_per_slice : 1, EDramBank);
        for (uint32_t b = 0; b < c->banks_per_slice; b++) {
            EDramBank *bank = slice->banks + b;
            bank->id = s * c->banks_per_slice + b;
            bank->ready = c->tC2D + c->tCMD;
            // Staggers the refreshes of a slice by one command time per bank: with the defaults,
            // in cycles, bank 0 is first due at 2080, bank 1 at 2083 and bank 2 at 2086.
            bank->next_refresh = c->tREFI + b * c->tCMD;
            bank->delay = c->bank_delay ? c->bank_delay[bank->id] : 0;
        }
        slice->busy_until = c->tC2D + c->tC2W;
        slice->stats = stats;
        // Created last, when the slice passed as its argument is fully set up.
        slice->issue_job = job_new(kernel, "edram", EDram_issue_func, slice);
    }
    return top;
}

void EDram_delete(EDramTop *top)
{
    if (!top) return;
    // Held separately because top is freed before the bank delays are released.
    EDramConfig *c = top->config;
    for (uint32_t s = 0; top->slices && s < c->num_slices; s++) {
        EDramSlice *slice = top->slices + s;
        QUARN_FREE(slice->banks);
        if (slice->issue_job) job_free(slice->issue_job);
        if (slice->reqs) counter_force_free(slice->reqs);
        for (EDramQueue &q : slice->queues) {
            Fifo_Clean(&q.fifo);
            if (q.gate) gate_free(q.gate);
        }
    }
    if (top->slices) QUARN_FREE(top->slices);
    QUARN_FREE(top);
    // The bank delays go with the top although the configuration stays. Clearing the pointer keeps
    // EDram_config_free from freeing them twice, and a later EDram_new on the same configuration
    // would use delays of 0.
    if (c->bank_delay) QUARN_FREE(c->bank_delay);
    c->bank_delay = nullptr;
}

uint32_t EDram_slice_of(const EDramConfig *c, uint64_t pa)
{
    // A non-zero shift marks selection by address bits: with mask 3 and shift 7, address 0x180
    // goes to slice 3. Otherwise the address is hashed and reduced modulo the number of slices.
    if (c->slice_shift) return (uint32_t)(c->slice_mask & (pa >> c->slice_shift));
    if (c->num_slices <= 1) return 0;
    return Cache_pa2slice_idx(pa, c->line_shift_bits, c->hash_base) % c->num_slices;
}

uint16_t EDram_bank_of(const EDramConfig *c, uint64_t pa, const CacheLine *line)
{
    // No line counts as way 0. With shift 8, group mask 14 and in-set mask 1, address 0x600 in way
    // 3 gives 6 + 1 = bank 7; the two masks share no bits, so the sum cannot carry.
    uint32_t way = line ? line->way : 0;
    return (uint16_t)((c->bank_group_mask & (pa >> c->bank_shift)) + (c->bank_in_set_mask & way));
}

void EDram_recv_hi_rd(EDramTop *top, CacheQEntry *entry, CacheLine *line)
{
    receive(top, entry, line, EDRAM_HI_RD);
}

void EDram_recv_lo_rd(EDramTop *top, CacheQEntry *entry, CacheLine *line)
{
    receive(top, entry, line, EDRAM_LO_RD);
}

void EDram_recv_wr(EDramTop *top, CacheQEntry *entry, CacheLine *line)
{
    receive(top, entry, line, EDRAM_WR);
}

// Needs edram_lo_wr_q_size above its default of 0; EDram_config_fix does not check this queue.
void EDram_recv_lo_wr(EDramTop *top, CacheQEntry *entry, CacheLine *line)
{
    receive(top, entry, line, EDRAM_LO_WR);
}

void EDram_access(EDramTop *top, uint32_t queue, CacheQEntry *entry, CacheLine *line)
{
    // receive overwrites these three fields. Restoring them afterwards is sound because it returns
    // after serve has finished with the entry.
    const uint16_t bank = entry->bank;
    const uint64_t since = entry->since, elapsed = entry->elapsed;
    receive(top, entry, line, queue);
    entry->bank = bank;
    entry->since = since;
    entry->elapsed = elapsed;
}

void EDram_refresh(EDramSlice *slice, EDramBank *bank)
{
    const EDramConfig *c = slice->top->config;
    if (!c->tREFI) return; // no refresh interval: the bank never refreshes
    uint64_t now = tsim_now();
    // The refresh must be due, or the unsigned difference wraps. Whole intervals missed while the
    // bank was idle are skipped without charge: due at 2080 with an interval of 2080 and now 6500,
    // the due tick moves to 6240. Just that one refresh is charged, and the next falls at 8320,
    // after now.
    if (now - bank->next_refresh >= c->tREFI)
        bank->next_refresh += c->tREFI * ((now - bank->next_refresh) / c->tREFI);
    if (bank->ready < bank->next_refresh) bank->ready = bank->next_refresh;
    uint64_t s = bank->ready;
    // The refresh command occupies the slice's shared path for tCMD, while the bank itself is
    // unavailable for the longer tRFC.
    slice->busy_until = (slice->busy_until > s ? slice->busy_until : s) + c->tCMD;
    bank->ready += c->tRFC;
    bank->next_refresh += c->tREFI;
}

void EDram_issue_func(void *argument)
{
    auto *slice = static_cast<EDramSlice *>(argument);
    for (;;) {
        // Sleeps while the counter says no request waits. Each pass then serves one request, so
        // the order is judged afresh with whatever has arrived meanwhile.
        counter_sync(slice->reqs);
        int q = choose(slice);
        if (q < 0) {
            resync(slice);
            continue;
        }
        serve(slice, (uint32_t)q);
    }
}

// Meant to run before the port loop starts on the slice. A queue number out of range falls back to
// the high reads.
void EDram_port_init(EDramSlice *slice, uint32_t queue)
{
    slice->port_queue = queue < EDRAM_QUEUES ? queue : EDRAM_HI_RD;
    slice->do_hi_rd = 0;
    slice->lo_group_left = 0;
}

void EDram_issue_func_port(void *argument)
{
    auto *slice = static_cast<EDramSlice *>(argument);
    for (;;) {
        counter_sync(slice->reqs);
        CacheQEntry *e = head(slice, slice->port_queue);
        // Requests in the other queues also lower the counter, so the loop can wake with nothing
        // in its own queue; it leaves them where they are.
        if (!e) {
            resync(slice);
            continue;
        }
        judged_bank(slice, e);
        serve(slice, slice->port_queue);
    }
}

void EDram_stats_init(EDramStats *stats, const EDramConfig *)
{
    memset(stats, 0, sizeof *stats);
}

void EDram_stats_reset(EDramStats *stats, const EDramConfig *)
{
    memset(stats, 0, sizeof *stats);
}

// The statistics are plain counters and own nothing to release.
void EDram_stats_cleanup(EDramStats *, const EDramConfig *) {}

// Adds into sum, which must have been initialised first.
void EDram_stats_add(EDramStats *sum, const EDramStats *stats)
{
    for (uint32_t q = 0; q < EDRAM_QUEUES; q++) {
        sum->entry[q].count += stats->entry[q].count;
        sum->entry[q].wait_ticks += stats->entry[q].wait_ticks;
        sum->entry[q].access_ticks += stats->entry[q].access_ticks;
        sum->entry[q].queue_len_sum += stats->entry[q].queue_len_sum;
    }
}

void EDram_stats_print(const EDramStats *stats, const EDramConfig *c, const char *name)
{
    uint64_t tpc = ticks_per_cycle(c);
    Stat_print_set_tag("%s-EDRAM", name);
    for (uint32_t q = 0; q < EDRAM_QUEUES; q++) {
        const EDramStatsEntry &e = stats->entry[q];
        // Also keeps the averages below from dividing by zero.
        if (!e.count) continue;
        const char *label = queue_labels[q];
        Stat_print(25, " %s count:%ld", label, (long)e.count);
        // The sum grows on arrival but the count on service, so a print in mid-run includes
        // requests still waiting. A sum of 6 over 4 requests prints 2.50, each request counting
        // itself.
        Stat_print(25, " %s average-len:%.2f", label, (double)e.queue_len_sum / (double)e.count + 1);
        // Ticks become whole cycles before averaging: 100 ticks at 3 per cycle are 33 cycles, or
        // 8.25 over 4 requests.
        Stat_print(25, " %s wait_cycles:%.2f", label, (double)(e.wait_ticks / tpc) / (double)e.count);
        Stat_print(25, " %s access_cycles:%.2f", label, (double)(e.access_ticks / tpc) / (double)e.count);
    }
}

void EDram_dump(int level, EDramTop *top)
{
    if (!top) return;
    const EDramConfig *c = top->config;
    static const char *const titles[3] = {"HI-RD", "HI-LO", "WR"};
    static const char *const gates[3] = {"Hi-Rd", "Lo-Rd", "Wr"};
    for (uint32_t s = 0; top->slices && s < c->num_slices; s++) {
        EDramSlice *slice = top->slices + s;
        Dump_print(level, "----- EDRAM Slice-%d ------\n", (int)s);
        Dump_print(level + 1, "busy_until=%ldt, do_hi_rd=%d\n", (long)slice->busy_until, slice->do_hi_rd);
        // Covers queues 0 to 2; the low-priority writes are not dumped.
        for (uint32_t q = 0; q < 3; q++) {
            const FifoQ &f = slice->queues[q].fifo;
            if (f.count) {
                Dump_print(level + 1, "%s: %d\n", titles[q], f.count);
                for (int32_t i = 0; i < f.count; i++) {
                    // Walks the ring from the oldest entry without removing any: head 10, capacity
                    // 12 and count 4 visit slots 10, 11, 0 and 1.
                    auto *e = static_cast<CacheQEntry *>(f.items[(f.head + i) % f.capacity]);
                    Dump_print(level + 2, "<%p>: pa=0x%016lX\n", (void *)e, (unsigned long)e->pa);
                }
            }
            Gate_dump(level + 1, slice->queues[q].gate, gates[q]);
        }
        Counter_dump(level + 1, slice->reqs);
        Job_dump(level + 1, slice->issue_job);
    }
}
