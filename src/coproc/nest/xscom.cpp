// The XSCOM window (see xscom.h).
#include "coproc/nest/xscom.h"

#include "coproc/nest/mc_scom_regs.h"
#include "coproc/scom_sets.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/spr/scom_blocks.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

// Equal to the window size, so rounding an accepted base down to a window boundary in xscom_create
// cannot take it below this limit.
constexpr uint64_t LOWEST_BASE = 0x800000000ULL;
// Indexes 0x0A to 0x19 are sixteen registers, which must stay equal to XSCOM_SCRATCH_COUNT because
// dispatch subtracts FIRST_SCRATCH to index the window's array.
constexpr uint32_t SCRATCH_BASE = 0x2013400, FIRST_SCRATCH = 0x0A, LAST_SCRATCH = 0x19;
constexpr uint32_t CORE_SCRATCH0 = 0x3283;

// Both ends are inclusive, so a single index is written as a range with equal ends.
struct Range {
    uint32_t first;
    uint32_t last;
};

// The core SCOM indexes served by the core's own block.
constexpr Range CORE_BLOCK_INDEXES[] = {
    {0x080A, 0x080A}, {0x0814, 0x0814}, {0x0818, 0x0828}, {0x0832, 0x0832}, {0x280F, 0x2811}};
// The HCA SCOM addresses.
constexpr uint32_t HCA_ADDRESSES[] = {0x201094A, 0x201094B, 0x201094E, 0x2010953,
                                      0x201098A, 0x201098B, 0x201098E, 0x2010993};
// Subtracted from the address to form the register index: 0x201094A becomes 0x0A and 0x201098A
// becomes 0x4A, so the two groups stay distinct.
constexpr uint32_t HCA_BASE = 0x2010940;
// The NX and AS register indexes of the pages 0x2013000, 0x2013100 and 0x2013800.
constexpr Range NX_INDEXES[] = {{0x040, 0x040}, {0x043, 0x053}, {0x08A, 0x08E}, {0x092, 0x093},
                                {0x800, 0x809}, {0x810, 0x81F}, {0x83F, 0x83F}};
// No index here also occurs in NX_INDEXES, so the order in which dispatch tests the two tables
// does not matter.
constexpr Range AS_INDEXES[] = {
    {0x09E, 0x0A1}, {0x0E2, 0x0E5}, {0x0F2, 0x0F4}, {0x0FC, 0x0FE}, {0x153, 0x154}};

template <size_t N> bool in(const Range (&ranges)[N], uint32_t index)
{
    for (const Range &range : ranges)
        if (index >= range.first && index <= range.last) return true;
    return false;
}

template <typename Set, typename Read, typename Write>
int set_access(Set *set, uint32_t index, uint64_t *value, bool write, Read read, Write store)
{
    // The direction flag picks one of two callbacks with the same result convention, 1 for served
    // and 0 for refused. The set is passed on unchecked, so a null one is the callback's concern.
    return write ? store(set, index, *value) : read(set, index, value);
}

// The chip's processor of chiplet c: processors are numbered across chips in chip order.
ProcessorState *chiplet_processor(MCM *chip, uint32_t chiplet)
{
    // Chiplets 0, 7, 8 and 15 have no core and are refused.
    if (!((chiplet >= 1 && chiplet <= 6) || (chiplet >= 9 && chiplet <= 14))) return nullptr;
    if (chiplet >= chip->cores_per_chip) return nullptr;
    // Example: on chip 1 with 16 cores per chip, chiplet 3 is processor 1 * 16 + 3 = 19.
    return GenericMachine__Processor(chip->machine, (int32_t)(chip->number * chip->cores_per_chip + chiplet));
}

