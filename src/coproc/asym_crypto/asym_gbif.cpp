// The asymmetric engine as a client of the external-engine proxy: it serves CRB request packets
// with the operand model and arithmetic of the in-process engine, reaching guest memory only
// through the proxy, and writes the status block, runs the completion method and returns the
// credit itself.
#include "coproc/host_crypto.h"

#include <vector>

#include "coproc/asym_crypto/asym_crypto.h"
#include "coproc/asym_crypto/asym_ops.h"
#include "coproc/completion.h"
#include "coproc/cop_table.h"
#include "coproc/gbif_proxy.h"
#include "coproc/gbif_utils.h"
#include "coproc/pbic.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{
// Codes that get_aac_cpb_gbif and serve put into the status block: 64 when the operand area cannot
// be read, 8 when the acceptance check refuses, and the others from serve.
constexpr uint32_t CC_DONE = 0;
constexpr uint32_t CC_WRITE_FAILED = 5;
constexpr uint32_t CC_REFUSED = 8;
constexpr uint32_t CC_NO_OPERANDS = 64;
constexpr uint32_t CC_RESULT_TOO_LONG = 255;

// The client record: only its third word is used.
struct acc_gbif_t {
    uint64_t unused[2];
    EngineState *engine;
};

// The state of one packet, living on the stack of get_aac_cpb_gbif. The group and lengths are
// derived once from the parsed info, so the check and the computation use the same layout.
struct Request {
    EngineState *engine;
    cop_request_info_t info;
    csb_info_t status;
    AsymLengths lengths;
    int group;
};

// The proxy's counterpart of the in-process reader. AT does not refuse the read here; its inverse
// is passed on with the request. The proxy call returns 0 on success, which becomes true.
bool read_memory(void *context, uint64_t address, uint8_t *buffer, uint64_t length)
{
    Request *r = static_cast<Request *>(context);
    return do_inbound_gbif_read(r->engine, &r->info, !r->info.at, address, length, buffer) == 0;
}

// The operand area is found from the CSB address of the parsed request. On failure the warning
// names the first operand that could not be read.
bool read_operands(Request &r, int group, AsymValues *values)
{
    const uint64_t area = r.info.csb_address + ASYM_OPERAND_AREA_OFFSET;
    const int failed = asym_read_operands(read_memory, &r, area, group, r.lengths, values);
    if (failed < 0) return true;
    asym_warn_unread(group, failed, r.lengths, area);
    return false;
}

// The client's own acceptance check: groups 1, 2, 3 and 7 with their operand tests.
bool accepted(Request &r)
{
    const uint32_t fc = r.info.fc;
    const int group = r.group;
    // The range is tested together with the group, so codes above 20 and groups 4 to 6 and 8 to 13
    // are refused. Code 20 belongs to group 2 and passes, and asym_integer_test takes it without
    // conditions.
    if (fc > ASYM_MAX_FC || !(group == 1 || group == 2 || group == 3 || group == 7)) {
        sim_warning(1, "ASC: pre-condition Error fn not support. fn = [0x%04x]", fc);
        return false;
    }
    AsymValues values;
    // These values are freed on return; serve reads the operands again for the computation.
    if (!read_operands(r, group, &values)) return false;
    if (group == 7) return true;
    const bool three = group == 1;
    return asym_integer_test(fc, values[0], three ? values[1] : nullptr, three ? values[2] : values[1]);
}

// Writes M right-aligned into a block of the Result's byte length at the target; true written.
bool write_result(Request &r, const BIGNUM *M)
{
    // Here the block has the byte length of the Result, not of its slot: for 521 bits 66 bytes are
    // written at the target, where the in-process engine writes 80. The extra byte of the vector
    // keeps it non-empty for length 0.
    const uint32_t length = r.lengths.bytes(COL_RESULT);
    std::vector<uint8_t> block(length + 1, 0);
    ConvertBn2bin(M, block.data(), length);
    return do_inbound_gbif_write(r.engine, &r.info, !r.info.at, r.info.target.address, length, 0,
                                 block.data()) == 0;
}

// Must run after accepted, which limits the groups to 1, 2, 3 and 7. It reports its outcome
// through r.status, and the caller writes that to guest memory.
void serve(Request &r)
{
    const uint32_t fc = r.info.fc;
    const unsigned long target = (unsigned long)r.info.target.address;
    AsymValues values;
    if (!read_operands(r, r.group, &values)) {
        if (r.group == 7) update_csb_fields(&r.status, CC_DONE, 0, 0, 0);
        return;
    }
    AsymContext c;
    if (!c.ctx || !c.M) return;
    // The CRT path is kept apart because its rules differ: asym_compute has an operation for every
    // code of group 7, and a failed write is answered with a warning and CC_DONE.
    if (r.group == 7) {
        asym_compute(fc, values, c.M, c.ctx);
        // A result longer than its length does not fit the block: refused like the other paths.
        if ((uint32_t)BN_num_bytes(c.M) > r.lengths.bytes(COL_RESULT)) {
            sim_warning(1, "ASC: operate#1 Error writing to target data address. [0x%016lX]", target);
            update_csb_fields(&r.status, CC_RESULT_TOO_LONG, 0, 0, 0);
            return;
        }
        if (!write_result(r, c.M))
            sim_warning(1, "ASC: operate7 error writing to target address. [0x%016lX]", target);
        update_csb_fields(&r.status, CC_DONE, 0, 0, 0);
        return;
    }
    // Among the accepted codes this is reached by 20, which has a group but no operation. The
    // request then ends with CC_DONE and the target is left alone.
    if (!asym_compute(fc, values, c.M, c.ctx)) {
        sim_warning(1, "ASC: do not support the CD[0x%x], WRITE back just for non-loop", fc);
        update_csb_fields(&r.status, CC_DONE, 0, 0, 0);
        return;
    }
    const bool three = r.group == 1;
    // The rows that serve groups 1, 2 and 3 have the same length for N and the Result, so the two
    // limits are equal in value. The group decides which warning is printed.
    const uint32_t limit = r.lengths.bytes(three ? COL_RESULT : COL_N);
    if ((uint32_t)BN_num_bytes(c.M) > limit) {
        if (three)
            sim_warning(1, "ASC: operate#1 Error writing to target data address. [0x%016lX]", target);
        else
            sim_warning(1, "ASC: operate#2_6 Error writing to target data address. [0x%016lX]", target);
        update_csb_fields(&r.status, CC_RESULT_TOO_LONG, 0, 0, 0);
        return;
    }
    // The length test above has to come first: ConvertBn2bin refuses a number that does not fit,
    // and the block would go out as zeros.
    if (write_result(r, c.M)) {
        update_csb_fields(&r.status, CC_DONE, 0, 0, 0);
        return;
    }
    sim_warning(1, "ASC: operate#1 Error writing to target data address. [0x%016lX]", target);
    if (three) update_csb_fields(&r.status, CC_WRITE_FAILED, 0, 0, 0);
}

