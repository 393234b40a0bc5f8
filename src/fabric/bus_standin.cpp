// STAND-IN: the chip bus of the interconnect and memory timing model is not built yet. This is a
// small deterministic bus under the model's names, enough for the caches to attach, send
// commands and receive snoops, combined responses, data and done notices: one address phase per
// command, memory answering after a fixed latency, data routed between agents' data ports. It
// never sets the response flags 0x1/0x2/0x8/0x10 and never changes the scope. The bus issues of
// the interconnect model replace this file.
#include <cstdio>
#include <cstring>

#include "fabric/bus.h"
#include "fabric/bus_config.h"
#include "fabric/bus_stats.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/port.h"
#include "memory/memory_map.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"
#include "runtime/fast_malloc.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

// Carries transactions between agents by calling their handlers directly. A unit registers, then
// sends a BusTrans pointer to its agent's cmd_port; command_served snoops the other agents, lets
// combine settle the response and the data source, and announces the result. Retries, requests
// without data and reads answered by memory end there. Writes and reads with a supplier stay open
// until Bus_send_data brings a packet to data_served. The bus takes one reference per command and
// drops it at whichever point ends the transaction.
__attribute__((weak)) BusModel *busArray[BUS_MAX_BUSES];
__attribute__((weak)) BusGlobalConfig busGlobalConfig;

