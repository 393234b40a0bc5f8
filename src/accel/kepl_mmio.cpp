// The privileged-1 and privileged-2 windows of the attach unit: offset decode, the register
// tables with their write masks and support notes, the fault-command register and the per-class
// differences of the slice operations.
#include <cstdio>

#include "accel/kepl.h"
#include "accel/kepl_trace.h"
#include "runtime/message.h"

namespace
{

// Loads and stores to the two register windows end in priv1_access, priv2_read or priv2_write.
// These split an offset into a slice number and a register offset, look the register up in a
// constant table and move the value between the caller and the fields stored in the unit. A write
// is cut by the row's mask before the store, and a few registers then start further work. The
// registers live in the unit, so the offset picks the slice, not the object that receives the
// call. Reserved or unattached targets warn, read as 0 and still return true, while offsets out of
// bounds return false.
constexpr uint64_t ALL = ~0ULL;

// Support notes printed before an access (category KEPL_REG_SUPPORT).
enum : uint32_t {
    // The values are single bits, so a row can ask for several notes at once: NOTE_NF | NOTE_RO is
    // 5 and prints the "Not Functional" line followed by the read-only line.
    NOTE_NF = 1,       // "Not Functional"
    NOTE_DIFF = 2,     // read fields differ from write fields
    NOTE_RO = 4,       // write to a read-only register (one blank after the colon)
    NOTE_RO2 = 8,      // the same with two blanks after the colon
    NOTE_DSISR = 16,   // which PSL_DSISR_An bits work
    NOTE_ERR = 32,     // AFU_ERR_An is partly functional
    NOTE_CONTROL = 64, // PSL_CONTROL keeps only the time-base enable
};

// Extra work that follows the masked store of a privileged-1 slice register; for None the write
// ends at the store.
enum class Effect { None, Spap, Llcmd };

// The reg column is a pointer to a data member of KEPL, so a row names its field without needing
// an object, and the one expression unit->*(row->reg) serves the whole table.
struct UnitRegister {
    uint32_t offset;
    const char *name;
    uint64_t KEPL::*reg;
    // Bits a write can set. The store is value & mask, so bits outside the mask become 0 and do
    // not keep their old state: writing all ones to PSL_CONTROL leaves 0x0000000D00000001.
    uint64_t mask;
    uint32_t read_notes;
    // Kept apart from the read notes because the two read-only notes make sense for a write alone.
    uint32_t write_notes;
};

// Offsets are relative to the 0x100-byte area of one slice, so a single row serves the four slices
// and is applied to unit->p1[n].
struct Priv1SliceRegister {
    uint32_t offset;
    const char *name; // without the "_An" ending
    uint64_t KEPL_Priv1Slice::*reg;
    uint64_t mask;
    uint32_t read_notes;
    uint32_t write_notes;
    Effect effect;
};

// Offsets are relative to the 0x10000-byte area of one slice. There is no effect column here: 0x78
// and 0x90 have write rules of their own and are picked out by offset in priv2_write.
struct Priv2SliceRegister {
    uint32_t offset;
    const char *name; // without the "_An" ending
    uint64_t KEPL_Priv2Slice::*reg;
    // A mask of 0 belongs to a register that the plain masked store must not reach, since that
    // store could do nothing but clear it. Such rows are still needed so that reads find the
    // register.
    uint64_t mask;
    uint32_t read_notes;
    uint32_t write_notes;
};

constexpr uint32_t NF = NOTE_NF, NFD = NOTE_NF | NOTE_DIFF;

// Unit-wide registers, matched on the full window offset. An offset without a row, such as 0x028,
// ends in the reserved-location warning.
const UnitRegister PRIV1_UNIT[] = {
    {0x000, "PSL_CtxTime", &KEPL::PSL_CtxTime, 0x00FF00FF00000000, NF, NF},
    {0x008, "PSL_ErrIVTE", &KEPL::PSL_ErrIVTE, 0xFFFFFFFF80FFFFFF, NF, NF},
    {0x010, "PSL_KEY1", &KEPL::PSL_KEY1, ALL, NF, NF},
    {0x018, "PSL_KEY2", &KEPL::PSL_KEY2, ALL, NF, NF},
    {0x020, "PSL_CONTROL", &KEPL::PSL_CONTROL, 0x0000000D00000001, NOTE_CONTROL, NOTE_CONTROL},
    {0x060, "AFU_DLCNTL", &KEPL::AFU_DLCNTL, 0x0000000F000FFFFF, NF, NF},
    {0x068, "AFU_DLADDR", &KEPL::AFU_DLADDR, 0x3FFFFFFFFFFFFF80, NF, NF},
    {0x080, "PSL_LBISEL", &KEPL::PSL_LBISEL, ALL, NF, NF},
    {0x088, "PSL_SLBIE", &KEPL::PSL_SLBIE, 0xFFFFFFFFFF000003, NFD, NFD},
    {0x090, "PSL_SLBIA", &KEPL::PSL_SLBIA, 0x000000000000001F, NFD, NFD},
    {0x0A0, "PSL_TLBIE", &KEPL::PSL_TLBIE, ALL, NFD, NFD},
    {0x0A8, "PSL_TLBIA", &KEPL::PSL_TLBIA, ALL, NFD, NFD},
    {0x0B0, "PSL_AFUSEL", &KEPL::PSL_AFUSEL, 0x000000FF00000001, NF, NF},
    {0x100, "PSL_FIR1", &KEPL::PSL_FIR1, ALL, NF, NF | NOTE_RO},
    {0x108, "PSL_FIR2", &KEPL::PSL_FIR2, 0xDFF000FF00000000, NF, NF | NOTE_RO},
};

using P1 = KEPL_Priv1Slice;
const Priv1SliceRegister PRIV1_SLICE[] = {
    {0x00, "PSL_SR", &P1::PSL_SR_An, 0xD000000000007BB3, 0, 0, Effect::None},
    {0x08, "PSL_LPID", &P1::PSL_LPID_An, 0x00000000FFFFFFFF, NF, NF, Effect::None},
    {0x10, "PSL_AMBAR", &P1::PSL_AMBAR_An, 0xFFFFFFFFFFFFF03F, NF, NF, Effect::None},
    {0x18, "PSL_SPOFFSET", &P1::PSL_SPOFFSET_An, 0xFFFFFFFFFFFFF03F, NF, NF, Effect::None},
    {0x20, "PSL_ID", &P1::PSL_ID_An, 0x00000003FFFFFFFF, NF, NF, Effect::None},
    {0x28, "PSL_SERR", &P1::PSL_SERR_An, ALL, 0, 0, Effect::None},
    {0x30, "PSL_SDR", &P1::PSL_SDR_An, 0x3FFFFFFFFFFC001F, 0, 0, Effect::None},
    {0x38, "PSL_AMOR", &P1::PSL_AMOR_An, ALL, 0, 0, Effect::None},
    {0x80, "HAURP", &P1::HAURP_An, 0x3FFFFFFFFFFFFF81, NF, NF, Effect::None},
    {0x88, "PSL_SPAP", &P1::PSL_SPAP_An, 0x0FFFFFFFFFFFFFF1, 0, 0, Effect::Spap},
    {0x90, "PSL_LLCMD", &P1::PSL_LLCMD_An, 0xFFFF00000000FFFF, NF, 0, Effect::Llcmd},
    {0xA0, "PSL_SCNTL", &P1::PSL_SCNTL_An, 0x0000FFFF0001FFFF, 0, 0, Effect::None},
    {0xA8, "PSL_CtxTime", &P1::PSL_CtxTime_An, 0x0000000000FF00FF, NF, NF, Effect::None},
    {0xB0, "PSL_IVTE_Offset", &P1::PSL_IVTE_Offset_An, ALL, 0, 0, Effect::None},
    {0xB8, "PSL_IVTE_Limit", &P1::PSL_IVTE_Limit_An, ALL, 0, 0, Effect::None},
    {0xC0, "PSL_FIR_SLICE", &P1::PSL_FIR_SLICE_An, 0xF000000000000000, 0, NF | NOTE_RO, Effect::None},
    {0xC8, "PSL_AFU_DEBUG", &P1::PSL_AFU_DEBUG_An, 0x03FFFFFCFFFF07FF, 0, 0, Effect::None},
    {0xD0, "PSL_APCALLOC", &P1::PSL_APCALLOC_An, ALL, NF, NF, Effect::None},
    {0xD8, "PSL_COALLOC", &P1::PSL_COALLOC_An, 0xFF000000FFFFFFFF, NF, NF, Effect::None},
    {0xE0, "PSL_RXCTL", &P1::PSL_RXCTL_An, 0xF00FCFFFFC000000, 0, 0, Effect::None},
    {0xE8, "PSL_TRACERD_SLICE", &P1::PSL_TRACERD_SLICE_An, ALL, NF, NF, Effect::None},
};

using P2 = KEPL_Priv2Slice;
// The masks act on window writes only. Values put into these fields by other code, such as
// populate_process_element_registers or record_read_fault, are stored uncut and read back whole.
const Priv2SliceRegister PRIV2_SLICE[] = {
    {0x00, "PSL_PID_TID", &P2::PSL_PID_TID_An, ALL, NF, NF},
    {0x08, "CSRP", &P2::CSRP_An, ALL, NF, NF},
    {0x10, "AURP0", &P2::AURP0_An, 0xFFC0000000003FFF, NF, NF},
    {0x18, "AURP1", &P2::AURP1_An, 0xFFFFFFFFFFFFFF01, NF, NF},
    {0x20, "SSTP0", &P2::SSTP0_An, 0xFFC00FFF00003FFF, 0, 0},
    {0x28, "SSTP1", &P2::SSTP1_An, 0xFFFFFFFFFFFFF001, 0, 0},
    {0x30, "PSL_AMR", &P2::PSL_AMR_An, ALL, 0, 0},
    {0x40, "SLBIE", &P2::SLBIE_An, 0xFFFFFFFFFF000003, NFD, NFD},
    {0x48, "SLBIA", &P2::SLBIA_An, 0x000000000000001F, NFD, NFD},
    {0x50, "SLBI_Select", &P2::SLBI_Select_An, 0xFFFFFFFF00000000, NF, NF},
    {0x60, "PSL_DSISR", &P2::PSL_DSISR_An, 0xFC0000004E000000, NOTE_DSISR, NOTE_DSISR | NOTE_RO},
    {0x68, "PSL_DAR", &P2::PSL_DAR_An, ALL, 0, NOTE_RO2},
    {0x70, "PSL_DSR", &P2::PSL_DSR_An, 0xFFFFFFFFFFFFFFF0, 0, NOTE_RO2},
    {0x78, "PSL_TFC", &P2::PSL_TFC_An, 0, 0, 0},     // written by its own command rule
    {0x80, "PSL_IVTE", &P2::PSL_IVTE_An, ALL, 0, 0}, // PSL_PEHANDLE_An under the 0.11 switch
    {0x88, "PSL_ERRSTAT", &P2::PSL_ERRSTAT_An, ALL, NF, NF},
    {0x90, "AFU_Cntl", &P2::AFU_Cntl_An, 0, 0, 0}, // written by the enable/reset sequence
    {0x98, "AFU_ERR", &P2::AFU_ERR_An, 0x0000000000000001, NOTE_ERR, NOTE_ERR | NOTE_RO},
    {0xA0, "PSL_WED", &P2::PSL_WED_An, ALL, 0, 0},
};

// The PSL_TFC_An command bits in the order they are taken, with their traces.
struct TfcBit {
    uint64_t mask;
    const char *trace;
};
// Each bit is tested by itself, so one write can carry several commands: 0x0000000300000000 traces
// the address error first and the restart second.
constexpr TfcBit TFC_BITS[] = {
    {0x0000000200000000, "Setting Address Error"},
    {0x0000000100000000, "Sent Restart"},
    {0x0000000400000000, "Sent Continue"},
    {0x0000000800000000, "Setting Acknowledge Interrupt"},
};

// Each set flag gives its own trace in the fixed order below. The notes are text only and have no
// influence on the access that follows.
void notes(const char *window, const char *name, bool per_slice, uint32_t flags)
{
    if (!flags || !kepl_debug_on(KEPL_DBG_REG_SUPPORT)) return;
    const char *an = per_slice ? "_An" : "";
    // The control, DSISR and AFU error notes have the register name fixed in their text, so each
    // of these flags fits only the register it names. The other notes build the name from window,
    // name and the ending.
    if (flags & NOTE_CONTROL)
        KEPL_TRACE(KEPL_DBG_REG_SUPPORT, "KEPL_PRIV1_PSL_CONTROL: TimeBase enable supported only!");
    if (flags & NOTE_NF) KEPL_TRACE(KEPL_DBG_REG_SUPPORT, "KEPL_%s_%s%s: Not Functional", window, name, an);
    if (flags & NOTE_DIFF)
        KEPL_TRACE(KEPL_DBG_REG_SUPPORT,
                   "KEPL_%s_%s%s: Read fields differ from Write fields.  See VEMO spec. 0.09.", window, name,
                   an);
    if (flags & NOTE_DSISR)
        KEPL_TRACE(KEPL_DBG_REG_SUPPORT, "KEPL_PRIV2_PSL_DSISR_An: DS, S, M, DM, PE are functional");
    if (flags & NOTE_ERR)
        KEPL_TRACE(KEPL_DBG_REG_SUPPORT,
                   "KEPL_PRIV2_AFU_ERR_An: Partially Functional. Bit 63 is set on AFU error.");
    if (flags & NOTE_RO)
        KEPL_TRACE(KEPL_DBG_REG_SUPPORT,
                   "KEPL_%s_%s%s: Attempting to Write a Read Only Register; Register will update.", window,
                   name, an);
    if (flags & NOTE_RO2)
        KEPL_TRACE(KEPL_DBG_REG_SUPPORT,
                   "KEPL_%s_%s%s:  Attempting to Write a Read Only Register; Register will update.", window,
                   name, an);
}

// The array size N is deduced from the table, so adding a row needs no other change. Only an exact
// offset matches: 0x004 finds nothing although it lies inside the register at 0x000. Offsets must
// be unique within a table because the first match wins. The result points into the constant
// table, or is null when there is no row.
template <typename Row, size_t N> const Row *find(const Row (&table)[N], uint64_t offset)
{
    for (const Row &row : table)
        if (row.offset == offset) return &row;
    return nullptr;
}

// The 0x80 row of the privileged-2 area as the 0.11 switch names it.
Priv2SliceRegister pehandle_row(const Priv2SliceRegister &row)
{
    // The table is constant, so the renamed row is a local copy. The switch is tested at each
    // access, and reads and writes both come through here, which keeps their names and notes in
    // step.
    Priv2SliceRegister named = row;
    if (kepl_vemo_spec_011) {
        named.name = "PSL_PEHANDLE";
        // Only the low 15 bits survive a write under this switch: 0x18005 is stored as 0x0005.
        // Without the switch the row keeps its full 64-bit mask.
        named.mask = 0x0000000000007FFF;
        named.read_notes = named.write_notes = NOTE_NF;
    }
    return named;
}

// 0 when the slice has an attached slice object.
bool attached(KEPL *unit, int32_t n)
{
    // The order matters: the unit pointer and the index range are tested before afu[n] is looked
    // at, so a null unit or an index out of range gives false and not a bad access.
    return unit && n >= 0 && n < KEPL_MAX_SLICES && unit->afu[n];
}

// Serves both directions: value is the source of a write and is left unchanged by it, and is the
// destination of a read. The length is only printed; a register access moves the whole 64-bit
// field whatever length was given.
bool priv1_access(KEPL *unit, PA_offset offset, RegValue *value, int length, bool write)
{
    const unsigned long off = (unsigned long)offset;
    KEPL_TRACE(KEPL_DBG_MMIO,
               write ? "KEPL asked to write priv1 0x%016lX" : "KEPL asked to read priv1 0x%016lX", off);
    // The fixed ranges are settled before the slice decode, so they answer the same way whether or
    // not a slice is attached. A read sets the value to 0 so that the caller never continues with
    // an undefined one.
    if (offset >= 0x110 && offset <= 0x7EFF) {
        sim_warning(1,
                    write ? "KEPL_PRIV1_PV1_ImplRegs not yet implemented 0x%016lX and length %d"
                          : "KEPL_PRIV1_PV1_ImplRegs Not Functional 0x%016lX and length %d",
                    off, length);
        if (!write) *value = 0;
        return true;
    }
    if (offset >= 0x7F00 && offset <= 0xFFFF) {
        sim_warning(1,
                    write ? "KEPL_PRIV1_PV1_MSI_X not implemented 0x%016lX and length %d"
                          : "KEPL_PRIV1_PV1_MSI_X_ not implemented 0x%016lX and length %d",
                    off, length);
        if (!write) *value = 0;
        return true;
    }
    if (offset >= 0x100E8 && offset <= 0x100FF) {
        sim_warning(1,
                    write ? "KEPL_PRIV1_PV10_ImplRegs not yet implemented 0x%016lX and length %d"
                          : "KEPL_PRIV1_PV10_ImplRegs Not Functional 0x%016lX and length %d",
                    off, length);
        if (!write) *value = 0;
        return true;
    }
    int32_t n = 0;
    uint64_t reduced = offset;
    if (offset >= 0x10000) {
        // Each slice owns 0x100 bytes from 0x10000 on. Offset 0x10290 gives 0x290 >> 8 = 2 for the
        // slice, and its low byte 0x90 selects PSL_LLCMD.
        const uint64_t slice = (offset - 0x10000) >> 8;
        // 0x103FF is the last offset with a valid slice. From 0x10400 on the number is 4 or more,
        // and the access fails before a slice array is indexed.
        if (slice > 3) {
            sim_error("KEPL: Invalid slice %d!", (int)slice);
            return false;
        }
        n = (int32_t)slice;
        // A slice without an object is warned about but counts as handled: the write is dropped,
        // the read gives 0, and p1[n] is not touched.
        if (!attached(unit, n)) {
            if (write) {
                sim_warning(1, "KEPL trying to write an uninitialized AFU%d", n);
            } else {
                sim_warning(1, "KEPL trying to read an uninitialized AFU%d", n);
                *value = 0;
            }
            return true;
        }
        // The offset with the slice number taken out, 0x10290 becoming 0x10090. It is used only by
        // the reserved-location traces at the end, which print the slice separately.
        reduced = 0x10000 + (offset & 0xFF);
        if (const Priv1SliceRegister *row = find(PRIV1_SLICE, offset & 0xFF)) {
            uint64_t &reg = unit->p1[n].*(row->reg);
            notes("PRIV1", row->name, true, write ? row->write_notes : row->read_notes);
            if (!write) {
                *value = reg;
                KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV1_%s_A%d[%s]: read 0x%016lX", row->name, n, unit->name,
                           (unsigned long)reg);
                return true;
            }
            reg = *value & row->mask;
            // The trace shows the value as the caller gave it, before the mask. What was really
            // stored shows up only in the trace of a later read.
            KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV1_%s_A%d[%s]: write 0x%016lX", row->name, n, unit->name,
                       (unsigned long)*value);
            // The effects have to come after the store, because get_psl_spap_pes takes the size
            // from the stored PSL_SPAP_An and not from the value passed in here.
            if (row->effect == Effect::Spap) {
                const uint32_t count = unit->get_psl_spap_pes(n);
                // A size that is not in the element table gives a count of 0. The register has
                // already taken the new value by then and is not put back.
                if (count == 0)
                    sim_error("KEPL: Illegal PSL_SPAP[Size]!!!; see VEMO 0.11 spec. page 98.");
                else
                    KEPL_TRACE(KEPL_DBG, "KEPL: Process Elements specified by PSL_SPAP[SIZE]: %u", count);
            } else if (row->effect == Effect::Llcmd) {
                // A zero result is only traced. The command stays in the register and the write
                // still returns true.
                if (!unit->process_LLCmd(n))
                    KEPL_TRACE(KEPL_DBG_MMIO,
                               "Processing of LLCMD returned FALSE, check AFU Type in PSL_SCNTL[PM]");
            }
            return true;
        }
    } else if (const UnitRegister *row = find(PRIV1_UNIT, offset)) {
        uint64_t &reg = unit->*(row->reg);
        notes("PRIV1", row->name, false, write ? row->write_notes : row->read_notes);
        if (!write) {
            *value = reg;
            KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV1_%s[%s]: read 0x%016lX", row->name, unit->name,
                       (unsigned long)reg);
            return true;
        }
        // Unit registers have no effect column, so the masked store completes the write.
        reg = *value & row->mask;
        KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV1_%s[%s]: write 0x%016lX", row->name, unit->name,
                   (unsigned long)*value);
        return true;
    }
    // Unit offsets and slice offsets that found no row meet here, for example 0x10040. For a unit
    // offset n is still 0, so the trace prints A0 although no slice was addressed.
    if (write) {
        sim_warning(1, "KEPL: Attempt to write reserved or non assigned location. Nothing changed ");
        KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV1_RegAddr_0x%016lX_A%d[%s]: write 0x%016lX",
                   (unsigned long)reduced, n, unit->name, (unsigned long)*value);
    } else {
        *value = 0;
        sim_warning(1, "KEPL: Attempt to read reserved or non assigned location. Null value returned");
        KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV1_RegAddr_0x%016lX_A%d[%s]: read 0x%016lX",
                   (unsigned long)reduced, n, unit->name, 0UL);
    }
    return true;
}

