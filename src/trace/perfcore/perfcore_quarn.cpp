// The simulator side of a PerfCore callback: requests drawn from the core's L2 pool, pending
// reports and their beats, line-state conversions, and the untimed probe, warm-up and purge
// operations on any core's caches.
#include "trace/perfcore/perfcore_quarn.h"

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/perfcore_needs.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "runtime/message.h"
#include "runtime/stop.h"

// Serves one core's driver from the cache model: it makes the requests, queues their completion
// reports and opens any core's L2 and L3 to untimed access. A request comes from the L2 pool in
// create_ctrans, carries its beats, phase, placeholder and prefetch level packed in driver_index,
// and returns through release. In between, add_signal links it into the pending list that
// drain_pending works through. The probe, load and purge calls find their target with
// CoreID2Cache, and a location that names no core ends in fatalError. init_driver raises the
// shared count of active drivers and deactivate lowers it; at zero the run is stopped.
int32_t perfcoreIFetchPlaceholderTag = 0;

// CacheTrans::driver_index: bits 0-7 beats left, 8-15 phase, bit 16 the placeholder instruction,
// bits 20-23 the prefetch level.
namespace
{
constexpr uint32_t BEATS_MASK = 0xff;
constexpr uint32_t PHASE_SHIFT = 8;
constexpr uint32_t PLACEHOLDER = 1u << 16;
constexpr uint32_t LEVEL_SHIFT = 20;

// The mask is given unshifted and also trims the value, so an oversized value cannot spill into
// the neighbouring fields. Writing phase -1 passes 0xff with shift 8: bits 8-15 become ones and
// the beats in bits 0-7 stay as they were.
void set_field(CacheTrans *r, uint32_t mask, uint32_t shift, uint32_t value)
{
    r->driver_index = (r->driver_index & ~(mask << shift)) | ((value & mask) << shift);
}
} // namespace

uint32_t PerfCore_beats(const CacheTrans *r)
{
    return r->driver_index & BEATS_MASK;
}
void PerfCore_set_beats(CacheTrans *r, uint32_t beats)
{
    set_field(r, BEATS_MASK, 0, beats);
}
int8_t PerfCore_phase(const CacheTrans *r)
{
    // The cast to a signed byte brings negative phases back: a stored 0xff reads as -1, which is
    // PC_PHASE_CRESP, not 255.
    return (int8_t)((r->driver_index >> PHASE_SHIFT) & 0xff);
}
void PerfCore_set_phase(CacheTrans *r, int8_t phase)
{
    set_field(r, 0xff, PHASE_SHIFT, (uint8_t)phase);
}
bool PerfCore_carries_placeholder(const CacheTrans *r)
{
    return r->driver_index & PLACEHOLDER;
}
void PerfCore_set_placeholder(CacheTrans *r, bool on)
{
    set_field(r, 1, 16, on ? 1 : 0);
}
uint32_t PerfCore_prefetch_level(const CacheTrans *r)
{
    return (r->driver_index >> LEVEL_SHIFT) & 0xf;
}
void PerfCore_set_prefetch_level(CacheTrans *r, uint32_t level)
{
    set_field(r, 0xf, LEVEL_SHIFT, level);
}

