// DRAM timing of a memory unit: the availability test, the access that books a request on its
// bank, rank and port, the refresh of a rank and the per-channel completion ring.
#include "fabric/memory_unit.h"
#include "kernel/tsim.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

int64_t max64(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

} // namespace

MemRank *MU_rank_of(MuModel *mu, const MuTrans *m)
{
    return &mu->channels[m->channel].arrays[m->array].ranks[m->rank];
}

DramBank *MU_bank_of(MuModel *mu, const MuTrans *m)
{
    MemRank *rank = MU_rank_of(mu, m);
    MU_rank_populate(rank);
    return &rank->banks[m->bank];
}

// Builds the banks on first use and returns at once afterwards, so callers may repeat it freely.
// Banks start closed, but with an activate, a CAS and a data end already booked, so the first real
// access is held to the same spacing rules as later ones.
void MU_rank_populate(MemRank *rank)
{
    if (rank->banks) return;
    const MuConfig *c = rank->config;
    const int64_t *t = c->dram.t;
    rank->banks = QUARN_ZALLOC(c->banks_per_rank ? c->banks_per_rank : 1, DramBank);
    int64_t end = t[T_RC] + t[T_RCD] + t[T_CL];
    if (c->dram.type == DRAM_GDDR5)
        end = t[T_RCDR] + t[T_CL] + t[T_RC];
    else if (c->dram.type == DRAM_RLDRAM || c->dram.type == DRAM_RLDSIO)
        end = t[T_RC] + t[T_RL];
    for (uint32_t b = 0; b < c->banks_per_rank; b++) {
        DramBank *bank = &rank->banks[b];
        bank->id = rank->id * c->banks_per_rank + b;
        bank->last_activate = bank->last_cas = t[T_RC] + t[T_RCD] + t[T_CL];
        bank->data_end = end;
        bank->last_op = 0;
        bank->open_row = -1;
        bank->open_until = 0;
    }
}

// With read buffers configured, the request that many places back from the ring's tail must have
// delivered its last beat. With 4 buffers, a tail of 1 and a mask of 15, that is slot 13. An
// emptied slot counts as finished.
int MU_dram_can_finish(MuModel *mu, MemChannel *ch, uint64_t tick)
{
    const MuConfig *c = mu->config;
    if (!c->hub_rd_buffers) return tick >= ch->rd_tick;
    if (ch->ring_count < c->hub_rd_buffers) return 1;
    MuTrans *m = ch->ring[(ch->ring_tail - c->hub_rd_buffers) & ch->ring_mask];
    return !m || m->ready_tick + c->last_beat <= tick;
}

