// Instruction cracking: the tables, their registration and the lookups.
#include "translator/crack.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <mutex>

// crack_table and crack_rotated each fill most of their pages as they are built: each lies at the
// start of a block of its own aligned to a huge page, so that the host can back it with one huge
// page instead of faulting in hundreds of small ones (see build_tables).
constexpr size_t CRACK_HUGE_PAGE = 2u << 20;
static_assert(sizeof(uint32_t) * CRACK_TABLE_ENTRIES <= CRACK_HUGE_PAGE, "crack_table fits its block");
extern "C" {
alignas(CRACK_HUGE_PAGE) uint8_t quarn_crack_table_block[CRACK_HUGE_PAGE];
alignas(CRACK_HUGE_PAGE) uint8_t quarn_crack_rotated_block[CRACK_HUGE_PAGE];
}
// The two tables' symbols name the starts of their blocks.
asm(".globl crack_table\n"
    ".type crack_table, @object\n"
    ".set crack_table, quarn_crack_table_block\n"
    ".size crack_table, 524288\n"
    ".globl crack_rotated\n"
    ".type crack_rotated, @object\n"
    ".set crack_rotated, quarn_crack_rotated_block\n"
    ".size crack_rotated, 262144\n");
static_assert(sizeof crack_table == 524288 && sizeof crack_rotated == 262144, "the symbol sizes above");
const char *crack_names[CRACK_KINDS];
int32_t crack_rio[CRACK_KINDS];
uint64_t crack_inputs[CRACK_KINDS];
uint64_t crack_outputs[CRACK_KINDS];

namespace
{

// The tables are built on first use, once, whichever host thread asks first.
std::once_flag crack_once;
std::atomic<bool> crack_ready{false};

const char *name_or_null(const char *name)
{
    return name ? name : "NULL";
}

} // namespace

void crack_register(const crack_registration *r)
{
    crack_names[r->kind] = r->name;
    const uint32_t base = (uint32_t)r->primary * 2048;
    const uint32_t fixed = (uint32_t)r->fixed & 0x7FF;
    if (((uint32_t)r->value & ~fixed) != 0) return; // no low bits match
    // Only the low bits with (low & fixed) == value, in increasing order: value with every
    // combination of the free bits. Each entry goes into crack_rotated as well.
    const uint32_t free_bits = ~fixed & 0x7FF;
    uint32_t combination = 0;
    bool placed = false;
    do {
        const uint32_t low = (uint32_t)r->value | combination;
        combination = (combination - free_bits) & free_bits;
        uint32_t index = base + low;
        uint32_t existing = crack_table[index];
        if (existing != 0) {
            fprintf(stderr, "Crack table error, index = %d, %s(%d) replacing %s(%d)\n", (int)index,
                    name_or_null(r->name), (int)r->kind, name_or_null(crack_names[existing]), (int)existing);
            continue;
        }
        crack_table[index] = r->kind;
        crack_rotated[low << 6 | r->primary] = (uint16_t)r->kind;
        placed = true;
    } while (combination != 0);
    if (placed) {
        crack_rio[r->kind] = r->rio;
        crack_inputs[r->kind] = r->inputs;
        crack_outputs[r->kind] = r->outputs;
    }
}

namespace
{

void build_tables(void)
{
    for (const char *&name : crack_names)
        name = "unknown";
    for (int i = 0; i < crack_unregistered_count; i++)
        crack_names[crack_unregistered_names[i].kind] = crack_unregistered_names[i].name;
    // crack_table and crack_rotated start as zeros (static storage) and are built once. Huge pages
    // are a hint: without them the tables fault in page by page as before.
    madvise(quarn_crack_table_block, sizeof quarn_crack_table_block, MADV_HUGEPAGE);
    madvise(quarn_crack_rotated_block, sizeof quarn_crack_rotated_block, MADV_HUGEPAGE);
    for (int i = 0; i < crack_registration_count; i++)
        crack_register(&crack_registrations[i]);
    crack_ready.store(true, std::memory_order_release);
}

} // namespace

void crack_init(void)
{
    if (crack_ready.load(std::memory_order_acquire)) return;
    std::call_once(crack_once, build_tables);
}

uint32_t turbo_id(uint32_t word)
{
    crack_init();
    return crack_table[crack_index(word)];
}

const char *turbo_id_name(uint32_t kind)
{
    crack_init();
    return kind < (uint32_t)CRACK_KINDS ? crack_names[kind] : "unknown";
}

int CRACK_IS_BRANCH(uint32_t word)
{
    crack_init();
    return (crack_outputs[turbo_id(word)] & CRACK_BRANCH) != 0;
}

int is_basicblock_terminator(xframe *, uint32_t word, uint32_t kind)
{
    if (kind >= KIND_B && kind <= KIND_BLA) return 1;
    switch (kind) {
    case KIND_MTMSR:
    case KIND_MTMSRD:
    case KIND_RFID:
    case KIND_SC:
        return 1;
    default:
        return CRACK_IS_BRANCH(word);
    }
}
