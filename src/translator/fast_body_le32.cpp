// The fast interpreter's bodies for little-endian code with 32-bit addressing, with and without cache
// warming.
#include "translator/fast_run.h"

namespace fast_run
{
QUARN_FAST_BODIES(false, true)
} // namespace fast_run
