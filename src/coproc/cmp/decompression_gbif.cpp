// The compression coprocessor as a client of the external-engine proxy: MMIO loads and stores of
// its register window, compression requests, and decompression requests with their sequence check,
// stream slots and CPB target list, all reaching guest memory through the proxy.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "coproc/cmp/cop_cmp.h"
#include "coproc/cmp/gzip.h"
#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/gbif_proxy.h"
#include "coproc/gbif_utils.h"
#include "coproc/pbic.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{
// Completion codes (CC) and flags (CE) that this unit writes into the CSB. update_csb_fields takes
// them in the order CC, RBC, AD, CE, so a bare 0 in a call has to be read by its position.
constexpr uint8_t CE_DONE = 0x20;
constexpr uint32_t CC_TARGET_EXHAUSTED = 13;
constexpr uint32_t CC_INVALID_DATA = 18;
constexpr uint32_t CC_CHECKSUM_MISMATCH = 66;
constexpr uint32_t CC_ADLER_MISMATCH = 67;
constexpr uint32_t CC_ISIZE_MISMATCH = 68;
// Entries of a DDE list lie back to back, so entry i is read at the list address plus 16 * i;
// entry 3 is at +48.
constexpr uint64_t DDE_BYTES = 16;
constexpr int CCB_OFFSET = 48;
constexpr uint32_t CC_TOO_MANY_TARGETS = 14;
constexpr uint32_t CC_NESTED_LIST = 31;
constexpr uint32_t CC_STREAM_ENDED = 64;
constexpr uint8_t CE_GOES_ON = 0xA0;
constexpr uint8_t CE_ENDED = 0x00;
constexpr uint8_t CE_REFUSED = 0x02;
constexpr uint64_t CPB_TARGET_MAX = 3;
// CH gives a request's place in its stream, with one bit for last and one for first, so 3 is a
// stream that fits in a single request. The value 0 has no constant here and means a request in
// the middle.
constexpr uint8_t CH_LAST = 1;
constexpr uint8_t CH_FIRST = 2;
constexpr uint8_t CH_ONLY = 3;

// The client record the proxy hands back to the load and store callbacks. It is the sole link from
// a packet to the engine and its register window.
struct cmp_gbif_t {
    uint64_t start;
    uint64_t end; // inclusive
    EngineState *engine;
};

// A request packet in the kind's terms, with the guest's CSB and the CCB.
struct Request {
    EngineState *engine;
    const uint8_t *packet;
    cop_request_info_t info;
    CmpRequestWord w;
    csb_info_t status;
    ccb_info_t ccb;
    // The RBC the guest's CSB held on arrival. It is kept apart because update_csb_fields
    // overwrites status.RBC, while the endings of first and only requests still add it to the stop
    // position.
    uint32_t guest_rbc;
};

// True when the eight bytes at address all lie within the window. The distance to the inclusive
// end is taken by subtraction, so nothing overflows near the top of the address space. With an end
// of 0x1FFF, address 0x1FF8 leaves 7 and passes, while 0x1FF9 leaves 6 and fails.
bool in_window(const cmp_gbif_t *client, uint64_t address)
{
    return address >= client->start && address <= client->end && client->end - address >= 7;
}

// Assembles n big-endian bytes, n at most 8: the bytes 12 34 (hex) give 0x1234.
uint64_t get_be(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}

// Little-endian, as the gzip trailer stores its CRC and length. Each byte is widened before the
// shift so that the top byte cannot run into a sign bit.
uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reads the guest's CSB and parses the CCB; false when the CSB could not be read.
bool cmp_parse_crb_gbif(Request &r)
{
    parse_cop_request_info(r.engine, r.packet, &r.info);
    // cmp_request_word wants a COP_CRB, so the raw CRB bytes are laid into a temporary one whose
    // other fields stay zero.
    COP_CRB view{};
    memcpy(view.image, r.info.crb, sizeof r.info.crb);
    r.w = cmp_request_word(&view);
    memset(&r.status, 0, sizeof r.status);
    // The sequence check and the final status both build on the guest's CSB. Without it the
    // request cannot be judged, and the callers give back the credit and write no status.
    if (read_and_parse_csb_data(r.engine, &r.info, &r.status) != 0) return false;
    r.guest_rbc = r.status.RBC;
    parse_ccb_data(r.engine, &r.ccb, r.info.crb + CCB_OFFSET);
    return true;
}