// Tests without booking anything; only row_state is written, and it may be set even when the
// answer is no. On success the tick returned is that of the CAS, after any precharge and activate.
// Direction d is 0 for a read and 1 for a write.
MuAvail MU_dram_available(MuModel *mu, MuTrans *m, uint64_t tick, uint16_t d)
{
    const MuConfig *c = mu->config;
    const int64_t *T = c->dram.t;
    MemChannel *ch = &mu->channels[m->channel];
    MemRank *k = MU_rank_of(mu, m);
    MU_rank_populate(k);
    DramBank *b = &k->banks[m->bank];
    MemPort *p = k->port;
    MuAvail no{0, tick};
    int64_t t = (int64_t)MU_round_up(tick, (uint64_t)T[T_CK]);
    if (t < p->last_cas) return no;
    if (c->rank2rank_delay && p->last_rank >= 0 &&
        p->last_rank != (int32_t)(k - ch->arrays[m->array].ranks) &&
        t < p->last_cas + (int64_t)c->rank2rank_delay)
        return no;
    // Earliest CAS whose data would not overlap data already booked on the bank or port. With
    // those ending at 100 and 120 and T_RL 30, a read may issue its CAS from 90; a write waits one
    // T_CK more.
    int64_t h = max64(b->data_end, p->data_busy_until) - T[T_RL] + (d ? T[T_CK] : 0);
    const bool same_bank = k->last_bank == (int32_t)m->bank;
    // The row is closed or its open time has run out, so t is the activate tick and the CAS
    // follows T_RCD later.
    if ((uint64_t)t >= b->open_until) {
        int64_t cas = t + T[T_RCD];
        if (cas < h) return no;
        if (b->last_op == 1) {
            if (t < b->data_end + T[T_WR] + T[T_RP]) return no;
        } else if (t < b->last_cas + T[T_AL] + T[T_RTP_RP]) {
            return no;
        }
        if (same_bank) {
            if (t < b->last_activate + T[T_RC]) return no;
        } else {
            if (d == 0 && k->last_op == 1 && cas < k->last_cas + T[T_W2R]) return no;
            if (d == 1 && k->last_op == 0 && cas < k->last_cas + T[T_R2W]) return no;
            if (t < k->last_activate + T[T_RRD]) return no;
        }
        // act_index points at the oldest of the last four activates, so a fifth must wait T_FAW
        // from that one. A T_FAW of 0 turns the rule off.
        if (T[T_FAW] && t < k->act_ring[k->act_index] + T[T_FAW]) return no;
        m->row_state = 1;
        t = cas;
    } else if (b->open_row == (int64_t)m->row) {
        if (d == b->last_op) {
            if (t < b->last_cas + T[T_CCD]) return no;
        } else if (d == 0 && b->last_op == 1) {
            if (t < b->data_end + T[T_WTR]) return no;
        } else if (t + T[T_WL] < b->data_end + T[T_TURN]) {
            return no;
        }
        if (!same_bank && k->last_bank >= 0) {
            int64_t g = d == k->last_op ? T[T_CCD] : (d == 0 && k->last_op == 1 ? T[T_W2R] : T[T_R2W]);
            if (t < k->last_cas + g) return no;
        }
        if (t < h) return no;
        m->row_state = 0;
    } else {
        // Another row is open, so t begins as the precharge tick. With T_RP and T_RCD both 14, a
        // precharge at 100 gives an activate at 114 and a CAS at 128.
        if (t < b->last_activate + T[T_RAS]) return no;
        if (b->last_op != 0) {
            if (t < b->data_end + T[T_WR]) return no;
        } else if (t < b->last_cas + T[T_R2P]) {
            return no;
        }
        t += T[T_RP];
        if (b->last_op == 0 && t < b->data_end) return no;
        if (t < b->last_activate + T[T_RC]) return no;
        int64_t cas = t + T[T_RCD];
        if (cas < h) return no;
        if (!same_bank && t < k->last_activate + T[T_RRD]) return no;
        if (T[T_FAW] && t < k->act_ring[k->act_index] + T[T_FAW]) return no;
        m->row_state = 2;
        t = cas;
    }
    if (d == 1) {
        if (!c->wr_data_first &&
            MU_round_up((uint64_t)(t + T[T_WL]), c->pin_tick) < *ch->wr_ptr + m->channel_latency)
            return no;
    } else if (!MU_dram_can_finish(mu, ch,
                                   MU_round_up((uint64_t)(t + T[T_RL]), c->pin_tick) + m->channel_latency)) {
        return no;
    }
    return {1, (uint64_t)t};
}

// Takes the tick of the first command and adds T_RP and T_RCD itself where they are needed. A
// closed-bank read at 100 with T_RCD 14, T_RL 16 and 8 ticks of bursts has its CAS at 114, returns
// 130 and sets data_end to 138. A write returns the end of its data instead of the start.
uint64_t MU_dram_access(MemRank *k, DramBank *b, uint32_t size, uint64_t row, uint16_t d, int keep_open,
                        uint64_t command_tick)
{
    const MuConfig *c = k->config;
    const int64_t *T = c->dram.t;
    int64_t cv = (int64_t)command_tick;
    int64_t e;
    bool hit = false;
    if ((uint64_t)cv < b->open_until) {
        if (b->open_row == (int64_t)row) {
            hit = true;
            b->hits[d]++;
        } else {
            b->misses[d]++;
            cv += T[T_RP];
        }
    }
    if (!hit) {
        b->last_activate = k->last_activate = cv;
        k->act_ring[k->act_index] = cv;
        k->act_index = (k->act_index + 1) & 3;
        e = cv + T[T_RCD];
    } else {
        e = cv;
    }
    // A partial burst takes a full one: 100 bytes in 32-byte bursts occupy 4.
    const uint64_t bursts = c->burst_bytes ? (size + c->burst_bytes - 1) / c->burst_bytes : 1;
    const int64_t f = (int64_t)(bursts * c->burst_time);
    int64_t data;
    if (d) {
        data = e + T[T_WL] + f;
        b->data_end = data;
        if (b->last_op == 0) {
            k->rtw++;
        }
    } else {
        data = e + T[T_RL];
        b->data_end = data + f;
        if (b->last_op == 1) k->wtr++;
    }
    if (k->last_bank == (int32_t)(b - k->banks)) {
        if (hit)
            k->b2b_hit++;
        else
            k->b2b_miss++;
    }
    if (keep_open) {
        b->open_row = (int64_t)row;
        b->open_until = (uint64_t)b->data_end + c->dram.row_longevity;
    } else {
        b->open_until = 0;
    }
    // These fields must change only after the turnaround and same-bank counters above have
    // compared them with the previous access.
    k->last_bank = (int32_t)(b - k->banks);
    k->port->last_cas = e;
    k->port->data_busy_until = b->data_end;
    b->last_cas = k->last_cas = e;
    b->last_op = k->last_op = (uint8_t)d;
    return (uint64_t)data;
}

