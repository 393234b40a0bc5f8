// Translated-page tables: frames by host page, their flushes and the machine-wide drops.
#include "translator/page_tables.h"

#include "exec/hooks/engines.h"
#include "exec/hooks/translator_triggers.h"

#include <sched.h>
#include <sys/mman.h>

#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "processor/run/modes.h"
#include "runtime/message.h"
#include "runtime/utils_mmap.h"
#include "translator/emat.h"
#include "translator/callouts.h"
#include "translator/frame.h"

// Finds translated frames by host address in a hashed table and drops their translations when the
// code they came from may have changed. Droppers end in frame_drop_xlate, which leaves the frame
// linked in its chain; they reach it either by ipt_lookup for one page or by a walk over the
// chains marked as used. Insertion in ipt_lookup sets the marks that for_used_chains follows, so a
// chain filled any other way would be missed by flushes. In PTURBO mode a chain's lock covers its
// links during a lookup or a visit, and is released before ipt_lookup's caller gets the frame.
int64_t turbo_xlate_flushes = 0;

namespace
{

constexpr uint64_t PAGE_MASK = ~0xFFFull;

// Host address bits 12 to 31 pick the chain: 0x7F1234567000 gives 0x34567. Pages 4 GB apart share
// a chain, so a lookup must still compare the frame's own host address.
inline uint32_t chain_of(uint64_t host)
{
    return (uint32_t)((host >> 12) & (IPT_CHAINS - 1));
}

bool parallel_mode(ipt *table)
{
    MCM *chip = table->chip;
    return chip && chip->machine && chip->machine->mode == MODE_PTURBO;
}

// A chain's lock, taken only while the machine runs in PTURBO mode.
class ChainLock
{
  public:
    // The mode is read once and remembered as word_, so the destructor releases exactly what was
    // taken here even if the mode changes in between. The lock is not recursive: taking the same
    // chain twice in one thread would spin forever.
    ChainLock(ipt *table, uint32_t chain) : word_(parallel_mode(table) ? &table->locks[chain] : nullptr)
    {
        if (!word_) return;
        int32_t free = 0;
        while (!__atomic_compare_exchange_n(word_, &free, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            // A failed exchange stores the value it saw, 1, into free; without this reset the next
            // try would match a held lock and enter.
            free = 0;
            sched_yield();
        }
    }
    ~ChainLock()
    {
        if (word_) __atomic_store_n(word_, 0, __ATOMIC_RELEASE);
    }
    ChainLock(const ChainLock &) = delete;
    ChainLock &operator=(const ChainLock &) = delete;

  private:
    volatile int32_t *word_;
};

MemoryMap *chip_memory_map(MCM *chip)
{
    return chip && chip->mbus ? chip->mbus->memory_map : nullptr;
}

// Chips without a memory map are skipped but still count in the result.
int32_t flush_machine(GenericMachine *machine, int (*predicate)(frame_s *))
{
    if (!machine) return 0;
    // Every task of the parallel mode stops first: they start again under the new setting.
    pturbo_zap_all_threads_now("turbo_xlate_flush");
    for (uint32_t i = 0; i < machine->num_mcms; i++) {
        MemoryMap *memory = chip_memory_map(GenericMachine__GetMCM(machine, (int32_t)i));
        if (memory) ipt_xflush_frames(memory->page_table, predicate);
    }
    return (int32_t)machine->num_mcms;
}

// Calls visit(chain) for each chain whose used bit is set, in chain order, while it answers true.
template <typename Visit>
void for_used_chains(ipt *table, Visit visit)
{
    // Each group covers 4096 chains: a bit in used_words names a word of used, and a bit there
    // names a chain. Chain 214375 is group 52, bit 21, so word 3349, bit 39. The walk works on
    // copies of the words, so a bit set after its word was loaded is not visited.
    for (uint32_t group = 0; group < IPT_CHAINS / 4096; group++) {
        for (uint64_t words = __atomic_load_n(&table->used_words[group], __ATOMIC_RELAXED); words;
             words &= words - 1) {
            const uint32_t word = group * 64 + (uint32_t)__builtin_ctzll(words);
            for (uint64_t bits = __atomic_load_n(&table->used[word], __ATOMIC_RELAXED); bits; bits &= bits - 1)
                if (!visit(word * 64 + (uint32_t)__builtin_ctzll(bits))) return;
        }
    }
}

} // namespace

namespace
{
// The table of the last map freed, back in its first state, for the next map.
void *spare_table = nullptr;

// Clears the used bits of a table without frames; false when a chain still holds one.
bool reset_used_chains(ipt *table)
{
    // frames leaves out the set-aside frames, so that list is checked separately.
    if (table->frames != 0 || table->set_aside) return false;
    bool empty = true;
    for_used_chains(table, [&](uint32_t chain) {
        empty = !table->chains[chain];
        return empty;
    });
    if (!empty) return false;
    for (uint32_t group = 0; group < IPT_CHAINS / 4096; group++) {
        // Only words named by used_words can be non-zero, so used is cleared through it before the
        // group's own word is zeroed.
        for (uint64_t words = table->used_words[group]; words; words &= words - 1)
            table->used[group * 64 + (uint32_t)__builtin_ctzll(words)] = 0;
        table->used_words[group] = 0;
    }
    return true;
}
} // namespace

ipt *ipt_new(MCM *chip)
{
    // Zero-filled (a freed table is put back so): every chain empty and every lock free without
    // touching the pages.
    auto *table = static_cast<ipt *>(utils_spare_take(&spare_table));
    if (!table) table = static_cast<ipt *>(utils_mmap("ipt_new", sizeof(ipt), PROT_READ | PROT_WRITE, 1, nullptr));
    // The chip is the one field that needs setting in an all-zero table.
    if (table) table->chip = chip;
    return table;
}

void ipt_free(ipt *table)
{
    if (!table) return;
    // Frames go first, since reset_used_chains accepts only an empty table; one that fails the
    // test is unmapped instead of kept as the spare.
    ipt_remove_frames(table);
    table->chip = nullptr;
    if (reset_used_chains(table))
        utils_spare_keep(&spare_table, table, sizeof(ipt));
    else
        utils_unmap(table, sizeof(ipt));
}

MCM *ipt_mcm(ipt *table)
{
    return table ? table->chip : nullptr;
}

frame_s *ipt_lookup(ipt *table, uint64_t host, int create, int unlink, AXD *axd)
{
    if (!table) return nullptr;
    const uint32_t chain = chain_of(host);
    ChainLock lock(table, chain);
    frame_s **link = &table->chains[chain];
    for (; *link; link = &(*link)->next) {
        frame_s *frame = *link;
        // The subtraction is unsigned, so an address below the frame wraps to a huge value and one
        // comparison tests both ends: for a frame at 0x5000, 0x5FFC gives 0xFFC and matches, while
        // 0x4FFC does not.
        if (host - frame->host >= 4096) continue;
        if (unlink) {
            *link = frame->next;
            frame->next = table->set_aside;
            // The frame stays allocated, so the returned pointer remains usable, but later lookups
            // no longer find it.
            table->set_aside = frame;
            __atomic_sub_fetch(&table->frames, 1, __ATOMIC_RELAXED);
        }
        return frame;
    }
    if (!create) return nullptr;
    frame_s *frame = frame_new(table, axd ? axd->pa : 0, host);
    if (!frame) return nullptr;
    frame->little_endian = axd && axd->le ? 1 : 0;
    frame->next = table->chains[chain];
    table->chains[chain] = frame;
    // The chain lock is not enough here: 64 chains share this word, and other threads may hold
    // their locks, hence the atomic operations on the bits and the count.
    __atomic_or_fetch(&table->used[chain / 64], 1ull << (chain % 64), __ATOMIC_RELAXED);
    __atomic_or_fetch(&table->used_words[chain / 4096], 1ull << (chain / 64 % 64), __ATOMIC_RELAXED);
    __atomic_add_fetch(&table->frames, 1, __ATOMIC_RELAXED);
    return frame;
}

void ipt_xflush_frames(ipt *table, int (*predicate)(frame_s *frame))
{
    if (!table) return;
    int64_t seen = 0;
    const int64_t frames = table->frames;
    if (frames <= 0) return;
    for_used_chains(table, [&](uint32_t chain) {
        // Marks outlive their frames, so an empty chain is passed over before paying for its lock.
        if (!table->chains[chain]) return seen < frames;
        ChainLock lock(table, chain);
        for (frame_s *frame = table->chains[chain]; frame; frame = frame->next) {
            seen++;
            // The predicate runs with the chain's lock held, so in PTURBO mode it must not look up
            // a frame of the same chain.
            if (predicate(frame)) frame_drop_xlate(frame);
        }
        return seen < frames;
    });
}

void ipt_remove_frames(ipt *table)
{
    if (!table) return;
    if (table->frames <= 0) return;
    // The bits stay: a chain emptied here costs a look on the next walk, and a frame another host
    // thread adds meanwhile keeps its bit.
    for_used_chains(table, [&](uint32_t chain) {
        ChainLock lock(table, chain);
        while (frame_s *frame = table->chains[chain]) {
            // The frame is unlinked before it is freed, so the chain head never points at released
            // memory.
            table->chains[chain] = frame->next;
            __atomic_sub_fetch(&table->frames, 1, __ATOMIC_RELAXED);
            frame_free(frame);
        }
        return table->frames > 0;
    });
    while (frame_s *frame = table->set_aside) {
        table->set_aside = frame->next;
        frame_free(frame);
    }
}

int unconditional_flush_lambda(frame_s *)
{
    return 1;
}

int regtriggers_flush_lambda(frame_s *frame)
{
    return frame->regtrigger_flush;
}

int32_t turbo_xlate_flush(GenericMachine *machine)
{
    turbo_xlate_flushes++;
    return flush_machine(machine, unconditional_flush_lambda);
}

int32_t tt_regtrigger_xlate_flush(GenericMachine *machine)
{
    return flush_machine(machine, regtriggers_flush_lambda);
}

void turbo_xlate_flush_for_pa(uint64_t physical_address, ipt *table, MemoryClient *client)
{
    if (!table) {
        translator_warning("Ignoring attempt to flush frame at 0x%016lX, which does not have an IPT",
                           (unsigned long)physical_address);
        return;
    }
    uint8_t *host = Resolve_Mapped_Memory(client, physical_address & PAGE_MASK);
    if (!host) return;
    if (frame_s *frame = ipt_lookup(table, reinterpret_cast<uint64_t>(host), 0, 0, nullptr))
        frame_drop_xlate(frame);
}

void turbo_xlate_flush_written(uint64_t physical_address, uint64_t length, ipt *table, MemoryClient *client)
{
    if (!table || length == 0 || table->frames <= 0) return;
    const uint64_t end = physical_address + length;
    // A range that runs past the top of the address space is cut at the last address. The end is
    // kept inclusive so that the top page can be expressed.
    const uint64_t last = end < physical_address ? ~0ull : end - 1;
    for (uint64_t page = physical_address & PAGE_MASK;; page += 4096) {
        const uint64_t from = page > physical_address ? page : physical_address;
        // Eight bytes written at 0x1FFC end at 0x2003: the first page checks 4 bytes at offset
        // 0xFFC, the second 4 bytes at offset 0.
        const uint64_t to = (last & PAGE_MASK) == page ? last : page + 4095;
        uint8_t *host = Resolve_Mapped_Memory(client, page);
        frame_s *frame = host ? ipt_lookup(table, reinterpret_cast<uint64_t>(host), 0, 0, nullptr) : nullptr;
        // Translations survive a write that leaves the code bytes as they were.
        if (frame && !frame_code_unchanged(frame, from - page, to - from + 1)) frame_drop_xlate(frame);
        // The test comes before the step, because adding 4096 to the topmost page would wrap to 0
        // and the loop would not end.
        if (page >= (last & PAGE_MASK)) break;
    }
}

void turbo_interpreted(ThreadState *thread, uint64_t host_address)
{
    MemoryMap *memory = chip_memory_map(thread->mcm);
    ipt *table = memory ? memory->page_table : nullptr;
    if (!table || table->frames <= 0) return;
    frame_s *frame = ipt_lookup(table, host_address, 0, 0, nullptr);
    // Checks just the 4 bytes of the interpreted instruction word.
    if (frame && !frame_code_unchanged(frame, host_address & ~PAGE_MASK, 4)) frame_drop_xlate(frame);
}

// Drops nothing itself: it returns 1 when the cache block no longer matches the frame's code, and
// 0 when it matches or no frame exists.
uint64_t jit_do_icbi(ThreadState *thread, uint64_t, uint64_t host, uint64_t) noexcept
{
    MemoryMap *memory = chip_memory_map(thread->mcm);
    ipt *table = memory ? memory->page_table : nullptr;
    frame_s *frame = table ? ipt_lookup(table, host, 0, 0, nullptr) : nullptr;
    if (!frame) return 0;
    const GenericMachine *machine = thread->machine;
    const uint64_t block = machine && machine->cache_block_size ? machine->cache_block_size : 128;
    const uint64_t offset = host & ~PAGE_MASK;
    // The offset is rounded down to its block: 0x1A4 with 128-byte blocks checks 128 bytes from
    // 0x180.
    return frame_code_unchanged(frame, offset - offset % block, block) ? 0 : 1;
}

void EMAT_XFLUSH(MCM *chip, uint64_t host_address)
{
    MemoryMap *memory = chip_memory_map(chip);
    if (!memory) return;
    // Drops without comparing code bytes, unlike turbo_interpreted. A map without a table is fine,
    // as ipt_lookup then returns null.
    if (frame_s *frame = ipt_lookup(memory->page_table, host_address, 0, 0, nullptr)) frame_drop_xlate(frame);
}