// Indexed by eL2_States / eL3_States: the cache model's line state.
const uint8_t PerfCoreCBQuarn::csL2PCore2Quarn[12] = {0, 2, 1, 3, 4, 8, 6, 7, 5, 9, 10, 11};
// The same mapping as the L2 table. It swaps 1 with 2 and 5 with 8 and leaves the rest alone, so
// applying it twice gives the original state.
const uint8_t PerfCoreCBQuarn::csL3PCore2Quarn[12] = {0, 2, 1, 3, 4, 8, 6, 7, 5, 9, 10, 11};
// Indexed by the cache model's line state: the drivers' code 0-14.
const uint8_t PerfCoreCBQuarn::csQuarn2PCore[12] = {1, 4, 3, 5, 6, 11, 10, 9, 8, 12, 13, 14};
// Indexed by the drivers' code 0-14: the cache model's line state (Te and Tn do not round-trip).
const uint8_t PerfCoreCBQuarn::csPCore2Quarn[15] = {0, 0, 0, 2, 1, 3, 4, 3, 8, 6, 7, 5, 9, 10, 11};
// Sector of each beat, by the requested 32-byte sector of the line.
const uint8_t PerfCoreCBQuarn::l2RA2Sector[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
// Each row names all four sectors once, so a request of four beats covers the whole 128-byte line
// whatever sector it asked for.
const uint8_t PerfCoreCBQuarn::l3RA2Sector[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {1, 2, 3, 0}, {0, 3, 2, 1}};

PerfCoreCBQuarn::PerfCoreCBQuarn(PerfCoreTop *t, unsigned core, CachesTop *c)
    : top(t), caches(c), coreIndex(core), flags(0), driver(nullptr), out(nullptr), pendingFirst(nullptr),
      pendingLast(nullptr)
{
    clearAll();
    mCore = core;
    mCycle = 0;
    // A count of zero chips or nodes, or more of them than cores, gives a share of 0 and places
    // the core on number 0 instead of dividing by zero. The chip number runs across the whole
    // machine: with 32 cores on 4 chips, core 25 is on chip 3.
    uint32_t per_chip = t->chips ? t->cores / t->chips : 0;
    uint32_t per_node = t->nodes ? t->cores / t->nodes : 0;
    mChip = per_chip ? (int32_t)(core / per_chip) : 0;
    mNode = per_node ? (int32_t)(core / per_node) : 0;
}

PerfCoreCBQuarn::~PerfCoreCBQuarn() {}

void PerfCoreCBQuarn::fatalError(const std::string &text)
{
    // The first error counts; the driver stops at it. While a load starts the driver, the command
    // fails with the text; in a run, the run stops with it.
    if (!failureText.empty()) return;
    // An empty text must be replaced, because an empty failureText means that no error happened,
    // both to the test above and to init_driver.
    failureText = text.empty() ? std::string("PerfCore driver failed") : text;
    if (!starting) sim_error("%s", failureText.c_str());
}

// Errors raised inside the driver's init are only recorded, since starting is set around that
// call; they are examined once init has returned. The old text is cleared first, or an earlier
// failure would hide a new one and make this start fail too.
bool PerfCoreCBQuarn::init_driver(std::map<std::string, std::string> &args)
{
    failureText.clear();
    starting = true;
    driver->init(this, out, args);
    starting = false;
    if (!failureText.empty()) {
        // The flags go before the driver's end: activeDrivers has not been raised yet, so a
        // deactivate reached from there must find the callback inactive and leave the count alone.
        flags &= (uint8_t) ~(PCB_ACTIVE | PCB_STARTED);
        driver->end();
        return false;
    }
    top->activeDrivers++;
    if (top->job) job_set(top->job, 0);
    return true;
}

void PerfCoreCBQuarn::deactivate()
{
    // Makes a repeated call harmless to the count: each active callback is subtracted once.
    if (!(flags & PCB_ACTIVE)) return;
    flags &= (uint8_t)~PCB_ACTIVE;
    top->activeDrivers--;
    if (top->activeDrivers == 0) {
        // The wait is in ticks: a stop_delay of 10 cycles at 8 ticks per cycle waits 80.
        current_delay_ticks(top->stop_delay * top->ticksPerCycle);
        Stop_The_Simulation(STOP_END_OF_TRACE);
    }
}

// The list keeps the order of arrival, not of due ticks, so drain_pending has to check each entry.
// The link is the request's own next field: a request can wait in one list at a time, and
// drain_pending must read next before it hands the request back here, where it is cleared.
void PerfCoreCBQuarn::add_signal(CacheTrans *request, unsigned long dueTick)
{
    request->ready_tick = dueTick;
    request->next = nullptr;
    if (pendingLast)
        pendingLast->next = request;
    else
        pendingFirst = request;
    pendingLast = request;
}

CachesTop *PerfCoreCBQuarn::CoreID2Cache(unsigned node, unsigned chip, unsigned core)
{
    // Cores are numbered chip by chip, node by node. With 8 cores per chip and 4 chips per node,
    // node 1, chip 2, core 3 is 3 + (2 + 1 * 4) * 8 = 51. The limit is checked on this sum, not on
    // the separate parts.
    uint64_t index = core + ((uint64_t)chip + (uint64_t)node * top->chipsPerNode) * top->coresPerChip;
    if (index >= top->cores || !top->callbacks || !top->callbacks[index]) return nullptr;
    return top->callbacks[index]->caches;
}

namespace
{
// Looks up the location and reports a bad one under the calling method's name. fatalError can
// return, as it does while a driver starts, so callers must still test for null.
CachesTop *checked(PerfCoreCBQuarn *cb, const char *what, unsigned node, unsigned chip, unsigned core)
{
    CachesTop *record = cb->CoreID2Cache(node, chip, core);
    // A preload of a file may name any location: the driver fails with the message.
    if (!record) {
        char text[160];
        snprintf(text, sizeof text, "PerfCoreCBQuarn::%s: invalid node/chip/core %u/%u/%u", what, node, chip,
                 core);
        cb->fatalError(text);
    }
    return record;
}

CacheCore *l2_array(CachesTop *record, uint64_t addr)
{
    L2Cache *l2 = record->l2;
    // A line can live in just one slice, the one its address selects, so set operations must go to
    // that slice's array.
    return l2->slices[L2Cache_pa2slice(l2->config, addr)].array;
}

CacheCore *l3_array(CachesTop *record, uint64_t addr)
{
    L3Cache *l3 = record->l3;
    // Null stands for a machine without an L3; callers either test the result or rule that case
    // out beforehand.
    if (!l3) return nullptr;
    return l3->slices[L3Cache_pa2slice(l3->config, addr)].array;
}
} // namespace

bool PerfCoreCBQuarn::probeL2(unsigned node, unsigned chip, unsigned core, unsigned long addr,
                              eL2_States state, unsigned)
{
    CachesTop *record = checked(this, "probeL2", node, chip, core);
    if (!record) return false;
    // The remainder keeps the index inside the 12-entry table for out-of-range states: 13 is
    // treated as 1 and becomes line state 2.
    return L2Cache_probe(record->l2, addr, csL2PCore2Quarn[(unsigned)state % 12]) != 0;
}

bool PerfCoreCBQuarn::probeL3(unsigned node, unsigned chip, unsigned core, unsigned long addr,
                              eL3_States state)
{
    CachesTop *record = checked(this, "probeL3", node, chip, core);
    if (!record) return false;
    if (!record->l3) return true; // no L3 to conflict with
    return L3Cache_probe(record->l3, addr, csL3PCore2Quarn[(unsigned)state % 12]) != 0;
}

bool PerfCoreCBQuarn::loadL2(unsigned node, unsigned chip, unsigned core, unsigned long addr,
                             eL2_States state, unsigned, std::vector<unsigned long>, unsigned char asLRU)
{
    CachesTop *record = checked(this, "loadL2", node, chip, core);
    if (!record) return false;
    L2Cache_backdoor_insert(record->l2, addr, csL2PCore2Quarn[(unsigned)state % 12], asLRU != 0);
    // The result tells whether the set still has room after the insertion, so a preload knows when
    // to stop filling it. False therefore does not mean that this line was left out. The data and
    // inclusivity arguments are ignored.
    return !Cache_set_is_full(l2_array(record, addr), addr);
}

bool PerfCoreCBQuarn::loadL3(unsigned node, unsigned chip, unsigned core, unsigned long addr,
                             eL3_States state, std::vector<unsigned long>, unsigned char asLRU)
{
    CachesTop *record = checked(this, "loadL3", node, chip, core);
    if (!record) return false;
    if (!record->l3) return false; // no L3 to hold the line
    L3Cache_backdoor_insert(record->l3, addr, csL3PCore2Quarn[(unsigned)state % 12], asLRU != 0);
    // As in loadL2, false here means the set is now full; a bad location or an absent L3 has
    // already returned false without inserting anything.
    return !Cache_set_is_full(l3_array(record, addr), addr);
}

bool PerfCoreCBQuarn::canPurgeL2CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr)
{
    CachesTop *record = checked(this, "canPurgeL2CongClass", node, chip, core);
    if (!record) return false;
    return Cache_can_purge_set(l2_array(record, addr), addr) != 0;
}

