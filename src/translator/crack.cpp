// Instruction cracking: the tables, their registration and the lookups.
#include "translator/crack.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "translator/jit_stubs.h"

// crack_table, crack_rotated and the four string-stub tables of the stub area (896 KB, most of it
// written when they are built) lie together at the start of one block aligned to a huge page, so
// that the host backs them with one huge page instead of one each or hundreds of small ones.
constexpr size_t TABLE_HUGE_PAGE = 2u << 20;
constexpr size_t CRACK_TABLE_BYTES = sizeof(uint32_t) * CRACK_TABLE_ENTRIES;
constexpr size_t CRACK_ROTATED_BYTES = sizeof(uint16_t) * CRACK_TABLE_ENTRIES;
constexpr size_t STRING_TABLE_BYTES = sizeof(uint64_t) * JIT_STRING_REGISTERS * JIT_STRING_LENGTHS;
static_assert(CRACK_TABLE_BYTES == 524288 && CRACK_ROTATED_BYTES == 262144 && STRING_TABLE_BYTES == 32768,
              "the symbol offsets and sizes below");
static_assert(CRACK_TABLE_BYTES + CRACK_ROTATED_BYTES + 4 * STRING_TABLE_BYTES <= TABLE_HUGE_PAGE,
              "the tables fit their block");
extern "C" {
alignas(TABLE_HUGE_PAGE) uint8_t quarn_translator_table_block[TABLE_HUGE_PAGE];
}
// The tables' symbols name their places in the block.
asm(".globl crack_table\n"
    ".type crack_table, @object\n"
    ".set crack_table, quarn_translator_table_block\n"
    ".size crack_table, 524288\n"
    ".globl crack_rotated\n"
    ".type crack_rotated, @object\n"
    ".set crack_rotated, quarn_translator_table_block + 524288\n"
    ".size crack_rotated, 262144\n"
    ".globl lsw_stubs\n"
    ".type lsw_stubs, @object\n"
    ".set lsw_stubs, quarn_translator_table_block + 786432\n"
    ".size lsw_stubs, 32768\n"
    ".globl lsd_stubs\n"
    ".type lsd_stubs, @object\n"
    ".set lsd_stubs, quarn_translator_table_block + 819200\n"
    ".size lsd_stubs, 32768\n"
    ".globl stsd_stubs\n"
    ".type stsd_stubs, @object\n"
    ".set stsd_stubs, quarn_translator_table_block + 851968\n"
    ".size stsd_stubs, 32768\n"
    ".globl stsw_stubs\n"
    ".type stsw_stubs, @object\n"
    ".set stsw_stubs, quarn_translator_table_block + 884736\n"
    ".size stsw_stubs, 32768\n");
static_assert(sizeof crack_table == CRACK_TABLE_BYTES && sizeof crack_rotated == CRACK_ROTATED_BYTES &&
                  sizeof lsw_stubs == STRING_TABLE_BYTES && sizeof lsd_stubs == STRING_TABLE_BYTES &&
                  sizeof stsd_stubs == STRING_TABLE_BYTES && sizeof stsw_stubs == STRING_TABLE_BYTES,
              "the symbol sizes above");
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
    // The per-kind tables have CRACK_KINDS entries: a kind past them names no entry and is refused.
    if (r->kind >= CRACK_KINDS) {
        fprintf(stderr, "Crack table error, kind %d of %s is past the last kind %d\n", (int)r->kind,
                name_or_null(r->name), CRACK_KINDS - 1);
        return;
    }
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
    // crack_table and crack_rotated start as zeros (static storage) and are built once.
    crack_table_block_advise();
    for (int i = 0; i < crack_registration_count; i++)
        crack_register(&crack_registrations[i]);
    crack_ready.store(true, std::memory_order_release);
}

} // namespace

void crack_table_block_advise(void)
{
    // A hint, given before the block's first write: without it the tables fault in page by page.
    static std::once_flag once;
    std::call_once(once, [] { madvise(quarn_translator_table_block, TABLE_HUGE_PAGE, MADV_HUGEPAGE); });
}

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
