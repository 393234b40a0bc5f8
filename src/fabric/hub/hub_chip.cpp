// The hub chip: configuration, the "HUB" device that claims the fabric interfaces' windows, its
// build and teardown, time domains, and the statistics, print and dump entry points that forward
// to the hub bus and the fabric interfaces.
#include "fabric/fabric_util.h"
#include "fabric/hooks/hub_commands.h"
#include "fabric/hub/hub.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

// Keeps one hub configuration and at most one hub, and takes both through callbacks: read the
// settings, convert them once, build the hub, free it at quit. The enabled flag gates the
// conversion and the build, so a disabled hub leaves hubGlobalArray null, which the statistics
// entry points take as nothing to do. The hub owns its bus model and an array of interface
// pointers in which a slot may stay null.
HubGlobalConfig hubGlobalConfig;
HubChip *hubGlobalArray;

namespace
{

// The device only claims its range: reads leave the destination as it was, writes are dropped.
void *hub_init(const char *, PropertyList *, InstanceLink *, uint64_t, uint64_t)
{
    return nullptr;
}
void hub_quit(void *) {}
int hub_read(MMAPI_Access *, void *, uint64_t, uint64_t *, int)
{
    return 1;
}
int hub_write(MMAPI_Access *, void *, uint64_t, uint64_t, int)
{
    return 1;
}
uint8_t *hub_resolve(MemoryClient *, void *, uint64_t)
{
    return nullptr;
}

} // namespace

// The initializer is positional, so the handlers must stay in the member order of MMAPIentry_s.
MMAPIentry_s G_MMAPI_HUB = {MMAPI_VERSION, hub_init, hub_quit, hub_read,
                            hub_write,     nullptr,  nullptr,  hub_resolve};

void HubChip_config_init(void *, GenericMachine *machine, PropertyList *list)
{
    // Replacing a null list here makes both section readers below work from the same list.
    if (!list) list = machine->property_list;
    HubGlobalConfig &c = hubGlobalConfig;
    // Clearing the flag lets the next fix convert the newly read values, which are in cycles
    // again.
    c.fixed = 0;
    c.enabled = (uint16_t)get_plist_bit_wd(list, nullptr, -1, "hub", 0);
    c.hfis = (uint16_t)get_plist_int_wd(list, "hub", 0, "hfis", 1);
    HBus_config_init(machine, list);
    HFI_config_init(machine, list);
}

void HubChip_config_fix(GenericMachine *machine, HubGlobalConfig *config)
{
    // A second pass would convert values that already hold ticks, so a fixed configuration is left
    // alone. A disabled one never gets marked, which also keeps HubChip_config_print silent.
    if (!config->enabled || config->fixed) return;
    config->fixed = 1;
    HBus_config_fix(machine, &config->hbus);
    HFI_config_fix(machine, &config->hfi);
}

void HubChip_Fix(void *, GenericMachine *machine)
{
    HubGlobalConfig &c = hubGlobalConfig;
    // A non-null hubGlobalArray means the hub is already built, so a repeated call neither leaks
    // it nor claims the address range twice.
    if (!c.enabled || hubGlobalArray) return;
    // The bus and the interfaces are built from converted values, so the conversion has to come
    // first.
    if (!c.fixed) HubChip_config_fix(machine, &c);
    HubChip *hub = QUARN_ZALLOC(1, HubChip);
    hub->machine = machine;
    hub->config = &c;
    hub->tsim = machine->tsim;
    // The hub's device is defined on chip 0, so a machine without that chip gets an error and no
    // hub.
    MCM *chip = machine->mcms && machine->num_mcms ? machine->mcms[0] : nullptr;
    if (!chip) {
        QUARN_FREE(hub);
        sim_error("bad mcm number: %d", 0);
        return;
    }
    // Published only after the chip check, so the failure path above leaves the global null.
    hubGlobalArray = hub;
    if (chip->mbus)
        hub->device = MemMap_Define(chip, "HUB", &G_MMAPI_HUB, HUB_DEVICE_START, HUB_DEVICE_END, hub);
    hub->hbus = HBus_new(hub);
    // At least one slot is allocated, so hfis is a real array even when the configured count is
    // zero.
    hub->hfis = QUARN_ZALLOC(c.hfis ? c.hfis : 1, HFIModel *);
    for (uint32_t i = 0; i < c.hfis; i++) {
        // Windows follow each other in index order: interface 2 starts at 0xf00000ef001000 + 2 *
        // 0x1000 = 0xf00000ef003000.
        uint64_t start = HUB_DEVICE_START + i * HUB_WINDOW_SIZE;
        hub->hfis[i] = HFI_new(hub, i, start, start + HUB_WINDOW_SIZE);
    }
}

