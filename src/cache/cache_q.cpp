// Cache queues, machine jobs and occupancy histograms.
#include "cache/cache_q.h"

#include <cstdio>
#include <cstring>

#include "cache/cache_trans.h"
#include "fabric/bus_requests.h"
#include "kernel/counter.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "runtime/alloc.h"
#include "runtime/stat_print.h"

namespace
{

// Keeps the fixed pools behind the cache machines: general queue entries, load-miss entries and
// store-queue elements, allocated together with their queue. A CacheQ entry is claimed by
// Cache_q_alloc, found by its keys while busy, woken through Cache_q_start_job and given back by
// Cache_q_free. Its job is made on the first start and stays with the entry through later uses
// until the queue is deleted. Machines have to be registered before that first start, because a
// job gets its name when it is created.
const int64_t MACHINE_STACK_BYTES = 32768;

// Ties a machine function to its jobs' name format; the format takes one integer, supplied by
// number from the entry's owner.
struct MachineName {
    CacheQMachine machine;
    const char *format;
    CacheQOwnerNumber number;
};

// Registered machines; the model has a dozen of them.
MachineName machine_names[32];
int machine_name_count;

} // namespace

void Cache_q_register_machine(CacheQMachine machine, const char *format, CacheQOwnerNumber number)
{
    // Registering a machine again replaces its format in place, so the table holds one record per
    // machine function.
    for (int i = 0; i < machine_name_count; i++) {
        if (machine_names[i].machine == machine) {
            machine_names[i] = {machine, format, number};
            return;
        }
    }
    if (machine_name_count < (int)(sizeof machine_names / sizeof machine_names[0]))
        machine_names[machine_name_count++] = {machine, format, number};
}

// With n of zero or less the queue has no entries, and searches and allocation simply find
// nothing.
CacheQ *Cache_q_new(void *owner, int n, int max_trans, int data_bytes)
{
    CacheQ *q = QUARN_ZALLOC(1, CacheQ);
    q->size = n;
    q->used = 0;
    q->max_trans = max_trans;
    if (n <= 0) return q;
    q->entries = QUARN_ZALLOC(n, CacheQEntry);
    // One block serves the request lists of all entries, and another their data. With max_trans 4,
    // entry 3 gets the pointers from index 12 on.
    CacheTrans **lists = max_trans > 0 ? QUARN_ZALLOC((size_t)n * max_trans, CacheTrans *) : nullptr;
    uint8_t *data =
        data_bytes > 0
            ? static_cast<uint8_t *>(quarn_zalloc((size_t)n * data_bytes, 1, "char", __FILE__, __LINE__))
            : nullptr;
    for (int i = 0; i < n; i++) {
        CacheQEntry &e = q->entries[i];
        e.owner = owner;
        e.busy = 0;
        e.ebits = 0;
        e.trans_list = lists ? lists + (size_t)i * max_trans : nullptr;
        e.data = data ? data + (size_t)i * data_bytes : nullptr;
    }
    return q;
}

void Cache_q_delete(CacheQ *q, int free_data)
{
    if (!q) return;
    if (q->size > 0 && q->entries) {
        // Entry 0 points at the start of each shared block, so freeing its pointers releases the
        // storage of every entry. With free_data 0 the data block is left to the caller.
        if (free_data && q->entries[0].data) QUARN_FREE(q->entries[0].data);
        if (q->max_trans > 0 && q->entries[0].trans_list) QUARN_FREE(q->entries[0].trans_list);
        for (int i = 0; i < q->size; i++) {
            CacheQEntry &e = q->entries[i];
            if (e.job) job_free(e.job);
            if (e.aux_busy) counter_free(e.aux_busy);
            if (e.aux_job) job_free(e.aux_job);
        }
        QUARN_FREE(q->entries);
    }
    QUARN_FREE(q);
}

CacheQEntry *Cache_q_alloc(CacheQ *q, uint64_t *histogram, int *index)
{
    // Counts the occupancy found before this claim: a claim with 2 entries busy raises slot 2. A
    // full queue is not counted, which also keeps the index below size.
    if (histogram && q->used < (uint32_t)q->size) histogram[q->used]++;
    for (int i = 0; i < q->size; i++) {
        CacheQEntry *e = &q->entries[i];
        if (!e->busy) {
            e->busy = 1;
            q->used++;
            if (index) *index = i;
            return e;
        }
    }
    return nullptr;
}

