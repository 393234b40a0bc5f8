// Memory unit dummy mode (reads and writes answered after a fixed delay through the "mu-rd" and
// "mu-st" mailboxes) and request injection straight into the reorder queues.
#include <cstring>
#include <initializer_list>

#include "fabric/bus.h"
#include "fabric/hooks/cache_globals.h"
#include "fabric/memory_unit.h"
#include "kernel/gate.h"
#include "kernel/mbox.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

// When nonzero, injected writes go into the read queue alongside the reads instead of into the
// write queue.
uint8_t muInjectFifo;

namespace
{

// Mailbox slots index rd_table and st_table, so both tables need at least this many entries.
constexpr uint32_t DUMMY_PLACES = 32;

// The delay runs from the request's start, not from when the job picks it up, so delays overlap:
// with a delay of 50, reads started at 100 and 110 are answered at 150 and 160. One already past
// its due tick is answered without waiting.
void dummy_read_func(void *argument)
{
    MuDummyModel *d = static_cast<MuDummyModel *>(argument);
    MuModel *mu = d->unit;
    for (;;) {
        int slot = mbox_get(d->rd_box);
        BusTrans *t = d->rd_table[slot];
        // Cleared before the job can wait, because clearing it later could wipe out a new request
        // stored in the same slot.
        d->rd_table[slot] = nullptr;
        const uint64_t due = t->start + mu->config->dummy_rd_delay;
        if (due > tsim_now()) MU_job_wait_until(&d->rd_job, due);
        mu->stats.dummy[0].count++;
        mu->stats.dummy[0].dram += (int64_t)mu->config->dummy_rd_delay;
        // Aligns the address down to the size, which must be a power of two: 64 bytes at 0x1234
        // are read from 0x1200.
        if (!l2cache_dataless) MU_memory_read(mu, t->addr & ~(uint64_t)(t->size - 1), t->size, t->data);
        mu->outq_count++;
        t->flags |= 1ull << 22;
        Bus_send_data(mu->agent, t, t->size);
    }
}

void dummy_store_func(void *argument)
{
    MuDummyModel *d = static_cast<MuDummyModel *>(argument);
    MuModel *mu = d->unit;
    for (;;) {
        int slot = mbox_get(d->st_box);
        BusTrans *t = d->st_table[slot];
        d->st_table[slot] = nullptr;
        const uint64_t due = t->start + mu->config->dummy_wr_delay;
        if (due > tsim_now()) MU_job_wait_until(&d->st_job, due);
        mu->stats.dummy[1].count++;
        mu->stats.dummy[1].dram += (int64_t)mu->config->dummy_wr_delay;
        if (t->breq == BREQ_AMO_OP) {
            // The atomic operation is applied to memory, not dropped.
            uint8_t desc[16];
            std::memcpy(desc, t->data, sizeof desc);
            uint32_t size;
            std::memcpy(&size, desc + 4, 4);
            // The operand size comes from bytes 4 to 7 of the descriptor and must fit the 8-byte
            // element buffer. Other sizes leave memory untouched, yet the request is still counted
            // and released.
            if (size == 1 || size == 2 || size == 4 || size == 8) {
                uint8_t element[8];
                MU_memory_read(mu, t->addr, size, element);
                AMO_apply(element, desc);
                MU_memory_write(mu, t->addr, size, element);
            }
        } else if (!l2cache_dataless) {
            MU_memory_write(mu, t->addr & ~(uint64_t)(t->size ? t->size - 1 : 0), t->size, t->data);
        }
        MU_release_bus_trans(t);
    }
}

} // namespace

MuDummyModel *MU_dummy_new(GenericMachine *machine, MuModel *mu)
{
    MuDummyModel *d = QUARN_ZALLOC(1, MuDummyModel);
    d->unit = mu;
    d->rd_box = mbox_new(machine->tsim, "mu-rd", DUMMY_PLACES);
    d->st_box = mbox_new(machine->tsim, "mu-st", DUMMY_PLACES);
    // The job functions use the unit and the mailboxes straight away, so those are set up first.
    // MU_dummy_exit goes the other way and frees the jobs before the boxes.
    MU_job_init(&d->rd_job, machine, "mu-rd", dummy_read_func, d, 1);
    MU_job_init(&d->st_job, machine, "mu-st", dummy_store_func, d, 1);
    return d;
}

void MU_dummy_exit(MuDummyModel *d)
{
    if (!d) return;
    MU_job_free(&d->rd_job);
    MU_job_free(&d->st_job);
    mbox_free(d->rd_box);
    mbox_free(d->st_box);
    QUARN_FREE(d);
}

void MU_start_dummy_read(MuModel *mu, BusTrans *t)
{
    MuDummyModel *d = mu->dummy;
    // Stamped before the put, so time spent in mbox_put counts towards the fixed delay.
    t->start = tsim_now();
    int slot = mbox_put(d->rd_box);
    // The job reads this entry as soon as mbox_get gives it the slot, so nothing that lets the job
    // run may come between the put and this store.
    d->rd_table[slot] = t;
}

