// The programmable AFU's service-layer view: tags, gather groups and dispatch.
#include "accel/quezil_afu/psl.h"

#include <cstring>
#include <new>

#include "accel/psl_interface.h"
#include "accel/quezil_afu/ded_afu.h"
#include "runtime/message.h"

namespace
{

// Turns memory accesses and line fetches into tagged commands. An access enters gather_queue
// through gather_group_add_command, which merges it into an open neighbour or gives it a tag and a
// new group. Once its delay has run out and nothing blocks it, psl_attempt_dispatch sends the
// command and moves the group to dispatched_queue. Readers then take bytes or descriptors from the
// group's buffer, and psl_delete_entry returns the tag when the group is both answered and used
// up. Both queues run from oldest to newest, and the ordering rules for a line depend on that.
bool same_line_bits(uint64_t a, uint64_t b)
{
    // Only address bits 7 to 11 count, the line's place within a 4 KB page, so 0x1080 and 0x5080
    // match although they are different lines.
    return ((a ^ b) & 0xF80) == 0;
}

bool in_queue(const Gather_Group *queue, const Gather_Group *g)
{
    for (; queue; queue = queue->next)
        if (queue == g) return true;
    return false;
}

bool is_write_kind(uint32_t kind)
{
    return kind == GATHER_STORE || kind == GATHER_STORE_CONDITIONAL || kind == GATHER_WRITE_UNLOCK;
}

uint32_t command_of(DedAFU *afu, uint32_t kind)
{
    switch (kind) {
    case GATHER_FETCH:
        return AFU_CMD_READ_LS;
    case GATHER_LOAD:
        return psl_types_read_command(afu->PSL_TYPES, afu->PSL_ENABLE);
    case GATHER_STORE:
        return psl_types_write_command(afu->PSL_TYPES, afu->PSL_ENABLE);
    case GATHER_LOAD_RESERVE:
        return AFU_CMD_READ_CL_RES;
    case GATHER_STORE_CONDITIONAL:
        return AFU_CMD_WRITE_C;
    case GATHER_READ_LOCK:
        return AFU_CMD_READ_CL_LCK;
    case GATHER_WRITE_UNLOCK:
        return AFU_CMD_WRITE_UNLOCK;
    case GATHER_FLUSH:
        return psl_types_flush_command(afu->PSL_TYPES, afu->PSL_ENABLE);
    case GATHER_DCBST:
        return psl_types_dcbst_command(afu->PSL_TYPES, afu->PSL_ENABLE);
    case GATHER_DCBT:
        return psl_types_dcbt_command(afu->PSL_TYPES, afu->PSL_ENABLE);
    case GATHER_DCBTST:
        return psl_types_dcbtst_command(afu->PSL_TYPES, afu->PSL_ENABLE);
    case GATHER_ZERO:
        return AFU_CMD_ZERO_M;
    default:
        // This code marks a group whose tag psl_delete_entry does not give back and
        // psl_find_tag_group does not match.
        return GG_NO_TAG_CODE;
    }
}

uint64_t be64(const uint8_t *p)
{
    return data_to_uint64(p, AFU_BIG_ENDIAN);
}

} // namespace

Psl::Psl(AFU_EVENT *record) : event(record)
{
    // The ring starts in order, so the first tags handed out are 0, 1, 2 and so on.
    for (uint32_t t = 0; t < 256; t++)
        free_ring[t] = static_cast<uint8_t>(t);
    free_count = 256;
}

// Returns null when memory runs out, so the caller has to test the result.
Psl *Psl::init(AFU_EVENT *record)
{
    return new (std::nothrow) Psl(record);
}

// The record belongs to the slice object; the view leaves it alone.
Psl::~Psl()
{
    reset();
}

void Psl::flush()
{
    while (gather_queue) {
        // A local copy is passed because psl_delete_entry nulls the pointer it is given. Passing
        // the queue head itself would drop every group behind the first.
        Gather_Group *g = gather_queue;
        psl_delete_entry(this, &g, 0);
    }
    // Dispatched groups keep their place and their tag, so a later response can still be matched.
    // Marking a load consumed means that nobody has to read its data any more.
    for (Gather_Group *g = dispatched_queue; g; g = g->next)
        if (g->gather_type == GATHER_LOAD) g->flags |= GG_CONSUMED;
}

void Psl::reset()
{
    flush();
    while (dispatched_queue) {
        Gather_Group *g = dispatched_queue;
        psl_delete_entry(this, &g, 0);
    }
}