// The bytes a source DDE names: its byte count, or the sum of its list's entries.
bool source_length(Request &r, const DDE_s &dde, uint64_t *length)
{
    *length = dde.byte_count;
    // A count of zero marks a direct DDE, whose own byte count is the answer. Otherwise the
    // address points to a list, and entries of 100, 50 and 6 bytes give 156.
    if (dde.count == 0) return true;
    uint64_t total = 0;
    for (uint32_t i = 0; i < dde.count; i++) {
        uint8_t bytes[DDE_BYTES];
        if (do_inbound_gbif_read(r.engine, &r.info, !r.info.at, dde.address + DDE_BYTES * i, DDE_BYTES,
                                 bytes))
            return false;
        DDE_s entry;
        parse_dde(bytes, &entry);
        total += entry.byte_count;
    }
    *length = total;
    return true;
}

// Gathers the source into data; false when it could not be read.
bool read_source(Request &r, std::vector<uint8_t> &data)
{
    uint64_t length = 0;
    if (!source_length(r, r.info.source, &length)) return false;
    // One spare byte keeps the buffer non-empty, so data() is a usable pointer even for a source
    // of length 0. The spare byte is trimmed off after the read.
    data.assign(length + 1, 0);
    data.resize(length + 1);
    if (!read_dde_data(r.engine, &r.info.source, &r.info, data.data(), 1, 0)) return false;
    data.resize(length);
    return true;
}

// Writes the status block, runs the completion method and returns the credit; 0.
int finish(Request &r)
{
    // The completion method is told whether this request closes its stream, which is so for a last
    // and for an only request.
    const int last = r.w.ch == CH_LAST || r.w.ch == CH_ONLY;
    // Completion is signalled after the status block has been written, and not if that write
    // fails, so the guest is not told to look at a status that did not arrive.
    if (build_and_write_CSB_data(r.engine, &r.info, &r.status, &r.ccb) == 0)
        do_completion_method(r.engine, &r.info, &r.status, &r.ccb, last);
    // The credit goes back whether or not the status could be written. Each accepted request must
    // pass here or through refuse_unread_csb exactly once, or the channel's count drifts.
    Engine_Decrement_Counter(r.engine, nullptr, (int32_t)r.info.channel);
    return 0;
}

// The ending for a request whose CSB could not be read: the credit is returned, but no status is
// written and no completion runs. The -1 makes cmp_mmio_store answer the packet as failed.
int refuse_unread_csb(Request &r)
{
    Engine_Decrement_Counter(r.engine, nullptr, (int32_t)r.info.channel);
    return -1;
}

// Maps the request's format to the ones handled here: 1 is checked with CRC-32 and a gzip trailer,
// 2 with Adler-32, and any other value becomes 0, which has no checksum or trailer.
uint32_t client_format(uint8_t fmt)
{
    return fmt == 1 || fmt == 2 ? fmt : 0;
}

// Compresses the gathered source in one step into a local buffer as large as the target, then
// writes what was produced to the target address. The success status is set after that write has
// worked; if reading or writing fails, the status fields go to finish as they were read.
int compress_request(EngineState *engine, const uint8_t *packet)
{
    Request r{};
    r.engine = engine;
    r.packet = packet;
    if (!cmp_parse_crb_gbif(r)) return refuse_unread_csb(r);
    const uint64_t capacity = r.info.target.byte_count;
    std::vector<uint8_t> source;
    if (read_source(r, source)) {
        std::vector<uint8_t> out(capacity + 1, 0);
        const uint64_t produced =
            cmp_compress_block(source.data(), source.size(), client_format(r.w.fmt), out.data(), capacity);
        if (do_inbound_gbif_write(engine, &r.info, !r.info.at, r.info.target.address, produced, 0,
                                  out.data()) == 0)
            update_csb_fields(&r.status, 0, (uint32_t)produced, 0, CE_DONE);
    }
    return finish(r);
}

