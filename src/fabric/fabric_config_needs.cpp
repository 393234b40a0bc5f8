// What the interconnect and memory models' keys need of the other keys, for the settings listing:
// the rules the bus's, the memory units', the SMP ports' and the machine's checks hold between
// keys, each said with the keys they name.
#include "fabric/bus_config.h"
#include "fabric/fabric_config_rules.h"

namespace
{

// The agents a bus serves, each count by its key.
static_assert(BUS_MAX_AGENTS_PER_BUS == 64, "the bus's agents below say 64");
#define BUS_AGENTS                                                                                           \
    "the bus's agents at most 64 in all: its cores, {bus/cores} ({bus/cpus} unless set, and at least "       \
    "{chip/cores_per_chip}: {number_of_MCMs} x {cpus} / {chips} unless set), with {bus/l3cs}, {bus/l4cs}, "  \
    "{bus/mcs}, {bus/nmps}, {bus/sports}, {bus/ious} and {bus/mips}"
// The chips of a machine: their modules and the SMP links between them.
#define CHIPS_AND_LINKS                                                                                      \
    "below {sport/chips_per_mcm} or a multiple of it, and the links to the other chips (by default from "    \
    "this and {nodes}) shared by a chip's {bus/sports} ports, at most 4 a port (smpport/port_#_links)"

const ConfigMeaning needs[] = {
    // The bus's agents.
    {"bus/cores", "at least 2 with {bus/mc_isr_in_middle} on, and " BUS_AGENTS},
    {"bus/cpus", "at least 2 with {bus/mc_isr_in_middle} on, and " BUS_AGENTS},
    {"bus/mcs", "at least {chip/memory_controllers} and {bus/nmps}, and " BUS_AGENTS},
    {"bus/nmps", "at most {bus/mcs}, and " BUS_AGENTS},
    {"bus/l#cs", BUS_AGENTS},
    {"bus/sports", BUS_AGENTS},
    {"bus/ious", BUS_AGENTS},
    {"bus/mips", BUS_AGENTS},
    // The bus's jobs send every transaction through the command network's ports and take the snoop
    // network's gates.
    {"bus/has_cmd_network", "1, as {bus/has_snoop_network}: the bus needs both networks (0 is refused)"},
    {"bus/has_snoop_network", "1, as {bus/has_cmd_network}: the bus needs both networks (0 is refused)"},
    {"bus/mc_isr_in_middle", "on needs 2 cores or more on the bus ({bus/cores})"},
    {"bus/type",
     "twin-ring needs an even {bus/sub_buses}, point-to-point at most 2 of them, and uni-ring more of them "
     "than {bus/reverse_sub_buses}"},
    {"bus/sub_buses", "even on a twin-ring {bus/type}, at most 2 on a point-to-point one, and above "
                      "{bus/reverse_sub_buses} on "
                      "a uni-ring"},
    {"chip/cores_per_chip", "0 only where another chip has cores (chip/<n>/cores_per_chip), and " BUS_AGENTS},
    {"chip/memory_controllers", "at most {bus/mcs}, the bus's memory-controller agents"},
    {"cpus", BUS_AGENTS ", and at most 512 threads in the machine ({processor/number_of_threads} a core)"},
    // The chips and the SMP ports between them.
    {"chips", "the count of {number_of_MCMs} (either one set gives both): " CHIPS_AND_LINKS},
    {"number_of_MCMs", "the count of {chips} (either one set gives both): " CHIPS_AND_LINKS},
    // The memory units.
    {"mu/data_bus_rate", "at most {mu/min_burst_length}"},
    {"mu/min_burst_length", "at least {mu/data_bus_rate}"},
    {"mu/do_amo_in_mc", "on: atomic operations are done in the controller (off is refused)"},
    {"mu/interlv_factor", "at least {coherence_block_size} and at most {mu/mc_interlv_factor}"},
    {"mu/mc_interlv_factor", "at least {mu/interlv_factor}"},
    {"coherence_block_size", "at most {mu/interlv_factor}"},
    {"mu/interlv_policy", "with bit 0x20 (across the chips' controllers) or 0x1 (within a chip's) set"},
};

} // namespace

const ConfigNeeds fabricConfigNeeds = {needs, sizeof needs / sizeof needs[0]};
