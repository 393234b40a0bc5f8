// The sim-support halt: a thread that has nothing to do gives up its time until something may
// have changed, and the settings that govern it. Declared here for the floors that call it (idle
// loops of the semantics, SMT priorities); defined by the guest services
// (guest/sim_support_halt.cpp).
#pragma once

#include <cstdint>

struct ThreadState;

// Delay in cycles of a halt (1000 at start).
extern uint64_t BogusHaltDelay;

// 0 when the halt is switched off; 1 (nothing done) when the thread has a decrementer interrupt
// pending or an interrupt queued; otherwise delays the thread and gives 0.
int SimBogusHalt(ThreadState *thread);
// The ticks SimBogusHalt would delay the thread by outside CYCLE mode (0 where it does nothing),
// for a caller that charges the halt with time of its own.
uint64_t SimBogusHalt_Ticks(ThreadState *thread);
// The most ticks one halt of the thread takes outside CYCLE mode: the longer of the set delay and a
// chunk-mode thread's halt. A restore checks against it how far ahead a saved thread may be due.
uint64_t SimBogusHalt_Longest_Ticks(const ThreadState *thread);
// The halt switch (1 at start).
int Get_BogusHalt(void);
void Set_BogusHalt(int value);