int psl_get_tag(Psl *psl, uint8_t *tag)
{
    if (psl->free_count == 0) return 0;
    *tag = psl->free_ring[psl->free_head];
    // Tags leave at the head and return at the tail, so a released tag is reused only after the
    // tags that were already free.
    psl->free_head = (psl->free_head + 1) % 256;
    psl->free_count--;
    psl->checked_out[*tag] = true;
    return 1;
}

void psl_release_tag(Psl *psl, uint8_t tag)
{
    // A second release would put the same tag in the ring twice, and two groups could then share
    // it.
    if (!psl->checked_out[tag]) {
        sim_error("AFU attempting to release tag %u but tag is not checked out!", tag);
        return;
    }
    // The tail is derived from head and count: with head 254 and 5 free tags the slot is 259 % 256
    // = 3.
    psl->free_ring[(psl->free_head + psl->free_count) % 256] = tag;
    psl->free_count++;
    psl->checked_out[tag] = false;
}

bool gather_group_complete(const Gather_Group *g)
{
    // Fetches and loads need their data as well as the response; for the higher kinds the response
    // alone is enough.
    return (g->flags & GG_RESPONDED) && (g->gather_type > GATHER_LOAD || (g->flags & GG_DATA_COMPLETE));
}

Gather_Group *gather_group_find_tag(Gather_Group *queue, uint8_t tag)
{
    for (; queue; queue = queue->next)
        if (queue->tag == tag) return queue;
    return nullptr;
}

Gather_Group *gather_group_find_fetch(Gather_Group *queue, uint64_t line_address)
{
    for (; queue; queue = queue->next)
        if (queue->gather_type == GATHER_FETCH && queue->address == line_address) return queue;
    return nullptr;
}

// Finds only fetches that already have their response, since it shares the search below with no
// group excluded.
Gather_Group *gather_group_find_any_fetch(Gather_Group *queue)
{
    return gather_group_find_other_fetch(queue, nullptr);
}

Gather_Group *gather_group_find_other_fetch(Gather_Group *queue, const Gather_Group *other)
{
    for (; queue; queue = queue->next)
        if (queue->gather_type == GATHER_FETCH && (queue->flags & GG_RESPONDED) && queue != other)
            return queue;
    return nullptr;
}

Gather_Group *gather_group_find_pending_fetch(Gather_Group *queue)
{
    for (; queue; queue = queue->next)
        if (queue->gather_type == GATHER_FETCH && !(queue->flags & GG_RESPONDED)) return queue;
    return nullptr;
}

Gather_Group *gather_group_find_incomplete_command(Gather_Group *queue)
{
    for (; queue; queue = queue->next)
        if (!gather_group_complete(queue)) return queue;
    return nullptr;
}

Gather_Group *gather_group_find_any_write(Gather_Group *queue)
{
    for (; queue; queue = queue->next)
        if (queue->gather_type == GATHER_STORE) return queue;
    return nullptr;
}

Gather_Group *gather_group_find_any_pending_read(Gather_Group *queue)
{
    // The comparison covers kinds 0 and 1, fetch and load, the two that wait for data.
    for (; queue; queue = queue->next)
        if (queue->gather_type <= GATHER_LOAD && !(queue->flags & GG_DATA_COMPLETE)) return queue;
    return nullptr;
}

bool gather_group_resp_pending(Gather_Group *queue)
{
    for (; queue; queue = queue->next)
        if (!(queue->flags & GG_RESPONDED)) return true;
    return false;
}

// Appends at the tail, which keeps the queue in age order, and returns the new queue length.
uint32_t gather_group_add_entry(Gather_Group **queue, Gather_Group *group)
{
    uint32_t n = 1;
    Gather_Group **at = queue;
    for (; *at; at = &(*at)->next)
        n++;
    group->next = nullptr;
    *at = group;
    return n;
}

// Walks the links rather than the groups, so removing the head needs no special case. A group that
// is not in the queue is left untouched.
void gather_group_remove_entry(Gather_Group **queue, Gather_Group *group)
{
    for (Gather_Group **at = queue; *at; at = &(*at)->next)
        if (*at == group) {
            *at = group->next;
            group->next = nullptr;
            return;
        }
}

void gather_group_delete_entry(Gather_Group *group)
{
    delete group;
}

void gather_group_print_entry(const Gather_Group *) {}

