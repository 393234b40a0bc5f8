// Memory as a plain byte array behind a chip's map (device entry BYTES), for tests of units that
// read and write guest memory through the map.
#pragma once

#include <cstdint>
#include <vector>

#include "memory/memory_map.h"

struct Bytes {
    std::vector<uint8_t> bytes;
};
inline void *bytes_init(const char *, PropertyList *, InstanceLink *, uint64_t start, uint64_t end)
{
    Bytes *b = new Bytes;
    b->bytes.assign(end - start + 1, 0);
    return b;
}
inline void bytes_quit(void *instance)
{
    delete static_cast<Bytes *>(instance);
}
inline int bytes_read(MMAPI_Access *, void *instance, uint64_t offset, uint64_t *value, int length)
{
    Bytes *b = static_cast<Bytes *>(instance);
    uint64_t v = 0;
    for (int i = 0; i < length; i++)
        v = v << 8 | b->bytes[offset + i];
    *value = v;
    return 1;
}
inline int bytes_write(MMAPI_Access *, void *instance, uint64_t offset, uint64_t value, int length)
{
    Bytes *b = static_cast<Bytes *>(instance);
    for (int i = 0; i < length; i++)
        b->bytes[offset + i] = (uint8_t)(value >> (8 * (length - 1 - i)));
    return 1;
}
inline MMAPIentry_s BYTES = {MMAPI_VERSION, bytes_init, bytes_quit, bytes_read,
                             bytes_write,   nullptr,    nullptr,    nullptr};
