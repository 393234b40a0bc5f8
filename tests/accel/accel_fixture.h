// A whole "myrrin" machine for the attach-unit tests: its first chip and thread, units made on the
// chip, accesses through the two windows' device operations, guest memory written through the
// thread's memory client, and runs of the machine's event kernel.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "accel/kepl.h"
#include "accel/psl_interface.h"
#include "accel/stub_afu.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "memory/memory_map.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "runtime/debug.h"
#include "runtime/stop.h"
#include "support/built_machine.h"

constexpr uint64_t P1_BASE = 0x3FE000000000ULL;
constexpr uint64_t P2_BASE = 0x3FF000000000ULL;
constexpr uint64_t P1_BASE_2 = 0x3FD000000000ULL;
constexpr uint64_t P2_BASE_2 = 0x3FC000000000ULL;

// The global switches are process-wide: every test starts from their values after a creation with
// the Ervik options, and leaves them so.
class SwitchGuard
{
  public:
    SwitchGuard()
        : saved{kepl_enable_new_features, kepl_sste_kyx_format, kepl_vemo_spec_011, kepl_vemo_spec_012_es}
    {
    }
    ~SwitchGuard()
    {
        kepl_enable_new_features = saved[0];
        kepl_sste_kyx_format = saved[1];
        kepl_vemo_spec_011 = saved[2];
        kepl_vemo_spec_012_es = saved[3];
    }

  private:
    int saved[4];
};

class AccelMachine
{
  public:
    explicit AccelMachine(const BuiltMachine::Configure &configure = {})
        : built("kepl", [&configure](BuiltMachine &b) {
              b.set("memory_size", "512M");
              // Addresses no device covers fail instead of reaching the overflow agent.
              b.set("machine_option/MEMORY_OVERFLOW", "FALSE");
              if (configure) configure(b);
          })
    {
        machine = built.machine;
        if (!machine) return;
        chip = machine->mcms[0];
        thread = GenericMachine__Thread(machine, 0);
    }

    KEPL *unit(int which = 1) { return static_cast<KEPL *>(which == 1 ? chip->kepl1 : chip->kepl2); }
    // A unit at the example bases (the second one at its own bases).
    bool create(int32_t slices = 4)
    {
        const bool first = !chip->kepl1;
        return kepl_create(chip, first ? P1_BASE : P1_BASE_2, first ? P2_BASE : P2_BASE_2, slices) == 1;
    }
    // type 1 programmable (stub), 2 memory-copy (stub).
    bool attach(int32_t slice, int32_t type = 1, uint64_t frequency = 500000000)
    {
        return kepl_attach(chip, slice, frequency, type) == 1;
    }
    StubAFU *stub(int32_t slice, int which = 1)
    {
        KEPL_AFU *afu = unit(which)->afu[slice];
        return afu ? dynamic_cast<StubAFU *>(afu->in_afu) : nullptr;
    }

    // Accesses through the windows' device operations (the unit is the instance).
    bool p1_read(uint64_t offset, uint64_t *value, int length = 8, int which = 1)
    {
        return G_MMAPI_KEPL_PRIV1.read(nullptr, unit(which), offset, value, length) != 0;
    }
    bool p1_write(uint64_t offset, uint64_t value, int length = 8, int which = 1)
    {
        return G_MMAPI_KEPL_PRIV1.write(nullptr, unit(which), offset, value, length) != 0;
    }
    bool p2_read(uint64_t offset, uint64_t *value, int length = 8, int which = 1)
    {
        return G_MMAPI_KEPL_PRIV2.read(nullptr, unit(which), offset, value, length) != 0;
    }
    bool p2_write(uint64_t offset, uint64_t value, int length = 8, int which = 1)
    {
        return G_MMAPI_KEPL_PRIV2.write(nullptr, unit(which), offset, value, length) != 0;
    }
    uint64_t p1(uint64_t offset)
    {
        uint64_t value = 0xBAD;
        EXPECT_TRUE(p1_read(offset, &value));
        return value;
    }
    uint64_t p2(uint64_t offset)
    {
        uint64_t value = 0xBAD;
        EXPECT_TRUE(p2_read(offset, &value));
        return value;
    }

    // Guest memory, big-endian doublewords.
    void store(uint64_t address, uint64_t value)
    {
        ASSERT_TRUE(Write_Mapped_Memory_Reg(thread->memory_client, address, 8, value, 0));
    }
    uint64_t load(uint64_t address)
    {
        uint64_t value = 0;
        EXPECT_TRUE(Read_Mapped_Memory_Reg(thread->memory_client, address, 8, &value, 0, 1));
        return value;
    }

    // Runs the machine's kernel for the ticks.
    void run_ticks(uint64_t ticks) { ::run_ticks(machine, ticks); }

    SwitchGuard switches;
    BuiltMachine built;
    GenericMachine *machine = nullptr;
    MCM *chip = nullptr;
    ThreadState *thread = nullptr;
};

// Sets a debug category's level for the object's lifetime.
class DebugLevel
{
  public:
    DebugLevel(int category, int level) : category(category), saved(debug_state[category])
    {
        debug_state[category] = level;
    }
    ~DebugLevel() { debug_state[category] = saved; }

  private:
    int category;
    int saved;
};
