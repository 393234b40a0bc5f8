// Where a stopped run's threads stand in the event kernel's schedule, for checkpoints: each
// thread's wake tick and its place in line among the threads due, and whether it waits out a halt
// in the middle of an instruction; and a machine's threads put back in that line.
#pragma once

#include <cstddef>
#include <cstdint>

struct GenericMachine;
struct ThreadState;

// The wake tick of a thread whose job waits for something other than time (a stopped thread, a
// gate), or has none.
constexpr uint64_t THREAD_NOT_QUEUED = ~0ull;

struct ThreadSchedule {
    ThreadState *thread;
    uint64_t wake_tick; // THREAD_NOT_QUEUED, or the tick its job is queued to run at
    uint64_t place;     // its place in line among the machine's queued threads (0 runs first), or
                        // THREAD_NOT_QUEUED
    uint32_t halted;    // 1: it waits out a halt within its instruction (ThreadState::halt_waiting)
};

// Fills in the schedule of each thread the schedules name.
void Machine_Thread_Schedules(GenericMachine *machine, ThreadSchedule *schedules, size_t count);
// Puts each thread of the schedules whose job is queued to run back in line: at now plus its wake
// tick's distance from saved_now, behind the threads before it in place; a halted one runs its
// instruction again there without the halt. Threads not queued stay where they are.
void Machine_Restore_Thread_Schedules(GenericMachine *machine, const ThreadSchedule *schedules, size_t count,
                                      uint64_t saved_now);
