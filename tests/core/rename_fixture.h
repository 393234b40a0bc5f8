// A one-thread core model for the register-model tests: IOPs made as dispatch hands them over,
// and bodies run as jobs of the machine's event kernel.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "core/core_model.h"
#include "core/reg_mapper.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "core_machine.h"

class RenameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m.fix();
        c = m.thread(0, 0)->cthread;
        ASSERT_NE(c, nullptr);
        map = &c->reg_mapper;
        T = c->config->ticks_per_cycle;
    }
    // Exceptions that routines raised on the test's IOPs go back to their pool.
    void TearDown() override
    {
        for (IOPDesc &p : iops)
            Discard_Instruction_Bound_Exceptions(&p, 0);
    }

    // An IOP as dispatch hands it over: its thread, a fresh sequence number, its statistics bucket.
    IOPDesc *iop(InstrInfo *row = nullptr)
    {
        iops.emplace_back();
        IOPDesc *p = &iops.back();
        INITIAL_IOP(p, c->thread);
        p->cthread = c;
        p->sequence_number = ++seq;
        p->stats = c->cur_stats;
        p->row = row;
        p->use_slots = 1; // renamed by a routine of the test
        return p;
    }

    // Starts body as a job of the machine's kernel; a stopping job stops the kernel when done.
    void spawn(std::function<void()> body, bool stops = false)
    {
        jobs.push_back(JobArg{this, std::move(body), stops});
        ASSERT_NE(job_new(m.machine->tsim, "test", &RenameTest::trampoline, &jobs.back()), nullptr);
    }
    // Runs body as a job and the kernel until it is done.
    void in_job(std::function<void()> body)
    {
        spawn(std::move(body), true);
        stop = 0;
        tsim_run(m.machine->tsim, &stop);
    }
    struct JobArg {
        RenameTest *test;
        std::function<void()> body;
        bool stops;
    };
    static void trampoline(void *argument)
    {
        JobArg *arg = static_cast<JobArg *>(argument);
        arg->body();
        if (arg->stops) arg->test->stop = 1;
    }
    uint64_t now() { return m.machine->tsim->now; }

    CoreMachine m{1};
    CThreadState *c = nullptr;
    RegMapper *map = nullptr;
    uint64_t T = 1;
    uint64_t seq = 100;
    std::deque<IOPDesc> iops;
    std::deque<JobArg> jobs;
    uint32_t stop = 0;
};
