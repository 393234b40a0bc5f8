// The exit of a standalone program: which thread's exit system call ended it last, and the status
// it gave. With several threads another thread's GPR3 says nothing of it.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;

// Records the exit call of the thread with its status (GPR3 as the call leaves it).
void Standalone_Exit_Record(GenericMachine *machine, ThreadState *thread, uint32_t status);
// 1 with the status when a thread of the machine has made an exit call, else 0.
int Standalone_Exit_Status(const GenericMachine *machine, uint32_t *status);
// Forgets the machine's exit (the machine is going: another may take its place).
void Standalone_Exit_Forget(const GenericMachine *machine);
