// The values the cache hierarchy's numeric keys accept (sizes, counts, associativities, queue
// sizes, bus widths, frequencies): checked when a machine is defined.
#pragma once

#include <string>

#include "processor/config/config_rules.h"

struct PropertyList;

extern const ConfigValueRules cacheConfigValueRules;
// The meaning of every key the cache hierarchy reads, for the settings listing.
extern const ConfigMeanings cacheConfigMeanings;
// What the cache hierarchy's keys need of the other keys, for the settings listing.
extern const ConfigNeeds cacheConfigNeeds;
// Of a level's size key ("cache/l2/size"), the relation its value must also meet with the
// level's slices, associativity and line size in the list (", and a power of 2 times ..."): empty
// for another key.
std::string Cache_size_relation(PropertyList *list, const char *key);
