// Host fabric interfaces: section "hub/hfi" and its fix, construction and teardown, the window's
// four bus handlers, the request primitives with targeting, pacing and retry back-off, completion,
// statistics, configuration print and dumps.
#include "fabric/hub/hfi.h"

#include <cstdio>
#include <cstring>

#include "fabric/bus_combine.h"
#include "fabric/fabric_util.h"
#include "fabric/hooks/cache_globals.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "memory/memory_region.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "runtime/utils.h"

// The L2 model runs without data: written bytes go straight to simulated memory.

namespace
{

const char *const SECTION = "hub/hfi";

// A row ties a property key to its field through a pointer to member. HFI_config_init walks the
// rows, but the print names flags and counts one by one, so a new one needs a print line as well.
struct FlagKey {
    const char *key;
    uint8_t HFIConfig::*field;
    int value;
};
const FlagKey flag_keys[] = {
    {"timing", &HFIConfig::timing, 1},           {"read_no_bc", &HFIConfig::read_no_bc, 0},
    {"write_no_bc", &HFIConfig::write_no_bc, 0}, {"pick_random", &HFIConfig::pick_random, 1},
    {"pick_target", &HFIConfig::pick_target, 0}, {"data_inject", &HFIConfig::data_inject, 0},
};

struct CountKey {
    const char *key;
    uint16_t HFIConfig::*field;
    uint16_t value;
};
const CountKey count_keys[] = {
    {"max_local_cmds", &HFIConfig::max_local_cmds, 8},
    {"max_remote_cmds", &HFIConfig::max_remote_cmds, 8},
    {"max_bus_reads", &HFIConfig::max_bus_reads, 64},
    {"max_bus_writes", &HFIConfig::max_bus_writes, 64},
    {"max_active_cmds", &HFIConfig::max_active_cmds, 8},
    {"threads_per_cmd", &HFIConfig::threads_per_cmd, 128},
    {"max_threads", &HFIConfig::max_threads, 128},
    {"sort_buckets", &HFIConfig::sort_buckets, 0},
    {"bucket_size", &HFIConfig::bucket_size, 8},
    {"bucket_index_shift", &HFIConfig::bucket_index_shift, 7},
    {"sort_start_size", &HFIConfig::sort_start_size, 16},
};

// The defaults are in HFI cycles. The fix scales these fields to ticks and the print divides them
// again, all by walking the same table, so a new delay needs just its row.
struct CycleKey {
    const char *key;
    uint64_t HFIConfig::*field;
    uint64_t value;
    const char *print;
};
// Every delay in the order the configuration print lists them.
const CycleKey cycle_keys[] = {
    {"knock2cmd_delay", &HFIConfig::knock2cmd_delay, 2, "  knock2cmd delay    :%ld"},
    {"pbi_cmd_in_delay", &HFIConfig::pbi_cmd_in_delay, 4, "  Command in delay   :%ld"},
    {"pbi_cmd_out_delay", &HFIConfig::pbi_cmd_out_delay, 4, "  Command out delay  :%ld"},
    {"fetch_pace", &HFIConfig::fetch_pace, 1, "  Fetch request pace :%ld"},
    {"pbi_resp_in_delay", &HFIConfig::pbi_resp_in_delay, 4, "  Response in delay  :%ld"},
    {"pbi_resp_out_delay", &HFIConfig::pbi_resp_out_delay, 4, "  Response out delay :%ld"},
    {"pbi_data_in_delay", &HFIConfig::pbi_data_in_delay, 4, "  Data in delay      :%ld"},
    {"pbi_data_out_delay", &HFIConfig::pbi_data_out_delay, 4, "  Data out delay     :%ld"},
    {"sort_wait_cycles", &HFIConfig::sort_wait_cycles, 0, "  Sort wait cycles   :%ld"},
    {"max_issue_gap", &HFIConfig::max_issue_gap, 3, "  Max issue gap      :%ld"},
};

uint64_t ticks_per_cycle(const HFIConfig *c)
{
    return c->domain && c->domain->ticks_per_cycle ? c->domain->ticks_per_cycle : 1;
}

using fabric::delay;

// Zero passes too, since 0 & anything is 0. This lets through a max_retry_delay of 0xFFFFFFFF,
// whose span wraps to 0 and whose bits are all set.
bool is_pow2(uint32_t v)
{
    return (v & (v - 1)) == 0;
}

// Agent numbers may repeat on other hub buses, so the bus is compared as well. The handlers use
// this to tell progress on the HFI's own requests from traffic aimed at its window.
bool own(const HFIModel *hfi, const BusTrans *trans)
{
    return (trans->flags & HBUS_TRANS_HUB) && trans->agent == hfi->agent_id && trans->bus == &hfi->hbus->base;
}

BusTransBus *hub_record(HFIModel *hfi, BusTrans *trans)
{
    return &trans->rec[hfi->hbus->base.number];
}

// Most significant byte first: the bytes 0x12 0x34 give 0x1234. Eight bytes fill the result; more
// would shift the first ones out.
uint64_t be_value(const uint8_t *bytes, uint32_t size)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; i++)
        v = (v << 8) | bytes[i];
    return v;
}

