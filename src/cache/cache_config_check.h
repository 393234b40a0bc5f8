// Checks of the cache hierarchy's configuration as read, before the fix converts it and the
// hierarchy is built: the rules between keys that no single value shows (array geometry, line
// sizes between the levels, slices, queues an option needs) and the host memory the arrays would
// take. A refusal names the keys and their values; the mode switch that would build the
// hierarchy is refused with it (processor/hooks/model_config_hooks.h declares the entry).
#pragma once

#include <cstddef>
#include <cstdint>

struct CacheCoreConfig;

// What the checks say and the settings listing's needs (cache_config_needs.cpp) say with them: the
// associativities tree LRU serves, and the host memory the arrays of the hierarchy may take (far
// beyond any configuration of a real machine, far below what would exhaust a host).
#define CACHE_TREE_LRU_WAYS "a power of 2 up to 16, or 3 times one up to 12"
#define CACHE_ARRAY_BUDGET_MB 4096

// A refusal the read step finds (a rule between levels it applies as it reads): the first one is
// kept for the mode switch. Cache_config_init forgets it before it reads.
void Cache_config_refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Cache_config_refusal_reset(void);

// 1 with `why` when the array as read (before the fix) cannot be used: its geometry, its sectors
// or its replacement; `section` names its keys ("cache/l1d"), and a level cut into `slices` (the
// array being one of them) is named by its whole size, as `typed` when the user gave one.
// The whole sizes of a level nearest to `whole` that its geometry takes (slices x associativity x a
// power of 2 of at least a line): `below` (0 when none is) and `above`.
void Cache_nearest_sizes(uint64_t whole, uint32_t slices, uint32_t assoc, uint32_t line, uint64_t *below,
                         uint64_t *above);
int CacheCore_config_check(const CacheCoreConfig *config, const char *section, char *why, size_t size,
                           uint32_t slices = 1, const char *typed = nullptr);
