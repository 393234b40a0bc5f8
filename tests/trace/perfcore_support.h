// Shared by the PerfCore tests: the test seam into a callback, the fatal-error expectation
// EXPECT_FATAL (from the cache tests' helpers), and a one-chip PerfCore machine whose core is played
// by a test driver.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cache/cache_fixture.h"
#include "kernel/tsim.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/stop.h"
#include "support/built_machine.h"
#include "trace/perfcore/perfcore.h"
#include "trace/perfcore/perfcore_quarn.h"

// The test seam: a callback's driver is replaced before it is started; its pending list seen.
struct PerfCoreTestAccess {
    static void set_driver(PerfCoreCBQuarn *cb, PerfCoreBase *driver)
    {
        delete cb->driver;
        cb->driver = driver;
    }
    static CacheTrans *pending(PerfCoreCBQuarn *cb) { return cb->pendingFirst; }
    static void forget_pending(PerfCoreCBQuarn *cb) { cb->pendingFirst = cb->pendingLast = nullptr; }
    static void reset_failure(PerfCoreCBQuarn &cb) { cb.failureText.clear(); }
};

// What a test driver saw and was asked to do.
struct Log {
    int inits = 0, cycles = 0, ends = 0, reports = 0;
    std::vector<PerfCoreSignals> seen; // the signal block at the start of each driver cycle
};

// Runs `body` in each of its cycles and finishes after `cycles` cycles.
class TestDriver : public PerfCoreBase
{
  public:
    using Body = std::function<void(PerfCoreCB &, int)>;
    TestDriver(Log *log, int cycles, Body body = {}) : log_(log), cycles_(cycles), body_(std::move(body)) {}
    void init(PerfCoreCB *cb, std::ostream *, std::map<std::string, std::string>) override
    {
        cb_ = cb;
        log_->inits++;
    }
    void cycle() override
    {
        log_->seen.push_back(static_cast<const PerfCoreSignals &>(*cb_));
        int n = log_->cycles++;
        if (body_) body_(*cb_, n);
        if (n + 1 >= cycles_) cb_->mDone = 1;
    }
    void end() override { log_->ends++; }
    void report(std::ostream &) override { log_->reports++; }

  private:
    Log *log_;
    int cycles_;
    Body body_;
    PerfCoreCB *cb_ = nullptr;
};

struct Registration {
    Registration()
    {
        Callbacks_register_cache();
        Callbacks_register_bus();
        Callbacks_register_memory_unit();
        Callbacks_register_perfcore_model();
    }
    ~Registration()
    {
        for (const char *name : {"Cache", "PE", "Bus", "MU", "DRAM", "PerfCore"})
            Callback_Clear_function(name);
    }
};

using Keys = std::vector<std::pair<const char *, const char *>>;

class PerfCoreMachine : public ::testing::Test
{
  protected:
    void build(const Keys &extra = {})
    {
        registration_ = std::make_unique<Registration>();
        built_ = std::make_unique<BuiltMachine>("pc", [&](BuiltMachine &b) {
            b.set("perfcore", "true");
            b.set("processor/number_of_threads", "1");
            b.set("memory_size", "64M");
            for (auto &[key, value] : extra)
                b.set(key, value);
        });
        ASSERT_NE(built_->machine, nullptr);
        perfcore_requests = 0;
    }
    void TearDown() override { quit(); }
    void quit()
    {
        if (!built_) return;
        built_.reset();
        registration_.reset();
        currentMachine = nullptr;
    }
    GenericMachine *machine() { return built_->machine; }
    PerfCoreCBQuarn *cb(int core = 0) { return globalPerfCoreTop.callbacks[core]; }
    CachesTop *caches() { return cb()->get_caches(); }
    // A test driver in place of the core's own, started.
    void drive(int cycles, TestDriver::Body body = {})
    {
        PerfCoreTestAccess::set_driver(cb(), new TestDriver(&log, cycles, std::move(body)));
        cb()->start({});
    }
    // Runs the machine until the run stops.
    void run()
    {
        Start_The_Simulation();
        tsim_run(machine()->tsim, &stop_simulation);
    }
    // Indices of the cycles whose block satisfies the predicate.
    std::vector<int> cycles_where(const std::function<bool(const PerfCoreSignals &)> &p)
    {
        std::vector<int> out;
        for (size_t i = 0; i < log.seen.size(); i++)
            if (p(log.seen[i])) out.push_back((int)i);
        return out;
    }

    Log log;

  private:
    std::unique_ptr<Registration> registration_;
    std::unique_ptr<BuiltMachine> built_;
};
