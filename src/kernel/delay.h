// Delays, yields and blocking of the running job, and the wait entries through which a job
// waits on one or more things at once (the first to fire wakes it, the others are withdrawn).
#pragma once

#include <cstdint>

#include "kernel/tsim.h"

void current_delay_ticks(uint64_t delay);
void current_delay_to_tick(uint64_t tick);
void current_nice(void);
// Delays the running job by `period` ticks, again and again, until the first of those ticks at or
// after `until` (which job_park_shorten may bring forward): the same turns in the same places
// among the ready jobs as that many delays, but the dispatcher takes the turns before `until`
// without running the job. For a job that polls, when it knows that nothing but a change that
// shortens its park can change what it finds before `until`.
void current_park_ticks(uint64_t period, uint64_t until);
// Ends a job's park at the tick if it would end later (its first turn at or after it runs it; a
// tick already past ends the park at its next turn).
void job_park_shorten(job_s *job, uint64_t until);
// Block the running job in a wait queue; return the wake value it was woken with.
uint64_t current_block(jobq_s *queue, uint64_t value);
uint64_t current_pblock(jobq_s *queue, uint64_t value, uint32_t key);

proxy_s *job_waitq_add(job_s *job, jobq_s *queue, int state, uint64_t value);
proxy_s *job_priority_waitq_add(job_s *job, jobq_s *queue, int state, uint64_t value, uint32_t key);
proxy_s *job_readyq_add_timeout(job_s *job, uint64_t tick, int priority, uint64_t value);
