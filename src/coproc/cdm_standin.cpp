// Stand-in of the CDM register window.
#include "coproc/cdm.h"

#include "memory/memory_map.h"

namespace
{
int cdm_read(MMAPI_Access *, void *, uint64_t, uint64_t *, int)
{
    return 0;
}
int cdm_write(MMAPI_Access *, void *, uint64_t, uint64_t, int)
{
    return 0;
}
} // namespace

// STAND-IN: the CDM registers and interrupt message queues are not built; the window refuses
// every access.
MMAPIentry_s G_MMAPI_CDM = {MMAPI_VERSION, nullptr, nullptr, cdm_read, cdm_write, nullptr, nullptr, nullptr};
