// The body of every hardware thread's execution job and its chunk loop.
#pragma once

#include <cstdint>

struct ThreadState;
struct InstrInfo;

// A positive value is the chunk size of TURBO, SIMPLE and mode 8 and makes their chunks chunky
// (one cycle per instruction, time applied once at the end of the chunk); 0 or below: off.
extern "C" int32_t chunk_instruction_limit;

// Runs the thread (argument: its ThreadState) in chunks while it may run; never returns.
void PPC_Advance_Job(void *thread);
// Runs one chunk: sizes it, offers it to the mode's engine and interprets what the engine leaves.
void Simple_Advance_PPC(ThreadState *thread);

// An instruction that an engine hands over in the middle of its run (one it does not run itself),
// interpreted exactly as the chunk loop would interpret it once the engine returned, but without
// spending its time: the engine charges it with its own. The engine has written its registers
// back and counted its instructions first. Returns -1 when the thread cannot take it now (the
// engine then returns and leaves it to the chunk loop), 0 when the simulation is stopping (nothing
// ran), 1 when it ran, *cycles then holding what it costs.
int Interpret_Handed_Over(ThreadState *thread, uint64_t *cycles);
// The decoded row of an instruction word for the thread's processor (the interpreter's cache).
InstrInfo *Thread_Decoded_Row(ThreadState *thread, uint32_t word);
