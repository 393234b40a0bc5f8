// The decompression work function: the sequence check of a request against its stream's status
// block, the stream's set-up or continuation, decoding, the trailer check, the output into the
// request's target or the CPB's target list, and the completion with the CPB write-back.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "coproc/cmp/cop_cmp.h"
#include "coproc/cmp/gzip.h"
#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/pbic.h"
#include "coproc/pbic_mmu_pa.h"
#include "runtime/alloc.h"
#include "runtime/debug.h"
#include "runtime/message.h"

namespace
{
// Decompresses one request, which may be a whole stream or one piece of a longer one. State that
// must survive between pieces lives in two places: the decoder state in a slot keyed by RCSB, and
// the checksum, byte total and targets in the CPB in guest memory. A request passes the sequence
// check, starts or reloads that state, decodes into a host buffer, checks the trailer once the
// stream has ended, and only then writes its output. Progress is saved last, followed by the
// status. Many early returns end the request, some without recording a result.
constexpr uint32_t CC_TARGET_EXHAUSTED = 13;
constexpr uint32_t CC_TOO_MANY_TARGETS = 14;
constexpr uint32_t CC_INVALID_DATA = 18;
constexpr uint32_t CC_NESTED_LIST = 31;
constexpr uint32_t CC_CHECKSUM_MISMATCH = 66;
constexpr uint32_t CC_ADLER_MISMATCH = 67;
constexpr uint32_t CC_ISIZE_MISMATCH = 68;
constexpr uint8_t CE_DONE = 0x20;
constexpr uint8_t CE_GOES_ON = 0xA0;
constexpr uint8_t CE_ENDED = 0x00;
constexpr uint8_t CE_REFUSED = 0x02;
constexpr int32_t CPB_TARGET_MAX = 3;
constexpr uint64_t DDE_BYTES = 16;

enum Position : uint8_t { CH_MIDDLE = 0, CH_LAST = 1, CH_FIRST = 2, CH_ONLY = 3 };

// Bundles one call's pointers for the helpers and is passed as the void context of the target
// callbacks. It owns nothing and must outlive the cmp_write_target_list call.
struct Request {
    EngineState *engine;
    COP_CRB *crb;
    CSB_s *csb;
    PBICState *pbic;
    Local_Memory *lm;
    CmpRequestWord w;
    uint32_t format;
};

void record(Request &r, uint32_t cc, uint32_t rbc, uint8_t ce)
{
    UpdateCSB_byResult(r.csb, cc, rbc, 0, ce);
}

// Stores the request's position and sequence number in the status block, where sequence_allowed
// compares them with those of a later request.
void mark_position(Request &r)
{
    r.csb->CH = r.w.ch;
    r.csb->CS = r.w.cs;
}

bool is_list(const DDE_s &dde)
{
    return dde.count != 0;
}

// Reads the entries of a list DDE.
bool read_list(Request &r, const DDE_s &dde, std::vector<DDE_s> &entries)
{
    entries.resize(dde.count);
    for (uint32_t i = 0; i < dde.count; i++) {
        uint8_t bytes[DDE_BYTES];
        // Entries are 16 bytes apart, so entry 2 is read from address + 32. The first failed read
        // abandons the list.
        if (!r.crb->AT ||
            !PBIC_PA_copy_buffer_from_memory(r.pbic, r.crb, dde.address + i * DDE_BYTES, bytes, DDE_BYTES))
            return false;
        parse_dde(bytes, &entries[i]);
    }
    return true;
}

// A DDE's byte count, or the sum of its list's entries.
bool dde_capacity(Request &r, const DDE_s &dde, uint64_t *capacity)
{
    if (!is_list(dde)) {
        *capacity = dde.byte_count;
        return true;
    }
    std::vector<DDE_s> entries;
    if (!read_list(r, dde, entries)) return false;
    *capacity = 0;
    // Entries are summed by byte_count alone and not expanded further: 4096 and 512 give 4608.
    for (const DDE_s &e : entries)
        *capacity += e.byte_count;
    return true;
}

// The sequence check against the stream's last status block: true to go on.
bool sequence_allowed(Request &r)
{
    // A request that is a whole stream has no predecessor to be checked against, so the status
    // block is not read.
    if (r.w.ch == CH_ONLY) return true;
    if (!Read_CSB_from_Memory(r.engine, r.crb)) return false;
    int64_t code = -1;
    uint8_t ce = 0;
    if (cmp_sequence_check(r.csb->CC, r.csb->CH, r.csb->CS, r.w, &code, &ce)) return true;
    // A negative code ends the request without recording a result.
    if (code >= 0) record(r, (uint32_t)code, 0, ce);
    return false;
}

void start_stream(Local_Memory *lm)
{
    lm->ended = 0;
    InflateInitialize(&lm->fixed);
    InflateHdrReset(lm->work);
}

uint32_t checksum_init(uint32_t format)
{
    // Adler-32 starts from 1, CRC-32 from 0.
    return (format == 2 || format == 3) ? 1 : 0;
}

uint32_t checksum_add(uint32_t format, uint32_t sum, const uint8_t *bytes, uint64_t length)
{
    if (format == 2 || format == 3) return (uint32_t)adler32_z(sum, bytes, length);
    if (format == 1) return (uint32_t)crc32_z(sum, bytes, length);
    return sum;
}

uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

bool list_of(void *context, const DDE_s &dde, std::vector<DDE_s> &entries)
{
    return read_list(*static_cast<Request *>(context), dde, entries);
}

bool write_memory(void *context, uint64_t address, const uint8_t *data, uint64_t length)
{
    Request &r = *static_cast<Request *>(context);
    return r.crb->AT && PBIC_PA_copy_buffer_to_memory(r.pbic, r.crb, address, data, length);
}

void nested_list(void *context)
{
    Request &r = *static_cast<Request *>(context);
    record(r, CC_NESTED_LIST, (uint32_t)r.lm->work->stop_position, 0);
}

bool write_target_list(Request &r, CMP_CPB_TYPE_B &cpb, const uint8_t *data, uint64_t length)
{
    const CmpTargetIO io{&r, list_of, write_memory, nested_list,
                         "DDE count is biger than partial sum of direct DDE byte Count"};
    return cmp_write_target_list(cpb, data, length, io);
}

bool write_cpb(Request &r, const uint8_t *image, uint64_t length)
{
    // The CPB is written 16 bytes after the address in RCSB; with AT zero nothing is written and
    // the answer is false.
    return r.crb->AT && PBIC_PA_copy_buffer_to_memory(r.pbic, r.crb, r.crb->RCSB + 16, image, length);
}

// Frees the source on every return path, including a failed read that had already allocated it.
struct Buffers {
    uint8_t *source = nullptr;
    ~Buffers()
    {
        if (source) QUARN_FREE(source);
    }
};
} // namespace

