// Cache-model entries the trace-driven core framework uses: the L4's build (l4cache.cpp) and the
// trace type (defined by the trace-driven traffic model).
#pragma once

struct GenericMachine;

// Builds the L4 at once.
void L4Cache_fix(GenericMachine *machine);

// The trace type: 0 none, 1 core, 2 "l1c", 3 "l2c".
extern int vuxoType;
