// The AS unit's creation, register window, allocation trees and receive addresses (see as.h).
#include "coproc/nest/as.h"

#include "kernel/job.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

constexpr uint64_t ALL = ~0ULL;

// ZERO registers read as 0 and refuse writes; RO refuses writes and WO refuses reads.
enum Access : uint8_t { RW, RO, WO, ZERO };

struct GlobalReg {
    uint64_t first, last; // offsets, inclusive
    uint64_t mask;
    Access access;
};

// Offsets that no row covers, such as 0x00 and 0x200, are refused. A write keeps only the bits in
// the row's mask.
constexpr GlobalReg GLOBAL_REGS[] = {
    {0x08, 0x18, ALL, RW},
    {0x20, 0x20, 0xFE00000000000000ULL, RW},
    {0x28, 0x28, ALL, RW},
    {0x30, 0x38, ALL, RO},
    {0x40, 0x40, ALL, WO},
    {0x100, 0x138, 0x0003FFFFFFFFF00FULL, RW},
    {0x140, 0x178, 0xFF00000000000000ULL, RW},
    {0x180, 0x1B8, 0xFFFFFFF000000000ULL, RW},
    {0x208, 0x238, ALL, RW},
    {0x240, 0x2B8, 0, ZERO},
    {0x2C0, 0x310, ALL, RW},
};

// Masks of block A (0x00-0xC8) and block B (0x00-0x88), by register offset / 8.
constexpr uint64_t BLOCK_A_MASKS[] = {
    0xF800000000000000ULL, 0xFFF0000000000000ULL, 0xFFF0000000000000ULL, 0xFFFF000000000000ULL,
    0xFC00000000000000ULL, 0x8000000000000000ULL, 0xE000000000000000ULL, 0x8000000000000000ULL,
    0xF000000000000000ULL, 0xFF00000000000000ULL, 0xFFC0000000000000ULL, 0xFFFF000000000000ULL,
    0xFF00000000000000ULL, 0,                     0,                     0,
    0xFF00000000000000ULL, 0xFF00000000000000ULL, 0xFF00000000000000ULL, 0xFF00000000000000ULL,
    0xFF00000000000000ULL, 0xFF00000000000000ULL, 0xFF00000000000000ULL, 0xFF00000000000000ULL,
    0xFFFFFFFFE0000000ULL, 0x8000000000000000ULL,
};
// Block-A 0x68-0x78 are holes: their zero masks mark them refused.
constexpr uint64_t BLOCK_B_MASKS[] = {
    0xE000000000000000ULL, 0x0003FFFFFFFFF007ULL, 0xF000000000000000ULL, 0x00000000007FFF80ULL,
    0xFF00000000000000ULL, 0xFF00000000000000ULL, 0xE000000000000000ULL, 0xE000000000000000ULL,
    0xF000000000000000ULL, 0xFFFF000000000000ULL, 0xFFF0000000000000ULL, 0xFFFF000000000000ULL,
    0xFF00000000000000ULL, 0xF800000000000000ULL, 0xF000000000000000ULL, 0xE000000000000000ULL,
    0xC000000000000000ULL, 0xC000000000000000ULL,
};
// Lies outside the writable bits of register 0x00 in both blocks, so software cannot store it;
// reads add it from the state of the message queue.
constexpr uint64_t BUSY_BIT = 0x0100000000000000ULL;

const GlobalReg *global_reg(uint64_t offset)
{
    for (const GlobalReg &reg : GLOBAL_REGS)
        if (offset >= reg.first && offset <= reg.last) return &reg;
    return nullptr;
}

// The mask of a block register, or 0 when the offset is refused.
uint64_t block_mask(uint64_t offset, bool *block_b, uint32_t *window, uint32_t *reg)
{
    if (offset < AS_BLOCK_A || offset >= AS_BLOCK_B + AS_BLOCK_STRIDE * AS_WINDOWS) return 0;
    *block_b = offset >= AS_BLOCK_B;
    const uint64_t rel = offset - (*block_b ? AS_BLOCK_B : AS_BLOCK_A);
    *window = (uint32_t)(rel / AS_BLOCK_STRIDE);
    *reg = (uint32_t)(rel % AS_BLOCK_STRIDE);
    // The tables end at 0xC8 for block A and 0x88 for block B. Later offsets within a stride yield
    // 0, the same answer as a hole.
    const uint32_t slot = *reg / 8;
    if (*block_b) return slot < sizeof BLOCK_B_MASKS / 8 ? BLOCK_B_MASKS[slot] : 0;
    return slot < sizeof BLOCK_A_MASKS / 8 ? BLOCK_A_MASKS[slot] : 0;
}

