// The programmable AFU as the attach step creates it: a DedAFU with its own time domain and the
// event-kernel job that runs it one AFU cycle per pass.
#pragma once

#include <cstdint>

#include "accel/quezil_afu/ded_afu.h"

class KEPL_AFU;
struct MCM;

class QuezilAFU : public DedAFU
{
  public:
    QuezilAFU(KEPL_AFU *slice, const char *name);
    ~QuezilAFU() override;
    // The model of a slice attached as "quezil_dedicated"; null when it cannot be made.
    static BaseAFU *create(MCM *chip, KEPL_AFU *slice, int32_t slice_number, uint64_t frequency);
    // The job body: one pass per AFU cycle, forever.
    static void check_job(void *afu);
};
