// Stand-ins of the sym crypto engine's work.
#include "coproc/sym_crypto/sym_crypto.h"

#include "coproc/cdm.h"
#include "coproc/cop.h"

// STAND-IN: the engine's work function is not built; a request is served without a result.
__attribute__((weak)) void COP_Start_SYM_CRYPTO(EngineState *, COP_CRB *) {}

// STAND-IN: the interrupt message queues are not built; the view gets only the queue number.
__attribute__((weak)) void KEPL_SYM_CRYPTO_set_IMQ_reg(COProcessorState *, int32_t queue, IMQ_View *view)
{
    if (view) view->queue = queue;
}
