// Operand routines of the fixed-point, condition-register, branch and special-purpose-register
// forms. Sources are read whether or not the IOP is active; targets are renamed only while it is,
// and a rename that reports a flush ends the routine.
#include "core/operand_routines.h"
#include "core/operand_routines_internal.h"
#include "decode/row_ids.h"
#include "decode/semantics.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <initializer_list>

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
using namespace oproutine;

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

// "ori RA,RA,0" (and "or RA,RA,RA", "and 0,0,0") is a no-op the core may know: nothing read,
// nothing renamed, exactly when the semantic routine writes nothing either.
int ori(IOPDesc *iop)
{
    uint32_t w = iop->word;
    if (OP_RA(w) == OP_RT(w) && (w & 0xFFFF) == 0 &&
        (option(iop, PO_KNOW_ORI_NOP) || (OP_RA(w) == 0 && option(iop, PO_KNOW_ORI_ZERO_NOP))))
        return 1;
    return RA__RS(iop);
}
int and_(IOPDesc *iop)
{
    if ((iop->word & 0x03FFF800) == 0 && option(iop, PO_KNOW_AND_ZERO_NOP)) return 1;
    return RA__RS_RB(iop);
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
// right after its read), the CTR of bcctr and the LR of bclr as sources. The branch semantics
// deliver the CTR to the first register slot and the LR to the second.
int branch(IOPDesc *iop, bool link)
{
    uint32_t w = iop->word, bo = OP_RT(w);
    uint32_t primary = w >> 26, ext = (w >> 1) & 0x3FF;
    if (!(bo & 0x10)) rd_cr(iop, OP_RA(w) >> 2);
    if (!(bo & 0x4)) {
        Read_CTR(iop, iop->operand_slot1);
        RENAME(Rename_CTR(iop, IOP_dst_main(iop)));
    } else if (primary == 19 && ext == 528) {
        Read_CTR(iop, iop->operand_slot1);
    }
    if (primary == 19 && ext == 16) Read_LR(iop, iop->operand_slot2);
    if (link) RENAME(Rename_LR(iop, IOP_dst_aux(iop)));
    return 1;
}
// The instruction table names this routine for the linking forms too: LK renames the LR.
int bc(IOPDesc *iop)
{
    return branch(iop, iop->word & 1);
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
    // The semantics of mflr take LR from operand slot A (bclr reads it from slot B).
    Read_LR(iop, iop->operand_slot1);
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
        if (invalid_form(iop, text)) return 0;
    }
    rd_ra0(iop);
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
// The data IOP of a split fixed-point store reads RS, except behind a misaligned micro-code
// step, whose data comes from RS, an internal register or the next register of a string.
uint32_t st_data_register(const IOPDesc *iop)
{
    uint32_t rs = OP_RT(iop->word);
    const IOPDesc *partner = iop->partner;
    if (!partner || !partner->row || !(partner->row->attributes & II_ATTR_MISALIGNED)) return rs;
    uint32_t d = partner->ucode_id;
    InstrSemanticFn sem = partner->row->semantic;
    if (sem == semantic_misal_stb) return d <= 1 ? rs : d == 4 ? 32 : 33;
    if (sem == semantic_misal_stsw || sem == semantic_misal_stswx) {
        if (d <= 2) return rs;
        if (d == 3) return 32;
        if (d % 4 == 1) return (rs + iop->ucode_id / 4 + 31) & 31;
        if (d % 4 == 2) return 32;
        return rs;
    }
    return d == 1 || d == 4 ? rs : 32;
}
int st_data(IOPDesc *iop)
{
    rd_store_rs(iop, st_data_register(iop));
    return 1;
}
// The update stores and the rotate-and-insert forms share one name in the instruction table.
int RA__RS_RA(IOPDesc *iop)
{
    if (iop->row && (iop->row->class_flags & II_STORE)) return store_update(iop, false);
    rd_rs(iop);
    rd_ra(iop);
    RENAME(ren_ra(iop));
    return 1;
}
int load_update(IOPDesc *iop, bool indexed)
{
    uint32_t ra = OP_RA(iop->word), rt = OP_RT(iop->word);
    const char *text =
        indexed ? "RT_RA0__RA0_RB: (RA == 0) || (RA == RT)" : "RT_RA0__RA0: (RA == 0) || (RA == RT)";
    if ((ra == 0 || ra == rt) && invalid_form(iop, text)) return 0;
    if (ra == rt && ra != 0) {
        // The register is both targets. The other modes leave it the address, or with
        // SUPPORTS_Dravo_LD_ST_UPDATE the base plus the loaded value, which the core, writing the
        // address before the load delivers, cannot give: that form stays illegal here.
        if (option(iop, PO_SUPPORTS_Dravo_LD_ST_UPDATE)) {
            interrupt_IllegalInstruction(iop, text);
            return 0;
        }
        rd_ra(iop);
        if (indexed) rd_rb(iop);
        RENAME(ren_ra(iop));
        return 1;
    }
    rd_ra0(iop);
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
    if (OP_RA(iop->word) == 0 && invalid_form(iop, "x_agen_update: RA == 0")) return 0;
    rd_ra0(iop);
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
    {"operands_and", and_},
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
    {"operands__RA__RS_RA", RA__RS_RA},
    {nullptr, nullptr},
};

// The instruction table's names of forms the family names otherwise.
const char *const ALIASES[][2] = {
    {"operands__FRT__FRA_FRC_FRB", "operands__FRT__FRA_FRB_FRC"},
    {"operands__FRT__FRA_FRC_FRB__Rc", "operands__FRT__FRA_FRB_FRC__Rc"},
    {"operands__FRT_RA__RA", "operands__FRT_RA0__RA0"},
    {"operands__FRT_RA__RA_RB", "operands__FRT_RA0__RA0_RB"},
    {"operands__RA__FRS_RA", "operands__mem_RA0__FRS_RA0"},
    {"operands__RA__FRS_RA_RB", "operands__mem_RA0__FRS_RA0_RB"},
    {"operands__RA__RS_RA_RB", "operands__mem_RA0__RS_RA0_RB"},
    {"operands__RA__RS_RA__Rc", "operands__RA__RA_RS__Rc"},
    {"operands__RT", "operands_mfbhrbe"},
    {"operands__RT_RA__RA", "operands__RT_RA0__RA0"},
    {"operands__RT_RA__RA_RB", "operands__RT_RA0__RA0_RB"},
    {"operands__RT__RA_CA", "operands__RT_ca__RA_ca"},
    {"operands__RT__RA_CA__Rc", "operands__RT_ca__RA_ca__Rc"},
    {"operands__RT__RA_CA__OE", "operands__RT_ca__RA_ca__OE"},
    {"operands__RT__RA_CA__OE__Rc", "operands__RT_ca__RA_ca__OE_Rc"},
    {"operands__RT__RA_RB_CA", "operands__RT_ca__RA_RB_ca"},
    {"operands__RT__RA_RB_CA__Rc", "operands__RT_ca__RA_RB_ca__Rc"},
    {"operands__RT__RA_RB_CA__OE", "operands__RT_ca__RA_RB_ca__OE"},
    {"operands__RT__RA_RB_CA__OE__Rc", "operands__RT_ca__RA_RB_ca__OE_Rc"},
    {"operands__RT__RA_RB__OE__Rc", "operands__RT__RA_RB__OE_Rc"},
    {"operands__RT__RA__OE__Rc", "operands__RT__RA__OE_Rc"},
    {"operands__RT__RA_RB_ov", "operands_e_ov"},
    {"operands__VRT__VRA_VRB__Rc", "operands__VRT_CR__VRA_VRB"},
    {"operands__VRT__nothing", "operands__VRT"},
    {"operands__VST__RA", "operands__VST__GRA"},
    {"operands__VST__VSA_VSB__Rc", "operands__VST_CR__VSA_VSB"},
    {"operands__cc__FRA", "operands__BF__FRA"},
    {"operands__cc__FRA_FRB", "operands__BF__FRA_FRB"},
    {"operands__cc__FRB", "operands__BF__FRB"},
    {"operands__cc__VSA_VSB", "operands__BF__VSA_VSB"},
    {"operands__cc__VSB", "operands__BF__VSB"},
    {"operands__cc__cc", "operands__BF__BFA"},
    {"operands__nothing__FRS_RA0", "operands__mem__FRS_RA0"},
    {"operands__nothing__FRS_RA0_RB", "operands__mem__FRS_RA0_RB"},
    {"operands__nothing__RA0_RB", "operands_dcbtouch"},
    {"operands__nothing__RS_RA0", "operands__mem__RS_RA0"},
    {"operands__nothing__RS_RA0_RB", "operands__mem__RS_RA0_RB"},
    {"operands_b", "operands__nothing__nothing"},
    {"operands_bl", "operands__LR__nothing"},
    {"operands_d_agenu", "operands_d_agen_update"},
    {"operands_ds_agen", "operands_d_agen"},
    {"operands_ds_agenu", "operands_d_agen_update"},
    {"operands_x_agenu", "operands_x_agen_update"},
    {"operands_lwds", "operands__RT__RA0"},
    {"operands_mcrfs", "operands__BF__FPSCR"},
    {"operands_mffs", "operands__FRT__FPSCR"},
    {"operands_mffs__Rc", "operands__FRT__FPSCR"},
    {"operands_mftb", "operands_mfspr"},
    {"operands_mtdar", "operands_mtspr"},
    {"operands_mtfsb", "operands__FPSCR"},
    {"operands_mtfsb__Rc", "operands__FPSCR"},
    {"operands_mtfsfi", "operands__FPSCR"},
    {"operands_mtfsfi__Rc", "operands__FPSCR"},
    {"operands_mtfsf", "operands__FRB__FPSCR"},
    {"operands_mtfsf__Rc", "operands__FRB__FPSCR"},
    {"operands_mtmsr", "operands__MSR__RS"},
    {"operands_mtmsrd", "operands__MSR__RS"},
    {"operands_selii__Rc", "operands_selii"},
    {"operands_selir__Rc", "operands_selir"},
    {"operands_selri__Rc", "operands_selri"},
    {"operands_selrr__Rc", "operands_selrr"},
    {"operands_st_vmfpdata", "operands_st_vmdata"},
    {"operands_st_vsfpdata", "operands_st_vsdata"},
    {"operands_st_voxadata", "operands_st_vsdata"},
};

// Rows whose instruction-table name leaves out the carry they set, or names a target the row
// does not write.
const char *const ROW_ROUTINES[][2] = {
    {"addc", "operands__RT_ca_oc__RA_RB"},
    {"subfc", "operands__RT_ca_oc__RA_RB"},
    {"addc.", "operands__RT_ca_oc__RA_RB__Rc"},
    {"subfc.", "operands__RT_ca_oc__RA_RB__Rc"},
    {"addco", "operands__RT_ca_oc_ov__RA_RB"},
    {"subfco", "operands__RT_ca_oc_ov__RA_RB"},
    {"addco.", "operands__RT_ca_oc_ov__RA_RB__Rc"},
    {"subfco.", "operands__RT_ca_oc_ov__RA_RB__Rc"},
    {"sraw", "operands__RA_ca__RS_RB"},
    {"srad", "operands__RA_ca__RS_RB"},
    {"sraw.", "operands__RA_ca__RS_RB__Rc"},
    {"srad.", "operands__RA_ca__RS_RB__Rc"},
    {"srawi", "operands__RA_ca__RS"},
    {"sradi", "operands__RA_ca__RS"},
    {"srawi.", "operands__RA_ca__RS__Rc"},
    {"sradi.", "operands__RA_ca__RS__Rc"},
    {"nop_mark", "operands__nothing__nothing"}, // writes nothing
    // The carry steps of a three-IOP addc./subfc. write CA and OC only: renaming RT too would leave
    // the next IOP waiting for an RT value that never comes.
    {"addc_caoc", "operands_c_caoc"},
    {"subfc_caoc", "operands_c_caoc"},
    {"vsbox", "operands__VRT__VRA"},
    // Their no-op encodings write nothing: the plain register-form routine would rename a target
    // that never receives a value.
    {"ori", "operands_ori"},
    {"or", "operands_or"},
    {"and", "operands_and"},
};

// The VSX multiply-adds also read their target (the addend or multiplicand of the A and M forms).
bool vsx_multiply_add(const char *m)
{
    return (strncasecmp(m, "xs", 2) == 0 || strncasecmp(m, "xv", 2) == 0) &&
           (strstr(m, "madd") || strstr(m, "msub"));
}

// The quadword decimal floating-point rows (their record forms included) read and write pairs of
// FPRs, which the operands names of their rows (those of the doubleword forms) do not rename: they
// run as ignored rows, serialised behind every older instruction, on the architected registers.
bool decimal_pair_row(const char *m)
{
    static const char *const BASES[] = {"dadd",   "dsub",   "dmul",   "ddiv",  "dcmpu", "dcmpo",  "dtstdc",
                                        "dtstdg", "dtstex", "dtstsf", "dquai", "dqua",  "drrnd",  "drintx",
                                        "drintn", "dctdp",  "dctqpq", "drsp",  "drdpq", "dcffix", "dctfix",
                                        "ddedpd", "denbcd", "dxex",   "diex",  "dscli", "dscri"};
    size_t n = strlen(m);
    if (n && m[n - 1] == '.') n--;
    if (n == 0 || (m[n - 1] != 'q' && m[n - 1] != 'Q')) return false;
    for (const char *base : BASES) {
        size_t b = strlen(base);
        if (strncasecmp(m, base, b) == 0 && (n == b || n == b + 1)) return true;
    }
    return false;
}

InstrOperandsFn find(const NamedRoutine *list, const char *name)
{
    for (; list->name; list++)
        if (strcmp(list->name, name) == 0) return list->fn;
    return nullptr;
}
InstrOperandsFn find_any(const char *name)
{
    for (const NamedRoutine *list : {ROUTINES, OPERANDS_FORMS, OPERANDS_UCODE})
        if (InstrOperandsFn fn = find(list, name)) return fn;
    return nullptr;
}

} // namespace

InstrOperandsFn Operands_lookup(const char *name)
{
    if (!name) return nullptr;
    if (InstrOperandsFn fn = find_any(name)) return fn;
    for (const auto &alias : ALIASES)
        if (strcmp(alias[0], name) == 0) return find_any(alias[1]);
    return nullptr;
}

InstrOperandsFn Operands_for_row(const InstrInfo *row, const char *name)
{
    if (row && row->mnemonic) {
        if (decimal_pair_row(row->mnemonic)) return nullptr;
        for (const auto &r : ROW_ROUTINES)
            if (strcasecmp(r[0], row->mnemonic) == 0) return find_any(r[1]);
        if (vsx_multiply_add(row->mnemonic) && name && strcmp(name, "operands__VST__VSA_VSB") == 0)
            return find_any("operands__VST__VSA_VSB_VST");
    }
    return Operands_lookup(name);
}