void COP_Start_CMP_Decompression(EngineState *engine, COP_CRB *crb)
{
    COProcessorState *cop = engine->cop;
    Local_Memory *lm = cmp_local_memory(cop);
    // Without a status record (a request of an external-engine coprocessor) there is nothing to
    // read or update: the request ends without a result.
    if (!crb->csb || !lm || !lm->work || !lm->slots) return;
    Request r{engine, crb, crb->csb, cop->pbic, lm, cmp_request_word(crb), 0};
    const uint32_t fc = cmp_request_fc(crb);
    // Function codes 2 and 3 fix the format at 3 and 4; any other code takes it from the request's
    // fmt field.
    r.format = fc == 2 ? 3 : fc == 3 ? 4 : r.w.fmt;
    if (!sequence_allowed(r)) return;

    auto cpb = std::make_unique<CMP_CPB_TYPE_B>();
    auto cpb_short = std::make_unique<CMP_CPB_TYPE_A>();
    memset(cpb.get(), 0, sizeof *cpb);
    memset(cpb_short.get(), 0, sizeof *cpb_short);
    InflateHdr *work = lm->work;
    uint32_t checksum = checksum_init(r.format);
    uint64_t isize_base = 0;
    uint64_t capacity = 0;
    const uint64_t key = crb->RCSB;

    if (r.w.ch == CH_FIRST || r.w.ch == CH_ONLY) {
        start_stream(lm);
        if (r.w.ch == CH_FIRST) {
            if (!r.w.append) return;
            cmp_cpb_set_field(cpb.get(), CPB_TARGET_COUNT, 0);
            cmp_cpb_set_field(cpb.get(), CPB_PARTIAL_DDE_INDEX, 0);
            cmp_cpb_set_target(*cpb, 0, crb->target);
            // Slots still holding this key are released first, key 0 meaning free, so restarting a
            // stream does not leave two slots under one key.
            for (Local_State &slot : lm->slots->slots)
                if (slot.key == key) slot.key = 0;
            Local_State *free_slot = cmp_stream_slot(lm, 0);
            if (!free_slot || !free_slot->saved) return;
            free_slot->key = key;
        }
        if (!dde_capacity(r, crb->target, &capacity)) return;
    } else {
        get_cmp_cpb_from_memory(cop, crb, cpb.get());
        if (r.w.append) {
            const uint64_t count = cpb->values[CPB_TARGET_COUNT];
            if (count >= CPB_TARGET_MAX) {
                record(r, CC_TOO_MANY_TARGETS, 0, CE_REFUSED);
                return;
            }
            cmp_cpb_set_target(*cpb, (int32_t)count, crb->target);
            cmp_cpb_set_field(cpb.get(), CPB_TARGET_COUNT, count + 1);
        }
        Local_State *slot = cmp_stream_slot(lm, key);
        if (!slot || !slot->saved) return;
        // The work area belongs to the coprocessor, not to one stream, so the state saved under
        // this key is copied in before decoding goes on.
        memcpy(work, slot->saved, sizeof *work);
        // Checksum and byte total carry on from the values that the previous request left in the
        // CPB.
        checksum = (uint32_t)cpb->values[CPB_CHECKSUM];
        isize_base = cpb->values[CPB_TPBC];
        uint64_t total = 0;
        for (uint64_t k = 0; k <= cpb->values[CPB_TARGET_COUNT] && k <= CPB_TARGET_MAX; k++) {
            uint64_t size = 0;
            if (!dde_capacity(r, cmp_cpb_target(*cpb, (int32_t)k), &size)) return;
            total += size;
        }
        const uint64_t offset = cpb->values[CPB_NEXT_OUT_OFFSET];
        // A total of 4096 with offset 3000 leaves 1096; an offset at or past the total leaves 0
        // instead of wrapping.
        capacity = total > offset ? total - offset : 0;
    }

    // The output buffer is as large as the targets: past the engines' limit the request ends first.
    if (capacity > COP_MAX_AREA_BYTES && !PBIC_PA_check_area(r.pbic, crb, crb->target.address, capacity, true))
        return;
    // The extra byte keeps data() a valid address when capacity is 0.
    std::vector<uint8_t> output(capacity + 1);
    Buffers buffers;
    uint64_t source_length = 0;
    if (!DDE_malloc_buffer_and_read_from_memory(r.pbic, crb, &crb->source, &buffers.source, &source_length,
                                                1))
        return;
    if (get_debug_flag(DEBUG_CMP_DUMP) > 0) cmp_dump_data(buffers.source, source_length);

    uint32_t consumed = 0;
    uint64_t produced = 0;
    // With the ended flag already set nothing is decoded: consumed stays 0 and the whole source
    // counts as trailer bytes.
    bool ended = lm->ended != 0;
    if (!ended) {
        InflateOutput out{output.data(), (uint32_t)capacity, 0};
        const int32_t status =
            ParseInflate(r.csb, &lm->fixed, work, &out, buffers.source, (uint32_t)source_length, &consumed);
        // A negative position marks exhausted targets and has to be caught before the cast to an
        // unsigned count.
        if (out.position < 0) {
            record(r, CC_TARGET_EXHAUSTED, (uint32_t)work->stop_position, 0);
            mark_position(r);
            return;
        }
        produced = (uint64_t)out.position;
        checksum = checksum_add(r.format, checksum, output.data(), produced);
        if (status == INFLATE_ERROR) {
            // ParseInflate is given the status block and may have set a code there, which the
            // general one must not replace.
            if (r.csb->CC == 0) record(r, CC_INVALID_DATA, (uint32_t)work->stop_position, 0);
            mark_position(r);
            return;
        }
        ended = status == INFLATE_DONE;
    }

    if (ended) {
        lm->ended = 1;
        const uint32_t t = r.format == 1 ? 8 : 4;
        const uint64_t after = source_length - consumed;
        const uint32_t held = (uint32_t)work->trailer_count;
        // A trailer can be split over requests: with format 1, 3 bytes found here are kept and
        // counted as held, and 5 more are still needed from later input.
        if (after + held < t) {
            memcpy(work->trailer + held, buffers.source + consumed, after);
            work->trailer_count = (int32_t)(held + after);
            work->trailer_partial = 1;
        } else {
            uint8_t trailer[8];
            memcpy(trailer, work->trailer, held);
            memcpy(trailer + held, buffers.source + consumed, t - held);
            work->trailer_partial = 0;
            work->trailer_count = 0;
            const uint32_t stop = (uint32_t)work->stop_position;
            // ISIZE is the total length modulo 2^32: 0xFFFFFFF0 earlier bytes plus 0x20 new ones
            // must read 0x10. It is tested before the checksum, so when both differ code 68 is
            // recorded.
            if (r.format == 1 && le32(trailer + 4) != (uint32_t)(isize_base + produced)) {
                record(r, CC_ISIZE_MISMATCH, stop, 0);
                return;
            }
            if (r.format >= 1 && r.format <= 3) {
                const uint32_t expected = r.format == 1 ? le32(trailer) : be32(trailer);
                if (expected != checksum) {
                    // Format 2 reports 67, while formats 1 and 3 report 66.
                    record(r, r.format == 2 ? CC_ADLER_MISMATCH : CC_CHECKSUM_MISMATCH, stop, 0);
                    return;
                }
            }
        }
    }

    if (get_debug_flag(DEBUG_CMP_DUMP) > 0) cmp_dump_data(output.data(), produced);
    // Output goes to memory only after the trailer check, so a mismatch leaves this request's
    // output unwritten. A lone request writes straight to its own target; the others go through
    // the target list in the CPB.
    if (r.w.ch == CH_ONLY) {
        if (!DDE_copy_buffer_to_memory(r.pbic, crb, &crb->target, output.data(), produced)) return;
    } else if (!write_target_list(r, *cpb, output.data(), produced)) {
        return;
    }

    if (r.w.ch == CH_LAST || r.w.ch == CH_ONLY) {
        const uint64_t tpbc = r.w.ch == CH_LAST ? cpb->values[CPB_TPBC] + produced : produced;
        if (r.w.ch == CH_LAST) mark_position(r);
        cmp_cpb_a_set_tpbc(cpb_short.get(), tpbc);
        // Completion is recorded only after the CPB write has succeeded, so a success status
        // implies that the byte total is in memory.
        if (write_cpb(r, cpb_short->image, CMP_CPB_SHORT_BYTES)) record(r, 0, (uint32_t)tpbc, CE_DONE);
        return;
    }
    mark_position(r);
    const uint64_t tpbc = r.w.ch == CH_MIDDLE ? cpb->values[CPB_TPBC] + produced : produced;
    // A following request reads these two fields back as isize_base and checksum.
    cmp_cpb_set_field(cpb.get(), CPB_TPBC, tpbc);
    cmp_cpb_set_field(cpb.get(), CPB_CHECKSUM, checksum);
    Local_State *slot = cmp_stream_slot(lm, key);
    if (!slot || !slot->saved) return;
    // The decoder state, with its count of held trailer bytes, is saved before the CPB and the
    // status report progress, so a continuing request finds it in the slot.
    memcpy(slot->saved, work, sizeof *work);
    if (write_cpb(r, cpb->image, CMP_CPB_BYTES)) record(r, 0, (uint32_t)tpbc, ended ? CE_ENDED : CE_GOES_ON);
}
