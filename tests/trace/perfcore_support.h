// Shared by the PerfCore tests: the test seam into a callback, and the fatal-error expectation.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/message.h"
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
};

// The literal text as an extended regular expression.
inline std::string perfcore_literal(const std::string &text)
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
        "FATAL INTERNAL ERROR: .*" + perfcore_literal(text))
