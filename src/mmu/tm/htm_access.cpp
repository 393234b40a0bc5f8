// Transactional reads, writes and dcbz: while a thread of the machine is in a transaction the
// physical access paths come here. A thread in T keeps its data in its footprint; threads in S or N
// reach memory, and every access is checked against the footprints for conflicts.
#include <cstring>
#include <vector>

#include "decode/row_ids.h"
#include "memory/memory_map.h"
#include "mmu/tm/htm_failure.h"
#include "mmu/tm/htm_footprint.h"
#include "mmu/tm/htm_machine.h"
#include "mmu/tm/line_store.h"
#include "processor/config/option.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/htm.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/iop_registers.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/ppc_bits.h"
#include "decode/instr_info.h"
#include "runtime/message.h"

namespace
{

// Carries out reads, writes, block clears and tag accesses for threads that may be in a
// transaction. Each call takes a Context snapshot, then picks memory, the thread's footprint or
// both. The footprint is four parallel stores, main, loads, stores and tags, which share one line
// number, so a line found in main indexes the others too. Transactional stores stay in main, while
// suspended and ordinary stores go to memory. Failures are recorded on the thread, and accesses
// are reported through check so that other footprints can be tested for a collision.
constexpr uint64_t SIM_CTRL1_LOAD_RULE = 1ull << 56;
constexpr uint64_t ROW_LOAD_FLAGS = 0x100 | 0x20000;
constexpr uint32_t REASON_DISALLOWED = 3, REASON_OVERFLOW_ON_WRITE = 2;

// A snapshot taken at the start of an access. It is not refreshed when a failure is recorded
// midway, so t and s keep describing the state in which the access began.
struct Context {
    ThreadState *thread;
    htm_data *data;
    htm_cache *cache; // null when the thread has no footprint
    bool t, s;
};

Context context_of(IOPDesc *iop)
{
    Context c{};
    c.thread = iop->thread;
    c.data = htm_get_machine_state(c.thread->machine, iop);
    c.cache = htm_thread_cache(c.data, c.thread);
    // A footprint without its main store counts as none, so later code can test cache alone.
    if (c.cache && !c.cache->main) c.cache = nullptr;
    const uint64_t ts = c.thread->MSR.value & MSR_TS;
    c.t = ts == MSR_TS_TRANSACTIONAL;
    c.s = ts == MSR_TS_SUSPENDED;
    return c;
}

uint32_t extra(const Context &c, uint32_t reason)
{
    // The detailed reason is passed on only when the machine is set to report it; otherwise the
    // failure carries 0.
    return c.data && c.data->texasr_extra_info ? reason : 0;
}

int check(IOPDesc *iop, uint64_t paddr, int kind)
{
    return htm_check_touch_collision(iop, iop->thread->htm_thread_index, paddr, 0, kind);
}

// The access split where it crosses a footprint line: calls visit(paddr, length, offset).
template <typename Visit> void each_piece(const Context &c, uint64_t paddr, uint32_t size, Visit visit)
{
    // The masking below needs a power-of-two line size. With 128-byte lines, 4 bytes at 0x7E
    // become 2 bytes at 0x7E with offset 0 and 2 bytes at 0x80 with offset 2.
    const uint64_t line = c.data ? c.data->line_size : 128;
    uint32_t offset = 0;
    while (offset < size) {
        const uint64_t at = paddr + offset;
        const uint32_t room = (uint32_t)(line - (at & (line - 1)));
        const uint32_t length = room < size - offset ? room : size - offset;
        visit(at, length, offset);
        offset += length;
    }
}

void to_bytes(uint64_t value, uint32_t size, uint8_t *bytes)
{
    // Most significant byte first, the order in which the footprint holds data: 0x1234 in two
    // bytes becomes 12 34. from_bytes reverses this for sizes 1, 2, 4 and 8 and gives 0 for
    // others.
    for (uint32_t i = 0; i < size; i++)
        bytes[i] = (uint8_t)(value >> (8 * (size - 1 - i)));
}

uint64_t from_bytes(const uint8_t *bytes, uint32_t size)
{
    if (size != 1 && size != 2 && size != 4 && size != 8) return 0;
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; i++)
        value = value << 8 | bytes[i];
    return value;
}

