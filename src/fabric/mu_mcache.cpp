// The memory unit's side of its memory-side cache: the requests the cache finishes (data moved,
// completion), requests the cache lets pass, and the cache's own fills and castouts as requests
// of source "MCache" that bypass the command list.

#include "fabric/bus.h"
#include "fabric/hooks/cache_globals.h"
#include "fabric/mcache.h"
#include "fabric/memory_unit.h"
#include "fabric/mu_xlate.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"

namespace
{

constexpr uint64_t TF_MCACHE_HIT = 1ull << 31;

void send_own_request(MuModel *mu, uint64_t line, uint32_t size, uint16_t direction)
{
    const MuConfig *c = mu->config;
    MuTrans *m = MU_trans_new(mu);
    const uint64_t now = tsim_now();
    m->address = MU_physical_address(c, line & ~(uint64_t)(size - 1), mu->unit_id);
    m->type = direction ? MU_WRITE : MU_READ;
    m->direction = direction;
    m->source = MU_SRC_MCACHE;
    m->size = (uint16_t)size;
    m->xlate_state = c->do_sw_xlate ? 1 : 0;
    m->created = m->ready_tick = now;
    m->ready = 1;
    m->priority = MU_PRI_ENTRY;
    m->channel_data = direction ? 0 : 1;
    MU_set_channel_time(mu, m);
    if (direction) mu->stats.write_pin_cycles += (int64_t)m->channel_time;
    MU_set_location(mu, m);
    m->origin = tsim_active_job;
    MU_request_onward(mu, m);
    counter_stop(job_counter(tsim_active_job));
}

} // namespace

void MU_recv_mcache_read(MuModel *mu, uint64_t line, uint32_t size)
{
    send_own_request(mu, line, size, 0);
}

void MU_recv_mcache_write(MuModel *mu, uint64_t line, uint32_t size)
{
    send_own_request(mu, line, size, 1);
}

void MU_mcache_access_done(MuModel *mu, MuTrans *m)
{
    if (m->released) {
        MU_trans_free(mu, m); // the pool's own warning
        return;
    }
    job_set(static_cast<job_s *>(m->origin), 0);
    MU_trans_free(mu, m);
}

void MU_request_onward(MuModel *mu, MuTrans *m)
{
    const MuConfig *c = mu->config;
    if (mu->xlate && m->xlate_state == 1) {
        MU_xlate_start(mu, m);
        return;
    }
    if (m->ready || (m->type == MU_RMW && c->cresp_start_rmw))
        MU_cresp_fifo_add(mu, m);
    else if (!m->direction)
        MU_reflect_fifo_add(mu, m); // an unconfirmed early read
    // A write that is not ready waits for its data.
}

void MU_mcache_request_done(MuModel *mu, MuTrans *m, int hit)
{
    if (m->amo && m->has_desc) {
        MU_amo_in_memory(mu, m);
    } else if (!l2cache_dataless) {
        if (m->type == MU_READ)
            MU_memory_read(mu, m->address, m->size, m->data);
        else if (m->type == MU_WRITE || m->type == MU_RMW)
            MU_memory_write(mu, m->address, m->size, m->data);
    }
    if (hit && m->source == MU_SRC_BUS && m->origin)
        static_cast<BusTrans *>(m->origin)->flags |= TF_MCACHE_HIT;
    const uint64_t now = tsim_now();
    m->dram_done = 1;
    mu->stats.st[m->source][m->type].dram += (int64_t)(now - (m->ready_tick < now ? m->ready_tick : now));
    m->ready_tick = now;
    if (m->ready) MU_mtrans_done(mu, m);
}