// The areas of the privileged-2 window above the slice register areas.
bool priv2_upper(KEPL_AFU *afu, PA_offset offset, RegValue *value, int length, bool write)
{
    const unsigned long off = (unsigned long)offset;
    // From 0x40000, where the four slice areas end, up to 0x1000000 nothing is stored: writes are
    // dropped and reads give 0.
    if (offset < 0x1000000) {
        sim_warning(1, "KEPL_PRIV2_Reserved Area is not implemented 0x%016lX and length %d", off, length);
        if (!write) *value = 0;
        return true;
    }
    // This range belongs to the AFU model. It gets the offset unreduced, still counted from the
    // start of the window, together with the access length, and its result becomes the result of
    // the whole access.
    if (offset < 0xA000000)
        return write ? afu->afu_area_write(offset, *value, length)
                     : afu->afu_area_read(offset, value, length);
    if (write) {
        sim_warning(1,
                    "KEPL: Attempt to write a reserved or non assigned mapped AFU PSA area for memcopy AFU: "
                    "0x%016lX and length %d",
                    off, length);
    } else {
        sim_warning(1,
                    "KEPL: Attempt to read a reserved or non assigned mapped AFU PSA: 0x%016lX and length %d",
                    off, length);
        *value = 0;
    }
    return true;
}

} // namespace

