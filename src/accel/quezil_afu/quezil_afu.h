// The programmable AFU as the attach step creates it.
#pragma once

#include <cstdint>

class BaseAFU;
class KEPL_AFU;
struct MCM;

struct QuezilAFU {
    // The model of a slice attached as "quezil_dedicated"; null when it cannot be made.
    static BaseAFU *create(MCM *chip, KEPL_AFU *slice, int32_t slice_number, uint64_t frequency);
};
