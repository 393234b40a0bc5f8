// The values the core model's numeric keys accept (counts of units, queues, registers and
// predictor entries, widths, alignments): checked when a machine is defined.
#pragma once

#include "processor/config/config_rules.h"

extern const ConfigValueRules coreConfigValueRules;
// The meaning of every key the core model reads, for the settings listing.
extern const ConfigMeanings coreConfigMeanings;