void MU_start_dummy_write(MuModel *mu, BusTrans *t)
{
    MuDummyModel *d = mu->dummy;
    if (t->breq == BREQ_AMO_OP) sim_warning(2, "MU receives AMO ops in dummy mode.");
    t->start = tsim_now();
    int slot = mbox_put(d->st_box);
    d->st_table[slot] = t;
}

// ---------------------------------------------------------------------------------------------
// Injection

int MU_dram_inject_request(int unit, uint64_t address, uint32_t size, int is_read, uint64_t tick)
{
    if (!muArray || unit < 0 || (uint32_t)unit >= muUnits) return 0;
    MuModel *mu = &muArray[unit];
    const MuConfig *c = mu->config;
    MuTrans *m = MU_trans_new(mu);
    m->source = MU_SRC_TEST;
    m->address = address;
    m->size = (uint16_t)(size ? size : c->block_size);
    m->type = is_read ? MU_READ : MU_WRITE;
    m->direction = is_read ? 0 : 1;
    m->ready = 1;
    m->channel_data = is_read ? 1 : 0;
    m->created = tick;
    m->queue_tick = tick;
    // The tick is rounded up to the unit tick before the queue delay is added: tick 103 with a
    // unit of 4 and a delay of 20 gives 124.
    m->ready_tick = MU_round_up(tick, c->unit_tick) + c->reorderq_delay;
    MU_set_location(mu, m);
    MemQSet *set = MU_qset_of(mu, m);
    MU_set_channel_time(mu, m);
    uint32_t which;
    if (!is_read && !muInjectFifo) {
        which = MQ_WRITE;
        // Injection does not wait for room: each queued request needs a place from its gate, and a
        // full queue ends in a panic.
        if (!gate_try(set->q[MQ_WRITE].gate)) sim_panic("Injecting a write when writeq is full.");
    } else {
        which = MQ_READ;
        // A request entering the read queue may match an older write still in the write queue. One
        // conflict record naming that write is attached, and as the list's sole member it is both
        // head and tail.
        if (MuTrans *w = MemQ_Search(&set->q[MQ_WRITE], m->address, m->size)) {
            MuConflict *r = static_cast<MuConflict *>(FastMalloc_Get(mu->conflict_pool));
            r->older = w;
            r->created = w->created;
            r->next = r->prev = nullptr;
            m->conflicts = m->conflicts_tail = r;
        }
        if (!gate_try(set->q[MQ_READ].gate)) sim_panic("Injecting a read when readq is full.");
    }
    m->qset = set;
    m->queue = (int8_t)which;
    if (which == MQ_WRITE)
        MemQ_Insert_Write(&set->q[which], m);
    else
        MemQ_Insert_Read(&set->q[which], m);
    set->count++;
    MU_job_wake(set->job, m->ready_tick);
    return 1;
}

// Prints the timing and then frees the request, so the caller must not use it again. For a read,
// the rounded t16 is first taken off the done tick, stopping at 0: done 1000, t16 96, command 800
// and a pin tick of 4 print 26 cycles.
void MU_dram_inject_done(MuModel *mu, MuTrans *m, uint64_t command_tick, uint64_t done_tick)
{
    const MuConfig *c = mu->config;
    // A tick length of 0 becomes 1 here because both are used as divisors below.
    const uint64_t unit = c->unit_tick ? c->unit_tick : 1, pin = c->pin_tick ? c->pin_tick : 1;
    if (m->direction == 0) {
        uint64_t t16 = MU_round_up(c->t16, c->unit_tick);
        done_tick = done_tick > t16 ? done_tick - t16 : 0;
    }
    SIM_PRINT("PA=0x%016lX-%c(%ld), took %ld cycles ", (unsigned long)m->address, m->direction ? 'W' : 'R',
              (long)(m->queue_tick / unit), (long)((done_tick - command_tick) / pin));
    SIM_PRINT("(%ld, %ld)\n", (long)(command_tick / pin), (long)(done_tick / pin));
    MU_trans_free(mu, m);
}

void MU_dram_inject_reset(uint64_t)
{
    for (uint32_t u = 0; u < muUnits; u++) {
        MuModel *mu = &muArray[u];
        const MuConfig *c = mu->config;
        for (uint32_t n = 0; n < c->channels_per_mc; n++)
            for (uint32_t a = 0; a < c->arrays_per_channel; a++)
                for (uint32_t r = 0; r < c->ranks_per_array; r++) {
                    MemRank *rank = &mu->channels[n].arrays[a].ranks[r];
                    MU_rank_populate(rank);
                    for (uint32_t b = 0; b < c->banks_per_rank; b++) {
                        // Only the open row is forgotten. Activate, CAS and data-end ticks stay,
                        // so accesses after a reset still keep their distance from earlier ones.
                        rank->banks[b].open_row = -1;
                        rank->banks[b].open_until = 0;
                    }
                }
        for (uint32_t i = 0; i < c->qsets; i++) {
            mu->qsets[i].do_reads = c->reads_bundled;
            mu->qsets[i].do_writes = 0;
        }
    }
}

// Affects later injections only; requests already queued stay where they are.
void MU_dram_inject_fifo(uint64_t, int on)
{
    muInjectFifo = on ? 1 : 0;
}
