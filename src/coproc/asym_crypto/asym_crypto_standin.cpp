// Stand-ins of the asym crypto engine's work.
#include "coproc/asym_crypto/asym_crypto.h"

#include "coproc/cdm.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"

// STAND-IN: the engine's work function is not built; a request is served without a result.
__attribute__((weak)) void COP_Start_ASYM_CRYPTO(EngineState *, COP_CRB *) {}

// STAND-IN: the external-engine proxy is not built; the engine registers nowhere.
__attribute__((weak)) void acc_register_gbif(EngineState *) {}

// STAND-IN: the operand checks of the asymmetric engine are not built; every function code the
// engine knows (0 to 19, 0xF001, 0xF002) is accepted.
__attribute__((weak)) int KEPL_ASYM_CRYPTO_CheckFunction(COProcessorState *, COP_CRB *crb)
{
    const uint32_t fc = crb->CCW & cop_function_mask(get_cd_mask_n(COP_TYPE_ASYM_CRYPTO));
    return fc <= 19 || fc == 0xF001 || fc == 0xF002;
}
