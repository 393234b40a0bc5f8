// The trace-driven traffic model: configuration, the build that takes the machine over, the
// request queues with their element jobs, the record readers, the statistics marker, the main jobs
// at core and at L2 level, L2 prefetches and quit.
#include "trace/vuxo_model.h"

#include <cmath>
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/coherence.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/hooks/traffic_hooks.h"
#include "cache/ncu_timed.h"
#include "cache/vuxo_bus.h"
#include "cache/perfcore_needs.h"
#include "decode/instr_info.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "fabric/memory_unit.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "mmu/hooks/cache_data_path.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "runtime/tables.h"
#include "runtime/utils.h"
#include "trace/hooks/traffic_commands.h"
#include "trace/tracefile_format.h"

vuxoGlobalConfig_s vuxoGlobalConfig{};
// Counts the records skipped for the start setting and the requests handed to a main job. It runs
// on across trace files and returns to 0 in Vuxoz_fix.
uint64_t vuxo_requests = 0;
// Counts the records read from the current file, dropped ones included, for comparison with the
// steps setting. The main jobs reset it for each file.
uint32_t vuxo_line_no = 0;
int vuxoType = 0;
FILE *vuxoFp[VUXO_MAX_FILES];
int vuxoNumFiles = 0;

// This table and the two after it are indexed by request type, so a new type needs an entry at the
// same position in each.
const char *const vuxoReqName[VUXO_NUM_REQ] = {"INVALID", "ICBI",      "D_LOAD",     "STORE", "LARX",
                                               "STCX",    "NC_LOAD",   "NC_STORE",   "DCBZ",  "DCBF",
                                               "DCBST",   "LOAD_MMIO", "STORE_MMIO", "EIEIO", "TLBIE",
                                               "TLBSYNC", "I_LOAD",    "L2PREFETCH", "DCBT"};
// The queue kind of each type: 1 goes to the load queue, 2 to the store queue, and the rest to the
// non-cacheable queue. There 3 and 4 differ only at L2 level, where 3 becomes an NCU load and
// anything else an NCU store.
const uint8_t vuxoReq2QType[VUXO_NUM_REQ] = {0, 4, 1, 2, 1, 2, 3, 4, 2, 2, 2, 3, 4, 4, 4, 4, 1, 1, 1};
// Names of the bus requests issued at L2 level, which breq_of looks up in breqName.
const char *const vuxoReq2Breq[VUXO_NUM_REQ] = {
    "Invl",  "IKILL", "READ", "CASTOUT", "READA", "RWITM",   "RWNITC", "WR_FLUSH", "DCLAIM", "FLUSH",
    "CLEAN", "Invl",  "Invl", "EIEIO",   "TLBIE", "TLBSYNC", "READ",   "READ",     "READ"};