// Records the request's CH and CS in the status. The next request of the stream is compared with
// these two values, so an ending that skips this call leaves the stream's earlier position
// standing.
void mark_position(Request &r)
{
    r.status.CH = r.w.ch;
    r.status.CS = r.w.cs;
}

// The sequence check of a request against the stream's status as the guest's CSB held it; false
// refuses the request (with the code recorded where the check gives one).
bool sequence_allowed(Request &r)
{
    // An only request depends on no earlier one, so whatever the CSB holds from before does not
    // matter.
    if (r.w.ch == CH_ONLY) return true;
    // A code of -1 means that the check refused without giving a reason; the status then keeps the
    // code it already had.
    int64_t code = -1;
    uint8_t ce = 0;
    if (cmp_sequence_check(r.status.CC, r.status.CH, r.status.CS, r.w, &code, &ce)) return true;
    if (code >= 0) update_csb_fields(&r.status, (uint32_t)code, 0, 0, ce);
    return false;
}

// Reads the 912-byte parameter block at the CSB address + 16 and decodes its fields.
bool get_cmp_cpb_from_memory_gbif(Request &r, CMP_CPB_TYPE_B *cpb)
{
    const uint64_t address = r.info.csb_address + 16;
    if (do_inbound_gbif_read(r.engine, &r.info, !r.info.at, address, CMP_CPB_BYTES, cpb->image) != 0) {
        sim_warning(1, "get_cmp_cpb_from_memory_gbif : error in reading CPB B from address 0x%016lX",
                    (unsigned long)address);
        return false;
    }
    // Decodes the fields into values in table order. From here on image and values must be changed
    // together, which cmp_cpb_set_field does.
    for (int32_t f = 0; f < CPB_FIELDS; f++)
        cpb->values[f] = cmp_cpb_get_field(cpb->image, f);
    return true;
}

// Adds this request's target to those carried in the parameter block. Once the count has reached
// CPB_TARGET_MAX it returns false and leaves the block untouched, and decompress reports
// CC_TOO_MANY_TARGETS.
bool cmp_cpb_append_target(const DDE_s &target, CMP_CPB_TYPE_B *cpb)
{
    const uint64_t count = cpb->values[CPB_TARGET_COUNT];
    if (count >= CPB_TARGET_MAX) return false;
    cmp_cpb_set_target(*cpb, (int32_t)count, target);
    cmp_cpb_set_field(cpb, CPB_TARGET_COUNT, count + 1);
    return true;
}

// Reads a DDE list into entries in list order. It stops at the first failed read, so entries may
// be partly filled when it returns false.
bool read_list(Request &r, const DDE_s &dde, std::vector<DDE_s> &entries)
{
    entries.resize(dde.count);
    for (uint32_t i = 0; i < dde.count; i++) {
        uint8_t bytes[DDE_BYTES];
        if (do_inbound_gbif_read(r.engine, &r.info, !r.info.at, dde.address + DDE_BYTES * i, DDE_BYTES,
                                 bytes))
            return false;
        parse_dde(bytes, &entries[i]);
    }
    return true;
}

// cmp_write_target_list knows nothing of the proxy and passes a void pointer to its callbacks.
// This carries the request through it, with the inflate stop position needed for the nested-list
// status.
struct TargetContext {
    Request *r;
    uint32_t stop;
};

bool list_of(void *context, const DDE_s &dde, std::vector<DDE_s> &entries)
{
    return read_list(*static_cast<TargetContext *>(context)->r, dde, entries);
}

bool write_memory(void *context, uint64_t address, const uint8_t *data, uint64_t length)
{
    Request &r = *static_cast<TargetContext *>(context)->r;
    return do_inbound_gbif_write(r.engine, &r.info, !r.info.at, address, length, 0, data) == 0;
}

// Called when an entry of a target list is itself a list. The stop position goes into AD here, and
// RBC keeps the guest's value, unlike the other error endings, which put the stop position into
// RBC.
void nested_list(void *context)
{
    TargetContext *c = static_cast<TargetContext *>(context);
    update_csb_fields(&c->r->status, CC_NESTED_LIST, c->r->guest_rbc, c->stop, 0);
}

