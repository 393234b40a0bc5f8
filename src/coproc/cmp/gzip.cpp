// Decompression stream state: creation and release, and the CPB fields (see gzip.h).
#include "coproc/cmp/gzip.h"

#include <cstring>
#include <vector>

#include "coproc/cmp/cop_cmp.h"
#include "coproc/cop.h"
#include "coproc/pbic.h"
#include "coproc/pbic_mmu_pa.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

// Layout of the CPB fields. A field number is an index into this table, so the row order must
// agree with the numbers callers pass. A first bit of -1 means a whole big-endian field of the
// given size at the offset. Otherwise the field is a bit range in the 4-byte word there, with bit
// 0 the most significant, and several fields can share a word, as the four at offset 28 do.
const CmpCpbField cmp_cpb_type_table[CPB_FIELDS] = {
    {"Target Processed Byte Count", 4, 4, -1, -1, "tpbc"},
    {"Next Output Data Start Address", 16, 4, -1, -1, "nxt_out_start_addr"},
    {"Partial Sum of Direct DDE Count", 20, 4, -1, -1, "part_sum_dire_dde"},
    {"History Table Base Address ", 24, 4, 0, 25, "history_table_addr"},
    {"Number of History DDE  ", 24, 4, 27, 31, "num_history_dde"},
    {"History of Buffer Base Address", 28, 4, 0, 20, "history_buffer_addr"},
    {"Number of Target Data DDE ", 28, 4, 21, 22, "num_target_dde"},
    {"End Of Member Detected ", 28, 4, 23, 23, "member_detected"},
    {"Next Output Data Start DDE Number", 28, 4, 24, 31, "nxt_out_start_dde_num"},
    {"Partial CRC-32/Adler-32 ", 32, 4, -1, -1, "crc32"},
    {"ISIZE for GZIP", 36, 4, -1, -1, "isize"},
    {"History Buffer Write Pointer ", 44, 4, 27, 31, "hist_buf_write_p"},
};

namespace
{
uint64_t get_be(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}

// Stores the low n bytes of v, most significant first; higher bits are dropped without notice.
void put_be(uint8_t *p, int n, uint64_t v)
{
    for (int i = n - 1; i >= 0; i--, v >>= 8)
        p[i] = (uint8_t)v;
}

// Mask of a bit-range field within its word. Bits 21 to 22 have width 2, so low is 3 and the shift
// is 31 - 22 = 9, which gives 0x600. A full width of 32 is handled apart because shifting a 32-bit
// value by 32 is undefined.
uint32_t field_mask(const CmpCpbField &f)
{
    const int32_t width = f.last_bit - f.first_bit + 1;
    const uint32_t low = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    return low << (31 - f.last_bit);
}

void encode_field(uint8_t *image, int32_t field, uint64_t value)
{
    const CmpCpbField &f = cmp_cpb_type_table[field];
    if (f.first_bit < 0) {
        put_be(image + f.offset, f.size, value);
        return;
    }
    const uint32_t mask = field_mask(f);
    // The word is read back first so that the neighbouring fields in it survive. For bits 21 to 22
    // a value of 2 becomes 0x400, while 5 is too wide and is cut to 1 (0xA00 & 0x600 = 0x200).
    const uint32_t word = (uint32_t)get_be(image + f.offset, 4);
    put_be(image + f.offset, 4, (word & ~mask) | (((uint32_t)value << (31 - f.last_bit)) & mask));
}
} // namespace

// The reverse of encode_field: a word of 0x600 read for bits 21 to 22 gives 3. The field number is
// not checked against the table.
uint64_t cmp_cpb_get_field(const uint8_t *image, int32_t field)
{
    const CmpCpbField &f = cmp_cpb_type_table[field];
    if (f.first_bit < 0) return get_be(image + f.offset, f.size);
    return ((uint32_t)get_be(image + f.offset, 4) & field_mask(f)) >> (31 - f.last_bit);
}

// Keeps the decoded value and the image in step. An oversized value is cut in the image but stored
// in values as passed, so the two agree as long as callers pass values that fit.
void cmp_cpb_set_field(CMP_CPB_TYPE_B *cpb, int32_t field, uint64_t value)
{
    cpb->values[field] = value;
    encode_field(cpb->image, field, value);
}

// The short block uses the same table row as the long one, so the count lies at the same offset in
// both.
void cmp_cpb_a_set_tpbc(CMP_CPB_TYPE_A *cpb, uint64_t value)
{
    cpb->tpbc = value;
    encode_field(cpb->image, CPB_TPBC, value);
}

