// The values the core model's numeric keys accept (counts of units, queues, registers and
// predictor entries, widths, alignments): checked when a machine is defined.
#pragma once

#include <cstddef>

#include "processor/config/config_rules.h"

extern const ConfigValueRules coreConfigValueRules;
// The meaning of every key the core model reads, for the settings listing.
extern const ConfigMeanings coreConfigMeanings;
// What the core model's keys need of the other keys, for the settings listing.
extern const ConfigNeeds coreConfigNeeds;

// Whether a text is an operation set a user may give (a lane's or a group slot's "_ops" key):
// 1-128 characters, every word (after an optional "!") the beginning of an operation type's name or
// a word starting with "all"; an empty word is refused. 0 with `why` saying what is wrong.
int CycleCore_check_ops_spec(const char *text, char *why, size_t size);
// What an operation-set key takes, for listings and refusals.
extern const char CycleCore_ops_spec_takes[];
// Of a key the core reads as text, what it takes (an operation-set key); null for other keys.
const char *CycleCore_key_takes(const char *key);
