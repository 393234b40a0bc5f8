// The storage interrupts and the common DAR/DSISR setter.
#include "mmu/storage_interrupts.h"

#include "decode/row_ids.h"
#include "decode/storage_rows.h"
#include "interrupts/exception_names.h"
#include "interrupts/exception_types.h"
#include "interrupts/interrupt_raisers.h"
#include "mmu/xlate_debug.h"
#include "processor/config/option.h"
#include "processor/hooks/htm.h"
#include "processor/records/axd.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/regs/iop_registers.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "runtime/message.h"

namespace
{


// Builds the exception records for storage faults and files them on the instruction. A raiser
// picks the exception type from the access kind and the partition's routing, tells the
// transactional model, creates the record, fills in SRR1 bits for a fetch or DAR and DSISR for a
// data access, and hands it to Take_Care_Of_Exception. Set_DSISR_DAR is the common path by which
// data faults get their address and status. A failed record allocation ends a raiser with null.
constexpr uint32_t DSISR_STORE = 0x2000000;
constexpr uint32_t DSISR_PAGE_FAULT = 0x40000000;
constexpr uint32_t DSISR_PROTECTION = 0x8000000;
constexpr uint32_t DSISR_UNSUPPORTED_ACCESS = 0x4000000;
constexpr uint32_t DSISR_KEY = 0x200000;
constexpr uint32_t DSISR_CI_LOAD_STORE = 0x2;
constexpr uint32_t DSISR_HYPERVISOR_ONLY = 0x4;
constexpr uint32_t MERGED_UNDEFINED = 0x10000;
constexpr uint32_t MERGED_ALIGNMENT = 0x1F;

// The segment-fault subtypes (the translation driver names them too).
constexpr int32_t SUBTYPE_DSI_SEGMENT_FAULT = 247;
constexpr int32_t SUBTYPE_ISI_SEGMENT_FAULT = 250;

constexpr uint64_t SRR1_PAGE_FAULT = 0x40000000;
constexpr uint64_t SRR1_PROTECTION = 0x8000000;
constexpr uint64_t SRR1_DIRECT_STORE = 0x10000000;
constexpr uint64_t SRR1_GUARDED_OR_NO_EXECUTE = 0x10000000;

const char *const HVTLB_TEXT = "Hypervisor TLB Exception: TLB miss when hardware PTE search disabled";

bool is_fetch(uint32_t kind)
{
    return kind == AXD_KIND_FETCH;
}

// Cache-set accesses count as stores. Set_DSISR_DAR ignores its kind argument, so callers add this
// bit beforehand.
uint32_t store_bits(uint32_t dsisr, uint32_t kind)
{
    return (kind == AXD_KIND_STORE || kind == AXD_KIND_CACHE_SET) ? dsisr | DSISR_STORE : dsisr;
}

// Both bits matter: HV set together with PR is still problem state and is routed like a partition.
bool hypervisor_state(uint64_t msr)
{
    return (msr & MSR_HV) && !(msr & MSR_PR);
}

// Fetches follow MSR_IR and all other kinds MSR_DR, so one MSR can be relocated for data and not
// for fetches.
bool relocated(uint64_t msr, uint32_t kind)
{
    return (msr & (is_fetch(kind) ? MSR_IR : MSR_DR)) != 0;
}

// A partition's access (outside hypervisor state) takes the hypervisor form when LPCR[VPM0] is set
// with its relocation off, or LPCR[VPM1] with it on.
bool routed_to_hypervisor(IOPDesc *iop, uint64_t msr, uint32_t kind)
{
    // With MSR_DR on, a load looks at LPCR_VPM1 alone; with it off, at LPCR_VPM0 alone. Hypervisor
    // state leaves before LPCR is read.
    if (hypervisor_state(msr)) return false;
    uint64_t lpcr = iGET_LPCR(iop);
    return (lpcr & (relocated(msr, kind) ? LPCR_VPM1 : LPCR_VPM0)) != 0;
}

// Inside a transaction of an operating system that does not handle them, the transactional model
// records the failure first; the interrupt is raised all the same.
void note_transaction(IOPDesc *iop, uint64_t msr, int32_t type)
{
    if ((msr & MSR_TS) && !OS_SUPPORTS_HTM(iop)) htm_handle_interrupt(iop, type);
}

// The debug lines are printed against the access that faulted, and the instruction keeps fetch and
// data apart.
AXD *access_of(IOPDesc *iop, uint32_t kind)
{
    return is_fetch(kind) ? &iop->fetch : &iop->data;
}

// The texts of the storage subtypes, used while the exception names do not describe them.
struct SubtypeText {
    int32_t subtype;
    const char *text;
};
// Searched from the top by Storage_Subtype_Text, so the first entry would win if a subtype were
// listed twice. The order has no other meaning.
constexpr SubtypeText STORAGE_SUBTYPE_TEXTS[] = {
    {6, "ALIGNMENT: load crosses page boundary"},
    {7, "ALIGNMENT: store crosses page boundary"},
    {9, "ALIGNMENT: Floating Point: load crosses page boundary"},
    {22, "ALIGNMENT: load multiple from unaligned address."},
    {23, "ALIGNMENT: load multiple spans pages with different Storage Attributes (WIMG)"},
    {24, "ALIGNMENT: load crosses page boundary"},
    {26, "ALIGNMENT: load spans pages with different Storage Attributes (WIMG)"},
    {30, "ALIGNMENT: Cache-inhibited: Reservation access"},
    {31, "ALIGNMENT: store multiple from unaligned address."},
    {32, "ALIGNMENT: store multiple spans pages with different Storage Attributes (WIMG)"},
    {35, "ALIGNMENT: store spans pages with different Storage Attributes (WIMG)"},
    {38, "ALIGNMENT: load string spans pages with different Storage Attributes (WIMG)"},
    {39, "ALIGNMENT: store string spans pages with different Storage Attributes (WIMG)"},
    {50, "ALIGNMENT: VSX: Cache-inhibited: scalar ld/stx not 4-byte aligned"},
    {51, "ALIGNMENT: VSX: Cache-inhibited: scalar ld/stx not naturally aligned"},
    {59, "ALIGNMENT: VSX: Cache-inhibited: vector ld/stx not 16-byte aligned"},
    {60, "ALIGNMENT: VSX: Cache-inhibited: vector ld/stx not 4-byte aligned"},
    {64, "ALIGNMENT: Cache-inhibited: memory not naturally aligned"},
    {68, "ALIGNMENT: Cache-inhibited: dcbz (cirn)"},
    {78, "ALIGNMENT: icswx not 128-byte aligned"},
    {80, "ALIGNMENT: larx/stcx OR ld/st mult OR ld/st quad not naturally aligned"},
    {81, "ALIGNMENT: Cache-inhibited: larx/stcx from/to memory (V2)"},
    {82, "ALIGNMENT: Cache-inhibited: larx/stcx from/to memory"},
    {83, "ALIGNMENT: Write-thru: larx/stcx"},
    {86, "ALIGNMENT: Little-endian: ld/st string OR ld/st mult OR ld/st quad"},
    {87, "ALIGNMENT: Cache-inhibited: ld/st store not naturally aligned"},
    {90, "ALIGNMENT: Floating Point: lfdp./stfdp. not 16-byte aligned"},
    {122, "ALIGNMENT: Cache-inhibited: load algebraic"},
    {133, "ALIGNMENT: Floating Point: Cache-inhibited: load/store double not 8-byte aligned"},
    {134, "ALIGNMENT: Cache-inhibited: store to memory not naturally aligned (C=1)"},
    {135, "ALIGNMENT: Cache-inhibited: load/store multiple from/to memory (C=1)"},
    {198, "ALIGNMENT: store violates special alignment"},
    {227, "DSI: Write-thru: Reservation"},
    {228, "DSI: Cache-inhibited: Reservation"},
    {232, "DSI: Direct Store Segment"},
    {236, "DSI: Cache-inhibited: stq"},
    {237, "DSI: Cache-inhibited: icswx"},
    {238, "DSI: unavailable coprocessor: icswx"},
    {239, "DSI: Real-Mode Data Storage Protection Fault"},
    {242, "ALIGNMENT: Cache-inhibited: lq/stq"},
    {247, "DSI: Data Storage Segment Fault"},
    {248, "DSI: Page Fault"},
    {249, "DSI: Storage Key"},
    {250, "ISI: Instruction Storage Segment Fault"},
    {251, "ISI: Storage Key"},
    {252, "ISI: Page Fault"},
    {265, "ALIGNMENT: Cache-inhibited: load/store from/to memory not naturally aligned (C=0)"},
    {266, "ALIGNMENT: Cache-inhibited: VMX store to memory not naturally aligned"},
    {267, "ALIGNMENT: Cache-inhibited: load/store multiple from/to memory (C=0)"},
    {268, "DSI: Effective Address Overflow (EAO)"},
    {278, "DSI: DAWR match"},
    {280, "DSI: CI op w/DR=1 or to G=0 space"},
    {281, "DSI: PBT not updating CR0=2"},
    {282, "ALIGNMENT: pbt not 128-byte aligned"},
    {283, "DSI: Cache-inhibited: pbt"},
    {284, "DSI: Write-thru: pbt"},
    {285, "DSI: Effective Address Overflow (EAO) segment cross"},
    {287, "DSI: Write-thru: icswx"},
    {299, "DSI: AMO Load/Store with Invalid function code"},
    {302, "ALIGNMENT: PELK load/store not naturally aligned"},
};

} // namespace

