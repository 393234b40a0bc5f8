// The fast interpreter's body for little-endian code with 32-bit addressing, with cache warming (WARMUP).
#include "translator/fast_run.h"

namespace fast_run
{
QUARN_FAST_BODY(false, true, true)
} // namespace fast_run
