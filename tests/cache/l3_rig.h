// The L3 rig: a machine in FULL mode with one L2 and its private L3 beside it ("To-L2"), on the
// chip's bus with its memory unit, and driver jobs that run until the L2s, L3s and buses are idle.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "fabric/bus.h"
#include "fabric/bus_stats.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "l2_rig.h"
#include "processor/run/modes.h"
#include "rig.h"

inline CacheRig::Keys l3_keys(CacheRig::Keys extra)
{
    CacheRig::Keys all{{"cache/prefetch", "OFF"},       {"memory_size", "67108864"},
                       {"cache/l2/size", "64K"},        {"cache/l2/num_slices", "1"},
                       {"cache/l2/associativity", "8"}, {"cache/l2/rep_mode", "TREE_LRU"},
                       {"cache/l3s_per_chip", "1"},     {"cache/l3/size", "1M"},
                       {"cache/l3/num_slices", "1"},    {"cache/l3/associativity", "8"}};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

struct L3Rig : ::testing::Test {
    explicit L3Rig(const CacheRig::Keys &extra = {}) : rig(l3_keys(extra)) {}
    void SetUp() override { rig.mode(MODE_FULL); }
    L2Cache *l2() { return rig.l2(); }
    L3Cache *l3(int j = 0) { return static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]) + j; }
    uint64_t word(uint32_t w, int j = 0) { return l3(j)->stats->words[w]; }
    // The sector holding pa, or null when its bit in the first sector's valid_sectors is clear: a
    // sector one past the first needs bit 1, mask 2.
    CacheLine *sector(uint64_t pa, int j = 0)
    {
        CacheLine *first = nullptr;
        CacheLine *s = L3Cache_sector_of(l3(j), pa, &first);
        return s && (first->valid_sectors & (1u << (uint32_t)(s - first))) ? s : nullptr;
    }
    // Unlike sector(), this does not test validity. Tests use it to reach the busy flags, which
    // are kept on the line's first sector.
    CacheLine *first_of(uint64_t pa, int j = 0)
    {
        CacheLine *first = nullptr;
        L3Cache_sector_of(l3(j), pa, &first);
        return first;
    }
    // Runs the body in a job of the machine's kernel, then until the L2s, L3s and buses are idle.
    void run(const std::function<void()> &body)
    {
        // Lives on this stack frame while the job holds a pointer to it, so run() must not return
        // before the job has set stop.
        struct Call {
            const std::function<void()> *body;
            L3Rig *self;
            volatile uint32_t stop;
        } call{&body, this, 0};
        job_new(
            rig.machine()->tsim, "driver",
            [](void *a) {
                auto *c = static_cast<Call *>(a);
                (*c->body)();
                // Gives up after 2000 * 100 = 200000 ticks, so work that never drains cannot hang
                // the test.
                for (int i = 0; i < 2000 && c->self->busy(); i++)
                    current_delay_ticks(100);
                c->stop = 1;
            },
            &call);
        tsim_run(rig.machine()->tsim, &call.stop);
    }
    bool busy()
    {
        if (L2Cache_alive_trans(l2()) || (l2()->bus && Bus_alive_trans(l2()->bus))) return true;
        for (uint32_t j = 0; j < cacheGlobalConfig.num_l3s; j++) {
            if (L3Cache_alive_trans(l3((int)j))) return true;
            // L3Cache_alive_trans leaves out reads and prefetches, so their queues are asked here.
            for (uint32_t s = 0; s < l3((int)j)->config->num_slices; s++)
                if (l3((int)j)->slices[s].rdq->used || l3((int)j)->slices[s].pfq->used) return true;
        }
        return false;
    }
    uint64_t bus_requests(uint16_t breq) { return l2()->bus->bus_stats->req[breq][BUS_STAT_REQUESTS]; }
    // Declared before rig, so it is constructed first and destroyed last.
    BusRegistration registration;
    CacheRig rig;
};
