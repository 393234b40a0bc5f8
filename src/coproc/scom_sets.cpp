// The chip's plain SCOM register sets (see scom_sets.h).
#include "coproc/scom_sets.h"

#include <cstring>

#include "processor/records/mcm.h"

namespace
{

// Keeps several sets of 64-bit registers and translates sparse register indexes into dense array
// slots. Each set has a constant map of index ranges, and the public read and write functions
// merely pair a set with its map for the shared templates. A write merges the value under the
// range's mask, while a read returns the stored word as it is. The same index can occur in more
// than one map, so the caller must choose the set: 0x040 is slot 3 for the PHBs, slot 5 for PCIe
// and slot 0 for NX.
constexpr uint64_t ALL = ~0ULL;

// Registers first..last of a set live in consecutive slots from slot; a write takes the mask's
// bits of the value.
struct ScomRange {
    // Both ends are inclusive, and a single register has first equal to last.
    uint32_t first;
    uint32_t last;
    // Slot of the first register; the range fills last - first + 1 slots, which must stay inside
    // the set's regs array and clear of other ranges.
    uint32_t slot;
    // One mask serves the whole range, so neighbours with different writable bits need separate
    // entries.
    uint64_t mask;
};

// One unit takes nine slots, which is why the bases below advance the slot by 9. Index 0x41B falls
// in the second unit's range 0x41A to 0x41B, which starts at slot 10, and so lands in slot 11.
#define PHB_RANGES(base, slot)                                                                               \
    {base + 0x0A, base + 0x0A, slot + 0, 0xFFE0000000000000ULL},                                             \
        {base + 0x1A, base + 0x1B, slot + 1, 0xFFFFE00000000000ULL},                                         \
        {base + 0x40, base + 0x42, slot + 3, 0xFFFFFFFFFC000000ULL},                                         \
        {base + 0x43, base + 0x44, slot + 6, 0xFFFFFFFFC0000000ULL},                                         \
    {                                                                                                        \
        base + 0x45, base + 0x45, slot + 8, 0xF800000000000000ULL                                            \
    }
constexpr ScomRange PHB_MAP[] = {PHB_RANGES(0x000, 0), PHB_RANGES(0x400, 9), PHB_RANGES(0x800, 18)};

// One unit takes five slots: index 0x043 is the second unit's base + 3 and lands in slot 8.
#define PCIE_RANGES(base, slot)                                                                              \
    {base + 0, base + 1, slot + 0, 0x0000000000000FFFULL}, {base + 2, base + 2, slot + 2, ALL},              \
        {base + 3, base + 3, slot + 3, 0x8000000000000000ULL},                                               \
    {                                                                                                        \
        base + 4, base + 4, slot + 4, 0xFFFFF00000000000ULL                                                  \
    }
constexpr ScomRange PCIE_MAP[] = {PCIE_RANGES(0x00, 0), PCIE_RANGES(0x40, 5), PCIE_RANGES(0x80, 10)};
// These share the array of PCIE_MAP and continue after its last slot, 14. The map is separate, so
// pcie_scom_read does not find 0x00B but pcie_bottom_scom_read does.
constexpr ScomRange PCIE_BOTTOM_MAP[] = {
    {0x00B, 0x00B, 15, 0xFFFFFFFFFC000000ULL},
    {0x40B, 0x40B, 16, 0xFFFFFFFFFC000000ULL},
    {0x80B, 0x80B, 17, 0xFFFFFFFFFC000000ULL},
};

// The mask 0 of 0x043 to 0x052 makes those sixteen registers read-only: a write returns 1 but
// changes nothing.
constexpr ScomRange NX_MAP[] = {
    {0x040, 0x040, 0, 0x0000000000000200ULL},  {0x043, 0x052, 1, 0},
    {0x053, 0x053, 17, 0x8FFFFFFF80FFFFFFULL}, {0x08A, 0x08A, 18, 0x3FFE3F00B2000001ULL},
    {0x08B, 0x08B, 19, 0x3FFE3F00FFFFF801ULL}, {0x08C, 0x08C, 20, 0x3FFE3F00F8000001ULL},
    {0x08D, 0x08D, 21, 0x0003FFFFFFFFFF00ULL}, {0x08E, 0x08E, 22, 0xFFFFFFFF80000000ULL},
    {0x092, 0x092, 23, 0x000000000000FFFDULL}, {0x093, 0x093, 24, 0x00FFFFFF000F83FFULL},
    {0x800, 0x800, 25, 0xFFFFFFFFFFFC0000ULL}, {0x801, 0x802, 26, ALL},
    {0x803, 0x804, 28, 0xFFFFFFFFFFFFFF00ULL}, {0x805, 0x805, 30, 0xFFFFFFE0E0000000ULL},
    {0x806, 0x809, 31, 0x80000FFFFFFFFFFFULL}, {0x810, 0x81F, 35, ALL},
    {0x83F, 0x83F, 51, 0x8000000000000000ULL},
};

constexpr ScomRange ICP_MAP[] = {
    {0x9C0, 0x9C5, 0, 0xFFFFFFFFFC000000ULL},
    {0x9CA, 0x9CA, 6, 0xFFFFFFFE00000000ULL},
    {0x9CB, 0x9CC, 7, 0xFFFFFFFFFFFF0000ULL},
};

constexpr ScomRange AS_MAP[] = {
    {0x09E, 0x0A1, 0, ALL},  {0x0E2, 0x0E5, 4, ALL},  {0x0F2, 0x0F4, 8, ALL},
    {0x0FC, 0x0FE, 11, ALL}, {0x153, 0x154, 14, ALL},
};

// Scans the map in order and returns the first range that holds the index. The ranges of a map do
// not overlap, so their order does not affect the result. The slot is set only on a match.
template <size_t N> const ScomRange *find(const ScomRange (&map)[N], uint32_t index, uint32_t *slot)
{
    for (const ScomRange &range : map)
        if (index >= range.first && index <= range.last) {
            *slot = range.slot + (index - range.first);
            return &range;
        }
    return nullptr;
}

template <typename Set, size_t N>
int read_set(Set *set, const ScomRange (&map)[N], uint32_t index, uint64_t *value)
{
    uint32_t slot;
    // The set is tested first, and a miss returns before the uninitialised slot could be used.
    if (!set || !find(map, index, &slot)) return 0;
    *value = set->regs[slot];
    return 1;
}

template <typename Set, size_t N>
int write_set(Set *set, const ScomRange (&map)[N], uint32_t index, uint64_t value)
{
    uint32_t slot;
    const ScomRange *range = set ? find(map, index, &slot) : nullptr;
    if (!range) return 0;
    // Bits outside the mask keep their old value. Writing 0xFFFF to NX register 0x092, whose mask
    // is 0xFFFD, stores 0xFFFD in a cleared register.
    set->regs[slot] = (set->regs[slot] & ~range->mask) | (value & range->mask);
    return 1;
}

template <typename Set> void clear(Set *set)
{
    // The size covers the whole set because regs is an array member; with a pointer member, sizeof
    // would give only the pointer's size.
    if (set) memset(set->regs, 0, sizeof set->regs);
}

} // namespace