// Scatters the produced bytes into the CPB's target list through the proxy.
bool write_target_list(Request &r, CMP_CPB_TYPE_B &cpb, const uint8_t *data, uint64_t length, uint32_t stop)
{
    TargetContext context{&r, stop};
    const CmpTargetIO io{&context, list_of, write_memory, nested_list,
                         "DDE count is bigger than partial sum of direct DDE byte Count"};
    return cmp_write_target_list(cpb, data, length, io);
}

// Adler-32 starts from 1 and CRC-32 from 0, as zlib expects of a first call.
uint32_t checksum_init(uint32_t format)
{
    return format == 2 ? 1 : 0;
}

// Extends a running checksum. Both zlib functions can go on from an earlier result, so a stream
// split over several requests gives the same sum as one piece, provided the value saved in the
// parameter block is passed back in.
uint32_t checksum_add(uint32_t format, uint32_t sum, const uint8_t *bytes, uint64_t length)
{
    if (format == 2) return (uint32_t)adler32_z(sum, bytes, length);
    if (format == 1) return (uint32_t)crc32_z(sum, bytes, length);
    return sum;
}

// The trailer check after the end of the stream: false with the code recorded.
bool trailer_matches(Request &r, uint32_t format, const uint8_t *trailer, uint64_t after, uint64_t isize,
                     uint32_t checksum, uint32_t stop)
{
    // The gzip trailer is the CRC in bytes 0 to 3 and the length in bytes 4 to 7. The length is
    // compared first, so when both differ the ISIZE code is reported. With fewer than 8 bytes
    // left, say 5, the length test is skipped and the checksum code is given, and nothing is read
    // past the source.
    if (format == 1) {
        // The stored length is modulo 2^32, hence the cast: a stream of 0x100000005 bytes must
        // carry 5.
        if (after >= 8 && le32(trailer + 4) != (uint32_t)isize) {
            update_csb_fields(&r.status, CC_ISIZE_MISMATCH, stop, 0, 0);
            return false;
        }
        if (after < 8 || le32(trailer) != checksum) {
            update_csb_fields(&r.status, CC_CHECKSUM_MISMATCH, stop, 0, 0);
            return false;
        }
    } else if (format == 2 && (after < 4 || (uint32_t)get_be(trailer, 4) != checksum)) {
        update_csb_fields(&r.status, CC_ADLER_MISMATCH, stop, 0, 0);
        return false;
    }
    return true;
}

// Puts the block back at the CSB address + 16, the place get_cmp_cpb_from_memory_gbif reads for
// the stream's next request.
bool write_parameter_block(Request &r, const uint8_t *image, uint64_t length)
{
    return do_inbound_gbif_write(r.engine, &r.info, !r.info.at, r.info.csb_address + 16, length, 0, image) ==
           0;
}