namespace
{

// Response ids the bus itself knows (the coherence vocabulary's fixed part).
const uint32_t RESP_RETRY_LIMIT = 5; // below: retries
// Responses from here up to, but not including, RESP_INVALID can supply data unless the attribute
// table marks them with ATTR_NO_DATA.
const uint32_t RESP_FIRST_HOLDER = 11;
const uint32_t RESP_LPC_ACK = 7;
// Lies above the retry range and below the holders, so an agent with this in its slot neither
// forces a retry nor offers data.
const uint32_t RESP_NULL = 6;
const uint32_t RESP_INVALID = 31;
const uint8_t ATTR_NO_DATA = 0x01;

// Bus cycles from the combined response to memory's data.
const uint64_t MEMORY_LATENCY_CYCLES = 100;

// Travels through an agent's data_port. The from field gives the direction: if it is the
// requester, the packet is write data for memory; otherwise it is a supplier's answer.
struct DataMessage {
    BusTrans *trans;
    uint32_t bytes;
    BusAgent *from;
};

// These requests end with data handed to the requester. Those that are neither reads nor writes,
// such as BREQ_DCLAIM, finish right after the combined response.
bool is_read(uint16_t breq)
{
    return breq == BREQ_READ || breq == BREQ_READA || breq == BREQ_READP || breq == BREQ_RWITM ||
           breq == BREQ_RWNITC;
}

bool is_write(uint16_t breq)
{
    return breq == BREQ_WR_KILL || breq == BREQ_WR_CLEAN || breq == BREQ_CASTOUT || breq == BREQ_WR_FLUSH;
}

// The range is half open: with mem_start 0 and mem_end 0x1000, address 0xFFF is inside and 0x1000
// is not.
bool in_memory(BusModel *bus, uint64_t addr)
{
    return addr >= bus->mem_start && addr < bus->mem_end;
}

void trans_init(void *data, void *object)
{
    // This is the bus that Bus_new gave the pool; its tsim must be set before the pool builds a
    // transaction. The counters made here are freed in trans_exit.
    BusModel *bus = static_cast<BusModel *>(data);
    BusTrans *trans = static_cast<BusTrans *>(object);
    trans->cresp_counter = counter_new(bus->tsim, "bus-cresp");
    trans->done_counter = counter_new(bus->tsim, "bus-done");
    for (auto &row : trans->resp)
        for (uint32_t &resp : row)
            resp = RESP_NULL;
}

void trans_exit(void *, void *object)
{
    BusTrans *trans = static_cast<BusTrans *>(object);
    counter_free(trans->cresp_counter);
    counter_free(trans->done_counter);
}

// The bus's own hold on a transaction ends; the last holder returns it to the pool.
void bus_release(BusTrans *trans)
{
    // Keeps one release too many from handing the same object to the pool twice.
    if (trans->refs == 0) {
        sim_warning(2, "BUS: Releasing a released bus trans (%s) at %ld", ID2Name(breqName, trans->breq),
                    (long)trans->start);
        return;
    }
    if (--trans->refs > 0) return;
    BusModel *bus = trans->bus;
    bus->stats[trans->breq].bytes += trans->size;
    bus->stats[trans->breq].ticks += tsim_now() - trans->start;
    FastMalloc_Put(bus->busTransPool, trans);
}

// Memory reads and writes through the chip's memory map, in pieces of at most 8 bytes.
int memory_access(MemoryClient *client, uint64_t address, uint32_t size, uint8_t *buffer, bool write)
{
    // Without a client the call returns 0 and leaves the buffer as it was.
    if (!client) return 0;
    for (uint32_t done = 0; done < size;) {
        // Takes the largest of 8, 4, 2 or 1 bytes that fits what is left, so 13 bytes go as 8, 4
        // and 1. A size of 0 skips the loop and returns 1.
        uint32_t piece = size - done >= 8 ? 8 : (size - done >= 4 ? 4 : (size - done >= 2 ? 2 : 1));
        uint64_t value = 0;
        if (write) {
            // The byte at the lowest address becomes the most significant: 0x12, 0x34 gives
            // 0x1234. The read branch undoes this, shifting by 8 and then 0 for a two-byte piece.
            for (uint32_t i = 0; i < piece; i++)
                value = value << 8 | buffer[done + i];
            if (!Write_Mapped_Memory_Reg(client, address + done, (int)piece, value, 0)) return 0;
        } else {
            if (!Read_Mapped_Memory_Reg(client, address + done, (int)piece, &value, 0, 0)) return 0;
            for (uint32_t i = 0; i < piece; i++)
                buffer[done + i] = (uint8_t)(value >> (8 * (piece - 1 - i)));
        }
        done += piece;
    }
    return 1;
}

// Combines the snoop responses of the bus's row into the combined response and the data source.
void combine(BusModel *bus, BusTrans *trans)
{
    // Holds one response per agent, indexed by agent number; the slot after the last agent takes
    // the combined one.
    uint32_t *row = trans->resp[bus->number];
    uint32_t lowest = UINT32_MAX, highest = 0;
    int32_t source = -1;
    uint32_t source_resp = 0;
    for (uint32_t a = 0; a < bus->agents; a++) {
        // The requester is not snooped, so its slot must not count. Skipping it also leaves
        // highest at 0 when there is no other agent.
        if (a == trans->agent) continue;
        uint32_t resp = row[a];
        if (resp < RESP_RETRY_LIMIT && bus->bus_stats && a < 64) bus->bus_stats->agent_retries[a]++;
        if (resp < lowest) lowest = resp;
        if (resp > highest) highest = resp;
        // Only holders supply data; the attribute excludes those that do not.
        bool supplies = resp >= RESP_FIRST_HOLDER && resp < RESP_INVALID &&
                        !(bus->resp_attrib && (bus->resp_attrib[resp] & ATTR_NO_DATA));
        // The highest response wins, and the strict comparison keeps the lower agent number on a
        // tie: with 12, 15 and 15 from agents 1, 2 and 3, all able to supply, agent 2 becomes the
        // source.
        if (supplies && (source < 0 || resp > source_resp)) {
            source = (int32_t)a;
            source_resp = resp;
        }
    }
    // The retry counts above have been taken by now, but even a retry from another agent cannot
    // displace the claim.
    if (trans->early_data) return; // the early-data claim keeps its response
    // A single retry overrides everything else: responses 3 and 12 combine to 3, and no source is
    // named although the second agent could supply.
    if (lowest < RESP_RETRY_LIMIT) {
        if (bus->bus_stats && trans->breq < BREQ_COUNT) bus->bus_stats->req[trans->breq][BUS_STAT_RETRIES]++;
        trans->cresp = (uint16_t)lowest;
        trans->retry = 1;
        trans->ds_index = -1;
        trans->summary_agent[bus->number] = -1;
        row[bus->agents] = lowest;
        return;
    }
    // Lifts only a weaker answer: for an address in this bus's memory 6 becomes 7, while a
    // holder's 12 stays 12.
    if (in_memory(bus, trans->addr) && RESP_LPC_ACK > highest) highest = RESP_LPC_ACK;
    if (highest == 0) highest = RESP_NULL; // no other agent
    trans->cresp = (uint16_t)highest;
    trans->retry = 0;
    trans->ds_bus = (int16_t)bus->number;
    // Points at the combined slot of the row, not at the supplier, whose number is in
    // summary_agent. command_served tests only the sign, to learn whether an agent will send the
    // data.
    trans->ds_index = source >= 0 ? (int16_t)bus->agents : (int16_t)-1;
    trans->summary_agent[bus->number] = (int16_t)source;
    trans->ds_chip = (int16_t)bus->chip;
    row[bus->agents] = highest;
}

// The command port: one address phase, then the memory side of the data phase.
void command_served(port_s *, void *payload)
{
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    BusModel *bus = trans->bus;
    BusAgent *creator = trans->agent < bus->agents ? bus->agent[trans->agent] : nullptr;
    trans->refs++; // the bus holds it until its phases end
    if (bus->bus_stats && trans->breq < BREQ_COUNT) bus->bus_stats->req[trans->breq][BUS_STAT_REQUESTS]++;

    for (uint32_t a = 0; a < bus->agents; a++) {
        // Reset just before the agent's own snoop, so one that writes no response or has no snoop
        // handler counts as RESP_NULL.
        trans->resp[bus->number][a] = RESP_NULL;
        if (a != trans->agent && bus->agent[a]->snoop && bus->agent[a]->kind != BUS_AGENT_SPORT)
            bus->agent[a]->snoop(bus->agent[a]->unit, trans);
    }
    combine(bus, trans);
    // The snoops have all returned and the result is fixed before the first agent hears it. The
    // requester is included, and this is how it learns of a retry.
    for (uint32_t a = 0; a < bus->agents; a++)
        if (bus->agent[a]->cresp && bus->agent[a]->kind != BUS_AGENT_SPORT)
            bus->agent[a]->cresp(bus->agent[a]->unit, trans);

    if (trans->retry) {
        bus_release(trans);
        return;
    }
    if (is_read(trans->breq)) {
        if (trans->ds_index >= 0) return; // the supplier's data packet ends it
        // The delay comes before the read, so the requester gets what memory holds at the end of
        // the latency.
        current_delay_ticks(bus->memory_latency);
        uint32_t size = trans->size <= BUS_DATA_BYTES ? trans->size : BUS_DATA_BYTES;
        if (in_memory(bus, trans->addr))
            memory_access(bus->client, trans->addr, size, trans->data, false);
        else
            memory_access(bus->client, trans->addr, size, trans->data, false); // devices, piecewise
        if (creator) creator->data(creator->unit, trans, size);
        bus_release(trans);
        return;
    }
    if (is_write(trans->breq)) return; // the requester's data packet ends it
    // Neither a read nor a write: with no data phase to wait for, the request is complete once the
    // responses are out.
    if (creator && creator->done) creator->done(creator->unit, trans);
    bus_release(trans);
}

// The data ports: the requester's packet of a write goes to memory; a supplier's packet goes to
// the requester, and the supplier hears that it was delivered.
void data_served(port_s *, void *payload)
{
    DataMessage *message = static_cast<DataMessage *>(payload);
    // Each packet drops the hold taken in command_served, so a read with a supplier or a write
    // must get exactly one. A second packet would release a hold the bus no longer has.
    BusTrans *trans = message->trans;
    BusModel *bus = trans->bus;
    BusAgent *creator = bus->agent[trans->agent];
    if (message->from == creator) {
        uint32_t size = message->bytes <= BUS_DATA_BYTES ? message->bytes : BUS_DATA_BYTES;
        if (in_memory(bus, trans->addr))
            memory_access(bus->client, trans->addr, size, trans->data, true);
        else
            memory_access(bus->client, trans->addr, size, trans->data, true); // devices, piecewise
        if (creator->done) creator->done(creator->unit, trans);
    } else {
        // The requester's handler returns before the supplier is told, so a supplier's done call
        // means the data has been handed over.
        creator->data(creator->unit, trans, message->bytes);
        if (message->from->done) message->from->done(message->from->unit, trans);
    }
    bus_release(trans);
}

int register_agent(const char *caller, const char *kind_name, uint8_t kind, BusModel *bus, void *unit,
                   const char *name, BusAgent **place, BusSnoopFunc snoop, BusCrespFunc cresp,
                   BusDataFunc data, BusDoneFunc done)
{
    // taken points at the bus's own counter, so one increment below serves every kind. Limits for
    // cores and the two cache kinds come from the arguments of Bus_new, the rest from the
    // configuration.
    uint32_t *taken, limit;
    switch (kind) {
    case BUS_AGENT_CORE:
        taken = &bus->cores, limit = bus->max_cores;
        break;
    case BUS_AGENT_L3C:
        taken = &bus->l3cs, limit = bus->max_l3cs;
        break;
    case BUS_AGENT_L4C:
        taken = &bus->l4cs, limit = bus->max_l4cs;
        break;
    case BUS_AGENT_IOU:
        taken = &bus->ious, limit = bus->config->ious;
        break;
    case BUS_AGENT_MC:
        taken = &bus->mcs, limit = bus->config->mcs;
        break;
    case BUS_AGENT_NMP:
        taken = &bus->nmps, limit = bus->config->nmps;
        break;
    default:
        taken = &bus->sports, limit = bus->config->sports;
        break;
    }
    // Either the limit of the kind or the total of BUS_MAX_AGENTS can refuse the agent.
    if (*taken >= limit || bus->agents >= BUS_MAX_AGENTS) {
        switch (kind) {
        case BUS_AGENT_CORE:
        case BUS_AGENT_L3C:
        case BUS_AGENT_L4C: {
            const char *what = kind == BUS_AGENT_CORE ? "cores" : kind == BUS_AGENT_L3C ? "l3c" : "l4c";
            sim_panic(
                "%s: registering too many %s on bus. Use\n    quarn config bus %s <number>\n  to set the "
                "number of %s attached to a bus.\n  The current value is %d.",
                caller, what, kind_name, kind_name, (int)limit);
        }
        case BUS_AGENT_IOU:
            sim_panic("Bus_register_ious: registering too many ious on bus.");
        case BUS_AGENT_MC:
            sim_panic("Bus_register_mcs: registering too many mcs.");
        case BUS_AGENT_NMP:
            sim_panic("Bus_register_nmp: registering too many NMPs.");
        default:
            sim_panic("Bus_register_sport: registering too many smp ports.");
        }
    }
    // command_served and data_served call this handler without a null test, so it is required;
    // snoop, cresp and done may be null.
    if (!data) sim_panic("Bus_register: data_func is NULL.");
    (*taken)++;
    BusAgent *agent = QUARN_ZALLOC(1, BusAgent);
    agent->bus = bus;
    agent->unit = unit;
    std::snprintf(agent->name, sizeof(agent->name), "%s", name ? name : "");
    // The number is also the index in bus->agent and the column in a response row, so an agent
    // must keep its place once registered.
    agent->number = (uint16_t)bus->agents;
    agent->kind = kind;
    agent->snoop = snoop;
    agent->cresp = cresp;
    agent->data = data;
    agent->done = done;
    // All agents share the same two service functions, which find the bus and the sender through
    // the message and not through the port.
    agent->cmd_port = port_unlimited_new(bus->tsim, command_served, sizeof(BusTrans *));
    agent->data_port = port_unlimited_new(bus->tsim, data_served, sizeof(DataMessage));
    bus->agent[bus->agents++] = agent;
    if (place) *place = agent;
    return agent->number;
}

// Reports a transaction that has lived longer than the sentinel's limit.
void sentinel_one(void *data, void *object)
{
    BusTrans *trans = static_cast<BusTrans *>(object);
    uint64_t cycle = *static_cast<uint64_t *>(data);
    uint64_t now = tsim_now();
    // Rounds the start up to a cycle boundary: 1001 with a cycle of 8 becomes 1008. A cycle of 0
    // skips this and so avoids dividing by zero.
    uint64_t start = cycle ? (trans->start + cycle - 1) / cycle * cycle : trans->start;
    // Rounding can move the start past the present; the first test keeps the unsigned difference
    // from wrapping.
    if (now > start && now - start > Bus_sentinel_limit(cycle)) {
        sim_warning(2, "%ldt: A bus transaction is over %d cycles old!", (long)now, 1000000);
        Bus_dump_trans(1, trans);
    }
}

} // namespace