// Issue pacing: at most one request per max_issue_gap.
void pace(HFIModel *hfi)
{
    // A gap of 0 turns pacing off. With a gap of 6 ticks, a request at tick 10 sets next_issue to
    // 16; one that comes at 12 waits until 16 and sets it to 22.
    uint64_t gap = hfi->config->max_issue_gap;
    if (!gap) return;
    if (hfi->next_issue > tsim_now()) current_delay_to_tick(hfi->next_issue);
    hfi->next_issue = tsim_now() + gap;
}

// Counters come in pairs: the number of samples, then the sum of the sampled values. Callers pass
// the number in flight before the new request is added.
void occupancy_sample(HFIStats *s, uint32_t at, uint64_t value)
{
    s->c[at]++;
    s->c[at + 1] += value;
}

// Ends a request: records its latency, returns its slot and leaves the gate. It reads the
// transaction, so the caller has to hold its reference until this returns.
void free_req(HFIModel *hfi, HFIBusReq *req)
{
    if (!req->active) sim_panic("freeing inactive slot.");
    BusTrans *t = req->trans;
    // Each bus has a pair of counters, writes first and reads second, so a read served by bus 1
    // adds to offset 2 * 1 + 1 = 3. Buses from 4 up, and requests that no bus has taken, are not
    // counted.
    if (t && t->ds_bus >= 0 && t->ds_bus < 4)
        hfi->stats->c[HFI_ST_LATENCY + 2 * (uint32_t)t->ds_bus + req->read] += tsim_now() - req->start;
    req->active = 0;
    if (req->cmd && req->cmd->bus_reqs) req->cmd->bus_reqs--;
    // The slot is put back before the gate is left, so that a requester let in by the gate finds
    // it on the free list.
    req->next = hfi->free_reqs;
    hfi->free_reqs = req;
    if (req->read) {
        hfi->reads_in_flight--;
        gate_leave(hfi->read_gate);
    } else {
        hfi->writes_in_flight--;
        gate_leave(hfi->write_gate);
    }
}

void wake(HFIBusReq *req)
{
    if (!req->job) return;
    job_s *job = req->job;
    req->job = nullptr;
    job_set(job, 0);
}

// Takes a bus request and a transaction of the hub bus's pool for one request.
BusTrans *new_request(HFIModel *hfi, HFICmd *cmd, uint16_t breq, uint64_t address, uint32_t size,
                      uint8_t *buffer, bool read)
{
    const HFIConfig *c = hfi->config;
    // May block until another request ends. The two gates bound the open reads and writes, and the
    // slots are allocated from the same two limits, so the gate has to be passed before a slot is
    // taken from the list.
    gate_enter(read ? hfi->read_gate : hfi->write_gate);
    if (read)
        occupancy_sample(hfi->stats, HFI_ST_READS, hfi->reads_in_flight++);
    else
        occupancy_sample(hfi->stats, HFI_ST_WRITES, hfi->writes_in_flight++);
    HFIBusReq *req = hfi->free_reqs;
    if (!req) sim_panic("HFI-%d: no free bus request.", (int)hfi->index);
    hfi->free_reqs = req->next;
    req->active = 1;
    req->read = read ? 1 : 0;
    req->cmd = cmd;
    req->start = tsim_now();
    req->buffer = buffer;
    req->job = nullptr;
    if (cmd) cmd->bus_reqs++;
    BusModel *bus = &hfi->hbus->base;
    BusTrans *t = static_cast<BusTrans *>(FastMalloc_Get(bus->busTransPool));
    t->bus = bus;
    // This reference belongs to the HFI: HFI_finish_read gives it back for a read,
    // HFI_process_done_notice for a write. The data transport adds another for the other end of
    // the transfer.
    t->refs = 1;
    t->flags = HBUS_TRANS_HUB;
    t->received = 0;
    t->breq = breq;
    t->size = (uint16_t)size;
    t->addr = address;
    t->agent = (uint16_t)hfi->agent_id;
    t->start = tsim_now() + c->pbi_cmd_out_delay;
    t->retry = 0;
    t->resp_flags = 0;
    // -1 stands for no winning bus yet; the statistics and the routing of write data both test for
    // a negative value.
    t->ds_bus = -1;
    t->cresp = RESP_NULL;
    t->job = nullptr;
    HFI_set_req(t, req);
    HFI_set_inject_target(t, -1);
    req->trans = t;
    bool targeted = read ? c->read_no_bc : c->write_no_bc;
    if (targeted) {
        t->flags |= HBUS_TRANS_TARGETED;
        // pick_random goes through the chips in turn: with a mask of 3 it gives 0, 1, 2, 3, 0.
        // While it is set, pick_target has no effect.
        if (c->pick_random) {
            HBus_target(t) = (uint8_t)hfi->rr_chip;
            hfi->rr_chip = (hfi->rr_chip + 1) & hfi->chip_mask;
        } else {
            GenericMachine *m = hfi->machine;
            uint64_t base = m->region_instances && m->region_instances[0] ? m->region_instances[0]->start : 0;
            uint64_t span = m->memory_per_chip ? m->memory_per_chip : 1;
            // Chip that holds the address, with equal spans laid end to end: from base 0 with a
            // span of 0x40000000, 0x90000000 belongs to chip 2. Without pick_target the chip after
            // the owner is taken, and the mask turns 4 back into 0 on four chips.
            uint32_t owner = (uint32_t)((address - base) / span);
            HBus_target(t) = (uint8_t)(c->pick_target ? owner : (owner + 1) & hfi->chip_mask);
        }
    }
    return t;
}

