// The one-instruction interpreter.
#include "exec/interpreter.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "decode/row_ids.h"
#include "exec/interpreter_inline.h"
#include "mmu/data_xlate_cache.h"

// Holds the shared state and the out-of-line parts of the interpreter whose body, interpret_one,
// is inlined from the header. A step comes here when a fast path misses: fetch_translate for a new
// page or translation version, fetch_host_page_fill for an unknown host page, decode_fill for an
// uncached word. After the semantic routine, transaction_post_check decides whether the trace step
// follows. The decode and page caches belong to each host thread, while the list of decoder pairs
// is shared and locked.
uint32_t z93_pending_IPIs = 0;

const char *const FAIL_TRANSLATION = "Instruction Translation Fault";
const char *const FAIL_CACHED_READ = "Cached Instruction Read Fails";
const char *const FAIL_READ = "Instruction Read Fails";
const char *const FAIL_INSTRUCTION = "Instruction Failed";
const char *const FAIL_ILLEGAL = "Illegal Instruction";

namespace interp
{

thread_local constinit DecodedRow decode_cache[DECODE_CACHE_SIZE] = {};
thread_local constinit FetchPage fetch_pages[FETCH_PAGES] = {};

Listener *const pre_execution_ring = FindListener("Event_Instruction_PreExecution");
Listener *const commit_ring = FindListener("Event_Instruction_Commit");

thread_local constinit DecodeKey last_decode_key = {};

namespace
{
// The (decoder, table) pairs met so far; a pair's number is its index plus one.
std::mutex decode_pairs_lock;
std::vector<std::pair<DecodeInstrFn, InstrInfo *>> decode_pairs;
} // namespace

// Searches linearly under the lock, which is affordable because decode_key calls it only when the
// pair differs from the host thread's last one. Pairs are only appended, so a number stays valid
// in tags already cached. The first pair yields 0x100000000, leaving the low half free for the
// word.
uint64_t decode_pair_tag(DecodeInstrFn decoder, InstrInfo *table)
{
    std::lock_guard<std::mutex> hold(decode_pairs_lock);
    size_t i = 0;
    while (i < decode_pairs.size() && decode_pairs[i] != std::make_pair(decoder, table))
        i++;
    if (i == decode_pairs.size()) decode_pairs.emplace_back(decoder, table);
    return (uint64_t)(i + 1) << 32;
}

[[gnu::noinline]] InstrInfo *decode_fill(DecodedRow &entry, const DecodeKey &key, uint32_t word)
{
    InstrInfo *row = key.decoder(key.table, word);
    // Overwrites whatever word shared this slot. With pair 2 and word 0x60000000 the tag becomes
    // 0x260000000.
    entry.tag = key.tag | word;
    entry.row = row;
    return row;
}

void trace_interrupts_slow(IOPDesc *iop, const InstrInfo *row, uint64_t msr_before, int ciabr)
{
    trace_interrupts_full(iop, row, msr_before, ciabr);
}

bool fetch_translate(IOPDesc *iop, ThreadState *thread, uint64_t pc)
{
    AXD *fetch = &iop->fetch;
    if (thread->xlate_debug) debug_new(thread->xlate_debug);
    fetch->ea = fetch->orig_ea = pc;
    fetch->size = 4;
    fetch->iop = iop;
    fetch->crosses = 0;
    fetch->kind = AXD_KIND_FETCH;
    if (PPC_MMU_AddressTranslate(0, iop, fetch) != 0) {
        iop->fail = FAIL_TRANSLATION;
        return false;
    }
    // Stamped only after success: interpret_one keeps reusing the fetch record's physical page
    // while this version is current and the PC stays in the same 4K page.
    thread->inst_xlate_version = current_xlate_version;
    return true;
}

void take_pending_IPI(ThreadState *thread)
{
    int32_t number = thread->device_number;
    // Numbers outside 0 to 31 have no bit in the word, and shifting by them would be undefined.
    // Thread 0 maps to 0x80000000, thread 31 to 1.
    if (number < 0 || number >= 32) return;
    uint32_t bit = 1u << (31 - number);
    // With MSR[EE] off the bit stays set, so the interrupt is tried again before the thread's next
    // instruction.
    if ((z93_pending_IPIs & bit) && (thread->MSR.value & MSR_EE)) {
        interrupt_IPI(thread);
        z93_pending_IPIs &= ~bit;
    }
}

const uint8_t *fetch_host_page_fill(FetchPage &entry, ThreadState *thread, uint64_t pa_page)
{
    const uint8_t *host = Plain_Memory_Host_Page(thread, pa_page);
    // The entry keeps its old contents, and fetch_word_direct then returns false so that the full
    // read path serves the fetch.
    if (!host) return nullptr;
    entry = {thread, pa_page, MapList_Changes, host};
    return host;
}

// The translation-debug record when the fetch translation is reused: text 0 stands for this fetch.
void debug_reuse(Xlate_Debug *record)
{
    Xlate_Debug_Text &first = record->texts[0];
    if (record->current != 0 && first.text[0] == '\0') {
        strcpy(first.text, "SIM_DEBUG_EXXLATE Fetch message error: should be same page as previous accress");
        first.ea = -1;
        first.page_shift = 12;
        first.mode = XLAT_DEBUG_MODE_NOT_SET;
    } else {
        first.ea += 4;
    }
    first.reserved = first.failed = 0;
    record->current = 1;
    record->flush = record->paused = 0;
    Xlate_Debug_Clear_Text(&record->texts[1]);
    Xlate_Debug_Clear_Text(&record->texts[2]);
}

void debug_new(Xlate_Debug *record)
{
    record->current = record->flush = record->paused = 0;
    for (Xlate_Debug_Text &text : record->texts)
        Xlate_Debug_Clear_Text(&text);
}

} // namespace interp