// Gives an empty string for subtype 0 and for an unknown subtype, never null, so the result can go
// straight into a %s format. The name from est_string comes before the table.
const char *Storage_Subtype_Text(int32_t subtype)
{
    if (subtype == 0) return "";
    if (const char *text = est_string(subtype)) return text;
    for (const SubtypeText &entry : STORAGE_SUBTYPE_TEXTS)
        if (entry.subtype == subtype) return entry.text;
    return "";
}

namespace
{

const char *subtype_text(int32_t subtype)
{
    return Storage_Subtype_Text(subtype);
}

// Starts with srr1_set at 0, so a raiser that needs SRR1 bits has to set them afterwards. A
// hypervisor record gets both hypervisor and save_to, while the storage-key raiser later sets
// hypervisor alone for one case.
PowerPCException *new_record(IOPDesc *iop, int32_t type, int32_t subtype, uint64_t address, bool hypervisor)
{
    PowerPCException *record = IOP_New_Exception(iop, type, subtype);
    if (!record) return nullptr;
    record->address = address;
    record->address_valid = 1;
    record->srr1_set = 0;
    if (hypervisor) record->hypervisor = record->save_to = 1;
    return record;
}

// Notes the interrupt to the transactional model, then makes its record.
PowerPCException *raise_record(IOPDesc *iop, uint64_t msr, int32_t type, int32_t subtype, uint64_t address,
                               bool hypervisor)
{
    // The model hears of the interrupt before the record exists, so it is told even when the
    // allocation then fails.
    note_transaction(iop, msr, type);
    return new_record(iop, type, subtype, address, hypervisor);
}

// A data storage interrupt in the form the partition's routing picks for the access.
PowerPCException *routed_dsi_record(IOPDesc *iop, uint32_t kind, int32_t subtype, uint64_t address)
{
    // Routing and type come from one reading of the MSR, so the record's hypervisor flag and its
    // type cannot disagree.
    uint64_t msr = iGET_MSR(iop);
    bool hypervisor = routed_to_hypervisor(iop, msr, kind);
    int32_t type = hypervisor ? EXC_TYPE_HV_DSI : EXC_TYPE_DATA_STORAGE;
    return raise_record(iop, msr, type, subtype, address, hypervisor);
}

// The hypervisor data storage interrupt of an instruction the partition may not use (PBT, AMO):
// noted to the transactional model, always the hypervisor form, no fault address of its own.
PowerPCException *hypervisor_only_record(IOPDesc *iop, int32_t subtype)
{
    // Unlike new_record, this leaves address and address_valid alone. The DAR comes later, from
    // file_data_access.
    note_transaction(iop, iGET_MSR(iop), EXC_TYPE_HV_DSI);
    PowerPCException *record = IOP_New_Exception(iop, EXC_TYPE_HV_DSI, subtype);
    if (!record) return nullptr;
    record->hypervisor = record->save_to = 1;
    record->srr1_set = 0;
    return record;
}

// The SDAR of a data access traced by single-stepping.
void fill_sdar(IOPDesc *iop, PowerPCException *record)
{
    // Tests the MSR saved in the record rather than the current one, and passes ea2, the second
    // address of the access.
    if (option(iop, PO_NO_SIAR_SDAR_UNDEFINED_MASK) && (record->msr_at_instruction & MSR_SE))
        Exception_Set_DAR_From_Instruction(iop, record, iop->data.ea2);
}

void mark_merged(IOPDesc *iop, PowerPCException *record)
{
    // Skipped when the option defines all DSISR bits, which leaves dsisr_merged as the record had
    // it.
    if (!option(iop, PO_DSISR_BITS_ARE_DEFINED_FOR_ALL_INTERRUPTS)) record->dsisr_merged = MERGED_UNDEFINED;
}

// The data-access part shared by most raisers: SDAR, DAR and DSISR (both valid), the merge mask.
void data_access(IOPDesc *iop, PowerPCException *record, uint32_t kind, uint64_t address, uint32_t dsisr,
                 bool merged)
{
    fill_sdar(iop, record);
    // Both flags are 1, so DAR and DSISR are valid in the ordinary and in the hypervisor form
    // alike.
    Set_DSISR_DAR(iop, record, kind, address, dsisr, 1, 1);
    if (merged) mark_merged(iop, record);
}

// The debug line and the filed record share one text, looked up from the record's own subtype. A
// null format leaves out only the debug line.
PowerPCException *file(IOPDesc *iop, PowerPCException *record, uint32_t kind, const char *debug_format)
{
    const char *text = subtype_text(record->subtype);
    if (debug_format)
        Xlate_Debug_Printf(iop->thread, XLAT_DEBUG_FAIL, access_of(iop, kind), debug_format, text);
    return Take_Care_Of_Exception(iop, record, text);
}

// A data access's record: SDAR, DAR and DSISR (with the store bit for a store), then filed with the
// debug line.
PowerPCException *file_data_access(IOPDesc *iop, PowerPCException *record, uint32_t kind, uint64_t address,
                                   uint32_t dsisr, bool merged)
{
    // The store bit is added here, so callers pass only the cause bits.
    data_access(iop, record, kind, address, store_bits(dsisr, kind), merged);
    return file(iop, record, kind, "\nINTERRUPT: %s\n");
}

// A fetch reports through SRR1 bits, a data access through SDAR, DAR and DSISR (merged).
void fetch_or_data(IOPDesc *iop, PowerPCException *record, uint32_t kind, uint64_t address, uint64_t srr1,
                   uint32_t dsisr)
{
    // A fetch leaves DAR and DSISR untouched. A data access never uses the srr1 argument.
    if (is_fetch(kind))
        record->srr1_set = srr1;
    else
        data_access(iop, record, kind, address, store_bits(dsisr, kind), true);
}

constexpr RowSet SCALAR_VSX_ROWS{ROW_LXSDX, ROW_LXVDSX, ROW_STXSDX};

// Lists the exception types whose address page_crossing_vsx_address may move without comparing
// pages. A new storage type has to be added here to get the same treatment.
bool data_storage_class(int32_t type)
{
    switch (type) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 20:
    case 29:
    case 30:
    case 31:
    case 32:
    case 38:
        return true;
    default:
        return false;
    }
}

