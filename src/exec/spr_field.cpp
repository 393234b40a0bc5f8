// The SPR-name field of the disassembly of mfspr and mtspr.
#include <cstdio>

#include "processor/hooks/disassembler.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/spr/spr_table.h"

void disassemble_spr_field(char *out, size_t size, IOPDesc *iop)
{
    if (!size) return;
    int32_t spr = -1;
    if (iop) spr = (int32_t)(((iop->word >> 16) & 0x1F) | ((iop->word >> 6) & 0x3E0));
    const char *name = nullptr;
    if (iop && iop->thread && iop->thread->processor) name = Find_SPR_Name(iop->thread->processor, spr);
    // The name is cut to the buffer like the number.
    if (name)
        snprintf(out, size, "%s", name);
    else
        snprintf(out, size, "spr%d", spr);
}
