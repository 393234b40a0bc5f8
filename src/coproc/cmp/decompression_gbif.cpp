// The compression coprocessor as a client of the external-engine proxy: MMIO loads and stores of
// its register window, compression requests and single-request ("only") decompression requests,
// all reaching guest memory through the proxy.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "coproc/cmp/cop_cmp.h"
#include "coproc/cmp/gzip.h"
#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/gbif_proxy.h"
#include "coproc/gbif_utils.h"
#include "coproc/pbic.h"
#include "processor/records/mcm.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{
constexpr uint8_t CE_DONE = 0x20;
constexpr uint32_t CC_TARGET_EXHAUSTED = 13;
constexpr uint32_t CC_INVALID_DATA = 18;
constexpr uint32_t CC_CHECKSUM_MISMATCH = 66;
constexpr uint32_t CC_ADLER_MISMATCH = 67;
constexpr uint32_t CC_ISIZE_MISMATCH = 68;
constexpr uint64_t DDE_BYTES = 16;
constexpr int CCB_OFFSET = 48;
constexpr uint8_t CH_LAST = 1;
constexpr uint8_t CH_ONLY = 3;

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
    uint32_t guest_rbc;
};

bool in_window(const cmp_gbif_t *client, uint64_t address)
{
    return address >= client->start && address <= client->end && client->end - address >= 7;
}

uint64_t get_be(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}

uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reads the guest's CSB and parses the CCB; false when the CSB could not be read.
bool cmp_parse_crb_gbif(Request &r)
{
    parse_cop_request_info(r.engine, r.packet, &r.info);
    COP_CRB view{};
    memcpy(view.image, r.info.crb, sizeof r.info.crb);
    r.w = cmp_request_word(&view);
    memset(&r.status, 0, sizeof r.status);
    if (read_and_parse_csb_data(r.engine, &r.info, &r.status) != 0) return false;
    r.guest_rbc = r.status.RBC;
    parse_ccb_data(r.engine, &r.ccb, r.info.crb + CCB_OFFSET);
    return true;
}

// The bytes a source DDE names: its byte count, or the sum of its list's entries.
bool source_length(Request &r, const DDE_s &dde, uint64_t *length)
{
    *length = dde.byte_count;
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
    data.assign(length + 1, 0);
    data.resize(length + 1);
    if (!read_dde_data(r.engine, &r.info.source, &r.info, data.data(), 1, 0)) return false;
    data.resize(length);
    return true;
}

// Writes the status block, runs the completion method and returns the credit; 0.
int finish(Request &r)
{
    const int last = r.w.ch == CH_LAST || r.w.ch == CH_ONLY;
    if (build_and_write_CSB_data(r.engine, &r.info, &r.status, &r.ccb) == 0)
        do_completion_method(r.engine, &r.info, &r.status, &r.ccb, last);
    Engine_Decrement_Counter(r.engine, nullptr, (int32_t)r.info.channel);
    return 0;
}

int refuse_unread_csb(Request &r)
{
    Engine_Decrement_Counter(r.engine, nullptr, (int32_t)r.info.channel);
    return -1;
}

uint32_t client_format(uint8_t fmt)
{
    return fmt == 1 || fmt == 2 ? fmt : 0;
}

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

void mark_position(Request &r)
{
    r.status.CH = r.w.ch;
    r.status.CS = r.w.cs;
}

