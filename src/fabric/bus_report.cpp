// The bus reports: configuration print, statistics print and reset over every built bus.
#include "fabric/bus.h"
#include "fabric/bus_config.h"
#include "fabric/bus_stats.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/stat_print.h"

namespace
{

// Collects the agent counts that go with a statistics record. They are the configured numbers, not
// the agents registered so far. Bus_stats_print calls it once for the summary and again for each
// bus it prints separately. The initialiser is positional, so its order must follow the fields of
// BusStatsAgents.
BusStatsAgents agents_of(const BusModel *bus)
{
    const BusConfig *c = bus->config;
    return BusStatsAgents{c->cores, c->l3cs, c->l4cs, c->mcs, c->nmps, c->sports, c->ious, c->mips};
}


} // namespace

void Bus_config_print(void *, GenericMachine *machine)
{
    // Prints nothing when the configuration is not fixed and slot 0 is empty, whatever the later
    // slots hold.
    if (!busGlobalConfig.fixed && !busArray[0]) return;
    if (machine && machine->mode < MODE_WARMUP) {
        Config_print("\n:::Bus was turned off:::");
        return;
    }
    for (BusModel *bus : busArray) {
        if (!bus || !bus->config) continue;
        // The configuration belongs to another bus: if bus 1 uses that of bus 0, one line names
        // Bus-0 and the details are not repeated.
        if (bus->config->number != bus->number) {
            Config_print("\n:::Bus-%d is identical to Bus-%d:::", bus->number, bus->config->number);
            continue;
        }
        Config_print("\n:::Bus-%d configuration:::", bus->number);
        Config_print("-----------------------------");
        Config_print(" Type              :%s", ID2Name(busTypeName, (int)bus->config->type));
        Config_print(" Frequency         :%s", bus->config->frequency);
    }
}

void Bus_stats_print(void *data, GenericMachine *machine, int with_config, int per_bus)
{
    if (with_config) Bus_config_print(data, machine);
    Stat_print_head("bus");
    BusStats *sum = QUARN_ZALLOC(1, BusStats);
    Bus_stats_clear(sum);
    BusModel *first = nullptr;
    uint32_t buses = 0;
    for (BusModel *bus : busArray)
        if (bus && bus->bus_stats) {
            if (!first) first = bus;
            buses++;
            Bus_stats_add(sum, bus->bus_stats);
        }
    if (first) {
        // The summary adds up all buses but takes its cycle and agent counts from the first one.
        BusStatsAgents agents = agents_of(first);
        Stat_print_set_tag("Bus-summary");
        Bus_stats_print_record(sum, first->cycle, &agents);
        // With a single bus the summary already shows its figures.
        if (per_bus && buses > 1)
            for (BusModel *bus : busArray)
                if (bus && bus->bus_stats) {
                    agents = agents_of(bus);
                    Stat_print_set_tag("Bus-%d", bus->number);
                    Bus_stats_print_record(bus->bus_stats, bus->cycle, &agents);
                }
    }
    QUARN_FREE(sum);
    Stat_print_tail("bus");
}

void Bus_stats_reset(void *, GenericMachine *)
{
    for (BusModel *bus : busArray)
        if (bus && bus->bus_stats) Bus_stats_clear(bus->bus_stats);
}
