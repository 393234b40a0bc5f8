// The eDRAM model's cost per request: one requester job sending high-priority reads over the
// banks of one slice, each read queued, issued by the slice's job and waking the requester.
#include <benchmark/benchmark.h>

#include <cstring>

#include "cache/cache_q.h"
#include "cache/shared/edram.h"
#include "kernel/job.h"
#include "kernel/tsim.h"

namespace
{

// Each iteration builds a fresh simulation, configuration and model with the timer paused, so the
// measured part is the tsim_run in which the requester job issues its reads. The requester, the
// statistics and the configuration are locals handed over by pointer, so they have to stay in
// scope until the model and the simulation are deleted.
constexpr int64_t kReads = 100000;

struct Requester {
    EDramTop *top;
    CacheQEntry entry;
};

void send_reads(void *argument)
{
    auto *r = static_cast<Requester *>(argument);
    for (int64_t i = 0; i < kReads; i++) {
        // Steps one 128-byte line per read, matching line_shift_bits = 7: read 3 goes to 0x180.
        r->entry.pa = (uint64_t)i * 128;
        EDram_recv_hi_rd(r->top, &r->entry, nullptr);
    }
}

EDramConfig bench_config()
{
    EDramConfig c;
    std::memset(&c, 0, sizeof c);
    c.num_slices = 1;
    c.line_shift_bits = 7;
    c.slice_data_width = 16;
    c.banks_per_slice = 16;
    c.banks_per_set = 1;
    c.high_group_size = 4;
    c.hi_rd_q_size = 12;
    c.lo_rd_q_size = 8;
    c.wr_q_size = 8;
    c.bypass_delay = c.cc_delay = 6;
    c.data_out_delay = 7;
    c.tCK = 1;
    c.tCMD = 3;
    c.tC2D = 2;
    c.tC2W = 1;
    c.tRFC = 20;
    c.tREFI = 2080;
    // The trailing () zeroes the 16 delays, one per bank; the caller has to free the array.
    c.bank_delay = new uint32_t[16]();
    EDram_config_fix(&c, 128);
    return c;
}

void BM_EDramHighPriorityRead(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        tsim_s *tsim = tsim_new("bench");
        EDramConfig c = bench_config();
        // Keeps the array's address, because the field is cleared before EDram_delete and the
        // array is freed here.
        uint32_t *delays = c.bank_delay;
        EDramStats stats;
        EDram_stats_init(&stats, &c);
        EDramTop *top = EDram_new(&c, &stats, tsim);
        Requester r{top, {}};
        r.entry.job = job_new(tsim, "requester", send_reads, &r);
        state.ResumeTiming();
        tsim_run(tsim, nullptr);
        state.PauseTiming();
        c.bank_delay = nullptr; // the bench's own array
        EDram_delete(top);
        delete[] delays;
        tsim_free(tsim);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_EDramHighPriorityRead)->Unit(benchmark::kMillisecond);

} // namespace
