#include "cache/cache_bus.h"

// STAND-IN: the L2 slices are not built yet; no L2 holds any line.
__attribute__((weak)) uint32_t L2Cache_line_states(uint64_t, uint8_t *, uint32_t)
{
    return 0;
}