uint64_t page_of(uint64_t address, uint32_t shift)
{
    // Shifting a 64-bit value by 64 or more is undefined in C++. Returning 0 puts all addresses on
    // one page, so no crossing is seen for such a shift.
    return shift >= 64 ? 0 : address >> shift;
}

// The fault address of a VSX access that crosses into a second page names that page.
uint64_t page_crossing_vsx_address(IOPDesc *iop, const PowerPCException *record, uint64_t address)
{
    const AXD *data = &iop->data;
    const InstrInfo *row = iop->row;
    // The address moves only for a VSX access that is marked as crossing and has two different
    // addresses. Everything else keeps the address it came with.
    if (!data->crosses || !row || !(row->class_flags & II_VSX) || data->ea == data->ea2) return address;
    // An alignment interrupt qualifies only if its two addresses lie on different pages, as a
    // crossing mark alone does not prove that.
    bool alignment_across_pages = record->type == EXC_ALIGNMENT &&
                                  page_of(data->ea, data->page_shift) != page_of(data->ea2, data->page_shift);
    if (!data_storage_class(record->type) && !alignment_across_pages) return address;
    // The vector rows are settled before the option is looked at, so it affects only the rows
    // below.
    if (VSX_VECTOR_ROWS.contains(row)) return data->ea2 + 16;
    if (option(iop, PO_GLENT_ALIGNMENT_INTERRUPTS)) return address;
    // A scalar access with ea2 = 0x2004 reports 0x2008; with ea2 = 0x2000 the original address
    // stays.
    if (SCALAR_VSX_ROWS.contains(row)) return (data->ea2 % 8) ? data->ea2 + 4 : address;
    // Other rows count from the start of the second page. With page_shift 12, ea2 = 0x2008 and
    // size 8, the result is 0x2000 + 7 + 8 = 0x200F.
    uint64_t page_start = data->page_shift >= 64 ? 0 : data->ea2 & ~((1ull << data->page_shift) - 1);
    return page_start + (uint64_t)(data->size - 1) + 8;
}

} // namespace

