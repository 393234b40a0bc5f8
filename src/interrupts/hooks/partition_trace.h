// The trace-library records a partition-register write sends: the thread a record belongs to and
// the LPID event. Declared here for interrupts/partition_writes.cpp; defined by the trace libraries
// (trace/trace_lib.cpp).
#pragma once

#include <cstdint>

struct ThreadState;

void trc_smt(ThreadState *thread);
void trc_lpid(uint32_t lpid);