// Decodes an only request's source into its target.
void decompress_only(Request &r, Local_Memory *lm)
{
    // The stream starts afresh in the coprocessor's working record, cleared for reuse.
    lm->ended = 0;
    InflateInitialize(&lm->fixed);
    InflateHdrReset(lm->work);
    InflateHdr *work = lm->work;
    const uint32_t format = client_format(r.w.fmt);
    const uint64_t capacity = r.info.target.byte_count;
    std::vector<uint8_t> source;
    if (!read_source(r, source)) return;
    std::vector<uint8_t> output(capacity + 1, 0);
    InflateOutput out{output.data(), (uint32_t)capacity, 0};
    CSB_s codes{};
    uint32_t consumed = 0;
    const int32_t status =
        ParseInflate(&codes, &lm->fixed, work, &out, source.data(), (uint32_t)source.size(), &consumed);
    const uint32_t stop = (uint32_t)work->stop_position;
    if (codes.V) update_csb_fields(&r.status, codes.CC, codes.RBC, codes.AD, codes.CE);
    if (out.position < 0) {
        update_csb_fields(&r.status, CC_TARGET_EXHAUSTED, stop, 0, 0);
        mark_position(r);
        return;
    }
    const uint64_t produced = (uint64_t)out.position;
    if (status == INFLATE_ERROR) {
        if (r.status.CC == 0) update_csb_fields(&r.status, CC_INVALID_DATA, stop, 0, 0);
        mark_position(r);
        return;
    }
    if (status == INFLATE_DONE) {
        lm->ended = 1;
        const uint8_t *trailer = source.data() + consumed;
        const uint64_t after = source.size() - consumed;
        if (format == 1) {
            if (after < 8 || le32(trailer + 4) != (uint32_t)produced) {
                update_csb_fields(&r.status, after < 8 ? CC_CHECKSUM_MISMATCH : CC_ISIZE_MISMATCH, stop, 0,
                                  0);
                return;
            }
            if (le32(trailer) != (uint32_t)crc32_z(0, output.data(), produced)) {
                update_csb_fields(&r.status, CC_CHECKSUM_MISMATCH, stop, 0, 0);
                return;
            }
        } else if (format == 2) {
            if (after < 4 ||
                (uint32_t)get_be(trailer, 4) != (uint32_t)adler32_z(1, output.data(), produced)) {
                update_csb_fields(&r.status, CC_ADLER_MISMATCH, stop, 0, 0);
                return;
            }
        }
    }
    if (do_inbound_gbif_write(r.engine, &r.info, !r.info.at, r.info.target.address, produced, 0,
                              output.data()) != 0)
        return;
    CMP_CPB_TYPE_A cpb{};
    cmp_cpb_a_set_tpbc(&cpb, produced);
    update_csb_fields(&r.status, 0, stop + r.guest_rbc, 0, CE_DONE);
    do_inbound_gbif_write(r.engine, &r.info, !r.info.at, r.info.csb_address + 16, CMP_CPB_SHORT_BYTES, 0,
                          cpb.image);
}

cmp_gbif_t *client_of(void *record)
{
    return static_cast<cmp_gbif_t *>(record);
}
} // namespace

int cop_request_decompression(EngineState *engine, const uint8_t *packet)
{
    Request r{};
    r.engine = engine;
    r.packet = packet;
    if (!cmp_parse_crb_gbif(r)) return refuse_unread_csb(r);
    Local_Memory *lm = cmp_local_memory(engine->cop);
    if (!lm || !lm->work) return finish(r);
    if (r.w.ch == CH_ONLY)
        decompress_only(r, lm);
    else
        sim_warning(1,
                    "cop_request_decompression: requests of a stream spread over several requests are not "
                    "served through the proxy (CH %d)",
                    (int)r.w.ch);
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
    uint64_t value = 0;
    CMP_read_reg(nullptr, client->engine->cop, address - client->start, &value, 8);
    uint8_t bytes[8];
    cmp_store_be(bytes, 8, value);
    return send_outbound_read_response(client->engine, packet, 1, bytes) == 0 ? 0 : -1;
}

int cmp_mmio_store(void *record, uint8_t *packet)
{
    cmp_gbif_t *client = client_of(record);
    if (!client) return -1;
    EngineState *engine = client->engine;
    switch (gbif_get32(packet, gbif_off::TYPE)) {
    case GBIF_PKT_IN_WRITE_RESP:
        return handle_inbound_write_response(engine, packet);
    case GBIF_PKT_IN_READ_RESP:
        return handle_inbound_read_response(engine, packet);
    case GBIF_PKT_OUT_WRITE:
        break;
    default:
        return -1;
    }
    const uint32_t value = gbif_get32(packet, gbif_off::VALUE);
    int result = -1;
    if (value & GBIF_OUT_WRITE_CRB) {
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
            result = CMP_write_reg(nullptr, engine->cop, address - client->start, data, 8) ? 0 : -1;
        }
    }
    send_outbound_write_response(engine, packet, result == 0);
    return result;
}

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
    GenericMachine *machine = engine->cop->pbic->chip ? engine->cop->pbic->chip->machine : nullptr;
    const GBIF_Client_Desc desc{record, cmp_mmio_store, cmp_mmio_load};
    EngineState *connected = COP_connect_gbif_client(machine, COP_TYPE_CMP, (uint32_t)engine->number, &desc);
    if (!connected) {
        sim_error("cmp_register_gbif client failed to connect to gbif proxy for fc %d", engine->number);
        QUARN_FREE(record);
        return;
    }
    gbif_engine(connected)->owns_client_data = 1;
}
