// Memory command sequencing and data return: the sequencer with its channel frames and DRAM
// access, write data sent in spare frame bits, the write-release ring, the command-throttle
// window, completion, the output buffer and the data return; and the read-modify-write phases
// with their atomic operations.
#include <cstring>
#include <initializer_list>

#include "fabric/bus.h"
#include "fabric/hooks/cache_globals.h"
#include "fabric/mcache.h"
#include "fabric/memory_unit.h"
#include "fabric/mu_xlate.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "runtime/message.h"

namespace
{

void wait_to(uint64_t tick)
{
    if (tick > tsim_now()) current_delay_to_tick(tick);
}

// Finds another queued request for the same row of the same bank; m itself is skipped.
MuTrans *search_by_row(MemQ *q, const MuTrans *m)
{
    for (MuTrans *x = q->front; x; x = x->qnext)
        if (x != m && x->channel == m->channel && x->array == m->array && x->rank == m->rank &&
            x->bank == m->bank && x->row == m->row)
            return x;
    return nullptr;
}

// Returns nonzero to leave the row open after this access. Under the opportunistic policy that
// depends on a queued request that could use the row.
int row_decision(MuModel *mu, MemQSet *set, MuTrans *m)
{
    switch (mu->config->row_policy) {
    case MU_ROW_OPEN:
        return 1;
    case MU_ROW_CLOSE:
        return 0;
    case MU_ROW_OPPORTUNISTIC:
        break;
    default:
        sim_warning(2, "MU_set_row_action: unsupported row policies.");
        return 0;
    }
    // The read half keeps the row open for its own write half.
    if (m->type == MU_RMW) return m->direction == 0;
    // During a write burst the front write is the likely next access, so it alone decides.
    if (set->do_writes > 0) {
        MuTrans *w = set->q[MQ_WRITE].front;
        return w && w->channel == m->channel && w->rank == m->rank && w->bank == m->bank && w->row == m->row;
    }
    if (m->direction) return 0;
    for (uint32_t which : {MQ_READ, MQ_SPEC}) {
        MuTrans *x = search_by_row(&set->q[which], m);
        if (!x) continue;
        // Raise the match, so it tends to be served while the row is still open.
        x->priority |= MU_PRI_RAISED;
        MemQ_Reorder_Read(&set->q[which], x);
        return 1;
    }
    return 0;
}

// Functional data of the access.
void move_data(MuModel *mu, MuTrans *m)
{
    // Injected requests are timing experiments, and the controller's own fills, castouts and
    // translation reads only time memory traffic: they carry no data and leave memory alone.
    if (m->source == MU_SRC_TEST || m->source == MU_SRC_MCACHE || m->source == MU_SRC_XU) return;
    if (m->amo && m->has_desc && m->type == MU_WRITE) {
        // An atomic operation timed as a write: the element is updated in memory.
        MU_amo_in_memory(mu, m);
        return;
    }
    // The read half fetches at most 8 bytes; the write half stores m->size bytes, which AMO_do_ops
    // has cut to the element size.
    if (m->amo) {
        if (m->direction == 0)
            MU_memory_read(mu, m->address, m->size < 8 ? m->size : 8, m->data);
        else
            MU_memory_write(mu, m->address, m->size, m->data);
        return;
    }
    if (l2cache_dataless) return;
    if (m->direction == 0) {
        if (m->type == MU_READ) MU_memory_read(mu, m->address, m->size, m->data);
    } else {
        MU_memory_write(mu, m->address, m->size, m->data);
    }
}

} // namespace

// Gives back the command slot of a type, and for a read-modify-write also the output buffer slot
// taken after its read half. The zero tests keep the counters from wrapping.
void MU_release_slot(MuModel *mu, uint16_t type)
{
    if (type < 4 && mu->type_count[type]) mu->type_count[type]--;
    if (type == MU_RMW && mu->outq_count) mu->outq_count--;
}

