// Interrupt message queues and CDM register blocks, as the engine kinds reach them: the view of
// one queue's registers and the CDM window's device operations.
#pragma once

#include <cstdint>

struct COProcessorState;
struct MMAPIentry_s;

constexpr int32_t IMQ_VIEW_REGISTERS = 7;

// One interrupt queue: its number and its seven registers in the coprocessor's register block.
struct IMQ_View {
    int32_t queue;
    uint64_t *regs[IMQ_VIEW_REGISTERS];
};

// The CDM window's device operations record.
extern MMAPIentry_s G_MMAPI_CDM;

// The view of queue 0-5 of a coprocessor with a CDM block: seven consecutive registers from
// 19 + 7 x queue. Any other queue, or a coprocessor without a block, gets only the number.
void cdm_queue_view(COProcessorState *cop, int32_t queue, IMQ_View *view);