void mark(cs_CacheStore_s *cs, int32_t line, uint64_t paddr, uint32_t length)
{
    // The loads and stores stores hold no data: a byte of 0xFF says that the byte at the same
    // place in main was loaded or stored.
    const std::vector<uint8_t> ones(length, 0xFF);
    cs_WritePartial(cs, line, paddr, paddr, ones.data(), length);
    cs_SetState(cs, line, paddr, cs_State_M);
}

// Write-through (where the processor knows W), cache-inhibited, or not coherent (where it knows M).
bool disallowed(const ThreadState *thread, const AXD *axd)
{
    if ((axd->wimg & AXD_WIMG_W) && option(thread, PO_SUPPORTS_WIMG_W_BIT)) return true;
    if (axd->wimg & AXD_WIMG_I) return true;
    return !(axd->wimg & AXD_WIMG_M) && option(thread, PO_SUPPORTS_WIMG_M_BIT);
}

// The WIMG bits as letters, "-" for a clear bit.
const char *wimg_text(const AXD *axd, char (&text)[5])
{
    const char letters[] = "WIMG";
    for (int i = 0; i < 4; i++)
        text[i] = (axd->wimg >> (3 - i)) & 1 ? letters[i] : '-';
    text[4] = 0;
    return text;
}

// The bit of the address's 16-byte granule in a line's tag byte.
uint8_t granule_bit(const Context &c, uint64_t paddr)
{
    // A 128-byte line has eight granules, the first in the top bit: offset 0x20 is granule 2 and
    // gives 0x80 >> 2 = 0x20. Beyond the eighth granule no bit is returned.
    const uint64_t granule = (paddr & (c.data ? c.data->line_offset_mask : 127)) / 16;
    return granule < 8 ? (uint8_t)(0x80 >> granule) : 0;
}

} // namespace

int HTM_PA_Read_Memory_Reg(IOPDesc *iop, AXD *axd, uint64_t *value)
{
    const Context c = context_of(iop);
    const bool fetch = axd->kind == AXD_KIND_FETCH;
    const uint32_t size = axd->size > 0 && axd->size <= 8 ? (uint32_t)axd->size : 8;
    // A transaction doomed before this access gets no data; the access that dooms it still reads.
    const bool doomed = c.thread->htm_failure_pending != 0;
    if (!fetch && c.t && disallowed(c.thread, axd)) {
        char text[5];
        htm_debug(c.thread, "Thread %s, HTMTID_%08X Transactional Load from unsupported memory type: %s",
                  htm_thread_name(c.thread), c.thread->htm_tid, wimg_text(axd, text));
        htm_record_failure(c.thread, HTM_CAUSE_DISALLOWED, IOP_Current_Address(iop), 1,
                           extra(c, REASON_DISALLOWED), c.thread->MSR.value);
    }
    // The caller gets 1, as for a completed access, but *value is left as it was.
    if (doomed && c.t) return 1;
    const bool rot = (c.thread->TEXASR.value & TEXASR_ROT) != 0;
    // Both row flags must be present, not just one of them, and the rule applies only in T.
    const bool load_rule = (c.thread->SIM_CTRL1.value & SIM_CTRL1_LOAD_RULE) && c.t && iop->row &&
                           (iop->row->class_flags & ROW_LOAD_FLAGS) == ROW_LOAD_FLAGS;
    // In a rollback-only transaction loads do not bring new lines into the footprint unless the
    // load rule asks for it. Lines already there still serve the load further down.
    const bool footprint = c.cache && c.t && !fetch && (!rot || load_rule);
    uint8_t bytes[8] = {};
    uint64_t memory = 0;
    // The buffer is filled from memory first and footprint pieces are laid over it, so an access
    // that crosses lines may mix both sources.
    if (footprint) {
        // The footprint serves the access; bytes of a line it cannot hold come from memory.
        PA_copy_buffer_directly_from_memory(c.thread->memory_client, axd->pa, bytes, size, 0);
    } else {
        if (!Read_Mapped_Memory_Reg(c.thread->memory_client, axd->pa, (int)size, &memory, 0, 1)) return 0;
        to_bytes(memory, size, bytes);
    }
    bool from_footprint = false;
    each_piece(c, axd->pa, size, [&](uint64_t at, uint32_t length, uint32_t offset) {
        // A suspended thread still sees its own transactional data where a line exists, but it
        // does not allocate one, because footprint requires T. Instruction fetches bypass the
        // footprint.
        if ((c.t || c.s) && !fetch && c.cache) {
            int32_t state = 0;
            int32_t line = cs_LookupAddr(c.cache->main, at, at, &state);
            if (line < 0 && footprint) line = htm_allocate_fill_new_line(c.thread, at, 0);
            if (line < 0) return;
            if (!htm_stores_agree(c.cache, line, at, "HTM_TRACK_STORED_LOADED_BYTES loads 4",
                                  "HTM_TRACK_STORED_LOADED_BYTES stores 4"))
                return;
            // Reading main after the memory copy lets a transaction see its own earlier stores,
            // which memory does not have yet.
            cs_ReadPartial(c.cache->main, line, at, at, bytes + offset, length);
            mark(c.cache->loads, line, at, length);
            from_footprint = true;
            check(iop, at, HTM_TOUCH_LOAD);
        } else {
            check(iop, at, fetch ? HTM_TOUCH_FETCH : HTM_TOUCH_LOAD);
        }
    });
    *value = from_footprint || footprint ? from_bytes(bytes, size) : memory;
    return 1;
}