// Weak, so a strong definition of the same name takes its place at link time instead of clashing.
// Builds the bus of one chip and enters it in busArray, which the reports and the sentinel walk.
__attribute__((weak)) BusModel *Bus_new(GenericMachine *machine, uint32_t chip, uint64_t mem_start,
                                        uint64_t mem_end, uint32_t cores, uint32_t l3cs, uint32_t l4cs)
{
    // The chip number doubles as the index into busArray.
    if (chip >= BUS_MAX_BUSES) sim_panic("Bus_new: chip %u has no bus place.", chip);
    BusModel *bus = QUARN_ZALLOC(1, BusModel);
    bus->number = (int32_t)chip;
    bus->chip = chip;
    bus->mem_start = mem_start;
    bus->mem_end = mem_end;
    bus->tsim = machine->tsim;
    bus->machine = machine;
    bus->max_cores = cores;
    bus->max_l3cs = l3cs;
    bus->max_l4cs = l4cs;
    bus->busTransPool = FastMalloc_New("busTransPool", (int)sizeof(BusTrans), 16, 0);
    FastMalloc_Set_Init_Func(bus->busTransPool, trans_init, bus);
    FastMalloc_Set_Exit_Func(bus->busTransPool, trans_exit, bus);
    // A chip without a memory map gets no client, and memory_access then returns 0 for its
    // transfers.
    if (chip < machine->num_mcms && machine->mcms && machine->mcms[chip])
        bus->client = MemoryClientCreate(machine, machine->mcms[chip], "bus", 0);
    // The bus runs at the processor clock.
    busGlobalConfig.clock = machine->base_domain;
    uint64_t tick = machine->base_domain && machine->base_domain->ticks_per_cycle
                        ? machine->base_domain->ticks_per_cycle
                        : 1;
    // Kept in ticks: at 4 ticks per cycle the 100 cycles become 400.
    bus->memory_latency = MEMORY_LATENCY_CYCLES * tick;
    bus->cycle = tick;
    bus->config = QUARN_ZALLOC(1, BusConfig);
    // Defaults go in first so that the caller's counts overwrite them; Bus_config_derive then runs
    // on the final values.
    Bus_config_defaults(bus->config);
    bus->config->number = (int32_t)chip;
    bus->config->cores = bus->config->cpus = cores;
    bus->config->l3cs = l3cs;
    bus->config->l4cs = l4cs;
    Bus_config_derive(bus->config, 128, tick);
    bus->bus_stats = QUARN_ZALLOC(1, BusStats);
    Bus_stats_clear(bus->bus_stats);
    busArray[chip] = bus;
    return bus;
}

