// The fast interpreter's body for big-endian code with 64-bit addressing, with cache warming (WARMUP).
#include "translator/fast_run.h"

namespace fast_run
{
QUARN_FAST_BODY(true, false, true)
} // namespace fast_run
