// The coprocessors, the coprocessor bus interfaces and the SCOM units of a chip, as the chip's
// set-up and teardown and the configuration defaults reach them.
#pragma once

#include "coproc/cop_table.h"
#include "coproc/pbic.h"

struct MCM;

// Releases the chip's memory-controller SCOM records and XSCOM windows.
void Nest_Quit(MCM *chip);
