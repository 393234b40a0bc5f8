// A whole "myrrin" machine for the coprocessor tests: its first chip and thread, an instruction
// record of that thread for the request entry, PBICs made on the chip, requests built from a
// register value and a request block, and runs of the machine's event kernel.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "support/built_machine.h"
#include "coproc/cop.h"
#include "coproc/pbic.h"
#include "isa/hooks/coprocessor.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/mcm.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"

constexpr uint64_t PBIC_BASE = 0x6000000000ULL;
constexpr uint64_t PBIC_END = 0x6000003FFFULL;

// The first address past the memory that holds address 0.
inline uint64_t ram_end(PBICState *pbic)
{
    MapListElement *e = MapList_SearchByAddr(pbic->chip->mbus->memory_map->map_list, 0);
    return e ? e->end + 1 : 0;
}

class CoprocMachine
{
  public:
    explicit CoprocMachine(const BuiltMachine::Configure &configure = {}) : built("cop", configure)
    {
        machine = built.machine;
        if (!machine) return;
        chip = machine->mcms[0];
        thread = GenericMachine__Thread(machine, 0);
        INITIAL_IOP(&iop, thread);
    }

    PBICState *pbic(int32_t ci = 5, uint64_t base = PBIC_BASE, uint64_t end = PBIC_END)
    {
        return new_pbic(chip, next_index++, ci, base, end);
    }

    // A request as icswx hands it on: RS gives CT and directive, the block its bytes.
    int signal(uint32_t rs, const uint8_t *block = nullptr)
    {
        CRB request{};
        if (block) memcpy(request.image, block, sizeof request.image);
        request.ct = (uint8_t)((rs >> 16) & 0x3F);
        request.msb = 0x84;
        request.ccw = 0x84000000u | (rs & 0xFFFFFF);
        return Signal_Coprocessor(&iop, &request);
    }

    // Runs the machine's kernel for the ticks (the engine jobs serve their queues).
    void run_ticks(uint64_t ticks) { ::run_ticks(machine, ticks); }

    BuiltMachine built;
    GenericMachine *machine = nullptr;
    MCM *chip = nullptr;
    ThreadState *thread = nullptr;
    IOPDesc iop;
    int32_t next_index = 0;
};

// Allocation hooks that count the live blocks of each type name while installed.
class LiveBlocks
{
  public:
    LiveBlocks() { mm_change_functions(tracked_free, tracked_malloc, tracked_zalloc, nullptr); }
    ~LiveBlocks()
    {
        mm_change_functions(nullptr, nullptr, nullptr, nullptr);
        blocks().clear();
    }
    int count(const std::string &type)
    {
        int n = 0;
        for (const auto &block : blocks())
            n += block.second == type;
        return n;
    }

  private:
    static std::map<void *, std::string> &blocks()
    {
        static std::map<void *, std::string> live;
        return live;
    }
    static void *tracked_malloc(size_t size, size_t, const char *type, const char *, int)
    {
        void *p = malloc(size ? size : 1);
        blocks()[p] = type ? type : "";
        return p;
    }
    static void *tracked_zalloc(size_t size, size_t, const char *type, const char *, int)
    {
        void *p = calloc(1, size ? size : 1);
        blocks()[p] = type ? type : "";
        return p;
    }
    static void tracked_free(void *p, const char *, int)
    {
        blocks().erase(p);
        free(p);
    }
};