// Returns 1 for a refused access. Alignment matters as much as length, because as_reg divides the
// offset by 8 and would silently hit the register below.
int refuse_length(as_s *as, uint64_t offset, int length)
{
    if (length == 8 && !(offset & 7)) return 0;
    sim_warning(1, "AS%d: Only 8 byte accesses are allowed: Address 0x%016lX and length %d", as->chip_number,
                (unsigned long)offset, length);
    return 1;
}

int mmio_read(MMAPI_Access *, void *instance, uint64_t offset, uint64_t *value, int length)
{
    return as_mmio_read(static_cast<as_s *>(instance), offset, value, length);
}

int mmio_write(MMAPI_Access *, void *instance, uint64_t offset, uint64_t value, int length)
{
    return as_mmio_write(static_cast<as_s *>(instance), offset, value, length);
}

// Has nothing to create: as_create builds the record and hands it to MemMap_Define as the instance
// that the handlers cast back.
void *mmio_init(const char *, PropertyList *, InstanceLink *, uint64_t, uint64_t)
{
    return nullptr;
}

// Offers no host pointer to the registers, since reads have side effects and writes are masked.
uint8_t *mmio_resolve(MemoryClient *, void *, uint64_t)
{
    return nullptr;
}

} // namespace

MMAPIentry_s G_MMAPI_AS = {MMAPI_VERSION, mmio_init, nullptr, mmio_read, mmio_write, nullptr, nullptr, mmio_resolve};

// Does no bounds check, so the offset must already be known to lie inside the register array.
uint64_t &as_reg(as_s *as, uint64_t offset)
{
    return as->regs[offset / 8];
}

as_s *as_of(MCM *chip)
{
    return chip ? chip->as_unit : nullptr;
}

// Keeps the first code until register 0x28 is zero again, which software can bring about by
// writing 0 to it.
void as_first_error(as_s *as, uint64_t code)
{
    if (!as_reg(as, 0x28)) as_reg(as, 0x28) = code;
}

// Picks one of 128 windows by walking seven levels, each time taking the side opposite to the one
// last used, and then marks the result as used. A tree of zeros gives window 127; that sets the
// bits along its path, so the next pick goes left at the root and right below it, giving 63.
uint32_t as_tree_pick(as_s *as, int tree)
{
    uint32_t node = 0;
    for (int level = 0; level < 7; level++)
        node = node * 2 + (1 - (uint32_t)((as->tree[tree][level] >> node) & 1));
    as_tree_use(as, tree, node);
    return node;
}

// Records the path to a window: at each level the node is the window's leading bits and the stored
// bit is the next one. For window 0x45 (1000101) the root bit is set, then bit 1 of level 1 is
// cleared, then bit 2 of level 2 is cleared. The deepest level has 64 nodes, just filling its
// word.
void as_tree_use(as_s *as, int tree, uint32_t window)
{
    for (int level = 0; level < 7; level++) {
        const uint32_t node = level ? (window & 0x7F) >> (7 - level) : 0;
        const uint64_t bit = 1ULL << node;
        if ((window >> (6 - level)) & 1)
            as->tree[tree][level] |= bit;
        else
            as->tree[tree][level] &= ~bit;
    }
}

