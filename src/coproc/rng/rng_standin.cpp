// Stand-ins of the rng engine's work.
#include "coproc/rng/rng.h"

#include "coproc/cdm.h"
#include "coproc/cop.h"

// STAND-IN: the engine's work function is not built; a request is served without a result.
__attribute__((weak)) void COP_Start_RNG(EngineState *, COP_CRB *) {}

// STAND-IN: the external-engine proxy is not built; the engine registers nowhere.
__attribute__((weak)) void rng_register_gbif(EngineState *) {}