namespace
{
const char *const SECTION = "vuxo";
const uint64_t MARKER_ADDRESS = 0xdeadcafebabefull;
const uint64_t DRAIN_CYCLES = 1000000;
const uint64_t TEST_CYCLES = 1000001;

// The model's working state, cleared by Vuxoz_fix and again by Vuxoz_quit. The cores array has one
// entry per driven unit, which is a core at core level and an L2 cache at L2 level.
struct VuxoState {
    job_s *mainJob;
    VuxozCoreState *cores;
    uint32_t units;
    uint32_t blockSize;
    uint32_t zeroLength;
    uint32_t markers;
    bool printedStats;
    bool fixed;
    // The previous text record's values: fields that do not parse keep them.
    uint64_t textAddress;
    int textLength, textType, textCore, textDelay;
};
VuxoState state;

// The one instruction record that the core-level accesses point to, since a trace record carries
// no instruction of its own.
IOPDesc vuxoIop;
InstrInfo vuxoReserveRow;

// Converts cycles of the base domain to simulator ticks. With no domain, or one with 0 ticks per
// cycle, a cycle counts as one tick, so delays do not collapse to zero.
uint64_t base_ticks(uint64_t cycles)
{
    time_domain *domain = vuxoGlobalConfig.baseDomain;
    uint64_t per = domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
    return cycles * per;
}

// Hands a filled element to its job. Type and payload must be complete before this call, and the
// flag is set before the counter so that the released job finds it.
void wake(VuxozQElm *element)
{
    element->pending = 1;
    counter_set(job_counter(element->job), 0);
}

// Waits for the main job's hand-over; the flag covers a hand-over made before the job first ran.
void wait_for_request(VuxozQElm *element)
{
    // The flag is tested again after each stop, so a release of the counter without a request does
    // not start one.
    while (!element->pending)
        counter_stop(job_counter(element->job));
    element->pending = 0;
}

// The floor of the base-2 logarithm (0 for 0 and 1).
int log2_of(uint64_t value)
{
    // Setting bit 0 avoids the undefined result of the builtin for 0 and does not change the floor
    // for other values: 128 gives 63 - 56 = 7.
    return 63 - __builtin_clzll(value | 1);
}

void refuse_zero_depth(uint32_t depth, const char *key)
{
    // A core without a queue that requests still address: refused before anything is built.
    if (depth == 0) sim_panic("Vuxoz: vuxo/%s must be at least 1", key);
}

// Each element gets its own payload and its own job, which runs for the life of the queue. So the
// depth is the number of requests the queue can have in progress. The l2 flag selects the payload
// type, and vuxo_free_queue must be given the same value. A depth of 0 yields no queue.
VuxozReqQ *vuxo_new_queue(GenericMachine *machine, void *owner, uint32_t depth, job_entry_fn job, bool l2)
{
    if (depth == 0) return nullptr;
    auto *q = QUARN_ZALLOC(1, VuxozReqQ);
    q->owner = owner;
    q->depth = depth;
    q->elements = QUARN_ZALLOC(depth, VuxozQElm);
    if (l2)
        q->payloads = QUARN_ZALLOC(depth, VuxozReq);
    else
        q->payloads = QUARN_ZALLOC(depth, AXD);
    for (uint32_t i = 0; i < depth; i++) {
        VuxozQElm *e = &q->elements[i];
        e->queue = q;
        // The elements start as one free list in array order, with null behind the last.
        e->next = i + 1 < depth ? &q->elements[i + 1] : nullptr;
        if (l2) {
            e->payload = &static_cast<VuxozReq *>(q->payloads)[i];
        } else {
            AXD *axd = &static_cast<AXD *>(q->payloads)[i];
            *axd = INITIAL_AXD;
            axd->iop = &vuxoIop;
            e->payload = axd;
        }
        e->job = job_new_exec(machine->tsim, "vuxo-e", nullptr, job, e);
    }
    q->free = q->elements;
    return q;
}

// The jobs are released first because they hold pointers to the elements and payloads freed after
// them.
void vuxo_free_queue(VuxozReqQ *q, bool l2)
{
    if (!q) return;
    for (uint32_t i = 0; i < q->depth; i++)
        if (q->elements[i].job) job_free(q->elements[i].job);
    if (l2)
        QUARN_FREE(static_cast<VuxozReq *>(q->payloads));
    else
        QUARN_FREE(static_cast<AXD *>(q->payloads));
    QUARN_FREE(q->elements);
    QUARN_FREE(q);
}

// Valid for core-level queues only, whose owner is a CachesTop; at L2 level the owner is an
// L2Cache and the cast would be wrong.
MemoryClient *client_of(VuxozQElm *e)
{
    auto *top = static_cast<CachesTop *>(e->queue->owner);
    return top && top->thread_state ? top->thread_state->memory_client : nullptr;
}

// The kind tells which queue job met the request: 1 for loads, 2 for stores and 3 for
// non-cacheable ones. The type is checked before it is used as an index into the names.
void unsupported(int kind, int type)
{
    sim_error("%d: Vuxoz: Unsupported req %s\n", kind,
              type >= 0 && type < VUXO_NUM_REQ ? vuxoReqName[type] : "?");
}

// A timed load of the element's access into a scratch buffer (no data: guest memory is data-less).
void timed_load(VuxozQElm *e)
{
    static uint8_t scratch[1024];
    LSU_send_load(client_of(e), static_cast<AXD *>(e->payload), scratch, 1);
}

void timed_store(VuxozQElm *e)
{
    auto *axd = static_cast<AXD *>(e->payload);
    // Replaces the size taken from the trace record, so stores are issued as 8 bytes whatever
    // length the record gave.
    axd->size = 8;
    Cache_PA_Write_Memory_Reg(client_of(e), axd, 0, 1);
}

// Serves one element in an endless loop: wait for a request, issue it, release the element. The
// release comes after the access call has returned, so a load occupies its queue slot until then,
// and a full queue holds back the main job.
void vuxo_load_queue_job(void *argument)
{
    auto *e = static_cast<VuxozQElm *>(argument);
    for (;;) {
        wait_for_request(e);
        auto *axd = static_cast<AXD *>(e->payload);
        switch (e->type) {
        case VUXO_D_LOAD:
            timed_load(e);
            break;
        case VUXO_LARX:
            vuxoIop.row = &vuxoReserveRow;
            timed_load(e);
            vuxoIop.row = nullptr;
            break;
        case VUXO_I_LOAD: {
            uint32_t word;
            PA_Read_inst_Cached(client_of(e), axd, &word);
            break;
        }
        case VUXO_L2PREFETCH:
            Vuxoz_L2_prefetch_issue(static_cast<CachesTop *>(e->queue->owner), axd);
            break;
        case VUXO_DCBT:
            Cache_dcbt(client_of(e), axd);
            break;
        // An unknown type is reported, but the element is still released below, so the queue does
        // not lose a slot.
        default:
            unsupported(1, e->type);
        }
        Vuxoz_end_a_req(e->queue, e);
    }
}

// The same loop as for loads, for the types that vuxoReq2QType gives kind 2.
void vuxo_store_queue_job(void *argument)
{
    auto *e = static_cast<VuxozQElm *>(argument);
    for (;;) {
        wait_for_request(e);
        auto *axd = static_cast<AXD *>(e->payload);
        switch (e->type) {
        case VUXO_STORE:
            timed_store(e);
            break;
        case VUXO_STCX:
            vuxoIop.row = &vuxoReserveRow;
            timed_store(e);
            vuxoIop.row = nullptr;
            break;
        case VUXO_DCBZ:
            Cache_dcbz(client_of(e), axd);
            break;
        case VUXO_DCBF:
            Cache_dcbf(client_of(e), axd);
            break;
        case VUXO_DCBST:
            Cache_dcbst(client_of(e), axd);
            break;
        default:
            unsupported(2, e->type);
        }
        Vuxoz_end_a_req(e->queue, e);
    }
}

// Serves whatever queue_of does not send to the load or store queue, which includes the ordering
// and invalidation requests.
void vuxo_nc_queue_job(void *argument)
{
    auto *e = static_cast<VuxozQElm *>(argument);
    for (;;) {
        wait_for_request(e);
        auto *axd = static_cast<AXD *>(e->payload);
        switch (e->type) {
        case VUXO_ICBI:
            Cache_icbi(client_of(e), axd);
            break;
        case VUXO_NC_LOAD:
            timed_load(e);
            break;
        case VUXO_NC_STORE:
            timed_store(e);
            break;
        case VUXO_EIEIO:
            Cache_eieio(client_of(e), &vuxoIop);
            break;
        case VUXO_TLBSYNC:
            Cache_ptesync(client_of(e), &vuxoIop);
            break;
        case VUXO_TLBIE:
            Cache_tlbi(client_of(e), axd);
            break;
        default:
            unsupported(3, e->type);
        }
        Vuxoz_end_a_req(e->queue, e);
    }
}

// The type must already lie within the table; vuxo_next_request drops records for which it does
// not.
uint32_t breq_of(int type)
{
    return (uint32_t)Name2ID(breqName, vuxoReq2Breq[type]);
}

// The common loop of the three L2-level queues. Here a request goes to the L2 or the NCU as a bus
// request instead of passing through a core's memory client. A job entry takes one argument, so
// the wrappers below supply the kind.
void l2_queue_job(void *argument, int kind)
{
    auto *e = static_cast<VuxozQElm *>(argument);
    for (;;) {
        wait_for_request(e);
        auto *l2 = static_cast<L2Cache *>(e->queue->owner);
        auto *req = static_cast<VuxozReq *>(e->payload);
        uint32_t breq = breq_of(e->type);
        if (kind == 1)
            L2Cache_vuxo_bus_load(l2, breq, req->address);
        else if (kind == 2)
            L2Cache_vuxo_bus_store(l2, breq, req->address);
        else if (vuxoReq2QType[e->type] == 3)
            NCU_vuxo_bus_load(l2, breq, req->address, req->size);
        else
            NCU_vuxo_bus_store(l2, breq, req->address, req->size);
        Vuxoz_end_a_req(e->queue, e);
    }
}

void vuxo_l2_load_queue_job(void *argument)
{
    l2_queue_job(argument, 1);
}
void vuxo_l2_store_queue_job(void *argument)
{
    l2_queue_job(argument, 2);
}
void vuxo_l2_nc_queue_job(void *argument)
{
    l2_queue_job(argument, 3);
}

// Reads text lines until one holds a record; 0 at the end of the file.
int vuxo_read_text_record(FILE *f, uint64_t *address, int *length, int *type, int *core, int *delay)
{
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        unsigned long a;
        int l, t;
        // Lines that lack any of the three leading values, such as blank lines, are passed over
        // without ending the file.
        if (sscanf(line, "A: %lX Len: %d TType: %d", &a, &l, &t) != 3) continue;
        state.textAddress = a;
        state.textLength = l;
        state.textType = t;
        // Core and delay stand from character 65 on; a shorter line keeps the previous ones.
        if (strlen(line) > 65) {
            int c, d;
            int got = sscanf(line + 65, "%d Dt: %d", &c, &d);
            if (got >= 1) state.textCore = c;
            if (got >= 2) state.textDelay = d;
        }
        *address = state.textAddress;
        *length = state.textLength;
        *type = state.textType;
        *core = state.textCore;
        *delay = state.textDelay;
        return 1;
    }
    return 0;
}

