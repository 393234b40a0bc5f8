// A one-thread core model for the stage tests: guest words written to memory, the front end
// driven by hand (one fetch and scan of a block) or the whole model run in its kernel for a number
// of cycles, and the thread's statistics counters.
#pragma once

#include <cstdint>
#include <vector>

#include "core/branch_scan.h"
#include "core/core_model.h"
#include "core/core_stats.h"
#include "core/ifetch.h"
#include "core_machine.h"
#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "mmu/physical_access.h"
#include "processor/records/axd.h"
#include "processor/records/instruction_record.h"
#include "runtime/stop.h"

// The in-order pipeline: its one dispatch queue feeds one issue queue, which reaches every unit.
inline const CoreMachine::Keys IN_ORDER_KEYS = {
    {"core/in_order_pipeline", "on"}, {"core/num_iqs", "1"},          {"core/iq0_ports", "8"},
    {"core/iq0_port3_fus", "FPU1"},   {"core/iq0_port4_fus", "FXU1"}, {"core/iq0_port5_fus", "LSU1"},
    {"core/iq0_port6_fus", "BRU0"},   {"core/iq0_port7_fus", "CRU0"}};

class CoreRig
{
  public:
    explicit CoreRig(CoreMachine::Keys keys = {}, int threads = 1) : m(threads, keys)
    {
        m.fix();
        core = m.core();
        ifu = &core->ifu[0];
        t = &core->threads[0];
        for (int k = 0; k < threads; k++)
            core->threads[k].stall_reason = 0;
        T = core->config->ticks_per_cycle;
        config = core->config;
    }
    uint64_t &now() { return m.machine->tsim->now; }
    void write(uint64_t pa, const std::vector<uint32_t> &words)
    {
        for (size_t k = 0; k < words.size(); k++) {
            uint8_t bytes[4] = {(uint8_t)(words[k] >> 24), (uint8_t)(words[k] >> 16),
                                (uint8_t)(words[k] >> 8), (uint8_t)words[k]};
            IOPDesc local;
            INITIAL_IOP(&local, t->thread);
            AXD axd = INITIAL_AXD;
            axd.ea = axd.pa = pa + 4 * k;
            axd.size = 4;
            axd.iop = &local;
            PA_Write_Memory_BigEndian_Buffer(&local, bytes, &axd, 0);
        }
    }
    // Fetches the block at pc and scans it into the fetch buffer (behind what it holds).
    bool fetch(uint64_t pc)
    {
        if (now() < t->last_fetch_tick) now() = t->last_fetch_tick;
        t->thread->PC.value = pc;
        ifu->fetched_count = 0;
        if (!IFU_fetch_once(ifu, t)) return false;
        return IPipe_brscan_block(ifu) == BRSCAN_DONE;
    }
    // Runs the machine's kernel (every stage job) for the given cycles; without fetch, the fetch
    // stage stays parked (the machine is not in CYCLE mode for it).
    void run(uint64_t cycles, bool fetch = true)
    {
        GenericMachine *machine = m.machine;
        if (fetch && machine->cycle_mode) counter_set(machine->cycle_mode, 0);
        uint32_t stop = 0;
        Stopper s{cycles * T, &stop};
        job_s *stopper = job_new(machine->tsim, "stopper", stop_after, &s);
        if (stopper) job_set_priority(stopper, -1000); // after every stage job of its tick
        tsim_run(machine->tsim, &stop);
    }
    uint64_t counter(int index) { return t->cur_stats->counter[index]; }

    CoreMachine m;
    CCoreState *core = nullptr;
    CCoreConfig *config = nullptr;
    IFU *ifu = nullptr;
    CThreadState *t = nullptr;
    uint64_t T = 1;

  private:
    struct Stopper {
        uint64_t ticks;
        uint32_t *stop;
    };
    static void stop_after(void *argument)
    {
        Stopper *s = static_cast<Stopper *>(argument);
        current_delay_ticks(s->ticks);
        *s->stop = 1;
    }
};

// The reference run: the program's semantic routines one at a time on the thread's registers,
// from `base` until the branch to itself (or the end of the words); the instructions run. Sets
// `*left` when the run left the program instead (a guard stops a run that never ends).
inline uint64_t run_semantics(ThreadState *t, const std::vector<uint32_t> &words, uint64_t base,
                              bool *left = nullptr)
{
    t->PC.value = base;
    uint64_t n = 0;
    for (uint64_t guard = 0; guard < 100000; guard++) {
        uint64_t k = (t->PC.value - base) / 4;
        if (k >= words.size()) break;
        uint32_t word = words[k];
        if (word == 0x48000000) return n;
        IOPDesc iop;
        INITIAL_IOP(&iop, t);
        iop.word = word;
        iop.row = DecodeInstr_Ervik(instruction_info_table, word);
        iop.fetch.ea = t->PC.value;
        iop.length = 4;
        iop.defer_side_effects = 0;
        iop.row->semantic(&iop);
        n++;
    }
    if (left) *left = true;
    return n;
}

// Runs the core model until the thread's instruction-count stop or `limit` cycles (a watcher that
// runs last in each tick stops the kernel); the cycles it took.
inline uint64_t run_cycles(CoreRig &r, uint64_t limit)
{
    struct Watch {
        uint64_t T, limit, cycles;
        uint32_t *stop;
    };
    Start_The_Simulation();
    GenericMachine *machine = r.m.machine;
    if (machine->cycle_mode) counter_set(machine->cycle_mode, 0);
    uint32_t stop = 0;
    Watch w{r.T, limit, 0, &stop};
    job_s *job = job_new(
        machine->tsim, "watch",
        [](void *a) {
            Watch *w = static_cast<Watch *>(a);
            for (;;) {
                current_delay_ticks(w->T);
                if ((stop_simulation & STOP_INSTRUCTION_COUNT) || ++w->cycles >= w->limit) break;
            }
            *w->stop = 1;
        },
        &w);
    job_set_priority(job, -1000);
    tsim_run(machine->tsim, &stop);
    Start_The_Simulation();
    return w.cycles;
}