bool PerfCoreCBQuarn::purgeL2CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr)
{
    CachesTop *record = checked(this, "purgeL2CongClass", node, chip, core);
    if (!record) return false;
    // Purges without asking whether it may; a caller that cares must call canPurgeL2CongClass
    // first.
    Cache_purge_set(l2_array(record, addr), addr);
    return true;
}

bool PerfCoreCBQuarn::canPurgeL3CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr)
{
    CachesTop *record = checked(this, "canPurgeL3CongClass", node, chip, core);
    if (!record) return false;
    CacheCore *array = l3_array(record, addr);
    // With no L3 there is nothing to purge, which counts as possible here and as done in
    // purgeL3CongClass.
    return !array || Cache_can_purge_set(array, addr) != 0;
}

bool PerfCoreCBQuarn::purgeL3CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr)
{
    CachesTop *record = checked(this, "purgeL3CongClass", node, chip, core);
    if (!record) return false;
    if (CacheCore *array = l3_array(record, addr)) Cache_purge_set(array, addr);
    return true;
}

CacheTrans *PerfCoreCBQuarn::create_ctrans(unsigned long addr, unsigned thread, CReqType type, CacheOP op)
{
    uint32_t per_core = top->threadsPerCore ? top->threadsPerCore : 1;
    // Picks the record of the thread within the core by masking, which needs threadsPerCore to be
    // a power of two: with 4 threads per core, thread 6 uses record 2. A setting of 0 is taken as
    // 1, giving record 0.
    CachesTop *record = caches + (thread & (per_core - 1));
    L2Cache *l2 = caches->l2;
    CacheTrans *r = Cache_trans_get(l2->trans_pool);
    r->next = nullptr;
    r->top = record;
    // The address is used as both effective and real address; no translation is done here.
    r->ea = r->pa = addr;
    r->pc = 0;
    r->size = 0;
    r->part_size = 0;
    r->data = nullptr;
    r->req_type = type;
    r->op = (uint16_t)op;
    r->xfer_size = (uint16_t)top->blockSize;
    r->page_shift = 12;
    // The flags and state bytes are masked, not assigned, so bits not named here stay as the pool
    // delivered them.
    r->flags &= (uint8_t)~CTRANS_F_CANCELLED;
    r->state |= CTRANS_IN_USE | CTRANS_PROBLEM_STATE;
    r->state &= (uint8_t) ~(CTRANS_RESERVATION | CTRANS_TRANSIENT);
    r->thread = record->core_thread;
    r->l2_thread = record->l2_thread;
    r->core = record->l2_core;
    r->slice = (uint8_t)L2Cache_pa2slice(l2->config, addr);
    r->hit_type = HIT_INV;
    r->line_state = 0;
    r->queue = nullptr;
    r->miss_entry = nullptr;
    r->requester = nullptr;
    r->done_counter = nullptr;
    r->itag = 0;
    // Zero clears all the packed fields at once: no beats, normal phase, no placeholder, level 0.
    // Callers set beats and phase afterwards.
    r->driver_index = 0;
    r->start_tick = top->currentTick;
    r->ready_tick = 0;
    return r;
}

