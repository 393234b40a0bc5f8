// Counted anonymous host mappings.
#include "runtime/utils_mmap.h"

#include <sys/mman.h>

#include "runtime/message.h"

int64_t utils_mapping_count = 0;
int64_t utils_mapped_bytes = 0;

namespace
{
// PTURBO workers map pages too (overflow pages, translation tables): count atomically.
void count_mapping(size_t size, int sign)
{
    // The sign is 1 for a new mapping and -1 for a removed one. Relaxed order is enough for plain
    // tallies, but the two updates are separate, so a reader may see one without the other.
    __atomic_add_fetch(&utils_mapping_count, sign, __ATOMIC_RELAXED);
    __atomic_add_fetch(&utils_mapped_bytes, sign * (int64_t)size, __ATOMIC_RELAXED);
}

// A counted mapping: the address, else the error and the fallback.
void *counted(const char *name, size_t size, void *address, void *fallback)
{
    // Counted before the result is looked at, so a failed request raises the tallies as well.
    count_mapping(size, 1);
    if (address) return address;
    sim_error("can't allocate %s (%d bytes)\n", name ? name : "", (int)size);
    return fallback;
}
} // namespace

void *utils_mmap(const char *name, size_t size, int protection, int commit, void *fallback)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (!commit) flags |= MAP_NORESERVE;
    void *address = mmap(nullptr, size, protection, flags, -1, 0);
    // mmap reports failure as MAP_FAILED, not null, while counted tests for null.
    return counted(name, size, address == MAP_FAILED ? nullptr : address, fallback);
}

void utils_unmap(void *address, size_t size)
{
    if (!address) return;
    // The size must be the one given when mapping, or the byte tally drifts.
    count_mapping(size, -1);
    munmap(address, size);
}

void *utils_spare_take(void **place)
{
    // The exchange empties the place in one step, so two threads cannot take the same mapping. Its
    // acquire half pairs with the release in utils_spare_keep, making the table's contents visible
    // to the taker.
    return __atomic_exchange_n(place, nullptr, __ATOMIC_ACQ_REL);
}

void utils_spare_keep(void **place, void *address, size_t size)
{
    if (!address) return;
    void *empty = nullptr;
    // Stores only into an empty place. A kept mapping stays counted; one that finds the place
    // occupied is unmapped and uncounted, so the caller gives up the address either way.
    if (!__atomic_compare_exchange_n(place, &empty, address, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        utils_unmap(address, size);
}

namespace
{
constexpr size_t HUGE_PAGE = 2u << 20;

size_t huge_length(size_t size)
{
    // Rounds up to whole huge pages: 3 MB becomes 4 MB, and 2 MB stays.
    return (size + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
}
} // namespace

void *utils_map_huge_aligned(size_t size, int protection)
{
    const size_t length = huge_length(size);
    // mmap aligns only to small pages; one extra huge page guarantees an aligned stretch of the
    // full length inside.
    const size_t with_slack = length + HUGE_PAGE;
    void *raw = mmap(nullptr, with_slack, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
    // Trims both ends. For a 2 MB length starting 1 MB past a boundary, 4 MB are mapped, 1 MB is
    // cut in front and 1 MB behind. An aligned start cuts nothing in front and 2 MB behind.
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t tail = start + with_slack - (aligned + length);
    if (tail) munmap(reinterpret_cast<void *>(aligned + length), tail);
    madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE); // a hint: failure changes nothing
    return reinterpret_cast<void *>(aligned);
}

void *utils_mmap_huge(const char *name, size_t size, int protection, void *fallback)
{
    // The tally takes the requested size, not the rounded one, and utils_unmap_huge subtracts the
    // same.
    return counted(name, size, utils_map_huge_aligned(size, protection), fallback);
}

int utils_protect_huge(void *address, size_t size, int protection)
{
    return mprotect(address, huge_length(size), protection);
}

void utils_unmap_huge(void *address, size_t size)
{
    if (!address) return;
    count_mapping(size, -1);
    // Rounded as at mapping time, so the last huge page goes too.
    munmap(address, huge_length(size));
}