// Markers work in pairs: the first, third and so on clear the statistics, and the one after each
// reports them, so the figures cover the stretch between the two. The cache, bus and memory
// reports appear only for the first pair; the machine's dump appears for each.
void statistics_marker()
{
    GenericMachine *machine = vuxoGlobalConfig.machine;
    printf("current cycle is %ld\n", (long)tsim_now());
    fflush(stdout);
    if (state.markers++ % 2 == 0) {
        Cache_stats_reset(nullptr, machine);
        Bus_stats_reset(nullptr, machine);
        MU_stats_reset(nullptr, machine);
        GenericMachine_StatClear(machine);
        return;
    }
    if (!state.printedStats) {
        state.printedStats = true;
        Cache_stats_print(nullptr, machine, 0, 0);
        Bus_stats_print(nullptr, machine, 0, 0);
        MU_stats_print(nullptr, machine, 0, 0);
    }
    GenericMachine_StatDump(machine);
}

// The queue of the request's kind: 1 loads, 2 stores, else the non-cacheable queue.
VuxozReqQ *queue_of(VuxozCoreState *cs, int type)
{
    uint8_t kind = vuxoReq2QType[type];
    return kind == 1 ? cs->loads : kind == 2 ? cs->stores : cs->ncs;
}

// The main job has no more requests at this point, but elements may still be busy. The wait gives
// them 1000000 base cycles to complete before the simulation is stopped.
void finish(bool core_level)
{
    current_delay_ticks(base_ticks(DRAIN_CYCLES));
    if (core_level) {
        if (state.zeroLength) {
            printf("WARNING: I found %d records whose length field was 0!!!\n", (int)state.zeroLength);
            fflush(stdout);
        }
    } else {
        sim_warning(1, "VUXO: I found %d records whose length field was 0!!!", (int)state.zeroLength);
    }
    Stop_The_Simulation(STOP_END_OF_TRACE);
}