// Returns 1 with the value, or 0 when the access is refused. Some reads change state: 0x30 and
// 0x38 use up a tree pick, and block A register 0x48 clears the window's collected status.
int as_mmio_read(as_s *as, uint64_t offset, uint64_t *value, int length)
{
    if (!as || refuse_length(as, offset, length)) return 0;
    if (offset >= AS_CREDIT_PAGES && offset < AS_CREDIT_END) {
        // The window is the page number without bit 0x100, so page 0x105 means window 5. This path
        // gives the stored word alone and leaves the collected status untouched.
        const uint32_t window = (uint32_t)(offset >> 12) & ~0x100u;
        *value = as_reg(as, as_a(window, 0x48));
        return 1;
    }
    if (offset < AS_BLOCK_A) {
        const GlobalReg *reg = global_reg(offset);
        if (!reg || reg->access == WO) return 0;
        if (reg->access == ZERO)
            *value = 0;
        else if (offset == 0x30 || offset == 0x38)
            *value = (uint64_t)as_tree_pick(as, offset == 0x38) << 56;
        else
            *value = as_reg(as, offset);
        return 1;
    }
    bool block_b = false;
    uint32_t window = 0, reg = 0;
    if (!block_mask(offset, &block_b, &window, &reg)) return 0;
    uint64_t v = as_reg(as, offset);
    if (reg == 0x00 && !block_b && as_message_Send_Busy(as->queue, (int32_t)window)) v |= BUSY_BIT;
    if (reg == 0x00 && block_b && as_message_Receive_Busy(as, as->queue, (int32_t)window)) v |= BUSY_BIT;
    if (reg == 0x48 && !block_b) {
        // The top four bits of register 0x40 hold the expected value passed to the waiting check.
        const uint32_t expected = (uint32_t)(as_reg(as, as_a(window, 0x40)) >> 60);
        v |= as->status[window];
        if (as_message_Waiting(as->queue, (int32_t)window, expected)) v |= AS_STAT_WAITING;
        // Collected status is reported once, whereas the waiting bit is worked out again at each
        // read.
        as->status[window] = 0;
    }
    *value = v;
    return 1;
}

// Stores the value cut to the register's writable bits; returns 0 when the offset, length or
// access kind is refused.
int as_mmio_write(as_s *as, uint64_t offset, uint64_t value, int length)
{
    if (!as || refuse_length(as, offset, length)) return 0;
    if (offset < AS_BLOCK_A) {
        const GlobalReg *reg = global_reg(offset);
        if (!reg || reg->access == RO || reg->access == ZERO) return 0;
        as_reg(as, offset) = value & reg->mask;
        return 1;
    }
    bool block_b = false;
    uint32_t window = 0, reg = 0;
    const uint64_t mask = block_mask(offset, &block_b, &window, &reg);
    if (!mask) return 0;
    as_reg(as, offset) = value & mask;
    // A write to a window's register 0x00 counts as use, whatever the value, so the next tree pick
    // steers away from it. The block flag doubles as the tree number: 0 for block A, read through
    // 0x30, and 1 for block B, read through 0x38.
    if (reg == 0x00) as_tree_use(as, block_b, window);
    // Only reports the conflict with a nonzero top byte in register 0x60; the new value has been
    // stored by then.
    if (!block_b && reg == 0xC0 && (as_reg(as, as_a(window, 0x60)) >> 56))
        sim_error("%s: Write to Send Route register corrupts Receive Window Pointers currently marked valid!",
                  as->name);
    return 1;
}

namespace
{

// One row per index mode from 1 to 3. The mask field is the size of the indexed area, a power of
// two, and the variants place the same terms in different bit positions. With 12 bits of k and 4
// of t, the terms of row 0 end at bit 26, which matches 0x8000000.
struct IndexRow {
    uint64_t mask;
    uint64_t (*variant_a)(uint64_t k, uint64_t p, uint64_t t);
    uint64_t (*variant_b)(uint64_t k, uint64_t p, uint64_t t);
};

const IndexRow INDEX_ROWS[3] = {
    {0x8000000, [](uint64_t k, uint64_t p, uint64_t t) { return k << 11 | (p & 0xF) << 23 | t << 7; },
     [](uint64_t k, uint64_t p, uint64_t t) {
         return (k & 0xFF) << 11 | (p & 0xF) << 19 | (k & 0xF00) << 15 | t << 7;
     }},
    {0x80000000, [](uint64_t k, uint64_t p, uint64_t t) { return k << 11 | (p & 0xFF) << 23 | t << 7; },
     [](uint64_t k, uint64_t p, uint64_t t) {
         return (k & 0xF) << 11 | (p & 0xFF) << 15 | (k & 0xFF0) << 19 | t << 7;
     }},
    {0x800000000ULL, [](uint64_t k, uint64_t p, uint64_t t) { return k << 11 | (p & 0xFFF) << 23 | t << 7; },
     [](uint64_t k, uint64_t p, uint64_t t) { return (p & 0xFFF) << 11 | (k & 0xFFF) << 23 | t << 7; }},
};
// Right shifts by shift mode, making the indexed area 1, 4, 16 or 256 times smaller.
constexpr uint32_t SHIFTS[4] = {0, 2, 4, 8};
constexpr uint64_t BASE_BITS = 0x0003FFFFFFFFF000ULL;

} // namespace