// Reads the record's type and hypervisor flag, so both must be final before the call. The DSISR
// value is stored as given.
void Set_DSISR_DAR(IOPDesc *iop, PowerPCException *record, uint32_t, uint64_t address, uint32_t dsisr,
                   int dar_flag, int dsisr_flag)
{
    address = page_crossing_vsx_address(iop, record, address);
    address = Vector_Element_Align(iop->row, address);
    // The cut to 32 bits comes last because the steps above can add to the address and carry past
    // bit 31.
    if (!(iop->thread->MSR.value & MSR_SF)) address &= 0xFFFFFFFFull;
    // The hypervisor form ignores both flags: DAR and DSISR are always valid there, and no debug
    // text is printed.
    if (record->hypervisor) {
        record->dar_valid = 1;
        record->dar = address;
        record->dsisr_valid = 1;
        record->dsisr = dsisr;
        return;
    }
    // A zero flag marks the register as not valid and leaves the value in the record unchanged;
    // the DSISR flag below works the same way.
    record->dar_valid = dar_flag ? 1 : 0;
    if (dar_flag) {
        record->dar = address;
        Xlate_Debug_Printf(iop->thread, XLAT_DEBUG_INFO, &iop->data, "\nDAR<-0x%016lX ",
                           (unsigned long)address);
    }
    record->dsisr_valid = dsisr_flag ? 1 : 0;
    if (dsisr_flag) {
        record->dsisr = dsisr;
        Xlate_Debug_Printf(iop->thread, XLAT_DEBUG_INFO, &iop->data, "DSISR<-0x%08X ", dsisr);
    }
}