int HTM_PA_Write_Memory_Reg(IOPDesc *iop, AXD *axd, uint64_t value)
{
    const Context c = context_of(iop);
    const uint32_t size = axd->size > 0 && axd->size <= 8 ? (uint32_t)axd->size : 8;
    // The store is dropped: neither memory nor the footprint changes, and the caller still gets 1
    // because the failure has been recorded.
    if (c.t && disallowed(c.thread, axd)) {
        char text[5];
        htm_debug(c.thread, "Thread %s. HTMTID_%08X Transactional Store to unsupported memory type: %s",
                  htm_thread_name(c.thread), c.thread->htm_tid, wimg_text(axd, text));
        htm_record_failure(c.thread, HTM_CAUSE_DISALLOWED, IOP_Current_Address(iop), 1,
                           extra(c, REASON_DISALLOWED), c.thread->MSR.value);
        return 1;
    }
    // Only a transactional store with a footprint is held back from memory. A suspended store is
    // written here, before the loop finds out whether it hits the thread's own footprint.
    if (!c.t || !c.cache) {
        if (!Write_Mapped_Memory_Reg(c.thread->memory_client, axd->pa, (int)size, value, 0)) return 0;
    }
    uint8_t bytes[8];
    to_bytes(value, size, bytes);
    int result = 1;
    bool stop = false;
    each_piece(c, axd->pa, size, [&](uint64_t at, uint32_t length, uint32_t offset) {
        if (stop) return;
        if ((!c.t && !c.s) || !c.cache) {
            result = check(iop, at, HTM_TOUCH_STORE);
            return;
        }
        int32_t state = 0;
        int32_t line = cs_LookupAddr(c.cache->main, at, at, &state);
        // The line's state gives the reason: S means the transaction had only read it, M that it
        // had written it.
        if (line >= 0 && c.s) {
            // A suspended-state store to the transaction's own footprint fails it.
            htm_debug(c.thread,
                      "HTM_PA_Write_Memory_Reg: Suspended state Store by Thread %s, HTMTID_%08X to PA: "
                      "0x%016lX was "
                      "touched in Transactional state (%s). Reason: %s",
                      htm_thread_name(c.thread), c.thread->htm_tid, (unsigned long)at,
                      state == cs_State_S ? "READ" : "MODIFIED",
                      htm_exit_reason(state == cs_State_S ? 15 : 16));
            release_cache(c.cache);
            htm_record_failure(c.thread, HTM_CAUSE_SELF_INDUCED, IOP_Current_Address(iop), 1,
                               extra(c, state == cs_State_S ? 15 : 16), c.thread->MSR.value);
            // The footprint has just been released, so the remaining pieces must not look at it
            // again.
            stop = true;
            return;
        }
        // The first store to a line that was only read takes one of the limited store slots. The
        // limit is tested before the count and state change, so a store that overflows leaves both
        // as they were.
        if (line >= 0 && state == cs_State_S) {
            if ((uint32_t)c.cache->stored_lines >= c.data->store_line_limit) {
                htm_record_failure(c.thread, HTM_CAUSE_FOOTPRINT_OVERFLOW, IOP_Current_Address(iop), 0,
                                   extra(c, REASON_OVERFLOW_ON_WRITE), c.thread->MSR.value);
                return;
            }
            c.cache->stored_lines++;
            cs_SetState(c.cache->main, line, at, cs_State_M);
        }
        // The last argument is 1 for a store; the load path passes 0. A suspended store never
        // allocates, as its data is already in memory.
        if (line < 0 && c.t) line = htm_allocate_fill_new_line(c.thread, at, 1);
        if (line < 0) {
            result = check(iop, at, HTM_TOUCH_STORE);
            return;
        }
        if (!htm_stores_agree(c.cache, line, at, "HTM_TRACK_STORED_LOADED_BYTES loads 6",
                              "HTM_TRACK_STORED_LOADED_BYTES stores 6"))
            return;
        // The data goes to main alone, then the bytes are marked as stored and the collision check
        // runs. With several pieces, the result of the last check is returned.
        cs_WritePartial(c.cache->main, line, at, at, bytes + offset, length);
        cs_SetState(c.cache->main, line, at, cs_State_M);
        mark(c.cache->stores, line, at, length);
        result = check(iop, at, HTM_TOUCH_STORE);
    });
    return stop ? 1 : result;
}

