// Page translations: making one (the frame prologue, each slot's prologue and operation code, the
// page end), entering and freeing it, and its accessors.
#include "translator/xframe.h"

#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "processor/run/modes.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/utils_mmap.h"
#include "translator/pturbo_locks.h"
#include "translator/crack.h"
#include "translator/disassembler.h"
#include "translator/emat.h"
#include "translator/fp_dispatch.h"
#include "translator/frame.h"
#include "translator/hooks/external_decoders.h"
#include "translator/jit_stubs.h"
#include "translator/page_dispatch.h"
#include "translator/pturbo_engine.h"
#include "translator/tt_triggers.h"
#include "translator/x86/branches.h"
#include "translator/x86/guest_state.h"
#include "translator/x86/host_regs.h"
#include "translator/x86/prologues.h"

int64_t xframe_new_count = 0;
int64_t xframe_free_count = 0;

namespace
{

// Translations are cut one after another from large regions backed by transparent huge pages
// where the host offers them: a translation uses some tens of kilobytes of its code buffer, and
// each small page it touches in a mapping of its own costs a host page fault. A translation gets
// the whole header and code buffer (XFRAME_MAPPING_SIZE) from the region's free end; once made, the
// region's free end moves to just behind its code. A region whose translations have all been freed
// starts again from its beginning when the current one is full. With every region in use, a
// translation gets a mapping of its own, as before.
//
// The counted mappings (utils_mapping_count, utils_mapped_bytes; the mapping limit zaps on them)
// go as if every translation had a mapping of its own: a freed translation's mapping is kept as
// one of up to 64 spares for the next translation, and only one freed beyond that is unmapped.
constexpr int XFRAME_SPARES = 64;
constexpr uint64_t XFRAME_REGION_SIZE = 32ull << 20;
constexpr int XFRAME_REGIONS = 8;
constexpr uint64_t XFRAME_ALIGN = 64;

struct XframeRegion {
    uint8_t *base; // null until first needed; XFRAME_REGION_SIZE bytes
    uint8_t *free; // where the next translation's header goes
    int32_t live;  // translations in the region not yet freed
};

XframeRegion xframe_regions[XFRAME_REGIONS];
int xframe_current = -1;     // the region new translations come from
int xframe_spare_tokens = 0; // counted mappings kept as spares
pturbo_lock_s xframe_region_lock{0, "xframe regions"};

// Maps a region, aligned to the huge page size.
uint8_t *map_region(void)
{
    return static_cast<uint8_t *>(
        utils_map_huge_aligned(XFRAME_REGION_SIZE, PROT_READ | PROT_WRITE | PROT_EXEC));
}

bool has_room(const XframeRegion &r)
{
    return r.base && (uint64_t)(r.base + XFRAME_REGION_SIZE - r.free) >= XFRAME_MAPPING_SIZE;
}

// The region a translation lies in, or -1 for one with a mapping of its own.
int region_of(const void *mapping)
{
    const uint8_t *p = static_cast<const uint8_t *>(mapping);
    for (int i = 0; i < XFRAME_REGIONS; i++)
        if (xframe_regions[i].base && p >= xframe_regions[i].base &&
            p < xframe_regions[i].base + XFRAME_REGION_SIZE)
            return i;
    return -1;
}

// Room for a translation at the free end of a region: the current one, else an empty or a new one.
void *take_from_regions(void)
{
    if (xframe_current < 0 || !has_room(xframe_regions[xframe_current])) {
        int chosen = -1;
        for (int i = 0; i < XFRAME_REGIONS && chosen < 0; i++)
            if (xframe_regions[i].base && xframe_regions[i].live == 0) chosen = i;
        for (int i = 0; i < XFRAME_REGIONS && chosen < 0; i++) {
            if (xframe_regions[i].base) continue;
            xframe_regions[i].base = map_region();
            if (xframe_regions[i].base) chosen = i;
            break;
        }
        if (chosen < 0) return nullptr;
        xframe_regions[chosen].free = xframe_regions[chosen].base;
        xframe_current = chosen;
    }
    XframeRegion &r = xframe_regions[xframe_current];
    r.live++;
    return r.free;
}

void *take_mapping(void)
{
    pturbo_spin_lock(&xframe_region_lock);
    if (xframe_spare_tokens > 0) {
        xframe_spare_tokens--;
    } else {
        __atomic_add_fetch(&utils_mapping_count, 1, __ATOMIC_RELAXED);
        __atomic_add_fetch(&utils_mapped_bytes, (int64_t)XFRAME_MAPPING_SIZE, __ATOMIC_RELAXED);
    }
    void *mapping = take_from_regions();
    pturbo_spin_unlock(&xframe_region_lock);
    if (mapping) return mapping;
    mapping = mmap(nullptr, XFRAME_MAPPING_SIZE, PROT_READ | PROT_WRITE | PROT_EXEC,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping != MAP_FAILED) return mapping;
    sim_error("can't allocate %s (%d bytes)\n", "xframe_new", (int)XFRAME_MAPPING_SIZE);
    return nullptr;
}

// A made translation keeps only the bytes up to the end of its code.
void settle_mapping(xframe *x)
{
    pturbo_spin_lock(&xframe_region_lock);
    const int i = region_of(x);
    if (i >= 0 && i == xframe_current) {
        const uint64_t end = (sink_xpc(&x->code_sink) + XFRAME_ALIGN - 1) & ~(XFRAME_ALIGN - 1);
        uint8_t *after = reinterpret_cast<uint8_t *>(end);
        if (after > xframe_regions[i].free) xframe_regions[i].free = after;
    }
    pturbo_spin_unlock(&xframe_region_lock);
}

void give_mapping(void *mapping)
{
    pturbo_spin_lock(&xframe_region_lock);
    if (xframe_spare_tokens >= XFRAME_SPARES) {
        __atomic_sub_fetch(&utils_mapping_count, 1, __ATOMIC_RELAXED);
        __atomic_sub_fetch(&utils_mapped_bytes, (int64_t)XFRAME_MAPPING_SIZE, __ATOMIC_RELAXED);
    } else {
        xframe_spare_tokens++;
    }
    const int i = region_of(mapping);
    if (i >= 0) xframe_regions[i].live--;
    pturbo_spin_unlock(&xframe_region_lock);
    if (i < 0) munmap(mapping, XFRAME_MAPPING_SIZE);
}

// Whether an external decoder is registered on the machine's first thread (asked once per page).
bool decoders_registered(GenericMachine *machine)
{
    ThreadState *thread = machine ? GenericMachine__Thread(machine, 0) : nullptr;
    return thread && thread->decoders;
}

constexpr int DEBUG_CATEGORY_LISTING = 107;

GenericMachine *machine_of(const xframe *x)
{
    return x->chip ? x->chip->machine : nullptr;
}

// The whole page, slot by slot; block is the distance between budget tests.
void translate_page(xframe *x, uint32_t block)
{
    sink *s = xframe_sink(x);
    GenericMachine *machine = machine_of(x);
    x->cursor = x->frame->host;
    memcpy(x->words, reinterpret_cast<const void *>(x->frame->host), sizeof x->words);
    const uint64_t listing_start = sink_xpc(s);
    const bool decoders = decoders_registered(machine);
    MCM *chip = xframe_mcm(x);
    const bool pc_triggers = tt_any_pctriggers(chip);
    // get_ins's byte order, the same for every word of the page.
    const uint32_t mode = machine ? machine->mode : 0;
    const bool stored_order =
        (mode == MODE_TURBO || mode == MODE_PTURBO || mode == MODE_NAMELESS) && x->frame->little_endian;
    jit_start_frame(x);

    uint32_t c = 1;
    for (int slot = 0; slot < XFRAME_SLOTS; slot++) {
        // The word as kept: what the code is made from is what the checks compare with.
        const uint32_t stored = x->words[slot];
        const uint32_t w = stored_order ? stored : __builtin_bswap32(stored);
        const uint32_t kind = crack_table[crack_index(w)];
        bool block_start = crack_kind_ends_block(kind);
        if (!block_start && --c == 0) block_start = true;
        int32_t count = -1;
        if (block_start) {
            count = (int32_t)block;
            c = block;
        }
        x->entry[slot] = sink_xpc(s);
        if (kind == KIND_UNKNOWN && !fp_vector_takes_kindless(w) && jit_unknown_word_slot(x, w, count)) {
            x->cursor += 4;
            continue;
        }
        jit_start_inst(x, w, kind, count);
        if (decoders && external_decoders_exist(machine, w)) {
            jit_exit_mode(x);
        } else {
            const uint64_t pa = x->frame->pa + 4ull * (uint64_t)slot;
            if (!pc_triggers || !tt_has_pctriggers(chip, pa) || tt_handle_pctriggers(x, w, (uint32_t)slot))
                translate_operation(x, w, kind);
        }
        jit_end_inst(x, w);
        x->cursor += 4;
    }
    x->entry[XFRAME_SLOTS] = sink_xpc(s);
    jit_end_frame(x);

    if (debug_state[DEBUG_CATEGORY_LISTING] >= 1) {
        jit_show_range(listing_start, x->entry[0]);
        for (int slot = 0; slot < XFRAME_SLOTS; slot++) {
            dis_guest_word(x->frame->host + 4ull * (uint64_t)slot, x->frame->little_endian);
            jit_show_range(x->entry[slot], x->entry[slot + 1]);
        }
    }
}

} // namespace