// A group becomes ready on the call after its delay reaches 0: with delay 2, two calls count down
// and the third sets GG_READY and closes it to merging. The result is the smallest delay left, or
// 0xFFFFFFFF for an empty queue.
uint32_t gather_group_decrement_delays(Gather_Group *queue)
{
    uint32_t least = 0xFFFFFFFF;
    for (; queue; queue = queue->next) {
        if (queue->delay)
            queue->delay--;
        else
            queue->flags |= GG_READY | GG_CLOSED;
        if (queue->delay < least) least = queue->delay;
    }
    return least;
}

// Returns the group that now holds the access, either an older one that was extended or a new one,
// and null when no tag or memory is left. A merge uses no new tag.
Gather_Group *gather_group_add_command(DedAFU *afu, Gather_Group **queue, uint32_t kind, uint64_t address,
                                       uint32_t length, uint32_t delay, uint32_t hint, uint32_t abort,
                                       int blocked)
{
    bool block = blocked != 0;
    if (kind == GATHER_LOAD || kind == GATHER_STORE || kind == GATHER_ZERO) {
        for (Gather_Group *g = *queue; g; g = g->next) {
            if (g->gather_type == GATHER_FETCH || !same_line_bits(address, g->address)) continue;
            // A closed group can't grow, so the new access has to wait behind it.
            if (g->flags & GG_CLOSED) {
                block = true;
                continue;
            }
            // Only an access that starts exactly where the group ends can join: a group at 0x1000
            // of length 8 accepts 0x1008. Any other address closes the group, which keeps accesses
            // to the line in order.
            if (address != g->address + g->length) {
                g->flags |= GG_CLOSED;
                block = true;
                continue;
            }
            // The earlier test saw only bits 7 to 11; this one compares the whole line number.
            if ((address >> 7) != (g->address >> 7)) {
                block = true;
                continue;
            }
            if (kind != g->gather_type) {
                g->flags |= GG_CLOSED;
                block = true;
                continue;
            }
            g->length += length;
            // The hold time starts again with the newest access, giving the next neighbour a
            // chance to join.
            g->delay = delay;
            if (kind == GATHER_LOAD && !psl_types_load_gather_enabled(afu->PSL_TYPES)) g->flags |= GG_CLOSED;
            if (kind == GATHER_STORE) {
                if (!psl_types_store_gather_enabled(afu->PSL_TYPES)) g->flags |= GG_CLOSED;
                // The bytes of the added store are not in the buffer yet, so the group must not be
                // dispatched until psl_write_bytes completes it again.
                g->flags &= ~GG_DATA_COMPLETE;
            }
            reg_clear_bit(afu->STATUS, 51, 0);
            return g;
        }
    }
    uint8_t tag;
    if (!psl_get_tag(afu->psl, &tag)) return nullptr;
    Gather_Group *g = new (std::nothrow) Gather_Group{};
    if (!g) {
        // The tag was taken before the allocation, so it has to go back or it would be lost.
        psl_release_tag(afu->psl, tag);
        return nullptr;
    }
    g->tag = tag;
    g->command_code = command_of(afu, kind);
    g->address = address;
    g->length = length;
    // Counting starts at the offset within the line, so that progress can be compared with the low
    // seven bits of the group's end address.
    g->byte_count = static_cast<uint32_t>(address & 0x7F);
    g->delay = delay < 15 ? delay : 15;
    g->abort = abort;
    g->hint = hint;
    g->gather_type = kind;
    // A blocked group stays in the queue until gather_group_find_dispatch picks an older group
    // with the same line bits.
    if (block) g->flags |= GG_BLOCKED;
    // Fetches cover a whole line and have nothing to wait for, so they can go out without a
    // countdown.
    if (kind == GATHER_FETCH) g->flags |= GG_READY | GG_CLOSED;
    if (kind >= GATHER_LOAD_RESERVE && kind <= GATHER_WRITE_UNLOCK) g->flags |= GG_CLOSED;
    if (kind == GATHER_LOAD && !psl_types_load_gather_enabled(afu->PSL_TYPES)) g->flags |= GG_CLOSED;
    if (kind == GATHER_STORE && !psl_types_store_gather_enabled(afu->PSL_TYPES)) g->flags |= GG_CLOSED;
    gather_group_add_entry(queue, g);
    reg_clear_bit(afu->STATUS, 51, 0);
    return g;
}

