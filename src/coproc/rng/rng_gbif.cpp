// The random-number engine as a client of the external-engine proxy: it serves CRB request packets
// with the generator model, writes the bytes and the status block through the proxy, runs the
// completion method and returns the credit.
#include <cstring>

#include "coproc/completion.h"
#include "coproc/cop_table.h"
#include "coproc/gbif_proxy.h"
#include "coproc/gbif_utils.h"
#include "coproc/pbic.h"
#include "coproc/rng/rng.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{
// Answers request packets from the proxy with random bytes. rng_register_gbif connects a small
// record that leads the callbacks back to the engine. A CRB write then passes through serve, which
// checks the request, writes the data, writes the status block, runs the completion and returns
// the credit, in that order. The response to the packet goes out last and tells whether the data
// write succeeded.
constexpr uint32_t CC_DONE = 0;
constexpr uint32_t CC_TARGET_TOO_SMALL = 13;
constexpr uint32_t CC_WRITE_FAILED = 86;
constexpr uint8_t CE_WRITE_FAILED = 96;
constexpr int CCB_OFFSET = 48;

struct rng_data_t {
    EngineState *engine;
};

// A null record yields a null engine.
EngineState *engine_of(void *record)
{
    return record ? static_cast<rng_data_t *>(record)->engine : nullptr;
}

// Serves one CRB request packet; false when the write of the random bytes failed.
bool serve(EngineState *engine, const uint8_t *packet)
{
    cop_request_info_t info;
    parse_cop_request_info(engine, packet, &info);
    csb_info_t status{};
    bool write_failed = false;
    // If the status block cannot be read, nothing is generated or reported in memory, yet the
    // credit still goes back and the result is true.
    if (read_and_parse_csb_data(engine, &info, &status) == 0) {
        ccb_info_t ccb;
        parse_ccb_data(engine, &ccb, info.crb + CCB_OFFSET);
        // Tested before the function code, so a target of 4 bytes ends with code 13 even when fc
        // is not 0.
        if (info.target.byte_count < RNG_OUTPUT_BYTES) {
            update_csb_fields(&status, CC_TARGET_TOO_SMALL, 0, 0, 0);
        } else if (info.fc != 0) {
            // Other function codes complete as done without writing any data.
            update_csb_fields(&status, CC_DONE, 0, 0, 0);
        } else {
            uint8_t bytes[RNG_OUTPUT_BYTES] = {};
            rnd_generate(bytes, RNG_OUTPUT_BYTES * 8);
            const uint64_t target = info.target.address;
            if (do_inbound_gbif_write(engine, &info, !info.at, target, RNG_OUTPUT_BYTES, 0, bytes) != 0) {
                write_failed = true;
                // The status carries the target address that could not be written.
                update_csb_fields(&status, CC_WRITE_FAILED, 0, target, CE_WRITE_FAILED);
            } else {
                update_csb_fields(&status, CC_DONE, 0, 0, 0);
            }
        }
        // Completion is signalled only after the status block has been written, so whoever it
        // notifies can find the result there.
        if (build_and_write_CSB_data(engine, &info, &status, &ccb) == 0)
            do_completion_method(engine, &info, &status, &ccb, (int)status.CH);
    }
    // Runs on every path, because each request holds a credit on its channel.
    Engine_Decrement_Counter(engine, nullptr, (int32_t)info.channel);
    return !write_failed;
}
} // namespace

int rng_outbound_read(void *, uint8_t *packet)
{
    if (gbif_get32(packet, gbif_off::TYPE) == GBIF_PKT_OUT_READ)
        sim_error("rng_gbif:rng_outbound_read: MMIO Loads are Not supported for RNG");
    else
        sim_error("rng_gbif:rng_outbound_read: ! GBIF_PKT_F_OUT_R_REQ ");
    return -1;
}

int rng_outbound_write(void *record, uint8_t *packet)
{
    EngineState *engine = engine_of(record);
    switch (gbif_get32(packet, gbif_off::TYPE)) {
    case GBIF_PKT_OUT_WRITE: {
        const uint32_t value = gbif_get32(packet, gbif_off::VALUE);
        if (value & GBIF_OUT_WRITE_CRB) {
            const bool written = serve(engine, packet);
            send_outbound_write_response(engine, packet, written);
            // The packet counts as handled even when the data write failed; that outcome travels
            // in the response.
            return 0;
        }
        if (!(value & GBIF_OUT_WRITE_NO_ANSWER))
            sim_error("rng_gbif:rng_outbound_read: MMIO Stores are Not supported for RNG");
        return -1;
    }
    default:
        return gbif_memory_answer(engine, packet);
    }
}

void rng_register_gbif(EngineState *engine)
{
    rng_data_t *record =
        (rng_data_t *)quarn_zalloc(sizeof(rng_data_t), sizeof(rng_data_t), "rng_data_t", __FILE__, __LINE__);
    if (!record) {
        sim_error("rng_register_gbif: cannot allocate memory");
        return;
    }
    // The callbacks receive this record on each packet, so it must outlive the connection.
    record->engine = engine;
    if (!gbif_connect_own_client(engine, COP_TYPE_RNG, 0, record, rng_outbound_write, rng_outbound_read))
        sim_error("rng_register_gbif client failed to connect to gbif proxy");
}
