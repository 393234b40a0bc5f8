// Stand-ins of the rng engine's work.
#include "coproc/rng/rng.h"

#include "coproc/cdm.h"
#include "coproc/cop.h"

// STAND-IN: the engine's work function is not built; a request is served without a result.
__attribute__((weak)) void COP_Start_RNG(EngineState *, COP_CRB *) {}

// STAND-IN: the interrupt message queues are not built; the view gets only the queue number.
__attribute__((weak)) void KEPL_RNG_set_IMQ_reg(COProcessorState *, int32_t queue, IMQ_View *view)
{
    if (view) view->queue = queue;
}

// STAND-IN: the external-engine proxy is not built; the engine registers nowhere.
__attribute__((weak)) void rng_register_gbif(EngineState *) {}
