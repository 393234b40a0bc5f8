// Shared by the PerfCore tests: the test seam into a callback, and (from the cache tests' helpers)
// the fatal-error expectation EXPECT_FATAL.
#pragma once

#include <gtest/gtest.h>

#include "cache/cache_fixture.h"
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
