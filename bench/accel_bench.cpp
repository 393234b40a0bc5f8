// The accelerator attach unit: one translation of an AFU effective address with relocation on (the
// segment-table search, the borrowed thread's SLB and registers saved and restored, the page walk);
// a 4 KB copy by the memory-copy AFU through the service layer; and the AFU cycle of a slice whose
// AFU runs over TCP on the loopback address, which is one blocking round trip.
#include <benchmark/benchmark.h>

#include <cstring>

#include "../tests/accel/afu_test_server.h"
#include "../tests/support/built_machine.h"
#include "accel/kepl.h"
#include "accel/psl_interface.h"
#include "kernel/delay.h"
#include "kernel/hooks/domain_ticks.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "memory/memory_map.h"
#include "mmu/page_table.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"

namespace
{

constexpr uint64_t P1 = 0x3FE000000000ULL, P2 = 0x3FF000000000ULL;
constexpr uint64_t AFU_HZ = 500000000;

struct Machine {
    Machine()
        : built("accel-bench", [](BuiltMachine &b) {
              b.set("memory_size", "64M");
              b.set("machine_option/MEMORY_OVERFLOW", "FALSE");
          })
    {
        chip = built.machine->mcms[0];
        thread = GenericMachine__Thread(built.machine, 0);
        kepl_create(chip, P1, P2, 1);
        unit = static_cast<KEPL *>(chip->kepl1);
    }
    void store(uint64_t address, uint64_t value)
    {
        Write_Mapped_Memory_Reg(thread->memory_client, address, 8, value, 0);
    }
    uint64_t p2(uint64_t offset)
    {
        uint64_t value = 0;
        G_MMAPI_KEPL_PRIV2.read(nullptr, unit, offset, &value, 8);
        return value;
    }
    void p2_write(uint64_t offset, uint64_t value)
    {
        G_MMAPI_KEPL_PRIV2.write(nullptr, unit, offset, value, 8);
    }
    uint64_t ticks_per_afu_cycle()
    {
        return unit->afu[0]->domain ? TD_ticks_per_cycle(unit->afu[0]->domain) : 1;
    }

    BuiltMachine built;
    MCM *chip = nullptr;
    ThreadState *thread = nullptr;
    KEPL *unit = nullptr;
};

void BM_KeplTranslate(benchmark::State &state)
{
    Machine m;
    constexpr uint64_t HTAB = 0x1000000, TABLE = 0x5000, EA = 0x20001234;
    auto map = [&](uint64_t vsid, uint64_t ea, uint64_t rpn) {
        const uint64_t group = HTAB + (((vsid ^ ((ea >> 12) & 0xFFFF)) << 7) & 0x3FF80);
        m.store(group, vsid << 12 | ((ea >> 16) & 0xF80) | PTE_V);
        m.store(group + 8, rpn | 0x2);
    };
    m.unit->p1[0].PSL_SR_An = 0x9000000000000010ULL;
    m.unit->p1[0].PSL_SDR_An = HTAB;
    m.unit->p2[0].SSTP1_An = 0x0000010000000000ULL | TABLE | 1;
    map(0x1000, TABLE, TABLE);
    map(0x2222, EA, 0x300000);
    kepl_sste_kyx_format = 1;
    m.store(TABLE, (EA & ~0xFFFFFFFULL) | 0x8000000);
    m.store(TABLE + 8, 0x2222ULL << 12);
    uint64_t pa = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kepl_EA2PA(m.unit, 0, EA, &pa, 8, 0));
    }
    if (pa != 0x300234) state.SkipWithError("the translation failed");
}
BENCHMARK(BM_KeplTranslate);

// One 4 KB copy per iteration: enable, start by register 0, run until the slice is back in RESET.
void BM_MemcopyFourKilobytes(benchmark::State &state)
{
    Machine m;
    kepl_attach(m.chip, 0, AFU_HZ, 2);
    const uint64_t step = 64 * m.ticks_per_afu_cycle();
    m.store(0x5000, 0x10000);
    m.store(0x5008, 0x20000);
    m.p2_write(0xA0, 0x5000);
    uint64_t cycles = 0;
    for (auto _ : state) {
        m.p2_write(0x90, 0);
        m.p2_write(0x90, 0x1000000000000000ULL);
        while (m.p2(0x90) != 0x9000000000000000ULL)
            run_ticks(m.built.machine, step), cycles += 64;
        m.p2_write(0x2000000, 4096);
        while (m.p2(0x90) != 0x1800000000000000ULL)
            run_ticks(m.built.machine, step), cycles += 64;
    }
    state.counters["afu_cycles_per_copy"] = benchmark::Counter((double)cycles / (double)state.iterations());
    state.SetBytesProcessed((int64_t)state.iterations() * 4096);
}
BENCHMARK(BM_MemcopyFourKilobytes)->Unit(benchmark::kMicrosecond);

// AFU cycles of an enabled socket slice; each is one message and its answer over the loopback.
void BM_SocketSliceCycle(benchmark::State &state)
{
    AfuTestServer server({});
    Machine m;
    char *host = strdup("localhost");
    if (server.port <= 0 || !kepl_connect(m.chip, 0, AFU_HZ, host, server.port)) {
        state.SkipWithError("no AFU server");
        return;
    }
    m.p2_write(0xA0, 0x5000);
    m.p2_write(0x90, 0x1000000000000000ULL);
    const uint64_t cycles = 1000;
    for (auto _ : state)
        run_ticks(m.built.machine, cycles * m.ticks_per_afu_cycle());
    state.SetItemsProcessed((int64_t)(state.iterations() * cycles));
}
BENCHMARK(BM_SocketSliceCycle)->Unit(benchmark::kMillisecond);

} // namespace
