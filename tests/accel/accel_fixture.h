// A whole "myrrin" machine for the attach-unit tests: its first chip and thread, units made on the
// chip, accesses through the two windows' device operations, guest memory written through the
// thread's memory client, and runs of the machine's event kernel.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "accel/kepl.h"
#include "accel/psl_interface.h"
#include "accel/quezil_afu/quezil_afu.h"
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

// Sits between a slice and its programmable AFU: notes the job controls and MMIO requests the slice
// hands the model in the record, then lets the model answer them. The model's own job (when the
// kernel runs) reaches the record directly, past the recorder.
class RecordingAFU : public BaseAFU
{
  public:
    RecordingAFU(KEPL_AFU *slice, BaseAFU *model_)
        : BaseAFU(slice, model_->name), model(model_), event(slice->event)
    {
    }
    ~RecordingAFU() override { delete model; }
    void check_psl_interface() override
    {
        checks++;
        if (event->job_valid) {
            last_job_code = event->job_code;
            last_job_address = event->job_address;
            job_controls++;
        }
        if (event->mmio_valid && !event->mmio_ack) {
            last_mmio_address = event->mmio_address;
            mmio_requests++;
        }
        if (model) {
            model->check_psl_interface();
            return;
        }
        event->job_valid = 0;
        if (event->mmio_valid && !event->mmio_ack) psl_afu_mmio_ack(event, 0, genoddParitybitperbits(0, 64));
    }
    void set_debug(uint32_t level) override
    {
        if (model) model->set_debug(level);
    }
    // For tests that play the AFU side themselves: the model goes, and the recorder only takes job
    // controls and answers MMIO requests with 0, so that the service layer's busy loops end.
    void drop_model()
    {
        delete model;
        model = nullptr;
    }

    BaseAFU *model;
    AFU_EVENT *event;
    uint32_t job_controls = 0;
    uint32_t last_job_code = 0;
    uint64_t last_job_address = 0;
    uint32_t mmio_requests = 0;
    uint32_t last_mmio_address = 0;
    uint32_t checks = 0;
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
    // type 1 programmable (its model behind a recorder), 2 memory-copy.
    bool attach(int32_t slice, int32_t type = 1, uint64_t frequency = 500000000)
    {
        KEPL_AFU *before[2] = {slice_of(1, slice), slice_of(2, slice)};
        if (kepl_attach(chip, slice, frequency, type) != 1) return false;
        if (type == 1)
            for (int which : {1, 2}) {
                KEPL_AFU *afu = slice_of(which, slice);
                if (afu && afu != before[which - 1] && afu->in_afu)
                    afu->in_afu = new RecordingAFU(afu, afu->in_afu);
            }
        return true;
    }
    KEPL_AFU *slice_of(int which, int32_t slice)
    {
        KEPL *u = unit(which);
        return u && slice >= 0 && slice < 4 ? u->afu[slice] : nullptr;
    }
    RecordingAFU *recorder(int32_t slice, int which = 1)
    {
        KEPL_AFU *afu = unit(which)->afu[slice];
        return afu ? dynamic_cast<RecordingAFU *>(afu->in_afu) : nullptr;
    }
    // The programmable AFU of a slice.
    QuezilAFU *quezil(int32_t slice, int which = 1)
    {
        RecordingAFU *r = recorder(slice, which);
        return r ? dynamic_cast<QuezilAFU *>(r->model) : nullptr;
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