// Replays the loaded files in slot order. For each record it waits out the delay, takes a free
// element, fills it and wakes its job, without waiting for the access to complete. If the queue is
// full, it sleeps in Vuxoz_start_a_req, and the requests behind it are delayed as well.
void vuxo_core_main_job(void *)
{
    vuxoGlobalConfig_s &c = vuxoGlobalConfig;
    for (int file = 0; file < vuxoNumFiles; file++) {
        vuxo_line_no = 0;
        uint64_t address;
        int length, type, core, delay;
        while (vuxo_next_request(&address, &length, &type, &core, &delay, file)) {
            // An access may not be longer than the machine's coherence block, so longer records
            // are cut to it.
            if ((uint32_t)length > state.blockSize) length = (int)state.blockSize;
            // In test mode a fixed wait replaces the record's delay. It is one cycle longer than
            // the final drain time.
            uint64_t wait = c.test ? TEST_CYCLES : (uint64_t)(uint32_t)delay;
            if (wait) current_delay_ticks(base_ticks(wait));
            VuxozReqQ *q = queue_of(&state.cores[core], type);
            uint32_t wimg = q == state.cores[core].ncs ? AXD_WIMG_I : AXD_WIMG_M;
            VuxozQElm *e = Vuxoz_start_a_req(q);
            e->type = type;
            uint64_t size = To_Power_Of_2(length);
            auto *axd = static_cast<AXD *>(e->payload);
            // Aligns the address to the access size, for which the size must be a power of two:
            // with size 32, 0x1234 becomes 0x1220. Effective and physical address are equal
            // because the trace has just one address.
            axd->ea = axd->pa = address & ~(size - 1);
            axd->size = (int16_t)size;
            axd->wimg = wimg;
            wake(e);
        }
    }
    finish(true);
}

