// Cache queues (CacheQ): the fixed sets of entries behind every state machine of the timed cache
// model, each busy entry driven by its own lazily created event-kernel job; allocation and
// searches, the machines' job names, the occupancy histograms and a diagnostic dump.
#pragma once

#include <cstdint>

struct BusTrans;
struct CacheLine;
struct CacheTrans;
struct counter_s;
struct job_s;

struct CacheQEntry {
    void *owner;
    uint8_t *data; // the entry's line buffer, or null
    uint64_t pa;   // line address: the search key
    uint16_t breq;
    uint16_t resp;
    uint8_t state;
    uint8_t coal;
    uint8_t busy;
    uint8_t member;
    uint32_t ebits;
    uint16_t srcid; // bus number x 256 + agent (snoop and push entries)
    uint16_t bank;
    CacheTrans **trans_list; // max_trans request pointers, or null
    CacheLine *line;
    CacheQEntry *link;
    void *cell;
    CacheTrans *trans;
    BusTrans *btrans;
    uint64_t scyc;
    uint8_t bus_tag;
    job_s *job;
    job_s *aux_job;
    counter_s *aux_busy;
    uint64_t elapsed;
    uint64_t since;
};

struct CacheQ {
    int32_t size;
    uint32_t used;
    int32_t max_trans;
    CacheQEntry *entries;
};

// A machine function: serves one entry forever (one use per wake-up).
typedef void (*CacheQMachine)(CacheQEntry *entry);
// Gives the number that names a machine's jobs (its L2, L3 or non-cacheable unit).
typedef int (*CacheQOwnerNumber)(void *owner);

// Names the jobs of a machine function: format with the owner's number (e.g. "L2-%d-RC").
// Machines never registered get "Cache-Q".
void Cache_q_register_machine(CacheQMachine machine, const char *format, CacheQOwnerNumber number);

CacheQ *Cache_q_new(void *owner, int n, int max_trans, int data_bytes);
void Cache_q_delete(CacheQ *q, int free_data);
// The first free entry (by index), marked busy, after counting the occupancy in the histogram;
// null when all are busy. *index receives the entry's index when given.
CacheQEntry *Cache_q_alloc(CacheQ *q, uint64_t *histogram, int *index = nullptr);
void Cache_q_free(CacheQ *q, CacheQEntry *entry);
CacheQEntry *Cache_q_search(CacheQ *q, uint64_t pa);
CacheQEntry *Cache_q_search_w_mask(CacheQ *q, uint64_t pa, uint64_t mask);
CacheQEntry *Cache_q_search_by_srcid(CacheQ *q, uint16_t srcid);
CacheQEntry *Cache_q_search_by_btrans(CacheQ *q, BusTrans *btrans);
job_s *Cache_q_create_job(CacheQEntry *entry, CacheQMachine machine);
void Cache_q_start_job(CacheQEntry *entry, CacheQMachine machine);

uint64_t *Cache_stats_q_new(int n);
void Cache_stats_q_reset(uint64_t *histogram, int n);
void Cache_stats_q_add(uint64_t *dst, const uint64_t *src, int n);
void Cache_stats_q_delete(uint64_t *histogram);
void Cache_stats_q_print(const uint64_t *histogram, int n, const char *name);

void Cache_q_dump(int level, CacheQ *q, const char *name);

// The load-miss queue of an L1 data cache or instruction cache: one busy entry per line on its
// way up, with merge slots filled from the highest index down.
struct LMQEntry {
    uint8_t busy;
    uint8_t write_collision;
    uint8_t free_slots;
    uint8_t install_state;
    uint64_t open_tick;
    uint64_t line;
    job_s *job; // "LMQ", made on first need
    void *owner;
    CacheTrans *first;
    CacheTrans **merged; // slots pointers
    uint8_t pref_triggered; // "l1d_based": this entry already prefetched its neighbour
    uint8_t arrived;        // the reload's data is here; only the install is pending
};

struct CacheLMQ {
    int32_t size;
    int32_t busy;
    int32_t slots;
    LMQEntry *entries;
};

CacheLMQ *Cache_lmq_new(void *owner, int size, int slots);
void Cache_lmq_delete(CacheLMQ *lmq);
// The busy entry of a line, or null.
LMQEntry *Cache_lmq_find(CacheLMQ *lmq, uint64_t line);
// Opens the first free entry for the line with its first request (install state 3, every merge
// slot free, opened now); null when all are busy.
LMQEntry *Cache_lmq_take(CacheLMQ *lmq, uint64_t line, CacheTrans *first);
// Puts the request in the entry's last free merge slot; 0 when none is free.
int Cache_lmq_merge(CacheLMQ *lmq, LMQEntry *entry, CacheTrans *request);
void Cache_lmq_release(CacheLMQ *lmq, LMQEntry *entry);

// The core store queue of one L2 slice in a core interface unit: elements in age order, the free
// ones kept as a stack.
struct STQElm {
    STQElm *newer;
    STQElm *older;
    CacheTrans *request;
};

struct CacheSTQ {
    int32_t size;
    int32_t count;
    STQElm **free_elements; // size + 1 pointers: the free stack, then the element block
    STQElm *oldest;
    STQElm *newest;
};

void CacheSTQ_init(CacheSTQ *stq, int size);
void CacheSTQ_cleanup(CacheSTQ *stq);

struct CIU;
struct CacheCore;
// Appends a store-side request, or gathers a plain store into an older plain store of its block
// (then completed at once through its L1): 1 gathered, 0 appended. An element must be free.
int CacheSTQ_insert(CIU *ciu, CacheSTQ *stq, CacheTrans *request);
// The youngest request that is not a plain store or is a plain store of the same block; none
// when there is none or the store crosses its block.
CacheTrans *CacheSTQ_search_store(CIU *ciu, CacheSTQ *stq, CacheTrans *store);
// The newest queued request of the load's line that the load must wait for, or none; with
// "stq_ooo" the awaited request may move towards the oldest end.
CacheTrans *CacheSTQ_search_load(CIU *ciu, CacheSTQ *stq, CacheTrans *load);
// Gathers the queued store `source` into `target`, widening the target to l bytes.
void CacheSTQ_aggregate(CacheTrans *source, CacheTrans *target, uint32_t l);
// Moves the oldest element behind the run of plain stores that follows it.
void CacheSTQ_swap_head_tail(CacheSTQ *stq);
// Writes the masked bytes of a gathered store into a line.
void CacheSTQ_write_to_cache(CacheCore *array, uint8_t *line_bytes, uint64_t pa, uint32_t n,
                             const uint64_t mask[2], const uint8_t *source);
// Removes the oldest element (the L2 took its request) and returns it to the free stack.
void CacheSTQ_remove_oldest(CacheSTQ *stq);
