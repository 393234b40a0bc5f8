// Engine data movement: byte accesses through the PBIC's memory client and DDE gather/scatter.
#include "coproc/pbic_mmu_pa.h"

#include <cstring>
#include <vector>

#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/pbic.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "processor/records/mcm.h"
#include "runtime/alloc.h"
#include "runtime/debug.h"
#include "runtime/message.h"

namespace
{
constexpr int32_t PBIC_WIMG = 0x2;
constexpr uint64_t DDE_BYTES = 16;
constexpr uint64_t PAGE_SIZE = 4096;

bool mem_refs_on()
{
    return get_debug_flag(DEBUG_MEM_REFS) > 0;
}

int read_byte(PBICState *pbic, uint8_t *value, uint64_t address, bool trace)
{
    const uint64_t masked = address & pbic->ra_mask;
    uint64_t v = 0;
    if (!Read_Mapped_Memory_Reg(pbic->client, masked, 1, &v, PBIC_WIMG, 1)) return 1;
    *value = (uint8_t)v;
    if (trace)
        sim_do_debug("MEM_REFS", nullptr, nullptr, "%s: R/0x%016lX/0x%016lX w=0x%X s=%d v=0x%016lX",
                     pbic->name, (unsigned long)address, (unsigned long)masked, PBIC_WIMG, 1,
                     (unsigned long)v);
    return 0;
}

int write_byte(PBICState *pbic, uint8_t value, uint64_t address, bool trace)
{
    const uint64_t masked = address & pbic->ra_mask;
    if (!Write_Mapped_Memory_Reg(pbic->client, masked, 1, value, PBIC_WIMG)) return 1;
    if (trace)
        sim_do_debug("MEM_REFS", nullptr, nullptr, "%s: W/0x%016lX/0x%016lX w=0x%X s=%d v=0x%016lX",
                     pbic->name, (unsigned long)address, (unsigned long)masked, PBIC_WIMG, 1,
                     (unsigned long)value);
    MCM *chip = pbic->chip;
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    if (map && __atomic_load_n(&map->reservation_count, __ATOMIC_ACQUIRE) > 0)
        revoke_core_reservations(chip, nullptr, masked);
    return 0;
}

MapList *chip_list(PBICState *pbic)
{
    MCM *chip = pbic->chip;
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    return map ? map->map_list : nullptr;
}

// Fails a move at the byte at address as a failed access of it does.
int fault(COP_CRB *crb, uint64_t address, bool write)
{
    UpdateCSB_byResult(crb ? crb->csb : nullptr, CSB_CC_MEMORY_FAULT, 0, address, 0);
    sim_error(write ? "PBIC_PA_Wtire_Memory Error" : "PBIC_PA_Read_Memory Error");
    return 0;
}

void record(COP_CRB *crb, uint32_t cc, uint64_t ad)
{
    // Keeps the outcome the engine recorded so far: only CC, AD and CE change.
    const uint32_t rbc = crb && crb->csb ? crb->csb->RBC : 0;
    UpdateCSB_byResult(crb ? crb->csb : nullptr, cc, rbc, ad, 0);
}

// Reads the count entries of a list DDE; 0 on a failed read or (when refused) a nested list.
int read_list(PBICState *pbic, COP_CRB *crb, const DDE_s *dde, std::vector<DDE_s> &entries,
              bool refuse_nested)
{
    entries.resize(dde->count);
    for (uint32_t i = 0; i < dde->count; i++) {
        uint8_t bytes[DDE_BYTES];
        if (!PBIC_PA_copy_buffer_from_memory(pbic, crb, dde->address + i * DDE_BYTES, bytes, DDE_BYTES))
            return 0;
        parse_dde(bytes, &entries[i]);
        if (refuse_nested && entries[i].count != 0) {
            record(crb, CSB_CC_NESTED_LIST, 0);
            return 0;
        }
    }
    return 1;
}
} // namespace

int PBIC_PA_Read_Memory(PBICState *pbic, uint8_t *value, uint64_t address)
{
    return read_byte(pbic, value, address, mem_refs_on());
}

int PBIC_PA_Write_Memory(PBICState *pbic, uint8_t value, uint64_t address)
{
    return write_byte(pbic, value, address, mem_refs_on());
}

