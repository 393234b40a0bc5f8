// Floating-point loads and stores.
#include "fp/fp_load_store.h"

#include "decode/semantics.h"
#include "fp/format_convert.h"
#include "fp/fp_store_data.h"
#include "interrupts/interrupt_raisers.h"
#include "isa/semantics_helpers.h"
#include "mmu/ea_access.h"
#include "mmu/load_store_path.h"
#include "mmu/storage_interrupts.h"
#include "processor/hooks/reg_reader_queue.h"
#include "processor/hooks/vsr_access.h"
#include "processor/regs/value_ops.h"
#include "runtime/message.h"

namespace
{

// Moves data between memory and the FPRs. A semantic routine applies its own gates and picks a
// skeleton or a pair routine; that one checks the facility, generates the address into iop->data
// and calls load_fp or store_fp, which do the access and any RA update. These steps talk through
// iop: update_form, set by the gate, tells the worker to write RA, and data carries kind, size,
// alignment and address. The next address is advanced only after the accesses have succeeded, so a
// routine that answers 0 has not moved on.
constexpr uint64_t MSR_FP = 0x2000;
constexpr uint64_t CLASS_LOAD = 0x100, CLASS_STORE = 0x1000;

inline uint32_t frt_field(uint32_t word)
{
    return (word >> 21) & 31;
}

const char *mnemonic(const IOPDesc *iop)
{
    return iop->row ? iop->row->mnemonic : "no instruction";
}

// The floating-point facility checks; 0 after raising an interrupt.
int fp_available(IOPDesc *iop)
{
    if (!Facility_Gate(iop, 0, mnemonic(iop))) return 0;
    if (!(iGET_MSR(iop) & MSR_FP)) {
        interrupt_FPUnavailable(iop);
        return 0;
    }
    if (IOP_Option(iop, PO_FP_VSX_TAKES_SOFTPATCH) && iop->row && iop->row->softpatch) {
        iop->row->softpatch(iop);
        // Rows marked as loads or stores carry on with an exception pending; other rows stop here.
        if (iop->exceptions && !(iop->row->class_flags & (CLASS_LOAD | CLASS_STORE))) return 0;
    }
    return 1;
}

// The update forms' RA = 0 check; 0 after the illegal-instruction interrupt.
int update_form_ok(IOPDesc *iop, const char *text)
{
    // This flag is what makes load_fp and store_fp write the effective address back to RA.
    iop->update_form = 1;
    // RA = 0 is rejected only under this option, and before an address is generated.
    if (IOP_Option(iop, PO_INVALID_LFDUX_WHEN_RA_IS_0) && FIELD_RA(iop->word) == 0) {
        interrupt_IllegalInstruction(iop, text);
        return 0;
    }
    return 1;
}

// The paired forms' gates: the option, then the architecture level.
int pair_supported(IOPDesc *iop, const char *name, const char *not_enabled)
{
    if (!IOP_Option(iop, PO_FP_LOAD_STORE_DOUBLE_PAIR_INSTRUCTIONS_SUPPORTED)) {
        interrupt_IllegalInstruction(iop, name);
        return 0;
    }
    if (!IOP_Option(iop, PO_POWERPC_V202)) {
        interrupt_IllegalInstruction(iop, not_enabled);
        return 0;
    }
    return 1;
}

// Selects the address generator: displacement, doubleword displacement or indexed.
enum class Form { D, DS, X };

int generate(IOPDesc *iop, Form form)
{
    return form == Form::D    ? EA_gen_d_loads_stores(iop)
           : form == Form::DS ? EA_gen_ds_loads_stores(iop)
                              : EA_gen_x_loads_stores(iop);
}

// The pair is the even register and its odd neighbour, whichever of the two the field names: 4 and
// 5 both load FPR 4 from the address and FPR 5 from 8 bytes above it.
int pair_load(IOPDesc *iop, Form form)
{
    if (!fp_available(iop)) return 0;
    iop->data.kind = AXD_KIND_LOAD;
    if (!generate(iop, form)) return 0;
    // The indexed form drops the flag so that load_fp leaves RA alone.
    if (form == Form::X) iop->update_form = 0;
    iop->data.size = 8; // each register of the pair is its own doubleword access
    const uint32_t field = frt_field(iop->word), ra = FIELD_RA(iop->word);
    // The 16 applies to the first access alone. A pair at 0x1000 has its second half at 0x1008,
    // which is no multiple of 16, so the value is replaced by -1 before that access.
    iop->data.align = 16;
    if (!load_fp(iop, field & ~1u, ra)) {
        iop->byte_reversed = 0;
        return 0;
    }
    Define_FP_representation(iop, field & ~1u);
    iop->data.ea += 8;
    iop->data.align = -1;
    // If this half fails, the even register has already been loaded; the routine then answers 0
    // without advancing.
    int done = load_fp(iop, field | 1u, ra);
    Define_FP_representation(iop, field | 1u);
    if (!done) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

int pair_store(IOPDesc *iop, Form form)
{
    if (!fp_available(iop)) return 0;
    iop->data.kind = AXD_KIND_STORE;
    if (!generate(iop, form)) return 0;
    // Both store forms drop the flag, so store_fp does not write RA.
    iop->update_form = 0;
    iop->data.size = 8; // each register of the pair is its own doubleword access
    const uint32_t field = frt_field(iop->word), ra = FIELD_RA(iop->word);
    iop->data.align = 16;
    if (!store_fp(iop, field & ~1u, ra)) {
        iop->byte_reversed = 0;
        return 0;
    }
    iop->data.ea += 8;
    iop->data.align = -1;
    // By now the first doubleword has been stored, and a failure here does not take it back.
    if (!store_fp(iop, field | 1u, ra)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

// One element of a paired access for the cycle-level core's micro-ops; returns 0.
int pair_element(IOPDesc *iop, bool indexed, bool store, int32_t subtype)
{
    const uint32_t word = iop->word, ra = FIELD_RA(word);
    // Store elements are scaled by 4 below, so ids 0 and 2 reach the two doublewords; an odd id
    // would point into the middle of one.
    if (store && (iop->ucode_id & 1)) {
        sim_error("ucode_id%%2 != 0");
        return 0;
    }
    // RA = 0 stands for a base of zero, not for the contents of GPR 0.
    const uint64_t base = ra ? IOP_Read_GPR(iop, ra, OPERAND_A) : 0;
    // The low two bits of the displacement field are masked off before sign extension: a field of
    // 0xFFFB gives 0xFFF8, an offset of -8.
    const uint64_t offset =
        indexed ? IOP_Read_GPR(iop, FIELD_RB(word), OPERAND_B) : (uint64_t)(int64_t)(int16_t)(word & 0xFFFC);
    const uint64_t ea = base + offset;
    AXD *data = &iop->data;
    data->ea = data->orig_ea = data->ea2 = ea;
    if (!CEA_CHECK_EAO(iop, ra, offset, data->size)) return 0;
    data->size = 8;
    // Alignment is tested on the address of the pair, before the element's offset is added, so the
    // second element at 0x1008 passes when the pair starts at 0x1000.
    if (ea & 0xF) {
        interrupt_AlignmentException(iop, ea, 0, store ? AXD_KIND_STORE : AXD_KIND_LOAD, subtype);
        return 0;
    }
    // Loads count in doublewords, so id 1 adds 8, the same distance as id 2 of a store.
    data->ea = ea + (uint64_t)iop->ucode_id * (store ? 4 : 8);
    data->kind = store ? AXD_KIND_STORE : AXD_KIND_LOAD;
    // The register field is used as it stands, without the even and odd masking of the whole-pair
    // routines.
    if (store)
        store_fp(iop, frt_field(word), ra);
    else
        load_fp(iop, frt_field(word), ra);
    return 0;
}

} // namespace

// ---- workers ----

void HTM_SmodeUndefTargetFPR(IOPDesc *iop, AXD *, uint32_t)
{
    (void)iGET_MSR(iop);
}

void Define_FP_representation(IOPDesc *iop, uint32_t n)
{
    // The choice follows the row's access size, not data.size, which the pair routines overwrite
    // with 8.
    iop->thread->VSR[n & 31].fpr_form = iop->data.row_size == 4 ? 3 : 2;
}

void Load_Value_To_FRT(IOPDesc *iop, uint32_t frt, uint64_t value)
{
    const int size = iop->data.size;
    // The size alone cannot tell an integer word load from a single-precision one, since both are
    // 4 bytes; the row's routine does.
    const InstrSemanticFn semantic = iop->row ? iop->row->semantic : nullptr;
    uint64_t image;
    if (size == 4 && (semantic == semantic_lfiwax || semantic == semantic_lfiwzx)) {
        // The integer word loads (whose data the cycle-level core delivers here) take the word as
        // a 64-bit integer, sign- or zero-extended.
        const uint32_t word =
            (uint32_t)(IOP_Data_Little_Endian(iop) ? Reverse_RegValue(value & 0xFFFFFFFFull, 4) : value);
        image = semantic == semantic_lfiwax ? (uint64_t)(int64_t)(int32_t)word : word;
    } else if (IOP_Data_Little_Endian(iop)) {
        // Bytes are put in order before the format conversion, which needs a proper single image.
        // A little-endian 1.0 arrives as 0x0000803F, becomes 0x3F800000 and is converted to
        // 0x3FF0000000000000.
        switch (size) {
        case 8:
            image = Reverse_RegValue(value, 8);
            break;
        case 4:
            image = load_single_float(iop, (uint32_t)Reverse_RegValue(value & 0xFFFFFFFFull, 4));
            break;
        case 2:
            image = load_single_float(iop, (uint32_t)Reverse_RegValue(value & 0xFFFF, 2));
            break;
        case 1:
            image = load_single_float(iop, (uint32_t)value);
            break;
        default:
            sim_error("Reverse_RegValue: Unknown length: %d\n", size);
            image = load_single_float(iop, (uint32_t)value);
            break;
        }
    } else {
        // A doubleword is already an FPR image and is taken bit for bit.
        image = size == 8 ? value : load_single_float(iop, (uint32_t)value);
    }
    // In slot mode the image and its time are stored before the release, so a reader let go by it
    // finds both filled in.
    if (iop->use_slots) {
        iop->result_gpr2.value[0] = image;
        iop->result_gpr2.ready_time = iop->time_stamp;
        FPRegReaderQ_release(&iop->result_gpr2, iop->cthread);
    } else {
        WRITE_FPR_SIMPLE(iop, frt, image, "T");
    }
    HTM_SmodeUndefTargetFPR(iop, &iop->data, frt);
}

int load_fp(IOPDesc *iop, uint32_t frt, uint32_t ra)
{
    const uint64_t ea = iop->data.ea;
    // An address-only run writes RA up front. Otherwise RA waits until the access has succeeded,
    // so a load that faults leaves the base register intact for another try.
    if (iop->update_form && iop->addr_only) UPDATE_EA(iop, ra, ea);
    uint64_t value = 0;
    // The memory routines answer 0 for success, the reverse of the workers here.
    if (EA_Read_Memory_FPReg(iop, &value) != 0) return 0;
    Load_Value_To_FRT(iop, frt, value);
    if (iop->update_form && !iop->addr_only) UPDATE_EA(iop, ra, ea);
    return 1;
}

// The register is not read here: store_fp_data is handed to the memory routine together with the
// register number and supplies the data.
int store_fp(IOPDesc *iop, uint32_t frs, uint32_t ra)
{
    iop->data.kind = AXD_KIND_STORE;
    const uint64_t ea = iop->data.ea;
    if (iop->update_form && iop->addr_only) UPDATE_EA(iop, ra, ea);
    uint64_t image = 0;
    if (EA_Write_Memory_FPReg(iop, store_fp_data, (int)frs, &image) != 0) return 0;
    if (iop->update_form && !iop->addr_only) UPDATE_EA(iop, ra, ea);
    // Reached only after a successful write, so a faulting store leaves reservations alone.
    Store_Revokes_Reservations(iop);
    return 1;
}

// ---- skeletons ----

namespace
{

int load_skeleton(IOPDesc *iop, Form form)
{
    if (!fp_available(iop)) return 0;
    iop->data.kind = AXD_KIND_LOAD;
    if (!generate(iop, form)) return 0;
    const uint32_t frt = frt_field(iop->word);
    int done = load_fp(iop, frt, FIELD_RA(iop->word));
    // The marker is set before done is tested, so a failed load changes it too.
    Define_FP_representation(iop, frt);
    if (!done) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

int store_skeleton(IOPDesc *iop, Form form)
{
    iop->data.kind = AXD_KIND_STORE;
    int generated = generate(iop, form); // the address first: its overflow check comes first
    // This check runs even when address generation failed; that answer is looked at afterwards.
    if (!fp_available(iop)) return 0;
    if (!generated) return 0;
    if (!store_fp(iop, frt_field(iop->word), FIELD_RA(iop->word))) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

} // namespace

int semantic_d_load_fp(IOPDesc *iop)
{
    return load_skeleton(iop, Form::D);
}
int semantic_x_load_fp(IOPDesc *iop)
{
    return load_skeleton(iop, Form::X);
}
int semantic_d_store_fp(IOPDesc *iop)
{
    return store_skeleton(iop, Form::D);
}
int semantic_x_store_fp(IOPDesc *iop)
{
    return store_skeleton(iop, Form::X);
}

// ---- rows ----

int semantic_lfs(IOPDesc *iop)
{
    // Single and double loads share one path. The precision is not passed on; Load_Value_To_FRT
    // takes it from the access size.
    return semantic_d_load_fp(iop);
}
int semantic_lfd(IOPDesc *iop)
{
    return semantic_d_load_fp(iop);
}
int semantic_lfsx(IOPDesc *iop)
{
    return semantic_x_load_fp(iop);
}
int semantic_lfdx(IOPDesc *iop)
{
    return semantic_x_load_fp(iop);
}
int semantic_lfsu(IOPDesc *iop)
{
    return update_form_ok(iop, "lfsu is invalid when RA=0") ? semantic_d_load_fp(iop) : 0;
}
int semantic_lfdu(IOPDesc *iop)
{
    return update_form_ok(iop, "lfdu is invalid when RA=0") ? semantic_d_load_fp(iop) : 0;
}
int semantic_lfsux(IOPDesc *iop)
{
    return update_form_ok(iop, "lfsux is invalid when RA=0") ? semantic_x_load_fp(iop) : 0;
}
int semantic_lfdux(IOPDesc *iop)
{
    return update_form_ok(iop, "lfdux is invalid when RA=0") ? semantic_x_load_fp(iop) : 0;
}
int semantic_lfdepx(IOPDesc *iop)
{
    // Problem state is refused before the facility checks; after that the access follows the
    // ordinary indexed path.
    if (iGET_MSR(iop) & MSR_PR) {
        interrupt_PrivilegedInstruction(iop);
        return 0;
    }
    return semantic_x_load_fp(iop);
}

int semantic_stfs(IOPDesc *iop)
{
    return semantic_d_store_fp(iop);
}
int semantic_stfd(IOPDesc *iop)
{
    return semantic_d_store_fp(iop);
}
int semantic_stfsx(IOPDesc *iop)
{
    return semantic_x_store_fp(iop);
}
int semantic_stfdx(IOPDesc *iop)
{
    return semantic_x_store_fp(iop);
}
int semantic_stfsu(IOPDesc *iop)
{
    return update_form_ok(iop, "stfsu is invalid when RA=0") ? semantic_d_store_fp(iop) : 0;
}
int semantic_stfdu(IOPDesc *iop)
{
    return update_form_ok(iop, "stfdu is invalid when RA=0") ? semantic_d_store_fp(iop) : 0;
}
int semantic_stfsux(IOPDesc *iop)
{
    return update_form_ok(iop, "stfsux is invalid when RA=0") ? semantic_x_store_fp(iop) : 0;
}
int semantic_stfdux(IOPDesc *iop)
{
    return update_form_ok(iop, "stfdux is invalid when RA=0") ? semantic_x_store_fp(iop) : 0;
}
int semantic_stfdepx(IOPDesc *iop)
{
    if (iGET_MSR(iop) & MSR_PR) {
        interrupt_PrivilegedInstruction(iop);
        return 0;
    }
    return semantic_x_store_fp(iop);
}

int semantic_stfiwx(IOPDesc *iop)
{
    const uint32_t word = iop->word, ra = FIELD_RA(word);
    AXD *data = &iop->data;
    data->kind = AXD_KIND_STORE;
    data->size = 4;
    const uint64_t base = ra ? IOP_Read_GPR(iop, ra, OPERAND_A) : 0;
    const uint64_t index = IOP_Read_GPR(iop, FIELD_RB(word), OPERAND_B);
    // With side effects deferred, the index operand is also kept in operand_slot2.
    if (iop->defer_side_effects) iop->operand_slot2[0] = index;
    const uint64_t ea = base + index;
    data->ea = data->orig_ea = data->ea2 = ea;
    if (iop->row) data->row_size = (int16_t)iop->row->access_size;
    // The outcome is held back until the facility check has run, the same order as in
    // store_skeleton.
    int eao = CEA_CHECK_EAO(iop, ra, index, 4);
    if (!fp_available(iop)) return 0;
    if (!eao) return 0;
    uint64_t image = 0;
    // A different data routine replaces store_fp_data, and calling the memory write directly
    // bypasses the RA update of store_fp.
    if (EA_Write_Memory_FPReg(iop, stfiwx_store_data, (int)frt_field(word), &image) != 0) return 0;
    Store_Revokes_Reservations(iop);
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_lfdp(IOPDesc *iop)
{
    return pair_supported(iop, "lfdp", "lfdp: not cirn enabled") ? pair_load(iop, Form::DS) : 0;
}
int semantic_lfdpx(IOPDesc *iop)
{
    return pair_supported(iop, "lfdpx", "lfdpx: not cirn enabled") ? pair_load(iop, Form::X) : 0;
}
int semantic_stfdp(IOPDesc *iop)
{
    return pair_supported(iop, "stfdp", "stfdp: not cirn enabled") ? pair_store(iop, Form::DS) : 0;
}
int semantic_stfdpx(IOPDesc *iop)
{
    return pair_supported(iop, "stfdpx", "stfdpx: not cirn enabled") ? pair_store(iop, Form::X) : 0;
}

int semantic_stfdpx_ucode(IOPDesc *iop)
{
    // The flags mean indexed and store; the last number is passed on only with an alignment
    // interrupt.
    return pair_element(iop, true, true, 174);
}
int semantic_stfdp_ucode(IOPDesc *iop)
{
    return pair_element(iop, false, true, 170);
}
int semantic_lfdpx_ucode(IOPDesc *iop)
{
    return pair_element(iop, true, false, 92);
}
int semantic_lfdp_ucode(IOPDesc *iop)
{
    return pair_element(iop, false, false, 95);
}