// Sends the transaction to the hub bus (after the pacing) and, when synchronous, waits for it.
void issue(HFIModel *hfi, BusTrans *trans, bool sync)
{
    pace(hfi);
    HFI_set_issue_tick(trans, tsim_now());
    port_send_ptr(hfi->agent->cmd_port, nullptr, trans);
    if (!sync) return;
    // A synchronous caller leaves its job in the request and stops; wake starts it again from
    // HFI_finish_read or HFI_finish_write. For an asynchronous request the job stays null and wake
    // does nothing.
    HFI_req_of(trans)->job = tsim_active_job;
    counter_stop(job_counter(tsim_active_job));
}

// The buffer is filled when HFI_finish_read runs, so after an asynchronous read it has to stay
// valid until then.
void do_read(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, uint8_t *buffer, bool sync)
{
    issue(hfi, new_request(hfi, cmd, BREQ_RWNITC, address, size, buffer, true), sync);
}

// A doorbell or register store that the window received.
void window_store(HFIModel *hfi, BusTrans *trans)
{
    if (trans->size != 8) sim_panic("Invalid write size (%d) to HFI", (int)trans->size);
    uint64_t value = be_value(trans->data, 8);
    // The offset into the window selects the register. GET, PUT and GUP stores are passed on as
    // knocks, while the others just set fields; an offset outside this list stops the simulation.
    switch (trans->addr - hfi->start) {
    case HFI_REG_GET:
        HFI_recv_get_knock(hfi, value);
        break;
    case HFI_REG_PUT:
        HFI_recv_put_knock(hfi, value);
        break;
    case HFI_REG_GUP:
        HFI_recv_gup_knock(hfi, value);
        break;
    case HFI_REG_GUP_BASE:
        hfi->gup_base = hfi->gup_read = value;
        break;
    case HFI_REG_GUP_END:
        hfi->gup_end = value;
        break;
    case HFI_REG_GUP_DONE:
        hfi->gup_done = value;
        break;
    default:
        sim_panic("Invalid write to HFI");
    }
}

void print_stats(const HFIStats *s, uint64_t tpc)
{
    const uint64_t *c = s->c;
    // Adds up sample counts to find out whether the HFI did anything. The counters of each command
    // type form a block of 7, so type 2 starts at HFI_ST_CMD + 14.
    uint64_t used = c[HFI_ST_CMDQ] + c[HFI_ST_THREADQ] + c[HFI_ST_READS] + c[HFI_ST_WRITES];
    for (uint32_t t = 0; t < 3; t++)
        used += c[HFI_ST_CMD + 7 * t];
    if (!used) {
        Stat_print(0, "Never used");
        return;
    }
    // Turns the ticks into whole cycles before averaging: 7 ticks at 2 per cycle over 2 commands
    // give 3 / 2 = 1.50. A count of 0 yields 0 rather than a division by zero.
    auto per = [tpc](uint64_t ticks, double n) { return n != 0 ? (double)(ticks / tpc) / n : 0.0; };
    const struct {
        const char *name;
        uint32_t type;
    } kinds[] = {{"Puts", HFI_CMD_PUT}, {"Gets", HFI_CMD_GET}, {"GUPs", HFI_CMD_GUP}};
    for (const auto &k : kinds) {
        const uint64_t *t = c + HFI_ST_CMD + 7 * k.type;
        uint64_t n = t[HFI_ST_COUNT_OF];
        if (!n) continue;
        Stat_print(25, "%s:%ld", k.name, (long)n);
        Stat_print(25, " in-queue-cycles: %.2f", per(t[HFI_ST_IN_QUEUE], (double)n));
        Stat_print(25, " command-fetch-cycles: %.2f", per(t[HFI_ST_FETCH], (double)n));
        Stat_print(25, " local-accesses-cycles: %.2f", per(t[HFI_ST_LOCAL], (double)n));
        Stat_print(25, " remote-accesses-cycles: %.2f", per(t[HFI_ST_REMOTE], (double)n));
        Stat_print(25, " notification-cycles: %.2f", per(t[HFI_ST_NOTIFY], (double)n));
        Stat_print(25, " total-cycles: %.2f", per(t[HFI_ST_TOTAL], (double)n));
    }
    Stat_print(25, "Retries: %ld", (long)c[HFI_ST_RETRIES]);
    Stat_print(25, "Bin-Overflows: %ld", (long)c[HFI_ST_BIN_OVERFLOWS]);
    Stat_print(25, "Bin-Bypasses: %ld", (long)c[HFI_ST_BIN_BYPASSES]);
    uint64_t waits = c[HFI_ST_BIN_WAITS];
    Stat_print(25, "Bin-Waits: %ld; %.2f cycles/wait", (long)waits,
               waits ? (double)c[HFI_ST_BIN_WAIT_TICKS] / (double)waits : 0.0);
    Stat_print(0, " ");
    const struct {
        const char *name;
        uint32_t at;
    } occ[] = {{"Command queue", HFI_ST_CMDQ},
               {"Threads Queue", HFI_ST_THREADQ},
               {"Bus reads", HFI_ST_READS},
               {"Bus writes", HFI_ST_WRITES}};
    for (const auto &o : occ) {
        ST_OCCUPANCY st{c[o.at], c[o.at + 1], 0, 0};
        ST_OCCUPANCY_PRINT(&st, o.name);
    }
    uint32_t buses = 0;
    for (uint32_t b = 0; b < 4; b++)
        if (c[HFI_ST_SNOOP + 2 * b] || c[HFI_ST_SNOOP + 2 * b + 1]) buses++;
    // A figure without samples or active buses prints 0.
    double reads = (double)buses * (double)c[HFI_ST_READS], writes = (double)buses * (double)c[HFI_ST_WRITES];
    for (uint32_t b = 0; b < 4; b++) {
        Stat_print(25, "Read-snoop-%d:    %.2f cycles", (int)b, per(c[HFI_ST_SNOOP + 2 * b + 1], reads));
        Stat_print(25, "Write-snoop-%d:   %.2f cycles", (int)b, per(c[HFI_ST_SNOOP + 2 * b], writes));
        Stat_print(25, "Read-latency-%d:  %.2f cycles", (int)b, per(c[HFI_ST_LATENCY + 2 * b + 1], reads));
        Stat_print(25, "Write-latency-%d: %.2f cycles", (int)b, per(c[HFI_ST_LATENCY + 2 * b], writes));
    }
}

