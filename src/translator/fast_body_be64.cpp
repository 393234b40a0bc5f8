// The fast interpreter's body for big-endian code with 64-bit addressing, without cache warming.
#include "translator/fast_run.h"

namespace fast_run
{
QUARN_FAST_BODY(true, false, false)
} // namespace fast_run
