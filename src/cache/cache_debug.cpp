// The access trace, request prints, contents dump and access monitor of the hierarchy.
#include "cache/cache_debug.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_services.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/l4cache.h"
#include "fabric/bus.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/run/run_control.h"
#include "runtime/common.h"
#include "runtime/debug.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

namespace
{

// Counted in cycles, while requests are stamped in ticks, so print_stuck scales it first: at 4
// ticks a cycle the limit is 8,000,000 ticks.
constexpr uint64_t STUCK_CYCLES = 2000000;

// A missing domain or a zero rate counts as 1 tick per cycle, so callers may divide by the result
// unchecked.
uint64_t ticks_per_cycle(const time_domain *domain)
{
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

// Reads the bytes as a big-endian number: 0x12 0x34 with size 2 gives 0x1234. Any size other than
// 1, 2, 4 or 8 gives 0, so the trace shows v=0 for it.
uint64_t value_of(const uint8_t *data, int32_t size)
{
    if (size != 1 && size != 2 && size != 4 && size != 8) return 0;
    uint64_t value = 0;
    for (int32_t i = 0; i < size; i++)
        value = (value << 8) | data[i];
    return value;
}

uint64_t pc_of(const AXD *axd)
{
    return axd && axd->iop ? axd->iop->fetch.ea : 0;
}

// The monitor: one job per machine.
struct Monitor {
    GenericMachine *machine;
    // Null until the monitor first starts with a nonzero period; kept afterwards so that a later
    // start wakes this job instead of making a second one.
    job_s *job;
};
Monitor monitor;

double wall_seconds()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return (double)now.tv_sec + (double)now.tv_usec / 1e6;
}

// Callback for FastMalloc_Dump over a pool of requests: `data` is the caller's uint32_t count,
// raised once for each request older than the limit.
void print_stuck(void *data, void *object)
{
    auto *found = static_cast<uint32_t *>(data);
    const CacheTrans *request = static_cast<const CacheTrans *>(object);
    uint64_t now = Cache_now();
    const L2CConfig *c = request->top && request->top->l2 ? request->top->l2->config : nullptr;
    // The age limit follows the clock of the request's own L2; a request not tied to an L2 gets 1
    // tick per cycle.
    uint64_t limit = STUCK_CYCLES * ticks_per_cycle(c ? c->domain : nullptr);
    if (now - request->start_tick <= limit) return;
    sim_warning(1, "%ldt: A cache transaction is over %d cycles old!", (long)now, (int)STUCK_CYCLES);
    Cache_trans_print(1, request);
    (*found)++;
}

// Body of the monitor job, which never returns: each round sleeps one period, then reports the
// accesses made since the last report and looks for stuck requests.
void monitor_body(void *)
{
    double last_time = wall_seconds();
    uint64_t last_count = 0, last_cycle = 0;
    for (;;) {
        // Read afresh each round, so a changed period takes effect once the current delay ends.
        uint32_t period = cacheGlobalConfig.monitor_period;
        if (!period) {
            // Parks the job until Cache_start_access_monitor sets it going again; the period is
            // then re-read before anything is reported.
            counter_stop(job_counter(tsim_active_job));
            continue;
        }
        uint64_t tpc = ticks_per_cycle(cacheGlobalConfig.clock);
        current_delay_ticks((uint64_t)period * tpc);
        // Skipping the report leaves the last_ values alone, so the next report covers the whole
        // time since the previous one.
        if (Stop_If_No_Thread_Can_Run(currentMachine)) continue;
        uint64_t cycle = Cache_now() / tpc;
        double now = wall_seconds();
        uint64_t count = cache_access_count;
        SIM_PRINT("Cache: %ld accesses ", (long)(count - last_count));
        SIM_PRINT("in %ld cycles (%.2f seconds) at %ld\n", (long)(cycle - last_cycle), now - last_time,
                  (long)cycle);
        last_count = count;
        last_time = now;
        last_cycle = cycle;
        Cache_check_stuck_requests(Cache_now());
        Bus_sentinel();
    }
}

} // namespace