void dump_one(HFIModel *hfi)
{
    const HFIConfig *c = hfi->config;
    Dump_print(0, "\n:::HFI-%d (0x%016lX, 0x%016lX) (bus_id = %d) :::\n", (int)hfi->index,
               (unsigned long)hfi->start, (unsigned long)hfi->end, (int)hfi->agent_id);
    Dump_print(0, "%s: max=%d, used=%d, reserved=%d, active=%d\n", "Command queue", (int)hfi->num_cmds,
               (int)hfi->used_cmds, (int)hfi->reserved_cmds, (int)hfi->active_gate->count);
    for (uint32_t i = 0; i < hfi->num_cmds; i++) {
        HFICmd *cmd = &hfi->cmds[i];
        // A free slot may still hold values of its last use, so just the active ones are shown.
        if (!cmd->active) continue;
        Dump_print(1, "<%p>: %s ea=0x%016lX sc=%ldt thrds=%d brqs=%d\n", (void *)cmd,
                   ID2Name(hfiTypeNames, (int)cmd->type), (unsigned long)cmd->address, (long)cmd->start,
                   (int)cmd->threads->count, (int)cmd->bus_reqs);
        Gate_dump(2, cmd->threads, "Threads");
        Job_dump(2, cmd->job);
    }
    Dump_print(0, "%s: size=%d, used=%d, active=%d\n", "Thread queue", (int)hfi->num_threads,
               (int)hfi->used_threads, (int)hfi->thread_gate->count);
    for (uint32_t i = 0; i < hfi->num_threads; i++) {
        HFIThread *th = &hfi->threads[i];
        if (!th->cmd) continue;
        Dump_print(1, "<%p>: cmd=<%p> pa=0x%016lX/0x%016lX\n", (void *)th, (void *)th->cmd,
                   (unsigned long)th->src, (unsigned long)th->dst);
        Job_dump(2, th->job);
    }
    Dump_print(0, "%s: size=%d, reads=%d, wrties=%d\n", "Bus requests", (int)hfi->num_reqs,
               (int)hfi->read_gate->count, (int)hfi->write_gate->count);
    for (uint32_t i = 0; i < hfi->num_reqs; i++) {
        HFIBusReq *req = &hfi->reqs[i];
        if (!req->active) continue;
        Dump_print(1, "<%p>: cmd=<%p> btrans=<%p>\n", (void *)req, (void *)req->cmd, (void *)req->trans);
        Bus_dump_trans(2, req->trans, 0);
    }
    if (c->sort_buckets) {
        Dump_print(0, "\n:::Sort (total=%d, fulls=%d) :::\n", (int)hfi->held, (int)hfi->blocked_writers);
        Job_dump(1, hfi->sort_job);
        for (uint32_t b = 0; b < c->sort_buckets; b++)
            Gate_dump(1, hfi->buckets[b].gate, "Bucket");
    }
}

} // namespace

// Returns the host address behind a simulated physical address, or nullptr for an address outside
// simulated memory, which callers test before they copy. The high address bits select the region,
// and its start is subtracted to get the offset within it.
uint8_t *HFI_sim_memory(GenericMachine *machine, uint64_t address, uint32_t size)
{
    if (!VALID_SYSTEM_PA_ADDRESS(machine, address)) return nullptr;
    sim_memory *region = machine->region_instances[address >> machine->memory_region_id_shift];
    return MEM_PA_OFFSET_TO_SIM_MEMORY(machine, region, address - region->start, size);
}