int core_access(MCM *chip, uint32_t scom, uint64_t *value, bool write)
{
    // Bits 24-27 of the address carry the chiplet. In 0x13013283 that is 3, and the low 14 bits
    // give index 0x3283, the first scratch register.
    ProcessorState *core = chiplet_processor(chip, (scom >> 24) & 0xF);
    if (!core) return 0;
    const uint32_t index = scom & 0x3FFF;
    if (in(CORE_BLOCK_INDEXES, index))
        return write ? ex_scom_write(core, index, *value) : ex_scom_read(core, index, value);
    // The eight scratch registers have consecutive indexes, 0x3283 to 0x328A.
    if (index < CORE_SCRATCH0 || index >= CORE_SCRATCH0 + 8) return 0;
    const uint32_t t = index - CORE_SCRATCH0;
    // Scratch register t exists only on a core with more than t threads, so a core with four
    // threads refuses t = 4 to 7.
    if (core->num_threads <= t) return 0;
    Reg64 *slots[8] = {&core->SCRATCH0, &core->SCRATCH1, &core->SCRATCH2, &core->SCRATCH3,
                       &core->SCRATCH4, &core->SCRATCH5, &core->SCRATCH6, &core->SCRATCH7};
    // Written directly: the register's write triggers do not run.
    if (write) {
        slots[t]->value = *value;
        slots[t]->written = 1;
    } else {
        *value = slots[t]->value;
    }
    return 1;
}

bool hca_address(uint32_t scom)
{
    for (uint32_t address : HCA_ADDRESSES)
        if (address == scom) return true;
    return false;
}

// The unit that owns S; 1 when it served the access.
int dispatch(XSCOM_s *window, MCM *chip, uint32_t s, uint64_t *value, bool write)
{
    // The mask leaves out the chiplet nibble, so one test covers the addresses of all chiplets,
    // and core_access then rejects the ones without a core.
    if ((s & 0xF0FFC000) == 0x10010000) return core_access(chip, s, value, write);
    if ((s & 0xFFFFF800) == 0x2011800) {
        // The record of S: MC from bits 9-8, MCS from bit 7.
        const uint32_t index = s & 0x7F;
        // Tested before mc_scom_find, which would otherwise create a record for an access that is
        // refused anyway.
        if (!((index >= 0x0D && index <= 0x13) || index == 0x19)) return 0;
        // Example: 0x2011A8D has index 0x0D, MC 2 from bits 9-8 and MCS 1 from bit 7.
        mc_scom_registers_s *set = mc_scom_find(chip, (s >> 8) & 3, (s >> 7) & 1);
        return set_access(set, index, value, write, mc_scom_read, mc_scom_write);
    }
    // The two ranges are wider than the registers in them. An address inside that HCA_ADDRESSES
    // does not list is refused here and not offered to the units below.
    if ((s >= 0x2010940 && s <= 0x201095F) || (s >= 0x2010980 && s <= 0x201099F)) {
        if (!hca_address(s)) return 0;
        return set_access(chip->hca_scom_regs, s - HCA_BASE, value, write, hca_scom_read, hca_scom_write);
    }
    const uint32_t page = s & 0xFFFFFF00;
    if (page == 0x2012000 || page == 0x2012400 || page == 0x2012800)
        return set_access(chip->phb_scom_regs, s & 0xFFF, value, write, phb_scom_read, phb_scom_write);
    if ((s & 0xFFFFF000) == 0x9012000)
        return set_access(chip->pcie_scom_regs, s & 0xFFF, value, write, pcie_bottom_scom_read,
                          pcie_bottom_scom_write);
    const uint32_t group = s & 0xFFFFFFF0;
    // The index keeps the low eight bits, so the three groups arrive at the callbacks as 0x00,
    // 0x40 and 0x80 plus the register number.
    if (group == 0x9013C00 || group == 0x9013C40 || group == 0x9013C80)
        return set_access(chip->pcie_scom_regs, s & 0xFF, value, write, pcie_scom_read, pcie_scom_write);
    if ((s & 0xFFFFFFE0) == SCRATCH_BASE) {
        const uint32_t index = s & 0x1F;
        if (index < FIRST_SCRATCH || index > LAST_SCRATCH) return 0;
        // Scratch registers belong to the window that took the access, which is why dispatch needs
        // the window besides the chip.
        uint64_t &scratch = window->scratch[index - FIRST_SCRATCH];
        if (write)
            scratch = *value;
        else
            *value = scratch;
        return 1;
    }
    // Clearing bits 4 and 5 folds four copies of the group onto one: 0x20109D2 becomes 0x20109C2
    // for the test. The unfolded index 0x9D2 is what the unit receives, so it can still tell the
    // copies apart.
    const uint32_t folded = s & ~0x30u;
    if ((folded >= 0x20109C0 && folded <= 0x20109C5) || (folded >= 0x20109CA && folded <= 0x20109CC))
        return set_access(chip->icp_scom_regs, s & 0xFFF, value, write, icp_scom_read, icp_scom_write);
    if (page == 0x2013000 || page == 0x2013100 || page == 0x2013800) {
        // Twelve bits keep the page digit, so 0x2013153 becomes 0x153 and is found in AS_INDEXES.
        const uint32_t index = s & 0xFFF;
        if (in(NX_INDEXES, index))
            return set_access(chip->nx_scom_regs, index, value, write, nx_scom_read, nx_scom_write);
        if (in(AS_INDEXES, index))
            return set_access(chip->as_scom_regs, index, value, write, as_scom_read, as_scom_write);
    }
    return 0;
}

