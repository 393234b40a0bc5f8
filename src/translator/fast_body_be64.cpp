// The fast interpreter's bodies for big-endian code with 64-bit addressing, with and without cache
// warming.
#include "translator/fast_run.h"

namespace fast_run
{
QUARN_FAST_BODIES(true, false)
} // namespace fast_run