void HFI_config_init(GenericMachine *, PropertyList *list)
{
    HFIConfig &c = hubGlobalConfig.hfi;
    // Kept across the memset, which would otherwise lose an already declared clock.
    time_domain *domain = c.domain;
    std::memset(&c, 0, sizeof c);
    c.domain = domain;
    for (const FlagKey &k : flag_keys)
        c.*k.field = (uint8_t)get_plist_bit_wd(list, SECTION, 0, k.key, k.value);
    for (const CountKey &k : count_keys)
        c.*k.field = (uint16_t)get_plist_int_wd(list, SECTION, 0, k.key, k.value);
    c.sort_lru_issue = (uint16_t)get_plist_bit_wd(list, SECTION, 0, "sort_lru_issue", 1);
    c.getput_options = (uint32_t)get_plist_int_wd(list, SECTION, 0, "getput_options", 31);
    c.max_retry_delay = (uint32_t)get_plist_int_wd(list, SECTION, 0, "max_retry_delay", 63);
    std::snprintf(c.frequency, sizeof c.frequency, "%s", get_plist_frequency_text(list, SECTION, 0, "frequency", "3G"));
    for (const CycleKey &k : cycle_keys)
        c.*k.field = get_plist_int_wd(list, SECTION, 0, k.key, k.value);
    // A disabled hub is treated like timing off, so the hub's enabled flag has to be set before
    // this runs. The block comes last so that its zeros replace the delays just read.
    if (!c.timing || !hubGlobalConfig.enabled) {
        std::snprintf(c.frequency, sizeof c.frequency, "1/1");
        for (const CycleKey &k : cycle_keys)
            c.*k.field = 0;
    }
}

// The delays are scaled in place, so a second run would multiply them again; HFI_new looks at
// fixed before it calls this.
void HFI_config_fix(GenericMachine *machine, HFIConfig *c)
{
    c->fixed = 1;
    // The retry back-off masks a random number with max_retry_delay, which reaches each value up
    // to the limit only if all its low bits are set. 63 passes because 64 is a power of two; 100
    // does not, because 101 is not one.
    uint32_t span = c->max_retry_delay + 1u;
    if (!is_pow2(span)) {
        sim_warning(2, "max_retry_delay+1 (%d) not a power of 2", (int)span);
        c->max_retry_delay = (uint32_t)To_Power_Of_2(c->max_retry_delay) - 1u;
    }
    if (c->sort_buckets && !is_pow2(c->sort_buckets))
        sim_panic("sort_buckets (%d) not a power of 2", (int)c->sort_buckets);
    if (!is_pow2(c->bucket_size)) sim_panic("bucket_size (%d) not a power of 2", (int)c->bucket_size);
    uint64_t line = machine && machine->coherence_block_size ? machine->coherence_block_size : 128;
    if (line > 128) sim_panic("HFI can only handle %d byte cache lines", 128);
    // With a single chip there is no target to choose, so targeting is turned off whatever the
    // configuration says.
    if (!machine || machine->num_mcms < 2) c->read_no_bc = c->write_no_bc = 0;
    uint64_t tpc = ticks_per_cycle(c);
    c->cycle = tpc;
    // max_retry_delay is not in this table and stays in cycles; HFI_process_cresp multiplies by
    // c->cycle when it backs off.
    for (const CycleKey &k : cycle_keys)
        c->*k.field *= tpc;
    c->line_size = (uint16_t)line;
}

void HFI_declare_time_domain(GenericMachine *machine, HFIConfig *c)
{
    c->domain = Hub_declare_clock(machine, "hfi", c->timing != 0, c->frequency, "3G", &c->freq);
}

void HFI_undeclare_time_domain(HFIConfig *c)
{
    Fabric_undeclare_clock(&c->domain);
}

HFIModel *HFI_new(HubChip *hub, uint32_t index, uint64_t start, uint64_t end)
{
    HFIConfig *c = &hub->config->hfi;
    // The configuration belongs to the hub and is shared by its HFIs, so the first one created
    // fixes it and the later ones find it done.
    if (!c->fixed) HFI_config_fix(hub->machine, c);
    HFIModel *hfi = QUARN_ZALLOC(1, HFIModel);
    hfi->machine = hub->machine;
    hfi->hub = hub;
    hfi->hbus = hub->hbus;
    hfi->config = c;
    hfi->start = start;
    hfi->end = end;
    hfi->index = index;
    uint32_t chips = hub->machine->num_mcms ? hub->machine->num_mcms : 1;
    hfi->chip_mask = chips - 1;
    // Hands the bus the handlers defined below. The agent number that comes back is what own
    // compares and what selects the HFI's slot among the snoop responses.
    hfi->agent_id =
        (uint32_t)HBus_register_hfi(&hub->hbus->base, hfi, "HFI", 2, 2, &hfi->agent, HFI_process_snoop, 0,
                                    HFI_process_cresp, 0, HFI_process_data, 0, HFI_process_done_notice);
    HFI_cmd_build(hfi);
    tsim_s *tsim = hub->tsim;
    hfi->read_gate = gate_new(tsim, c->max_bus_reads ? c->max_bus_reads : 1);
    hfi->write_gate = gate_new(tsim, c->max_bus_writes ? c->max_bus_writes : 1);
    hfi->num_reqs = (uint32_t)c->max_bus_reads + c->max_bus_writes;
    hfi->reqs = QUARN_ZALLOC(hfi->num_reqs ? hfi->num_reqs : 1, HFIBusReq);
    // Filled from the end so that the free list starts with slot 0.
    for (uint32_t i = hfi->num_reqs; i-- > 0;) {
        hfi->reqs[i].index = i;
        hfi->reqs[i].next = hfi->free_reqs;
        hfi->free_reqs = &hfi->reqs[i];
    }
    hfi->stats = QUARN_ZALLOC(1, HFIStats);
    HFI_stats_init(hfi->stats);
    return hfi;
}