namespace
{
constexpr uint64_t FPSCR_FEX = 0x40000000;
constexpr uint64_t MSR_FE0 = 0x800;
constexpr uint64_t MSR_FE1 = 0x100;
constexpr uint64_t MSR_TS_BITS = 0x0000000600000000ull;
constexpr uint64_t SRR1_TS_BITS = 0x600000000ull;
} // namespace

bool transaction_post_check(IOPDesc *iop, ThreadState *thread, const InstrInfo *row, uint64_t msr_before)
{
    GenericMachine *machine = thread->machine;
    if (!thread->htm_failure_pending || thread->htm_failure_stage == 0) return true;
    uint64_t msr = iGET_MSR(iop);
    if ((msr & MSR_TS_BITS) != MSR_TS_TRANSACTIONAL || !machine || machine->threads_in_transaction == 0)
        return true;
    uint64_t flags = row->class_flags;
    if ((msr & MSR_SE) && row->id == ROW_TRESUME_DOT) return true;
    // interpret_one turns stage -1 into -2 before each instruction, so -1 here was set since this
    // one began. Under single step, such a row hands over only that fresh failure; at another
    // stage it stays pending and the trace step goes ahead.
    if ((msr_before & MSR_SE) && !(flags & II_SYSTEM) && (flags & II_MSR_CHANGE) && (flags & II_SPR)) {
        if (thread->htm_failure_stage != -1) return true;
        htm_handle_failure(iop);
        return false;
    }
    if (row->id == ROW_RFEBB && (msr & (MSR_SE | MSR_BE))) return true;
    htm_handle_failure(iop);
    // Read again because the failure handler may have changed the MSR.
    uint64_t msr_after = iGET_MSR(iop);
    if ((thread->FPSCR.value & FPSCR_FEX) && (msr_after & (MSR_FE0 | MSR_FE1)) &&
        !((msr_before & MSR_SE) && row->id == ROW_MTMSRD)) {
        PowerPCException *record = interrupt_FloatingPointException(iop, 1);
        if (record && row->id == ROW_TRESUME_DOT) record->srr1_set |= SRR1_TS_BITS;
    }
    if (flags & II_TABORT) return true;
    if ((flags & II_SYSTEM) && (flags & II_MSR_CHANGE)) return true;
    if (row->id == ROW_MTMSRD && (thread->htm_failure_stage > 0 || thread->htm_failure_stage == -2))
        return true;
    // False makes interpret_one skip trace_interrupts for this instruction.
    return false;
}

InstrInfo *Thread_Decoded_Row(ThreadState *thread, uint32_t word)
{
    return interp::decode_cached(interp::decode_key(thread->processor), word);
}

int32_t In_Spindrel_Trace_Mode(GenericMachine *machine)
{
    return machine ? machine->exerciser_trace_mode : 0;
}

int run_one_instruction(IOPDesc *iop)
{
    bool quiet;
    // The epoch 0 is never relied on: without QUIET the quiet flag starts false and stays so,
    // hence every switch is tested and the result in quiet can be dropped.
    return interpret_one<false>(iop, 0, &quiet);
}
