// The synthetic request generator as a PerfCore driver: its making and its option names. Declared
// here for the PerfCore framework, which chooses its driver; defined by the synthetic generator
// (syncore/syncore_init.cpp, syncore/syncore_options.cpp).
#pragma once

class PerfCoreBase;

// A new synthetic generator.
PerfCoreBase *createPerfCore();
// Every option name of the synthetic generator, ended by a null entry (synCore::synCoreParamNames).
extern const char *const *const synCoreParams;
