// The share of a machine's step that one thread runs: with an instruction limit of the machine in
// force and several threads running, the instructions a thread runs before the limit as the
// interpreter shares them (every running thread one instruction a cycle from where it stands, the
// threads of one cycle in their order), so that an engine that runs a thread many instructions at
// a time stops the step where SIMPLE stops it.
#pragma once

#include <cstdint>

struct ThreadState;

// A thread that does not run, in `since` below.
constexpr uint64_t STEP_NOT_RUNNING = ~0ull;

// A step's share from cycle since[self] for thread `self` of `threads`: since[i] is the cycle from
// which thread i's instructions are not counted yet (STEP_NOT_RUNNING for one that does not run),
// `deficit` the instructions still to count before the limit. *last (may be null) is set when the
// share ends with an instruction of the step's last cycle, which the others of that cycle may run
// before this thread.
uint64_t Step_Share(const uint64_t *since, uint32_t threads, uint32_t self, uint64_t deficit, bool *last);

// The instructions the thread may run before the machine's instruction limit, from the current
// cycle, or inside a PTURBO task from the cycle where the task began (its instructions since then
// are not counted yet); all ones when no limit is in force, when the thread runs alone, or when
// threads run at other rates than one instruction a cycle (an SMT delay factor). The others stand
// where their PTURBO tasks or TURBO passes in flight began (turbo.not_reported) or where their jobs
// wait. *last as above.
uint64_t Step_Share_Now(ThreadState *thread, bool *last);