bool KEPL_AFU::priv1_mmio_read(PA_offset offset, RegValue *value, int length)
{
    return priv1_access(unit, offset, value, length, false);
}

bool KEPL_AFU::priv1_mmio_write(PA_offset offset, RegValue value, int length)
{
    // The parameter is this function's own copy, so its address can be handed to the shared
    // routine, which expects a pointer in both directions.
    return priv1_access(unit, offset, &value, length, true);
}

bool KEPL_AFU::priv2_read(PA_offset offset, RegValue *value, int length)
{
    // The bounds test comes first because the code after it takes any offset from 0x40000 up as
    // part of the upper areas.
    if (offset >= KEPL_P2_BYTES) {
        sim_error("KEPL: Priv2 PA of 0x%016lX is out of bounds: ", (unsigned long)offset);
        return false;
    }
    if (offset >= 0x40000) return priv2_upper(this, offset, value, length, false);
    // Each slice has 0x10000 bytes, so 0x200A0 is slice 2 and register 0xA0, PSL_WED. Offsets of
    // 0x40000 and above have left already, which keeps n between 0 and 3.
    const int32_t n = (int32_t)(offset >> 16);
    const uint64_t r = offset - (uint64_t)n * 0x10000;
    KEPL_TRACE(KEPL_DBG_MMIO, "Asked to do mmio read of Priv2 AREA 0x%016lX with length %d for slice %d",
               (unsigned long)r, length, n);
    if (!attached(unit, n)) {
        *value = 0;
        sim_warning(1, "KEPL: reading uninitialized AFU%d", n);
        return true;
    }
    if (r >= 0xC0 && r <= 0xFFF) {
        sim_warning(1, "KEPL_PRIV2_PV2_ImplReg not implemented 0x%016lX and length %d", (unsigned long)offset,
                    length);
        *value = 0;
        return true;
    }
    if (const Priv2SliceRegister *found = find(PRIV2_SLICE, r)) {
        // Offset 0x80 changes its name and notes with the specification switch, so it goes through
        // pehandle_row; the other rows are used as they stand.
        const Priv2SliceRegister row = r == 0x80 ? pehandle_row(*found) : *found;
        notes("PRIV2", row.name, true, row.read_notes);
        *value = unit->p2[n].*(row.reg);
        KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV2_%s_A%d[%s]: read 0x%016lX", row.name, n, unit->name,
                   (unsigned long)*value);
        return true;
    }
    sim_warning(1, "KEPL: Attempt to read reserved or non assigned location. Null value returned");
    KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV2_RegAddr_0x%016lX_A%d[%s]: read 0x%016lX", (unsigned long)r, n,
               unit->name, 0UL);
    *value = 0;
    return true;
}

