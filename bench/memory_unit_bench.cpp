// Costs of the memory controller with its DRAM model: bus reads and writes served through the
// command list, queues, reorder job, sequencer and data return (requests per host second, with
// four requesters keeping the queues busy), the same traffic through a memory-side cache and
// through the address translation unit, and the kernel running past an idle controller, whose
// jobs all sleep (simulated ticks per host second).
#include <benchmark/benchmark.h>

#include "../tests/fabric/bus_trans_fixture.h"
#include "bench_chip.h"
#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/memory_unit.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "kernel/tsim.h"
#include "runtime/fast_malloc.h"

namespace
{

struct Requester {
    BusModel *bus;
    BusAgent *agent = nullptr;
    int64_t requests = 0;
    uint64_t base = 0;
};

void snoop(void *unit, BusTrans *t)
{
    Requester *r = static_cast<Requester *>(unit);
    BusTrans_resp(t, r->bus, r->agent->number) = RESP_NULL;
}
void cresp(void *unit, BusTrans *t)
{
    if (t->agent == static_cast<Requester *>(unit)->agent->number) job_set(t->job, 0);
}
void data(void *unit, BusTrans *t, uint32_t bytes)
{
    t->received = (uint16_t)(t->received + bytes);
    if (t->agent == static_cast<Requester *>(unit)->agent->number && t->received >= t->size)
        job_set(t->job, 0);
}
void sent(void *unit, BusTrans *t)
{
    if (t->agent == static_cast<Requester *>(unit)->agent->number) job_set(t->job, 0);
}

// Three reads for every write over 4 MB, retried until the controller takes them.
void requester_body(void *argument)
{
    Requester *r = static_cast<Requester *>(argument);
    for (int64_t i = 0; i < r->requests;) {
        const bool write = (i & 3) == 3;
        BusTrans *t = new_trans(r->bus, (uint16_t)r->agent->number, write ? BREQ_WR_KILL : BREQ_READ,
                                (r->base + (uint64_t)i * 0x1480) & 0x3FFF80, 128);
        t->job = tsim_active_job;
        t->start = tsim_now();
        port_send_ptr(r->agent->cmd_port, nullptr, t);
        counter_stop(&t->job->counter);
        if (t->retry) {
            Bus_release_trans(t);
            current_delay_ticks(8);
            continue;
        }
        if (write) {
            Bus_send_data(r->agent, t, t->size);
            counter_stop(&t->job->counter);
        } else {
            while (t->received < t->size)
                counter_stop(&t->job->counter);
        }
        Bus_release_trans(t);
        i++;
    }
}

// The controller's options a benchmark turns on.
enum Options { PLAIN = 0, MCACHE = 1, XLATE = 2 };

struct Setup {
    GenericMachine machine{};
    BusModel *bus = nullptr;
    Requester requesters[4];
    explicit Setup(int options = PLAIN)
    {
        bench_single_chip(machine, "bench-mu");
        machine.tsim = tsim_new("bench");
        currentMachine = &machine; // the memory-side cache's arrays read the current machine's clock
        for (const char *clock : {"mu/frequency", "mu/pin_frequency", "dram/frequency", "bus/frequency"})
            PropertyList__UpdatePropertyValue(machine.property_list, clock, "1/1", nullptr, 1);
        PropertyList__UpdatePropertyValue(machine.property_list, "memory_size", "0x400000", nullptr, 1);
        if (options & MCACHE) {
            PropertyList__UpdatePropertyValue(machine.property_list, "mcache/size", "256K", nullptr, 1);
            PropertyList__UpdatePropertyValue(machine.property_list, "mcache/write_fill", "1", nullptr, 1);
        }
        if (options & XLATE)
            PropertyList__UpdatePropertyValue(machine.property_list, "mu/do_sw_xlate", "1", nullptr, 1);
        bus = Bus_new(&machine, 0, 0, 0x400000, 4, 0, 0);
        for (Requester &r : requesters) {
            r.bus = bus;
            Bus_register_core(bus, &r, "L2", 1, 1, &r.agent, snoop, 0, cresp, 0, data, 1, sent);
        }
        MU_config_init(nullptr, &machine, nullptr);
        MU_fix(nullptr, &machine);
    }
};

// Argument: the options (0 plain, 1 memory-side cache, 2 translation unit).
void BM_MuTimedReadsAndWrites(benchmark::State &state)
{
    const int64_t per_requester = 5000;
    Setup s((int)state.range(0));
    uint64_t base = 0;
    for (auto _ : state) {
        for (Requester &r : s.requesters) {
            r.requests = per_requester;
            r.base = base += 0x80;
            job_new(s.machine.tsim, "requester", requester_body, &r);
        }
        uint32_t stop = 0;
        tsim_run(s.machine.tsim, &stop);
    }
    state.SetItemsProcessed(state.iterations() * per_requester * 4);
}
BENCHMARK(BM_MuTimedReadsAndWrites)->Arg(PLAIN)->Arg(MCACHE)->Arg(XLATE)->Unit(benchmark::kMillisecond);

void idle_until(void *argument)
{
    current_delay_to_tick(*static_cast<uint64_t *>(argument));
}

void BM_MuIdleTicks(benchmark::State &state)
{
    const uint64_t ticks = 10000000;
    Setup s;
    for (auto _ : state) {
        uint64_t until = s.machine.tsim->now + ticks;
        job_new(s.machine.tsim, "idle", idle_until, &until);
        uint32_t stop = 0;
        tsim_run(s.machine.tsim, &stop);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)ticks);
}
BENCHMARK(BM_MuIdleTicks)->Unit(benchmark::kMillisecond);

} // namespace
