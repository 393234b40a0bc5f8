// The core whose processor options a translation follows: the machine's first.
#pragma once

#include <cstdint>

#include "processor/config/option.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "translator/xframe.h"

// Null without a machine or core.
inline ProcessorState *xframe_core(xframe *x)
{
    MCM *chip = xframe_mcm(x);
    return chip && chip->machine ? GenericMachine__Processor(chip->machine, 0) : nullptr;
}

// False without a core.
inline bool option(xframe *x, uint32_t index)
{
    return option(xframe_core(x), index);
}
