// The synthetic core's tests: a callback that records the cache calls and fatal errors, and a
// fixture that builds cores and ends them all afterwards.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "syncore/syncore.h"

namespace syncore_test
{
class TestCB : public PerfCoreCB
{
  public:
    std::vector<std::string> fatals;
    // Every cache call as "probeL2 node,chip,core state", "loadL2 node,chip,core state", ...
    std::vector<std::string> calls;
    std::vector<unsigned long> loadedL2;
    bool probeResult = true;
    int loadL2Room = 1 << 30; // loadL2 answers false once this many lines went in
    bool probeL2(unsigned n, unsigned c, unsigned k, unsigned long, eL2_States s, unsigned) override
    {
        record("probeL2", n, c, k, s);
        return probeResult;
    }
    bool probeL3(unsigned n, unsigned c, unsigned k, unsigned long, eL3_States s) override
    {
        record("probeL3", n, c, k, s);
        return probeResult;
    }
    bool loadL2(unsigned n, unsigned c, unsigned k, unsigned long a, eL2_States s, unsigned,
                std::vector<unsigned long>, unsigned char) override
    {
        record("loadL2", n, c, k, s);
        loadedL2.push_back(a);
        return --loadL2Room > 0;
    }
    bool loadL3(unsigned n, unsigned c, unsigned k, unsigned long, eL3_States s, std::vector<unsigned long>,
                unsigned char) override
    {
        record("loadL3", n, c, k, s);
        return false;
    }
    void record(const char *what, unsigned n, unsigned c, unsigned k, int s)
    {
        calls.push_back(std::string(what) + " " + std::to_string(n) + "," + std::to_string(c) + "," +
                        std::to_string((int)k) + " " + std::to_string(s));
    }
    bool canPurgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    bool purgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    bool canPurgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    bool purgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    // Records the text; the core then stops itself.
    void fatalError(const std::string &text) override { fatals.push_back(text); }
};

using Args = std::map<std::string, std::string>;

// Builds cores and ends them all afterwards, so that every test starts a fresh registry.
class SynCoreTest : public testing::Test
{
  protected:
  public:
    struct Built {
        std::unique_ptr<TestCB> cb = std::make_unique<TestCB>();
        std::unique_ptr<synCore> core = std::make_unique<synCore>();
        std::ostringstream out;
    };
    std::vector<std::unique_ptr<Built>> built;

    synCore &build(Args a, std::string *listing = nullptr)
    {
        if (!a.count("quiet")) a["quiet"] = "1";
        built.push_back(std::make_unique<Built>());
        Built &b = *built.back();
        b.core->init(b.cb.get(), &b.out, a);
        if (listing) *listing = b.out.str();
        return *b.core;
    }
    void endAll()
    {
        for (auto &b : built)
            b->core->end();
    }
    void TearDown() override { endAll(); }
};

class SynCoreRefusal : public SynCoreTest
{
  public:
    // The fatal errors of the core built last.
    const std::vector<std::string> &fatals() { return built.back()->cb->fatals; }
};
} // namespace syncore_test