// The common write path of the slice classes. The variant is handed on to afu_cntl_write, and
// inside this function it matters in two places: Memcopy has its own trace text and loses most
// slice registers.
bool KEPL_AFU::priv2_write(PA_offset offset, RegValue value, int length, AfuCntlVariant variant)
{
    KEPL_TRACE(KEPL_DBG_MMIO,
               variant == AfuCntlVariant::Memcopy
                   ? "KEPL MC asked to write priv2 0x%016lX with value 0x%016lX"
                   : "KEPL asked to write priv2 0x%016lX with value 0x%016lX",
               (unsigned long)offset, (unsigned long)value);
    if (offset >= KEPL_P2_BYTES) {
        sim_error("KEPL: Priv2 PA of 0x%016lX is out of bounds: ", (unsigned long)offset);
        return false;
    }
    if (offset >= 0x40000) return priv2_upper(this, offset, &value, length, true);
    if (offset >= 0xC0 && offset <= 0xFFF) {
        sim_warning(1, "KEPL_PRIV2_PV2_ImplReg not implemented 0x%016lX and length %d", (unsigned long)offset,
                    length);
        return true;
    }
    const int32_t n = (int32_t)(offset >> 16);
    const uint64_t r = offset & 0xFFFF;
    if (!attached(unit, n)) {
        sim_warning(1, "KEPL: writing uninitialized AFU%d", n);
        return true;
    }
    KEPL_Priv2Slice &regs = unit->p2[n];
    // AFU_Cntl_An starts a sequence and is not a plain store, so it leaves before the table
    // lookup. Its row has a mask of 0, and the generic store below would wipe the register.
    if (r == 0x90) return afu_cntl_write(n, value, variant);
    const Priv2SliceRegister *found = find(PRIV2_SLICE, r);
    // The memory-copy class keeps only AFU_Cntl_An and PSL_WED_An of the slice area.
    if (variant == AfuCntlVariant::Memcopy && r != 0xA0) found = nullptr;
    // PSL_TFC_An must be caught ahead of the generic store for the same reason, its mask of 0.
    // Under the Memcopy variant found is already null here, so the command is not taken.
    if (found && r == 0x78) {
        KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV2_PSL_TFC_A:%d[%s]: write 0x%016lX", n, unit->name,
                   (unsigned long)value);
        for (const TfcBit &bit : TFC_BITS) {
            if (!(value & bit.mask)) continue;
            // Commands are added to the register with OR, so bits from earlier writes stay set,
            // and a write with none of the four bits changes nothing.
            regs.PSL_TFC_An |= bit.mask;
            KEPL_TRACE(KEPL_DBG_MMIO, "%s", bit.trace);
        }
        return true;
    }
    if (found) {
        const Priv2SliceRegister row = r == 0x80 ? pehandle_row(*found) : *found;
        notes("PRIV2", row.name, true, row.write_notes);
        // The whole field is replaced by the masked value. Registers noted as read-only are
        // updated too, as their note says.
        regs.*(row.reg) = value & row.mask;
        KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV2_%s_A%d[%s]: write 0x%016lX", row.name, n, unit->name,
                   (unsigned long)value);
        return true;
    }
    // Besides offsets without a row, this takes the slice registers that the Memcopy variant gave
    // up above, so a write to PSL_AMR from that class ends here with a warning.
    sim_warning(1, "KEPL: Attempt to write reserved or non assigned location. Nothing changed ");
    KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV2_RegAddr_0x%016lX_A%d[%s]: write 0x%016lX", (unsigned long)r, n,
               unit->name, (unsigned long)value);
    return true;
}