// Works out where a message lands in receive window r: at the window's running FIFO position for
// mode 0, or at an offset built from key, pid and tag for modes 1 to 3. It also fills in the
// optional second address and advances the FIFO position, so it must run once per message.
void as_receive_address(as_s *as, as_message_s *message, uint32_t r)
{
    const uint64_t base = as_reg(as, as_b(r, 0x08)) & BASE_BITS;
    const uint64_t size_register = as_reg(as, as_b(r, 0x10));
    // The top four bits give the size as a power of two: 2 means 0x4000 bytes and a mask of
    // 0x3FFF.
    const uint64_t fifo_mask = (0x1000ULL << (size_register >> 60)) - 1;
    uint64_t &fifo = as_reg(as, as_b(r, 0x18));
    uint64_t offset = fifo & 0x7FFF80;
    // The last window always works as a FIFO, whatever index mode the message carries.
    const uint32_t mode = r == AS_WINDOWS - 1 ? 0 : (uint32_t)message->index_mode & 3;
    if (mode == 0) {
        message->address = (base & ~fifo_mask) + (offset & fifo_mask);
    } else {
        // The shift mode is the upper half of the same four-bit field that gives the FIFO size in
        // mode 0.
        uint32_t shift_mode = (uint32_t)(size_register >> 62);
        if (shift_mode == 2 && mode == 3) {
            sim_warning(1, "%s: Shift mode 2 not legal for index mode 3!", as->name);
            shift_mode = 0;
        } else if (shift_mode == 3 && mode != 1) {
            sim_warning(1, "%s: Shift mode 3 not legal for index mode %u!", as->name, mode);
            shift_mode = 0;
        }
        const uint32_t shift = SHIFTS[shift_mode];
        const uint64_t sender = as_reg(as, as_a((uint32_t)message->window, 0x00));
        // Variant a needs bit 62 set and at least one of bits 60 and 61: a top digit of 5 selects
        // it, while 4 or 3 selects variant b.
        const bool variant_a = ((sender >> 60) & 3) != 0 && ((sender >> 62) & 1);
        const IndexRow &row = INDEX_ROWS[mode - 1];
        const uint64_t terms = variant_a ? row.variant_a(message->key, message->pid, message->tag)
                                         : row.variant_b(message->key, message->pid, message->tag);
        // Shifting can leave bits below the 128-byte step, and these are cut off. In mode 1,
        // variant a, with k = 0x12, p = 3, t = 5 and shift 2, the terms 0x1809280 become 0x6024A0
        // and then 0x602480.
        offset = (terms >> shift) & ~0x7FULL;
        const uint64_t mask = (row.mask >> shift) - 1;
        message->address = offset + (base & ~mask);
    }
    message->offsets[0] = offset;
    // The same offset counted in 128-byte steps: 0x602480 gives 0xC049.
    message->offsets[1] = (offset >> 7) & 0xFFFF;
    message->address2 = 0;
    // The low three bits name a second base register, 0x208 to 0x238; 0 means there is none. The
    // second area has its own size, so the offset wraps separately there.
    const uint32_t n = (uint32_t)(as_reg(as, as_b(r, 0x08)) & 7);
    const uint64_t second = n ? as_reg(as, 0x200 + 8 * n) : 0;
    if (second & AS_TOP_BIT) {
        const uint64_t mask2 = (0x1000ULL << (second & 0xF)) - 1;
        message->address2 = ((second & BASE_BITS) & ~mask2) + (offset & mask2);
    }
    // The position moves on by 128 bytes in the indexed modes too. In a 0x1000-byte FIFO, 0xF80 is
    // followed by 0.
    fifo = (((fifo & 0x7FFF80) + 128) & fifo_mask) & 0x7FFF80;
}

