// Stand-in of the memory-copy AFU's creation.
#include "accel/ded_memcopy/ded_memcopy.h"

#include <new>

#include "accel/stub_afu.h"

// STAND-IN: the memory-copy AFU is not built; its slices get the stub model, without a job.
__attribute__((weak)) BaseAFU *DedMemcopyAFU::create(MCM *, KEPL_AFU *slice, AFU_EVENT *event, int32_t,
                                                     uint64_t)
{
    return new (std::nothrow) StubAFU(slice, event, "DedMemcopyAFU");
}