// Issues one request that the caller has already unqueued. It works out the times ahead: o is the
// command frame, v the start of the DRAM part, C its end. It blocks the calling job until the
// command channel is free again.
void MU_sequencer(MuModel *mu, MemQSet *set, MuTrans *m)
{
    const MuConfig *c = mu->config;
    MuStats &s = mu->stats;
    MemChannel *ch = &mu->channels[m->channel];
    MemRank *k = MU_rank_of(mu, m);
    DramBank *b = MU_bank_of(mu, m);
    const uint64_t now = tsim_now();
    const uint64_t frame = c->min_wr_data_frame;
    MuStat &st = s.st[m->source][m->type];
    st.to_sequencer += (int64_t)(now - m->created);
    uint64_t o = now;
    // In this row state a precharge frame goes first and pushes the command one frame later. Bits
    // left over in either frame carry write data.
    if (m->row_state == 2) {
        s.frames[MU_FRAME_PRECHARGE]++;
        MU_fill_frame(mu, ch, o, (int64_t)c->channel_frame_bits - c->ras_command_bits);
        o += frame;
    }
    int64_t free_bits =
        (int64_t)c->channel_frame_bits - c->cas_command_bits - (m->row_state ? c->ras_command_bits : 0);
    s.frames[MU_FRAME_CMD]++;
    MU_fill_frame(mu, ch, o, free_bits);
    MuNumCmdsServiced++;
    // The throttle job sleeps while its window is empty, so it must be told of a new command.
    if (mu->throt_job.job) MU_job_wake(&mu->throt_job, now);
    s.dram_bytes[m->direction ? 1 : 0] += m->size;
    s.dram_reqs[m->direction ? 1 : 0]++;
    *ch->cmd_ptr = m->ready_tick = o + frame;
    uint64_t C;
    if (m->direction) {
        // Data still has to cross the channel, after what is already booked. With wr_ptr at 100, o
        // at 120 and a channel time of 30, it ends at 150, and the request is not ready before
        // that.
        if (m->channel_time) {
            uint64_t w = (*ch->wr_ptr > o ? *ch->wr_ptr : o) + m->channel_time;
            *ch->wr_ptr = w;
            if (m->ready_tick < w) m->ready_tick = w;
        }
        wait_to(m->ready_tick);
        // The write buffer was taken when MU_fill_frame began sending the data, which is what
        // channel_data records.
        if (m->channel_data && c->hub_wr_buffers) ch->arrays[m->array].ports[m->port].free_wr_buffers++;
        // Otherwise MU_fill_frame would go on sending data for a write that has already left.
        if (ch->cur_write == m) ch->cur_write = nullptr;
        C = m->ready_tick + m->channel_latency;
    } else {
        wait_to(m->ready_tick);
        C = m->ready_tick + m->channel_latency;
    }
    uint64_t v;
    if (m->direction == 0 && m->conflicts) {
        // Served from the write it waited for.
        s.fast_forwards++;
        // The creation tick check makes sure the object is still the same write before its data is
        // copied.
        MuTrans *w = m->conflicts->older;
        if (!l2cache_dataless && !m->amo && m->source != MU_SRC_TEST && w->created == m->conflicts->created)
            std::memcpy(m->data, w->data, m->size);
        C += c->wq2ob_cycles;
        v = C;
    } else {
        C = MU_round_up(C, (uint64_t)c->dram.t[T_CK]);
        v = C;
        // A fixed delay replaces the bank model, so no row or rank state changes.
        if (c->dram.fix_delay) {
            C += c->dram.fix_delay;
        } else {
            int keep = row_decision(mu, set, m);
            if (keep && c->row_policy == MU_ROW_OPPORTUNISTIC) s.kept_row_opens++;
            MemPort *p = k->port;
            int32_t rank_index = (int32_t)(k - ch->arrays[m->array].ranks);
            // A negative last_rank means no rank was used yet, so the first access is not counted
            // as a switch.
            if (p->last_rank != rank_index) {
                if (p->last_rank >= 0) s.rank2rank++;
                p->last_rank = rank_index;
            }
            C = MU_dram_access(k, b, m->size, m->row, m->direction, keep, C);
        }
        move_data(mu, m);
    }
    v = MU_round_up(v, c->pin_tick);
    C = MU_round_up(C, c->pin_tick);
    if (m->direction) {
        C += c->wb_release_delay;
    } else {
        // Read data shares the return channel, so it starts at the later of its arrival and
        // rd_tick. Arriving at 1000 with rd_tick at 1040 and a channel time of 32, it starts at
        // 1040 and books the channel until 1072.
        uint64_t back = C + m->channel_latency - c->chip2dram_cycles + c->dram2chip_cycles;
        C = back > ch->rd_tick ? back : ch->rd_tick;
        ch->rd_tick = C + m->channel_time;
        C += c->t16;
    }
    v = MU_round_up(v, c->unit_tick);
    C = MU_round_up(C, c->unit_tick);
    st.to_dram += (int64_t)(v - m->created);
    st.dram += (int64_t)(C - v);
    m->ready_tick = C;
    if (m->source == MU_SRC_TEST)
        MU_dram_inject_done(mu, m, v, C);
    else
        MU_schedule_dram_done(mu, m, C);
    // Refresh is checked after the command is issued and costs one more command frame, whose spare
    // bits again carry write data.
    if (k->next_refresh <= (int64_t)tsim_now()) {
        MU_ddr_refresh(k, c, tsim_now());
        *ch->cmd_ptr += frame;
        s.frames[MU_FRAME_REFRESH]++;
        MU_fill_frame(mu, ch, tsim_now(), (int64_t)c->channel_frame_bits - c->ras_command_bits);
    }
    wait_to(*ch->cmd_ptr);
}