PowerPCException *interrupt_DataStoragePageFault(IOPDesc *iop, uint64_t address, uint32_t kind)
{
    uint64_t msr = iGET_MSR(iop);
    bool hypervisor = routed_to_hypervisor(iop, msr, kind);
    bool fetch = is_fetch(kind);
    // Fetch or data and ordinary or hypervisor give four types, while the subtype depends on fetch
    // or data alone.
    int32_t type = fetch ? (hypervisor ? EXC_TYPE_HV_ISI : EXC_TYPE_INSTRUCTION_STORAGE)
                         : (hypervisor ? EXC_TYPE_HV_DSI : EXC_TYPE_DATA_STORAGE);
    PowerPCException *record =
        raise_record(iop, msr, type, fetch ? EST_ISI_PAGE_FAULT : EST_DSI_PAGE_FAULT, address, hypervisor);
    if (!record) return nullptr;
    // The same fault is reported as an SRR1 bit for a fetch and as a DSISR bit for a data access,
    // so both constants are passed and one is used.
    fetch_or_data(iop, record, kind, address, SRR1_PAGE_FAULT, DSISR_PAGE_FAULT);
    return file(iop, record, kind, "\nINTERRUPT: %s\n");
}

PowerPCException *interrupt_DataStorageSegmentFault(IOPDesc *iop, uint64_t address, uint32_t kind,
                                                    int32_t message_subtype)
{
    uint64_t msr = iGET_MSR(iop);
    bool fetch = is_fetch(kind);
    int32_t type = fetch ? EXC_TYPE_INST_SEG_FAULT : EXC_TYPE_DATA_SEG_FAULT;
    int32_t subtype = fetch ? SUBTYPE_ISI_SEGMENT_FAULT : SUBTYPE_DSI_SEGMENT_FAULT;
    // Segment faults are not routed: the last argument is false whatever LPCR says.
    PowerPCException *record = raise_record(iop, msr, type, subtype, address, false);
    if (!record) return nullptr;
    if (!fetch) {
        fill_sdar(iop, record);
        // This option puts DSISR_KEY into the DSISR and lets a second option decide whether the
        // register is valid. Otherwise the DSISR is valid and holds at most the store bit.
        if (option(iop, PO_ZENK_DSISR_BIT10))
            Set_DSISR_DAR(iop, record, kind, address, store_bits(DSISR_KEY, kind), 1,
                          option(iop, PO_DSISR_BITS_ARE_DEFINED_FOR_SEGMENT_FAULT_INTERRUPTS));
        else
            Set_DSISR_DAR(iop, record, kind, address, store_bits(0, kind), 1, 1);
        // All bits are marked here, where the other data faults mark only MERGED_UNDEFINED, so
        // mark_merged cannot be used.
        if (!option(iop, PO_DSISR_BITS_ARE_DEFINED_FOR_ALL_INTERRUPTS)) record->dsisr_merged = ~0u;
    }
    // message_subtype changes only this debug line. The record and its filed text keep the
    // standard segment-fault subtype.
    Xlate_Debug_Printf(iop->thread, XLAT_DEBUG_FAIL, access_of(iop, kind), "\nINTERRUPT: %s\n",
                       subtype_text(message_subtype ? message_subtype : subtype));
    return Take_Care_Of_Exception(iop, record, subtype_text(subtype));
}

