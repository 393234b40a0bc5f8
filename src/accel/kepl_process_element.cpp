// Process elements of the attach unit: programming mode, the scheduled-processes area's size and
// validity, the fetch of an element from guest memory, the loading of a dedicated slice's
// registers from it, and the software command/status word.
#include "accel/kepl.h"
#include "accel/kepl_trace.h"
#include "mmu/physical_access.h"
#include "processor/records/axd.h"
#include "runtime/message.h"

namespace
{

// Moves process elements from memory into slice registers and keeps the status half of the
// software command/status word up to date. fetch_Process_Element copies 128 bytes into
// process_elements, and populate_process_element_registers spreads that copy over the registers,
// so the fetch must have succeeded first. The mode and size helpers work on register values
// already stored in p1[n]. write_SoftwareCmdStatus uses the element count to locate its word, then
// reads, changes and rewrites it. Failed reads leave their cause in PSL_DSISR_An and PSL_DAR_An.
constexpr uint64_t SPAP_ADDRESS_MASK = 0x0FFFFFFFFFFFF000ULL;
constexpr uint64_t DSISR_READ_FAULT = 0x0800000000000000ULL;

struct SizeCount {
    uint32_t size;
    uint32_t elements;
};
// The lookup wants an exact size. The known ones are one less than a power of two, so a size of 2
// or 4 has no row and yields 0 elements.
constexpr SizeCount ELEMENTS_BY_SIZE[] = {{0, 24},   {1, 54},    {3, 114},    {7, 235},   {15, 476},
                                          {31, 958}, {63, 1921}, {127, 3849}, {255, 7704}};

// Indexed by the command field. The seven entries cover 0 to 6 and must stay in step with the
// limit tested in read_software_word.
const char *const COMMAND_TEXTS[] = {
    "Read of Directed Command is - No Command...", "Directed Command is - Terminate Element.",
    "Directed Command is - Remove Element.",       "Directed Command is - Suspend Element.",
    "Directed Command is - Resume Element.",       "Directed Command is - Add Element.",
    "Directed Command is - Update Element.",
};
// Status 1 (terminate) is reported with the suspended text.
const char *const STATUS_TEXTS[] = {
    "Operation Pending...", "PE has been Suspended.", "Remove PE from LL.",     "PE has been Suspended.",
    "PE has been Resumed.", "PSL Ack of Added PE.",   "PSL Ack of Updated PE.",
};

// The effective, original and translated addresses are all set to the address given, as is pa, so
// the callers must pass a real address; nothing is translated here.
AXD doubleword_access(IOPDesc *iop, uint64_t address, uint16_t kind)
{
    AXD axd = INITIAL_AXD;
    axd.ea = axd.orig_ea = axd.xlate_ea = address;
    axd.pa = address;
    axd.size = 8;
    axd.kind = kind;
    axd.iop = iop;
    return axd;
}

// The unit's quiet accesses: a failure is reported to the guest through the fault registers only.
bool read_doubleword(IOPDesc *iop, uint64_t address, uint64_t *value)
{
    AXD axd = doubleword_access(iop, address, AXD_KIND_LOAD);
    // A null iop counts as a failed access, and the test stands first so that the memory routine
    // is not called with it.
    return iop && PA_Read_Memory_Effect(iop, value, &axd, 0) == MEM_DONE;
}

bool write_doubleword(IOPDesc *iop, uint64_t address, uint64_t value)
{
    AXD axd = doubleword_access(iop, address, AXD_KIND_STORE);
    return iop && PA_Write_Memory_Effect(iop, value, &axd, 0) == MEM_DONE;
}

} // namespace