int HTM_PA_Clear_Memory_Directly(IOPDesc *iop, AXD *axd, int64_t size)
{
    const Context c = context_of(iop);
    const uint32_t line_size = c.data ? c.data->line_size : 128;
    // The block is handled as exactly one footprint line, so any other size is refused before
    // memory or the footprint is touched.
    if (size != (int64_t)line_size) {
        sim_error("HTM_PA_Clear_Memory_Directly : dcbz for %d bytes does not match cache line size: %d",
                  (int)size, (int)line_size);
        return 0;
    }
    const uint64_t block = axd->pa & ~(uint64_t)(line_size - 1);
    // Outside T the zeros go to memory at once, even if a suspended thread then fails its
    // transaction below. In T they exist only in the footprint.
    if (!c.t) PA_clear_memory_directly(c.thread, block, size, 1);
    if (!c.cache || (!c.t && !c.s)) return check(iop, block, HTM_TOUCH_STORE);
    int32_t state = 0;
    int32_t line = cs_LookupAddr(c.cache->main, block, block, &state);
    const std::vector<uint8_t> zeros(line_size, 0), ones(line_size, 0xFF);
    auto capacity = [&] {
        htm_record_failure(c.thread, HTM_CAUSE_FOOTPRINT_OVERFLOW, IOP_Current_Address(iop), 0,
                           extra(c, REASON_OVERFLOW_ON_WRITE), c.thread->MSR.value);
        return 1;
    };
    if (line >= 0 && !htm_stores_agree(c.cache, line, block, "HTM_TRACK_STORED_LOADED_BYTES loads 98",
                                       "HTM_TRACK_STORED_LOADED_BYTES stores 98"))
        return 0;
    if (line >= 0 && c.s) {
        htm_debug(
            c.thread,
            "HTM_PA_Clear_Memory_Directly: Suspended state Clear (dcbz) by Thread %s, HTMTID_%08X to PA: "
            "0x%016lX was touched in Transactional state (%s).",
            htm_thread_name(c.thread), c.thread->htm_tid, (unsigned long)block,
            state == cs_State_S ? "READ" : "MODIFIED");
        release_cache(c.cache);
        htm_record_failure(c.thread, HTM_CAUSE_SELF_INDUCED, IOP_Current_Address(iop), 1, 0,
                           c.thread->MSR.value);
        return check(iop, block, HTM_TOUCH_STORE);
    }
    if (line < 0 && c.s) return check(iop, block, HTM_TOUCH_STORE);
    // A new line and a line that was only read both need a store slot; a line already in M has
    // one. The limit is tested before a line is selected, so running out leaves the stores
    // unchanged.
    const bool needs_slot = line < 0 || state == cs_State_S;
    if (needs_slot && (uint32_t)c.cache->stored_lines >= c.data->store_line_limit) return capacity();
    int32_t tag_state = cs_State_M;
    if (line < 0) {
        line = cs_SelectNewLine(c.cache->main, block, block, 0, &state);
        // A selected line that is not Invalid is still in use by the transaction and cannot be
        // evicted without losing its data, so this counts as an overflow.
        if (line < 0 || state != cs_State_Invalid) {
            htm_debug(
                c.thread,
                "HTM_PA_Clear_Memory_Directly: No free cache lines for T: %s, HTMTID_%08X. Marking xaction "
                "aborted",
                htm_thread_name(c.thread), c.thread->htm_tid);
            return capacity();
        }
        const struct {
            cs_CacheStore_s *store;
            const char *text;
        } others[] = {{c.cache->loads, "HTM_TRACK_STORED_LOADED_BYTES loads 97"},
                      {c.cache->stores, "HTM_TRACK_STORED_LOADED_BYTES stores 97"},
                      {c.cache->tags, "HTM_TRACK_STORED_LOADED_BYTES tags 97"}};
        for (const auto &other : others) {
            int32_t other_state = 0;
            // Each store picks its own line, and the numbers have to agree because one number
            // addresses all four. used_lines is raised only after they do.
            if (cs_SelectNewLine(other.store, block, block, 0, &other_state) != line) {
                sim_error("%s", other.text);
                return 0;
            }
        }
        c.cache->used_lines++;
        tag_state = cs_State_S;
    }
    if (needs_slot) c.cache->stored_lines++;
    // The whole line now counts as stored: data zero, every stored byte marked, earlier load marks
    // wiped and the tag bits cleared. This also overwrites a line that was already present.
    cs_LoadLine(c.cache->main, line, block, block, zeros.data(), cs_State_M);
    cs_LoadLine(c.cache->loads, line, block, block, zeros.data(), cs_State_S);
    cs_LoadLine(c.cache->stores, line, block, block, ones.data(), cs_State_M);
    cs_LoadLine(c.cache->tags, line, block, block, zeros.data(), tag_state);
    return check(iop, block, HTM_TOUCH_STORE);
}

