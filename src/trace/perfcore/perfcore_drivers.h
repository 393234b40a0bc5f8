// The PerfCore drivers: the request-file driver (perfcore_file_input.h), the external core model and the
// synthetic request generator, as the callbacks build them.
#pragma once

#include "trace/perfcore/perfcore_file_input.h"
#include "trace/perfcore/perfcore_if.h"
#include "trace/perfcore/tovel_driver.h"

// The synthetic request generator (syncore/syncore.h), which defines these two.
PerfCoreBase *createPerfCore();
// Every option name of the synthetic generator, ended by a null entry (synCore::synCoreParamNames).
extern const char *const *const synCoreParams;
