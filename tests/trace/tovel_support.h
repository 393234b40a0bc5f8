// Shared by the external core-model driver's tests: a callback that records what the driver asks
// of the simulator, and a scratch working directory per test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "trace/perfcore/perfcore_if.h"

// Records loads, probes' answers (all accept unless refused), results and fatal errors.
struct TovelTestCB : PerfCoreCB {
    // The load functions below fill this by position, so the order of the fields matters. For an
    // L3 load incl is 0, as loadL3() has no such argument.
    struct Load {
        int level; // 2 or 3
        unsigned node, chip, core;
        unsigned long addr;
        unsigned state, incl;
    };
    std::vector<Load> loads;
    std::vector<std::string> fatals;
    std::vector<std::string> results;
    bool refuseL2 = false, refuseL3 = false;

    // Even when refusing, a probe accepts the invalid state. That lets a test refuse a line while
    // the driver's unloading of it still goes through.
    bool probeL2(unsigned, unsigned, unsigned, unsigned long, eL2_States state, unsigned) override
    {
        return !refuseL2 || state == cL2_I;
    }
    bool probeL3(unsigned, unsigned, unsigned, unsigned long, eL3_States state) override
    {
        return !refuseL3 || state == cL3_I;
    }
    // Loads are recorded and accepted whatever the refuse flags say; a driver that loaded without
    // asking the probe would show up in the list.
    bool loadL2(unsigned n, unsigned ch, unsigned c, unsigned long a, eL2_States s, unsigned incl,
                std::vector<unsigned long>, unsigned char) override
    {
        loads.push_back({2, n, ch, c, a, (unsigned)s, incl});
        return true;
    }
    bool loadL3(unsigned n, unsigned ch, unsigned c, unsigned long a, eL3_States s,
                std::vector<unsigned long>, unsigned char) override
    {
        loads.push_back({3, n, ch, c, a, (unsigned)s, 0});
        return true;
    }
    bool canPurgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    bool purgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    bool canPurgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    bool purgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return true; }
    // The base class still gets the result first, so its own output takes place; the copy kept
    // here is text such as "cycles_per_instruction:2.5".
    void outputResult(const std::string &key, float value) override
    {
        PerfCoreCB::outputResult(key, value);
        char text[64];
        snprintf(text, sizeof text, "%g", value);
        results.push_back(key + ":" + text);
    }
    // Returns to the caller, so the driver runs on after a fatal error. Tests therefore check the
    // number of errors as well as the text.
    void fatalError(const std::string &text) override { fatals.push_back(text); }
};

// Each test runs in its own scratch directory, removed afterwards.
class TovelDir : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp() replaces the X characters in place; the name is
        // usable only after the call.
        char tmpl[] = "/tmp/tovel_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char here[4096];
        // The old directory is noted before the change, so that TearDown() can step out of the
        // scratch directory before deleting it.
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        home = here;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        if (chdir(home.c_str()) != 0) perror("chdir");
        std::string rm = "rm -rf " + dir;
        if (system(rm.c_str()) != 0) perror("rm");
    }
    void write(const std::string &name, const std::string &text)
    {
        FILE *f = fopen(name.c_str(), "w");
        // On failure this returns from write() alone, and the test goes on without the file.
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
    std::string dir, home;
};