int HTM_PA_Read_Memory_TAG(ThreadState *thread, uint64_t address, int *tag)
{
    // A return of 0 means the footprint has no answer and *tag is untouched; 1 means it was served
    // here. There is no instruction record, so the context is filled by hand and t and s stay
    // false.
    if (!thread || !thread->machine) return 0;
    const uint64_t ts = thread->MSR.value & MSR_TS;
    if (ts != MSR_TS_TRANSACTIONAL && ts != MSR_TS_SUSPENDED) return 0;
    Context c{};
    c.thread = thread;
    c.data = htm_get_machine_state(thread->machine);
    c.cache = htm_thread_cache(c.data, thread);
    if (!c.cache || !c.cache->main) return 0;
    int32_t state = 0;
    const int32_t line = cs_LookupAddr(c.cache->tags, address, address, &state);
    if (line < 0) return 0;
    uint8_t byte = 0;
    const uint64_t block = address & ~c.data->line_offset_mask;
    // A line's tag bits share the first byte of its entry in the tags store, so the address is
    // rounded down to the block. Address 0x1030 is read as block 0x1000, bit 0x10.
    cs_ReadPartial(c.cache->tags, line, block, block, &byte, 1);
    if (tag) *tag = (byte & granule_bit(c, address)) ? 1 : 0;
    return 1;
}

int HTM_PA_Write_Memory_TAG(IOPDesc *iop, AXD *axd, int tag)
{
    const Context c = context_of(iop);
    // Unlike the read, this takes effect only in T, not in suspended state, and not once a failure
    // is pending; 0 reports that nothing was done.
    if (!c.t || !c.cache || c.thread->htm_failure_pending) return 0;
    int32_t state = 0;
    int32_t line = cs_LookupAddr(c.cache->main, axd->pa, axd->pa, &state);
    if (line < 0) line = htm_allocate_fill_new_line(c.thread, axd->pa, 1);
    // No line could be had, so the tag is not stored, yet the caller gets 1, just as after a
    // completed write.
    if (line < 0) return 1;
    const uint64_t block = axd->pa & ~c.data->line_offset_mask;
    uint8_t byte = 0;
    cs_ReadPartial(c.cache->tags, line, block, block, &byte, 1);
    const uint8_t bit = granule_bit(c, axd->pa);
    // The byte is read, changed and written back so that the bits of the other seven granules
    // survive. Only the low 8 bits of tag decide: 0x100 clears the bit.
    byte = (tag & 0xFF) ? (uint8_t)(byte | bit) : (uint8_t)(byte & ~bit);
    cs_WritePartial(c.cache->tags, line, block, block, &byte, 1);
    return 1;
}
