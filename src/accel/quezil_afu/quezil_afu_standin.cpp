// Stand-in of the programmable AFU's creation.
#include "accel/quezil_afu/quezil_afu.h"

#include <new>

#include "accel/kepl.h"
#include "accel/stub_afu.h"

// STAND-IN: the programmable AFU is not built; its slices get the stub model, without a job.
__attribute__((weak)) BaseAFU *QuezilAFU::create(MCM *, KEPL_AFU *slice, int32_t, uint64_t)
{
    return new (std::nothrow) StubAFU(slice, slice ? slice->event : nullptr, "QuezilAFU");
}