Gather_Group *psl_gather(DedAFU *afu, uint32_t kind, uint64_t address, uint32_t length, uint32_t delay,
                         uint32_t hint, uint32_t abort)
{
    // Without a free tag the access is refused, even if it could have merged; the caller gets
    // null.
    if (kind >= GATHER_NONE || afu->psl->free_count == 0) return nullptr;
    return gather_group_add_command(afu, &afu->psl->gather_queue, kind, address, length, delay, hint, abort,
                                    0);
}

// Picks the oldest group that may go out. Groups that still have to wait are passed over, so a
// younger group for another line can overtake them.
Gather_Group *gather_group_find_dispatch(DedAFU *afu, Gather_Group *queue)
{
    Gather_Group *g = queue;
    for (; g; g = g->next) {
        if (g->delay || !(g->flags & GG_READY) || (g->flags & GG_BLOCKED)) continue;
        // A store needs all its bytes in the buffer before its command is sent.
        if (g->gather_type == GATHER_STORE && !(g->flags & GG_DATA_COMPLETE)) continue;
        // A load stays behind while a store with the same line bits is still in the dispatched
        // queue.
        if (g->gather_type == GATHER_LOAD) {
            bool store_ahead = false;
            for (Gather_Group *d = afu->psl->dispatched_queue; d; d = d->next)
                store_ahead |= d->gather_type == GATHER_STORE && same_line_bits(d->address, g->address);
            if (store_ahead) continue;
        }
        break;
    }
    if (!g) return nullptr;
    // Frees just the next group with the same line bits, so accesses to a line leave one after
    // another in age order.
    if (g->gather_type != GATHER_FETCH)
        for (Gather_Group *later = g->next; later; later = later->next)
            if (later->gather_type != GATHER_FETCH && same_line_bits(later->address, g->address)) {
                later->flags &= ~GG_BLOCKED;
                break;
            }
    // Nonzero when the length is not a power of two: 12 & 11 is 8, while 8 & 7 is 0. Merging can
    // produce such lengths, for example 8 + 4.
    if (g->length & (g->length - 1)) {
        reg_set_bit(afu->STATUS, 52, 0);
        if (afu_config_size_err_mc(afu->AFU_CONFIG)) g->flags |= GG_SIZE_ERROR;
    }
    return g;
}

Gather_Group *psl_attempt_dispatch(DedAFU *afu, int *size_error)
{
    Psl *psl = afu->psl;
    Gather_Group *g = gather_group_find_dispatch(afu, psl->gather_queue);
    if (!g) return nullptr;
    if (g->flags & GG_SIZE_ERROR) {
        // The machine check deletes the gather queue, this group included: nothing is sent.
        afu->flush_flag = 1;
        // Tells DedAFU::pass to flush the issue queue as well.
        if (size_error) *size_error = 1;
        afu->irc_interrupt(0x20200, 0);
        return nullptr;
    }
    // A write group that already carries GG_SENT is only moved to the dispatched queue, without a
    // second command.
    bool send = g->gather_type < GATHER_NONE && !(is_write_kind(g->gather_type) && (g->flags & GG_SENT));
    if (send) {
        // If the command is not accepted, the group stays in the gather queue and a later call can
        // try again.
        if (psl_afu_command(psl->event, g->tag, genoddParitybitperbits(g->tag, 8), g->command_code,
                            genoddParitybitperbits(g->command_code, 13), g->address,
                            genoddParitybitperbits(g->address, 64), g->length, g->abort, 0) != PSL_SUCCESS)
            return nullptr;
        if (is_write_kind(g->gather_type)) g->flags |= GG_SENT;
    }
    // Unlinking has to come first, because gather_group_add_entry clears the next pointer and
    // would cut off the rest of the gather queue.
    gather_group_remove_entry(&psl->gather_queue, g);
    gather_group_add_entry(&psl->dispatched_queue, g);
    return g;
}

Gather_Group *psl_fetch(DedAFU *afu, uint64_t address)
{
    Psl *psl = afu->psl;
    uint64_t line = address & ~0x7FULL;
    // Both queues are searched so that a line already requested is not fetched twice; 0x10A8 and
    // 0x10F0 both find the group for 0x1080.
    Gather_Group *g = gather_group_find_fetch(psl->dispatched_queue, line);
    if (!g) g = gather_group_find_fetch(psl->gather_queue, line);
    if (g || psl->free_count == 0) return g;
    g = gather_group_add_command(afu, &psl->gather_queue, GATHER_FETCH, line, 128, 0, 6, 0, 0);
    // QuezilAFU::check_job sets this bit again once no read is waiting for data.
    if (g) reg_clear_bit(afu->STATUS, 53, 0);
    return g;
}

