// Instruction cracking: the tables, their registration and the lookups.
#include "translator/crack.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

uint32_t crack_table[CRACK_TABLE_ENTRIES];
const char *crack_names[CRACK_KINDS];
int32_t crack_rio[CRACK_KINDS];
uint64_t crack_inputs[CRACK_KINDS];
uint64_t crack_outputs[CRACK_KINDS];
uint16_t crack_rotated[CRACK_TABLE_ENTRIES];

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
    // combination of the free bits.
    const uint32_t free_bits = ~fixed & 0x7FF;
    uint32_t combination = 0;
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
        crack_rio[r->kind] = r->rio;
        crack_inputs[r->kind] = r->inputs;
        crack_outputs[r->kind] = r->outputs;
    } while (combination != 0);
}

namespace
{

void build_tables(void)
{
    for (const char *&name : crack_names)
        name = "unknown";
    for (int i = 0; i < crack_unregistered_count; i++)
        crack_names[crack_unregistered_names[i].kind] = crack_unregistered_names[i].name;
    memset(crack_table, 0, sizeof crack_table);
    for (int i = 0; i < crack_registration_count; i++)
        crack_register(&crack_registrations[i]);
    for (uint32_t index = 0; index < (uint32_t)CRACK_TABLE_ENTRIES; index++)
        crack_rotated[(index & 0x7FF) << 6 | index >> 11] = (uint16_t)crack_table[index];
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