xframe *xframe_new(MCM *chip, frame_s *frame, int machine64, int mode64, uint32_t block)
{
    if (!frame) return nullptr;
    // The operation kinds and the stub area are made for the first translation, not at start-up.
    crack_init();
    jit_init(1);
    void *mapping = take_mapping();
    if (!mapping) return nullptr;
    if (frame->little_endian)
        jit_init_set_LE_memory();
    else
        jit_init_set_BE_memory();

    auto *x = static_cast<xframe *>(mapping);
    x->frame = frame;
    x->chip = chip;
    x->mapping_size = XFRAME_MAPPING_SIZE;
    x->profile = nullptr;
    sink_init(&x->code_sink, reinterpret_cast<void *>(xframe_code(x)), XFRAME_CODE_SIZE);
    x->machine64 = machine64;
    x->mode64 = mode64;
    frame->regtrigger_flush = 0;

    xmm_exhausted = 0;
    jcc_out_of_reach = 0;
    translate_page(x, block ? block : 1);
    settle_mapping(x);
    xframe_new_count++;
    if (x->code_sink.overflow || xmm_exhausted || jcc_out_of_reach) {
        // The code is wrong (bytes dropped, a jump or a register missing): never enter it.
        xframe_free(x);
        frame->untranslatable = 1;
        return nullptr;
    }
    return x;
}

