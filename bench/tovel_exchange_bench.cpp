// The external core-model driver's per-cycle cost: the translation of a core record with a request,
// a castout and a fabric request and of the nest's replies; a translation of a known page; and the
// semaphore handshake of one cycle against a partner that mirrors it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "trace/perfcore/tovel_block.h"
#include "trace/perfcore/tovel_driver.h"
#include "trace/perfcore/tovel_remap.h"
#include "trace/scratch_area.h"

namespace
{

// Answers true to each probe, load and purge question and drops fatal errors, so the benchmark
// times the driver's own translation with no cache model behind it.
struct BenchCB : PerfCoreCB {
    bool probeL2(unsigned, unsigned, unsigned, unsigned long, eL2_States, unsigned) override { return true; }
    bool probeL3(unsigned, unsigned, unsigned, unsigned long, eL3_States) override { return true; }
    bool loadL2(unsigned, unsigned, unsigned, unsigned long, eL2_States, unsigned, std::vector<unsigned long>,
                unsigned char) override
    {
        return true;
    }
    bool loadL3(unsigned, unsigned, unsigned, unsigned long, eL3_States, std::vector<unsigned long>,
                unsigned char) override
    {
        return true;
    }
    bool canPurgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    bool purgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    bool canPurgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    bool purgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    void fatalError(const std::string &) override {}
};

void BM_TovelSignalsOfOneCycle(benchmark::State &state)
{
    BenchCB cb;
    std::unique_ptr<TovelSharedBlock> block(new TovelSharedBlock());
    Tovel_Driver d;
    d.mCB = &cb;
    d.ss = block.get();
    TovelCoreRecord &c = block->tovel_to_L3fab;
    c.L2_L3_valid = c.L2_CO_valid = c.L2_FB_valid = 1;
    c.L2_L3_cmd = 3;
    c.L2_CO_cmd = 2;
    c.L2_FB_cmd = 1;
    for (auto _ : state) {
        c.L2_L3_RCid = c.L2_FB_RCid = c.L2_CO_RCid = (uint32_t)(state.iterations() & 7);
        d.read_core_signals_L3();
        cb.mL3Resp.mValid = cb.mFabResp.mValid = cb.mL2COResp.mValid = 1;
        d.set_nest_signals_L3();
        benchmark::DoNotOptimize(block->L3fab_to_tovel);
    }
}
BENCHMARK(BM_TovelSignalsOfOneCycle);

void BM_TovelRemapKnownPage(benchmark::State &state)
{
    TovelRemapTable table;
    TovelRemap r(&table, 1, nullptr, nullptr);
    r.configure(1, 1, 0, 128, 0x200000000ul, 0x10200, nullptr);
    // Warms the table with 4,096 addresses 128 bytes apart, 0 through 0x7FF80, so the timed calls
    // ask for addresses already seen.
    for (uint64_t page = 0; page < 4096; page++)
        r.remapAddr(page * 128, 1);
    uint64_t a = 0;
    for (auto _ : state) {
        // The step is 33 units of 128 bytes and the mask wraps at 0x80000, the end of the warmed
        // range: 0x7FE00 + 0x1080 = 0x80E80 becomes 0xE80. As 33 is odd, all 4,096 addresses come
        // up before one repeats.
        a = (a + 0x1080) & 0x7FFFF;
        benchmark::DoNotOptimize(r.remapAddr(a, 1));
    }
}
BENCHMARK(BM_TovelRemapKnownPage);

// The driver's half of a cycle's handshake against a thread that plays the wrapper's half.
void BM_TovelHandshakeOfOneCycle(benchmark::State &state)
{
    // The process id keeps two runs at the same time from using one name.
    std::string p = "/tmp/tovel_exchange_bench." + std::to_string(getpid());
    std::vector<char> name(p.begin(), p.end());
    name.push_back(0);
    shmArea area(name.data(), (int)TOVEL_BLOCK_SIZE, TOVEL_SEMAPHORES);
    if (!area.valid) {
        state.SkipWithError("no semaphore set");
        return;
    }
    // Comes before the thread starts, since both loops open with a wait for a semaphore that the
    // other loop raises at the end of its round.
    Tovel_start_semaphores(area);
    std::atomic<bool> stop{false};
    // Mirrors the driver's loop: takes nest_set, raises nest_read, takes core_read, raises
    // core_set. A nonzero return from semDec() ends it.
    std::thread wrapper([&] {
        while (!stop) {
            if (area.semDec(sema_nest_set, 5)) break;
            area.semInc(sema_nest_read);
            if (stop || area.semDec(sema_core_read, 5)) break;
            area.semInc(sema_core_set);
        }
    });
    for (auto _ : state) {
        area.semDec(sema_core_set, 5);
        area.semInc(sema_core_read);
        area.semDec(sema_nest_read, 5);
        area.semInc(sema_nest_set);
    }
    // The flag goes up before the two semaphores: whichever wait the thread sits in then returns
    // and finds stop set, where the reverse order could let it use up both counts and wait again.
    stop = true;
    area.semInc(sema_nest_set);
    area.semInc(sema_core_read);
    // Joined before return because the thread refers to area and stop, which are locals here.
    wrapper.join();
}
BENCHMARK(BM_TovelHandshakeOfOneCycle);

} // namespace