// Builds one trace line in `text` and returns its length without the terminator. `size` must be at
// least 1, as a full buffer returns size - 1.
size_t Cache_debug_line(char *text, size_t size, CachesTop *top, uint64_t pc, uint64_t ea, uint64_t pa,
                        int32_t bytes, const uint8_t *data, uint32_t req_type, uint32_t op, uint32_t hit_type,
                        uint64_t tick)
{
    size_t n = 0;
    auto add = [&](const char *format, auto... values) {
        // snprintf returns the length it wanted, so a cut piece pushes n to `size` or beyond and
        // later pieces are skipped. With size 256 and n at 250, a 20-character piece makes n 270,
        // and the function returns 255.
        if (n < size) n += (size_t)snprintf(text + n, size - n, format, values...);
    };
    if (quarn_common.print_flags & PRINT_FLAG_SIM_TIME)
        add("%ld", (long)(tick / ticks_per_cycle(cacheGlobalConfig.clock)));
    add(" %.4s-%-6s", ID2Name(cacheReqTypeName, (int32_t)req_type), ID2Name(cacheOpName, (int32_t)op));
    if (req_type != CACHE_REQ_UNCACHED) {
        if (hit_type == CACHE_HIT_MISS_L1)
            add(" MiL1");
        else
            add(" %s", ID2Name(cacheHitTypeName, (int32_t)hit_type));
    }
    add(" pc=0x%016lX/ea=0x%016lX/pa=0x%016lX/sz=%d/tid=%d", (unsigned long)pc, (unsigned long)ea,
        (unsigned long)pa, (int)bytes, top ? (int)top->thread_no : 0);
    bool load = op == CACHE_OP_LOAD || op == CACHE_OP_UC_LD;
    // A store shows its value only for an L1 hit (type 0) or an L1 miss; a load shows it whatever
    // the hit type.
    bool store =
        (op == CACHE_OP_STORE || op == CACHE_OP_UC_STR) && (hit_type == CACHE_HIT_MISS_L1 || hit_type == 0);
    if (data && bytes > 0 && (load || store)) add(" v=%lX", (unsigned long)value_of(data, bytes));
    return n < size ? n : size - 1;
}

void Cache_do_debug(CachesTop *top, uint64_t pc, uint64_t ea, uint64_t pa, int32_t size, const uint8_t *data,
                    uint32_t req_type, uint32_t op, uint32_t hit_type, uint64_t tick)
{
    char text[256];
    Cache_debug_line(text, sizeof text, top, pc, ea, pa, size, data, req_type, op, hit_type, tick);
    // The line goes through "%s" so that its text is never taken as a format.
    sim_do_debug("DCACHE", nullptr, top ? top->thread_state : nullptr, "%s", text);
}

void Cache_debug_l1d_rd_hit(CachesTop *top, const AXD *axd, const uint8_t *data, uint32_t req_type,
                            uint32_t op, uint64_t tick)
{
    Cache_do_debug(top, pc_of(axd), axd->ea, axd->pa, axd->size, data, req_type, op, 0, tick);
}

// Hit and miss differ only in the hit type passed on; the stored value is printed for both.
void Cache_debug_l1d_wr(CachesTop *top, const AXD *axd, const uint8_t *data, uint32_t req_type, uint32_t op,
                        int missed, uint64_t tick)
{
    Cache_do_debug(top, pc_of(axd), axd->ea, axd->pa, axd->size, data, req_type, op,
                   missed ? CACHE_HIT_MISS_L1 : 0, tick);
}

// The one address given fills the pc, ea and pa fields alike.
void Cache_debug_l1i_hit(CachesTop *top, uint64_t address, int32_t size, const uint8_t *data, uint64_t tick)
{
    Cache_do_debug(top, address, address, address, size, data, CACHE_REQ_INSTRUCTION, CACHE_OP_LOAD, 0, tick);
}

void Cache_debug_l1_miss(CacheTrans *r)
{
    // An L1 prefetch carries the byte count to print in pref_tag instead of size.
    int32_t size = r->req_type == CACHE_REQ_L1_PREFETCH ? r->pref_tag : r->size;
    Cache_do_debug(r->top, r->pc, r->ea, r->pa, size, r->data, r->req_type, r->op, r->hit_type,
                   r->start_tick);
}

// No pc and no data are passed, so the line shows pc 0 and has no value field.
void Cache_debug_l2_pref(CacheTrans *r)
{
    Cache_do_debug(r->top, 0, r->ea, r->pa, r->pref_tag, nullptr, r->req_type, r->op, r->hit_type,
                   r->start_tick);
}

