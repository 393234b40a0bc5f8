// The register triggers that an instruction in flight in the cycle-level core deferred to its
// completion: its reads (flag 2) and writes (flag 4) of registers with triggers.
#pragma once

struct IOPDesc;

void Scan_CycleMode_Reg_Read_Triggers(IOPDesc *iop);
void Scan_CycleMode_Reg_Write_Triggers(IOPDesc *iop);
