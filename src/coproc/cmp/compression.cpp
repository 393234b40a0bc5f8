// The compression work function: the source as one raw DEFLATE stream, with the trailer of the
// request's format.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "coproc/cmp/cop_cmp.h"
#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/pbic.h"
#include "coproc/pbic_mmu_pa.h"
#include "runtime/alloc.h"
#include "runtime/debug.h"
#include "runtime/message.h"

namespace
{
constexpr uint8_t CMP_CE_DONE = 0x20;

// Raw DEFLATE of the source into out; the bytes produced, or out's capacity when deflate did not
// finish (the partial stream and zero bytes then fill it).
uint64_t deflate_raw(const uint8_t *source, uint64_t length, std::vector<uint8_t> &out, uint64_t capacity)
{
    z_stream s;
    memset(&s, 0, sizeof s);
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return capacity;
    s.next_in = const_cast<Bytef *>(source);
    s.avail_in = (uInt)length;
    s.next_out = out.data();
    s.avail_out = (uInt)capacity;
    const int answer = deflate(&s, Z_FINISH);
    uint64_t produced = capacity;
    if (answer == Z_STREAM_END)
        produced = s.total_out;
    else
        sim_warning(
            1, "zlib-deflate has not returned Z_STREAM_END!The output buffer has to be big enough to fit the "
               "data.\n");
    deflateEnd(&s);
    return produced;
}
} // namespace

uint64_t cmp_compress_block(const uint8_t *source, uint64_t length, uint32_t format, uint8_t *out,
                            uint64_t capacity)
{
    std::vector<uint8_t> buffer(capacity + 1, 0);
    uint64_t produced = deflate_raw(source, length, buffer, capacity);
    uint8_t trailer[8] = {};
    const uint32_t t = cmp_trailer_length(format);
    if (format == 1) {
        store_value(trailer, (uint32_t)crc32_z(0, source, length));
        store_value(trailer + 4, (uint32_t)length);
    } else if (t == 4) {
        cmp_store_be(trailer, 4, adler32_z(1, source, length));
    }
    // The trailer goes after the stream, but never beyond the capacity: a stream that leaves
    // no room for it is reported like one that did not fit, with RBC = the capacity.
    const uint64_t fits = capacity - produced < t ? capacity - produced : t;
    memcpy(buffer.data() + produced, trailer, fits);
    produced += fits;
    memcpy(out, buffer.data(), produced);
    return produced;
}

void COP_Start_CMP_Compression(EngineState *engine, COP_CRB *crb)
{
    PBICState *pbic = engine->cop->pbic;
    const uint32_t fc = cmp_request_fc(crb);
    const uint32_t format = fc == 0 ? 3 : fc == 1 ? 4 : cmp_request_word(crb).fmt;
    // The output buffer is as large as the target: a direct target that memory does not hold ends
    // the request before a buffer of its size is made.
    const uint64_t capacity = crb->target.byte_count;
    if ((crb->target.count == 0 || capacity > COP_MAX_AREA_BYTES) &&
        !PBIC_PA_check_area(pbic, crb, crb->target.address, capacity, true))
        return;
    std::vector<uint8_t> out(capacity + 1, 0);

    uint8_t *source = nullptr;
    uint64_t length = 0;
    if (!DDE_malloc_buffer_and_read_from_memory(pbic, crb, &crb->source, &source, &length, 1)) {
        if (source) QUARN_FREE(source);
        return;
    }
    if (get_debug_flag(DEBUG_CMP_DUMP) > 0) cmp_dump_data(source, length);
    const uint64_t produced = cmp_compress_block(source, length, format, out.data(), capacity);
    QUARN_FREE(source);
    if (get_debug_flag(DEBUG_CMP_DUMP) > 0) cmp_dump_data(out.data(), produced);
    if (DDE_copy_buffer_to_memory(pbic, crb, &crb->target, out.data(), produced))
        UpdateCSB_byResult(crb->csb, 0, (uint32_t)produced, 0, CMP_CE_DONE);
}