// Counterpart for requests that reach memory directly rather than through the proxy. It returns 1
// on success and 0 on failure, and a CRB whose AT is 0 fails before any read.
int get_cmp_cpb_from_memory(COProcessorState *cop, COP_CRB *crb, CMP_CPB_TYPE_B *cpb)
{
    const uint64_t address = crb->RCSB + 16;
    uint8_t image[CMP_CPB_BYTES];
    bool ok = crb->AT != 0;
    // Bytes are read singly into a local image and copied over at the end, so a failure halfway
    // leaves the caller's block unchanged.
    for (int32_t i = 0; ok && i < CMP_CPB_BYTES; i++)
        ok = PBIC_PA_Read_Memory(cop->pbic, &image[i], address + (uint64_t)i) == 0;
    if (!ok) {
        sim_warning(1, "get_cmp_cpb_from_memory: error in reading CPB from MEM[0x%016lX]",
                    (unsigned long)address);
        return 0;
    }
    memcpy(cpb->image, image, sizeof image);
    for (int32_t f = 0; f < CPB_FIELDS; f++)
        cpb->values[f] = cmp_cpb_get_field(cpb->image, f);
    return 1;
}

// Decodes one 16-byte target slot; slot 2 starts 32 bytes into the slot area. The slot number is
// not range-checked.
DDE_s cmp_cpb_target(const CMP_CPB_TYPE_B &cpb, int32_t slot)
{
    DDE_s dde;
    parse_dde(cpb.image + CMP_CPB_TARGET_SLOTS + 16 * slot, &dde);
    return dde;
}

// Writes the slot alone; the target count is a separate field that callers must set themselves.
void cmp_cpb_set_target(CMP_CPB_TYPE_B &cpb, int32_t slot, const DDE_s &dde)
{
    encode_dde(cpb.image + CMP_CPB_TARGET_SLOTS + 16 * slot, &dde);
}

// Returns the first slot with this key, or null. A key of 0 finds a free slot, since unused slots
// hold 0. The slot array must exist.
Local_State *cmp_stream_slot(Local_Memory *lm, uint64_t key)
{
    for (Local_State &slot : lm->slots->slots)
        if (slot.key == key) return &slot;
    return nullptr;
}

// Writes length bytes across the targets, working on slot 0 and starting at the stored list index
// and offset. The position is written back to the block as it goes, so the next request can resume
// there. With 1000 of 4096 bytes used and 5000 to write, 3096 go to address + 1000 and the other
// 1904 to the next target.
bool cmp_write_target_list(CMP_CPB_TYPE_B &cpb, const uint8_t *data, uint64_t length, const CmpTargetIO &io)
{
    uint64_t done = 0;
    for (;;) {
        const DDE_s slot0 = cmp_cpb_target(cpb, 0);
        DDE_s target = slot0;
        uint32_t entries = 0;
        const uint64_t index = cpb.values[CPB_PARTIAL_DDE_INDEX];
        if (slot0.count != 0) {
            std::vector<DDE_s> list;
            if (!io.read_list(io.context, slot0, list)) return false;
            entries = (uint32_t)list.size();
            // The stored index comes from guest memory, so it is checked against the list before
            // it is used as a subscript.
            if (index >= entries) {
                sim_error("%s", io.count_error);
                return false;
            }
            target = list[index];
            // One level of lists is supported; an entry that is a list again is reported through
            // the callback and ends the write.
            if (target.count != 0) {
                io.nested(io.context);
                return false;
            }
        }
        const uint64_t offset = cpb.values[CPB_NEXT_OUT_OFFSET];
        // A target at or below the offset has no room left, and the comparison keeps the
        // subtraction from wrapping.
        const uint64_t room = target.byte_count > offset ? target.byte_count - offset : 0;
        const uint64_t left = length - done;
        const uint64_t n = room < left ? room : left;
        if (n && !io.write(io.context, target.address + offset, data + done, n)) return false;
        cmp_cpb_set_field(&cpb, CPB_NEXT_OUT_OFFSET, offset + n);
        done += n;
        // Returns true on an exact fit too. The full target then stays current with its offset at
        // the end, and the next call with data finds no room there and moves on.
        if (room >= left) return true;
        // The current target is full: move on to the next entry or the next slot.
        const uint64_t count = cpb.values[CPB_TARGET_COUNT];
        // Data is left but no further target exists. No status code is recorded here.
        if (count == 0) return false;
        if (slot0.count == 0 || index + 1 >= entries) {
            for (uint64_t k = 1; k < count; k++)
                cmp_cpb_set_target(cpb, (int32_t)k - 1, cmp_cpb_target(cpb, (int32_t)k));
            cmp_cpb_set_field(&cpb, CPB_TARGET_COUNT, count - 1);
            if (slot0.count != 0) cmp_cpb_set_field(&cpb, CPB_PARTIAL_DDE_INDEX, 0);
        } else {
            // The list has entries left, so slot 0 stays in place and just the index advances.
            cmp_cpb_set_field(&cpb, CPB_PARTIAL_DDE_INDEX, index + 1);
        }
        // Whatever target comes next is filled from its beginning.
        cmp_cpb_set_field(&cpb, CPB_NEXT_OUT_OFFSET, 0);
    }
}