void xframe_free(xframe *x)
{
    if (!x) return;
    give_mapping(x);
    xframe_free_count++;
}

namespace
{
// Translations dropped while translated code may be running in them, freed once none can be.
std::vector<xframe *> retired;
int32_t retired_count = 0;
pturbo_lock_s retired_lock{0, "retired translations"};
} // namespace

void xframe_retire(xframe *x)
{
    if (!x) return;
    if (!__atomic_load_n(&pturbo_execution_mode, __ATOMIC_ACQUIRE) && !turbo_running_thread) {
        xframe_free(x);
        return;
    }
    pturbo_spin_lock(&retired_lock);
    retired.push_back(x);
    __atomic_store_n(&retired_count, (int32_t)retired.size(), __ATOMIC_RELEASE);
    pturbo_spin_unlock(&retired_lock);
}

void xframe_free_retired(void)
{
    if (__atomic_load_n(&retired_count, __ATOMIC_ACQUIRE) == 0) return;
    std::vector<xframe *> now;
    pturbo_spin_lock(&retired_lock);
    now.swap(retired);
    __atomic_store_n(&retired_count, 0, __ATOMIC_RELEASE);
    pturbo_spin_unlock(&retired_lock);
    for (xframe *x : now)
        xframe_free(x);
}

uint64_t xframe_bias(xframe *x)
{
    return x ? reinterpret_cast<uint64_t>(x) - reinterpret_cast<uint64_t>(EMAT_GET_BIAS()) : 0;
}

