// Stand-in of the compression engine's registration with the external-engine proxy.
#include "coproc/cmp/cop_cmp.h"

// STAND-IN: the external-engine proxy is not built; the engine registers nowhere.
__attribute__((weak)) void cmp_register_gbif(EngineState *) {}
