// Costs of the caches' bus path on the chip bus: one coherence decision (a snoop-table look-up),
// one command's round trip (gate, pacing, command port, address phase with two snoopers,
// combined response to every agent, wake-up of the sender, release), and one line read through
// the memory agent (address phase, the memory's answer, arbitration and delivery of the data).
#include <benchmark/benchmark.h>

#include "bench_chip.h"
#include "cache/cache_bus.h"
#include "cache/cache_config.h"
#include "cache/coherence.h"
#include "fabric/memory_unit.h"
#include "kernel/counter.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/tsim.h"

namespace
{

// Measures the bus path at two levels. The decision benchmark only reads the snoop table. The
// other two register three agents on a bus and start a job that issues transactions from the first
// of them; the bus calls back into snoop, cresp and data, and the last two wake the job that owns
// the transaction. The bus, the kernel and the gates must exist before that job starts.
void BM_SnoopDecision(benchmark::State &state)
{
    // The protocol is chosen through globals, so they are set before the fix call that acts on
    // them.
    cacheGlobalConfig.coherence_protocol = COHERENCE_DRAVO;
    cacheGlobalConfig.flags1 = CACHE_INSTANT_WR_INV;
    CacheConfig unit{};
    Cache_coherence_protocol_fix(&unit);
    uint32_t request = 0, line = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        const CoherenceCell &cell = l2cSnpTable[request][line];
        sum += cell.resp + cell.state;
        request = (request + 7) % COH_SNOOP_ROWS;
        line = (line + 5) % CSTATE_COUNT;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SnoopDecision);

// Its address is registered with the bus and comes back as the unit argument of the callbacks, so
// it must not move while the bus is in use.
struct Side {
    CacheBusSide side{};
};
void snoop(void *unit, BusTrans *trans)
{
    Side *s = static_cast<Side *>(unit);
    // Each agent answers in its own slot, so one answer does not overwrite another.
    BusTrans_resp(trans, s->side.bus, s->side.agent) = RESP_NULL;
}
void cresp(void *unit, BusTrans *trans)
{
    // The combined response reaches the other agents too; only the one that issued the transaction
    // may wake its job.
    if (trans->agent == static_cast<Side *>(unit)->side.agent) job_set(trans->job, 0);
}
void data(void *unit, BusTrans *trans, uint32_t bytes)
{
    // Bytes are added before the test, so the wake-up comes with the delivery that completes the
    // line. With 32-byte deliveries, a 128-byte read would wake on the fourth.
    trans->received = (uint16_t)(trans->received + bytes);
    if (trans->agent == static_cast<Side *>(unit)->side.agent && trans->received >= trans->size)
        job_set(trans->job, 0);
}
void done(void *, BusTrans *) {}

struct Loop {
    Side *requester;
    int64_t commands;
};
void sender(void *argument)
{
    Loop *loop = static_cast<Loop *>(argument);
    CacheBusSide *side = &loop->requester->side;
    for (int64_t i = 0; i < loop->commands; i++) {
        BusTrans *trans = Cache_create_btrans(side->bus, side->agent, BREQ_KILL, (uint64_t)i << 7, 128, 0);
        // A non-zero result means the command was not sent; the same transaction is offered again
        // after a delay.
        while (Cache_send_bus_cmd(side, trans, BUS_PRIORITY_READ))
            Cache_send_bus_try_delay(side);
        Cache_end_btrans(side->bus, side->agent, trans);
    }
}

void BM_BusCommandRoundTrip(benchmark::State &state)
{
    const int64_t commands = 100000;
    GenericMachine machine{};
    bench_single_chip(machine, "bench-bus");
    // The kernel has to be in place before the bus and the gates, which are built on it.
    machine.tsim = tsim_new("bench");
    BusModel *bus = Bus_new(&machine, 0, 0, 0, 3, 0, 0);
    Side sides[3];
    for (Side &s : sides) {
        s.side.bus = bus;
        s.side.agent = (uint32_t)Bus_register_core(bus, &s, "L2", 1, 1, &s.side.cmd_port, snoop, 0, cresp, 0,
                                                   data, 1, done);
        s.side.pacer.gate = pgate_new(machine.tsim, 1);
        s.side.send_breq_delay = 2;
        s.side.min_breq_gap = 4;
        s.side.cycle = 1;
    }
    for (auto _ : state) {
        // The job holds a pointer to this local, which stays valid because tsim_run drives the job
        // before the iteration ends.
        Loop loop = {&sides[0], commands};
        job_new(machine.tsim, "sender", sender, &loop);
        tsim_run(machine.tsim, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_BusCommandRoundTrip)->Unit(benchmark::kMillisecond);

void reader(void *argument)
{
    Loop *loop = static_cast<Loop *>(argument);
    CacheBusSide *side = &loop->requester->side;
    for (int64_t i = 0; i < loop->commands; i++) {
        // The mask keeps the reads within 4,096 lines, 512 KB, after which the addresses repeat.
        BusTrans *trans = Cache_create_btrans(side->bus, side->agent, BREQ_READ, (uint64_t)(i & 0xfff) << 7, 128, 0);
        while (Cache_send_bus_cmd(side, trans, BUS_PRIORITY_READ))
            Cache_send_bus_try_delay(side);
        // The combined response also wakes this job, so a wake-up alone does not prove that the
        // data has come; the byte count decides.
        while (trans->received < trans->size)
            counter_stop(&trans->job->counter);
        Cache_end_btrans(side->bus, side->agent, trans);
    }
}

// Reads served by the memory agent: the floor of every cache miss in the timed modes.
void BM_BusReadThroughMemoryAgent(benchmark::State &state)
{
    const int64_t reads = 20000;
    GenericMachine machine{};
    bench_single_chip(machine, "bench-bus-read");
    machine.tsim = tsim_new("bench");
    BusModel *bus = Bus_new(&machine, 0, 0, 1 << 20, 3, 0, 0);
    // The snoopers supply no data, so without this agent the reader would wait forever.
    MuModel *memory = MU_attach(&machine, bus, 0);
    Side sides[3];
    for (Side &s : sides) {
        s.side.bus = bus;
        s.side.agent = (uint32_t)Bus_register_core(bus, &s, "L2", 1, 1, &s.side.cmd_port, snoop, 0, cresp, 0,
                                                   data, 1, done);
        s.side.pacer.gate = pgate_new(machine.tsim, 1);
        s.side.cycle = 1;
    }
    for (auto _ : state) {
        Loop loop = {&sides[0], reads};
        job_new(machine.tsim, "reader", reader, &loop);
        tsim_run(machine.tsim, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * reads);
    (void)memory;
}
BENCHMARK(BM_BusReadThroughMemoryAgent)->Unit(benchmark::kMillisecond);

} // namespace