PowerPCException *interrupt_DataStorageKey(IOPDesc *iop, uint64_t address, uint32_t kind, uint32_t dsisr,
                                           uint64_t srr1_bits)
{
    uint64_t msr = iGET_MSR(iop);
    bool fetch = is_fetch(kind);
    bool hypervisor = false; // the hypervisor form, with HSRR0/HSRR1
    bool hypervisor_flag = false;
    bool kbv = false;
    // In hypervisor state all three flags stay false, so the ordinary type is used and the
    // caller's DSISR is kept.
    if (!hypervisor_state(msr)) {
        uint64_t lpcr = iGET_LPCR(iop);
        kbv = option(iop, PO_LPCR_KBV_ENABLE_BIT) && (lpcr & LPCR_KBV);
        // The order decides: relocation off looks at LPCR_VPM0 only, then LPCR_VPM1 wins, and the
        // key-based case is left for relocated data accesses with LPCR_VPM1 clear.
        if (!relocated(msr, kind))
            hypervisor = (lpcr & LPCR_VPM0) != 0;
        else if (lpcr & LPCR_VPM1)
            hypervisor = true;
        else if (kbv && !fetch)
            hypervisor_flag = true; // a data access of the key-based virtualisation
    }
    int32_t type = fetch ? (hypervisor ? EXC_TYPE_HV_ISI_KEY : EXC_TYPE_INSTRUCTION_KEY)
                         : (hypervisor || hypervisor_flag ? EXC_TYPE_HV_DSI_KEY : EXC_TYPE_DATA_STORAGE_KEY);
    PowerPCException *record = raise_record(
        iop, msr, type, fetch ? (int32_t)EST_ISI_KEY : (int32_t)EST_DSI_STORAGE_KEY, address, hypervisor);
    if (!record) return nullptr;
    // Sets hypervisor but not save_to, because raise_record was given false for this case. It must
    // come before the next test, which reads the flag.
    if (hypervisor_flag) record->hypervisor = 1;
    // Replaces the caller's cause bits for both hypervisor routes when key-based virtualisation is
    // on and MSR_DR is set. The store bit is not lost, since fetch_or_data adds it afterwards.
    if (!fetch && kbv && record->hypervisor && (msr & MSR_DR)) dsisr = DSISR_KEY;
    fetch_or_data(iop, record, kind, address, srr1_bits, dsisr);
    return file(iop, record, kind, "\nINTERRUPT: %s\n");
}

PowerPCException *interrupt_DataStorageProtection(IOPDesc *iop, uint64_t address, uint32_t kind,
                                                  int32_t subtype)
{
    uint64_t msr = iGET_MSR(iop);
    bool hypervisor = routed_to_hypervisor(iop, msr, kind);
    bool fetch = is_fetch(kind);
    int32_t type = fetch ? (hypervisor ? EXC_TYPE_HV_ISI_PROTECTION : EXC_TYPE_INSTRUCTION_PROTECTION)
                         : (hypervisor ? EXC_TYPE_HV_DSI_PROTECTION : EXC_TYPE_DATA_PROTECTION);
    PowerPCException *record = raise_record(iop, msr, type, subtype, address, hypervisor);
    if (!record) return nullptr;
    // Only the record's own address is withdrawn for this subtype; a data access still gets its
    // DAR from the next call.
    if (subtype == EST_DSI_REAL_MODE_PROTECTION) record->address_valid = 0;
    fetch_or_data(iop, record, kind, address, SRR1_PROTECTION, DSISR_PROTECTION);
    return file(iop, record, kind, "\nINTERRUPT: %s\n ");
}

PowerPCException *interrupt_DataStorageAccess(IOPDesc *iop, uint64_t address, uint32_t kind, int32_t subtype)
{
    // The subtype comes from the caller and only names the cause: the DSISR bit is the same for
    // all of them.
    PowerPCException *record = routed_dsi_record(iop, kind, subtype, address);
    if (!record) return nullptr;
    return file_data_access(iop, record, kind, address, DSISR_UNSUPPORTED_ACCESS, true);
}

