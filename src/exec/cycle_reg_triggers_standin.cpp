// Stand-ins of the deferred register-trigger scans of the cycle-level core.
#include "exec/cycle_reg_triggers.h"

// STAND-IN: the register accessors do not record which registers an instruction in flight read
// or wrote, so there is nothing to scan; no instruction runs in flight until the core's stages
// exist.
__attribute__((weak)) void Scan_CycleMode_Reg_Read_Triggers(IOPDesc *) {}

// STAND-IN: see Scan_CycleMode_Reg_Read_Triggers.
__attribute__((weak)) void Scan_CycleMode_Reg_Write_Triggers(IOPDesc *) {}