// One decompression request after its sequence check; every ending goes back to the caller, which
// writes the status.
void decompress(Request &r, Local_Memory *lm)
{
    const uint32_t format = client_format(r.w.fmt);
    const bool starts = r.w.ch == CH_FIRST || r.w.ch == CH_ONLY;
    // A stream is known by the address of its CSB, so its requests have to name the same CSB to
    // find their saved state again.
    const uint64_t key = r.info.csb_address;
    auto cpb = std::make_unique<CMP_CPB_TYPE_B>();
    memset(cpb.get(), 0, sizeof *cpb);
    InflateHdr *work = lm->work;
    uint32_t checksum = checksum_init(format);
    uint64_t isize_base = 0;
    uint64_t capacity = 0;

    if (starts) {
        // A new stream starts in the coprocessor's working record, cleared for reuse.
        lm->ended = 0;
        InflateInitialize(&lm->fixed);
        InflateHdrReset(work);
        capacity = r.info.target.byte_count;
        if (r.w.ch == CH_FIRST) {
            cmp_cpb_set_target(*cpb, 0, r.info.target);
            // Drops a slot still held by an earlier stream on the same CSB; otherwise a lookup by
            // this key could return the stale record. A key of 0 marks a slot as free, and that is
            // how the next lookup finds one.
            for (Local_State &slot : lm->slots->slots)
                if (slot.key == key) slot.key = 0;
            Local_State *free_slot = cmp_stream_slot(lm, 0);
            // If no slot is free, the request still runs, but its state cannot be saved and a
            // continuation will find no slot.
            if (free_slot && free_slot->saved) free_slot->key = key;
        }
    } else {
        get_cmp_cpb_from_memory_gbif(r, cpb.get());
        if (!cmp_cpb_append_target(r.info.target, cpb.get())) {
            update_csb_fields(&r.status, CC_TOO_MANY_TARGETS, 0, 0, CE_REFUSED);
            return;
        }
        Local_State *slot = cmp_stream_slot(lm, key);
        // Without the saved state the stream cannot go on, so the request ends with the status as
        // it stands.
        if (!slot || !slot->saved) return;
        // Inflation runs on the shared working record, and the slot is left alone until this
        // request succeeds. An ending on an error therefore keeps the state from the last good
        // request.
        memcpy(work, slot->saved, sizeof *work);
        checksum = (uint32_t)cpb->values[CPB_CHECKSUM];
        isize_base = cpb->values[CPB_TPBC];
        uint64_t total = 0;
        for (uint64_t k = 0; k <= cpb->values[CPB_TARGET_COUNT] && k <= CPB_TARGET_MAX; k++)
            total += cmp_cpb_target(*cpb, (int32_t)k).byte_count;
        // The current target may be partly filled by earlier requests, and those bytes are not
        // available again. Targets of 8192 bytes in total with an offset of 1000 leave 7192; the
        // clamp keeps the unsigned subtraction from wrapping.
        const uint64_t offset = cpb->values[CPB_NEXT_OUT_OFFSET];
        capacity = total > offset ? total - offset : 0;
    }

    std::vector<uint8_t> source;
    if (!read_source(r, source)) return;
    std::vector<uint8_t> output(capacity + 1, 0);
    uint64_t produced = 0;
    bool ended = lm->ended != 0;
    // Once the stream has ended there is nothing left to inflate, and the request goes on with
    // zero bytes produced.
    if (!ended) {
        InflateOutput out{output.data(), (uint32_t)capacity, 0};
        CSB_s codes{};
        uint32_t consumed = 0;
        const int32_t status =
            ParseInflate(&codes, &lm->fixed, work, &out, source.data(), (uint32_t)source.size(), &consumed);
        const uint32_t stop = (uint32_t)work->stop_position;
        if (codes.V) update_csb_fields(&r.status, codes.CC, codes.RBC, codes.AD, codes.CE);
        // A negative position reports that the output did not fit. This is tested after the
        // decoder's own codes were copied, so the exhausted code replaces them, and it returns
        // before any output reaches the guest.
        if (out.position < 0) {
            update_csb_fields(&r.status, CC_TARGET_EXHAUSTED, stop, 0, 0);
            mark_position(r);
            return;
        }
        produced = (uint64_t)out.position;
        // The sum must include this request's output before the trailer is compared with it.
        checksum = checksum_add(format, checksum, output.data(), produced);
        if (status == INFLATE_ERROR) {
            // A code already in the status is more specific and is kept; the general one fills in
            // when there is none.
            if (r.status.CC == 0) update_csb_fields(&r.status, CC_INVALID_DATA, stop, 0, 0);
            mark_position(r);
            return;
        }
        if (status == INFLATE_DONE) {
            lm->ended = 1;
            ended = true;
            // The trailer must follow the stream within this request's source.
            if (!trailer_matches(r, format, source.data() + consumed, source.size() - consumed,
                                 isize_base + produced, checksum, stop))
                return;
        }
    }
    // Read again outside the block because inflation may have been skipped; the record then still
    // holds the stop position loaded with the saved state.
    const uint32_t stop = (uint32_t)work->stop_position;

    if (r.w.ch == CH_ONLY) {
        if (do_inbound_gbif_write(r.engine, &r.info, !r.info.at, r.info.target.address, produced, 0,
                                  output.data()) != 0)
            return;
        // A finished stream needs no resume data, so the guest gets the short block with just the
        // processed byte count.
        CMP_CPB_TYPE_A short_cpb{};
        cmp_cpb_a_set_tpbc(&short_cpb, produced);
        update_csb_fields(&r.status, 0, stop + r.guest_rbc, 0, CE_DONE);
        write_parameter_block(r, short_cpb.image, CMP_CPB_SHORT_BYTES);
        return;
    }
    // On failure the slot and the guest's parameter block have not been updated, so both still
    // describe the stream before this request.
    if (!write_target_list(r, *cpb, output.data(), produced, stop)) return;
    mark_position(r);
    if (r.w.ch == CH_LAST) {
        // The total over the stream: 5000 bytes from earlier requests and 1200 from this one give
        // 6200, reported in the short block and in RBC.
        const uint64_t tpbc = cpb->values[CPB_TPBC] + produced;
        CMP_CPB_TYPE_A short_cpb{};
        cmp_cpb_a_set_tpbc(&short_cpb, tpbc);
        if (write_parameter_block(r, short_cpb.image, CMP_CPB_SHORT_BYTES))
            update_csb_fields(&r.status, 0, (uint32_t)tpbc, 0, CE_DONE);
        return;
    }
    // The data ended although the request was not marked as last. The guest learns this from CC
    // 64, and cmp_sequence_check refuses a continuation for as long as the CSB still holds that
    // code.
    const uint32_t code = ended ? CC_STREAM_ENDED : 0;
    const uint8_t ce = ended ? CE_ENDED : CE_GOES_ON;
    Local_State *slot = cmp_stream_slot(lm, key);
    if (r.w.ch == CH_FIRST) {
        update_csb_fields(&r.status, code, stop + r.guest_rbc, 0, ce);
        // The block was zeroed for a first request, so this output is the whole count so far.
        cmp_cpb_set_field(cpb.get(), CPB_TPBC, produced);
        cmp_cpb_set_field(cpb.get(), CPB_CHECKSUM, checksum);
        if (slot && slot->saved) memcpy(slot->saved, work, sizeof *work);
        write_parameter_block(r, cpb->image, CMP_CPB_BYTES);
        return;
    }
    const uint64_t tpbc = cpb->values[CPB_TPBC] + produced;
    cmp_cpb_set_field(cpb.get(), CPB_TPBC, tpbc);
    cmp_cpb_set_field(cpb.get(), CPB_CHECKSUM, checksum);
    if (!slot || !slot->saved) return;
    // The slot is brought up to date before the parameter block goes out. The two belong together:
    // the slot holds the decoder's state, the block the checksum, the count and the output
    // position.
    memcpy(slot->saved, work, sizeof *work);
    if (write_parameter_block(r, cpb->image, CMP_CPB_BYTES))
        update_csb_fields(&r.status, code, ended ? stop : (uint32_t)tpbc, 0, ce);
}

