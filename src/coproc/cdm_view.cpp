// The interrupt-queue views: CDM register blocks and the per-type dispatch.
#include "coproc/cdm.h"

#include "coproc/asym_crypto/asym_crypto.h"
#include "coproc/cmp/cop_cmp.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "coproc/rng/rng.h"
#include "coproc/sym_crypto/sym_crypto.h"
#include "runtime/message.h"

namespace
{
// Points an IMQ_View at the live registers, write position and toggle of one queue. cdm_queue_view
// computes the addresses for a CDM block itself, while set_IMQ_reg picks the setter by coprocessor
// type. Both empty the view first, so an early return leaves null pointers that imq_view_empty
// detects.
constexpr int32_t IMQ_FIRST_REGISTER = 19;

void clear_view(IMQ_View *view, int32_t queue)
{
    view->queue = queue;
    // The loop variable must be a reference to the pointer; clearing a copy would leave the view
    // unchanged.
    for (uint64_t *&reg : view->regs)
        reg = nullptr;
    view->write_position = nullptr;
    view->toggle = nullptr;
}
} // namespace

void cdm_queue_view(COProcessorState *cop, int32_t queue, IMQ_View *view)
{
    if (!view) return;
    clear_view(view, queue);
    // Without a block the view stays empty; its users drop the entry.
    if (queue < 0 || queue >= CDM_QUEUES || !cop || !cop->cdm_regs || !cop->cdm_write_position || !cop->cdm_toggle)
        return;
    uint64_t *regs = reinterpret_cast<uint64_t *>(cop->cdm_regs);
    // Queue 5 gets elements 19 + 35 = 54 to 60, the last at byte offset 0x1E0.
    for (int32_t i = 0; i < IMQ_VIEW_REGISTERS; i++)
        view->regs[i] = &regs[IMQ_FIRST_REGISTER + IMQ_VIEW_REGISTERS * queue + i];
    // The view owns nothing: it points into the coprocessor's arrays, so writes through it change
    // the queue itself.
    view->write_position = &cop->cdm_write_position[queue];
    view->toggle = &cop->cdm_toggle[queue];
}

void set_IMQ_reg(COProcessorState *cop, int32_t queue, IMQ_View *view)
{
    if (!view) return;
    clear_view(view, queue);
    if (!cop) return;
    switch (cop->type) {
    case COP_TYPE_CMP:
        KEPL_CMP_set_IMQ_reg(cop, queue, view);
        break;
    case COP_TYPE_SYM_CRYPTO:
        KEPL_SYM_CRYPTO_set_IMQ_reg(cop, queue, view);
        break;
    case COP_TYPE_ASYM_CRYPTO:
        KEPL_ASYM_CRYPTO_set_IMQ_reg(cop, queue, view);
        break;
    case COP_TYPE_RNG:
        KEPL_RNG_set_IMQ_reg(cop, queue, view);
        break;
    default:
        sim_warning(1, "Config IMQ regs for this cop(type=%d) is not supported yet", cop->type);
        break;
    }
}