void HFI_delete(HFIModel *hfi)
{
    if (!hfi) return;
    QUARN_FREE(hfi->stats);
    QUARN_FREE(hfi->reqs);
    gate_free(hfi->read_gate);
    gate_free(hfi->write_gate);
    HFI_cmd_free(hfi);
    QUARN_FREE(hfi);
}

// Answers a snooped request by writing the HFI's slot in the hub bus's record. An accepted request
// reserves a command at once, because its data comes later and more requests may be snooped
// meanwhile; HFI_process_cresp or HFI_process_data gives the reservation back.
void HFI_process_snoop(void *unit, BusTrans *trans)
{
    HFIModel *hfi = static_cast<HFIModel *>(unit);
    const HFIConfig *c = hfi->config;
    delay(c->pbi_resp_out_delay + c->pbi_cmd_in_delay);
    uint32_t resp = RESP_NULL;
    bool ignored = own(hfi, trans) || trans->addr < hfi->start ||
                   trans->addr >= hfi->start + HUB_WINDOW_SIZE || trans->breq == BREQ_DCLAIM ||
                   trans->breq == BREQ_DCLAIMZ || trans->breq > BREQ_AMO_OP;
    if (!ignored) {
        // With a limit of 8, 5 used and 2 reserved commands leave room for one more, while 5 and 3
        // reach the limit and the sender is told to retry.
        if ((uint32_t)hfi->used_cmds + hfi->reserved_cmds < c->max_local_cmds) {
            hfi->reserved_cmds++;
            resp = RESP_LPC_ACK;
        } else {
            resp = RESP_RTY_LPC;
        }
    }
    hub_record(hfi, trans)->slots[hfi->agent_id] = resp;
}

// Plays two roles. For the HFI's own request it resends, sends the write data or notes that a read
// was answered; for a request to the window it settles the reservation made by HFI_process_snoop.
void HFI_process_cresp(void *unit, BusTrans *trans)
{
    HFIModel *hfi = static_cast<HFIModel *>(unit);
    const HFIConfig *c = hfi->config;
    delay(c->pbi_resp_in_delay);
    if (own(hfi, trans)) {
        HFIBusReq *req = HFI_req_of(trans);
        // An injection answered with REJECT or EXIST has not found a place for its data, so it is
        // sent again just like a retried request.
        bool refused =
            trans->breq == BREQ_KILL_INJECT && (trans->cresp == RESP_REJECT || trans->cresp == RESP_EXIST);
        if (trans->retry || refused) {
            // The random wait keeps competing requesters from colliding again in step: a limit of
            // 63 gives 0 to 63 cycles on top of the command-out delay. The same transaction is
            // sent again and keeps its request slot, its place in the gate and its reference.
            delay((uint64_t)(Fast_Rand() & c->max_retry_delay) * c->cycle + c->pbi_cmd_out_delay);
            hfi->stats->c[HFI_ST_RETRIES]++;
            trans->received = 0;
            trans->retry = 0;
            pace(hfi);
            HFI_set_issue_tick(trans, tsim_now());
            port_send_ptr(hfi->agent->cmd_port, nullptr, trans);
            return;
        }
        int16_t b = trans->ds_bus;
        if (trans->breq == BREQ_KILL_INJECT && b >= 0) HFI_set_inject_target(trans, trans->rec[b].winner);
        if (trans->breq == BREQ_KILL_INJECT || (trans->breq >= BREQ_WR_KILL && trans->breq <= BREQ_AMO_OP)) {
            if (b >= 0 && b < 4) hfi->stats->c[HFI_ST_SNOOP + 2 * (uint32_t)b] += tsim_now() - req->start;
            // Set before the data leaves, because HFI_process_done_notice completes the write only
            // if it finds this flag.
            trans->flags |= HFI_TRANS_DATA_SENT;
            HFI_set_issue_tick(trans, tsim_now());
            delay(c->pbi_data_out_delay);
            Bus_send_data(hfi->agent, trans, trans->size);
            return;
        }
        if (b >= 0 && b < 4) hfi->stats->c[HFI_ST_SNOOP + 2 * (uint32_t)b + 1] += tsim_now() - req->start;
        // A read's response and data can come in either order. Each handler sets its own flag and
        // then tests the other's, so the later of the two calls HFI_finish_read.
        trans->flags |= HFI_TRANS_CRESP_RECEIVED;
        if (trans->flags & HFI_TRANS_DATA_RECEIVED) HFI_finish_read(hfi, trans);
        return;
    }
    BusTransBus *rec = hub_record(hfi, trans);
    // Without an acknowledgement from this HFI nothing was reserved, so there is nothing to give
    // back.
    if (rec->slots[hfi->agent_id] != RESP_LPC_ACK) return;
    // Another bus or agent won. If the reservation were kept, lost requests would use up
    // max_local_cmds and the window would answer with nothing but retries.
    if (trans->ds_bus != hfi->hbus->base.number || rec->winner != (int16_t)hfi->agent_id) {
        if (hfi->reserved_cmds) hfi->reserved_cmds--;
        return;
    }
    // A read gives its reservation back here, as no data will come in for it. A store passes by
    // with its reservation held until HFI_process_data has the bytes.
    if (trans->breq <= BREQ_RWNITC) {
        sim_warning(2, "No support for read to HFI");
        if (hfi->reserved_cmds) hfi->reserved_cmds--;
        // The window reads as zeros rather than whatever an earlier use left in the line.
        std::memset(trans->data, 0, trans->size);
        delay(c->pbi_data_out_delay);
        Bus_send_data(hfi->agent, trans, trans->size);
    }
}

