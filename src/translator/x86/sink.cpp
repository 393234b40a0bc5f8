// The code sink.
#include "translator/x86/sink.h"

#include "runtime/message.h"

void sink_init(sink *s, void *start, uint64_t size)
{
    s->cursor = reinterpret_cast<uint64_t>(start);
    s->remaining = size;
    s->size = size;
    s->overflow = 0;
}

void sink_full(sink *s)
{
    // Nothing but sink_init clears this flag, so an instruction cut short still shows after later
    // emits, whose bytes are dropped as well.
    s->overflow = 1;
    sim_error("sink_emit1 : sink (%lld) is full", (long long)s->size);
}

void sink_emit_each(sink *s, const uint8_t *bytes, unsigned n)
{
    for (unsigned i = 0; i < n; i++)
        sink_emit1(s, bytes[i]);
}