// Translates a command of 1 to 10 by table; row 0 is a filler that keeps the row number equal to
// the command. Command 5 also depends on pf: 1 gives DCBT with READ, other values DCBTST with
// RWITM.
void PerfCoreCBQuarn::mCmd_to_types(unsigned cmd, unsigned pf, CReqType &type, CacheOP &op,
                                    BReqType &busRequest, unsigned &beats)
{
    struct Row {
        CReqType type;
        CacheOP op;
        BReqType bus;
        unsigned beats; // 0: unchanged
    };
    static const Row rows[11] = {
        {0, 0, 0, 0},
        {CACHE_REQ_INSTRUCTION, CACHE_OP_LOAD, BREQ_READ, 0},
        {CACHE_REQ_INSTRUCTION, CACHE_OP_DCBT, BREQ_READ, 0},
        {CACHE_REQ_DATA, CACHE_OP_LOAD, BREQ_READ, 0},
        {CACHE_REQ_DATA, CACHE_OP_STORE, BREQ_RWITM, 0},
        {CACHE_REQ_L2_PREFETCH, CACHE_OP_DCBTST, BREQ_RWITM, 0}, // pf 1: DCBT, READ
        {CACHE_REQ_DATA, CACHE_OP_LOAD, BREQ_READA, 0},
        {CACHE_REQ_TRANSLATE, CACHE_OP_LOAD, BREQ_READ, 0},
        {CACHE_REQ_DATA, CACHE_OP_DCBZ, BREQ_DCLAIMZ, 1},
        {CACHE_REQ_DATA, CACHE_OP_STORE, BREQ_DCLAIM, 1},
        {CACHE_REQ_DATA, CACHE_OP_STORE, BREQ_KILL, 1},
    };
    if (cmd < 1 || cmd > 10) sim_panic("Unknown: mCmd: %d", cmd);
    const Row &row = rows[cmd];
    type = row.type;
    op = row.op;
    busRequest = row.bus;
    if (cmd == 5 && pf == 1) {
        op = CACHE_OP_DCBT;
        busRequest = BREQ_READ;
    }
    // Commands 8 to 10 force a single beat. For the others beats is not written, so the caller
    // must have set it before the call.
    if (row.beats) beats = row.beats;
}

// Derives the position in the transfer from the beats left, assuming a full transfer starts at 4.
// For pa 0x60 the row is 3; an L2 hit then yields sectors 3, 2, 1, 0 as left goes 4, 3, 2, 1. With
// none left the count stays at 0 rather than wrapping.
uint32_t PerfCoreCBQuarn::take_beat(CacheTrans *r)
{
    uint32_t left = PerfCore_beats(r);
    uint32_t row = (uint32_t)(r->pa >> 5) & 3;
    uint32_t entry = (4 - left) & 3;
    uint32_t sector = r->hit_type == HIT_L3 ? l3RA2Sector[row][entry] : l2RA2Sector[row][entry];
    PerfCore_set_beats(r, left ? left - 1 : 0);
    return sector;
}

void PerfCoreCBQuarn::release(CacheTrans *r)
{
    r->ready_tick = 0;
    // The pool is reached through the request's own top record, falling back to this callback's
    // record when top is null. The request must no longer be on the pending list, since the pool
    // may hand it out again.
    Cache_trans_put((r->top ? r->top : caches)->l2->trans_pool, r);
}
