// Stand-ins of the synthetic core's run: request streams, dispatch, reloads and the report.
#include "syncore/syncore.h"

// STAND-IN: the request queues, dispatch, stalls, reloads and the latency report are not built;
// a constructed core finishes in its first cycle and reports nothing.
__attribute__((weak)) void synCore::cycle()
{
    if (cb) cb->mDone = 1;
}
__attribute__((weak)) void synCore::report(std::ostream &) {}
