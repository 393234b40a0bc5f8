// The fast interpreter's body for little-endian code with 64-bit addressing, without cache warming.
#include "translator/fast_run.h"

namespace fast_run
{
QUARN_FAST_BODY(true, true, false)
} // namespace fast_run