void HubChip_Quit(void)
{
    HubChip *hub = hubGlobalArray;
    if (!hub) return;
    // The loop bound is read from the live configuration, so hfis must not change between the
    // build and this point. Interfaces go before the bus they were created after, and the hub
    // record goes last because it holds the pointers to both.
    for (uint32_t i = 0; i < hub->config->hfis; i++)
        if (hub->hfis[i]) HFI_delete(hub->hfis[i]);
    QUARN_FREE(hub->hfis);
    HBus_delete(hub->hbus);
    QUARN_FREE(hub);
    hubGlobalArray = nullptr;
}

time_domain *Hub_declare_clock(GenericMachine *machine, const char *name, bool timing, const char *text,
                               const char *fallback, FreqSpec *spec)
{
    if (!hubGlobalConfig.enabled || !machine->base_domain) return nullptr;
    if (timing) return Fabric_declare_clock(machine, name, text, fallback, spec);
    // With timing off the clock is still declared under its own name, but at a 1:1 ratio to the
    // base frequency, so one cycle of it equals one base cycle.
    Initialize_FreqSpec(spec);
    Define_FreqSpec_Ratio(spec, 1, 1, &machine->base_freq);
    return TD_declare_time_domain(name, &machine->time_domains, spec);
}

void HubChip_declare_time_domain(void *, GenericMachine *machine)
{
    HBus_declare_time_domain(machine, &hubGlobalConfig.hbus);
    HFI_declare_time_domain(machine, &hubGlobalConfig.hfi);
}

void HubChip_undeclare_time_domain(void *)
{
    HBus_undeclare_time_domain(&hubGlobalConfig.hbus);
    HFI_undeclare_time_domain(&hubGlobalConfig.hfi);
}

void HubChip_stats_reset(void)
{
    if (!hubGlobalArray) return;
    HBus_stats_reset(hubGlobalArray);
    HFI_stats_reset(hubGlobalArray);
}

void HubChip_stats_print(void *, GenericMachine *, int with_config, int per_unit)
{
    if (!hubGlobalArray) return;
    HBus_stats_print(hubGlobalArray, with_config, per_unit);
    HFI_stats_print(hubGlobalArray, with_config, per_unit);
}

void HubChip_config_print(void)
{
    HubGlobalConfig &c = hubGlobalConfig;
    // Before the fix the derived values are not filled in, so nothing is printed.
    if (!c.enabled || !c.fixed) return;
    Config_print("\n:::Hub-Chip configuration::");
    Config_print("---------------------------");
    Config_print("  Number of HFIs: %d", (int)c.hfis);
    HBus_config_print(&c.hbus);
    HFI_config_print(&c.hfi);
}

int HubChip_alive_trans(HubChip *hub)
{
    if (!hub) return 0;
    int n = HBus_alive_trans(hub->hbus);
    // Adds the interfaces' live transactions to those of the bus; null slots count as zero.
    for (uint32_t i = 0; i < hub->config->hfis; i++)
        if (hub->hfis[i]) n += HFI_alive_trans(hub->hfis[i]);
    return n;
}

void HubChip_dump(void) {}
void HubChip_dump_one(void) {}

void Callbacks_register_HubChip(void)
{
    const int32_t id = CALLBACK_ID_HUB_CHIP;
    const char *name = "HubChip";
    Callback_register_config_init(id, name, (CallbackFunction)HubChip_config_init, nullptr);
    Callback_register_config_print(id, name, (CallbackFunction)HubChip_config_print, nullptr);
    Callback_register_fix(id, name, (CallbackFunction)HubChip_Fix, nullptr);
    Callback_register_quit_machine(id, name, (CallbackFunction)HubChip_Quit, nullptr);
    Callback_register_stats_print(id, name, (CallbackFunction)HubChip_stats_print, nullptr);
    Callback_register_stats_reset(id, name, (CallbackFunction)HubChip_stats_reset, nullptr);
    Callback_register_declare_time_domain(id, name, (CallbackFunction)HubChip_declare_time_domain, nullptr);
    Callback_register_undeclare_time_domain(id, name, (CallbackFunction)HubChip_undeclare_time_domain,
                                            nullptr);
    // The lambda drops the callback's data argument, which HubChip_dump does not take.
    Callback_register_dump(
        id, name, [](void *) { HubChip_dump(); }, nullptr);
    Callback_register_build_simcmd(id, name, (CallbackFunction)HubChip_build_simcmd, "hub");
}
