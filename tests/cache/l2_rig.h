// The L2 rig: a machine in a timed mode with its bus and memory units, without prefetching and
// without L3s, and driver jobs that run in the machine's own kernel beside the L2's jobs.
#pragma once

#include <functional>

#include "cache/cache_basic.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/coherence.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/run/modes.h"
#include "rig.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"

// Runs the body in a job of the machine's own kernel (where the L2's jobs run), then lets the
// kernel run until every request of the L2s has ended.
inline void in_machine(CacheRig &rig, const std::function<void()> &body)
{
    struct Call {
        const std::function<void()> *body;
        CacheRig *rig;
        volatile uint32_t stop;
    } call{&body, &rig, 0};
    job_new(
        rig.machine()->tsim, "driver",
        [](void *a) {
            auto *c = static_cast<Call *>(a);
            (*c->body)();
            for (uint32_t k = 0; k < cacheGlobalConfig.num_l2s; k++)
                for (int i = 0; i < 1000 && (L2Cache_alive_trans(c->rig->l2((int)k)) ||
                                             Bus_alive_trans(c->rig->l2((int)k)->bus));
                     i++)
                    current_delay_ticks(100);
            c->stop = 1;
        },
        &call);
    tsim_run(rig.machine()->tsim, &call.stop);
}

// The bus and memory units take part in the machine, as the program's start-up registers them.
struct BusRegistration {
    BusRegistration()
    {
        Callbacks_register_bus();
        Callbacks_register_memory_unit();
    }
    ~BusRegistration()
    {
        for (const char *name : {"Bus", "MU", "DRAM"})
            Callback_Clear_function(name);
    }
};

inline CacheRig::Keys keys(CacheRig::Keys extra)
{
    CacheRig::Keys all{{"cache/prefetch", "OFF"}, {"cache/l3s_per_chip", "0"}, {"memory_size", "67108864"}};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// A machine in FULL mode without prefetching and without L3s, with the given further keys.
struct L2Full : ::testing::Test {
    explicit L2Full(const CacheRig::Keys &extra = {}) : rig(keys(extra)) {}
    void SetUp() override { rig.mode(MODE_FULL); }
    L2Cache *l2() { return rig.l2(); }
    BusRegistration registration;
    CacheRig rig;
};

// The L2 tests' requests and agents, in a namespace of their own so that other rigs' helpers of
// the same names do not meet them.
namespace l2rig
{

// Requests of the tests, as a core interface unit hands them to a slice.
inline constexpr uint64_t BUFFER = 0x200000;

inline CacheStatCell &data_cell(CachesTop *top, uint32_t op, uint32_t hit)
{
    return top->stats->half[0].by_hit[CACHE_REQ_DATA][op][hit];
}

// A request of thread n as the core interface unit hands it to a slice.
inline CacheTrans *request(CacheRig &rig, uint64_t pa, uint16_t op, int n = 0, uint8_t state = 0)
{
    return rig.l2_request(pa, op, n, state);
}

// Offers the request until the slice takes it and waits until it is served. A load or a
// store-conditional blocks until its L1 wakes the requester; a plain store wakes nobody (the core
// never waits for one), so its end is seen when its L1 releases the record to the pool. A
// store-conditional's record is released here once woken, as its issuing L1 does.
inline uint64_t serve(CacheRig &rig, CacheTrans *r)
{
    L2Cache *l2 = r->top->l2;
    uint64_t start = tsim_now();
    bool wakes = r->op != CACHE_OP_STORE || (r->state & CTRANS_RESERVATION);
    counter_s *wait = job_counter(tsim_active_job);
    if (wakes) {
        r->state |= CTRANS_BLOCKED;
        r->requester = tsim_active_job;
        counter_set(wait, 1);
    }
    while (!L2Cache_recv_trans(L2Cache_slice_of(l2, r->pa), r))
        current_delay_ticks(1);
    if (!wakes)
        while (r->state & CTRANS_IN_USE)
            current_delay_ticks(1);
    else if (counter_get(wait) > 0)
        counter_stop(wait);
    if (r->op == CACHE_OP_STORE && (r->state & CTRANS_RESERVATION)) Cache_trans_put(l2->trans_pool, r);
    (void)rig;
    return tsim_now() - start;
}

inline uint64_t load(CacheRig &rig, uint64_t pa, int n = 0)
{
    return serve(rig, request(rig, pa, CACHE_OP_LOAD, n));
}

// Another agent on the bus that answers the first snoops of one address with a retry.
struct Retrier {
    L2Cache *l2 = nullptr;
    uint32_t agent = 0;
    uint64_t addr = 0;
    uint32_t retries_left = 0;
    uint32_t answer = RESP_RTY_OTHER; // the retry given
    uint16_t breq = BREQ_COUNT;       // only this request (BREQ_COUNT: any)
};

inline void retrier_snoop(void *unit, BusTrans *trans)
{
    auto *r = static_cast<Retrier *>(unit);
    uint32_t resp = RESP_NULL;
    if (trans->addr == r->addr && r->retries_left && (r->breq == BREQ_COUNT || trans->breq == r->breq)) {
        r->retries_left--;
        resp = r->answer;
    }
    BusTrans_resp(trans, r->l2->bus, r->agent) = resp;
}
inline void retrier_data(void *, BusTrans *, uint32_t) {}

// Registers the retrier as an agent of the L2's bus.
inline void Retrier_register(Retrier &r, L2Cache *l2)
{
    r.l2 = l2;
    BusAgent *agent = nullptr;
    r.agent = (uint32_t)Bus_register_l3c(l2->bus, &r, "retrier", 1, 1, &agent, retrier_snoop, 0, nullptr, 0,
                                         retrier_data, 0, nullptr);
}

} // namespace l2rig