PowerPCException *interrupt_DataStorageCILoadStore(IOPDesc *iop, uint64_t address, uint32_t kind)
{
    // Passes false instead of asking for the routing, so this fault stays an ordinary data storage
    // interrupt even if LPCR would send others to the hypervisor. No merge mask is set either.
    PowerPCException *record =
        raise_record(iop, iGET_MSR(iop), EXC_TYPE_DATA_STORAGE, EST_DSI_CI_LOAD_STORE, address, false);
    if (!record) return nullptr;
    return file_data_access(iop, record, kind, address, DSISR_CI_LOAD_STORE, false);
}

PowerPCException *interrupt_InstructionStorage(IOPDesc *iop, uint64_t address, int32_t subtype)
{
    uint64_t msr = iGET_MSR(iop);
    bool hypervisor = routed_to_hypervisor(iop, msr, AXD_KIND_FETCH);
    int32_t type = hypervisor ? EXC_TYPE_HV_ISI : EXC_TYPE_INSTRUCTION_STORAGE;
    PowerPCException *record = raise_record(iop, msr, type, subtype, address, hypervisor);
    if (!record) return nullptr;
    // A fetch fault has no DSISR here, so the SRR1 bit and the caller's subtype carry the cause.
    record->srr1_set = SRR1_GUARDED_OR_NO_EXECUTE;
    return file(iop, record, AXD_KIND_FETCH, "\nINTERRUPT: %s\n");
}

PowerPCException *interrupt_HVTLBException(IOPDesc *iop, uint64_t address, uint32_t kind)
{
    uint64_t msr = iGET_MSR(iop);
    bool fetch = is_fetch(kind);
    int32_t type = fetch ? EXC_TYPE_HV_ITLB : EXC_TYPE_HV_DTLB;
    // Takes the hypervisor form in any MSR state. Subtype 0 has an empty text, so the fixed
    // message is used for the debug line and the record.
    PowerPCException *record = raise_record(iop, msr, type, 0, address, true);
    if (!record) return nullptr;
    // A fetch leaves with srr1_set at 0 and no DAR or DSISR. The data side skips the SDAR step
    // that the other raisers take through data_access.
    if (!fetch) {
        Set_DSISR_DAR(iop, record, kind, address, store_bits(DSISR_PROTECTION, kind), 1, 1);
        mark_merged(iop, record);
    }
    Xlate_Debug_Printf(iop->thread, XLAT_DEBUG_FAIL, access_of(iop, kind), "\n%s\n", HVTLB_TEXT);
    return Take_Care_Of_Exception(iop, record, HVTLB_TEXT);
}

PowerPCException *interrupt_ICSWX(IOPDesc *iop, uint64_t address, uint32_t dsisr)
{
    // The kind is fixed to a store, so the routing follows MSR_DR and the store bit is added to
    // whatever DSISR the caller passes.
    PowerPCException *record = routed_dsi_record(iop, AXD_KIND_STORE, EST_DSI_ICSWX_UNAVAILABLE, address);
    if (!record) return nullptr;
    Set_DSISR_DAR(iop, record, AXD_KIND_STORE, address, store_bits(dsisr, AXD_KIND_STORE), 1, 1);
    return Take_Care_Of_Exception(iop, record, "icswx Data Storage Interrupt");
}

PowerPCException *interrupt_DataStoragePBT(IOPDesc *iop, uint64_t, uint32_t kind)
{
    PowerPCException *record = hypervisor_only_record(iop, EST_DSI_PBT);
    if (!record) return nullptr;
    // The address argument is ignored. The DAR gets the low 12 bits of RS, so 0x12345 is reported
    // as 0x345 before the adjustments of Set_DSISR_DAR.
    uint64_t dar = IOP_Read_GPR(iop, FIELD_RS(iop->word), OPERAND_S) & 0xFFF;
    return file_data_access(iop, record, kind, dar, DSISR_HYPERVISOR_ONLY, false);
}

PowerPCException *interrupt_DirectStorage(IOPDesc *iop, uint64_t address, uint32_t kind)
{
    PowerPCException *record =
        raise_record(iop, iGET_MSR(iop), EXC_TYPE_DATA_STORAGE, EST_DSI_DIRECT_STORE, address, false);
    if (!record) return nullptr;
    // Here a fetch reports DAR and DSISR as well as SRR1. They are stored directly, so the address
    // skips the adjustments and the 32-bit cut of Set_DSISR_DAR.
    if (is_fetch(kind)) {
        record->srr1_set = SRR1_DIRECT_STORE;
        record->dar_valid = record->dsisr_valid = 1;
        record->dar = address;
        record->dsisr = 0;
    } else {
        data_access(iop, record, kind, address, store_bits(DSISR_PROTECTION, kind), true);
    }
    return file(iop, record, kind, "\nINTERRUPT: %s\n");
}

