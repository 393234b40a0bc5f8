// The core's ERAT miss manager: instruction and data translation misses wait in its slots, its
// job "TLB-access" translates them again after the ERAT reload time, and misses that still need a
// table walk go to the walk port "tlb-walk" ("max_tlb_walks" walks at a time). Also the load/store
// unit's reaction to a miss (MMU_derat_miss in lsu.h) and the re-entry of resolved data misses.
#pragma once

#include <cstdint>

struct CCoreConfig;
struct CCoreState;
struct CThreadState;
struct IOPDesc;
struct ProcessorState;
struct counter_s;
struct job_s;
struct port_s;

// One queued miss.
struct TlbQElm {
    IOPDesc *iop;
    uint64_t seq;        // the operation's sequence number when queued (another one: it was flushed)
    int16_t busy;        // the slot is in use
    int16_t is_fetch;    // 1 instruction miss, 0 data miss
    int16_t speculative; // a data miss of an operation outside its thread's oldest group
    uint8_t is_store;    // a data miss of a store-queue operation
    uint8_t in_walk;     // the miss is at the walk port
};
static_assert(sizeof(TlbQElm) == 24, "a slot is three words");

struct TlbManager {
    CCoreConfig *config;
    CCoreState *core;
    TlbQElm *ierat_slots; // "max_ierat_misses" slots: a thread takes slot number & (n_ierat - 1)
    uint32_t n_ierat;
    TlbQElm *derat_slots; // "max_derat_misses" slots, one per load/store lane
    uint32_t n_derat;
    uint32_t ierat_next, derat_next; // the job's round-robin positions
    job_s *access_job;               // "TLB-access"
    counter_s *access_ready;         // "tlb-access": 0 while a slot may need service
    port_s *walk_port;               // "tlb-walk"
    counter_s *walks;                // "tlb-walk": - "max_tlb_walks" + walks outstanding
    uint32_t walks_in_flight;
};

// Builds the core's manager (its job, counters and walk port) and frees it again.
TlbManager *TLB_manager_new(CCoreState *core);
void TLB_manager_delete(CCoreState *core);

// Queues a data ERAT miss of the operation found in load/store lane `lane`: 1 when the operation
// is queued or an older miss of the same page will fill the ERAT for it.
int DTLB_start_access(TlbManager *manager, IOPDesc *iop, uint32_t lane);
// Queues an instruction ERAT miss of a fetch record: 1 when taken (the record then belongs to the
// manager), 0 when refused (the fetch retries).
int ITLB_start_access(TlbManager *manager, IOPDesc *iop, int speculative);
// Finishes the miss of the slot with the translation's result and frees the slot.
void TLB_manager_done(TlbManager *manager, IOPDesc *iop, TlbQElm *slot, int result);
// Drops the thread's misses from seq on (the front end's flush).
void TLB_manager_flush(CThreadState *thread, uint64_t seq);
// Prints the manager: its job, counters, walk port and busy slots.
void TLB_manager_dump(int indent, ProcessorState *processor);

// The re-entry of a resolved data miss, and the end of decode stalls on missing slots; both act
// only without issue queues ("no_issue_queue").
void IPipe_derat_miss_return(CThreadState *thread, IOPDesc *iop);
void IPipe_derat_miss_empty(CCoreState *core);
// Marks the core's load/store lanes busy with the DERAT write.
void MMU_derat_tag_updated(CThreadState *thread);
