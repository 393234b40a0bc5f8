// The programmable AFU's side of the service-layer interface: tags, the gather groups that turn
// memory accesses and instruction fetches into commands (merging adjacent accesses of a 128-byte
// line and holding them back for a gather delay), dispatch through the AFU_EVENT record, and the
// readers of instruction words and work element descriptors out of fetched lines.
#pragma once

#include <cstdint>

struct AFU_EVENT;
class DedAFU;
struct Wed;

// Kinds of gather group (gather_type_type).
enum : uint32_t {
    GATHER_FETCH = 0,
    GATHER_LOAD = 1,
    GATHER_STORE = 2,
    GATHER_LOAD_RESERVE = 3,
    GATHER_STORE_CONDITIONAL = 4,
    GATHER_READ_LOCK = 5,
    GATHER_WRITE_UNLOCK = 6,
    GATHER_FLUSH = 7,
    GATHER_DCBST = 8,
    GATHER_DCBT = 9,
    GATHER_DCBTST = 10,
    GATHER_ZERO = 11,
    GATHER_NONE = 12,
};

// Group flags.
enum : uint32_t {
    GG_CLOSED = 0x001,
    GG_DATA_COMPLETE = 0x002,
    GG_CONSUMED = 0x004,
    GG_SENT = 0x008,
    GG_DATA_HANDED = 0x010,
    GG_BLOCKED = 0x020,
    GG_READY = 0x040,
    GG_SIZE_ERROR = 0x080,
    GG_RESPONDED = 0x100,
};

constexpr uint32_t GG_NO_TAG_CODE = 0xFFFF;

struct Gather_Group {
    uint8_t tag;
    uint32_t command_code;
    uint64_t address;
    uint32_t length;
    uint32_t byte_count;
    uint32_t delay;
    uint32_t abort;
    uint32_t hint;
    uint32_t response_code;
    uint32_t gather_type;
    uint32_t flags;
    uint8_t buffer[128];
    Gather_Group *next;
};

class Psl
{
  public:
    // A view over the slice's record, which the slice owns (the view only borrows it).
    static Psl *init(AFU_EVENT *record);
    ~Psl();
    // Deletes every group of the gather queue and marks every dispatched load consumed.
    void flush();
    // flush, then deletes every dispatched group.
    void reset();

    uint64_t fetch_address = ~0ULL;
    Gather_Group *gather_queue = nullptr;
    Gather_Group *dispatched_queue = nullptr;
    // Free tags, first in first out, as a ring over the 256 tags.
    uint8_t free_ring[256] = {};
    uint32_t free_head = 0;
    uint32_t free_count = 0;
    bool checked_out[256] = {};
    AFU_EVENT *event = nullptr;

  private:
    explicit Psl(AFU_EVENT *record);
};

int psl_get_tag(Psl *psl, uint8_t *tag);
void psl_release_tag(Psl *psl, uint8_t tag);
Gather_Group *psl_gather(DedAFU *afu, uint32_t kind, uint64_t address, uint32_t length, uint32_t delay,
                         uint32_t hint, uint32_t abort);
// The group dispatched, or none. A group whose size error raises a machine check is not sent: the
// machine check deletes it, and *size_error (when given) is set to 1.
Gather_Group *psl_attempt_dispatch(DedAFU *afu, int *size_error = nullptr);
Gather_Group *psl_fetch(DedAFU *afu, uint64_t address);
uint32_t psl_write_bytes(Psl *psl, Gather_Group *group, uint64_t address, const uint8_t *data,
                         uint32_t length);
uint32_t psl_read_bytes(Psl *psl, Gather_Group **group, uint64_t address, uint8_t *data, uint32_t length);
Wed *psl_get_wed(Psl *psl, Gather_Group **group, uint64_t *fetch_address, int *more);
void psl_delete_entry(Psl *psl, Gather_Group **group, int print);
Gather_Group *psl_find_tag_group(Psl *psl, uint8_t tag);

// Group state.
bool gather_group_complete(const Gather_Group *g);

// Queue operations (first match in list order).
Gather_Group *gather_group_find_tag(Gather_Group *queue, uint8_t tag);
Gather_Group *gather_group_find_fetch(Gather_Group *queue, uint64_t line_address);
Gather_Group *gather_group_find_any_fetch(Gather_Group *queue);
Gather_Group *gather_group_find_other_fetch(Gather_Group *queue, const Gather_Group *other);
Gather_Group *gather_group_find_pending_fetch(Gather_Group *queue);
Gather_Group *gather_group_find_incomplete_command(Gather_Group *queue);
Gather_Group *gather_group_find_any_write(Gather_Group *queue);
Gather_Group *gather_group_find_any_pending_read(Gather_Group *queue);
bool gather_group_resp_pending(Gather_Group *queue);
uint32_t gather_group_add_entry(Gather_Group **queue, Gather_Group *group);
void gather_group_remove_entry(Gather_Group **queue, Gather_Group *group);
void gather_group_delete_entry(Gather_Group *group);
void gather_group_print_entry(const Gather_Group *group);
uint32_t gather_group_decrement_delays(Gather_Group *queue);
Gather_Group *gather_group_add_command(DedAFU *afu, Gather_Group **queue, uint32_t kind, uint64_t address,
                                       uint32_t length, uint32_t delay, uint32_t hint, uint32_t abort,
                                       int blocked);
Gather_Group *gather_group_find_dispatch(DedAFU *afu, Gather_Group *queue);
