// Instruction fetch: the fetch stage job "IFETCH" of each fetch unit (thread selection, the fetch
// record, translation and the read of one fetch block), the core's instruction-cache interface
// with its miss queue and job "ifu_icache", each thread's effective-address table (EAT) with its
// credits, each thread's instruction fetch buffer (IFB) and the front-end flush.
#pragma once

#include <cstdint>

#include "core/decoded_inst.h"

struct AXD;
struct CCoreConfig;
struct CCoreState;
struct CThreadState;
struct IFU;
struct IOPDesc;
struct ThreadState;
struct counter_s;
struct job_s;
struct tagcount_s;

struct IFBEntry {
    DecodedInst *insts; // the entry's slots
    uint32_t *words;    // the entry's instruction words
    uint16_t valid;
    uint16_t idx;     // the next slot decode takes
    uint16_t max;     // one past the last filled slot
    uint8_t end_kind; // 0 sequential, 1 predicted-taken branch, 3 unconditional opcode-18 branch without link
    uint8_t block_end; // holds the end of its fetch block
    uint64_t pc;       // address of slot 0
    uint64_t ready;    // tick from which decode may take it
};

struct IFB {
    IFBEntry *entries;
    counter_s *not_full, *not_empty; // the unit's "ifbs-not-full" and "ifbs-not-empty"
    uint8_t index;
    // The ring holds up to 4096 entries ("ifb_entries").
    uint16_t capacity;
    uint16_t mask;
    uint16_t used;
    uint16_t head;
    uint16_t tail;
    uint8_t full;
    uint32_t *uc_words; // the last block read from a cache-inhibited address, host order
    uint64_t uc_pa;     // its physical address; ~0 none
    DecodedInst *slots; // every entry's slots, plus the spare slots of the overflow
    uint32_t *words;
    uint32_t n_slots;
};

struct ICMissQElm {
    ICMissQElm *next;
    ThreadState *thread;
    uint64_t ea, pa;
    uint32_t flags;
    uint16_t len;
    uint8_t uncached;
};

struct IFU_IC {
    CCoreConfig *config;
    ICMissQElm *head, *tail;
    ICMissQElm *free;
    job_s *job; // "ifu_icache"
    counter_s *wake;
};

struct EATEntry {
    uint64_t start_ea;
    uint64_t last_pc;
    uint32_t ghv;
    uint8_t ghv_skip;
    uint8_t lr_top;
    uint8_t valid;
    uint8_t closed;
};

struct EAT {
    EATEntry *entries;
    tagcount_s *credits; // "EAT"
    uint16_t size, mask, reserved, used, head, tail;
};

// Stall codes of the fetch side.
enum : uint8_t {
    STALL_XLATE_FAULT = 2,
    STALL_SW_ERAT_FILL = 3,
    STALL_ITLB_MISS = 4,
    STALL_ICACHE_MISS = 5,
    STALL_SERIALIZING = 7,
    STALL_TAKEN_BRANCH = 8,
    STALL_EAT_FULL = 9,
    STALL_BRANCHQ_FULL = 10,
    STALL_MISPREDICT = 11,
    STALL_BRANCH_OTHERS = 12,
    STALL_DISPATCH_BUSY = 13,
};

// Jobs.
void IPipe_ifetch(void *ifu);
// Thread selection; none when no thread may fetch.
CThreadState *IFU_fetch_select_ST(IFU *ifu, uint64_t now);
CThreadState *IFU_fetch_select_SMT2(IFU *ifu, uint64_t now);
CThreadState *IFU_fetch_select_RR(IFU *ifu, uint64_t now);
// EAT credits.
int IFU_check(CThreadState *thread);
int IFU_reserve(CThreadState *thread);
void IFU_unreserved(CThreadState *thread);
void IFU_flush(CThreadState *thread);
// The whole fetch pass of one cycle for the unit's threads (steps 4 to 9 of the stage):
// 1 when a block was fetched.
int IFU_fetch_once(IFU *ifu, CThreadState *thread);

// Instruction-cache interface.
IFU_IC *IFU_icache_new(CCoreConfig *config, CCoreState *core);
void IFU_icache_delete(IFU_IC *ic);
void IFU_icache_dump(int indent, IFU_IC *ic);
int IFU_icache_load(CThreadState *thread, AXD *axd, uint32_t *words);
void IFU_icache_miss(CThreadState *thread, IFU *ifu, AXD *axd);
void IFU_icache_job(void *ic);
// One pass of the interface's job over its head request: 1 when it was served.
int IFU_icache_serve_head(IFU_IC *ic);
void IPipe_icache_miss_return(ThreadState *thread, uint64_t pa);
void IPipe_icache_icbi(ThreadState *thread, uint64_t address);
void IPipe_ierat_miss_return(ThreadState *thread, uint64_t address);

// Effective-address table.
void EAT_init(CThreadState *thread);
void EAT_cleanup(CThreadState *thread);
void EAT_fill(CThreadState *thread, uint64_t address);
void EAT_last_marked(CThreadState *thread, uint64_t pc);
void EAT_last_committed(CThreadState *thread, uint64_t pc);
void EAT_reset_after_flush(CThreadState *thread, uint64_t refetch);
// The part of the reset behind a surviving instruction l (address l_pc, fetch group l_group, EAT
// index i; l may be none when only its address is known).
void EAT_rebuild_after_flush(CThreadState *thread, uint64_t refetch, IOPDesc *l, uint64_t l_pc,
                             uint64_t l_group, uint32_t i);

// Fetch buffer.
void IFB_init(IFB *ifb, CThreadState *thread);
void IFB_cleanup(IFB *ifb);
void IFB_flush(CThreadState *thread, IFB *ifb);
// Decode has taken every slot of the head entry: frees it, lowers "ifbs-not-full" and wakes the
// fetch stage when the buffer stops being full, raises "ifbs-not-empty" when it becomes empty.
void IFB_pop(CThreadState *thread, IFB *ifb);
void IFB_dump(int indent, IFB *ifb);
// The in-flight reserve of a fetch pipeline (fatal when not below "ifb_entries").
uint32_t IFB_reserve_entries(const CCoreConfig *config);
