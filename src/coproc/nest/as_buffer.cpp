// The AS unit's message buffers: the free list and the piecewise memory copies (see as.h).
#include <cstring>

#include "coproc/nest/as.h"
#include "memory/memory_map.h"
#include "runtime/alloc.h"

namespace
{

constexpr uint32_t MESSAGE_BYTES = 128;

// Copies bytes [position, 128) between data and memory at address in aligned pieces of at most 8
// bytes; the position keeps the progress so that a failed piece is resumed later.
int copy(as_buffer_s *buffer, uint8_t *data, MemoryClient *client, int32_t access_id, uint64_t address, bool write)
{
    while (buffer->position < MESSAGE_BYTES) {
        const uint64_t at = address + buffer->position;
        uint32_t piece = 8 - (uint32_t)(at & 7);
        if (piece > MESSAGE_BYTES - buffer->position) piece = MESSAGE_BYTES - buffer->position;
        uint8_t *bytes = data + buffer->position;
        if (write) {
            uint64_t value = 0;
            for (uint32_t i = 0; i < piece; i++)
                value = value << 8 | bytes[i];
            if (!Write_Mapped_Memory_Reg(client, at, (int)piece, value, access_id)) return 0;
        } else {
            uint64_t value = 0;
            if (!Read_Mapped_Memory_Reg(client, at, (int)piece, &value, access_id, 0)) return 0;
            for (uint32_t i = piece; i-- > 0; value >>= 8)
                bytes[i] = (uint8_t)value;
        }
        buffer->position += piece;
    }
    buffer->position = 0;
    return 1;
}

} // namespace

as_buffer_s *as_buffer_InitBuffers()
{
    as_buffer_s *list = nullptr;
    for (int32_t i = 0; i < AS_BUFFERS; i++)
        as_buffer_AddBuffer(&list, QUARN_ZALLOC(1, as_buffer_s));
    return list;
}

void as_buffer_AddBuffer(as_buffer_s **list, as_buffer_s *buffer)
{
    buffer->next = *list;
    *list = buffer;
}

int as_buffer_RemoveBuffer(as_buffer_s **list, as_buffer_s *buffer)
{
    for (as_buffer_s **link = list; *link; link = &(*link)->next) {
        if (*link != buffer) continue;
        *link = buffer->next;
        buffer->next = nullptr;
        return 1;
    }
    return 0;
}

int as_buffer_ReadMemory(as_buffer_s *buffer, MemoryClient *client, int32_t access_id, uint64_t address)
{
    if (!copy(buffer, buffer->data, client, access_id, address, false)) return 0;
    buffer->filled = 1;
    return 1;
}

int as_buffer_WriteMemory(as_buffer_s *buffer, MemoryClient *client, int32_t access_id, uint64_t address)
{
    return copy(buffer, buffer->data, client, access_id, address, true);
}

int as_buffer_ExtraWrite(as_buffer_s *buffer, MemoryClient *client, int32_t access_id, uint64_t address)
{
    return copy(buffer, buffer->data + MESSAGE_BYTES, client, access_id, address, true);
}

int as_buffer_WriteOffset(as_buffer_s *buffer, MemoryClient *client, int32_t access_id, uint64_t address,
                          uint16_t value)
{
    // The record is built apart from the message bytes, which later targets still need.
    uint8_t record[MESSAGE_BYTES] = {(uint8_t)(value >> 8), (uint8_t)value};
    return copy(buffer, record, client, access_id, address, true);
}
