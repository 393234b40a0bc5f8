// The dirty-address table check that every physical access of a hardware thread makes: with no
// memory-controller record, with records that do not enable the chip, and with an enabled table
// that the address misses.
#include <benchmark/benchmark.h>

#include "bench_chip.h"

#include "coproc/nest/mc_scom_regs.h"
#include "mmu/data_path_hooks.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"

namespace
{

struct BenchChip {
    GenericMachine machine{};
    ProcessorState core{};
    ThreadState thread{};
    MCM *chip = nullptr;

    BenchChip()
    {
        chip = bench_single_chip(machine, "dirty-table-bench");
        thread.processor = &core;
        thread.mcm = chip;
    }
    ~BenchChip()
    {
        MemoryMap *map = chip->mbus->memory_map;
        MemMap_DeleteAll(map);
        MemMap_DeleteMap(map);
        MCM__Quit(chip);
        Quit_Machine_Time_Domain(&machine.time_domains);
        QUARN_FREE(machine.mcms);
        PropertyList__Delete(machine.property_list);
        FORGET_STRING(machine.name);
    }
};

// state.range(0): 0 no record, 1 eight records for other chips, 2 one enabled table missed.
void BM_DirtyTableCheck(benchmark::State &state)
{
    BenchChip b;
    if (state.range(0) >= 1)
        for (uint32_t i = 0; i < 8; i++)
            mc_scom_write(mc_scom_find(b.chip, i >> 1, i & 1), MC_SCOM_TABLE_CONTROL, 0x4000000000000000ULL);
    if (state.range(0) == 2) {
        mc_scom_registers_s *set = mc_scom_find(b.chip, 0, 0);
        mc_scom_write(set, MC_SCOM_TABLE_BASE, 0x0000001000000000ULL);
        mc_scom_write(set, MC_SCOM_TABLE_CONTROL, 0x8000000000000000ULL);
    }
    uint64_t pa = 0x100000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mc_dirty_table_hit(&b.thread, pa));
        pa += 8;
    }
}
BENCHMARK(BM_DirtyTableCheck)->Arg(0)->Arg(1)->Arg(2);

} // namespace
