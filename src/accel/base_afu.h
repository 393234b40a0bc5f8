// The base of the in-process AFU models: time domain, frequency and job of the model, the unit
// number, a name and the debug level, and the model's reaction to one round of signals.
#pragma once

#include <cstdint>

#include "processor/time/time_domain.h"

class KEPL_AFU;
struct MCM;
struct job_s;

class BaseAFU
{
  public:
    // Copies the slice's unit number; the name is cut to 32 characters.
    BaseAFU(KEPL_AFU *slice, const char *name);
    virtual ~BaseAFU();
    // The model's reaction to one round of the record's signals.
    virtual void check_psl_interface() = 0;
    virtual void set_debug(uint32_t level);
    // The model's clock at hz, a time domain of its name on the chip's machine and its job there
    // (body run with the model as argument); without a machine or kernel it gets neither.
    void run_at(MCM *chip, uint64_t hz, void (*body)(void *));

    time_domain *domain = nullptr;
    FreqSpec frequency{};
    job_s *job = nullptr;
    int32_t unit_number = 0;
    char name[33] = {};
    uint32_t debug_level = 0;
};