__attribute__((weak)) void Bus_free(BusModel *bus)
{
    if (!bus) return;
    for (uint32_t a = 0; a < bus->agents; a++) {
        port_free(bus->agent[a]->cmd_port);
        port_free(bus->agent[a]->data_port);
        QUARN_FREE(bus->agent[a]);
    }
    if (bus->client && bus->machine->mcms && bus->machine->mcms[bus->chip])
        MemoryClientDelete(bus->machine->mcms[bus->chip], bus->client);
    FastMalloc_Free(bus->busTransPool);
    QUARN_FREE(bus->config);
    QUARN_FREE(bus->bus_stats);
    // Clears the slot only if it still names this bus, so a newer bus built for the same chip
    // stays listed.
    if (bus->number >= 0 && (uint32_t)bus->number < BUS_MAX_BUSES && busArray[bus->number] == bus)
        busArray[bus->number] = nullptr;
    QUARN_FREE(bus);
}

// The unnamed int parameters, the port counts and direct flags, are accepted and ignored, as each
// agent here gets the same two ports and its handlers are called directly.
__attribute__((weak)) int Bus_register_core(BusModel *bus, void *unit, const char *name, int, int,
                                            BusAgent **place, BusSnoopFunc snoop, int, BusCrespFunc cresp,
                                            int, BusDataFunc data, int, BusDoneFunc done)
{
    return register_agent("Bus_register_core", "cores", 0, bus, unit, name, place, snoop, cresp, data, done);
}

