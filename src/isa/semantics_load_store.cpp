// Fixed-point loads and stores: the D, DS and X skeletons and the plain, update, algebraic and
// byte-reversed rows, the cache-inhibited and external-PID forms, load and store multiple, the
// strings, the quadword forms lq, lqarx and stq, and attn.
#include "isa/semantics_load_store.h"

#include <utility>

#include "decode/semantics.h"
#include "interrupts/interrupt_raisers.h"
#include "isa/semantics_helpers.h"
#include "mmu/address_translate.h"
#include "mmu/data_xlate_cache.h"
#include "mmu/ea_access.h"
#include "mmu/load_store_path.h"
#include "mmu/storage_interrupts.h"
#include "mmu/transaction_guard.h"
#include "decode/instr_info.h"
#include "processor/config/option.h"
#include "processor/hooks/htm.h"
#include "processor/prints/instruction_prints.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/value_ops.h"
#include "runtime/message.h"
#include "runtime/plugin_events.h"

namespace
{

// Masks the byte offset within a 4 KB page. A zero result means the address is the first byte of a
// page, which is what page_check_due looks for.
constexpr uint64_t PAGE_OFFSET_4K = 0xFFF;
constexpr uint64_t HID0_ATTN_ENABLE = 0x100000000ull; // bit 32
// Given to XER_Mark_Read before an indexed string takes its count. The mask marks more bits as
// read than the seven that form the count.
constexpr uint64_t XER_COUNT_READ_BITS = 0x808FFFFF;
// Register number for string forms that have no RB. Being outside 0 to 31, it can't equal RT in
// the invalid-form test of Load_String_Words.
constexpr uint32_t NO_RB = 33;

const char *mnemonic(const IOPDesc *iop)
{
    return iop->row ? iop->row->mnemonic : "no instruction";
}

uint64_t field_ds(uint32_t word)
{
    // The low two bits of the halfword are not part of the displacement and are cleared before the
    // sign extension: a low half of 0xFFFA becomes 0xFFF8, that is -8.
    return (uint64_t)(int64_t)(int16_t)(word & 0xFFFC);
}

uint64_t field_dq(uint32_t word)
{
    // Clears four low bits instead of the two that field_ds clears, so the displacement is a
    // multiple of 16: 0x0038 gives 0x30, or 48 bytes.
    return (uint64_t)(int64_t)(int16_t)(word & 0xFFF0);
}

// Returns the raw 0 to 31 field. The immediate string routines read 0 as 32 bytes, and that
// substitution is left to them.
uint32_t field_nb(uint32_t word)
{
    return (word >> 11) & 0x1F;
}

// (RA|0) + offset into the data descriptor's current, reported and starting addresses.
uint64_t set_address(IOPDesc *iop, uint64_t offset)
{
    uint32_t ra = FIELD_RA(iop->word);
    // RA = 0 stands for the constant zero, not for the contents of GPR 0.
    uint64_t ea = (ra ? IOP_Read_GPR(iop, ra, OPERAND_A) : 0) + offset;
    AXD *data = &iop->data;
    data->iop = iop;
    data->row = iop->row;
    // The three addresses start out equal. advance_address later moves ea and orig_ea but leaves
    // ea2, so ea2 still holds the start of a multiple or string transfer after its first element.
    data->ea = data->orig_ea = data->ea2 = ea;
    // With side effects deferred, the offset is also kept in the second operand slot, since the
    // descriptor holds just the finished sum.
    if (iop->defer_side_effects) iop->operand_slot2[0] = offset;
    return ea;
}

// The natural-alignment option of the D- and X-form loads and stores.
bool naturally_aligned(IOPDesc *iop)
{
    AXD *data = &iop->data;
    // The size test also guards the modulo below: a size of 0 would divide by zero, and -1, used
    // where there is no instruction row, would turn into a huge unsigned divisor.
    if (!option(iop, PO_PELK_LOAD_STORE_MUST_BE_NATURALLY_ALIGNED) || data->size <= 0) return true;
    // A 4-byte access at 0x1002 leaves remainder 2 and takes the interrupt; at 0x1004 it leaves 0
    // and passes.
    if (data->ea % (uint64_t)data->size == 0) return true;
    interrupt_AlignmentException(iop, data->ea, 0, data->kind, EST_ALIGN_PELK_NOT_NATURAL);
    return false;
}

// The order of the enumerators matters: load_skeleton uses the value as an index into its reason
// strings, so the two must be changed together.
enum class Form { D, DS, X };

// Common path of the loads: test the update form, generate the address, apply the alignment
// option, then hand over to load_single_register. A 0 from a step ends the instruction there. The
// NIA is not advanced in this function, in contrast to store_skeleton.
int load_skeleton(IOPDesc *iop, Form form)
{
    uint32_t ra = FIELD_RA(iop->word), rt = FIELD_RT(iop->word);
    uint64_t update_base = 0;
    // With RA = 0 there is no base register to update, and with RA = RT the loaded value and the
    // new address compete for one register.
    if (iop->update_form && (ra == 0 || ra == rt)) {
        static const char *const reasons[] = {"load (d) with update and RA=0 or RA=RT",
                                              "load (ds) with update and RA=0 or RA=RT",
                                              "load (x) with update and RA=0 or RA=RT"};
        if (Invalid_Form(iop, reasons[(int)form])) return 0;
        // Reached when Invalid_Form lets the instruction go on. The plain offset, without RA, is
        // then taken before the load and passed on as the update base; for valid forms the base
        // stays 0.
        update_base = form == Form::D    ? FIELD_SI(iop->word)
                      : form == Form::DS ? field_ds(iop->word)
                                         : IOP_Read_GPR(iop, FIELD_RB(iop->word), OPERAND_B);
    }
    // Set ahead of the address and alignment steps because the alignment interrupt reports
    // data->kind.
    iop->data.kind = AXD_KIND_LOAD;
    int generated = form == Form::D    ? EA_gen_d_loads_stores(iop)
                    : form == Form::DS ? EA_gen_ds_loads_stores(iop)
                                       : EA_gen_x_loads_stores(iop);
    if (!generated) return 0;
    // The DS forms are exempt from the natural-alignment option; the D and X forms are held to it.
    if (form != Form::DS && !naturally_aligned(iop)) return 0;
    return load_single_register(iop, 1, update_base);
}

// Mirrors load_skeleton for stores, with RS in place of a target. RA = RS needs no test, as a
// store does not write RS. The NIA moves only after the store has succeeded, so a refused store
// leaves it where it was.
int store_skeleton(IOPDesc *iop, Form form)
{
    uint32_t ra = FIELD_RA(iop->word);
    if (form == Form::D && iop->update_form && ra == 0 && Invalid_Form(iop, "store (d) with update and RA=0"))
        return 0;
    if (form == Form::DS) {
        if (iop->update_form && ra == 0 && Invalid_Form(iop, "store (ds) with update and RA=0")) return 0;
        // Cleared here so that a DS store does not depend on what its caller left in the flag.
        iop->byte_reversed = 0;
    }
    iop->data.kind = AXD_KIND_STORE;
    int generated = form == Form::D    ? EA_gen_d_loads_stores(iop)
                    : form == Form::DS ? EA_gen_ds_loads_stores(iop)
                                       : EA_gen_x_loads_stores(iop);
    if (!generated) return 0;
    if (form != Form::DS && !naturally_aligned(iop)) return 0;
    // RS is read after the address and alignment steps have passed, so an access refused by them
    // never reads its source operand.
    uint64_t value = IOP_Read_GPR(iop, FIELD_RS(iop->word), OPERAND_S);
    if (!store_single_register(iop, value)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

// The gates of the plain rows.
enum class Gate { NONE, BIT64, PRIVILEGED, PRIVILEGED_BIT64, REVERSED_DOUBLEWORD };

// Decides whether a row may run at all. On false the caller must stop with 0 and leave registers
// and storage untouched. The last gate does more than test: it also settles byte_reversed.
bool pass_gate(IOPDesc *iop, Gate gate)
{
    switch (gate) {
    case Gate::NONE:
        return true;
    case Gate::BIT64:
        return check_64bit_op_ok(iop) != 0;
    case Gate::PRIVILEGED:
    case Gate::PRIVILEGED_BIT64:
        // Privilege is tested before the 64-bit check, so a problem-state program gets the
        // privileged-instruction interrupt whatever the 64-bit check would have said.
        if (iGET_MSR(iop) & MSR_PR) {
            interrupt_PrivilegedInstruction(iop);
            return false;
        }
        // PRIVILEGED is finished at this point; PRIVILEGED_BIT64 still has to pass the 64-bit
        // check.
        return gate == Gate::PRIVILEGED || check_64bit_op_ok(iop);
    case Gate::REVERSED_DOUBLEWORD:
        if (!Check_PCR_2_05_Mode(iop) || !check_64bit_op_ok(iop)) return false;
        // Replaces the flag that plain_access has just written from the table. The table gives 0
        // for ldbrx and stdbrx, and they reverse bytes only if one of these two options is on.
        iop->byte_reversed =
            option(iop, PO_DOUBLE_BYTE_REVERSE_INSTS_SUPPORTED) || option(iop, PO_POWERPC_V206);
        return true;
    }
    return true;
}

enum class Skeleton { D_LOAD, DS_LOAD, X_LOAD, D_STORE, DS_STORE, X_STORE };

// A plain access (no update, sign extension or byte reversal) through the data translation cache:
// the descriptor set as the address generators set it, then the cached load or store. Only where
// generating the address does nothing else: no register trigger (reads fire none), no slots, no
// deferred side effects, no tags-active overflow check; the natural-alignment option passes every
// access the cache takes (aligned). The overflow check finds nothing outside tags-active
// relocation (its MSR note is the one the cache look-up makes). False sends the instruction down
// its skeleton, which sets the same fields again.
[[gnu::always_inline]] inline bool cached_plain_access(IOPDesc *iop, Skeleton skeleton)
{
    ThreadState *thread = iop->thread;
    // These tests come before the descriptor is touched. The code below reads thread->GPR directly
    // and bypasses the IOP_Read_GPR accessor, so slots, triggers and deferred effects must be
    // ruled out first.
    if (Reg_Triggers_Ever_Added || iop->use_slots || iop->defer_side_effects ||
        (thread->processor->options[PO_TAGS_ACTIVE] &&
         (thread->MSR.value & (MSR_TA | MSR_DR)) == (MSR_TA | MSR_DR))) [[unlikely]]
        return false;
    uint32_t word = iop->word;
    uint64_t offset;
    if (skeleton == Skeleton::D_LOAD || skeleton == Skeleton::D_STORE)
        offset = (uint64_t)(int64_t)(int16_t)(word & 0xFFFF);
    else if (skeleton == Skeleton::DS_LOAD || skeleton == Skeleton::DS_STORE)
        offset = (uint64_t)(int64_t)(int16_t)(word & 0xFFFC);
    else
        offset = thread->GPR[FIELD_RB(word)].value;
    uint32_t ra = FIELD_RA(word);
    AXD *data = &iop->data;
    const InstrInfo *row = iop->row;
    // Without a row the size is -1 and not 0. The cast keeps the signed 16-bit type of the
    // descriptor's size fields.
    int16_t size = row ? (int16_t)row->access_size : -1;
    data->iop = iop;
    data->row = iop->row;
    data->ea = data->orig_ea = data->ea2 = (ra ? thread->GPR[ra].value : 0) + offset;
    data->size = data->size2 = data->row_size = size;
    bool store =
        skeleton == Skeleton::D_STORE || skeleton == Skeleton::DS_STORE || skeleton == Skeleton::X_STORE;
    // On a true result plain_access returns 1 with no further step, so whatever the instruction
    // has to do must be complete when the cached routine reports success.
    return store ? Store_Plain_Cached(iop, FIELD_RS(word)) : Data_Xlate_Load(iop, FIELD_RT(word));
}

// One body for the whole table of plain rows: store the row's flags, pass the gate, try the cache,
// then fall back to the skeleton. Forced inlining lets the constant arguments of each generated
// routine remove the branches it does not use.
[[gnu::always_inline]] inline int plain_access(IOPDesc *iop, Skeleton skeleton, bool update, bool algebraic,
                                               bool reversed, Gate gate)
{
    // The flags must be written before the gate runs, because REVERSED_DOUBLEWORD overwrites
    // byte_reversed. Writing all three for every row also keeps values from an earlier use of the
    // descriptor out of this one.
    iop->update_form = update;
    iop->algebraic = algebraic;
    iop->byte_reversed = reversed;
    if (!pass_gate(iop, gate)) return 0;
    // The gate is tested as well as the flags because ldbrx and stdbrx carry reversed = 0 in the
    // table although their gate may have turned reversal on. The two privileged gates also stay on
    // the skeleton path.
    if (!update && !algebraic && !reversed && (gate == Gate::NONE || gate == Gate::BIT64) &&
        cached_plain_access(iop, skeleton))
        return 1;
    switch (skeleton) {
    case Skeleton::D_LOAD:
        return semantic_d_load(iop);
    case Skeleton::DS_LOAD:
        return semantic_ds_load(iop);
    case Skeleton::X_LOAD:
        return semantic_x_load(iop);
    case Skeleton::D_STORE:
        return semantic_d_store(iop);
    case Skeleton::DS_STORE:
        return semantic_ds_store(iop);
    case Skeleton::X_STORE:
        return semantic_x_store(iop);
    }
    return 0;
}

} // namespace

// ---- skeletons ----

int semantic_d_load(IOPDesc *iop)
{
    return load_skeleton(iop, Form::D);
}

int semantic_ds_load(IOPDesc *iop)
{
    return load_skeleton(iop, Form::DS);
}

int semantic_x_load(IOPDesc *iop)
{
    return load_skeleton(iop, Form::X);
}

int semantic_d_store(IOPDesc *iop)
{
    return store_skeleton(iop, Form::D);
}

int semantic_ds_store(IOPDesc *iop)
{
    return store_skeleton(iop, Form::DS);
}

int semantic_x_store(IOPDesc *iop)
{
    return store_skeleton(iop, Form::X);
}

// Same gate as isel uses, under the name that the doubleword byte-reversed rows call.
int Check_PCR_2_05_Mode(IOPDesc *iop)
{
    return PCR_Gate_v2_05(iop);
}

// ---- the plain rows: (name, skeleton, update, algebraic, byte-reversed, gate) ----

#define QUARN_PLAIN_LOADS_STORES(X)                                                                          \
    X(lbz, D_LOAD, 0, 0, 0, NONE)                                                                            \
    X(lbzu, D_LOAD, 1, 0, 0, NONE)                                                                           \
    X(lbzx, X_LOAD, 0, 0, 0, NONE)                                                                           \
    X(lbzux, X_LOAD, 1, 0, 0, NONE)                                                                          \
    X(lhz, D_LOAD, 0, 0, 0, NONE)                                                                            \
    X(lhzu, D_LOAD, 1, 0, 0, NONE)                                                                           \
    X(lhzx, X_LOAD, 0, 0, 0, NONE)                                                                           \
    X(lhzux, X_LOAD, 1, 0, 0, NONE)                                                                          \
    X(lha, D_LOAD, 0, 1, 0, NONE)                                                                            \
    X(lhau, D_LOAD, 1, 1, 0, NONE)                                                                           \
    X(lhax, X_LOAD, 0, 1, 0, NONE)                                                                           \
    X(lhaux, X_LOAD, 1, 1, 0, NONE)                                                                          \
    X(lhbrx, X_LOAD, 0, 0, 1, NONE)                                                                          \
    X(lwz, D_LOAD, 0, 0, 0, NONE)                                                                            \
    X(lwzu, D_LOAD, 1, 0, 0, NONE)                                                                           \
    X(lwzx, X_LOAD, 0, 0, 0, NONE)                                                                           \
    X(lwzux, X_LOAD, 1, 0, 0, NONE)                                                                          \
    X(lwa, DS_LOAD, 0, 1, 0, BIT64)                                                                          \
    X(lwax, X_LOAD, 0, 1, 0, BIT64)                                                                          \
    X(lwaux, X_LOAD, 1, 1, 0, BIT64)                                                                         \
    X(lwbrx, X_LOAD, 0, 0, 1, NONE)                                                                          \
    X(lwds, DS_LOAD, 0, 0, 0, NONE)                                                                          \
    X(ld, DS_LOAD, 0, 0, 0, BIT64)                                                                           \
    X(ldu, DS_LOAD, 1, 0, 0, BIT64)                                                                          \
    X(ldx, X_LOAD, 0, 0, 0, BIT64)                                                                           \
    X(ldux, X_LOAD, 1, 0, 0, BIT64)                                                                          \
    X(ldbrx, X_LOAD, 0, 0, 0, REVERSED_DOUBLEWORD)                                                           \
    X(stb, D_STORE, 0, 0, 0, NONE)                                                                           \
    X(stbu, D_STORE, 1, 0, 0, NONE)                                                                          \
    X(sth, D_STORE, 0, 0, 0, NONE)                                                                           \
    X(sthu, D_STORE, 1, 0, 0, NONE)                                                                          \
    X(stw, D_STORE, 0, 0, 0, NONE)                                                                           \
    X(stwu, D_STORE, 1, 0, 0, NONE)                                                                          \
    X(stbx, X_STORE, 0, 0, 0, NONE)                                                                          \
    X(stbux, X_STORE, 1, 0, 0, NONE)                                                                         \
    X(sthx, X_STORE, 0, 0, 0, NONE)                                                                          \
    X(sthux, X_STORE, 1, 0, 0, NONE)                                                                         \
    X(stwx, X_STORE, 0, 0, 0, NONE)                                                                          \
    X(stwux, X_STORE, 1, 0, 0, NONE)                                                                         \
    X(sthbrx, X_STORE, 0, 0, 1, NONE)                                                                        \
    X(stwbrx, X_STORE, 0, 0, 1, NONE)                                                                        \
    X(std, DS_STORE, 0, 0, 0, BIT64)                                                                         \
    X(stdu, DS_STORE, 1, 0, 0, BIT64)                                                                        \
    X(stdx, X_STORE, 0, 0, 0, BIT64)                                                                         \
    X(stdux, X_STORE, 1, 0, 0, BIT64)                                                                        \
    X(stdbrx, X_STORE, 0, 0, 0, REVERSED_DOUBLEWORD)                                                         \
    X(stbepx, X_STORE, 0, 0, 0, PRIVILEGED)                                                                  \
    X(sthepx, X_STORE, 0, 0, 0, PRIVILEGED)                                                                  \
    X(stwepx, X_STORE, 0, 0, 0, PRIVILEGED)                                                                  \
    X(stdepx, X_STORE, 0, 0, 0, PRIVILEGED_BIT64)

// Turns one table row into a routine. X(lwzu, D_LOAD, 1, 0, 0, NONE) becomes semantic_lwzu, which
// calls plain_access with Skeleton::D_LOAD, update 1, the other two flags 0 and Gate::NONE.
#define QUARN_PLAIN_ROUTINE(name, skeleton, update, algebraic, reversed, gate)                               \
    int semantic_##name(IOPDesc *iop)                                                                        \
    {                                                                                                        \
        return plain_access(iop, Skeleton::skeleton, update, algebraic, reversed, Gate::gate);               \
    }
QUARN_PLAIN_LOADS_STORES(QUARN_PLAIN_ROUTINE)
#undef QUARN_PLAIN_ROUTINE

// ---- cache-inhibited forms ----

namespace
{

// Performs the access only in hypervisor state with data relocation off. The order of the tests
// sets the priority of outcomes: privilege first, then transactional state, then relocation.
int cache_inhibited_access(IOPDesc *iop, bool store)
{
    uint64_t msr = iGET_MSR(iop);
    // Both conditions are needed: HV must be on and PR off, so HV together with PR is still
    // refused.
    if (!(msr & MSR_HV) || (msr & MSR_PR)) {
        interrupt_PrivilegedInstruction(iop);
        return 0;
    }
    AXD *data = &iop->data;
    data->kind = store ? AXD_KIND_STORE : AXD_KIND_LOAD;
    data->size = iop->row ? (int16_t)iop->row->access_size : 0;
    // Caching-inhibited and guarded are set here, not taken from a translation, since the access
    // goes ahead only with relocation off.
    data->wimg = AXD_WIMG_I | AXD_WIMG_G;
    // Compares the whole TS field with the transactional value, so a suspended transaction does
    // not enter this branch. No storage is accessed: the failure is recorded, the NIA moves on,
    // and the result is 1 because the instruction counts as finished.
    if ((msr & MSR_TS) == MSR_TS_TRANSACTIONAL) {
        set_address(iop, IOP_Read_GPR(iop, FIELD_RB(iop->word), OPERAND_B));
        HTM_Debug_Failure(iop, "Unsupported instruction: '%s' in Transactional mode.", mnemonic(iop));
        htm_record_failure(iop->thread, HTM_FAILURE_NOT_ALLOWED, IOP_Current_Address(iop), 0, 0, msr);
        IOP_Advance_NIA(iop);
        return 1;
    }
    // With relocation off, the ordinary X-form skeleton does the work, including address
    // generation and the NIA.
    if (!(msr & MSR_DR)) return store ? semantic_x_store(iop) : semantic_x_load(iop);
    // With relocation on, the access is never made. The address is still computed, as the data
    // storage interrupt reports it, and the option picks which of the two interrupts is raised.
    uint64_t ea = set_address(iop, IOP_Read_GPR(iop, FIELD_RB(iop->word), OPERAND_B));
    if (option(iop, PO_CACHE_INHIBITED_LOAD_STORE_CAUSE_DSI))
        interrupt_DataStorageCILoadStore(iop, ea, data->kind);
    else
        interrupt_PrivilegedInstruction(iop);
    return 0;
}

} // namespace

// The eight cache-inhibited routines choose just the direction. The width comes from the
// access_size of the instruction row, so a row with the wrong size would change the access
// whatever the routine is called.
int semantic_lbzcix(IOPDesc *iop)
{
    return cache_inhibited_access(iop, false);
}

int semantic_lhzcix(IOPDesc *iop)
{
    return cache_inhibited_access(iop, false);
}

int semantic_lwzcix(IOPDesc *iop)
{
    return cache_inhibited_access(iop, false);
}

int semantic_ldcix(IOPDesc *iop)
{
    return cache_inhibited_access(iop, false);
}

int semantic_stbcix(IOPDesc *iop)
{
    return cache_inhibited_access(iop, true);
}

int semantic_sthcix(IOPDesc *iop)
{
    return cache_inhibited_access(iop, true);
}

int semantic_stwcix(IOPDesc *iop)
{
    return cache_inhibited_access(iop, true);
}

int semantic_stdcix(IOPDesc *iop)
{
    return cache_inhibited_access(iop, true);
}

// ---- load and store multiple ----

namespace
{

// The storage attributes of a new 4 KB page of a multiple or string transfer; false when they
// differ from the previous page's (the interrupt of the subtype is then raised). A translation
// that fails is left to the next access.
bool same_page_attributes(IOPDesc *iop, uint32_t previous_wimg, int32_t subtype)
{
    AXD *data = &iop->data;
    // The translation leaves the new page's attributes in data->wimg, overwriting the old ones.
    // Callers must therefore save the previous value first and pass it in.
    if (PPC_MMU_AddressTranslate(0, iop, data) != XLATE_OK) return true;
    if (data->wimg == previous_wimg) return true;
    interrupt_AlignmentException(iop, data->ea, 0, data->kind, subtype);
    return false;
}

// Meant to be asked after the address has been advanced. A word at 0x1FFC moves the address to
// 0x2000, whose page offset is 0, so a check is due; at 0x2004 it is not.
bool page_check_due(const IOPDesc *iop)
{
    return option(iop, PO_WIMG_CHECK_ON_PAGE_CROSSINGS) && (iop->data.ea & PAGE_OFFSET_4K) == 0;
}

// Moves the working and the reported address together and leaves ea2 at the start of the transfer.
void advance_address(AXD *data, uint64_t step)
{
    data->ea += step;
    data->orig_ea += step;
}

// Sets up a multiple: (RA|0) + offset, element size, total length; the overflow check.
bool start_multiple(IOPDesc *iop, uint64_t offset, int16_t size, bool store)
{
    uint32_t rt = FIELD_RT(iop->word);
    AXD *data = &iop->data;
    data->kind = store ? AXD_KIND_STORE : AXD_KIND_LOAD;
    set_address(iop, offset);
    data->size = size;
    // The transfer runs from RT up to register 31. With RT = 29 and 4-byte elements it is 3 * 4 =
    // 12 bytes; the largest, RT = 0 with 8-byte elements, is 256 and fits the 16-bit field.
    data->size2 = (int16_t)((32 - rt) * (uint32_t)size);
    return CEA_CHECK_EAO(iop, FIELD_RA(iop->word), offset, data->size2) != 0;
}

} // namespace

// Loads registers rt to 31 in ascending order from consecutive elements. The caller must have set
// the address and data->size, as start_multiple does. A failure part way returns 0 with the NIA
// unmoved and the registers loaded so far already written; partial_done tells that case from a
// failure on the first element.
int Load_Multiple_Registers(IOPDesc *iop, uint32_t rt)
{
    AXD *data = &iop->data;
    data->kind = AXD_KIND_LOAD;
    iop->partial_done = 0;
    data->row_size = data->size;
    int16_t size = data->size;
    // The size test comes before the modulo so that a zero size can't divide.
    if (option(iop, PO_LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED) && size > 0 &&
        data->ea % (uint64_t)size) {
        interrupt_AlignmentException(iop, data->ea, 0, data->kind, EST_ALIGN_LOAD_MULTIPLE_UNALIGNED);
        PPC_MMU_AddressTranslate(0, iop, data);
        return 0;
    }
    bool single_bytes = option(iop, PO_LOAD_STORE_MULTIPLE_SINGLE_BYTE_ACCESS);
    for (uint32_t reg = rt; reg < 32; reg++) {
        uint64_t value = 0;
        if (single_bytes) {
            // Byte mode borrows the descriptor for one-byte accesses. Address and size are saved
            // here and put back on both ways out, so that a failure leaves the descriptor
            // describing the whole element and the step after the element starts from its first
            // byte.
            uint64_t start = data->ea, reported = data->orig_ea;
            data->size = 1;
            for (int16_t i = 0; i < size; i++) {
                uint64_t byte = 0;
                if (!Load_Memory_Value(iop, &byte)) {
                    data->ea = start;
                    data->orig_ea = reported;
                    data->size = size;
                    return 0;
                }
                // Builds the value with the first byte on top: 12 34 56 78 gives 0x12345678. This
                // is the big-endian order, so the little-endian reversal further down serves both
                // ways of loading.
                value = (value << 8) | (byte & 0xFF);
                advance_address(data, 1);
            }
            data->ea = start;
            data->orig_ea = reported;
            data->size = size;
        } else if (!Load_Memory_Value(iop, &value)) {
            return 0;
        }
        if (IOP_Data_Little_Endian(iop)) value = Reverse_RegValue(value, size);
        IOP_Write_Load_Target(iop, reg, value);
        iop->partial_done = 1;
        // Kept before the page check, whose translation overwrites data->wimg.
        uint32_t wimg = data->wimg;
        advance_address(data, (uint64_t)size);
        // After register 31 there is no next access, so a transfer that ends exactly at a page
        // boundary does not look at the following page.
        if (reg < 31 && page_check_due(iop) && !same_page_attributes(iop, wimg, EST_ALIGN_LOAD_MULTIPLE_WIMG))
            return 0;
    }
    IOP_Advance_NIA(iop);
    return 1;
}

// Store counterpart of Load_Multiple_Registers, with the same preconditions and the same meaning
// of partial_done. The page check sits at the top of the loop here, so it runs before the next
// register is read.
int Store_Multiple_Registers(IOPDesc *iop, uint32_t rs)
{
    AXD *data = &iop->data;
    data->kind = AXD_KIND_STORE;
    iop->partial_done = 0;
    data->row_size = data->size;
    int16_t size = data->size;
    if (option(iop, PO_LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED) && size > 0 &&
        data->ea % (uint64_t)size) {
        interrupt_AlignmentException(iop, data->ea, 0, data->kind, EST_ALIGN_STORE_MULTIPLE_UNALIGNED);
        PPC_MMU_AddressTranslate(0, iop, data);
        return 0;
    }
    bool single_bytes = option(iop, PO_LOAD_STORE_MULTIPLE_SINGLE_BYTE_ACCESS);
    uint32_t wimg = 0;
    for (uint32_t reg = rs; reg < 32; reg++) {
        // The first register is left out because wimg holds no page's attributes until one element
        // has been stored.
        if (reg != rs && page_check_due(iop) &&
            !same_page_attributes(iop, wimg, EST_ALIGN_STORE_MULTIPLE_WIMG))
            return 0;
        uint64_t value = iop->use_slots ? iop->operand_slot4[0] : iGET_GPR(iop, reg);
        if (single_bytes) {
            uint64_t start = data->ea, reported = data->orig_ea;
            data->size = 1;
            for (int16_t i = 0; i < size; i++) {
                // Takes bytes from the top of the element down. For a 4-byte element 0x12345678, i
                // = 0 shifts by 24 and stores 0x12, and i = 3 shifts by 0 and stores 0x78.
                uint64_t byte = value >> (8 * (size - 1 - i));
                // Here 1 means failure, the opposite sense to Load_Memory_Value, where 0 does.
                if (Store_Memory_Value(iop, byte & 0xFF, 0, 0) == 1) {
                    data->ea = start;
                    data->orig_ea = reported;
                    data->size = size;
                    return 0;
                }
                advance_address(data, 1);
            }
            data->ea = start;
            data->orig_ea = reported;
            data->size = size;
        } else if (Store_Memory_Value(iop, value, 0, 0) == 1) {
            return 0;
        }
        iop->partial_done = 1;
        wimg = data->wimg;
        advance_address(data, (uint64_t)size);
    }
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_lmw(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE()) return 0;
    uint32_t rt = FIELD_RT(iop->word), ra = FIELD_RA(iop->word);
    if (!start_multiple(iop, FIELD_SI(iop->word), 4, false)) return 0;
    // RA is among the loaded registers when RA >= RT, as the range runs to 31. If Invalid_Form
    // lets it pass, the load still works from the right place: the address is already in the
    // descriptor, and overwriting RA does not move it.
    if (ra >= rt && Invalid_Form(iop, "lmw with RT <= RA")) return 0;
    return Load_Multiple_Registers(iop, rt);
}

// No test of RA against RS is needed, since a store multiple does not change its base register.
int semantic_stmw(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE()) return 0;
    if (!start_multiple(iop, FIELD_SI(iop->word), 4, true)) return 0;
    return Store_Multiple_Registers(iop, FIELD_RS(iop->word));
}

// Doubleword form of the multiple, valid only with tags active. RT = 30 loads two registers, 16
// bytes in all.
int semantic_lmd(IOPDesc *iop)
{
    if (!Tags_Active(iop)) {
        interrupt_IllegalInstruction(iop, "lmd");
        return 0;
    }
    if (!start_multiple(iop, field_ds(iop->word), 8, false)) return 0;
    return Load_Multiple_Registers(iop, FIELD_RT(iop->word));
}

int semantic_stmd(IOPDesc *iop)
{
    if (!Tags_Active(iop)) {
        interrupt_IllegalInstruction(iop, "stmd");
        return 0;
    }
    if (!start_multiple(iop, field_ds(iop->word), 8, true)) return 0;
    return Store_Multiple_Registers(iop, FIELD_RS(iop->word));
}

// ---- strings ----

namespace
{

// The XER byte count of the indexed string forms, its bits marked read.
int xer_byte_count(IOPDesc *iop)
{
    XER_Mark_Read(iop, XER_COUNT_READ_BITS);
    // Seven bits, so the count is 0 to 127. Unlike the NB field of the immediate forms, 0 here
    // really means an empty string.
    return (int)(IOP_XER_Value(iop) & 0x7F);
}

// Registers of a string of count bytes in units of unit bytes (at least one).
uint32_t string_registers(int count, int unit)
{
    // Rounds up to whole registers: 10 bytes in 4-byte units give (10 + 3) / 4 = 3.
    return count ? (uint32_t)((count + unit - 1) / unit) : 1;
}

// Whether register r is one of the n registers from rt (wrapping from 31 to 0).
bool in_string_range(uint32_t r, uint32_t rt, uint32_t n)
{
    // The range wraps when rt + n exceeds 32. With rt = 30 and n = 4 the sum is 34, so registers
    // 30 and 31 match r >= rt, and 0 and 1 match r < 2.
    if (rt + n > 32) return r < rt + n - 32 || r >= rt;
    return rt <= r && r < rt + n;
}

} // namespace

// Loads a string four bytes to a register, into the low word. It sets up its own address, and form
// 1 selects the indexed variant. The return value says whether to go on; advancing the NIA is left
// to lswi and lswx.
int Load_String_Words(IOPDesc *iop, int count, int form, uint32_t rb)
{
    uint32_t rt = FIELD_RT(iop->word), ra = FIELD_RA(iop->word);
    bool indexed = form == 1;
    if (!option(iop, PO_NO_INVALID_FORM_LSXXX_INST)) {
        if (ra != 0 && (rt == ra || rt == rb) &&
            Invalid_Form(iop, indexed ? "lswx: RA==RT or RB==RT" : "lswi: RA==RT or RB==RT"))
            return 0;
        uint32_t n = string_registers(count, 4);
        if ((in_string_range(ra, rt, n) || (indexed && in_string_range(rb, rt, n))) &&
            Invalid_Form(iop, indexed ? "lswx: RA or RB is in the range of registers to be loaded"
                                      : "lswi: RA is in the range of registers to be loaded"))
            return 0;
    }
    // Load_String_Length may hand back another count, so it has to run before the sizes, the
    // overflow check and the loop use the value.
    count = Load_String_Length(iop, count, (int)ra, (int)rb, (int)rt, 4);
    AXD *data = &iop->data;
    data->kind = AXD_KIND_LOAD;
    data->size = data->size2 = (int16_t)count;
    uint64_t index = indexed ? IOP_Read_GPR(iop, rb, OPERAND_B) : 0;
    set_address(iop, index);
    if (!CEA_CHECK_EAO(iop, ra, index, count)) return 0;

    if (count == 0) {
        // Even an empty string can match the watched address when this option is on; the
        // instruction then ends with 0.
        if (option(iop, PO_DABR_AND_ZERO_LENGTH_STRING_MATCHES) && CheckDAWR(iop, data->ea, data, 0)) {
            Load_String_Undefined_Targets(iop, rt, 0);
            return 0;
        }
        // An empty string still completes with 1. The options decide what is left behind: size 0
        // and RT untouched, RT written with zero, or a size of 1 with RT untouched.
        if (option(iop, PO_NO_OUTPUT_FOR_ZERO_LENGTH_STRING_LOAD)) {
            data->size = data->size2 = 0;
        } else if (option(iop, PO_ZERO_OUTPUT_FOR_ZERO_LENGTH_STRING_LOAD)) {
            IOP_Write_Load_Target(iop, rt, 0);
        } else {
            data->size = 1;
        }
        return 1;
    }

    data->size = 1;
    // With this option the target is written after every byte, so bytes loaded before a fault are
    // already visible in the register. Without it a register is written when it is full or the
    // string ends.
    bool partial_writes = option(iop, PO_PAGE_ALLOW_PARTIAL_LOADS_ON_PAGE_CROSSINGS);
    uint32_t reg = rt;
    uint64_t accumulated = 0;
    int done = 0;
    // Shared exit for a load that breaks off. If no byte was loaded the targets are left alone;
    // otherwise the registers from the current one on are handed over as undefined.
    auto fail = [&]() {
        if (done == 0) return 0;
        // Rounds the bytes still missing up to registers. With 4 bytes left the usual sum gives 7
        // / 4 = 1 and the PO_WOLK_MODE sum 8 / 4 = 2; with 5 left both give 2.
        int pending = option(iop, PO_WOLK_MODE) ? count + 4 - done : count + 3 - done;
        Load_String_Undefined_Targets(iop, reg, (uint32_t)(pending / 4));
        return 0;
    };
    for (; done < count;) {
        uint64_t byte = 0;
        if (!Load_Memory_Value(iop, &byte)) return fail();
        int position = done % 4;
        // The first byte goes to the top of the low word. A last register that receives only AA
        // and BB ends as 0xAABB0000, its unused bytes zero.
        accumulated |= (byte & 0xFF) << (24 - 8 * position);
        done++;
        bool full = position == 3;
        if (partial_writes || full || done == count) IOP_Write_Load_Target(iop, reg, accumulated);
        if (full) {
            // Register numbers wrap from 31 to 0, matching in_string_range.
            reg = (reg + 1) & 31;
            accumulated = 0;
        }
        uint32_t wimg = data->wimg;
        advance_address(data, 1);
        iop->partial_done = 1;
        if (done < count && page_check_due(iop)) {
            if (PPC_MMU_AddressTranslate(0, iop, data) != XLATE_OK) return 0;
            if (data->wimg != wimg) {
                interrupt_AlignmentException(iop, data->ea, 0, data->kind, EST_ALIGN_LOAD_STRING_WIMG);
                return fail();
            }
        }
    }
    return 1;
}

// Doubleword version of the string load. Unlike Load_String_Words it expects the caller to have
// set the address and made the overflow and invalid-form checks. A negative rb means there is no
// index register.
int Load_String_Doublewords(IOPDesc *iop, uint32_t rt, int count, uint32_t ra, int rb)
{
    count = Load_String_Length(iop, count, (int)ra, rb < 0 ? (int)NO_RB : rb, (int)rt, 8);
    AXD *data = &iop->data;
    if (count == 0) {
        if (option(iop, PO_NO_OUTPUT_FOR_ZERO_LENGTH_STRING_LOAD))
            data->size = data->size2 = 0;
        else
            data->size = 1;
        return 1;
    }
    data->kind = AXD_KIND_LOAD;
    data->size = 1;
    data->size2 = (int16_t)count;
    uint32_t reg = rt;
    uint64_t accumulated = 0;
    for (int done = 0; done < count; done++) {
        uint64_t byte = 0;
        if (!Load_Memory_Value(iop, &byte)) {
            if (done == 0) return 0;
            // Registers still owed, rounded up and counted from the current one: a 20-byte string
            // that fails after 8 bytes gives (12 + 7) / 8 = 2.
            Load_String_Undefined_Targets(iop, reg, (uint32_t)((count - done + 7) / 8));
            return 0;
        }
        int position = done % 8;
        // Fills the whole register from the top: bytes 11 22 33 give 0x1122330000000000. The
        // register is rewritten after every byte, with no option involved.
        accumulated |= (byte & 0xFF) << (56 - 8 * position);
        IOP_Write_Load_Target(iop, reg, accumulated);
        if (position == 7) {
            reg = (reg + 1) & 31;
            accumulated = 0;
        }
        advance_address(data, 1);
        iop->partial_done = 1;
    }
    return 1;
}

// Stores a string byte by byte from the address already in the descriptor. element is the number
// of bytes taken from each register: 4 uses the low word, 8 the whole doubleword. The NIA is left
// to store_string.
int Store_String_Bytes(IOPDesc *iop, uint32_t rs, int count, int element)
{
    AXD *data = &iop->data;
    if (count == 0) {
        if (option(iop, PO_DABR_AND_ZERO_LENGTH_STRING_MATCHES) && CheckDAWR(iop, data->ea, data, 0))
            return 0;
        data->size = 1;
        data->size2 = 0;
        return 1;
    }
    data->size = 1;
    data->size2 = (int16_t)count;
    const int top = 8 * element - 8; // the first byte of a register: the top of its low element bytes
    int shift = top;
    // Starts one register early because the first pass steps forward before reading: rs = 0 gives
    // 31, which the step turns back into 0.
    uint32_t reg = (rs + 31) & 31;
    uint64_t value = 0;
    for (int i = 0; i < count; i++) {
        int status = PPC_MMU_AddressTranslate(0, iop, data);
        // A page-crossing status is not a failure. Other bad statuses stop the store only if an
        // exception is pending; without one, the store below makes the attempt itself.
        if (status != XLATE_OK && status != XLATE_CROSSES_PAGE && iop->exceptions) return 0;
        // True on the first byte and again each time the shift has wrapped, so one register is
        // fetched per element.
        if (shift == top) {
            reg = (reg + 1) & 31;
            value = iop->use_slots ? iop->operand_slot4[0] : iGET_GPR(iop, reg);
        }
        if (Store_Memory_Value(iop, (value >> shift) & 0xFF, 0, 0) == 1) return 0;
        shift -= 8;
        // For element = 4 the shift runs 24, 16, 8, 0 and then back to 24, which makes the next
        // pass fetch a new register.
        if (shift < 0) shift = top;
        uint32_t wimg = data->wimg;
        advance_address(data, 1);
        iop->partial_done = 1;
        if (i + 1 < count && page_check_due(iop)) {
            if (PPC_MMU_AddressTranslate(0, iop, data) != XLATE_OK) return 0;
            if (data->wimg != wimg) {
                interrupt_AlignmentException(iop, data->ea, 0, data->kind, EST_ALIGN_STORE_STRING_WIMG);
                return 0;
            }
        }
    }
    return 1;
}

int semantic_lswi(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE()) return 0;
    if (!option(iop, PO_MOVE_ASSIST_INSTRUCTIONS_SUPPORTED)) {
        interrupt_UnimplementedInstruction(iop);
        return 0;
    }
    uint32_t nb = field_nb(iop->word);
    // NB = 0 asks for 32 bytes, so the immediate form never has an empty string in its encoding.
    if (!Load_String_Words(iop, nb ? (int)nb : 32, 0, NO_RB)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_lswx(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE()) return 0;
    if (!option(iop, PO_MOVE_ASSIST_INSTRUCTIONS_SUPPORTED)) {
        interrupt_UnimplementedInstruction(iop);
        return 0;
    }
    if (!Load_String_Words(iop, xer_byte_count(iop), 1, FIELD_RB(iop->word))) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

namespace
{

// Shared by the four string stores. The address is (RA|0), plus RB in the indexed forms, and must
// be in the descriptor before Store_String_Bytes runs.
int store_string(IOPDesc *iop, int count, int element, bool indexed)
{
    AXD *data = &iop->data;
    data->kind = AXD_KIND_STORE;
    data->size = (int16_t)element;
    set_address(iop, indexed ? IOP_Read_GPR(iop, FIELD_RB(iop->word), OPERAND_B) : 0);
    if (!Store_String_Bytes(iop, FIELD_RS(iop->word), count, element)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

} // namespace

int semantic_stswi(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE()) return 0;
    uint32_t nb = field_nb(iop->word);
    return store_string(iop, nb ? (int)nb : 32, 4, false);
}

int semantic_stswx(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE()) return 0;
    return store_string(iop, xer_byte_count(iop), 4, true);
}

int semantic_lsdx(IOPDesc *iop)
{
    if (!Tags_Active(iop)) {
        interrupt_IllegalInstruction(iop, "lsdx");
        return 0;
    }
    uint32_t rt = FIELD_RT(iop->word), ra = FIELD_RA(iop->word), rb = FIELD_RB(iop->word);
    // The length is needed first: the overflow check takes it, and so does the count of undefined
    // targets if that check fails.
    int length = Load_String_Length(iop, xer_byte_count(iop), (int)ra, (int)rb, (int)rt, 8);
    AXD *data = &iop->data;
    data->kind = AXD_KIND_LOAD;
    uint64_t index = IOP_Read_GPR(iop, rb, OPERAND_B);
    set_address(iop, index);
    if (!CEA_CHECK_EAO(iop, ra, index, length)) {
        Load_String_Undefined_Targets(iop, rt, (uint32_t)((length + 7) / 8));
        return 0;
    }
    if (!Load_String_Doublewords(iop, rt, length, ra, (int)rb)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_lsdi(IOPDesc *iop)
{
    if (!Tags_Active(iop)) {
        interrupt_IllegalInstruction(iop, "lsdi");
        return 0;
    }
    uint32_t rt = FIELD_RT(iop->word), ra = FIELD_RA(iop->word);
    uint32_t nb = field_nb(iop->word);
    int length = nb ? (int)nb : 32;
    uint32_t registers = string_registers(length, 8);
    AXD *data = &iop->data;
    data->kind = AXD_KIND_LOAD;
    set_address(iop, 0);
    if (!CEA_CHECK_EAO(iop, ra, 0, length)) {
        Load_String_Undefined_Targets(iop, rt, registers);
        return 0;
    }
    // RA = 0 is exempt because it supplies the constant zero and no register is read for the
    // address.
    if (ra != 0 && !option(iop, PO_NO_INVALID_FORM_LSXXX_INST) && in_string_range(ra, rt, registers)) {
        if (Invalid_Form(iop, "lsdi with RA in range RT, ..., RT+n")) return 0;
        // If the invalid form is tolerated, the string is cut short so that loading stops just
        // before RA. With RT = 30 and RA = 1 this is -29 * 8 + 256 = 24 bytes, filling registers
        // 30, 31 and 0. With RA = RT the length becomes 0.
        length = (int)(ra - rt) * 8 + (ra < rt ? 256 : 0);
    }
    if (!Load_String_Doublewords(iop, rt, length, ra, -1)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_stsdi(IOPDesc *iop)
{
    if (!Tags_Active(iop)) {
        interrupt_IllegalInstruction(iop, "stsdi");
        return 0;
    }
    uint32_t nb = field_nb(iop->word);
    return store_string(iop, nb ? (int)nb : 32, 8, false);
}

int semantic_stsdx(IOPDesc *iop)
{
    if (!Tags_Active(iop)) {
        interrupt_IllegalInstruction(iop, "stsdx");
        return 0;
    }
    return store_string(iop, xer_byte_count(iop), 8, true);
}

// ---- quadwords ----

int semantic_lq(IOPDesc *iop)
{
    uint32_t rt = FIELD_RT(iop->word), ra = FIELD_RA(iop->word);
    if (ra == rt) {
        sim_warning(1, "lq instruction with RA(%d) = RT(%d)", (int)ra, (int)rt);
        interrupt_IllegalInstruction(iop, "lq: RA=RT");
        return 0;
    }
    // rt is passed by address and may come back changed, which is why RA is compared with it a
    // second time below.
    if (!Start_Quadword_Access(iop, IOP_Option(iop, PO_LQ_MUST_BE_EVEN), &rt)) return 0;
    if (ra == rt) {
        sim_warning(1, "lq instruction with RA(%d) = RT(%d) (after RT is adjusted)", (int)ra, (int)rt);
        interrupt_IllegalInstruction(iop, "lq: RA=RT");
        return 0;
    }
    uint64_t pa = 0;
    if (!Actual_QuadWord_Load(iop, rt, field_dq(iop->word), &iop->data, &pa)) return 0;
    End_Quadword_Load(iop, pa, rt);
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_lqarx(IOPDesc *iop)
{
    if (!PCR_Gate_v2_06(iop)) return 0;
    uint32_t rt = FIELD_RT(iop->word), ra = FIELD_RA(iop->word), rb = FIELD_RB(iop->word);
    // The result is held back until RA and RB have been compared with rt, because those tests need
    // rt as this call leaves it.
    int started = Start_Quadword_Access(iop, IOP_Option(iop, PO_LQ_MUST_BE_EVEN), &rt);
    if (ra == rt) {
        sim_warning(1, "lqarx instruction with RA(%d) = RT(%d)", (int)ra, (int)rt);
        interrupt_IllegalInstruction(iop, "lqarx: RA=RT");
        return 0;
    }
    if (rb == rt) {
        sim_warning(1, "lqarx instruction with RB(%d) = RT(%d)", (int)rb, (int)rt);
        interrupt_IllegalInstruction(iop, "lqarx: RB=RT");
        return 0;
    }
    if (!started) return 0;
    AXD *data = &iop->data;
    // Marks the descriptor for this one load. It is put back to 0 before the result is tested, so
    // a failed load does not leave the mark behind.
    data->access_origin = 2;
    uint64_t pa = 0;
    int loaded = Actual_QuadWord_Load(iop, rt, IOP_Read_GPR(iop, rb, OPERAND_B), data, &pa);
    data->access_origin = 0;
    if (!loaded) return 0;
    End_Quadword_Load(iop, pa, rt);
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_stq(IOPDesc *iop)
{
    uint32_t rs = FIELD_RS(iop->word), ra = FIELD_RA(iop->word);
    if (!Start_Quadword_Access(iop, IOP_Option(iop, PO_STQ_MUST_BE_EVEN), &rs)) return 0;
    AXD *data = &iop->data;
    // The full 16 bytes are used for the overflow check. The size then drops to 8, since the
    // quadword is stored as two doublewords.
    data->size = data->size2 = 16;
    data->kind = AXD_KIND_STORE;
    uint64_t offset = field_ds(iop->word);
    set_address(iop, offset);
    if (!CEA_CHECK_EAO(iop, ra, offset, 16)) return 0;
    data->size = 8;
    // The first half carries a 16-byte alignment requirement for the whole quadword. It is reset
    // to -1 for the second half, whose address is 8 bytes further on and could not meet it.
    data->align = 16;
    iop->update_form = iop->byte_reversed = 0;
    uint32_t low_register = rs, high_register = (rs + 1) & 31;
    // low_register goes to the lower address. With RS = 6, big-endian stores GPR 6 at EA and GPR 7
    // at EA + 8; little-endian exchanges the two.
    if (IOP_Data_Little_Endian(iop)) std::swap(low_register, high_register);
    if (!store_single_register(iop, IOP_Read_GPR(iop, low_register, OPERAND_S))) return 0;
    data->ea += 8;
    data->orig_ea += 8;
    data->align = -1;
    int stored = store_single_register(iop, iGET_GPR(iop, high_register));
    // Runs before the second store's result is tested, so the quadword access is closed whether or
    // not that half succeeded.
    End_Quadword_Store(iop, data);
    if (!stored) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

// ---- attn ----

int semantic_attn(IOPDesc *iop)
{
    // Without the enable bit in HID0, attn behaves as an illegal instruction and nothing below
    // happens.
    if (!(iGET_HID0(iop) & HID0_ATTN_ENABLE)) {
        sim_warning(1,
                    "attn instruction is currently disabled.   Taking an illegal instruction interrupt...");
        interrupt_IllegalInstruction(iop, "attn");
        return 0;
    }
    uint64_t msr = iGET_MSR(iop);
    // Any nonzero TS value counts, so suspended state is included, unlike the cache-inhibited
    // forms. Recording the failure does not end the instruction: the event and the trigger below
    // still follow.
    if (msr & MSR_TS) {
        HTM_Debug_Failure(iop, "Unsupported instruction: attn in Transactional or Suspended mode.");
        htm_record_failure(iop->thread, HTM_FAILURE_ATTN, IOP_Current_Address(iop), 0, 0, msr);
    }
    // Without this option the NIA is not advanced here, although the instruction reports success.
    if (option(iop, PO_ATTN_ADVANCE_NIA)) IOP_Advance_NIA(iop);
    Event_Attn_Inst(iop->thread, (iop->word >> 11) & 0x7FFF);
    // Added with OR so that triggers already pending on the instruction are kept.
    iop->deferred_triggers |= AFTER_ATTN;
    return 1;
}