ThreadState *accessing_thread(MMAPI_Access *access)
{
    // Null when the access has no client or the client has no thread. The access is still carried
    // out, but report then has no HMER to update.
    return access && access->client ? access->client->thread : nullptr;
}

void report(ThreadState *thread, uint64_t bits)
{
    // The new bits are ORed into the current value so that bits already set survive.
    // XSCOM_HMER_FAILED contains the bit of XSCOM_HMER_DONE, so that bit is set after either
    // outcome.
    if (thread) tFORCE_HMER(thread, tGUESS_HMER(thread, 0) | bits, 0);
}

int window_access(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t *value, int length,
                  bool write)
{
    XSCOM_s *window = static_cast<XSCOM_s *>(instance);
    ThreadState *thread = accessing_thread(access);
    uint32_t scom = 0;
    int done = 0;
    // This bit lies between the two fields that xscom_scom_address joins and would be dropped
    // silently, making two offsets name the same register.
    if (offset & 0x80) {
        sim_warning(1, "Invalid address 0x%016lX in XSCOM range, bit56=1", (unsigned long)offset);
    } else if (length != 8 || (offset & 7)) {
        sim_warning(1, "Only aligned 8 byte accesses are allowed: Address 0x%016lX and length %d",
                    (unsigned long)offset, length);
    } else {
        scom = xscom_scom_address(offset);
        // Bits 35-37 lie just above those that form the SCOM address. They choose the chip, which
        // need not be the one the window was created for.
        const uint32_t chip_number = (uint32_t)(offset >> 35) & 7;
        GenericMachine *machine = window->chip ? window->chip->machine : nullptr;
        MCM *chip = machine && chip_number < machine->num_mcms && machine->mcms ? machine->mcms[chip_number]
                                                                                : nullptr;
        // The units work on a local copy, so a failed read leaves the caller's value untouched.
        uint64_t result = write ? *value : 0;
        if (chip) done = dispatch(window, chip, scom, &result, write);
        if (done && !write) *value = result;
    }
    if (done) {
        report(thread, XSCOM_HMER_DONE);
        return 1;
    }
    // Refusals made before decoding also end here, so they give a second warning, which shows SCOM
    // 0.
    report(thread, XSCOM_HMER_FAILED);
    sim_warning(1, "Invalid address 0x%016lX in XSCOM range,  SCOM=0x%09llx", (unsigned long)offset,
                (unsigned long long)scom);
    return 0;
}

int xscom_read(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t *value, int length)
{
    return window_access(access, instance, offset, value, length, false);
}

int xscom_write(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t value, int length)
{
    // The value is this function's own parameter, so passing its address gives the shared path an
    // in/out pointer without touching the caller's data.
    return window_access(access, instance, offset, &value, length, true);
}