__attribute__((weak)) int Bus_register_l3c(BusModel *bus, void *unit, const char *name, int, int,
                                           BusAgent **place, BusSnoopFunc snoop, int, BusCrespFunc cresp, int,
                                           BusDataFunc data, int, BusDoneFunc done)
{
    return register_agent("Bus_register_l3c", "l3cs", 1, bus, unit, name, place, snoop, cresp, data, done);
}

__attribute__((weak)) int Bus_register_l4c(BusModel *bus, void *unit, const char *name, int, int,
                                           BusAgent **place, BusSnoopFunc snoop, int, BusCrespFunc cresp, int,
                                           BusDataFunc data, int, BusDoneFunc done)
{
    return register_agent("Bus_register_l4c", "l4cs", 2, bus, unit, name, place, snoop, cresp, data, done);
}

#define BUS_REGISTER(function, caller, kind_name, kind)                                                      \
    __attribute__((weak)) int function(BusModel *bus, void *unit, const char *name, int, int,                \
                                       BusAgent **place, BusSnoopFunc snoop, int, BusCrespFunc cresp, int,   \
                                       BusDataFunc data, int, BusDoneFunc done)                              \
    {                                                                                                        \
        return register_agent(caller, kind_name, kind, bus, unit, name, place, snoop, cresp, data, done);    \
    }