uint32_t psl_write_bytes(Psl *psl, Gather_Group *group, uint64_t address, const uint8_t *data,
                         uint32_t length)
{
    // Data is accepted only before dispatch; a return of 0 means nothing was stored.
    if (!group || !in_queue(psl->gather_queue, group)) return 0;
    uint32_t offset = static_cast<uint32_t>(address & 0x7F);
    // Limits the copy to the end of the 128-byte buffer: 8 bytes at offset 0x7C copy only 4.
    uint32_t fits = length < 128 - offset ? length : 128 - offset;
    memcpy(group->buffer + offset, data, fits);
    group->byte_count += length;
    // A store of 8 bytes at 0x1010 starts with count 0x10 and ends at 0x1018. After the write the
    // count is 0x18, the low seven bits agree and the data is complete.
    if ((((group->address + group->length) ^ group->byte_count) & 0x7F) == 0)
        group->flags |= GG_DATA_COMPLETE;
    return length;
}

uint32_t psl_read_bytes(Psl *psl, Gather_Group **group, uint64_t address, uint8_t *data, uint32_t length)
{
    Gather_Group *g = *group;
    // Returning 0 lets the caller try again later, as the group may still be undispatched or
    // waiting for data.
    if (!g || !in_queue(psl->dispatched_queue, g) || !(g->flags & GG_DATA_COMPLETE)) return 0;
    uint32_t offset = static_cast<uint32_t>(address & 0x7F);
    uint32_t fits = length < 128 - offset ? length : 128 - offset;
    memcpy(data, g->buffer + offset, fits);
    g->byte_count += length;
    if (((g->byte_count ^ (g->address + g->length)) & 0x7F) == 0) g->flags |= GG_CONSUMED;
    // The last read of an answered group deletes it and nulls the caller's pointer, so *group must
    // be checked before further use.
    if ((g->flags & GG_RESPONDED) && (g->flags & GG_CONSUMED)) psl_delete_entry(psl, group, 0);
    return length;
}

// Descriptors are 16 bytes; one is read at the 16-byte boundary at or below the fetch address, so
// it never reaches past the line.
Wed *psl_get_wed(Psl *psl, Gather_Group **group, uint64_t *fetch_address, int *more)
{
    Gather_Group *g = *group;
    if (!g || !(g->flags & GG_DATA_COMPLETE)) return nullptr;
    // Keeps the offset of the 16-byte slot within the line: 0x10A8 gives 0x20.
    uint32_t offset = static_cast<uint32_t>(*fetch_address & 0x70);
    uint64_t address = be64(g->buffer + offset);
    // The top bit of the second doubleword says whether another descriptor follows; it is masked
    // off before the rest goes to wed_init.
    uint64_t second = be64(g->buffer + offset + 8);
    *more = static_cast<int>(second >> 63);
    Wed *wed = wed_init(address, second & ~(1ULL << 63));
    *fetch_address += 16;
    // The line is finished after the last descriptor or at its end: from 0x10F0 the address moves
    // to 0x1100, which needs a new fetch.
    if (!*more || (*fetch_address & 0x7F) == 0) g->flags |= GG_CONSUMED;
    if ((g->flags & GG_RESPONDED) && (g->flags & GG_CONSUMED)) psl_delete_entry(psl, group, 0);
    return wed;
}

// Unlinks the group from whichever queue holds it, frees it and nulls the caller's pointer. A null
// group is ignored.
void psl_delete_entry(Psl *psl, Gather_Group **group, int)
{
    Gather_Group *g = *group;
    if (!g) return;
    if (in_queue(psl->dispatched_queue, g))
        gather_group_remove_entry(&psl->dispatched_queue, g);
    else
        gather_group_remove_entry(&psl->gather_queue, g);
    if (g->command_code != GG_NO_TAG_CODE) psl_release_tag(psl, g->tag);
    gather_group_delete_entry(g);
    *group = nullptr;
}

Gather_Group *psl_find_tag_group(Psl *psl, uint8_t tag)
{
    // Only dispatched groups are searched, since a tag in the gather queue has no command
    // outstanding.
    for (Gather_Group *g = psl->dispatched_queue; g; g = g->next)
        if (g->tag == tag && g->command_code != GG_NO_TAG_CODE) return g;
    return nullptr;
}
