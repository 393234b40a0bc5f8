// The data prefetch engines' statistics callbacks.
#include "cache/dprefetch.h"

// STAND-IN: the data prefetch engine is not built yet; it has no statistics to print or reset.
__attribute__((weak)) void PE_stats_print(void *, GenericMachine *, int, int) {}
__attribute__((weak)) void PE_stats_reset(void *, GenericMachine *) {}
