// The values the cache hierarchy's numeric keys accept (sizes, counts, associativities, queue
// sizes, bus widths, frequencies): checked when a machine is defined.
#pragma once

#include "processor/config/config_rules.h"

extern const ConfigValueRules cacheConfigValueRules;
// The meaning of every key the cache hierarchy reads, for the settings listing.
extern const ConfigMeanings cacheConfigMeanings;
