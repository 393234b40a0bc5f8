// The caches' side of the bus: transactions from the bus's pool, the gated and paced command
// path, the retry back-off, the release and the check of a line's states across the L2s.
#include "cache/cache_bus.h"

#include "cache/cache_config.h"
#include "cache/coherence.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "runtime/utils.h"

// Fills a pooled transaction and binds it to the running job, whose counter Cache_send_bus_cmd
// later blocks on, so the job that creates a transaction should be the one that sends it. A sender
// passes the unit's gate, is paced, sends, and reads the retry mark once woken; Cache_end_btrans
// then gives up the reference taken here. The state check stands apart: it gathers a line's states
// from the L2s and holds the counts against limits that depend on the request.
BusTrans *Cache_create_btrans(BusModel *bus, uint32_t agent, uint16_t breq, uint64_t addr, uint16_t size,
                              uint8_t tag)
{
    BusTrans *btrans = static_cast<BusTrans *>(FastMalloc_Get(bus->busTransPool));
    btrans->bus = bus;
    btrans->refs = 1;
    btrans->flags = 0;
    btrans->received = 0;
    btrans->mem_path = 0;
    // A recycled record carries no response state of its previous use.
    btrans->resp_flags = 0;
    btrans->early_data = 0;
    btrans->retry = 0;
    btrans->ds_bus = -1;
    btrans->ds_chip = -1;
    btrans->breq = breq;
    btrans->addr = addr;
    btrans->size = size;
    btrans->agent = (uint16_t)agent;
    btrans->tag = tag;
    btrans->job = tsim_active_job;
    // The requester area is reset too, or a recycled record would keep the aim of its previous
    // use.
    BusTrans_set_target(btrans, -1, ~0u);
    return btrans;
}

BusTrans *L3Cache_create_btrans(CacheBusSide *l3_slice, uint16_t breq, uint64_t addr, uint16_t size,
                                uint8_t tag)
{
    BusTrans *btrans = Cache_create_btrans(l3_slice->bus, l3_slice->agent, breq, addr, size, tag);
    btrans->flags |= BTRANS_FROM_L3;
    return btrans;
}

void Cache_pbi_cmd_pacer(CachePacer *pacer, uint64_t gap, uint64_t delay)
{
    uint64_t now = tsim_now();
    uint64_t earliest = pacer->last + gap;
    // With last 100 and gap 8, a command at tick 103 passes at 108 and waits delay + 5 ticks. The
    // pass tick is stored before the wait and leaves out the delay.
    if (now < earliest) {
        pacer->last = earliest;
        current_delay_ticks(delay + (earliest - now));
    } else {
        pacer->last = now;
        current_delay_ticks(delay);
    }
}

uint32_t Cache_send_bus_cmd(CacheBusSide *unit, BusTrans *btrans, uint32_t priority)
{
    pgate_enter(unit->pacer.gate, priority);
    Cache_pbi_cmd_pacer(&unit->pacer, unit->min_breq_gap, unit->send_breq_delay);
    // Taken after the pacing, so the start tick excludes the wait for the gate and the pacer.
    btrans->start = tsim_now();
    port_send_ptr(unit->cmd_port->cmd_port, nullptr, btrans);
    // The gate is left before blocking, so the unit's other jobs can send while this one waits for
    // its response.
    pgate_leave(unit->pacer.gate);
    // The creator's combined-response or done-notice handler wakes the job.
    counter_stop(&btrans->job->counter);
    return btrans->retry;
}

void Cache_send_bus_try_delay(CacheBusSide *unit)
{
    // The maximum works as a bit mask: 15 with a minimum of 4 gives 4 to 19 cycles. A unit cycle
    // of zero counts as one tick.
    uint64_t cycles = (Fast_Rand() & unit->max_retry_delay) + unit->min_retry_delay;
    unit->retries++;
    current_delay_ticks(cycles * (unit->cycle ? unit->cycle : 1));
}

void Cache_end_btrans(BusModel *, uint32_t, BusTrans *btrans)
{
    Bus_release_trans(btrans);
}

int Cache_check_states(const uint8_t *states, uint32_t count, uint32_t breq, int c)
{
    uint32_t holders = 0, not_shared = 0, above_sl = 0, modified = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t state = states[i];
        if (state < CSTATE_Ig) continue; // no valid tag
        holders++;
        if (state == CSTATE_S) continue;
        not_shared++;
        if (state > CSTATE_Sl) above_sl++;
        if (state >= CSTATE_M && state <= CSTATE_Mu) modified++;
    }
    bool claim = breq == BREQ_DCLAIM || breq == BREQ_DCLAIMZ;
    // Two modified copies pass for BREQ_DCLAIMZ, but fail the next test for BREQ_DCLAIM.
    if (above_sl > (claim ? 2u : 1u)) return 0;
    if (modified > (breq == BREQ_DCLAIMZ ? 2u : 1u)) return 0;
    bool sharing_request = breq == BREQ_READ || breq == BREQ_READA || claim || breq == BREQ_KILL;
    // For requests outside the list, a modified copy must be the sole holder, unless c is
    // positive.
    if (!(c > 0 || sharing_request) && modified > 0 && holders > 1) return 0;
    return not_shared <= 3;
}

int Cache_check_state(uint64_t addr, uint32_t breq, int c)
{
    uint8_t states[1024];
    uint32_t count = L2Cache_line_states(addr, states, sizeof states);
    return Cache_check_states(states, count, breq, c);
}

void Cache_validate_state(uint64_t addr, uint32_t breq, int c)
{
    if (Cache_check_state(addr, breq, c)) return;
    // Showing the line's memory comes with the warm-up paths' memory reader.
    sim_warning(0, "Cache_validate_state: wrong cache states for 0x%016lX:", (unsigned long)addr);
}
