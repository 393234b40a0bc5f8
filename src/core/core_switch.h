// The core model's mode switch and the hooks through which the functional side tells it what
// happened to a thread: run-state changes, SMT priorities and share weights, pipeline holds, guest
// barriers, tool writes, thread disables, interrupt starts and returns, deferred triggers, and the
// model's warning and fatal error about an instruction.
#pragma once

#include <cstdint>

struct GenericMachine;
struct IOPDesc;
struct ThreadState;

// The switch_mode callback: builds the model on the first entry into CYCLE mode, drains and
// restarts every running thread's pipeline, and prepares the per-entry state.
void CycleCore_switch_mode(void *data, GenericMachine *machine, uint32_t new_mode);
// In CYCLE mode, flushes the thread's pipeline from the instruction after iop (reason "SRZ").
void CycleCore_thread_disabled(IOPDesc *iop);
void CycleCore_exception_return(ThreadState *thread, uint64_t address);
// Runs the triggers that the instruction deferred to its completion.
void CycleCore_inst_complete_trigger(IOPDesc *iop);
// Prints the instruction, then hands the message to the (silent) warning call; answers 0.
int VANTOR_WARN(IOPDesc *iop, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The saved bogus-halt setting while the machine is in CYCLE mode.
extern int32_t CycleCore_saved_bogushalt;