BUS_REGISTER(Bus_register_iou, "Bus_register_iou", "ious", BUS_AGENT_IOU)
BUS_REGISTER(Bus_register_mu, "Bus_register_mu", "mcs", BUS_AGENT_MC)
BUS_REGISTER(Bus_register_nmp, "Bus_register_nmp", "nmps", BUS_AGENT_NMP)
BUS_REGISTER(Bus_register_sport, "Bus_register_sport", "sports", BUS_AGENT_SPORT)
BUS_REGISTER(Bus_register_hub, "Bus_register_sport", "sports", BUS_AGENT_SPORT)
#undef BUS_REGISTER

__attribute__((weak)) void Bus_send_data(BusAgent *agent, BusTrans *trans, uint32_t bytes)
{
    // Sends into the agent's own port; data_served works out from the transaction where the data
    // goes.
    DataMessage *message = static_cast<DataMessage *>(port_send(agent->data_port, nullptr));
    message->trans = trans;
    message->bytes = bytes;
    message->from = agent;
}

// Lets an agent claim the data supply ahead of the combined response. The claim must be in place
// before combine runs, which then leaves these fields alone. For a read, the agent still has to
// send the packet that closes the transaction.
__attribute__((weak)) void Bus_noac_set_ed_resp(BusModel *bus, BusTrans *trans, uint32_t agent, uint32_t resp)
{
    // A second claim would overwrite the source already chosen.
    if (trans->early_data) sim_panic("Two early data for 0x%016lX", (unsigned long)trans->addr);
    trans->early_data = 1;
    trans->resp_flags |= BUS_RESP_EARLY_DATA;
    trans->resp[bus->number][agent] = resp;
    // The claim settles the transaction: its response and data source stand.
    trans->resp[bus->number][bus->agents] = resp;
    trans->summary_agent[bus->number] = (int16_t)agent;
    trans->cresp = (uint16_t)resp;
    trans->retry = 0;
    trans->ds_bus = (int16_t)bus->number;
    trans->ds_index = (int16_t)bus->agents;
    trans->ds_chip = (int16_t)bus->chip;
}

__attribute__((weak)) int Bus_alive_trans(BusModel *bus)
{
    return bus ? FastMalloc_Used(bus->busTransPool) : 0;
}

__attribute__((weak)) void Bus_sentinel(void)
{
    // Without a clock the cycle is 1, and the rounding in sentinel_one has no effect.
    uint64_t cycle = busGlobalConfig.clock ? busGlobalConfig.clock->ticks_per_cycle : 1;
    for (BusModel *bus : busArray)
        if (bus) FastMalloc_Dump(bus->busTransPool, sentinel_one, &cycle);
}

// The response vocabulary of the coherence protocol.
extern IDNamePair respName[];

__attribute__((weak)) void Bus_dump_trans(int indent, BusTrans *trans)
{
    // A missing counter is read as 0, so a transaction without counters can still be printed.
    int cresp_left = trans->cresp_counter ? counter_get(trans->cresp_counter) : 0;
    int done = trans->done_counter ? counter_get(trans->done_counter) : 0;
    char tail[64] = "";
    // The response and the data source's bus are added only when the response counter stands at 0.
    if (cresp_left == 0)
        snprintf(tail, sizeof(tail), " %s/%d", ID2Name(respName, trans->cresp), (int)trans->ds_bus);
    Dump_print(indent, "<%p>: 0x%016lX/%d %s stime=%ldt src=%d/%d done=%d/%d%s\n", (void *)trans,
               (unsigned long)trans->addr, (int)trans->size, ID2Name(breqName, trans->breq),
               (long)trans->start, trans->bus ? (int)trans->bus->number : -1, (int)trans->agent, cresp_left,
               done, tail);
}

// The transaction walks of the dumps are not built yet.
__attribute__((weak)) void Bus_dump(void) {}
__attribute__((weak)) void Bus_dump_one(int) {}
