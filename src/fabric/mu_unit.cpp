// Memory unit construction and teardown (the fix and quit callbacks, the time domains, the mode
// hook, the callbacks of the unit), the unit's sleeping jobs and its functional memory access.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fabric/bus.h"
#include "fabric/hooks/cache_globals.h"
#include "fabric/hooks/mu_commands.h"
#include "fabric/mcache.h"
#include "fabric/memory_unit.h"
#include "fabric/mu_directory.h"
#include "fabric/mu_xlate.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "memory/memory_map.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/fast_malloc.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/message.h"

// Allocated by MU_fix and freed by MU_quit, and null outside that span. The units lie chip after
// chip, in the order that GET_CHIP_MC counts on. Units made by MU_attach are not in it.
MuModel *muArray;
uint32_t muUnits;
uint32_t MuNumCmdsServiced, MuNumInRing;

namespace
{

// Smallest power of two not below v: 5 gives 8, while 0 and 1 give 1. Callers use the result less
// one as an index mask. v must not exceed 2^31, since p would then shift to 0 and the loop would
// not end.
uint32_t next_pow2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

tsim_s *tsim_of(GenericMachine *machine)
{
    return machine->tsim;
}

// Sets up one channel with its arrays, ports and ranks. The ranks, ports and queue sets keep
// pointers into these arrays and the channel points into itself, so none of them may be moved
// afterwards. Banks are not allocated here; channel_exit frees them where they exist.
void channel_init(MuModel *mu, MemChannel *ch, uint32_t number)
{
    MuConfig *c = mu->config;
    ch->unit = mu;
    ch->number = number;
    // A channel without separate write pins books its writes on the read tick, and one without
    // command pins books commands wherever writes go. With both widths 0, all three share rd_tick.
    // wr_ptr must be set first, because the next line may copy it.
    ch->wr_ptr = c->channel_wr_width ? &ch->wr_tick : &ch->rd_tick;
    ch->cmd_ptr = c->channel_cmd_width ? &ch->cmd_tick : ch->wr_ptr;
    // The size is rounded up so that ring_mask can wrap an index: 24 reads give 32 slots and a
    // mask of 31, and a limit of 0 still gives one slot.
    uint32_t size = next_pow2(c->max_reads ? c->max_reads : 1);
    ch->ring = QUARN_ZALLOC(size, MuTrans *);
    ch->ring_mask = size - 1;
    MU_job_init(&ch->done_job, mu->machine, "dram-done", MU_dram_done_job, ch, 1);
    ch->arrays = QUARN_ZALLOC(c->arrays_per_channel, MemArray);
    // Common start value for the port's data time and the rank's last activate and last column
    // access, so these begin above 0 by one tRC, tRCD and tCL.
    const int64_t start = c->dram.t[T_RC] + c->dram.t[T_RCD] + c->dram.t[T_CL];
    for (uint32_t a = 0; a < c->arrays_per_channel; a++) {
        MemArray *array = &ch->arrays[a];
        // Numbers run on through the unit: with 2 arrays a channel, array 1 of channel 1 gets 3.
        // With 2 ports an array, its port 1 gets 1 + 2 * 3 = 7. build_qsets depends on the first
        // port of an array having an id divisible by the port count.
        array->id = number * c->arrays_per_channel + a;
        array->channel = ch;
        array->ports = QUARN_ZALLOC(c->ports_per_array, MemPort);
        for (uint32_t p = 0; p < c->ports_per_array; p++) {
            MemPort *port = &array->ports[p];
            port->array = array;
            port->id = p + c->ports_per_array * array->id;
            // No rank has been used yet; 0 would name a real rank. The same holds for last_bank
            // below.
            port->last_rank = -1;
            port->free_wr_buffers = c->hub_wr_buffers;
            port->data_busy_until = start;
        }
        array->ranks = QUARN_ZALLOC(c->ranks_per_array, MemRank);
        for (uint32_t r = 0; r < c->ranks_per_array; r++) {
            MemRank *rank = &array->ranks[r];
            rank->config = c;
            // The mask spreads ranks over ports only if ports_per_array is a power of two: with 2
            // ports, ranks 0 and 2 use port 0, and ranks 1 and 3 use port 1.
            rank->port = &array->ports[r & (c->ports_per_array - 1u)];
            rank->id = r + c->ranks_per_array * array->id;
            rank->last_bank = -1;
            rank->next_refresh = c->dram.t[T_REFI];
            rank->last_activate = rank->last_cas = start;
        }
    }
}

// Frees from the inside out: banks before ranks, and ranks and ports before the arrays that point
// to them. The unit's configuration must still be set, because it gives the loop bounds.
void channel_exit(MuModel *mu, MemChannel *ch)
{
    MuConfig *c = mu->config;
    MU_job_free(&ch->done_job);
    QUARN_FREE(ch->ring);
    for (uint32_t a = 0; a < c->arrays_per_channel; a++) {
        MemArray *array = &ch->arrays[a];
        for (uint32_t r = 0; r < c->ranks_per_array; r++)
            if (array->ranks[r].banks) QUARN_FREE(array->ranks[r].banks);
        QUARN_FREE(array->ranks);
        QUARN_FREE(array->ports);
    }
    QUARN_FREE(ch->arrays);
}

void qset_init(MuModel *mu, MemQSet *set, uint32_t index)
{
    MuConfig *c = mu->config;
    set->index = index;
    set->unit = mu;
    set->do_reads = 1;
    // The values are matched to the queues by position, so their order must follow the MQ_
    // indices. The last queue is sized by the request limit, with 1 in place of 0.
    const uint16_t sizes[MQ_COUNT] = {c->readq_size, c->writeq_size, c->amoq_size, c->specq_size,
                                      (uint16_t)(c->max_requests ? c->max_requests : 1)};
    for (uint32_t i = 0; i < MQ_COUNT; i++) {
        MemQ *q = &set->q[i];
        q->capacity = sizes[i];
        q->mask = c->reorder_policy == MU_POLICY_PRIORITY ? 0xffff : 0;
        q->gate = gate_new(tsim_of(mu->machine), sizes[i] ? sizes[i] : 1);
        // gate_new is called with at least 1, so a queue configured with size 0 gets its gate set
        // to 0 by hand afterwards, in line with q->capacity.
        if (!sizes[i]) q->gate->capacity = q->gate->width = 0;
        ST_OCCUPANCY_INIT(&q->occupancy);
    }
}

void qset_cleanup(MemQSet *set)
{
    for (MemQ &q : set->q)
        gate_free(q.gate);
    // A job may be shared by several sets, so the set that created it frees it and the others just
    // drop their pointer. Without own_job the same job would be freed more than once.
    if (set->own_job && set->job) {
        MU_job_free(set->job);
        QUARN_FREE(set->job);
    }
    set->job = nullptr;
}

// Attaches the queue sets to their ports and gives each its reorder job.
void build_qsets(MuModel *mu)
{
    MuConfig *c = mu->config;
    const uint32_t P = c->ports_per_array;
    mu->qsets = QUARN_ZALLOC(c->qsets, MemQSet);
    for (uint32_t i = 0; i < c->qsets; i++) {
        MemQSet *set = &mu->qsets[i];
        qset_init(mu, set, i);
        // With a queue set per port, set i belongs to port i % P of channel i / P: with 2 ports,
        // set 5 goes to channel 2, port 1. Only array 0 of a channel is attached in this mode.
        if (c->per_port_reorderq) {
            MemChannel *ch = &mu->channels[i / P];
            MemPort *port = &ch->arrays[0].ports[i % P];
            port->qset = set;
            set->first_port = port;
        } else {
            for (uint32_t n = 0; n < c->channels_per_mc; n++) {
                // With a queue set per channel, set i takes the ports of channel i alone; without
                // that option the set takes the ports of all channels.
                if (c->per_channel_reorderq && n != i) continue;
                MemChannel *ch = &mu->channels[n];
                for (uint32_t a = 0; a < c->arrays_per_channel; a++)
                    for (uint32_t p = 0; p < P; p++) {
                        MemPort *port = &ch->arrays[a].ports[p];
                        port->qset = set;
                        if (!set->first_port) set->first_port = port;
                    }
            }
        }
        // A set whose first port is the first of an array gets its own job, and a following set
        // borrows the job of the set before it. With per-port sets and 2 ports, sets 0 and 1 share
        // a job, and sets 2 and 3 share the next. The sets must be built in ascending order, since
        // i - 1 is read here.
        if (set->first_port && set->first_port->id % P == 0) {
            set->job = QUARN_ZALLOC(1, MuJob);
            set->own_job = 1;
            char name[48];
            std::snprintf(name, sizeof name, "MU-%d-ReorderQ-%d", (int)mu->display, (int)i);
            MU_job_init(set->job, mu->machine, name, MU_reorderq_func, set, 1);
        } else if (i > 0) {
            set->job = mu->qsets[i - 1].job;
            // Neighbouring sets on a shared job point at each other when writes must not overlap,
            // so either one can find the other.
            if (c->no_write_overlap) {
                set->paired = &mu->qsets[i - 1];
                mu->qsets[i - 1].paired = set;
            }
        }
    }
}

MuModel *current_unit_of(MuConfig *c, GenericMachine *machine, BusModel *bus, uint32_t id, uint32_t display,
                         uint64_t first, uint64_t last, MuModel *mu)
{
    MU_build(mu, machine, bus, c, id, display, first, last);
    return mu;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Jobs

void MU_job_init(MuJob *j, GenericMachine *machine, const char *name, void (*fn)(void *), void *argument,
                 int priority)
{
    // The idle counter is what the job sleeps on: MU_job_sleep sets it to 1 and waits, and
    // MU_job_wake sets it back to 0.
    j->idle = counter_new(tsim_of(machine), name);
    j->job = job_new(tsim_of(machine), name, fn, argument);
    job_set_priority(j->job, priority);
    j->delaying = 0;
}

// Clearing both pointers makes a later MU_job_wake return at once and a second MU_job_free do
// nothing.
void MU_job_free(MuJob *j)
{
    if (j->job) job_free(j->job);
    if (j->idle) counter_force_free(j->idle);
    j->job = nullptr;
    j->idle = nullptr;
}

// Brings a job back to work by the given tick at the latest. A sleeping job is released at once
// and the tick is ignored, so the job has to work out for itself whether it must still wait. A job
// that waits in MU_job_wait_until can only have its wait shortened, and a job that wakes itself
// has no effect.
void MU_job_wake(MuJob *j, uint64_t tick)
{
    if (!j->job || j->job == tsim_active_job) return;
    if (counter_get(j->idle) > 0) {
        counter_set(j->idle, 0);
        return;
    }
    if (j->delaying && tick < j->until) {
        uint64_t now = tsim_now();
        // A tick in the past is raised to the current time: at time 300, with a wait until 500, a
        // wake for 200 moves the job to 300, while a wake for 600 changes nothing.
        j->until = tick < now ? now : tick;
        job_schedule_to(j->job, j->until);
    }
}

// To be called from the job itself, as the caller is what waits here. The counter must be set
// before the sync, because at 0 there would be nothing to wait for.
void MU_job_sleep(MuJob *j)
{
    j->slept_since = tsim_now();
    counter_set(j->idle, 1);
    counter_sync(j->idle);
}

// Returns without giving up control when the tick has already come. Otherwise delaying and until
// must be set before the delay starts, since MU_job_wake reads them to shorten it. The job may
// therefore resume before the requested tick and should check its condition again.
void MU_job_wait_until(MuJob *j, uint64_t tick)
{
    if (tick <= tsim_now()) return;
    j->delaying = 1;
    j->until = tick;
    current_delay_to_tick(tick);
    j->delaying = 0;
}

// ---------------------------------------------------------------------------------------------
// Functional memory

void MU_memory_read(MuModel *mu, uint64_t address, uint32_t size, uint8_t *to)
{
    // A unit without a memory client leaves the caller's buffer untouched, so the caller cannot
    // count on it having been filled.
    if (!mu->client) return;
    for (uint32_t done = 0; done < size;) {
        // Takes the largest of 8, 4, 2 or 1 bytes that still fits: 13 bytes are read as 8, 4 and
        // 1. The choice looks at the remaining size, not at the alignment of the address.
        uint32_t piece = size - done >= 8 ? 8 : (size - done >= 4 ? 4 : (size - done >= 2 ? 2 : 1));
        uint64_t value = 0;
        Read_Mapped_Memory_Reg(mu->client, address + done, (int)piece, &value, 0, 0);
        for (uint32_t i = 0; i < piece; i++)
            to[done + i] = (uint8_t)(value >> (8 * (piece - 1 - i)));
        done += piece;
    }
}

// Mirror of MU_memory_read with the same split into pieces. The first byte becomes the most
// significant one, so 0x12, 0x34 is written as 0x1234 and reads back in the same order. Without a
// client the data is dropped.
void MU_memory_write(MuModel *mu, uint64_t address, uint32_t size, const uint8_t *from)
{
    if (!mu->client) return;
    for (uint32_t done = 0; done < size;) {
        uint32_t piece = size - done >= 8 ? 8 : (size - done >= 4 ? 4 : (size - done >= 2 ? 2 : 1));
        uint64_t value = 0;
        for (uint32_t i = 0; i < piece; i++)
            value = value << 8 | from[done + i];
        Write_Mapped_Memory_Reg(mu->client, address + done, (int)piece, value, 0);
        done += piece;
    }
}

// ---------------------------------------------------------------------------------------------
// Construction

void MU_build(MuModel *mu, GenericMachine *machine, BusModel *bus, MuConfig *c, uint32_t unit_id,
              uint32_t display, uint64_t first, uint64_t last)
{
    // Everything starts from zero, and MU_unbuild relies on this to tell which optional parts
    // exist. A unit that is still built must not be passed in again, as its allocations would be
    // lost.
    std::memset(mu, 0, sizeof *mu);
    mu->machine = machine;
    mu->config = c;
    mu->bus = bus;
    mu->unit_id = (uint16_t)unit_id;
    mu->display = (uint16_t)display;
    mu->first = first;
    mu->last = last;
    mu->chip = bus ? bus->chip : 0;
    // The client is made only when the chip has an entry in mcms; otherwise it stays null and the
    // functional reads and writes do nothing.
    if (machine->mcms && mu->chip < machine->num_mcms && machine->mcms[mu->chip])
        mu->client = MemoryClientCreate(machine, machine->mcms[mu->chip], "MU", 0);
    if (bus) {
        char name[32];
        std::snprintf(name, sizeof name, "MemCtlr-%d", (int)display);
        // Direct data is requested only for a unit that neither runs in dummy mode nor has a
        // memory cache.
        int direct_data = !c->dummy && !c->mcache;
        mu->agent_index = (uint32_t)Bus_register_mu(bus, mu, name, c->read_ports, c->write_ports, &mu->agent,
                                                    MU_process_snoop, 1, MU_process_cresp, 1, MU_process_data,
                                                    direct_data, MU_process_done_notice);
    }
    mu->channels = QUARN_ZALLOC(c->channels_per_mc, MemChannel);
    for (uint32_t n = 0; n < c->channels_per_mc; n++)
        channel_init(mu, &mu->channels[n], n);
    // A limit of 0 becomes 32 here, for the release ring and the pools. The configuration keeps
    // its 0, which is what the test for the address hash further down sees.
    mu->max_requests = c->max_requests ? c->max_requests : 32;
    mu->type_limit[MU_READ] = c->max_reads;
    mu->type_limit[MU_WRITE] = c->max_writes;
    // With implicit RMW, read-modify-writes are limited like writes instead of by their own AMO
    // limit.
    mu->type_limit[MU_RMW] = c->implicit_rmw ? c->max_writes : c->max_amos;
    mu->type_limit[MU_DATALESS] = c->max_cmds;
    // Names carry the display number; the kernel and the pools keep copies.
    char name[48];
    auto named = [&](const char *format) {
        std::snprintf(name, sizeof name, format, (int)display);
        return name;
    };
    MU_job_init(&mu->reflect_job, machine, named("MU-%d-reflect"), MU_reflect_fifo_func, mu, 1);
    MU_job_init(&mu->cresp_job, machine, named("MU-%d-cresp"), MU_cresp_fifo_func, mu, 1);
    if (c->en_cmd_throttling) {
        MU_job_init(&mu->throt_job, machine, named("MU-%d-throtWindow"), MU_cmd_throt_window_func, mu, -50);
        mu->throt_ring = QUARN_ZALLOC(c->cmds_per_throt_window ? c->cmds_per_throt_window : 1, uint32_t);
    }
    // Needs the channels in place, since it hands their ports to the queue sets, and the display
    // number, which goes into the job names.
    build_qsets(mu);
    mu->outq_capacity = c->outq_size;
    MU_job_init(&mu->outb_job, machine, "mu-outb", MU_out_buffer_func, mu, 1);
    // The ring holds at least max_requests entries: a limit of 40 gives 64 slots and a mask of 63.
    uint32_t ring = next_pow2(mu->max_requests);
    mu->release_tick = QUARN_ZALLOC(ring, uint64_t);
    mu->release_type = QUARN_ZALLOC(ring, uint16_t);
    mu->release_mask = ring - 1;
    MU_job_init(&mu->release_job, machine, "wr-release", MU_wb_release_func, mu, 1);
    mu->dummy = MU_dummy_new(machine, mu);
    // The pools are sized by all queue entries plus the request limit. An element of the request
    // pool has room for one block of data beyond the MuTrans itself, and the conflict pool counts
    // four records for each request.
    const int Q = (int)MuQConfig_Sum(c) + (int)mu->max_requests;
    mu->trans_pool = FastMalloc_New(named("Mu-%d-TransPool"), (int)(sizeof(MuTrans) + c->block_size), Q, 0);
    mu->conflict_pool = FastMalloc_New(named("Mu-%d-CnflctPool"), (int)sizeof(MuConflict), Q * 4, 0);
    if (c->mem_is_lcp && c->max_requests) mu->hash = MU_hash_new(c->max_requests);
    if (c->mcache) mu->mcache = MCache_new(machine, mu, c->mcache);
    if (c->do_sw_xlate) mu->xlate = XlateUnit_new(mu, machine->tsim);
    if (c->has_directory) mu->directory = MU_dir_new(mu);
    MU_stats_init(mu);
}

void MU_unbuild(MuModel *mu)
{
    // A null configuration marks a unit that is not built, so a second call does nothing. The
    // configuration itself is not freed here; it belongs to the caller or to the global settings.
    MuConfig *c = mu->config;
    if (!c) return;
    if (mu->mcache) MCache_delete(mu->mcache);
    if (mu->xlate) XlateUnit_delete(mu->xlate);
    if (mu->directory) MU_dir_delete(mu->directory);
    if (mu->hash) MU_hash_free(mu->hash);
    mu->mcache = nullptr;
    mu->xlate = nullptr;
    mu->directory = nullptr;
    mu->hash = nullptr;
    FastMalloc_Free(mu->trans_pool);
    FastMalloc_Free(mu->conflict_pool);
    MU_dummy_exit(mu->dummy);
    // The loops below take their bounds from the configuration, which is why mu->config is cleared
    // at the very end.
    for (uint32_t n = 0; n < c->channels_per_mc; n++)
        channel_exit(mu, &mu->channels[n]);
    QUARN_FREE(mu->channels);
    for (uint32_t i = 0; i < c->qsets; i++)
        qset_cleanup(&mu->qsets[i]);
    QUARN_FREE(mu->qsets);
    MU_job_free(&mu->reflect_job);
    MU_job_free(&mu->cresp_job);
    // The throttle job and its ring exist only if command throttling was on when the unit was
    // built.
    if (mu->throt_job.job) MU_job_free(&mu->throt_job);
    if (mu->throt_ring) QUARN_FREE(mu->throt_ring);
    MU_job_free(&mu->outb_job);
    MU_job_free(&mu->release_job);
    QUARN_FREE(mu->release_tick);
    QUARN_FREE(mu->release_type);
    if (mu->client && mu->machine->mcms && mu->machine->mcms[mu->chip])
        MemoryClientDelete(mu->machine->mcms[mu->chip], mu->client);
    mu->client = nullptr;
    mu->config = nullptr;
}

// Counts the units of the chips before this one and adds the index: with 2, 3 and 1 units on three
// chips, chip 2 index 0 is element 5. The index is not checked against the chip's unit count, so
// the caller must keep it in range. Returns null while no units are built.
MuModel *GET_CHIP_MC(uint32_t chip, uint32_t index)
{
    const MuGlobalConfig &g = muGlobalConfig;
    uint32_t k = 0;
    for (uint32_t c = 0; c < chip && c < g.chips; c++)
        k += g.mcs_per_chip[c];
    return muArray ? &muArray[k + index] : nullptr;
}

void MU_fix(void *, GenericMachine *machine)
{
    MuGlobalConfig &g = muGlobalConfig;
    // Runs once per build, and without a configuration it leaves the machine with no memory units.
    if (g.built || !g.config) return;
    MU_config_fix(machine);
    g.control = counter_new(machine->tsim, "mu-control");
    counter_set(g.control, 1);
    g.built = 1;
    muUnits = g.total_mcs;
    // At least one element is allocated, so that muArray is set even with 0 units.
    muArray = QUARN_ZALLOC(muUnits ? muUnits : 1, MuModel);
    const uint64_t mstart = get_plist_int_wd(machine->property_list, nullptr, -1, "memory_start", 0);
    const uint64_t msize =
        get_plist_scaled_int_wd(machine->property_list, nullptr, -1, "memory_size", 1024, 0);
    uint32_t k = 0;
    // k runs on across the chips and serves as index into the configurations and units and as
    // display number, while i restarts at each chip.
    for (uint32_t chip = 0; chip < g.chips; chip++)
        for (uint32_t i = 0; i < g.mcs_per_chip[chip]; i++, k++) {
            MuConfig *c = g.config[k];
            uint32_t id = i;
            // With global interleaving and the low policy bit set, ids alternate between chips:
            // for 2 chips with 2 units each, chip 0 gets 0 and 2, and chip 1 gets 1 and 3.
            // Otherwise the id is the running number, or the number within the chip without global
            // interleaving.
            if (c->global_interleave) id = (c->interlv_policy & 0x1) ? i * g.chips + chip : k;
            uint64_t first, last;
            if (c->global_interleave) {
                first = mstart;
                // end is the first address past the memory, while last is inclusive. An empty
                // range collapses to last == first, so the subtraction cannot wrap.
                uint64_t end =
                    machine->memory_region_count ? machine->memory_regions[0].end + 1 : mstart + msize;
                last = end > first ? end - 1 : first;
            } else {
                // Each chip gets an equal slice of the memory size, and a remainder of the
                // division is left out.
                uint64_t S = msize / g.chips;
                first = mstart + chip * S;
                last = S ? first + S - 1 : first;
            }
            // When the low policy bit is clear, the units split the range into consecutive parts
            // instead of sharing it: for 0 to 4095 and 4 units, unit 2 gets 2048 to 3071.
            if (!(c->interlv_policy & 0x1) && c->mcs) {
                uint64_t part = (last - first + 1) / c->mcs;
                first += i * part;
                last = part ? first + part - 1 : first;
            }
            BusModel *bus = chip < BUS_MAX_BUSES ? busArray[chip] : nullptr;
            // A bus without an agent array is treated as absent, so the unit is built without
            // registering on it.
            if (bus && !bus->agent_array) bus = nullptr;
            current_unit_of(c, machine, bus, id, k, first, last, &muArray[k]);
        }
}

void MU_quit(void *, GenericMachine *)
{
    MuGlobalConfig &g = muGlobalConfig;
    if (!g.built) return;
    // The units must go before MU_config_unfix, because MU_unbuild still reads their
    // configurations.
    for (uint32_t k = 0; k < muUnits; k++)
        MU_unbuild(&muArray[k]);
    QUARN_FREE(muArray);
    muArray = nullptr;
    muUnits = 0;
    MU_config_unfix(nullptr);
}

// Makes a single dummy unit for a bus, outside muArray, so the statistics loops do not see it. The
// bus must not be null, since its memory range is read. The result is to be released with
// MU_detach.
MuModel *MU_attach(GenericMachine *machine, BusModel *bus, uint64_t latency)
{
    MuConfig *c = QUARN_ZALLOC(1, MuConfig);
    MU_config_init_one(c, nullptr, 0, 0);
    c->dummy = 1;
    // MU_config_fix_one runs against a global configuration reduced for the moment to one chip
    // with one unit. The saved copy must be put back before returning, as mcs_per_chip points at a
    // local variable meanwhile.
    MuGlobalConfig saved = muGlobalConfig;
    muGlobalConfig.chips = 1;
    muGlobalConfig.total_mcs = 1;
    uint16_t one = 1;
    muGlobalConfig.mcs_per_chip = &one;
    uint8_t saved_types[sizeof btype2mtype];
    std::memcpy(saved_types, btype2mtype, sizeof btype2mtype);
    MU_config_fix_one(c, nullptr);
    // Undoes any change the call made to the shared type table; the four bus request types set
    // next are then deliberately mapped to writes.
    std::memcpy(btype2mtype, saved_types, sizeof btype2mtype);
    btype2mtype[BREQ_WR_FLUSH] = btype2mtype[BREQ_AMO_OP] = MU_WRITE;
    btype2mtype[BREQ_DCLAIM] = btype2mtype[BREQ_DCLAIMZ] = MU_WRITE;
    muGlobalConfig = saved;
    // Set after MU_config_fix_one, so that the caller's latency is what stays in the
    // configuration.
    c->dummy_rd_delay = c->dummy_wr_delay = latency;
    MuModel *mu = QUARN_ZALLOC(1, MuModel);
    MU_build(mu, machine, bus, c, 0, 0, bus->mem_start, bus->mem_end);
    // Has to follow MU_build, which clears the whole unit.
    mu->owns_config = 1;
    return mu;
}

void MU_detach(MuModel *mu)
{
    if (!mu) return;
    // The pointer is fetched first because MU_unbuild clears mu->config, yet it is freed only
    // afterwards because the teardown still reads it. The unit itself is freed too, so this must
    // not be used on an element of muArray.
    MuConfig *c = mu->owns_config ? mu->config : nullptr;
    MU_unbuild(mu);
    if (c) QUARN_FREE(c);
    QUARN_FREE(mu);
}

void MU_declare_time_domain(void *, GenericMachine *machine)
{
    MuGlobalConfig &g = muGlobalConfig;
    for (uint32_t k = 0; k < g.total_mcs; k++) {
        MuConfig *c = g.config ? g.config[k] : nullptr;
        // Only the entry whose unit number equals its index declares the clocks, so a
        // configuration reached through several entries is handled once.
        if (!c || c->unit != (int32_t)k || !machine->base_domain) continue;
        // Each clock knows its setting, which a refusal of the machine's tick rate names.
        auto declare = [&](const char *name, const char *key, const char *text, const char *fallback,
                           FreqSpec *spec) {
            Initialize_FreqSpec(spec);
            // A frequency text that cannot be converted is replaced by the fallback ratio, so a
            // bad setting does not stop the declaration.
            if (!convert_plist_frequency(machine->base_domain, key, text, spec))
                convert_plist_frequency(machine->base_domain, key, fallback, spec);
            return TD_declare_time_domain(name, &machine->time_domains, spec);
        };
        c->unit_domain = declare("mu", "mu/frequency", c->frequency, "1/4", &c->unit_freq);
        c->pin_domain = declare("mu pin", "mu/pin_frequency", c->pin_frequency, "1/4", &c->pin_freq);
        c->bus_domain = declare("mu bus", "bus/frequency", c->bus_frequency, "1/2", &c->bus_freq);
        c->dram.domain = declare("dram", "dram/frequency", c->dram.frequency, "1/6", &c->dram.freq);
        MCache_declare_time_domain(c->mcache, machine);
    }
}

void MU_undeclare_time_domain(void *, GenericMachine *)
{
    MuGlobalConfig &g = muGlobalConfig;
    for (uint32_t k = 0; k < g.total_mcs; k++) {
        MuConfig *c = g.config ? g.config[k] : nullptr;
        if (!c || c->unit != (int32_t)k) continue;
        // The loop goes over the addresses of the pointers so that it can null each one after use;
        // a repeated call then finds nothing left to undeclare.
        for (time_domain **d : {&c->unit_domain, &c->pin_domain, &c->bus_domain, &c->dram.domain})
            if (*d) {
                TD_undeclare_time_domain(*d);
                *d = nullptr;
            }
        MCache_undeclare_time_domain(c->mcache);
    }
}

// The counter is created in MU_fix, so a mode switch before that is ignored. Modes below 9 set it
// to 1 and the others to 0.
void MU_switch_mode(void *, GenericMachine *, uint32_t mode)
{
    if (muGlobalConfig.control) counter_set(muGlobalConfig.control, mode < 9 ? 1 : 0);
}

void MU_Add_Default_Values(void *, PropertyList *) {}

void Callbacks_register_memory_unit(void)
{
    // Both the MU and the DRAM entries are registered under the one memory unit id.
    const int32_t id = CALLBACK_ID_MEMORY_UNIT;
    Callback_register_create_default_property_list(id, "MU", (CallbackFunction)MU_Add_Default_Values,
                                                   nullptr);
    // The casts hide the real signatures from the compiler, so a handler's parameters must be kept
    // in step by hand with what its kind of callback is called with.
    Callback_register_config_init(id, "MU", (CallbackFunction)MU_config_init, nullptr);
    Callback_register_config_print(id, "MU", (CallbackFunction)MU_config_print, nullptr);
    Callback_register_fix(id, "MU", (CallbackFunction)MU_fix, nullptr);
    Callback_register_quit_machine(id, "MU", (CallbackFunction)MU_quit, nullptr);
    Callback_register_stats_print(id, "MU", (CallbackFunction)MU_stats_print, nullptr);
    Callback_register_stats_reset(id, "MU", (CallbackFunction)MU_stats_reset, nullptr);
    Callback_register_declare_time_domain(id, "MU", (CallbackFunction)MU_declare_time_domain, nullptr);
    Callback_register_undeclare_time_domain(id, "MU", (CallbackFunction)MU_undeclare_time_domain, nullptr);
    Callback_register_switch_mode(id, "MU", (CallbackFunction)MU_switch_mode, nullptr);
    Callback_register_create_default_property_list(id, "DRAM", (CallbackFunction)DRAM_Add_Default_Values,
                                                   nullptr);
    Callback_register_build_simcmd(id, "MU", (CallbackFunction)MU_build_cmd_table, "mu");
    Callback_register_build_simcmd(id, "DRAM", (CallbackFunction)DRAM_build_cmd_table, "dram");
    Callback_register_callthru(id, "MU", (CallbackFunction)MU_callthru, nullptr);
}
