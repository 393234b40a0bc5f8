// The nest units that the unit-creation commands and the embedding interface create and inspect:
// coprocessor bus interfaces (PBICs) with their coprocessors and register files, the coprocessor
// type table, the XSCOM window and the AS unit.
#pragma once

#include <cstdint>

#include "coproc/cop_table.h"
#include "coproc/nest/xscom.h"
#include "coproc/pbic.h"
#include "coproc/pbic_regs.h"

struct MCM;

int as_create(MCM *chip, uint64_t base, uint64_t frequency);