// Like the core-level job, but the records of several cores feed the queues of one L2, and the
// payload is only an address and a size.
void vuxo_l2_main_job(void *)
{
    for (int file = 0; file < vuxoNumFiles; file++) {
        vuxo_line_no = 0;
        uint64_t address;
        int length, type, core, delay;
        while (vuxo_next_request(&address, &length, &type, &core, &delay, file)) {
            if (delay) current_delay_ticks(base_ticks((uint32_t)delay));
            // With two cores per L2 the shift is 1, so core 5 belongs to unit 2. A record whose
            // unit does not exist is dropped, but its delay has already passed.
            uint32_t unit = (uint32_t)core >> vuxoGlobalConfig.coreShift;
            if (unit >= state.units) continue;
            VuxozQElm *e = Vuxoz_start_a_req(queue_of(&state.cores[unit], type));
            e->type = type;
            uint64_t size = To_Power_Of_2(length);
            auto *req = static_cast<VuxozReq *>(e->payload);
            req->address = address & ~(size - 1);
            req->size = (uint32_t)size;
            wake(e);
        }
    }
    finish(false);
}

// Here a unit is a core: each gets load, store and non-cacheable queues owned by its CachesTop.
// Vuxoz_fix must have set the core count before.
void build_core_level(GenericMachine *machine)
{
    vuxoGlobalConfig_s &c = vuxoGlobalConfig;
    state.units = c.cores;
    state.mainJob = job_new_exec(machine->tsim, "vuxo-main", nullptr, vuxo_core_main_job, nullptr);
    state.cores = QUARN_ZALLOC(state.units ? state.units : 1, VuxozCoreState);
    for (uint32_t n = 0; n < state.units; n++) {
        CachesTop *top = CACHE_ID_TO_TOP(n);
        VuxozCoreState &cs = state.cores[n];
        cs.owner = top;
        cs.loads = vuxo_new_queue(machine, top, c.loads, vuxo_load_queue_job, false);
        cs.stores = vuxo_new_queue(machine, top, c.stores, vuxo_store_queue_job, false);
        cs.ncs = vuxo_new_queue(machine, top, c.ncs, vuxo_nc_queue_job, false);
    }
}

// Here a unit is an L2 cache. The shifts are derived from the first L1 and L2 configurations and
// then apply to each unit.
void build_l2_level(GenericMachine *machine)
{
    vuxoGlobalConfig_s &c = vuxoGlobalConfig;
    Cache_adjust_l3c_castout_snoop_table_for_l2_vuxo();
    L2CConfig *l2c = cacheGlobalConfig.l2_configs ? cacheGlobalConfig.l2_configs[0] : nullptr;
    L1CConfig *l1c = cacheGlobalConfig.l1_configs ? cacheGlobalConfig.l1_configs[0] : nullptr;
    uint32_t per_l2 = (l2c ? l2c->l1s_per_l2 : 1) * (l1c ? l1c->cores_per_l1 : 1);
    // With 2 L1s per L2 and 4 cores per L1, 8 cores share an L2 and the shift is 3. The logarithm
    // rounds down, so the mapping is exact only for powers of two.
    c.coreShift = (int16_t)log2_of(per_l2 ? per_l2 : 1);
    // A line size of 128 gives shift 7, which vuxo_next_request uses to align addresses to the
    // line.
    c.addrShift = (int16_t)log2_of(l2c ? l2c->core.line_size : 128);
    state.mainJob = job_new_exec(machine->tsim, "vuxo-main", nullptr, vuxo_l2_main_job, nullptr);
    state.units = cacheGlobalConfig.num_l2s;
    state.cores = QUARN_ZALLOC(state.units ? state.units : 1, VuxozCoreState);
    auto *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]);
    for (uint32_t n = 0; n < state.units; n++) {
        L2Cache *l2 = &l2s[n];
        VuxozCoreState &cs = state.cores[n];
        cs.owner = l2;
        cs.loads = vuxo_new_queue(machine, l2, c.loads, vuxo_l2_load_queue_job, true);
        cs.stores = vuxo_new_queue(machine, l2, c.stores, vuxo_l2_store_queue_job, true);
        cs.ncs = vuxo_new_queue(machine, l2, c.ncs, vuxo_l2_nc_queue_job, true);
    }
}

