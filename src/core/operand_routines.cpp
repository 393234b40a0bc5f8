// Operand routines of the fixed-point, condition-register, branch and special-purpose-register
// forms. Sources are read whether or not the IOP is active; targets are renamed only while it is,
// and a rename that reports a flush ends the routine.
#include "core/operand_routines.h"

#include <cstdio>
#include <cstring>

#include "core/core_model.h"
#include "core/reg_mapper.h"
#include "core/reg_reader.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/interrupt_hooks.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"

namespace
{

// Renames only while the IOP is active; a failed rename (the IOP was flushed) ends the routine.
#define RENAME(call)                                                                                \
    do {                                                                                            \
        if (!iop->defer_side_effects || !(call)) return 0;                                          \
    } while (0)

uint32_t option(const IOPDesc *iop, uint32_t o)
{
    const ProcessorState *p = iop->thread ? iop->thread->processor : nullptr;
    return p ? p->options[o] : 0;
}

void rd_ra(IOPDesc *iop)
{
    Read_GPR(iop, iop->operand_slot1, OP_RA(iop->word), SRC_S0);
}
void rd_ra0(IOPDesc *iop)
{
    if (OP_RA(iop->word)) rd_ra(iop);
}
void rd_rb(IOPDesc *iop)
{
    Read_GPR(iop, iop->operand_slot2, OP_RB(iop->word), SRC_S1);
}
void rd_rs(IOPDesc *iop)
{
    Read_GPR(iop, iop->operand_slot4, OP_RT(iop->word), SRC_S3);
}
void rd_ca(IOPDesc *iop)
{
    Read_XER_CA_OC(iop, &iop->xer_operand);
}
void rd_cr(IOPDesc *iop, uint32_t field)
{
    Read_CR(iop, &iop->cr_operand, field & 7, SRC_CR_BASE << (field & 7));
}

int ren_rt(IOPDesc *iop)
{
    return Rename_GPR(iop, IOP_dst_main(iop), OP_RT(iop->word));
}
int ren_ra(IOPDesc *iop)
{
    return Rename_GPR(iop, IOP_dst_aux(iop), OP_RA(iop->word));
}
int ren_cr(IOPDesc *iop, uint32_t field)
{
    return Rename_CR(iop, &iop->result_cr, field);
}
int ren_fxcc(IOPDesc *iop)
{
    return Rename_XER_FXCC(iop, &iop->result_xer);
}
int ren_ov(IOPDesc *iop)
{
    return Rename_XER_OV(iop, &iop->result_xer);
}
int ren_caoc(IOPDesc *iop)
{
    return Rename_XER_CA_OC(iop, &iop->result_xer);
}

// Rows whose FXCC is tracked are cracked differently and must never reach the carry-and-record
// forms.
void fxcc_check(IOPDesc *iop)
{
    bool tracked = option(iop, PO_FXCC_FIELD_IN_XER) &&
                   ((option(iop, PO_TAGS_ACTIVE) && (iop->thread->MSR.value & 0x4000000000000000ull)) ||
                    option(iop, PO_FXCC_ALWAYS_SET) || (iop->row && (iop->row->class_flags & 0x300000000ull)));
    if (tracked) sim_panic("Shouldn't be renamed: %s", iop->row ? iop->row->mnemonic : "no instruction");
}

int nothing(IOPDesc *)
{
    return 1;
}

int RT__RA(IOPDesc *iop)
{
    rd_ra(iop);
    RENAME(ren_rt(iop));
    return 1;
}
int RT__RA0(IOPDesc *iop)
{
    rd_ra0(iop);
    RENAME(ren_rt(iop));
    return 1;
}
int RT__RA_RB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_rt(iop));
    return 1;
}
int RT__RA0_RB(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    RENAME(ren_rt(iop));
    return 1;
}
int RT__RA__Rc(IOPDesc *iop)
{
    rd_ra(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    return 1;
}
int RT__RA_RB__Rc(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    return 1;
}
int RT__RA__OE(IOPDesc *iop)
{
    rd_ra(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_ov(iop));
    return 1;
}
int RT__RA__OE_Rc(IOPDesc *iop)
{
    rd_ra(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_ov(iop));
    return 1;
}
int RT__RA_RB__OE(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_ov(iop));
    return 1;
}
int RT__RA_RB__OE_Rc(IOPDesc *iop)
{
    fxcc_check(iop);
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    RENAME(ren_ov(iop));
    return 1;
}
int RT__RA_RB_caoc(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_caoc(iop));
    return 1;
}
int RT_ca_oc__RA(IOPDesc *iop)
{
    rd_ra(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_caoc(iop));
    return 1;
}
int RT_ca_oc__RA_RB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_caoc(iop));
    RENAME(ren_rt(iop));
    return 1;
}
int RT_ca__RA_RB(IOPDesc *iop)
{
    return RT_ca_oc__RA_RB(iop);
}
int RT_ca__RA_RB_ca(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    rd_ca(iop);
    RENAME(ren_caoc(iop));
    RENAME(ren_rt(iop));
    return 1;
}
int RT_ca__RA_ca(IOPDesc *iop)
{
    rd_ra(iop);
    rd_ca(iop);
    RENAME(ren_caoc(iop));
    RENAME(ren_rt(iop));
    return 1;
}
int RA__RS(IOPDesc *iop)
{
    rd_rs(iop);
    RENAME(ren_ra(iop));
    return 1;
}
int RA__RS__Rc(IOPDesc *iop)
{
    rd_rs(iop);
    RENAME(ren_ra(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    return 1;
}
int RA__RA_RS(IOPDesc *iop)
{
    rd_rs(iop);
    rd_ra(iop);
    RENAME(ren_ra(iop));
    return 1;
}
int RA__RA_RS__Rc(IOPDesc *iop)
{
    rd_rs(iop);
    rd_ra(iop);
    RENAME(ren_ra(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    return 1;
}
int RA__RS_RB(IOPDesc *iop)
{
    rd_rs(iop);
    rd_rb(iop);
    RENAME(ren_ra(iop));
    return 1;
}
int RA__RS_RB__Rc(IOPDesc *iop)
{
    rd_rs(iop);
    rd_rb(iop);
    RENAME(ren_ra(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    return 1;
}
int RA_cc0__RS(IOPDesc *iop)
{
    return RA__RS__Rc(iop);
}

// "ori RA,RA,0" (and "or RA,RA,RA") is a no-op the core may know: nothing read, nothing renamed.
int ori(IOPDesc *iop)
{
    uint32_t w = iop->word;
    if (OP_RA(w) == OP_RT(w) && (w & 0xFFFF) == 0 && option(iop, PO_KNOW_ORI_NOP)) return 1;
    return RA__RS(iop);
}
int or_(IOPDesc *iop)
{
    uint32_t w = iop->word;
    if (OP_RT(w) == OP_RB(w) && OP_RB(w) == OP_RA(w) && option(iop, PO_KNOW_OR_NOP)) return 1;
    return RA__RS_RB(iop);
}

int cc__RA(IOPDesc *iop)
{
    rd_ra(iop);
    RENAME(ren_cr(iop, OP_BF(iop->word)));
    RENAME(ren_fxcc(iop));
    return 1;
}
int cc__RA_RB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_cr(iop, OP_BF(iop->word)));
    RENAME(ren_fxcc(iop));
    return 1;
}

int BT__BA_BB(IOPDesc *iop)
{
    uint32_t w = iop->word;
    uint32_t bt = OP_RT(w) >> 2, ba = OP_RA(w) >> 2, bb = OP_RB(w) >> 2;
    rd_cr(iop, ba);
    rd_cr(iop, bb);
    if (bt != bb) rd_cr(iop, bt);
    RENAME(ren_cr(iop, bt));
    return 1;
}
int BF__BFA(IOPDesc *iop)
{
    rd_cr(iop, OP_BFA(iop->word));
    RENAME(ren_cr(iop, OP_BF(iop->word)));
    return 1;
}

// Conditional branches: the CR bit unless BO ignores it, the CTR when BO decrements it (renamed
// right after its read), the CTR of bcctr and the LR of bclr as targets.
int branch(IOPDesc *iop, bool link)
{
    uint32_t w = iop->word, bo = OP_RT(w);
    uint32_t primary = w >> 26, ext = (w >> 1) & 0x3FF;
    if (!(bo & 0x10)) rd_cr(iop, OP_RA(w) >> 2);
    if (!(bo & 0x4)) {
        Read_CTR(iop, iop->operand_slot1);
        RENAME(Rename_CTR(iop, IOP_dst_aux(iop)));
    } else if (primary == 19 && ext == 528) {
        Read_CTR(iop, iop->operand_slot1);
    }
    if (primary == 19 && ext == 16) Read_LR(iop, iop->operand_slot2);
    if (link) RENAME(Rename_LR(iop, IOP_dst_main(iop)));
    return 1;
}
int bc(IOPDesc *iop)
{
    return branch(iop, false);
}
int bcl(IOPDesc *iop)
{
    return branch(iop, true);
}

int CTR__CTR(IOPDesc *iop)
{
    Read_CTR(iop, iop->operand_slot1);
    RENAME(Rename_CTR(iop, IOP_dst_aux(iop)));
    return 1;
}
int mtctr(IOPDesc *iop)
{
    rd_rs(iop);
    RENAME(Rename_CTR(iop, IOP_dst_aux(iop)));
    return 1;
}
int mfctr(IOPDesc *iop)
{
    Read_CTR(iop, iop->operand_slot1);
    RENAME(ren_rt(iop));
    return 1;
}
int LR__nothing(IOPDesc *iop)
{
    RENAME(Rename_LR(iop, IOP_dst_main(iop)));
    return 1;
}
int mtlr(IOPDesc *iop)
{
    rd_rs(iop);
    RENAME(Rename_LR(iop, IOP_dst_main(iop)));
    return 1;
}
int mflr(IOPDesc *iop)
{
    Read_LR(iop, iop->operand_slot2);
    RENAME(ren_rt(iop));
    return 1;
}

uint32_t spr_number(uint32_t w)
{
    return ((w >> 16) & 31) | (((w >> 11) & 31) << 5);
}
int mtspr(IOPDesc *iop)
{
    rd_rs(iop);
    RENAME(Rename_SPR(iop, IOP_dst_main(iop), spr_number(iop->word)));
    return 1;
}
int mfspr(IOPDesc *iop)
{
    if (!iop->defer_side_effects) return 1;
    if (!Read_SPR(iop, iop->operand_slot1, spr_number(iop->word))) return 0;
    RENAME(ren_rt(iop));
    return 1;
}

// Each step of the micro-coded mtcrf moves one CR field: c counts up to 7 at the last step.
int mtcrf(IOPDesc *iop)
{
    if (!iop->row || iop->row->iops < 3) sim_panic("operands_mtcrf: mtcrf isn't micro-decoded.");
    int c = ((int)iop->iid + 7) % 8;
    if (c < 0) c += 8;
    uint32_t fxm = (iop->word >> 12) & 0xFF;
    if (!(fxm & (1u << (7 - c)))) return 1;
    rd_rs(iop);
    RENAME(ren_cr(iop, (uint32_t)c));
    return 1;
}


// --- Loads, stores and address generation ---------------------------------------------------

// The store data: a dual-issued store reads it without delaying its address issue; otherwise only
// a whole store or the data half reads it, and the address half just notes it.
template <typename Read> void store_data(IOPDesc *iop, Read read)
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
void rd_store_rs(IOPDesc *iop, uint32_t reg)
{
    store_data(iop, [&] { Read_GPR(iop, iop->operand_slot4, reg, SRC_S3); });
}

// An invalid form raises the illegal-instruction interrupt and reads and renames nothing.
int illegal(IOPDesc *iop, const char *text)
{
    interrupt_IllegalInstruction(iop, text);
    return 0;
}

int mem__RA0(IOPDesc *iop)
{
    rd_ra0(iop);
    iop->src_read |= SRC_S3;
    return 1;
}
int mem__RA0_RB(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    iop->src_read |= SRC_S3;
    return 1;
}
int mem__RS_RA0(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_store_rs(iop, OP_RT(iop->word));
    return 1;
}
int mem__RS_RA0_RB(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    rd_store_rs(iop, OP_RT(iop->word));
    return 1;
}
int store_update(IOPDesc *iop, bool indexed)
{
    if (OP_RA(iop->word) == 0) {
        char text[64];
        snprintf(text, sizeof text, "%s: RA=0", iop->row ? iop->row->mnemonic : "no instruction");
        return illegal(iop, text);
    }
    rd_ra(iop);
    if (indexed) rd_rb(iop);
    rd_store_rs(iop, OP_RT(iop->word));
    RENAME(ren_ra(iop));
    return 1;
}
int mem_RA0__RS_RA0(IOPDesc *iop)
{
    return store_update(iop, false);
}
int mem_RA0__RS_RA0_RB(IOPDesc *iop)
{
    return store_update(iop, true);
}
int st_data(IOPDesc *iop)
{
    rd_store_rs(iop, OP_RT(iop->word));
    return 1;
}
int load_update(IOPDesc *iop, bool indexed)
{
    uint32_t ra = OP_RA(iop->word);
    if (ra == 0 || ra == OP_RT(iop->word))
        return illegal(iop, indexed ? "RT_RA0__RA0_RB: (RA == 0) || (RA == RT)" : "RT_RA0__RA0: (RA == 0) || (RA == RT)");
    rd_ra(iop);
    if (indexed) rd_rb(iop);
    RENAME(ren_ra(iop));
    RENAME(ren_rt(iop));
    return 1;
}
int RT_RA0__RA0(IOPDesc *iop)
{
    return load_update(iop, false);
}
int RT_RA0__RA0_RB(IOPDesc *iop)
{
    return load_update(iop, true);
}
int d_agen_update(IOPDesc *iop)
{
    rd_ra(iop);
    RENAME(ren_ra(iop));
    return 1;
}
int x_agen_update(IOPDesc *iop)
{
    if (OP_RA(iop->word) == 0) return illegal(iop, "x_agen_update: RA == 0");
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_ra(iop));
    return 1;
}

// The quadword pair: RT' is RT, one lower for an odd RT when the processor backs up; the second
// register of the pair wraps from 31 to 0. Each step writes its register into its word.
uint32_t pair_base(IOPDesc *iop)
{
    uint32_t rt = OP_RT(iop->word);
    if ((rt & 1) && option(iop, PO_LQ_STQ_BACKUP_ON_ODD)) rt--;
    return rt;
}
void set_rt(uint32_t *word, uint32_t reg)
{
    *word = (*word & ~(31u << 21)) | ((reg & 31) << 21);
}
int quad_load(IOPDesc *iop, bool tag_always)
{
    uint32_t rt = pair_base(iop);
    switch (iop->ucode_id) {
    case 0:
        rd_ra(iop);
        set_rt(&iop->word, rt);
        RENAME(Rename_GPR(iop, IOP_dst_main(iop), rt));
        return 1;
    case 1: {
        set_rt(&iop->word, rt);
        Read_GPR(iop, iop->operand_slot4, rt, SRC_S3);
        bool tags = option(iop, PO_TAGS_ACTIVE) && (iop->thread->MSR.value & 0x4000000000000000ull);
        if (!tag_always && iop->cthread->config->flag[CF_my_special])
            iop->time_stamp += 4 * (uint64_t)iop->cthread->config->ticks_per_cycle;
        if (tag_always || tags) RENAME(Rename_XER_TGCC(iop, &iop->result_xer));
        return 1;
    }
    case 2:
        rd_ra(iop);
        set_rt(&iop->word, (rt + 1) & 31);
        RENAME(Rename_GPR(iop, IOP_dst_main(iop), (rt + 1) & 31));
        return 1;
    default:
        return 1;
    }
}
int lq(IOPDesc *iop)
{
    return quad_load(iop, false);
}
int ltptr(IOPDesc *iop)
{
    return quad_load(iop, true);
}
int stq(IOPDesc *iop)
{
    uint32_t rs = pair_base(iop);
    if (iop->ucode_id == 2) rs = (rs + 1) & 31;
    rd_ra(iop);
    set_rt(&iop->word, rs);
    if (iop->partner) set_rt(&iop->partner->word, rs);
    Read_GPR(iop, iop->operand_slot4, rs, SRC_S3);
    return 1;
}

#undef RENAME

struct NamedRoutine {
    const char *name;
    InstrOperandsFn fn;
};

const NamedRoutine ROUTINES[] = {
    {"operands__nothing__nothing", nothing},
    {"operands__RT__RA", RT__RA},
    {"operands__RT__RA0", RT__RA0},
    {"operands__RT__RA_RB", RT__RA_RB},
    {"operands__RT__RA0_RB", RT__RA0_RB},
    {"operands__RT__RA__Rc", RT__RA__Rc},
    {"operands__RT__RA_RB__Rc", RT__RA_RB__Rc},
    {"operands__RT__RA__OE", RT__RA__OE},
    {"operands__RT__RA__OE_Rc", RT__RA__OE_Rc},
    {"operands__RT__RA_RB__OE", RT__RA_RB__OE},
    {"operands__RT__RA_RB__OE_Rc", RT__RA_RB__OE_Rc},
    {"operands__RT__RA_RB_caoc", RT__RA_RB_caoc},
    {"operands__RT_ca_oc__RA", RT_ca_oc__RA},
    {"operands__RT_ca_oc__RA_RB", RT_ca_oc__RA_RB},
    {"operands__RT_ca__RA_RB", RT_ca__RA_RB},
    {"operands__RT_ca__RA_RB_ca", RT_ca__RA_RB_ca},
    {"operands__RT_ca__RA_ca", RT_ca__RA_ca},
    {"operands__RA__RS", RA__RS},
    {"operands__RA__RS__Rc", RA__RS__Rc},
    {"operands__RA__RA_RS", RA__RA_RS},
    {"operands__RA__RA_RS__Rc", RA__RA_RS__Rc},
    {"operands__RA__RS_RB", RA__RS_RB},
    {"operands__RA__RS_RB__Rc", RA__RS_RB__Rc},
    {"operands__RA_cc0__RS", RA_cc0__RS},
    {"operands_ori", ori},
    {"operands_or", or_},
    {"operands__cc__RA", cc__RA},
    {"operands__cc__RA_RB", cc__RA_RB},
    {"operands__BT__BA_BB", BT__BA_BB},
    {"operands__BF__BFA", BF__BFA},
    {"operands_bc", bc},
    {"operands_bcl", bcl},
    {"operands__CTR__CTR", CTR__CTR},
    {"operands_mtctr", mtctr},
    {"operands_mfctr", mfctr},
    {"operands__LR__nothing", LR__nothing},
    {"operands_mtlr", mtlr},
    {"operands_mflr", mflr},
    {"operands_mtspr", mtspr},
    {"operands_mfspr", mfspr},
    {"operands_mtcrf", mtcrf},
    {"operands__mem__RA0", mem__RA0},
    {"operands__mem__RA0_RB", mem__RA0_RB},
    {"operands__mem__RS_RA0", mem__RS_RA0},
    {"operands__mem__RS_RA0_RB", mem__RS_RA0_RB},
    {"operands__mem_RA0__RS_RA0", mem_RA0__RS_RA0},
    {"operands__mem_RA0__RS_RA0_RB", mem_RA0__RS_RA0_RB},
    {"operands_st_data", st_data},
    {"operands__RT_RA0__RA0", RT_RA0__RA0},
    {"operands__RT_RA0__RA0_RB", RT_RA0__RA0_RB},
    {"operands_d_agen_update", d_agen_update},
    {"operands_x_agen_update", x_agen_update},
    {"operands_lq", lq},
    {"operands_ltptr", ltptr},
    {"operands_stq", stq},
};

} // namespace

InstrOperandsFn Operands_lookup(const char *name)
{
    if (!name) return nullptr;
    for (const NamedRoutine &r : ROUTINES)
        if (strcmp(r.name, name) == 0) return r.fn;
    return nullptr;
}
