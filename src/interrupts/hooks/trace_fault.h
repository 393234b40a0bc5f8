// The trace record of the instruction that ends a standalone program.
// Declared here for the floors that call it; defined by the trace libraries (trace/trace_lib.cpp).
#pragma once

struct IOPDesc;

// Records the instruction (with its data address) for the loaded trace libraries when tracing is
// on, unless its record is made already: running says that it ends the program from inside its
// routine (a system call), before the record every instruction gets at its end; otherwise it has
// ended, and it was recorded unless it failed. An instruction never fetched has no record.
void trc_ending_instruction(IOPDesc *iop, int running);
