// The hole device.
#include "memory/hole.h"

#include "runtime/alloc.h"

// Stands for an address range that takes no data: the read, write and block functions return 0 and
// leave values and buffers as they were, and the table at the end offers them to the memory map.
// Init makes the record that holds the range, set-up adds the machine and chip number to that same
// record, and quit frees it.
void HOLE_SETUP_FUNCTION(GenericMachine *machine, void *instance, uint32_t number)
{
    hole *h = static_cast<hole *>(instance);
    if (!h) return;
    h->machine = machine;
    h->number = number;
}

void *HOLE_INIT_MMAPI_FUNCTION(const char *, PropertyList *, InstanceLink *, uint64_t start, uint64_t end)
{
    hole *h = QUARN_ZALLOC(1, hole);
    if (!h) return nullptr;
    h->start = start;
    h->end = end;
    // Both bounds are inclusive, hence the plus one: 0x1000 to 0x1FFF is 0x1000 bytes.
    h->size = (int64_t)(end - start + 1);
    return h;
}

// Every element of the hole shares the record; the map quits only the element that made it.
void HOLE_QUIT_MMAPI_FUNCTION(void *instance)
{
    QUARN_FREE(instance);
}

int HOLE_READ_MMAPI_FUNCTION(MMAPI_Access *, void *, uint64_t, uint64_t *, int)
{
    return 0;
}

int HOLE_WRITE_MMAPI_FUNCTION(MMAPI_Access *, void *, uint64_t, uint64_t, int)
{
    return 0;
}

int HOLE_BLOCK_READ_MMAPI_FUNCTION(MMAPI_Access *, void *, uint64_t, uint64_t, void *)
{
    return 0;
}

int HOLE_BLOCK_WRITE_MMAPI_FUNCTION(MMAPI_Access *, void *, uint64_t, uint64_t, const void *)
{
    return 0;
}

MMAPIentry_s G_MMAPI_HOLE = {MMAPI_VERSION,
                             HOLE_INIT_MMAPI_FUNCTION,
                             HOLE_QUIT_MMAPI_FUNCTION,
                             HOLE_READ_MMAPI_FUNCTION,
                             HOLE_WRITE_MMAPI_FUNCTION,
                             HOLE_BLOCK_READ_MMAPI_FUNCTION,
                             HOLE_BLOCK_WRITE_MMAPI_FUNCTION,
                             nullptr};
