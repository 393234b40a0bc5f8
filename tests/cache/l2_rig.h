// The L2 rig: a machine in a timed mode with its bus and memory units, without prefetching and
// without L3s, and driver jobs that run in the machine's own kernel beside the L2's jobs.
#pragma once

#include <functional>

#include "cache/cache_basic.h"
#include "cache/l2cache.h"
#include "fabric/bus.h"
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