void HFI_process_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    HFIModel *hfi = static_cast<HFIModel *>(unit);
    // Data may come in pieces, and work starts when the sum reaches size. This is why a resend
    // sets received back to 0.
    trans->received = (uint16_t)(trans->received + bytes);
    if (trans->received < trans->size) return;
    delay(hfi->config->pbi_data_in_delay);
    if (own(hfi, trans)) {
        trans->flags |= HFI_TRANS_DATA_RECEIVED;
        if (trans->flags & HFI_TRANS_CRESP_RECEIVED) HFI_finish_read(hfi, trans);
        return;
    }
    // The reservation ends before the store is carried out, so that a command started by the store
    // is not counted as both reserved and used.
    if (hfi->reserved_cmds) hfi->reserved_cmds--;
    window_store(hfi, trans);
    Bus_release_trans(trans);
}

void HFI_process_done_notice(void *unit, BusTrans *trans)
{
    HFIModel *hfi = static_cast<HFIModel *>(unit);
    // The write is completed before the release, since HFI_finish_write still uses the
    // transaction. Data sent in answer to a window read has no request in this HFI, so just the
    // reference is dropped.
    if (own(hfi, trans) && (trans->flags & HFI_TRANS_DATA_SENT)) HFI_finish_write(hfi, trans);
    Bus_release_trans(trans);
}

void HFI_read_sync(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, uint8_t *buffer)
{
    do_read(hfi, cmd, address, size, buffer, true);
}

void HFI_read_async(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, uint8_t *buffer)
{
    do_read(hfi, cmd, address, size, buffer, false);
}

// Copies from simulated memory without a bus request, which works only while the caches hold no
// data of their own. For an address outside memory the buffer is left unchanged.
void HFI_read_nodelay(HFIModel *hfi, HFICmd *, uint64_t address, uint32_t size, uint8_t *buffer)
{
    if (!l2cache_dataless) sim_panic("Don't know how to do nodelay HFI read.");
    if (uint8_t *host = HFI_sim_memory(hfi->machine, address, size)) std::memcpy(buffer, host, size);
}

void HFI_do_write(HFIModel *hfi, HFICmd *cmd, uint16_t breq, uint64_t address, uint32_t size,
                  const uint8_t *buffer, int sync)
{
    BusTrans *t = new_request(hfi, cmd, breq, address, size, const_cast<uint8_t *>(buffer), false);
    // The copy ends at one line, so longer writes have to be split by the caller.
    uint32_t n = size < hfi->config->line_size ? size : hfi->config->line_size;
    std::memcpy(t->data, buffer, n);
    // With dataless caches the bytes reach simulated memory now, ahead of the bus transaction that
    // models the timing. KILL_INJECT and AMO_OP are left out, so their bytes travel in the
    // transaction alone.
    if (l2cache_dataless && breq != BREQ_KILL_INJECT && breq != BREQ_AMO_OP)
        if (uint8_t *host = HFI_sim_memory(hfi->machine, address, n)) std::memcpy(host, buffer, n);
    if (breq == BREQ_KILL_INJECT) t->flags |= HFI_TRANS_INJECT;
    issue(hfi, t, sync != 0);
}

void HFI_write_sync(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer)
{
    // A write of exactly one line goes out as BREQ_WR_KILL and other sizes as BREQ_WR_FLUSH: with
    // 128-byte lines, 128 bytes take the first and 64 the second.
    HFI_do_write(hfi, cmd, size == hfi->config->line_size ? BREQ_WR_KILL : BREQ_WR_FLUSH, address, size,
                 buffer, 1);
}

void HFI_write_async(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer)
{
    HFI_do_write(hfi, cmd, size == hfi->config->line_size ? BREQ_WR_KILL : BREQ_WR_FLUSH, address, size,
                 buffer, 0);
}

void HFI_inject_sync(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer)
{
    HFI_do_write(hfi, cmd, BREQ_KILL_INJECT, address, size, buffer, 1);
}

void HFI_inject_async(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer)
{
    HFI_do_write(hfi, cmd, BREQ_KILL_INJECT, address, size, buffer, 0);
}

void HFI_amo_sync(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer)
{
    HFI_do_write(hfi, cmd, BREQ_AMO_OP, address, size, buffer, 1);
}

void HFI_amo_async(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer)
{
    HFI_do_write(hfi, cmd, BREQ_AMO_OP, address, size, buffer, 0);
}