// Only the busy mark and the count change; the entry's job and its other fields stay as they were
// for the next use.
void Cache_q_free(CacheQ *q, CacheQEntry *entry)
{
    if (!entry->busy) return; // freeing twice must not unbalance `used`
    entry->busy = 0;
    q->used--;
}

// Matches the stored address exactly, so pa must have the same alignment as the entry's. Free
// entries keep stale addresses, hence the busy test.
CacheQEntry *Cache_q_search(CacheQ *q, uint64_t pa)
{
    if (q->used == 0) return nullptr;
    for (int i = 0; i < q->size; i++)
        if (q->entries[i].busy && q->entries[i].pa == pa) return &q->entries[i];
    return nullptr;
}

// Both addresses are masked, so neither needs aligning: with a mask clearing the low 7 bits,
// 0x1040 matches an entry at 0x1000.
CacheQEntry *Cache_q_search_w_mask(CacheQ *q, uint64_t pa, uint64_t mask)
{
    if (q->used == 0) return nullptr;
    for (int i = 0; i < q->size; i++)
        if (q->entries[i].busy && (q->entries[i].pa & mask) == (pa & mask)) return &q->entries[i];
    return nullptr;
}

CacheQEntry *Cache_q_search_by_srcid(CacheQ *q, uint16_t srcid)
{
    if (q->used == 0) return nullptr;
    for (int i = 0; i < q->size; i++)
        if (q->entries[i].busy && q->entries[i].srcid == srcid) return &q->entries[i];
    return nullptr;
}

CacheQEntry *Cache_q_search_by_btrans(CacheQ *q, BusTrans *btrans)
{
    if (q->used == 0) return nullptr;
    for (int i = 0; i < q->size; i++)
        if (q->entries[i].busy && q->entries[i].btrans == btrans) return &q->entries[i];
    return nullptr;
}

job_s *Cache_q_create_job(CacheQEntry *entry, CacheQMachine machine)
{
    char name[64];
    snprintf(name, sizeof name, "Cache-Q");
    for (int i = 0; i < machine_name_count; i++) {
        if (machine_names[i].machine == machine) {
            // A machine registered without a number function is named with 0.
            int number = machine_names[i].number ? machine_names[i].number(entry->owner) : 0;
            snprintf(name, sizeof name, machine_names[i].format, number);
            break;
        }
    }
    // Outside a running proxy the job goes to the most recent simulator.
    tsim_s *tsim = tsim_active_proxy ? tsim_active_proxy->tsim : tsim_last_sim;
    // The machine function takes the entry; the kernel's entry takes a void pointer.
    entry->job =
        job_new_stack(tsim, name, reinterpret_cast<job_entry_fn>(reinterpret_cast<void (*)(void)>(machine)),
                      entry, MACHINE_STACK_BYTES);
    return entry->job;
}

// The job is created once per entry, so a later start with another machine function would still
// wake the first one.
void Cache_q_start_job(CacheQEntry *entry, CacheQMachine machine)
{
    if (!entry->job) Cache_q_create_job(entry, machine);
    job_set(entry->job, 0);
}

uint64_t *Cache_stats_q_new(int n)
{
    return n > 0 ? QUARN_ZALLOC(n, uint64_t) : nullptr;
}

void Cache_stats_q_reset(uint64_t *histogram, int n)
{
    if (histogram && n > 0) memset(histogram, 0, (size_t)n * sizeof(uint64_t));
}

void Cache_stats_q_add(uint64_t *dst, const uint64_t *src, int n)
{
    if (!dst || !src) return;
    for (int i = 0; i < n; i++)
        dst[i] += src[i];
}

void Cache_stats_q_delete(uint64_t *histogram)
{
    if (histogram) QUARN_FREE(histogram);
}

// Slot i counts claims made with i entries busy and stands for an occupancy of i + 1. For the
// counts {2, 1} the total is 3, the average 1 + 1/3 = 1.33 and the maximum 2.
void Cache_stats_q_print(const uint64_t *h, int n, const char *name)
{
    if (n == 0) return;
    // A missing histogram or a negative size still prints a line of zeros, while a size of 0
    // prints nothing.
    if (n < 0 || !h) {
        Stat_print(25, "%s histogram: %ld; average=%.2f; max=%d", name, 0L, 0.0, 0);
        return;
    }
    uint64_t total = 0;
    double weighted = 0;
    int top = -1;
    for (int i = 0; i < n; i++) {
        total += h[i];
        weighted += (double)i * (double)h[i];
        if (h[i]) top = i;
    }
    Stat_print(25, "%s histogram: %ld; average=%.2f; max=%d", name, (long)total,
               total ? 1.0 + weighted / (double)total : 0.0, top + 1);
    for (int k = 1; k <= n; k++)
        if (h[k - 1]) Stat_print(6, " %d: %ld", k, (long)h[k - 1]);
}

