// What the guest services ask of the cycle-level core: holding a thread's pipeline for a halt and
// stalling threads at a guest barrier. Both are reached only in CYCLE mode.
#pragma once

#include <cstdint>

struct ThreadState;

// Holds the thread's pipeline for that many cycles.
void CycleCore_thread_delay(ThreadState *thread, uint64_t cycles);
// Stalls the thread while fewer than the participants have arrived (the caller counts arrivals,
// this one included); the last arrival releases every waiting thread.
void CycleCore_barrier(ThreadState *thread, int32_t participants, int32_t arrived);