// Sends write data in the spare bits of a frame: it continues the current write first, then picks
// the next. Returns nonzero if the frame carried data, which MU_reorderq_func uses to charge a
// frame.
int MU_fill_frame(MuModel *mu, MemChannel *ch, uint64_t tick, int64_t free_bits)
{
    const MuConfig *c = mu->config;
    MuStats &s = mu->stats;
    if (!c->hub_wr_buffers) return 0;
    int used = 0;
    if (MuTrans *w = ch->cur_write) {
        // A write of 512 bits with 200 free per frame has 312 left after the first and 112 after
        // the second. The third finishes it and leaves 88 bits for another write.
        if (free_bits < (int64_t)w->frame_bits) {
            w->frame_bits -= (uint32_t)free_bits;
            return 1;
        }
        free_bits -= w->frame_bits;
        w->frame_bits = 0;
        // With no channel time left, eligible may now send the write to DRAM.
        w->channel_time = 0;
        // The command slot is given back after a delay through the release ring, or at once if
        // that tick has passed.
        if (c->sn_ack_wr_delay && w->slot_held) {
            uint64_t at = MU_round_up(tick + c->min_wr_data_frame, c->unit_tick) + c->sn_ack_wr_delay;
            if (at > tsim_now()) {
                mu->release_tick[mu->release_tail] = at;
                mu->release_type[mu->release_tail] = w->type;
                mu->release_tail = (mu->release_tail + 1) & mu->release_mask;
                // Equal head and tail mean empty, so one entry must stay unused; meeting here
                // means the ring is full.
                if (mu->release_tail == mu->release_head) sim_panic("WR release FIFO overflows.");
                // Wake the job only if the ring was empty; otherwise it is already waiting on an
                // older entry.
                if (((mu->release_tail - mu->release_head) & mu->release_mask) == 1)
                    MU_job_wake(&mu->release_job, at);
            } else {
                MU_release_slot(mu, w->type);
            }
            // Cleared so that MU_RMW_dram_done does not give back the output buffer slot a second
            // time.
            w->slot_held = 0;
        }
        MemPort *port = &ch->arrays[w->array].ports[w->port];
        MemQSet *set = port->qset;
        // Few free write buffers start a write burst, unless the paired set is in one; then it is
        // deferred until that burst ends.
        if (set && port->free_wr_buffers <= (int32_t)c->wr_trigger_size && set->do_writes <= 0) {
            if (set->paired && set->paired->do_writes > 0) {
                set->deferred_writes = c->writes_bundled;
            } else {
                set->do_writes = c->writes_bundled;
                set->do_reads = 0;
            }
        }
        s.st[w->source][w->type].wr_data_out += (int64_t)(tick - w->ready_tick);
        ch->cur_write = nullptr;
        used = 1;
    }
    // The next write to send.
    MuTrans *best = nullptr;
    MemQ *best_q = nullptr;
    const uint32_t ports = c->per_port_reorderq ? c->ports_per_array : 1;
    for (uint32_t p = 0; p < ports; p++) {
        MemPort *port = &ch->arrays[0].ports[p];
        if (!port->qset || port->free_wr_buffers <= 0) continue;
        MemQ *q = &port->qset->q[MQ_WRITE];
        MuTrans *first_passed = nullptr;
        for (MuTrans *x = q->front; x; x = x->qnext) {
            if (x->channel_data || x->channel != ch->number) continue;
            if (x->ready_tick <= tick) {
                // A due write moves ahead of the first write it passed that is not due yet, so its
                // data and its command keep the same order. It is linked by hand, so the count
                // lost in MemQ_Remove is restored.
                if (first_passed && x->channel_data == 0 && q->mask) {
                    MemQ_Remove(q, x);
                    q->count++;
                    x->qnext = first_passed;
                    x->qprev = first_passed->qprev;
                    if (first_passed->qprev)
                        first_passed->qprev->qnext = x;
                    else
                        q->front = x;
                    first_passed->qprev = x;
                }
                // Among the ports the write that has been due longest wins; on a tie the lower
                // port keeps it.
                if (!best || x->ready_tick < best->ready_tick) {
                    best = x;
                    best_q = q;
                }
                break;
            }
            if (!first_passed) first_passed = x;
        }
    }
    (void)best_q;
    if (!best) {
        if (free_bits > 0) s.unused_frame_bits += free_bits;
        return used;
    }
    s.st[best->source][best->type].wr_data_sent += (int64_t)(tick - best->ready_tick);
    ch->arrays[best->array].ports[best->port].free_wr_buffers--;
    // From here on the queue routines hold this write's place.
    best->channel_data = 1;
    if ((int64_t)best->frame_bits <= free_bits) {
        // Small enough for this frame: complete it here.
        ch->cur_write = best;
        // The nested call takes the completion path above and goes on to further writes with the
        // bits left over.
        return MU_fill_frame(mu, ch, tick, free_bits) | 1;
    }
    best->frame_bits -= (uint32_t)(free_bits > 0 ? free_bits : 0);
    ch->cur_write = best;
    return 1;
}

