// Declarations of every semantic routine the instruction table names: int semantic_X(IOPDesc *).
// A routine returns 1 when the instruction completed and 0 when it raised an interrupt or was refused.
#pragma once

struct IOPDesc;

#define SEMANTIC(name) int name(IOPDesc *iop);
#include "decode/semantic_routines.def"
#undef SEMANTIC