// Decides the payload type of the queues both when they are built and when they are freed, so the
// configured type must not change between Vuxoz_fix and Vuxoz_quit.
bool core_level()
{
    return vuxoGlobalConfig.type == VUXO_TYPE_CORE || vuxoGlobalConfig.type == VUXO_TYPE_L1C;
}
} // namespace

// Returns 0 at the end of the trace. Both formats fill the same five values, so the callers do not
// depend on the format.
int vuxo_read_record(uint64_t *address, int *length, int *type, int *core, int *delay, int file)
{
    if (vuxoGlobalConfig.format == VUXO_FORMAT_COMPRESSED)
        return Vuxoz_read_record_comp(address, length, type, core, delay, file);
    if (file < 0 || file >= vuxoNumFiles || !vuxoFp[file]) return 0;
    return vuxo_read_text_record(vuxoFp[file], address, length, type, core, delay);
}

// Returns the next record that passes the filters, or 0 when the file or the steps limit is
// exhausted. Dropped records count towards steps, and their delay is not added to the next
// request.
int vuxo_next_request(uint64_t *address, int *length, int *type, int *core, int *delay, int file)
{
    vuxoGlobalConfig_s &c = vuxoGlobalConfig;
    // Skips leading records unread by the filters. As vuxo_requests is not reset between files,
    // this happens once per run and not at the start of each file.
    while (vuxo_requests < c.start) {
        vuxo_read_record(address, length, type, core, delay, file);
        vuxo_requests++;
    }
    for (;;) {
        if (vuxo_line_no == c.steps) return 0;
        vuxo_line_no++;
        if (!vuxo_read_record(address, length, type, core, delay, file)) return 0;
        bool marker_address = *address == MARKER_ADDRESS;
        if (marker_address && *core == 0 && *length == 7 && *type == 3 && *delay == 1) {
            statistics_marker();
        } else if (!marker_address) {
            // With shift 7, 0x12345 becomes 0x12300. At L1C level the shift is 0, the mask is
            // empty and the address stays as it is.
            if (c.type != VUXO_TYPE_CORE) *address &= ~((1ull << c.addrShift) - 1);
            if (*length == 0) state.zeroLength++;
        }
        // Types, cores and lengths outside the tables are dropped like records of length 0.
        if (*type < 0 || *type >= VUXO_NUM_REQ || *core < 0 || *length <= 0) continue;
        // Bit n of opmask admits type n, so clearing bit 3 removes the stores. The default 0xfffff
        // covers types 0 to 19 and therefore the whole table.
        if (!((c.opmask >> (*type % 32)) & 1) || (uint32_t)*core >= c.cores) continue;
        break;
    }
    vuxo_requests++;
    if (c.machine) c.machine->activity = 1;
    return 1;
}

uint32_t Vuxoz_zero_length_records(void)
{
    return state.zeroLength;
}

// Takes an element off the free list, or suspends the calling job until one is released. A queue
// remembers a single waiter, so a second job waiting on the same queue is a fatal error.
VuxozQElm *Vuxoz_start_a_req(VuxozReqQ *q)
{
    if (!q->free) {
        if (q->waiter) sim_panic("Vuxoz_start_a_req: two suspended jobs.");
        q->waiter = tsim_active_job;
        // The list is checked again after each stop, because being released does not by itself
        // prove that an element is there.
        while (!q->free)
            counter_stop(job_counter(q->waiter));
        q->waiter = nullptr;
    }
    VuxozQElm *e = q->free;
    q->free = e->next;
    // A cleared link together with inUse marks an element as taken; Vuxoz_end_a_req checks both to
    // catch a double release.
    e->next = nullptr;
    e->inUse = 1;
    return e;
}

void Vuxoz_end_a_req(VuxozReqQ *q, VuxozQElm *e)
{
    if (e->next || !e->inUse) sim_panic("Vuxoz_end_a_req: Not a valid request.");
    e->inUse = 0;
    e->next = q->free;
    q->free = e;
    // The waiter is released only after the element is back on the list, so that it finds one when
    // it runs.
    if (q->waiter) counter_set(job_counter(q->waiter), 0);
}

