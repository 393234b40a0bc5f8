// The values the interconnect and memory models' numeric keys accept (agent counts of the bus,
// the memory units' geometry and queue sizes, the DRAM row, the frequencies of the bus, the
// memory units and the DRAM): checked when a machine is defined.
#pragma once

#include "processor/config/config_rules.h"

extern const ConfigValueRules fabricConfigValueRules;
// The meaning of every key the interconnect and memory models read, for the settings listing.
extern const ConfigMeanings fabricConfigMeanings;
// What the interconnect and memory models' keys need of the other keys, for the settings listing.
extern const ConfigNeeds fabricConfigNeeds;