void KEPL::record_read_fault(int32_t n, uint64_t address)
{
    KEPL_Priv2Slice &regs = p2[n];
    KEPL_TRACE(KEPL_DBG, "KEPL clearing PSL_DSISR_A%d", n);
    // The register is replaced as a whole, so bits of an earlier fault do not mix with the new
    // one.
    regs.PSL_DSISR_An = 0;
    regs.PSL_DSISR_An = DSISR_READ_FAULT;
    KEPL_TRACE(KEPL_DBG, "PSL_DSISR_An%d is 0x%016lX", n, (unsigned long)regs.PSL_DSISR_An);
    regs.PSL_DAR_An = address;
    KEPL_TRACE(KEPL_DBG, "PSL_DAR_A%d is 0x%016lX", n, (unsigned long)regs.PSL_DAR_An);
}

int KEPL::check_AFUDEDMode(int32_t n)
{
    // The mode field is bits 16 to 31, counted from the most significant bit: 0x0000000100000000
    // in PSL_SCNTL_An gives mode 1. Modes 1 and 2 both count as dedicated.
    const uint64_t pm = ExtractField64(p1[n].PSL_SCNTL_An, 16, 31);
    const int dedicated = pm == 1 || pm == 2;
    KEPL_TRACE(KEPL_DBG,
               dedicated ? "Operating in AFU Dedicated Program Mode - PSL_SCNTL[PM] is %u"
                         : "Not Operating in AFU Dedicated Mode - PSL_SCNTL[PM] is %u",
               (unsigned)pm);
    return dedicated;
}

int KEPL::check_AFUDIRMode(int32_t n)
{
    const uint64_t pm = ExtractField64(p1[n].PSL_SCNTL_An, 16, 31);
    // A mode such as 0 is neither directed nor dedicated, so a 0 from this check does not prove
    // that the slice is dedicated.
    const int directed = pm == 4;
    KEPL_TRACE(KEPL_DBG,
               directed ? "Operating in AFU Directed PE Program Mode - PSL_SCNTL[PM] is %u"
                        : "Not Operating in AFU Directed PE Mode - PSL_SCNTL[PM] is %u",
               (unsigned)pm);
    return directed;
}

int KEPL::check_LEMode(int32_t n)
{
    const uint64_t le = ExtractField64(p1[n].PSL_SR_An, 58, 63);
    KEPL_TRACE(KEPL_DBG,
               le ? "Operating in Little Endian Mode - PSL_SR[LE] is %u"
                  : "Operating in Big Endian Mode - PSL_SR[LE] is %u",
               (unsigned)le);
    return le != 0;
}

int KEPL::check_psl_spap_v(int32_t n)
{
    const int valid = (p1[n].PSL_SPAP_An & 1) != 0;
    KEPL_TRACE(KEPL_DBG, valid ? "SPAP Real Address is Valid for PE fetch from memory."
                               : "SPAP Real Address is NOT Valid.");
    return valid;
}

uint32_t KEPL::get_psl_spap_pes(int32_t n)
{
    // With low bits of 0x071 in PSL_SPAP_An, the size field is 0x07, which gives 235 elements, and
    // the lowest bit is the valid flag. The valid flag plays no part in this lookup.
    const uint32_t size = (uint32_t)ExtractField64(p1[n].PSL_SPAP_An, 52, 59);
    for (const SizeCount &row : ELEMENTS_BY_SIZE)
        if (row.size == size) return row.elements;
    sim_warning(
        1,
        "KEPL: Returning 0 for number of process elements; a non VEMO 0.11 compliant PSL_SPAP[SIZE] was "
        "specfied: %u",
        size);
    return 0;
}

