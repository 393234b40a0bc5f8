// Stand-ins of the nest units that the unit-creation commands reach.
#include "coproc/nest_units.h"

// STAND-IN: the AS unit is not built; creation fails.
__attribute__((weak)) int as_create(MCM *, uint64_t, uint64_t)
{
    return 0;
}
