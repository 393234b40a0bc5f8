// What the load and store halves of the load/store unit share: the MMU's clock and configuration,
// the flag tests of a MemOP, address overlap, the lanes' lengths, the thread's caches, the unlink
// from a reorder queue and the return of a record to its MMU's free list.
#pragma once

#include <cstdint>

#include "core/core_model.h"
#include "core/core_ticks.h"
#include "core/lsu.h"
#include "memory/memory_map.h"
#include "mmu/address_translate.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"

struct CachesTop;

namespace lsu
{

inline CCoreConfig *cfg(const MMU *mmu)
{
    return mmu->core->config;
}

inline uint64_t now_mmu(const MMU *mmu)
{
    return mmu->core->tsim->now;
}

inline uint64_t T_of(const MMU *mmu)
{
    return cycle_of(cfg(mmu));
}

// Two byte ranges overlap under the address-compare mask.
inline bool ranges_overlap(uint64_t a, uint32_t as, uint64_t b, uint32_t bs, uint64_t mask)
{
    a &= mask;
    b &= mask;
    if (a < b + bs && b < a + as) return true;
    // An access that wraps around the compared address space (a doubleword at -4 reaches bytes
    // 0 .. 3) overlaps what lies at its start: distances taken modulo the space's size.
    return ((mask + 1) & mask) == 0 && (((b - a) & mask) < as || ((a - b) & mask) < bs);
}

inline bool is_plain_load(const MemOP *m)
{
    return !(m->kind & MOP_STORE) && m->op == MOP_OP_LOAD;
}

inline bool is_plain_store(const MemOP *m)
{
    return (m->kind & MOP_STORE) && m->op == MOP_OP_STORE;
}

inline uint64_t lane_wb(const LSExecuteQ *lane)
{
    return lane ? (uint64_t)lane->wb : 0;
}

// The thread's caches, none while the hierarchy is not built.
inline CachesTop *caches_of(const MemOP *m)
{
    ThreadState *t = m->thread ? m->thread->thread : nullptr;
    MemoryClient *client = t ? t->memory_client : nullptr;
    return client ? client->caches : nullptr;
}

// The physical address of the byte (or the piece starting) k bytes into the access.
inline uint64_t piece_pa(const MemOP *m, uint32_t k)
{
    if (m->xlate_result == XLATE_CROSSES_PAGE && m->iop && k) {
        uint64_t page = 4096;
        uint64_t into = (m->ea + k) % page;
        if ((m->ea % page) + k >= page) return (m->iop->second_page_pa & ~(page - 1)) + into;
    }
    return m->pa + k;
}

inline void queue_unlink(MemOP *&head, MemOP *&tail, MemOP *m)
{
    if (m->prev)
        m->prev->next = m->next;
    else
        head = m->next;
    if (m->next)
        m->next->prev = m->prev;
    else
        tail = m->prev;
    m->next = m->prev = nullptr;
}

// The thread's entry waiting for a real credit moves on past the leaving one (called before the
// leaving entry is unlinked: its link leads to the younger entries).
inline void pass_waiting(void *&waiting, uint32_t &waiters, MemOP *m)
{
    if (waiting != m) return;
    MemOP *next = m->next;
    while (next && (next->thread != m->thread || (next->kind & MOP_TAGGED)))
        next = next->next;
    waiting = next;
    if (!next) waiters--;
}

// Gives the record back to its MMU (and, for a retired instruction whose entry outlived it, the
// instruction record); its generation moves on.
inline void mop_release(MMU *mmu, MemOP *m)
{
    IOPDesc *iop = m->iop;
    if (iop && iop->mem_op == m) {
        iop->mem_op = nullptr;
        iop->async_iop = 0;
    }
    if (iop && (m->mark & MOPM_FREE_IOP_LATER)) {
        iop->keep = 0;
        iop->async_iop = 0;
        return_Instruction(iop);
    }
    m->generation++;
    m->kind = 0;
    m->iop = nullptr;
    if (m->in_flight) {
        // The cache still holds the record's buffer: it returns to the free list with the last
        // answer (MMU_l1miss_return).
        m->parked = 1;
        return;
    }
    m->link = mmu->free_mops;
    mmu->free_mops = m;
}

} // namespace lsu