int KEPL::fetch_Process_Element(int32_t n, int32_t element, int reserve, uint64_t address)
{
    // An element number out of range returns 0 without recording a fault, since no memory was
    // read.
    if (element < 0 || element >= KEPL_PROCESS_ELEMENTS) return 0;
    if (reserve) {
        KEPL_TRACE(KEPL_DBG_RESERVATIONS, "KEPL Read with reservation");
        // The reservation is taken on the first doubleword before the loop reads it. The result of
        // larx is not used; the loop loads that doubleword again.
        larx(iop, address, 8);
    }
    // The data goes straight into the stored element. If doubleword 3 fails, words 0 to 5 are
    // already new and the rest are old, so after a 0 result the element must not be used.
    uint32_t *words = process_elements[element];
    for (int i = 0; i < 16; i++) {
        const uint64_t at = address + 8 * (uint64_t)i;
        uint64_t value = 0;
        if (!read_doubleword(iop, at, &value)) {
            KEPL_TRACE(KEPL_DBG, "Process Element Fetch is aborted.  Error reading PA at 0x%016lX",
                       (unsigned long)(address + i));
            record_read_fault(n, address + (uint64_t)i);
            return 0;
        }
        KEPL_TRACE(KEPL_DBG, "Process Element Addr: 0x%016lX Words[%d,%d] Value: 0x%016lX", (unsigned long)at,
                   2 * i, 2 * i + 1, (unsigned long)value);
        // The upper half goes to the even word: a first doubleword of 0x1111111122222222 gives
        // words[0] = 0x11111111 and words[1] = 0x22222222.
        words[2 * i] = (uint32_t)(value >> 32);
        words[2 * i + 1] = (uint32_t)value;
    }
    return 1;
}

void KEPL_AFU::populate_process_element_registers(int32_t n, int32_t element)
{
    if (element < 0 || element >= KEPL_PROCESS_ELEMENTS) return;
    const uint32_t *w = unit->process_elements[element];
    // Joins word i as the upper half with word i + 1. The start may be odd: pair(9) takes the
    // lower half of the fifth doubleword and the upper half of the sixth.
    auto pair = [w](int i) { return ((uint64_t)w[i] << 32) | w[i + 1]; };
    KEPL_Priv1Slice &r1 = unit->p1[n];
    KEPL_Priv2Slice &r2 = unit->p2[n];
    // In directed mode only the work element descriptor is taken over; the other registers keep
    // what they had.
    if (unit->check_AFUDIRMode(n)) {
        r2.PSL_WED_An = pair(29);
        return;
    }
    // These are direct stores. The write masks and effects of the register windows do not apply,
    // so loading an element triggers no further work.
    r1.PSL_SR_An = pair(0);
    r1.PSL_SPOFFSET_An = pair(2);
    r1.PSL_SDR_An = pair(4);
    r1.HAURP_An = pair(6);
    // A single 32-bit word, so the upper half of the register becomes 0.
    r1.PSL_CtxTime_An = w[8];
    r1.PSL_IVTE_Offset_An = pair(9);
    r1.PSL_IVTE_Limit_An = pair(11);
    r1.PSL_LPID_An = w[14];
    r2.PSL_PID_TID_An = pair(14);
    r2.CSRP_An = pair(16);
    r2.AURP0_An = pair(18);
    r2.AURP1_An = pair(20);
    r2.SSTP0_An = pair(22);
    r2.SSTP1_An = pair(24);
    r2.PSL_AMR_An = pair(26);
    r2.PSL_WED_An = pair(29);
}

void KEPL_QuezilAFU::populate_process_element_registers(int32_t n, int32_t element)
{
    // Without the class name this call would find the same function again and never return.
    KEPL_AFU::populate_process_element_registers(n, element);
}

void KEPL_DedMemcopyAFU::populate_process_element_registers(int32_t n, int32_t element)
{
    KEPL_AFU::populate_process_element_registers(n, element);
}

void KEPL_SocketMemCpyDedAFU::populate_process_element_registers(int32_t n, int32_t element)
{
    KEPL_AFU::populate_process_element_registers(n, element);
}

int KEPL::process_LLCmd(int32_t n)
{
    if (check_AFUDIRMode(n))
        KEPL_TRACE(KEPL_DBG, "Process LLCMD - No Command Specified for PE_Handle %u", 0u);
    else
        KEPL_TRACE(KEPL_DBG, "Not processing LLCMD; not in AFU Directed Mode");
    return 0;
}