void phb_scom_init(MCM *chip)
{
    if (chip) clear(chip->phb_scom_regs);
}
void pcie_scom_init(MCM *chip)
{
    // Clears the bottom registers too, since they live in the same array.
    if (chip) clear(chip->pcie_scom_regs);
}
void nx_scom_init(MCM *chip)
{
    if (chip) clear(chip->nx_scom_regs);
}
void icp_scom_init(MCM *chip)
{
    if (chip) clear(chip->icp_scom_regs);
}
void as_scom_init(MCM *chip)
{
    if (chip) clear(chip->as_scom_regs);
}

int phb_scom_read(phb_scom_registers_s *set, uint32_t index, uint64_t *value)
{
    return read_set(set, PHB_MAP, index, value);
}
int pcie_scom_read(pcie_scom_registers_s *set, uint32_t index, uint64_t *value)
{
    return read_set(set, PCIE_MAP, index, value);
}
int pcie_bottom_scom_read(pcie_scom_registers_s *set, uint32_t index, uint64_t *value)
{
    return read_set(set, PCIE_BOTTOM_MAP, index, value);
}
int nx_scom_read(nx_scom_registers_s *set, uint32_t index, uint64_t *value)
{
    return read_set(set, NX_MAP, index, value);
}
int as_scom_read(as_scom_registers_s *set, uint32_t index, uint64_t *value)
{
    return read_set(set, AS_MAP, index, value);
}
int icp_scom_read(icp_scom_registers_s *set, uint32_t index, uint64_t *value)
{
    return read_set(set, ICP_MAP, index, value);
}

int phb_scom_write(phb_scom_registers_s *set, uint32_t index, uint64_t value)
{
    return write_set(set, PHB_MAP, index, value);
}
int pcie_scom_write(pcie_scom_registers_s *set, uint32_t index, uint64_t value)
{
    return write_set(set, PCIE_MAP, index, value);
}
int pcie_bottom_scom_write(pcie_scom_registers_s *set, uint32_t index, uint64_t value)
{
    return write_set(set, PCIE_BOTTOM_MAP, index, value);
}
int nx_scom_write(nx_scom_registers_s *set, uint32_t index, uint64_t value)
{
    return write_set(set, NX_MAP, index, value);
}
int as_scom_write(as_scom_registers_s *set, uint32_t index, uint64_t value)
{
    return write_set(set, AS_MAP, index, value);
}
int icp_scom_write(icp_scom_registers_s *set, uint32_t index, uint64_t value)
{
    return write_set(set, ICP_MAP, index, value);
}

void System_default_Glent_setting(void) {}