void MU_ddr_refresh(MemRank *k, const MuConfig *c, uint64_t now)
{
    const int64_t *T = c->dram.t;
    const uint32_t N = c->banks_per_rank ? c->banks_per_rank : 1;
    MU_rank_populate(k);
    if (T[T_REFI] <= 0) return;
    // Catches up on whole intervals that passed without a call. With next_refresh 1000, T_REFI 500
    // and now 2100, m is 2: two banks are closed in turn and next_refresh becomes 2000, which the
    // code below then books.
    int64_t m = ((int64_t)now - k->next_refresh) / T[T_REFI];
    if (m > 0) {
        for (int64_t i = 0; i < m && i < (int64_t)N; i++)
            k->banks[(k->next_refresh_bank + i) % N].open_until = 0;
        k->next_refresh_bank = (uint32_t)((k->next_refresh_bank + m) % N);
        k->next_refresh += m * T[T_REFI];
    }
    // Each bank is held until the refresh tick, and open ones also pay a precharge. x ends as the
    // tick at which the last bank is idle; from there only the bank whose turn it is stays busy
    // for T_RFC more.
    int64_t x = 0;
    for (uint32_t i = 0; i < N; i++) {
        DramBank *b = &k->banks[i];
        b->data_end = max64(b->data_end, k->next_refresh);
        if (b->open_until) {
            b->open_until = 0;
            b->last_op = 4;
            b->data_end += T[T_RP];
        }
        x = max64(x, b->data_end);
    }
    DramBank *r = &k->banks[k->next_refresh_bank];
    r->last_op = 4;
    r->data_end = max64(r->data_end, x + T[T_RFC]);
    k->next_refresh += T[T_REFI];
    k->last_op = 4;
    k->next_refresh_bank = (k->next_refresh_bank + 1) % N;
}

void MU_schedule_dram_done(MuModel *mu, MuTrans *m, uint64_t)
{
    MemChannel *ch = &mu->channels[m->channel];
    if (ch->ring_count > ch->ring_mask) sim_panic("DRAM_done_queue overflows");
    ch->ring[ch->ring_tail] = m;
    ch->ring_tail = (ch->ring_tail + 1) & ch->ring_mask;
    ch->ring_count++;
    // The job waits on the head alone, so only an entry put into an empty ring needs to wake it.
    // Entries complete in ring order, even if a later one has an earlier ready_tick.
    if (ch->ring_count == 1) MU_job_wake(&ch->done_job, m->ready_tick);
}

void MU_dram_done_job(void *argument)
{
    MemChannel *ch = static_cast<MemChannel *>(argument);
    MuModel *mu = ch->unit;
    for (;;) {
        if (!ch->ring_count) {
            MU_job_sleep(&ch->done_job);
            continue;
        }
        MuTrans *m = ch->ring[ch->ring_head];
        MU_job_wait_until(&ch->done_job, m->ready_tick);
        // The wait may end before the tick, in which case the head is read again.
        if (m->ready_tick > tsim_now()) continue;
        // The entry leaves the ring before its completion runs, so the ring never points at a
        // request that has been handed on.
        ch->ring[ch->ring_head] = nullptr;
        ch->ring_head = (ch->ring_head + 1) & ch->ring_mask;
        ch->ring_count--;
        if (m->type == MU_RMW) {
            MU_RMW_dram_done(mu, m);
        } else {
            if (m->direction == 0) m->dram_done = 1;
            MU_mtrans_done(mu, m);
        }
    }
}