uint64_t KEPL::read_SoftwareCmdStatus(int32_t n, uint32_t count, uint64_t address)
{
    uint64_t word = 0;
    // A failed read and a stored word of 0 look alike in this result. Callers that must tell them
    // apart use read_software_word, as write_SoftwareCmdStatus does.
    return read_software_word(n, count, address, &word) ? word : 0;
}

// The element count is taken but not used. On failure the fault registers are set and out keeps
// its old value; the command and status texts are traces only, so unknown codes still count as a
// good read.
bool KEPL::read_software_word(int32_t n, uint32_t, uint64_t address, uint64_t *out)
{
    uint64_t word = 0;
    if (!read_doubleword(iop, address, &word)) {
        KEPL_TRACE(KEPL_DBG, "Software Command / Status Field read aborted.  Error reading PA at 0x%016lX",
                   (unsigned long)address);
        record_read_fault(n, address);
        return false;
    }
    KEPL_TRACE(KEPL_DBG, "Software Command / Status Field - Addr: 0x%016lX Value: 0x%016lX",
               (unsigned long)address, (unsigned long)word);
    // The command is the top 16 bits and the status the next 16: 0x0005000000000000 is "Add
    // Element" with the operation pending.
    const uint64_t command = ExtractField64(word, 0, 15), status = ExtractField64(word, 16, 31);
    if (command < 7)
        KEPL_TRACE(KEPL_DBG, "%s", COMMAND_TEXTS[command]);
    else
        KEPL_TRACE(KEPL_DBG, "Directed Command is - Not a valid command: 0x%016lX", (unsigned long)command);
    if (status < 7)
        KEPL_TRACE(KEPL_DBG, "Read of Software Status Field - %s", STATUS_TEXTS[status]);
    else
        KEPL_TRACE(KEPL_DBG, "Read of Software Status Field - Not a valid status: 0x%016lX",
                   (unsigned long)status);
    *out = word;
    return true;
}

int KEPL::write_SoftwareCmdStatus(int32_t n, uint32_t status)
{
    const uint32_t count = get_psl_spap_pes(n);
    if (count == 0) sim_error("KEPL: Illegal PSL_SPAP[Size] !!!");
    // The mask removes the size field and the valid bit from the base. The word lies count + 3
    // blocks of 128 bytes above it: size 0 means 24 elements, so the offset is 27 * 128 = 3456, or
    // 0xD80.
    const uint64_t address = (p1[n].PSL_SPAP_An & SPAP_ADDRESS_MASK) + ((uint64_t)count + 3) * 128;
    // A word of 0 (no command, operation pending) is a good read: only a failed read stops here.
    uint64_t word = 0;
    if (!read_software_word(n, count, address, &word)) {
        KEPL_TRACE(KEPL_DBG, "Read of Software Command / Status Field failed!!");
        return 0;
    }
    // Keeps the status inside the seven texts of STATUS_TEXTS. A higher value returns 0 and leaves
    // memory unchanged.
    if (status > 6) {
        KEPL_TRACE(KEPL_DBG, "Update Software Status Field - Not a valid status: 0x%016lX",
                   (unsigned long)status);
        return 0;
    }
    // Only the status field changes, which is why the word was read first: the command and the
    // lower 32 bits go back as they were. Status 5 turns 0x0005000000000000 into
    // 0x0005000500000000.
    InsertField64(&word, 16, 31, status);
    KEPL_TRACE(KEPL_DBG, "Update Software Status Field - %s", STATUS_TEXTS[status]);
    KEPL_TRACE(KEPL_DBG,
               "Writing Software Command / Status memory location: addr:0x%016lX size:%d value:0x%016lX",
               (unsigned long)address, 8, (unsigned long)word);
    if (!write_doubleword(iop, address, word)) {
        KEPL_TRACE(KEPL_DBG, "Write to Software Command / Status memory location FAILED !!!");
        return 0;
    }
    KEPL_TRACE(KEPL_DBG, "Write to Software Command / Status memory location successfull");
    return 1;
}