void Cache_debug_uc_trans(CacheTrans *r)
{
    Cache_do_debug(r->top, r->pc, r->ea, r->pa, r->size, r->data, r->req_type, r->op, r->hit_type,
                   r->start_tick);
}

void Cache_trans_print(int level, const CacheTrans *r)
{
    Dump_print(level, "<%p>:0x%016lX/0x%016lX/%d %s-%-6s t=%ldt c=%d/%d\n", (const void *)r,
               (unsigned long)r->ea, (unsigned long)r->pa, (int)r->size,
               ID2Name(cacheReqTypeName, (int32_t)r->req_type), ID2Name(cacheOpName, (int32_t)r->op),
               (long)r->start_tick, (int)r->core, (int)r->slice);
}

// Returns how many requests in the L2s' pools are over the limit, each also printed. The tick
// argument is ignored because print_stuck reads the current time itself; without L2s the result is
// 0.
uint32_t Cache_check_stuck_requests(uint64_t)
{
    uint32_t found = 0;
    if (auto *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]))
        for (uint32_t k = 0; k < cacheGlobalConfig.num_l2s; k++)
            if (l2s[k].trans_pool) FastMalloc_Dump(l2s[k].trans_pool, print_stuck, &found);
    return found;
}

void Cache_start_access_monitor(GenericMachine *machine)
{
    if (very_quiet_mode || very_very_quiet_mode || !machine || !machine->tsim) return;
    // Another machine's job handle is dropped, not stopped, so that a new job is made on this
    // machine's tsim.
    if (monitor.machine != machine) monitor = {machine, nullptr};
    if (cacheGlobalConfig.monitor_period > 0) {
        if (monitor.job)
            job_set(monitor.job, 0);
        else
            monitor.job = job_new(machine->tsim, "cache-monitor", monitor_body, machine);
    }
    // With period 0 a running monitor parks itself on its own counter at its next look.
}

// Clears the record only and does not stop the job; the next start with a nonzero period creates a
// new one.
void Cache_forget_access_monitor(void)
{
    monitor = {};
}

// Each bit of `select` picks a level: 0x1 instruction caches, 0x2 L1 data caches, 0x4 L2, 0x8 L3,
// 0x10 L4. So 0x5 dumps the instruction caches and the L2s, and 0x1F dumps all five. Nothing is
// dumped, whatever the level, until the L2 array exists.
void Cache_dump_contents(GenericMachine *machine, uint64_t select, uint64_t with_data)
{
    auto *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]);
    if (!l2s) return;
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    int data = with_data ? 1 : 0;
    // Runs on across the L2s rather than restarting: with 2 cores in each L2, the second core of
    // L2 1 is printed as 3.
    uint32_t core = 0;
    for (uint32_t k = 0; k < g.num_l2s; k++) {
        L2Cache *l2 = l2s + k;
        for (uint32_t m = 0; m < l2->num_cores; m++, core++) {
            if ((select & 0x1) && l2->icaches[m] && l2->icaches[m]->array) {
                Dump_print(0, ":::Contents of ICache %d:::\n", (int)core);
                Cache_core_dump_contents(machine, l2->icaches[m]->array, data, l1cache_dataless);
            }
            if ((select & 0x2) && l2->l1caches[m] && l2->l1caches[m]->array) {
                Dump_print(0, ":::Contents of L1 cache %d:::\n", (int)core);
                Cache_core_dump_contents(machine, l2->l1caches[m]->array, data, l1cache_dataless);
            }
        }
        if (select & 0x4)
            for (uint32_t s = 0; s < l2->config->num_slices; s++) {
                Dump_print(0, ":::Contents of L2 cache %d (slice %d):::\n", (int)k, (int)s);
                Cache_core_dump_contents(machine, l2->slices[s].array, data, l2cache_dataless);
            }
    }
    if (select & 0x8)
        if (auto *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]))
            for (uint32_t j = 0; j < g.num_l3s; j++)
                for (uint32_t s = 0; s < l3s[j].config->num_slices; s++) {
                    Dump_print(0, ":::Contents of L3 cache %d (slice %d):::\n", (int)j, (int)s);
                    // The L3s go by the same dataless setting as the L2s.
                    Cache_core_dump_contents(machine, l3s[j].slices[s].array, data, l2cache_dataless);
                }
    if (select & 0x10) L4Cache_dump_contents(machine, data);
}

void Cache_dump(void *) {}

void Cache_dump_one(ThreadState *) {}