void *xscom_init(const char *, PropertyList *, InstanceLink *, uint64_t, uint64_t)
{
    // Creates nothing: the records come from xscom_create, which hands its window to the map
    // itself.
    return nullptr;
}

uint8_t *xscom_resolve(MemoryClient *, void *, uint64_t)
{
    // No address of the window resolves to a byte pointer. Registers are reached through
    // xscom_read and xscom_write.
    return nullptr;
}

} // namespace

MMAPIentry_s G_MMAPI_XSCOM = {MMAPI_VERSION, xscom_init, nullptr, xscom_read,
                              xscom_write,   nullptr,    nullptr, xscom_resolve};

uint32_t xscom_scom_address(uint64_t offset)
{
    // Offset bits 8-34 become address bits 4-30, and offset bits 3-6 become the low four. Example:
    // 0x2011A868 gives 0x2011A80 | 0xD = 0x2011A8D.
    return (uint32_t)(((offset >> 4) & 0x7FFFFFF0) | ((offset & 0x78) >> 3));
}

int xscom_access(XSCOM_s *window, uint32_t scom, uint64_t *value, bool write)
{
    // Works on the window's own chip and goes straight to the units, with no alignment check and
    // no HMER report.
    return window && window->chip ? dispatch(window, window->chip, scom, value, write) : 0;
}

int xscom_create(MCM *chip, uint64_t base)
{
    if (!chip) return 0;
    XSCOM_s *window = QUARN_ZALLOC(1, XSCOM_s);
    if (!window) {
        sim_error("XSCOM: Could not allocate XSCOM");
        return 0;
    }
    if (base < LOWEST_BASE) {
        sim_error("XSCOM: Invalid base address for XSCOM!");
        QUARN_FREE(window);
        return 0;
    }
    if (base & (XSCOM_WINDOW_BYTES - 1)) {
        // Rounds down to a multiple of the window size: 0x900000000 becomes 0x800000000. The
        // creation carries on with a warning.
        base &= ~(XSCOM_WINDOW_BYTES - 1);
        sim_warning(1, "XSCOM: Invalid base address for XSCOM! Using 0x%016lX", (unsigned long)base);
    }
    window->chip = chip;
    window->base = base;
    window->name = REMEMBER_STRING(MCM_Unique_Name(chip, "XSCOM"));
    const MemMapWindow place = {window->name, base, base + XSCOM_WINDOW_BYTES - 1};
    // Asked before mapping, so a refused window leaves no mapping behind and only the name and the
    // record have to be released.
    if (!MemMap_Windows_Are_Free(chip, &place, 1)) {
        FORGET_STRING(window->name);
        QUARN_FREE(window);
        return 0;
    }
    void *mapped =
        MemMap_Define(chip, window->name, &G_MMAPI_XSCOM, base, base + XSCOM_WINDOW_BYTES - 1, window);
    if (mapped && mapped != window) {
        // The same window again: the map keeps serving the first record, whose scratch registers
        // are cleared.
        FORGET_STRING(window->name);
        // The new record is dropped before the pointer is moved to the one the map already holds.
        // That one is on a chip's list from its own creation, so it is not linked again.
        QUARN_FREE(window);
        window = static_cast<XSCOM_s *>(mapped);
        for (uint64_t &scratch : window->scratch)
            scratch = 0;
        return 1;
    }
    // Earlier windows stay mapped until the chip goes, so their records are kept with it.
    window->older = chip->xscom;
    // The newest window becomes the head, and xscom_quit reaches the earlier ones through older.
    chip->xscom = window;
    return 1;
}

void xscom_quit(MCM *chip)
{
    if (!chip) return;
    while (XSCOM_s *window = chip->xscom) {
        // The head moves on before the record is released, since older is read from that record.
        chip->xscom = window->older;
        FORGET_STRING(window->name);
        QUARN_FREE(window);
    }
}