cmp_gbif_t *client_of(void *record)
{
    return static_cast<cmp_gbif_t *>(record);
}
} // namespace

// Runs one decompression request from parsing to completion. Once the CSB has been read, finish is
// reached on each path, so a refused request or an engine without stream storage still gets its
// status written and its credit returned.
int cop_request_decompression(EngineState *engine, const uint8_t *packet)
{
    Request r{};
    r.engine = engine;
    r.packet = packet;
    if (!cmp_parse_crb_gbif(r)) return refuse_unread_csb(r);
    Local_Memory *lm = cmp_local_memory(engine->cop);
    // The working record and the slots are allocated separately and may be missing even when lm
    // exists. The sequence check comes last because it can write a refusal code into the status.
    if (lm && lm->work && lm->slots && sequence_allowed(r)) decompress(r, lm);
    return finish(r);
}

int cmp_mmio_load(void *record, uint8_t *packet)
{
    cmp_gbif_t *client = client_of(record);
    if (!client || gbif_get32(packet, gbif_off::TYPE) != GBIF_PKT_OUT_READ) return -1;
    if (!(gbif_get32(packet, gbif_off::VALUE) & 1)) {
        sim_error("decompression_gbif:outbound_read: GBIF_PKT_F_OUT_R_REQ and !GBIF_OUT_RD_REQ_RAM_RE");
        return -1;
    }
    const uint64_t address = gbif_get64(packet, gbif_off::ADDRESS);
    const int length = packet[gbif_off::RD_SIZE];
    if (address % 8 != 0 || length != 8) {
        sim_warning(
            1,
            "cmp_mmio_load: CMP MMIO: Only 8 Byte aligned addresses with 8 Byte length supported. Address "
            "0x%016lX and length %d not supported",
            (unsigned long)address, length);
        return -1;
    }
    if (!in_window(client, address)) {
        sim_warning(
            1, "cmp_mmio_load: CMP MMIO: Could not find ddress 0x%016lX in CMP (start: 0x%016lX)  mmio space",
            (unsigned long)address, (unsigned long)client->start);
        return -1;
    }
    // Starts at zero so that the answer holds a defined value even if the register read does not
    // set one.
    uint64_t value = 0;
    CMP_read_reg(nullptr, client->engine->cop, address - client->start, &value, 8);
    uint8_t bytes[8];
    // The register value is a host integer, while the packet carries its bytes most significant
    // first.
    cmp_store_be(bytes, 8, value);
    return send_outbound_read_response(client->engine, packet, 1, bytes) == 0 ? 0 : -1;
}