void HFI_finish_read(HFIModel *hfi, BusTrans *trans)
{
    HFIBusReq *req = HFI_req_of(trans);
    // With dataless caches the bytes are read from simulated memory at completion, not at issue.
    // The transaction's own data is used when the caches hold data or the address has no memory
    // behind it.
    uint8_t *host = l2cache_dataless ? HFI_sim_memory(hfi->machine, trans->addr, trans->size) : nullptr;
    if (req->buffer) std::memcpy(req->buffer, host ? host : trans->data, trans->size);
    // The buffer is filled before the waiting job is woken, and the transaction is released last
    // because free_req still reads it for the latency.
    wake(req);
    free_req(hfi, req);
    Bus_release_trans(trans);
}

// Leaves the transaction's reference alone, as HFI_process_done_notice drops it next. The request
// slot can be taken again from here on.
void HFI_finish_write(HFIModel *hfi, BusTrans *trans)
{
    HFIBusReq *req = HFI_req_of(trans);
    wake(req);
    free_req(hfi, req);
}

uint64_t HFI_ea2pa(HFIModel *, uint64_t address)
{
    return address;
}

int HFI_alive_trans(HFIModel *hfi)
{
    return hfi ? (int)hfi->used_cmds + hfi->reserved_cmds : 0;
}

void HFI_stats_init(HFIStats *stats)
{
    std::memset(stats, 0, sizeof *stats);
}

// Clears the counters in place. The numbers of reads and writes in flight are kept in the
// HFIModel, so the occupancy samples stay right when a reset falls between requests.
void HFI_stats_reset(HubChip *hub)
{
    if (!hub) return;
    for (uint32_t i = 0; i < hub->config->hfis; i++)
        if (hub->hfis[i]) HFI_stats_init(hub->hfis[i]->stats);
}

// Sums the counters of the HFIs before printing, so the averages in the summary are weighted by
// how much each HFI did. Nothing is printed without a hub or before the configuration is fixed.
void HFI_stats_print(HubChip *hub, int with_config, int per_unit)
{
    HFIConfig *c = &hubGlobalConfig.hfi;
    if (!c->fixed || !hub) return;
    if (with_config) HFI_config_print(c);
    uint64_t tpc = ticks_per_cycle(c);
    HFIStats total{};
    for (uint32_t i = 0; i < hub->config->hfis; i++)
        if (hub->hfis[i])
            for (uint32_t k = 0; k < HFI_ST_COUNT; k++)
                total.c[k] += hub->hfis[i]->stats->c[k];
    Stat_print_head("HFI");
    Stat_print_set_tag("HFI-summary");
    print_stats(&total, tpc);
    if (per_unit && hub->config->hfis > 1)
        for (uint32_t i = 0; i < hub->config->hfis; i++) {
            if (!hub->hfis[i]) continue;
            Stat_print_set_tag("HFI-%d", (int)i);
            print_stats(hub->hfis[i]->stats, tpc);
        }
    Stat_print_tail("HFI");
}

// The division by ticks per cycle undoes the scaling of the fix, hence the test of fixed: delays
// not yet scaled would be printed too small.
void HFI_config_print(HFIConfig *c)
{
    if (!c->fixed) return;
    uint64_t tpc = ticks_per_cycle(c);
    Config_print("\n:::HFI configuration::");
    Config_print("----------------------");
    Config_print("  Read no broadcast :%s", Bit2String(c->read_no_bc));
    Config_print("  Write no broadcast:%s", Bit2String(c->write_no_bc));
    Config_print("  pick random wbus  :%s", Bit2String(c->pick_random));
    Config_print("  pick target wbus  :%s", Bit2String(c->pick_target));
    Config_print("  inject data2cache :%s", Bit2String(c->data_inject));
    Config_print("  Frequency        :%s", c->domain ? Prepare_FreqSpec(&c->freq) : c->frequency);
    Config_print("  Max local commands :%d", (int)c->max_local_cmds);
    Config_print("  Max remote commands:%d", (int)c->max_remote_cmds);
    Config_print("  Max active commands:%d", (int)c->max_active_cmds);
    Config_print("  Max bus reads      :%d", (int)c->max_bus_reads);
    Config_print("  Max bus writes     :%d", (int)c->max_bus_writes);
    Config_print("  Max command threads:%d", (int)c->max_threads);
    Config_print("  Threads per command:%d", (int)c->threads_per_cmd);
    Config_print("  GET/PUT options    :%d", (int)c->getput_options);
    Config_print("  Num of sort buckets:%d", (int)c->sort_buckets);
    Config_print("  Bucket size        :%d", (int)c->bucket_size);
    Config_print("  Sort start size    :%d", (int)c->sort_start_size);
    Config_print("  Sort issue LRU     :%s", Bit2String(c->sort_lru_issue));
    Config_print("  Max retry delay    :%d", (int)c->max_retry_delay);
    for (const CycleKey &k : cycle_keys)
        Config_print(k.print, (long)(c->*k.field / tpc));
}

void HFI_dump(void)
{
    HubChip *hub = hubGlobalArray;
    if (!hub) return;
    for (uint32_t i = 0; i < hub->config->hfis; i++)
        if (hub->hfis[i]) dump_one(hub->hfis[i]);
}

// The id is checked for a negative value, against the configured count and for an empty entry
// before it is used, so a wrong number prints nothing.
void HFI_dump_one(int id)
{
    HubChip *hub = hubGlobalArray;
    if (!hub || id < 0 || (uint32_t)id >= hub->config->hfis || !hub->hfis[id]) return;
    dump_one(hub->hfis[id]);
}