uint64_t PBIC_PA_held_length(PBICState *pbic, uint64_t address, uint64_t length)
{
    MapList *list = chip_list(pbic);
    if (!list) return 0;
    if (length > COP_MAX_AREA_BYTES) length = COP_MAX_AREA_BYTES;
    uint64_t i = 0;
    while (i < length) {
        const uint64_t masked = (address + i) & pbic->ra_mask;
        MapListElement *e = MapList_SearchByAddr(list, masked);
        if (!e || e == list->overflow) return i;
        // On to the element's end, or to where the mask wraps the address; 0 is all of them.
        uint64_t span = e->end - masked + 1;
        const uint64_t to_wrap = pbic->ra_mask - masked + 1;
        if (to_wrap && (!span || to_wrap < span)) span = to_wrap;
        if (!span || span >= length - i) return length;
        i += span;
    }
    return length;
}

int PBIC_PA_check_area(PBICState *pbic, COP_CRB *crb, uint64_t address, uint64_t length, bool write)
{
    const uint64_t held = PBIC_PA_held_length(pbic, address, length);
    return held < length ? fault(crb, address + held, write) : 1;
}

namespace
{

// Reads length bytes from the address upward into the buffer: the number read, length when all
// were (fewer: the byte at that index failed).
uint64_t read_bytes(PBICState *pbic, uint64_t address, uint8_t *buffer, uint64_t length)
{
    const bool trace = mem_refs_on();
    // A read has no effect but the trace: an area that ends outside memory fails at once.
    if (!trace) {
        const uint64_t held = PBIC_PA_held_length(pbic, address, length);
        if (held < length) return held;
    }
    for (uint64_t i = 0; i < length;) {
        const uint64_t masked = (address + i) & pbic->ra_mask;
        const uint64_t in_page = PAGE_SIZE - (masked & (PAGE_SIZE - 1));
        const uint64_t n = in_page < length - i ? in_page : length - i;
        // Memory the host can reach directly is copied a page at a time (untraced).
        if (!trace && n > 1 && pbic->ra_mask - masked >= n - 1) {
            if (const uint8_t *page = Resolve_Mapped_Memory(pbic->client, masked)) {
                memcpy(buffer + i, page + (masked & (PAGE_SIZE - 1)), n);
                i += n;
                continue;
            }
        }
        if (read_byte(pbic, &buffer[i], address + i, trace)) return i;
        i++;
    }
    return length;
}

// Writes length bytes from the buffer to the address upward: the number written, as read_bytes.
// Bytes up to the first one outside memory are written, as a failed access of that one ends the
// copy; the overflow agent takes none of them.
uint64_t write_bytes(PBICState *pbic, uint64_t address, const uint8_t *buffer, uint64_t length)
{
    const bool trace = mem_refs_on();
    const uint64_t held = PBIC_PA_held_length(pbic, address, length);
    for (uint64_t i = 0; i < held; i++)
        if (write_byte(pbic, buffer[i], address + i, trace)) return i;
    return held;
}

} // namespace

int PBIC_PA_copy_buffer_from_memory(PBICState *pbic, COP_CRB *crb, uint64_t address, uint8_t *buffer,
                                    uint64_t length)
{
    const uint64_t done = read_bytes(pbic, address, buffer, length);
    return done < length ? fault(crb, address + done, false) : 1;
}

int PBIC_PA_copy_buffer_to_memory(PBICState *pbic, COP_CRB *crb, uint64_t address, const uint8_t *buffer,
                                  uint64_t length)
{
    const uint64_t done = write_bytes(pbic, address, buffer, length);
    return done < length ? fault(crb, address + done, true) : 1;
}

// The proxy's movers have no request whose status could take the fault, and the proxy answers the
// failure to its peer: a warning (the general warning call), nothing recorded, no stop of the run.
int PBIC_PA_copy_buffer_from_memory_nocrb(PBICState *pbic, uint64_t address, uint8_t *buffer, uint64_t length)
{
    const uint64_t done = read_bytes(pbic, address, buffer, length);
    if (done == length) return 1;
    sim_warning(2, "PBIC_PA_Read_Memory Error on byte %d", (int)done);
    return 0;
}

int PBIC_PA_copy_buffer_to_memory_nocrb(PBICState *pbic, uint64_t address, const uint8_t *buffer,
                                        uint64_t length)
{
    const uint64_t done = write_bytes(pbic, address, buffer, length);
    if (done == length) return 1;
    sim_warning(2, "PBIC_PA_copy_buffer_to_memory_nocrb Error on byte %d", (int)done);
    return 0;
}

uint64_t GetDDE_size(PBICState *pbic, COP_CRB *crb, const DDE_s *dde)
{
    if (dde->count == 0) return dde->byte_count;
    if (!crb->AT) return 0;
    std::vector<DDE_s> entries;
    if (!read_list(pbic, crb, dde, entries, false)) return 0;
    uint64_t total = 0;
    for (const DDE_s &e : entries)
        total += e.byte_count;
    return total;
}