int cmp_mmio_store(void *record, uint8_t *packet)
{
    cmp_gbif_t *client = client_of(record);
    if (!client) return -1;
    EngineState *engine = client->engine;
    // The proxy also uses this callback for packets that are not outbound writes; they are passed
    // on as answers to memory requests made from here.
    if (gbif_get32(packet, gbif_off::TYPE) != GBIF_PKT_OUT_WRITE) return gbif_memory_answer(engine, packet);
    const uint32_t value = gbif_get32(packet, gbif_off::VALUE);
    int result = -1;
    if (value & GBIF_OUT_WRITE_CRB) {
        // The function code sits in the upper half of the address, under the mask for this
        // coprocessor type: 0 compresses and 1 decompresses. Any other code leaves result at -1,
        // and the write is answered as failed.
        const uint32_t fc = (uint32_t)(gbif_get64(packet, gbif_off::ADDRESS) >> 32) &
                            cop_function_mask(get_cd_mask_n(COP_TYPE_CMP));
        if (fc == 0)
            result = compress_request(engine, packet);
        else if (fc == 1)
            result = cop_request_decompression(engine, packet);
    } else if (!(value & GBIF_OUT_WRITE_NO_ANSWER)) {
        const uint64_t address = gbif_get64(packet, gbif_off::ADDRESS);
        const int length = packet[gbif_off::OUT_SIZE];
        if (address % 8 != 0 || length != 8) {
            sim_warning(
                1,
                "cmp_mmio_store: CMP MMIO: Only writing 8 Byte aligned address with 8 Byte length supported. "
                "Address 0x%016lX and length %d not supported",
                (unsigned long)address, length);
        } else if (!in_window(client, address)) {
            sim_warning(1,
                        "cmp_mmio_store: CMP MMIO: Could not find ddress 0x%016lX in CMP (start: 0x%016lX) "
                        "mmio space",
                        (unsigned long)address, (unsigned long)client->start);
        } else {
            const uint64_t data = get_be(packet + gbif_off::OUT_DATA, 8);
            // CMP_write_reg returns nonzero on success, the opposite of the result convention
            // here.
            result = CMP_write_reg(nullptr, engine->cop, address - client->start, data, 8) ? 0 : -1;
        }
    }
    // Sent after the work is done, so a request's accesses to guest memory come before the answer
    // to the store that started it.
    send_outbound_write_response(engine, packet, result == 0);
    return result;
}

// Connects this engine to the proxy for the given window, whose end is inclusive. The record is
// allocated on the heap because the proxy passes it to the callbacks long after this function has
// returned.
void cmp_register_gbif(EngineState *engine, uint64_t start, uint64_t end)
{
    cmp_gbif_t *record =
        (cmp_gbif_t *)quarn_zalloc(sizeof(cmp_gbif_t), sizeof(cmp_gbif_t), "cmp_gbif_t", __FILE__, __LINE__);
    if (!record) {
        sim_error("cmp_register_gbif: cannot allocate memory");
        return;
    }
    record->start = start;
    record->end = end;
    record->engine = engine;
    if (!gbif_connect_own_client(engine, COP_TYPE_CMP, (uint32_t)engine->number, record, cmp_mmio_store,
                                 cmp_mmio_load))
        sim_error("cmp_register_gbif client failed to connect to gbif proxy for fc %d", engine->number);
}