// Sends a prefetch of one whole L2 line on behalf of the context's thread. It carries no data
// buffer and no requester. The call returns once the CIU has accepted the transaction, so the
// queue element is free again without waiting for the line; the transaction itself goes back
// through Vuxoz_L2_prefetch_return.
void Vuxoz_L2_prefetch_issue(CachesTop *context, AXD *axd)
{
    L2Cache *l2 = context->l2;
    uint32_t line = l2->config->core.line_size;
    CacheTrans *r = Cache_trans_get(l2->trans_pool);
    r->next = nullptr;
    r->top = context;
    r->ea = r->pa = axd->pa & ~(uint64_t)(line - 1);
    r->size = r->part_size = (uint16_t)line;
    r->data = nullptr;
    r->req_type = CACHE_REQ_L2_PREFETCH;
    r->op = CACHE_OP_LOAD;
    r->xfer_size = (uint16_t)line;
    r->state |= CTRANS_IN_USE;
    r->thread = context->core_thread;
    r->l2_thread = context->l2_thread;
    r->core = context->l2_core;
    r->slice = (uint8_t)L2Cache_pa2slice(l2->config, r->pa);
    r->queue = nullptr;
    r->requester = nullptr;
    r->start_tick = tsim_now();
    // Repeats until the CIU accepts. The delay is at least one tick, because retrying without
    // letting simulated time advance would never give the CIU a chance to drain.
    while (!CIU_recv_d_prefetch(context->ciu, r))
        current_delay_ticks(cacheGlobalConfig.reissue_delay ? cacheGlobalConfig.reissue_delay : 1);
}

// The context must be the one the prefetch was issued for, so that the transaction returns to the
// pool it came from.
void Vuxoz_L2_prefetch_return(CachesTop *context, CacheTrans *request)
{
    request->state &= (uint8_t)~CTRANS_IN_USE;
    request->queue = nullptr;
    Cache_trans_put(context->l2->trans_pool, request);
}

// Starts from an empty configuration, so nothing carries over from an earlier machine. A format
// other than "text" means compressed, and a type that is missing or unknown means l1c. The two
// global switches at the end are touched only if the model is enabled.
void Vuxoz_config_init(void *, GenericMachine *, PropertyList *list)
{
    vuxoGlobalConfig_s &c = vuxoGlobalConfig;
    c = vuxoGlobalConfig_s{};
    c.enabled = (uint8_t)get_plist_bit_wd(list, nullptr, -1, "vuxo", 0);
    c.test = (uint8_t)get_plist_bit_wd(list, SECTION, -1, "test", 0);
    const char *format = get_plist_string(list, SECTION, -1, "format");
    c.format = format && strcmp(format, "text") == 0 ? VUXO_FORMAT_TEXT : VUXO_FORMAT_COMPRESSED;
    const char *type = get_plist_string(list, SECTION, -1, "type");
    c.type = VUXO_TYPE_L1C;
    for (const IDNamePair *p = vuxoTypeName; type && p->name; p++)
        if (strcmp(type, p->name) == 0) c.type = (uint16_t)p->id;
    c.loads = (uint16_t)get_plist_int_wd(list, SECTION, -1, "loads", 2);
    c.stores = (uint16_t)get_plist_int_wd(list, SECTION, -1, "stores", 8);
    c.ncs = (uint16_t)get_plist_int_wd(list, SECTION, -1, "ncs", 2);
    c.opmask = (uint32_t)get_plist_int_wd(list, SECTION, -1, "opmask", 0xfffff);
    // The default is cut to 32 bits and becomes 0xFFFFFFFF, which in practice means no limit.
    c.steps = (uint32_t)get_plist_int_wd(list, SECTION, -1, "steps", ~0ull);
    c.start = (uint32_t)get_plist_int_wd(list, SECTION, -1, "start", 0);
    if (!c.enabled) return;
    memoryDataless = 1;
    quiet_mode = 1;
}

