// Helpers shared by the files of the operand routines: the register reads into their conventional
// slots, the renames into their target slots, the store-data rule and the illegal forms.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/core_model.h"
#include "core/operand_routines.h"
#include "core/reg_mapper.h"
#include "core/reg_reader.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/interrupt_hooks.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"

namespace oproutine
{

// Renames only while the IOP is active; a failed rename (the IOP was flushed) ends the routine.
#define RENAME(call)                                                                                         \
    do {                                                                                                     \
        if (!iop->defer_side_effects || !(call)) return 0;                                                   \
    } while (0)

inline uint32_t option(const IOPDesc *iop, uint32_t o)
{
    const ProcessorState *p = iop->thread ? iop->thread->processor : nullptr;
    return p ? p->options[o] : 0;
}

inline void rd_ra(IOPDesc *iop)
{
    Read_GPR(iop, iop->operand_slot1, OP_RA(iop->word), SRC_S0);
}
inline void rd_ra0(IOPDesc *iop)
{
    if (OP_RA(iop->word)) rd_ra(iop);
}
inline void rd_rb(IOPDesc *iop)
{
    Read_GPR(iop, iop->operand_slot2, OP_RB(iop->word), SRC_S1);
}
inline void rd_rs(IOPDesc *iop)
{
    Read_GPR(iop, iop->operand_slot4, OP_RT(iop->word), SRC_S3);
}
inline void rd_ca(IOPDesc *iop)
{
    Read_XER_CA_OC(iop, &iop->xer_operand);
}
inline void rd_cr(IOPDesc *iop, uint32_t field)
{
    Read_CR(iop, &iop->cr_operand, field & 7, SRC_CR_BASE << (field & 7));
}

inline int ren_rt(IOPDesc *iop)
{
    return Rename_GPR(iop, IOP_dst_main(iop), OP_RT(iop->word));
}
inline int ren_ra(IOPDesc *iop)
{
    return Rename_GPR(iop, IOP_dst_aux(iop), OP_RA(iop->word));
}
inline int ren_cr(IOPDesc *iop, uint32_t field)
{
    return Rename_CR(iop, &iop->result_cr, field);
}
inline int ren_fxcc(IOPDesc *iop)
{
    return Rename_XER_FXCC(iop, &iop->result_xer);
}
inline int ren_ov(IOPDesc *iop)
{
    return Rename_XER_OV(iop, &iop->result_xer);
}
inline int ren_caoc(IOPDesc *iop)
{
    return Rename_XER_CA_OC(iop, &iop->result_xer);
}

// Rows whose FXCC is tracked are cracked differently and must never reach the carry-and-record
// forms.
inline void fxcc_check(IOPDesc *iop)
{
    bool tracked =
        option(iop, PO_FXCC_FIELD_IN_XER) &&
        ((option(iop, PO_TAGS_ACTIVE) && (iop->thread->MSR.value & 0x4000000000000000ull)) ||
         option(iop, PO_FXCC_ALWAYS_SET) || (iop->row && (iop->row->class_flags & 0x300000000ull)));
    if (tracked) sim_panic("Shouldn't be renamed: %s", iop->row ? iop->row->mnemonic : "no instruction");
}

// The store data: a dual-issued store reads it without delaying its address issue; otherwise only
// a whole store or the data half reads it, and the address half just notes it.
template <typename Read> inline void store_data(IOPDesc *iop, Read read)
{
    if (iop->dual_issue) {
        uint64_t saved = iop->time_stamp;
        read();
        iop->time_stamp = saved;
    } else if (iop->store_part & 1) {
        read();
    } else {
        iop->src_read |= SRC_S3;
    }
}
inline void rd_store_rs(IOPDesc *iop, uint32_t reg)
{
    store_data(iop, [&] { Read_GPR(iop, iop->operand_slot4, reg, SRC_S3); });
}

// An invalid form: with the processor option that makes invalid forms illegal, the
// illegal-instruction interrupt, nothing read or renamed, and true; otherwise false, and the form
// runs as the valid one does, as the other modes run it.
inline bool invalid_form(IOPDesc *iop, const char *text)
{
    if (!option(iop, PO_INVALID_FORMS_ARE_ILLEGAL)) return false;
    interrupt_IllegalInstruction(iop, text);
    return true;
}

inline void set_rt(uint32_t *word, uint32_t reg)
{
    *word = (*word & ~(31u << 21)) | ((reg & 31) << 21);
}

struct NamedRoutine {
    const char *name;
    InstrOperandsFn fn;
};

} // namespace oproutine

namespace oproutine
{

// VSX register numbers: the extension bit of each field above the five-bit number.
inline uint32_t OP_XT(uint32_t w)
{
    return ((w & 1) << 5) | OP_RT(w);
}
inline uint32_t OP_XA(uint32_t w)
{
    return (((w >> 2) & 1) << 5) | OP_RA(w);
}
inline uint32_t OP_XB(uint32_t w)
{
    return (((w >> 1) & 1) << 5) | OP_RB(w);
}
inline uint32_t OP_RC(uint32_t w)
{
    return (w >> 6) & 31;
}
inline uint32_t OP_XC(uint32_t w)
{
    return (((w >> 3) & 1) << 5) | OP_RC(w);
}
inline uint64_t *slot_of(IOPDesc *iop, int s)
{
    return IOP_src(iop, s);
}
inline const char *mnemonic_of(const IOPDesc *iop)
{
    return iop && iop->row && iop->row->mnemonic ? iop->row->mnemonic : "no instruction";
}
inline bool tags_on(const IOPDesc *iop)
{
    return option(iop, PO_TAGS_ACTIVE) && iop->thread && (iop->thread->MSR.value & 0x4000000000000000ull);
}

// Named routines of the other files of the family, each list ended by a null name.
extern const NamedRoutine OPERANDS_FORMS[];
extern const NamedRoutine OPERANDS_UCODE[];

} // namespace oproutine