bool KEPL_AFU::priv2_mmio_read(PA_offset offset, RegValue *value, int length)
{
    return priv2_read(offset, value, length);
}

bool KEPL_AFU::priv2_mmio_write(PA_offset offset, RegValue value, int length)
{
    return priv2_write(offset, value, length, AfuCntlVariant::Base);
}

// The slice classes: the privileged-1 window is the same for all; the privileged-2 write differs.
bool KEPL_QuezilAFU::priv1_mmio_read(PA_offset offset, RegValue *value, int length)
{
    // The class name in front is needed: a plain priv1_mmio_read would find this same function and
    // call itself without end. The other forwarders of the privileged-1 window follow the same
    // rule.
    return KEPL_AFU::priv1_mmio_read(offset, value, length);
}

bool KEPL_QuezilAFU::priv1_mmio_write(PA_offset offset, RegValue value, int length)
{
    return KEPL_AFU::priv1_mmio_write(offset, value, length);
}

bool KEPL_QuezilAFU::priv2_mmio_read(PA_offset offset, RegValue *value, int length)
{
    return priv2_read(offset, value, length);
}

bool KEPL_QuezilAFU::priv2_mmio_write(PA_offset offset, RegValue value, int length)
{
    // With the Base variant this class gets the same write handling as KEPL_AFU.
    return priv2_write(offset, value, length, AfuCntlVariant::Base);
}

