// What the loaded trace libraries are told when the process ends in the middle of a run (a fault
// of the program, the time limit). Declared here for the stop code that ends the process; defined
// by the trace libraries (trace/trace_lib.cpp).
#pragma once

// The records taken so far reach the libraries, and each library finishes what it writes as it
// does when it is unloaded. Runs once; on the simulating thread only.
void trc_finish_at_end(void);
