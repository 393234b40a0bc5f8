// What the cache hierarchy's keys need of the other keys, for the settings listing: the rules the
// checks of cache_config_check.cpp (and the prefetch engine's read) hold between keys, each said
// with the keys they name. "$1" is the level ("l1i", "l2", ...) a pattern's '*' matched.
#include "cache/cache_config_check.h"
#include "cache/cache_config_rules.h"

#define CACHE_STRING(x) #x
#define CACHE_TEXT(x) CACHE_STRING(x)

namespace
{

// The replacement algorithms' ways, which a level's associativity and rep_mode must agree on.
#define WAYS_BY_REP_MODE                                                                                     \
    "above 2 ways: TREE_LRU and LRU " CACHE_TREE_LRU_WAYS ", ZOLT_SPECIAL 10, RANDOM, PERFECT_LRU and "      \
    "TRUE_LRU any, FIFO and PSEUDO_LRU none"
// The host memory every array of the hierarchy takes.
#define ARRAYS_WITHIN_BUDGET                                                                                 \
    "the arrays of all the caches ({cache/l1i/size}, {cache/l1d/size}, {cache/l2/size}, {cache/l3/size} "    \
    "in {cache/num_l1s} L1 units, {cache/num_l2s} L2s and {cache/num_l3s} L3s, {cache/l3s_per_chip} a "      \
    "chip unless set) within " CACHE_TEXT(                                                                   \
        CACHE_ARRAY_BUDGET_MB) " MB of host memory: the lines' tags, and "                                   \
                               "their data too where {cache/l1_dataless} (the L1 data cache) or "            \
                               "{cache/l2_dataless} (the L2s and L3s) "                                      \
                               "is off"
// The line sizes between the levels, and a line of at most 8 sectors.
#define LINES_IN_ORDER                                                                                       \
    "the levels' lines in order: {cache/l1i/line_size} and {cache/l1d/line_size} at most "                   \
    "{cache/l2/line_size}, which is at most {cache/l3/line_size}, each 4 to 4096"

const ConfigMeaning needs[] = {
    // The arrays' geometry: a slice's ways are a power of 2 of at least a line.
    {"cache/l1*/associativity", "{cache/l1$1/size} / this a power of 2 of at least {cache/l1$1/line_size}, "
                                "and with {cache/l1$1/rep_mode} " WAYS_BY_REP_MODE},
    {"cache/*/associativity", "{cache/$1/size} / ({cache/$1/num_slices} x this) a power of 2 of at least "
                              "{cache/$1/line_size}, and with "
                              "{cache/$1/rep_mode} " WAYS_BY_REP_MODE},
    {"cache/*/rep_mode", "with {cache/$1/associativity} " WAYS_BY_REP_MODE},
    {"cache/l2/num_slices",
     "3 or a power of 2, {cache/l2/size} / (this x {cache/l2/associativity}) a power of 2 of at least "
     "{cache/l2/line_size}, and 1 with {ciu/two_levels} off"},
    {"cache/l4/num_slices", "a power of 2 where {cache/l4s_per_chip} is above 0, {cache/l4/size} / (this x "
                            "{cache/l4/associativity}) a "
                            "power of 2 of at least {cache/l4/line_size}"},
    {"cache/*/num_slices",
     "3 or a power of 2, {cache/$1/size} / (this x {cache/$1/associativity}) a power of 2 of at least "
     "{cache/$1/line_size}"},
    {"cache/*/size", ARRAYS_WITHIN_BUDGET},
    {"cache/num_l#s", ARRAYS_WITHIN_BUDGET},
    {"cache/l3s_per_chip", ARRAYS_WITHIN_BUDGET},
    {"cache/l4s_per_chip",
     "above 0 needs an L4 its geometry allows: {cache/l4/num_slices} a power of 2, and {cache/l4/size} / "
     "({cache/l4/num_slices} x {cache/l4/associativity}) a power of 2 of at least {cache/l4/line_size} "
     "(set the size or the ways with the slices where the defaults give none)"},
    // Lines and sectors.
    {"cache/l3/line_size", LINES_IN_ORDER ", and at most 8 times {cache/l3/sector_size}"},
    {"cache/l2/line_size",
     LINES_IN_ORDER ", at most 8 times {cache/l2/sector_size}, and equal to {cache/l3/sector_size}"},
    {"cache/l1*/line_size", LINES_IN_ORDER ", and at most 8 times {cache/l1$1/sector_size}"},
    {"cache/l3/sector_size",
     "a line ({cache/l3/line_size}) of at most 8 of them, and equal to {cache/l2/line_size}"},
    {"cache/*/sector_size", "a line ({cache/$1/line_size}) of at most 8 of them"},
    // A snoop waits out a directory access.
    {"cache/l#/dir_latency", "below {cache/max_snoop_delay}"},
    {"cache/max_snoop_delay",
     "above {cache/l2/dir_latency}, {cache/l3/dir_latency} and {cache/l4/dir_latency}"},
    // The L3's place, sharing and prefetches.
    {"cache/l3/position",
     "To-bus or To-L2 (the L3 model serves no other), To-bus where {cache/l3/shared} is Local or Global"},
    {"cache/l3/shared",
     "Local and Global need {cache/l3/position} To-bus, and Private with {cache/l3/snarf_castouts} on"},
    {"cache/l3/snarf_castouts", "on needs {cache/l3/shared} Private (or one L3 a chip)"},
    {"cache/l3/use_private_pe", "on needs {cache/l3/pref_snoop_l2} on and {cache/l3/pfq_size} of at least 1"},
    {"cache/l3/pref_snoop_l2", "on with {cache/l3/use_private_pe} on"},
    {"cache/l3/pfq_size", "at least 1 with {cache/l3/use_private_pe} or {cache/l2/l2pref_to_l3} on"},
    {"cache/l2/l2pref_to_l3",
     "on needs {cache/l3/pfq_size} of at least 1 (as {cache/l3/use_private_pe} on does)"},
    // The prefetch engine's distances.
    {"cache/prefetch/base", "Dravo needs {cache/prefetch/l2_pref_dist} of at least 12"},
    {"cache/prefetch/l2_pref_dist", "at least 12 with {cache/prefetch/base} Dravo"},
    {"cache/prefetch/max_l1_pref_dist", "at least {cache/prefetch/min_l1_pref_dist}"},
    {"cache/prefetch/min_l1_pref_dist", "at most {cache/prefetch/max_l1_pref_dist}"},
    {"cache/prefetch/max_l2_pref_dist", "at least {cache/prefetch/min_l2_pref_dist}"},
    {"cache/prefetch/min_l2_pref_dist", "at most {cache/prefetch/max_l2_pref_dist}"},
    // The core interface unit between a core and the L2's slices.
    {"ciu/two_levels", "off needs {cache/l2/num_slices} 1, and on needs {ciu/slq_size} of at least 1"},
    {"ciu/slq_size", "at least 1 with {ciu/two_levels} on"},
};

} // namespace

const ConfigNeeds cacheConfigNeeds = {needs, sizeof needs / sizeof needs[0]};
