// The cache rig: a whole machine built from property keys, its hierarchy built by a mode switch,
// and driver jobs that call the real entry points from inside an event-kernel job of the
// machine's kernel, beside the hierarchy's own jobs (the machine's threads are never started).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "memory/memory_map.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "processor/run/modes.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "support/built_machine.h"

class CacheRig
{
  public:
    using Keys = std::vector<std::pair<const char *, const char *>>;

    explicit CacheRig(const Keys &keys = {})
        : built_("rig", [&](BuiltMachine &b) {
              b.set("standalone_app", "on");
              b.set("memory_size", "64M");
              b.set("processor/number_of_threads", "1");
              for (auto &[key, value] : keys)
                  b.set(key, value);
          })
    {
        saved_ = currentMachine;
        currentMachine = machine();
        // The drivers share the machine's kernel: its threads must not run guest code.
        for (int t = 0; thread(t); t++)
            thread(t)->manual_disable = 1;
    }
    ~CacheRig() { currentMachine = saved_; }

    GenericMachine *machine() { return built_.machine; }
    ThreadState *thread(int n = 0) { return GenericMachine__Thread(machine(), n); }
    MemoryClient *client(int n = 0) { return thread(n)->memory_client; }
    CachesTop *top(int n = 0) { return CACHE_ID_TO_TOP((uint32_t)n); }
    L2Cache *l2(int k = 0) { return static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]) + k; }
    // Once the kernel has run, a switch waits for the threads' rendezvous; the rig has no running
    // threads, so it completes the switch itself (the drivers have drained the hierarchy).
    void mode(uint32_t m)
    {
        Mode_Change(machine(), m);
        if (machine()->pending_mode) Mode_Switched(machine());
    }

    // Runs the body inside a driver job, then lets the hierarchy finish what the body started.
    void in_job(const std::function<void()> &body)
    {
        struct Call {
            const std::function<void()> *body;
            CacheRig *rig;
            volatile uint32_t stop;
        } call{&body, this, 0};
        job_new(
            machine()->tsim, "driver",
            [](void *a) {
                auto *c = static_cast<Call *>(a);
                (*c->body)();
                c->rig->drain();
                c->stop = 1;
            },
            &call);
        tsim_run(machine()->tsim, &call.stop);
    }

    // Requests still held by the L1 units, core interface units and L2s.
    uint32_t alive()
    {
        uint32_t n = 0;
        for (uint32_t t = 0; t < Cache_num_tops(); t++) {
            CachesTop *record = top((int)t);
            n += L1Cache_alive_trans(record->l1) + ICache_alive_trans(record->icache) +
                 CIU_alive_trans(record->ciu);
        }
        return n + L2Cache_alive_trans(l2());
    }
    // From inside a job: waits until nothing is alive (bounded).
    void drain()
    {
        for (int i = 0; i < 100000 && alive(); i++)
            current_delay_ticks(16);
    }

    // A data request of thread n as the core interface unit hands it to an L2 slice: eight bytes at
    // pa, no requester to wake, nothing to deliver.
    CacheTrans *l2_request(uint64_t pa, uint16_t op, int n = 0, uint8_t state = 0)
    {
        CachesTop *record = top(n);
        CacheTrans *r = Cache_trans_get(record->l2->trans_pool);
        r->top = record;
        r->ea = r->pa = pa;
        r->size = 8;
        r->op = op;
        r->req_type = CACHE_REQ_DATA;
        r->xfer_size = record->l1->config->core.line_size;
        r->core = record->l2_core;
        r->thread = record->core_thread;
        r->l2_thread = record->l2_thread;
        r->slice = (uint8_t)L2Cache_pa2slice(record->l2->config, pa);
        r->start_tick = tsim_now();
        r->hit_type = HIT_INV;
        r->state |= state;
        r->byte_mask[0] = 0xFF;
        return r;
    }

    // The host bytes of simulated memory at pa.
    uint8_t *memory(uint64_t pa, uint64_t size = 8) { return Cache_memory_host(machine(), pa, size); }

    // A data access descriptor with EA = PA, WIMG 0, page shift 12 and no instruction.
    static AXD axd(uint64_t pa, int16_t size, uint16_t kind = AXD_KIND_LOAD)
    {
        AXD a = INITIAL_AXD;
        a.ea = a.orig_ea = pa;
        a.pa = pa;
        a.size = size;
        a.kind = kind;
        return a;
    }

    // The L2 line of pa in the unit's slice (any state but I), or null.
    CacheLine *l2_line(int k, uint64_t pa)
    {
        L2Cache *unit = l2(k);
        return Cache_search_tag(unit->slices[L2Cache_pa2slice(unit->config, pa)].array, pa, pa);
    }
    CacheLine *l1_line(uint64_t pa, int n = 0) { return Cache_search_tag(top(n)->l1->array, pa, pa); }

  private:
    // The hierarchy's callbacks, registered as the start-up registers them, for the rig's life.
    struct Registration {
        Registration() { Callbacks_register_cache(); }
        ~Registration()
        {
            Callback_Clear_function("Cache");
            Callback_Clear_function("PE");
        }
    } registration_;
    BuiltMachine built_;
    GenericMachine *saved_ = nullptr;
};
