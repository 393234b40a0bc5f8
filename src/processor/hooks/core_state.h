// What the functional processor tells the cycle-level core model about run states and priorities.
// Declared here for the floors that call it; defined by the cycle-level core
// (core/core_switch.cpp).
#pragma once

#include <cstddef>

struct ProcessorState;
struct ThreadState;

// Stalls or unstalls the thread's pipeline as its run state says.
void Thread_changing_state(ThreadState *thread);
// Thread_changing_state for every thread of the core, when the core model exists.
void Processor_changing_state(ProcessorState *core);
// The thread's priority (values above 6 become 6) for the core model's issue shares.
// Whether the cycle-level core's configuration refuses CYCLE mode: 0, or 1 with the reason written
// into why (nothing is refused once the model is built).
int CycleCore_config_refusal(char *why, size_t size);
