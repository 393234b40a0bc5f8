// What the warming fast interpreter (WARMUP mode) tells the core model's branch predictor: the
// outcome of every conditional branch, trained untimed. Declared here for the translator; defined
// by the core model (core/bpred.cpp); it does nothing for a thread outside the core model.
#pragma once

#include <cstdint>

struct ThreadState;

void BPred_warmup(ThreadState *thread, uint64_t address, int taken);
