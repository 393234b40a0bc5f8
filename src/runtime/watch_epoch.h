// The watch epoch: a count raised whenever a switch that turns on a per-instruction check may have
// changed (debug categories, listeners, any command, the run gate's switches of a processor or
// thread), so that an engine may read those switches once and read them again only when the count
// moves.
#pragma once

#include <cstdint>

extern uint64_t Watch_Epoch;

inline void Watch_Changed(void)
{
    Watch_Epoch++;
}
