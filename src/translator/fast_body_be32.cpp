// The fast interpreter's body for big-endian code with 32-bit addressing, without cache warming.
#include "translator/fast_run.h"

namespace fast_run
{
QUARN_FAST_BODY(false, false, false)
} // namespace fast_run
