// The coprocessors, the coprocessor bus interfaces and the SCOM units of a chip, as the chip's
// set-up and teardown and the configuration defaults reach them.
#pragma once

#include "coproc/cop_table.h"
#include "coproc/pbic.h"

struct MCM;
struct PropertyList;

// Releases the chip's memory-controller SCOM records and XSCOM windows.
void Nest_Quit(MCM *chip);
// The nest units' hook in the default configurations.
void Nest_Add_Default_Values(PropertyList *list, const char *section);
