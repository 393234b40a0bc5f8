// The meaning of the processor's and the machine's keys that their default entries describe with no
// text (the registers' initial values and masks, the translation and numbering facts), for the
// settings listing.
#pragma once

#include "processor/config/config_rules.h"

extern const ConfigMeanings processorConfigMeanings;
// What the processor's and the machine's keys need of the other keys, for the settings listing
// (processor_config_needs.cpp).
extern const ConfigNeeds processorConfigNeeds;
// The values the processor's and the machine's numeric keys accept (processor_config_rules.cpp).
extern const ConfigValueRules processorConfigValueRules;
