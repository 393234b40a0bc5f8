// The fast interpreter's body for little-endian code with 32-bit addressing, without cache warming.
#include "translator/fast_run.h"

namespace fast_run
{
QUARN_FAST_BODY(false, true, false)
} // namespace fast_run