// Gives back command slots in ring order, waiting for the head entry's tick.
void MU_wb_release_func(void *unit)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    for (;;) {
        if (mu->release_head == mu->release_tail) {
            MU_job_sleep(&mu->release_job);
            continue;
        }
        MU_job_wait_until(&mu->release_job, mu->release_tick[mu->release_head]);
        // The wait may end early, so the tick is checked before the slot is released.
        if (mu->release_tick[mu->release_head] > tsim_now()) continue;
        MU_release_slot(mu, mu->release_type[mu->release_head]);
        mu->release_head = (mu->release_head + 1) & mu->release_mask;
    }
}

// Keeps MuNumInRing as the number of commands in the last W DRAM clocks; MU_reorderq_func holds
// back requests while it is at the limit.
void MU_cmd_throt_window_func(void *unit)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    const MuConfig *c = mu->config;
    const uint32_t W = c->cmds_per_throt_window ? c->cmds_per_throt_window : 1;
    for (;;) {
        // With an empty window and nothing new there is nothing to age, so the job sleeps until
        // MU_sequencer wakes it.
        if (MuNumInRing == 0 && MuNumCmdsServiced == 0) {
            MU_job_sleep(&mu->throt_job);
            continue;
        }
        MU_job_wait_until(&mu->throt_job, tsim_now() + (uint64_t)c->dram.t[T_CK]);
        // More commands than the limit simply drain from the window.
        MuNumInRing += MuNumCmdsServiced;
        // The slot about to be reused holds the count from W clocks ago. With W at 4, two commands
        // stored in slot 1 leave when slot 1 comes round four clocks later. Clamped so the
        // unsigned count cannot wrap.
        MuNumInRing -=
            mu->throt_ring[mu->throt_index] <= MuNumInRing ? mu->throt_ring[mu->throt_index] : MuNumInRing;
        mu->throt_ring[mu->throt_index] = MuNumCmdsServiced;
        mu->throt_index = (mu->throt_index + 1) % W;
        MuNumCmdsServiced = 0;
    }
}

// Routes a finished request by its source. Squashed requests pass the ready test, because the
// squash sets ready, and are deleted below.
void MU_mtrans_done(MuModel *mu, MuTrans *m)
{
    const MuConfig *c = mu->config;
    if (!m->ready) {
        // The read was not confirmed yet. With no_read_reissue its data waits for
        // MU_confirm_spec_read; otherwise the request goes through the reflect FIFO and reads
        // again.
        if (c->no_read_reissue && m->dram_done) return;
        mu->stats.not_ready_retries++;
        m->dram_done = 0;
        m->in_service = 0;
        MU_reflect_fifo_add(mu, m);
        return;
    }
    if (m->source == MU_SRC_TEST) {
        MU_trans_free(mu, m);
        return;
    }
    if (m->source == MU_SRC_MCACHE) {
        MU_mcache_access_done(mu, m);
        return;
    }
    if (m->source == MU_SRC_XU) {
        MU_xlate_miss_return(mu, m);
        return;
    }
    if (m->source != MU_SRC_BUS) {
        MU_cmd_list_delete(mu, m);
        return;
    }
    BusTrans *t = static_cast<BusTrans *>(m->origin);
    if (m->type != MU_READ) {
        // t was fetched beforehand, as m must not be used after its deletion.
        MU_cmd_list_delete(mu, m);
        MU_release_bus_trans(t);
        return;
    }
    // No room for the data: the read returns to the combined-response FIFO and will be issued
    // again.
    if (mu->outq_count >= mu->outq_capacity) {
        mu->stats.outb_full_retries++;
        m->in_service = 0;
        MU_cresp_fifo_add(mu, m);
        return;
    }
    if (!l2cache_dataless) std::memcpy(t->data, m->data, m->size);
    MU_out_buffer_insert(mu, m);
}