int DDE_malloc_buffer_and_read_from_memory(PBICState *pbic, COP_CRB *crb, const DDE_s *dde, uint8_t **buffer,
                                           uint64_t *length, int lists_allowed)
{
    *buffer = nullptr;
    if (!crb->AT) return 0;
    if (dde->count == 0) {
        if (!PBIC_PA_check_area(pbic, crb, dde->address, dde->byte_count, false)) return 0;
        uint8_t *data = QUARN_MALLOC(dde->byte_count + 1, uint8_t);
        if (!data) return 0;
        if (!PBIC_PA_copy_buffer_from_memory(pbic, crb, dde->address, data, dde->byte_count)) {
            QUARN_FREE(data);
            return 0;
        }
        data[dde->byte_count] = 0;
        *buffer = data;
        if (length) *length = dde->byte_count;
        return 1;
    }
    if (!lists_allowed) return 0;
    std::vector<DDE_s> entries;
    if (!read_list(pbic, crb, dde, entries, true)) return 0;
    uint64_t total = 0;
    for (const DDE_s &e : entries) {
        // The list as a whole is one area for the limit.
        const uint64_t room = COP_MAX_AREA_BYTES - total;
        if (!PBIC_PA_check_area(pbic, crb, e.address, e.byte_count < room ? e.byte_count : room, false)) return 0;
        if (e.byte_count > room) return fault(crb, e.address + room, false);
        total += e.byte_count;
    }
    uint8_t *data = QUARN_MALLOC(total + 1, uint8_t);
    if (!data) return 0;
    uint64_t at = 0;
    for (const DDE_s &e : entries) {
        if (!PBIC_PA_copy_buffer_from_memory(pbic, crb, e.address, data + at, e.byte_count)) {
            QUARN_FREE(data);
            return 0;
        }
        at += e.byte_count;
    }
    data[total] = 0;
    *buffer = data;
    if (length) *length = total;
    return 1;
}

int DDE_copy_src_from_memory(PBICState *pbic, COP_CRB *crb, const DDE_s *dde, uint8_t *buffer,
                             uint64_t offset, uint64_t length)
{
    if (!crb->AT) return 0;
    if (dde->count == 0)
        return PBIC_PA_copy_buffer_from_memory(pbic, crb, dde->address + offset, buffer, length);
    uint64_t passed = 0, done = 0;
    for (uint32_t i = 0; i < dde->count && done < length; i++) {
        uint8_t bytes[DDE_BYTES];
        if (!PBIC_PA_copy_buffer_from_memory(pbic, crb, dde->address + i * DDE_BYTES, bytes, DDE_BYTES))
            return 0;
        DDE_s e;
        parse_dde(bytes, &e);
        const uint64_t end = passed + e.byte_count;
        if (end > offset) {
            const uint64_t skip = offset > passed ? offset - passed : 0;
            uint64_t n = e.byte_count - skip;
            if (n > length - done) n = length - done;
            if (!PBIC_PA_copy_buffer_from_memory(pbic, crb, e.address + skip, buffer + done, n)) return 0;
            done += n;
        }
        passed = end;
    }
    return 1;
}

int DDE_copy_buffer_to_memory(PBICState *pbic, COP_CRB *crb, const DDE_s *dde, const uint8_t *data,
                              uint64_t length)
{
    if (dde->count == 0) {
        if (dde->byte_count < length) {
            sim_warning(1, "target data size(%dB) > DDE byte count(%dB)(CSB_TgtSpaceExhausted)", (int)length,
                        (int)dde->byte_count);
            record(crb, CSB_CC_TARGET_EXHAUSTED, 0);
            return 0;
        }
        if (!crb->AT) return 0;
        return PBIC_PA_copy_buffer_to_memory(pbic, crb, dde->address, data, length);
    }
    if (!crb->AT) return 0;
    std::vector<DDE_s> entries;
    if (!read_list(pbic, crb, dde, entries, true)) return 0;
    if (length == 0) return 1;
    uint64_t at = 0;
    for (const DDE_s &e : entries) {
        uint64_t n = e.byte_count;
        if (n > length - at) n = length - at;
        if (!PBIC_PA_copy_buffer_to_memory(pbic, crb, e.address, data + at, n)) return 0;
        at += n;
        if (at == length) return 1;
    }
    sim_warning(1, "copy DDE to memory(out of memory: CSB_TgtSpaceExhausted)");
    record(crb, CSB_CC_TARGET_EXHAUSTED, 0);
    return 0;
}
