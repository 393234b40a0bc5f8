// Helpers shared by the cache tests: fatal-error expectations, array configurations made by
// hand, and a current machine whose event kernel stands at a chosen tick.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "runtime/message.h"
#include "support/test_machine.h"

// The literal text as an extended regular expression.
inline std::string literal(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// The statement ends the process with the fatal internal error naming the text.
#define EXPECT_FATAL(statement, text)                                                                        \
    EXPECT_DEATH(                                                                                            \
        {                                                                                                    \
            Quarn_Output_File = stderr;                                                                      \
            statement;                                                                                       \
        },                                                                                                   \
        "FATAL INTERNAL ERROR: .*" + literal(text))

// An array configuration of the given geometry, checked and derived with 1 tick per cycle.
inline CacheCoreConfig array_config(uint32_t sets, uint32_t assoc, uint8_t replacement,
                                    uint8_t options = CCORE_RPLC_INV_FIRST, uint32_t line_size = 128,
                                    uint32_t sector_size = 0)
{
    CacheCoreConfig c{};
    c.size = (uint64_t)sets * assoc * line_size;
    c.assoc = assoc;
    c.line_size = (uint16_t)line_size;
    c.sector_size = (uint16_t)(sector_size ? sector_size : line_size);
    c.dir_banks = 1;
    c.data_banks = 1;
    c.dir_ports = 2;
    c.data_ports = 1;
    c.replacement = replacement;
    c.options = options;
    c.cycle = 1;
    CacheCore_config_fix(&c, nullptr);
    return c;
}

// Record r of an array (set, way, sector order), its set's records written first.
inline CacheLine *record_of(const CacheCore *core, uint64_t r)
{
    uint32_t per_set = core->config->set_lines;
    return Cache_set_records(core, r / per_set) + r % per_set;
}

// A machine made current, with its kernel at tick `now`.
class CurrentMachine
{
  public:
    explicit CurrentMachine(uint64_t now = 100) : saved_(currentMachine)
    {
        currentMachine = &test_.machine;
        test_.machine.tsim->now = now;
    }
    ~CurrentMachine() { currentMachine = saved_; }
    GenericMachine *machine() { return &test_.machine; }
    void set_now(uint64_t now) { test_.machine.tsim->now = now; }

  private:
    TestMachine test_;
    GenericMachine *saved_;
};
