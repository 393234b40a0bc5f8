// The memory-copy AFU as the attach step creates it.
#pragma once

#include <cstdint>

class BaseAFU;
class KEPL_AFU;
struct AFU_EVENT;
struct MCM;

struct DedMemcopyAFU {
    // The model of a slice attached as "memcopy"; null when it cannot be made.
    static BaseAFU *create(MCM *chip, KEPL_AFU *slice, AFU_EVENT *event, int32_t slice_number,
                           uint64_t frequency);
};