// Tells whether a request's CH may come after the CH in the CSB. After a middle (0) or first (2)
// request the stream is open, so a middle or last one must follow. After a last (1) or only (3)
// request it is closed, so a new stream must begin.
int cmp_ch_follows(uint32_t csb_ch, uint32_t request_ch)
{
    switch (csb_ch) {
    case 0:
    case 2:
        return request_ch == 0 || request_ch == 1;
    case 1:
    case 3:
        return request_ch == 2 || request_ch == 3;
    default:
        sim_error("Error: CSB[CH] = %d", (int)csb_ch);
        return 0;
    }
}

// Judges a request by the CC, CH and CS left in the CSB; returns 1 to allow it and 0 to refuse. On
// refusal *code is the value to record, or -1 when the status should keep the code it has.
int cmp_sequence_check(uint32_t csb_cc, uint32_t csb_ch, uint32_t csb_cs, const CmpRequestWord &w,
                       int64_t *code, uint8_t *ce)
{
    constexpr uint32_t CC_INVALID_DATA = 18, CC_BAD_POSITION = 37, CC_BAD_SEQUENCE = 38;
    constexpr uint8_t CE_REFUSED = 0x02;
    *code = -1;
    *ce = 0;
    const bool continues = w.ch == 0 || w.ch == 1;
    switch (csb_cc) {
    case 0:
        break;
    case CC_INVALID_DATA:
        if (!w.resume || csb_ch != w.ch || csb_cs != w.cs) return 0;
        break;
    case CC_BAD_POSITION:
    case CC_BAD_SEQUENCE:
        // After an earlier position or sequence refusal, a request must carry the resume flag and
        // also fit the stream's recorded position. If it does not, it is turned away with no new
        // code.
        if (!w.resume || !cmp_ch_follows(csb_ch, w.ch) || (continues && (uint32_t)w.cs != csb_cs + 1u))
            return 0;
        break;
    // Some other code is still pending. It is reported again unchanged, so the guest has to clear
    // CC before the stream can go on.
    default:
        *code = csb_cc;
        sim_warning(1, "CMP: CSB CC(%d), need to clear CC first before processing this CRB", (int)csb_cc);
        return 0;
    }
    if (!cmp_ch_follows(csb_ch, w.ch)) {
        *code = CC_BAD_POSITION;
        *ce = CE_REFUSED;
        return 0;
    }
    // Compared without wrapping: after CS 255 no continuation is accepted.
    if (continues && (uint32_t)w.cs != csb_cs + 1u) {
        *code = CC_BAD_SEQUENCE;
        *ce = CE_REFUSED;
        return 0;
    }
    return 1;
}

Local_Memory *cmp_local_memory(COProcessorState *cop)
{
    return cop ? cop->cmp_local : nullptr;
}

// Gives the engine's coprocessor its decompression storage. A second call finds it present and
// does nothing. If the inner allocations fail, the storage is attached anyway, so users must test
// work and slots for null.
void cmp_local_memory_create(EngineState *engine)
{
    COProcessorState *cop = engine ? engine->cop : nullptr;
    if (!cop || cop->cmp_local) return;
    Local_Memory *lm =
        (Local_Memory *)quarn_zalloc(sizeof(Local_Memory), 8, "Local_Memory", __FILE__, __LINE__);
    if (!lm) return;
    InflateInitialize(&lm->fixed);
    lm->work = NewInflateHdr();
    lm->slots = (Local_State_Array *)quarn_zalloc(sizeof(Local_State_Array), 8, "struct Local_State_Array",
                                                  __FILE__, __LINE__);
    // The array is allocated zeroed, so the slots start with key 0, which means free. Each gets
    // its own record here, and streams later reuse these instead of allocating.
    if (lm->slots)
        for (Local_State &slot : lm->slots->slots)
            slot.saved = NewInflateHdr();
    cop->cmp_local = lm;
}

// Releases what cmp_local_memory_create built, the records before the array and structure that
// point to them.
void cmp_local_memory_free(EngineState *engine)
{
    COProcessorState *cop = engine ? engine->cop : nullptr;
    Local_Memory *lm = cop ? cop->cmp_local : nullptr;
    if (!lm) return;
    DeleteInflateHdr(lm->work);
    if (lm->slots) {
        for (Local_State &slot : lm->slots->slots)
            DeleteInflateHdr(slot.saved);
        QUARN_FREE(lm->slots);
    }
    QUARN_FREE(lm);
    // Clearing the pointer makes a second call harmless and lets the storage be created again.
    cop->cmp_local = nullptr;
}