xframe *xframe_unbias(uint64_t biased)
{
    return biased ? reinterpret_cast<xframe *>(biased + reinterpret_cast<uint64_t>(EMAT_GET_BIAS()))
                  : nullptr;
}

uint32_t xframe_entry(xframe *x, ThreadState *thread, uint64_t pc, uint32_t budget, void *data_emat,
                      void *bias, void *fetch_emat)
{
    using code_fn = uint32_t (*)(ThreadState *, uint64_t, uint32_t, void *, void *, void *);
    auto code = reinterpret_cast<code_fn>(xframe_code(x));
    return code(thread, x->entry[(pc & 0xFFF) / 4], budget, data_emat, bias, fetch_emat);
}

bool xframe_words_unchanged(const xframe *x, uint64_t offset, uint64_t length)
{
    if (offset >= sizeof x->words || length == 0) return true;
    if (length > sizeof x->words - offset) length = sizeof x->words - offset;
    const auto *kept = reinterpret_cast<const uint8_t *>(x->words) + offset;
    const auto *now = reinterpret_cast<const uint8_t *>(x->frame->host) + offset;
    return memcmp(kept, now, length) == 0;
}

uint32_t get_ins(xframe *x, uint64_t host_address)
{
    // A word of the page being translated is the kept one, which its code is made from.
    const uint64_t offset = x->frame ? host_address - x->frame->host : ~0ull;
    uint32_t stored =
        offset < sizeof x->words ? x->words[offset / 4] : *reinterpret_cast<const uint32_t *>(host_address);
    GenericMachine *machine = machine_of(x);
    uint32_t mode = machine ? machine->mode : 0;
    bool translated_mode = mode == MODE_TURBO || mode == MODE_PTURBO || mode == MODE_NAMELESS;
    if (translated_mode && x->frame && x->frame->little_endian) return stored;
    return __builtin_bswap32(stored);
}

int xframe_is_standalone(xframe *x)
{
    GenericMachine *machine = machine_of(x);
    if (!machine || !machine->turbo_standalone) return 0;
    if (machine->memory_alloc_size == 0) return 1;
    static bool warned = false;
    if (!warned) {
        warned = true;
        sim_warning(2, "trying to be turbo standalone when memory_alloc_size = 0x%016lX",
                    (unsigned long)machine->memory_alloc_size);
    }
    return 0;
}

int xframe_is_debug(xframe *x)
{
    GenericMachine *machine = machine_of(x);
    return machine ? machine->turbo_debug : 0;
}

int xframe_is_dynamic_debug(xframe *x)
{
    GenericMachine *machine = machine_of(x);
    return machine ? machine->turbo_dynamic_debug : 0;
}

int xframe_is_mftb(xframe *x)
{
    GenericMachine *machine = machine_of(x);
    return machine ? machine->turbo_mftb : 0;
}

int xframe_is_pturbo(xframe *x)
{
    GenericMachine *machine = machine_of(x);
    return machine && machine->mode == MODE_PTURBO;
}

uint64_t xframe_ma(const xframe *x)
{
    return x->frame ? x->frame->host : 0;
}

void XFRAME_KIPS(void)
{
    SIM_PRINT("===== xframe ======\n");
    if (xframe_new_count) {
        SIM_PRINT("    xframe_new  = %ld\n", (long)xframe_new_count);
        xframe_new_count = 0;
    }
    if (xframe_free_count) {
        SIM_PRINT("    xframe_free (xflush) = %ld\n", (long)xframe_free_count);
        xframe_free_count = 0;
    }
}