void MU_out_buffer_insert(MuModel *mu, MuTrans *m)
{
    const MuConfig *c = mu->config;
    // The slot stays taken until the bus transfer is done, not just while the request is in this
    // list.
    mu->outq_count++;
    MU_occupancy_sample(&mu->stats.outq, (int32_t)mu->outq_count);
    m->qnext = nullptr;
    if (mu->outq_tail)
        mu->outq_tail->qnext = m;
    else
        mu->outq_head = m;
    mu->outq_tail = m;
    const uint64_t now = tsim_now();
    // Aligned to the bus clock before the last step: ready at 1000 with chip2ob_cycles 30, a bus
    // tick of 100 and ob2bus_cycles 50 gives 1150.
    m->ready_tick = MU_round_up((m->ready_tick > now ? m->ready_tick : now) + c->chip2ob_cycles,
                                MU_ticks(c->bus_domain)) +
                    c->ob2bus_cycles;
    MU_job_wake(&mu->outb_job, m->ready_tick);
}

void MU_out_buffer_func(void *unit)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    for (;;) {
        MuTrans *m = mu->outq_head;
        if (!m) {
            MU_job_sleep(&mu->outb_job);
            continue;
        }
        MU_job_wait_until(&mu->outb_job, m->ready_tick);
        if (m->ready_tick > tsim_now()) continue;
        mu->outq_head = m->qnext;
        // A stale tail would make the next insert link behind a request that has left.
        if (!mu->outq_head) mu->outq_tail = nullptr;
        m->qnext = nullptr;
        mu->stats.st[m->source][m->type].to_outb += (int64_t)(tsim_now() - m->created);
        MU_data_return_start(mu, m);
    }
}

void MU_data_return_start(MuModel *mu, MuTrans *m)
{
    BusTrans *t = static_cast<BusTrans *>(m->origin);
    if (mu->mcache && t->breq == BREQ_PREF_INJECT && (t->flags & (1ull << 30))) {
        // A prefetch for the memory-side cache: the cache takes the line, nothing goes out.
        MCache_recv_pref_data(mu->mcache, m->local);
        MU_cmd_list_delete(mu, m);
        MU_release_bus_trans(t);
        // No bus transfer follows, so MU_data_return_done will not give this slot back.
        if (mu->outq_count) mu->outq_count--;
        return;
    }
    // Start of the to_bus time that MU_data_return_done adds up.
    m->data_sent_tick = tsim_now();
    t->flags |= 1ull << 22;
    Bus_send_data(mu->agent, t, t->size);
}

// Ends a bus transfer: frees the output buffer slot, then the request if the list still has it.
void MU_data_return_done(MuModel *mu, BusTrans *t)
{
    if (mu->outq_count) mu->outq_count--;
    if (mu->config->dummy) return;
    MuTrans *m = MU_cmd_list_search_by_srcptr(mu, t);
    if (!m) return;
    mu->stats.st[m->source][m->type].to_bus += (int64_t)(tsim_now() - m->data_sent_tick);
    MU_cmd_list_delete(mu, m);
}

// ---------------------------------------------------------------------------------------------
// Read-modify-write