// Returns 1 when the chip has a unit at the rounded base. Until the window is mapped, each refusal
// releases what was allocated; the chip gets its pointer only at the end, when the record is
// complete.
int as_create(MCM *chip, uint64_t base, uint64_t frequency)
{
    if (!chip) return 0;
    // The name is made first so that every refusal below can print it.
    const char *name = MCM_Unique_Name(chip, "AS");
    as_s *as = QUARN_ZALLOC(1, as_s);
    if (!as) {
        sim_error("%s: Could not allocate AS", name);
        return 0;
    }
    as->regs = QUARN_ZALLOC(AS_REGISTER_BYTES / 8, uint64_t);
    if (!as->regs) {
        sim_error("%s: Could not allocate AS registers", name);
        QUARN_FREE(as);
        return 0;
    }
    const uint64_t rounded = base & ~(AS_WINDOW_BYTES - 1);
    if (!rounded) {
        sim_error("%s: Invalid base address for AS!", name);
        QUARN_FREE(as->regs);
        QUARN_FREE(as);
        return 0;
    }
    if (rounded != base)
        sim_warning(1, "%s: Invalid base address for AS! Using 0x%016lX", name, (unsigned long)rounded);
    if (chip->as_unit) {
        // One unit per chip: its window stays mapped, so a second record would never be reached.
        QUARN_FREE(as->regs);
        QUARN_FREE(as);
        // Creating the unit again at the same rounded base counts as success, at another base as
        // failure.
        return chip->as_unit->base == rounded;
    }
    const MemMapWindow place = {name, rounded, rounded + AS_WINDOW_BYTES - 1};
    if (!MemMap_Windows_Are_Free(chip, &place, 1)) {
        QUARN_FREE(as->regs);
        QUARN_FREE(as);
        return 0;
    }
    as->chip = chip;
    as->chip_number = chip->number;
    as->base = rounded;
    as->name = REMEMBER_STRING(name);
    MemMap_Define(chip, as->name, &G_MMAPI_AS, rounded, rounded + AS_WINDOW_BYTES - 1, as);
    for (uint8_t &sequence : as->sequence)
        sequence = 1;
    as->free_buffers = as_buffer_InitBuffers();
    GenericMachine *machine = chip->machine;
    Initialize_FreqSpec(&as->frequency);
    if (machine && Define_FreqSpec_Frequency(&as->frequency, frequency))
        as->domain = TD_declare_time_domain(as->name, &machine->time_domains, &as->frequency);
    if (machine && machine->tsim) as->job = job_new_exec(machine->tsim, as->name, nullptr, as_job, as);
    chip->as_unit = as;
    return 1;
}

void as_quit(MCM *chip)
{
    as_s *as = as_of(chip);
    if (!as) return;
    chip->as_unit = nullptr;
    // The job belongs to the machine's kernel, which releases it. The time domain refers to the
    // unit's frequency: unless the machine's domain set has already released it, it goes now.
    GenericMachine *machine = chip->machine;
    // The domain pointer may be stale, so it is only compared with the live list and followed only
    // once found there.
    for (time_domain *d = machine && as->domain ? machine->time_domains.domains : nullptr; d; d = d->next) {
        if (d == as->domain) {
            TD_undeclare_time_domain(d);
            break;
        }
    }
    while (as->queue) {
        as_message_s *message = as->queue;
        // Buffers return to the free list first, so that the loop over that list below releases
        // them as well.
        if (message->buffer) as_buffer_AddBuffer(&as->free_buffers, message->buffer);
        as_message_Drop(&as->queue, message);
    }
    while (as->interrupts)
        as_interrupt_Drop(&as->interrupts, as->interrupts);
    while (as_buffer_s *buffer = as->free_buffers) {
        as->free_buffers = buffer->next;
        QUARN_FREE(buffer);
    }
    FORGET_STRING(as->name);
    QUARN_FREE(as->regs);
    QUARN_FREE(as);
}
