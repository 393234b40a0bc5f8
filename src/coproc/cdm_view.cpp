// The interrupt-queue view of a CDM register block.
#include "coproc/cdm.h"

#include "coproc/pbic.h"

namespace
{
constexpr int32_t IMQ_FIRST_REGISTER = 19;
}

void cdm_queue_view(COProcessorState *cop, int32_t queue, IMQ_View *view)
{
    if (!view) return;
    view->queue = queue;
    for (uint64_t *&reg : view->regs)
        reg = nullptr;
    // Without a block the view stays empty; its users drop the entry.
    if (queue < 0 || queue >= CDM_QUEUES || !cop || !cop->cdm_regs) return;
    uint64_t *regs = reinterpret_cast<uint64_t *>(cop->cdm_regs);
    for (int32_t i = 0; i < IMQ_VIEW_REGISTERS; i++)
        view->regs[i] = &regs[IMQ_FIRST_REGISTER + IMQ_VIEW_REGISTERS * queue + i];
}