// The proxy hands back the record given at registration; a null record gives a null engine.
EngineState *engine_of(void *record)
{
    return record ? static_cast<acc_gbif_t *>(record)->engine : nullptr;
}
} // namespace

// Takes one CRB packet from parsing to the returned credit. Refusals and failures are told to the
// guest in the status block, so the return value is 0 on every path.
int get_aac_cpb_gbif(EngineState *engine, const uint8_t *packet)
{
    Request r{};
    r.engine = engine;
    // Must come first: the function code, the CRB bytes and the CSB address used below are filled
    // in by the parser.
    parse_cop_request_info(engine, packet, &r.info);
    r.group = asym_group(r.info.fc);
    r.lengths = asym_lengths(r.info.crb[17], r.info.fc);
    const uint64_t area = r.info.csb_address + ASYM_OPERAND_AREA_OFFSET;
    std::vector<uint8_t> scratch(ASYM_OPERAND_AREA_BYTES);
    // Probes all 4064 bytes before any operand is looked at, so an unreadable area gives
    // CC_NO_OPERANDS even if the group's own operands could be read.
    if (do_inbound_gbif_read(engine, &r.info, !r.info.at, area, scratch.size(), scratch.data()) != 0) {
        sim_warning(1, "get_aac_cpb_gbif: error in reading CPB from MEM[0x%016lX]", (unsigned long)area);
        sim_warning(1, "AsymmetricCrypto gbif: Get cpb Error!");
        update_csb_fields(&r.status, CC_NO_OPERANDS, 0, 0, 0);
    } else if (!accepted(r)) {
        update_csb_fields(&r.status, CC_REFUSED, 0, 0, 0);
    } else {
        serve(r);
    }
    // The completion method runs after the status block is in memory, and not at all if that write
    // failed. Otherwise the guest could be told of a completion before its status is there.
    if (build_and_write_CSB_data(engine, &r.info, &r.status, nullptr) == 0)
        do_completion_method(engine, &r.info, &r.status, nullptr, 0);
    // The credit goes back for every request, refused ones included, so that the channel does not
    // run short.
    Engine_Decrement_Counter(engine, nullptr, (int32_t)r.info.channel);
    return 0;
}

// This client has no readable registers: a read is answered with length 0 and no data, and the
// return value is -1 for any packet.
int asym_outbound_read(void *record, uint8_t *packet)
{
    if (gbif_get32(packet, gbif_off::TYPE) == GBIF_PKT_OUT_READ) {
        sim_warning(1, "asym_gbif:asym_outbound_read: Not Supported.");
        send_outbound_read_response(engine_of(record), packet, 0, nullptr);
    }
    return -1;
}

int asym_outbound_write(void *record, uint8_t *packet)
{
    EngineState *engine = engine_of(record);
    switch (gbif_get32(packet, gbif_off::TYPE)) {
    case GBIF_PKT_OUT_WRITE: {
        const uint32_t value = gbif_get32(packet, gbif_off::VALUE);
        // The CRB bit in the value word marks a request packet. The request is served to its end
        // before the write is answered, so its status block is handled before the response goes
        // out.
        if (value & GBIF_OUT_WRITE_CRB) {
            const int d = get_aac_cpb_gbif(engine, packet);
            send_outbound_write_response(engine, packet, d == 0);
            return d;
        }
        if (!(value & GBIF_OUT_WRITE_NO_ANSWER))
            sim_warning(1, "outbound_write for asym-engine. UNSUPPORTED TYPE: MMIO Store");
        send_outbound_write_response(engine, packet, 0);
        return -1;
    }
    // Packet types other than a write are passed to the memory answer handler, whose return value
    // is handed on.
    default:
        return gbif_memory_answer(engine, packet);
    }
}

void acc_register_gbif(EngineState *engine)
{
    acc_gbif_t *record =
        (acc_gbif_t *)quarn_zalloc(sizeof(acc_gbif_t), sizeof(acc_gbif_t), "acc_gbif_t", __FILE__, __LINE__);
    if (!record) {
        sim_error("acc_register_gbif: cannot allocate memory");
        return;
    }
    // Set before the connection is made, since both callbacks find their engine through this
    // record. The proxy keeps passing the record to them, so it has to stay allocated while the
    // client is connected.
    record->engine = engine;
    if (!gbif_connect_own_client(engine, COP_TYPE_ASYM_CRYPTO, 0, record, asym_outbound_write,
                                 asym_outbound_read))
        sim_error("asym_register_gbif client failed to connect to gbif proxy");
}
