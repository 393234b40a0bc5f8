// What the functional processor tells the cycle-level core model about run states and priorities.
// Declared here for the floors that call it; defined by the cycle-level core
// (core/core_switch.cpp).
#pragma once

#include <cstddef>

struct GenericMachine;
struct ProcessorState;
struct ThreadState;

// Stalls or unstalls the thread's pipeline as its run state says.
void Thread_changing_state(ThreadState *thread);
// Thread_changing_state for every thread of the core, when the core model exists.
void Processor_changing_state(ProcessorState *core);
// Between runs in CYCLE mode each running thread's PC is its architected one (the address of its
// next instruction to commit), not fetch's next address: the end of a run shows it, the start of
// the next gives fetch its own back (a PC written meanwhile stays).
void CycleCore_run_stopped(GenericMachine *machine);
void CycleCore_run_starting(GenericMachine *machine);
// Whether the cycle-level core's configuration refuses CYCLE mode: 0, or 1 with the reason written
// into why (nothing is refused once the model is built).
int CycleCore_config_refusal(char *why, size_t size);