PowerPCException *interrupt_DataStorageAMO(IOPDesc *iop, uint64_t address, uint32_t kind)
{
    PowerPCException *record = hypervisor_only_record(iop, EST_DSI_AMO);
    if (!record) return nullptr;
    // Unlike the PBT raiser, this one reports the caller's address in the DAR.
    return file_data_access(iop, record, kind, address, DSISR_HYPERVISOR_ONLY, false);
}

uint32_t Compute_DSISR_Bits_From_inst(IOPDesc *iop)
{
    const InstrInfo *row = iop->row;
    if (!row) return 0;
    uint32_t w = iop->word;
    // The register fields at bits 16 and 21 of the word go to DSISR bits 0 to 4 and 5 to 9 in
    // every form. For stw r3,8(r4), 0x90640008, that is 4 | 3 << 5 = 0x64.
    uint32_t dsisr = ((w >> 16) & 0x1F) | (((w >> 21) & 0x1F) << 5);
    // The stw word above adds 0x10000000 >> 17 = 0x800, so its D-form result is 0x864.
    uint32_t d_form = ((w & 0x78000000) >> 17) | ((w & 0x4000000) >> 12);
    uint32_t ds_form = d_form | ((w & 3) << 18);
    // For lwzx r3,r4,r5, 0x7C64282E, only the middle term is non-zero: 6 << 14 = 0x18000, which
    // with the registers gives 0x18064.
    uint32_t x_form = ((w & 0x40) << 8) | ((w & 6) << 14) | ((w & 0x780) << 3);
    bool x_as_d = option(iop, PO_X_FORM_DSISR_SETTING_IS_D_FORM);
    bool d_as_x = option(iop, PO_D_FORM_DSISR_SETTING_IS_X_FORM);
    // The two options swap the layouts: D and DS rows can report in the X layout, and X rows in
    // the DS layout, where the low two bits of the word go to bits 18 and 19.
    switch (row->form) {
    case FORM_D:
        return dsisr | (d_as_x ? x_form : d_form);
    case FORM_DS:
        return dsisr | (d_as_x ? x_form : ds_form);
    case FORM_X:
        return dsisr | (x_as_d ? ds_form : x_form);
    default:
        sim_error("Compute_DSISR_Bits_From_inst: Unknown instruction form");
        return 0;
    }
}

PowerPCException *interrupt_AlignmentException(IOPDesc *iop, uint64_t address, uint64_t, uint32_t kind,
                                               int32_t subtype)
{
    uint64_t msr = iGET_MSR(iop);
    // Here the transactional model can take the exception over. Null then means that it was
    // handled there and no record was made, unlike note_transaction, after which the interrupt is
    // still raised.
    if ((msr & MSR_TS) && !OS_SUPPORTS_HTM(iop) && htm_handle_exception(iop, EXC_TYPE_ALIGNMENT))
        return nullptr;
    PowerPCException *record = new_record(iop, EXC_TYPE_ALIGNMENT, subtype, address, false);
    if (!record) return nullptr;
    fill_sdar(iop, record);
    int dsisr_flag = option(iop, PO_DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS);
    uint32_t dsisr = 0;
    // Without the option the DSISR is marked not valid and the instruction is not decoded, so a
    // row of another form does not reach the error in Compute_DSISR_Bits_From_inst.
    if (dsisr_flag) {
        if (option(iop, PO_DSISR_BITS_ARE_UNCHANGED_FOR_ALIGNMENT_INTERRUPTS)) {
            // Reporting the register's current value leaves it unchanged when the interrupt is
            // delivered, and the merge mask is cleared to match.
            dsisr = iGET_DSISR(iop);
            record->dsisr_merged = 0;
        } else {
            dsisr = Compute_DSISR_Bits_From_inst(iop);
            if (!option(iop, PO_DSISR_BITS_ARE_DEFINED_FOR_ALL_INTERRUPTS))
                record->dsisr_merged = MERGED_ALIGNMENT;
        }
    }
    // DAR and DSISR validity depend on separate options. No store bit is added, because here the
    // DSISR describes the instruction and not the access.
    Set_DSISR_DAR(iop, record, kind, address, dsisr,
                  option(iop, PO_DAR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS), dsisr_flag);
    return file(iop, record, kind, "\nINTERRUPT: %s\n");
}
