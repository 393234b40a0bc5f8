// Stand-ins of the compression engine's work, decompression state and register window.
#include "coproc/cmp/cop_cmp.h"

#include "coproc/cdm.h"
#include "memory/memory_map.h"

// STAND-IN: compression and decompression are not built; a request is served without a result.
__attribute__((weak)) void COP_Start_CMP_Compression(EngineState *, COP_CRB *) {}
__attribute__((weak)) void COP_Start_CMP_Decompression(EngineState *, COP_CRB *) {}

// STAND-IN: the decompression state is not built; there is nothing to create or release.
__attribute__((weak)) void cmp_local_memory_create(EngineState *) {}
__attribute__((weak)) void cmp_local_memory_free(EngineState *) {}
__attribute__((weak)) void KEPL_CMP_Delete_Engine(EngineState *) {}

// STAND-IN: the compression unit's interrupt queues are not built; the view gets only the number.
__attribute__((weak)) void KEPL_CMP_set_IMQ_reg(COProcessorState *, int32_t channel, IMQ_View *view)
{
    if (view) view->queue = channel;
}

// STAND-IN: the external-engine proxy is not built; the engine registers nowhere.
__attribute__((weak)) void cmp_register_gbif(EngineState *) {}

namespace
{
int cmp_read(MMAPI_Access *, void *, uint64_t, uint64_t *value, int)
{
    *value = 0;
    return 1;
}
int cmp_write(MMAPI_Access *, void *, uint64_t, uint64_t, int)
{
    return 0;
}
} // namespace

// STAND-IN: the compression unit's registers are not built; the window reads 0 and refuses
// writes.
MMAPIentry_s G_MMAPI_CMP = {MMAPI_VERSION, nullptr, nullptr, cmp_read, cmp_write, nullptr, nullptr, nullptr};