void MU_RMW_dram_done(MuModel *mu, MuTrans *m)
{
    // The write half is done, so the whole operation ends here; the code below handles the read
    // half.
    if (m->direction == 1) {
        // Still held means the release ring did not take over the slot, so the output buffer count
        // drops here.
        if (m->slot_held && mu->outq_count) mu->outq_count--;
        BusTrans *t = static_cast<BusTrans *>(m->origin);
        MU_cmd_list_delete(mu, m);
        if (t) MU_release_bus_trans(t);
        return;
    }
    MuStat &st = mu->stats.st[m->source][m->type];
    st.cmdlist_tenure += (int64_t)(tsim_now() - m->created);
    if (mu->config->sn_ack_wr_delay) st.wb_tenure += (int64_t)(tsim_now() - m->created);
    // The second phase is timed from the end of the read.
    m->created = m->ready_tick;
    if (m->source == MU_SRC_NONE) {
        MU_cmd_list_delete(mu, m);
        return;
    }
    // The merge needs an output buffer slot. Without one, the read half is queued again and
    // repeated.
    if (mu->outq_count >= mu->outq_capacity) {
        mu->stats.amo_rbuf_retries++;
        m->in_service = 0;
        MU_cresp_fifo_add(mu, m);
        return;
    }
    mu->outq_count++;
    // The merge needs both the DRAM data and ready. Whichever comes second starts it, here or in
    // MU_RMW_data_arrived.
    m->dram_done = 1;
    if (m->ready) MU_RMW_do_merge(mu, m);
}

void MU_RMW_data_arrived(MuModel *mu, MuTrans *m)
{
    if (m->dram_done) MU_RMW_do_merge(mu, m);
}

// Turns the finished read into a write and queues it. It may block the caller until the write
// queue has a slot.
void MU_RMW_do_merge(MuModel *mu, MuTrans *m)
{
    const MuConfig *c = mu->config;
    const uint64_t now = tsim_now();
    m->ready_tick = (m->ready_tick > now ? m->ready_tick : now) + c->rmw_cycles;
    m->direction = 1;
    if (m->amo) {
        m->ready_tick += c->amo_fu_cycles;
        // Runs before the channel time is set, because it can shrink m->size to the element.
        AMO_do_ops(m, m->amo_desc);
    }
    MU_set_channel_time(mu, m);
    mu->stats.write_pin_cycles += (int64_t)m->channel_time;
    // None of the write data has been sent yet, so MU_fill_frame may pick it up.
    m->channel_data = 0;
    MemQSet *set = MU_qset_of(mu, m);
    if (!gate_try(set->q[MQ_WRITE].gate)) gate_enter(set->q[MQ_WRITE].gate);
    MU_start_write(mu, set, m);
}

// The descriptor holds the operation at byte 0, the element size at 4 and the operand at 8, in
// host byte order. Operation 0 is exclusive or, 1 is add. An invalid size leaves the element
// unchanged.
void AMO_apply(uint8_t *element, const uint8_t *descriptor)
{
    uint32_t op, size;
    uint64_t operand;
    std::memcpy(&op, descriptor, 4);
    std::memcpy(&size, descriptor + 4, 4);
    std::memcpy(&operand, descriptor + 8, 8);
    if (op > 1) sim_panic("Unsupported AMO operation: %d", (int)op);
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        if (op == 0)
            sim_warning(2, "1: AMO_do_sxor: invalid element size (%d)", (int)size);
        else
            sim_warning(2, "2: AMO_do_sadd: invalid element size (%d)", (int)size);
        return;
    }
    // The element is big-endian. Bytes 01 ff plus 1 become 0x0200 and are stored as 02 00. A carry
    // beyond the element is dropped, so a single ff plus 1 gives 00.
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; i++)
        v = v << 8 | element[i];
    v = op == 0 ? v ^ operand : v + operand;
    for (uint32_t i = 0; i < size; i++)
        element[i] = (uint8_t)(v >> (8 * (size - 1 - i)));
}

void MU_amo_in_memory(MuModel *mu, MuTrans *m)
{
    uint32_t size;
    std::memcpy(&size, m->amo_desc + 4, 4);
    // The size also bounds the local buffer. For an invalid one, AMO_apply changes nothing and the
    // same 8 bytes are written back.
    if (size != 1 && size != 2 && size != 4 && size != 8) size = 8;
    uint8_t element[8];
    MU_memory_read(mu, m->address, size, element);
    AMO_apply(element, m->amo_desc);
    MU_memory_write(mu, m->address, size, element);
}

void AMO_do_ops(MuTrans *m, const uint8_t *descriptor)
{
    uint32_t size;
    std::memcpy(&size, descriptor + 4, 4);
    AMO_apply(m->data, descriptor);
    // The write half then stores just the element. An invalid size leaves the request's size as it
    // was.
    if (size == 1 || size == 2 || size == 4 || size == 8) m->size = (uint16_t)size;
}