bool KEPL_DedMemcopyAFU::priv1_mmio_read(PA_offset offset, RegValue *value, int length)
{
    return KEPL_AFU::priv1_mmio_read(offset, value, length);
}

bool KEPL_DedMemcopyAFU::priv1_mmio_write(PA_offset offset, RegValue value, int length)
{
    return KEPL_AFU::priv1_mmio_write(offset, value, length);
}

// Served as the base read: the stored registers, and the AFU areas forwarded to the model.
bool KEPL_DedMemcopyAFU::priv2_mmio_read(PA_offset offset, RegValue *value, int length)
{
    return priv2_read(offset, value, length);
}

bool KEPL_DedMemcopyAFU::priv2_mmio_write(PA_offset offset, RegValue value, int length)
{
    // Writes are narrower than reads in this class: a read can return any stored slice register,
    // while a write reaches only AFU_Cntl_An, PSL_WED_An and the upper areas.
    return priv2_write(offset, value, length, AfuCntlVariant::Memcopy);
}

bool KEPL_SocketMemCpyDedAFU::priv1_mmio_read(PA_offset offset, RegValue *value, int length)
{
    return KEPL_AFU::priv1_mmio_read(offset, value, length);
}

bool KEPL_SocketMemCpyDedAFU::priv1_mmio_write(PA_offset offset, RegValue value, int length)
{
    return KEPL_AFU::priv1_mmio_write(offset, value, length);
}

bool KEPL_SocketMemCpyDedAFU::priv2_mmio_read(PA_offset offset, RegValue *value, int length)
{
    return priv2_read(offset, value, length);
}

bool KEPL_SocketMemCpyDedAFU::priv2_mmio_write(PA_offset offset, RegValue value, int length)
{
    // Socket is not tested in priv2_write, so register stores match those of Base; the variant can
    // make a difference only inside afu_cntl_write.
    return priv2_write(offset, value, length, AfuCntlVariant::Socket);
}