void Cache_q_dump(int level, CacheQ *q, const char *name)
{
    if (!q || q->used == 0) return;
    Dump_print(level, "%s: used = %d\n", name, q->used);
    bool bus_queue = strcmp(name, "SNPQ") == 0 || strcmp(name, "CIQ") == 0;
    for (int i = 0; i < q->size; i++) {
        CacheQEntry &e = q->entries[i];
        if (!e.busy) continue;
        Dump_print(level + 1, "<%p>:pa=0x%016lX,%s,scyc=%ldt", (void *)&e, (unsigned long)e.pa,
                   e.breq > 30 ? "Invl" : ID2Name(breqName, e.breq), (long)e.scyc);
        if (strcmp(name, "RCQ") == 0) Dump_print(0, ",coal=%d", e.coal);
        if (strcmp(name, "SNPQ") == 0) Dump_print(0, ",srcid=%d", e.srcid);
        Dump_print(0, ",ebits=0x%x\n", e.ebits);
        // The bus transactions of snoop and cache-inhibited entries are dumped by the bus.
        if (!bus_queue && e.trans) {
            CacheTrans *t = e.trans;
            Dump_print(level + 2, "<%p>:0x%016lX/0x%016lX/%d %s-%-6s t=%ldt c=%d/%d\n", (void *)t,
                       (unsigned long)t->ea, (unsigned long)t->pa, t->size,
                       ID2Name(cacheReqTypeName, t->req_type), ID2Name(cacheOpName, t->op),
                       (long)t->start_tick, t->core, t->slice);
        }
        if (e.job) Job_dump(level + 2, e.job);
    }
}

// At least one entry and one merge slot are allocated, so the pointers can be freed in the same
// way for sizes of zero.
CacheLMQ *Cache_lmq_new(void *owner, int size, int slots)
{
    CacheLMQ *lmq = QUARN_ZALLOC(1, CacheLMQ);
    lmq->size = size;
    lmq->slots = slots;
    lmq->entries = QUARN_ZALLOC(size > 0 ? size : 1, LMQEntry);
    for (int i = 0; i < size; i++) {
        LMQEntry *entry = lmq->entries + i;
        entry->owner = owner;
        entry->free_slots = (uint8_t)slots;
        entry->install_state = 3;
        entry->merged = QUARN_ZALLOC(slots > 0 ? slots : 1, CacheTrans *);
    }
    return lmq;
}

void Cache_lmq_delete(CacheLMQ *lmq)
{
    if (!lmq) return;
    for (int i = 0; i < lmq->size; i++) {
        if (lmq->entries[i].job) job_free(lmq->entries[i].job);
        QUARN_FREE(lmq->entries[i].merged);
    }
    QUARN_FREE(lmq->entries);
    QUARN_FREE(lmq);
}

void CacheSTQ_init(CacheSTQ *stq, int size)
{
    stq->size = size;
    stq->count = 0;
    stq->oldest = nullptr;
    stq->newest = nullptr;
    // All elements come from one block. The extra last place of the pointer array remembers its
    // start, because the places before it form the free stack and their order changes with use.
    STQElm *block = QUARN_ZALLOC(size > 0 ? size : 1, STQElm);
    stq->free_elements = QUARN_ZALLOC(size + 1, STQElm *);
    for (int i = 0; i < size; i++)
        stq->free_elements[i] = block + i;
    stq->free_elements[size] = block;
}

// The block is freed first, through the last place of the array that is freed next. The null mark
// makes a second call return early.
void CacheSTQ_cleanup(CacheSTQ *stq)
{
    if (!stq->free_elements) return;
    QUARN_FREE(stq->free_elements[stq->size]);
    QUARN_FREE(stq->free_elements);
    stq->free_elements = nullptr;
    stq->count = 0;
    stq->oldest = stq->newest = nullptr;
}