// Takes the machine over for trace-driven running. It does its work once per machine: the fixed
// flag blocks a second call until Vuxoz_quit clears it. Queue depths are checked before any
// machine setting is changed.
void Vuxoz_fix(void *, GenericMachine *machine)
{
    vuxoGlobalConfig_s &c = vuxoGlobalConfig;
    if (!c.enabled || state.fixed) return;
    refuse_zero_depth(c.loads, "loads");
    refuse_zero_depth(c.stores, "stores");
    refuse_zero_depth(c.ncs, "ncs");
    useXterms = 0;
    machine->mode = MODE_CYCLE;
    machine->trace_driven = 1;
    counter_set(machine->functional_mode, 1);
    counter_set(machine->cycle_mode, 1);
    Cache_fix(machine);
    L4Cache_fix(machine);

    // Must come before the build, which stores its queues and jobs in this state, and before the
    // block size is set.
    state = VuxoState{};
    state.fixed = true;
    c.machine = machine;
    c.cores = (uint16_t)machine->total_cores;
    c.baseDomain = machine->base_domain;
    // Core level keeps both shifts at 0; build_l2_level replaces them.
    c.coreShift = 0;
    c.addrShift = 0;
    vuxoType = c.type;
    vuxo_requests = 0;
    if (core_level())
        build_core_level(machine);
    else
        build_l2_level(machine);
    vuxoReserveRow = InstrInfo{};
    // The row that LARX and STCX attach to the shared instruction record to mark it as a
    // reservation access.
    vuxoReserveRow.class_flags = II_RESERVE;
    INITIAL_IOP(&vuxoIop, nullptr);
    state.blockSize = (uint32_t)machine->coherence_block_size;
}

// Undoes Vuxoz_fix, and does nothing if that never ran. The level is determined first, because
// freeing the queues needs it, and clearing the state allows a later machine to be set up again.
void Vuxoz_quit(void *, GenericMachine *)
{
    if (!vuxoGlobalConfig.enabled || !state.fixed) return;
    bool l2 = !core_level();
    if (state.mainJob) job_free(state.mainJob);
    for (uint32_t n = 0; n < state.units; n++) {
        vuxo_free_queue(state.cores[n].loads, l2);
        vuxo_free_queue(state.cores[n].stores, l2);
        vuxo_free_queue(state.cores[n].ncs, l2);
    }
    QUARN_FREE(state.cores);
    state = VuxoState{};
    // The loaded traces belong to this machine's run: the next machine loads its own.
    Vuxoz_close_traces();
    for (int i = 0; i < vuxoNumFiles; i++)
        if (vuxoFp[i]) fclose(vuxoFp[i]);
    vuxoNumFiles = 0;
    vuxoType = 0;
}

// Returns 1 when loaded, 0 when the file cannot be opened, and -1 when it is refused. The slot is
// set except in the 0 case. The configured format decides how the header is skipped, so the
// configuration must be read before traces are loaded.
int Vuxoz_load_file(const char *path, int *slot)
{
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    // Ten slots: an eleventh trace is refused and its stream closed.
    if (vuxoNumFiles >= VUXO_MAX_FILES) {
        fclose(f);
        *slot = vuxoNumFiles;
        return -1;
    }
    *slot = vuxoNumFiles;
    if (vuxoGlobalConfig.format == VUXO_FORMAT_COMPRESSED) {
        if (Vuxoz_strip_header(f) < 0) {
            fclose(f);
            return -1;
        }
    } else {
        char line[1024];
        // Leaves the stream at the first line behind the header's closing line. A text trace needs
        // that line, because without it the search consumes the whole file.
        while (fgets(line, sizeof line, f))
            if (strncmp(line, "End Vuxo Header", 15) == 0) break;
    }
    vuxoFp[vuxoNumFiles++] = f;
    return 1;
}

const IDNamePair vuxoFormatName[] = {
    {VUXO_FORMAT_TEXT, "text"}, {VUXO_FORMAT_COMPRESSED, "compressed"}, {0, nullptr}};
// The entry with a null name ends the table, and the search in Vuxoz_config_init depends on it.
const IDNamePair vuxoTypeName[] = {{VUXO_TYPE_NONE, "none"},
                                   {VUXO_TYPE_CORE, "core"},
                                   {VUXO_TYPE_L1C, "l1c"},
                                   {VUXO_TYPE_L2C, "l2c"},
                                   {0, nullptr}};

// Connects the model to the simulator's stages: configuration, fix, quit and the two steps that
// set up its commands. The functions are cast to the common callback type, so their parameters
// must match what each stage passes.
void Callbacks_register_vuxo(void)
{
    const int32_t id = CALLBACK_ID_TRACE_DRIVER;
    const char *name = "Vuxoz";
    Callback_register_config_init(id, name, (CallbackFunction)Vuxoz_config_init, nullptr);
    Callback_register_fix(id, name, (CallbackFunction)Vuxoz_fix, nullptr);
    Callback_register_quit_machine(id, name, (CallbackFunction)Vuxoz_quit, nullptr);
    Callback_register_add_simcmd(id, name, (CallbackFunction)Vuxoz_add_simcmds, nullptr);
    Callback_register_build_simcmd(id, name, (CallbackFunction)Vuxoz_build_cmd_table, "vuxo");
}
