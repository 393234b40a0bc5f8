// Whether a processor option is on, for a core, a thread's core or an instruction's thread's core:
// the one helper every floor above the processor reads options through.
#pragma once

#include <cstdint>

#include "processor/config/processor_options.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"

// False without a core.
inline bool option(const ProcessorState *core, uint32_t index)
{
    return core && core->options[index] != 0;
}

// False without a thread or core.
inline bool option(const ThreadState *thread, uint32_t index)
{
    return thread && option(thread->processor, index);
}

// An instruction always has a thread on a core: read without checks on the semantic paths.
inline bool option(const IOPDesc *iop, uint32_t index)
{
    return iop->thread->processor->options[index] != 0;
}
