// Combination of snoop responses: the local combination of one bus's record and the global
// combination with its retry rules, over plain arrays so that every path of the address phase
// shares them.
#pragma once

#include <cstdint>

// Response ids the bus itself interprets.
enum : uint32_t {
    RESP_RTY_RWITM = 0,
    RESP_RTY_NHPC = 1,
    RESP_RTY_LPC = 2,
    RESP_RTY_GEN = 3, // the generation-specific retry
    RESP_RTY_OTHER = 4,
    RESP_RETRY_LIMIT = 5, // below: retries
    RESP_EARLY_DATA = 5,
    RESP_NULL = 6,
    RESP_LPC_ACK = 7,
    RESP_L4ACK = 8,
    RESP_L3ACK = 9,
    RESP_L2ACK = 10,
    RESP_INVALID = 31,
    RESP_REJECT = 32,
    RESP_EXIST = 33,
};

// respAttrib bits the bus reads.
enum : uint8_t {
    RESP_ATTR_NOT_SOURCE = 0x01, // the response does not make its agent a data source
    RESP_ATTR_SETTLES = 0x08,    // settles without the retry rules
};

// Per-bus record flags: bit r for retry response r, and early data.
enum : uint16_t { BUS_REC_EARLY_DATA = 0x20 };

// The response vocabulary as the bus reads it.
struct BusRespVocab {
    const uint8_t *attrib; // one byte per response id
    uint32_t count;        // ids covered by attrib
    uint32_t l2_sl;        // RESP_L2_Sl
    uint32_t l3_sl;        // RESP_L3_Sl
};

// One bus's record as the combinations see it.
struct BusCombineRecord {
    const uint32_t *slots; // one response per agent
    uint32_t agents;
    uint32_t combined; // local combined response
    int16_t winner;    // -1 none
    uint16_t flags;
};

// Round-robin pointers and retry counters of one bus.
struct BusCombineState {
    uint32_t l2ack_ptr;
    uint32_t l3ack_ptr;
    uint32_t registered_cores;
    uint64_t *agent_retries; // per agent, may be null
};

struct BusModel;
// The vocabulary of a bus: its attribute table and the protocol's shared-last responses.
BusRespVocab Bus_resp_vocab(const BusModel *bus);

// Combines one record after its snoops returned. `early_data`: the transaction's combined
// flags already carry the early-data bit, so only the retry bits are gathered.
void Bus_combine_local(BusCombineRecord *record, bool early_data, const BusRespVocab *vocab,
                       BusCombineState *state);

// 1 when the retry rules call for a retry of request `breq` with flags F and combined c.
int Bus_retry_rules(uint16_t flags, uint32_t combined, uint16_t breq, const BusRespVocab *vocab);

struct BusGlobalResult {
    uint32_t combined;
    int16_t winning_bus; // -1 none
    uint16_t retry;
    uint16_t flags;       // OR of the records' flags
    bool retry_counted;   // a retry of the request id is counted
    bool invalid_warning; // INVALID combined for anything but DCLAIM
};

// Global combination over the records of the scope, in bus-number order (`bus_numbers`).
// `source` is the index of the source bus's record among them.
BusGlobalResult Bus_combine_global(const BusCombineRecord *records, const int16_t *bus_numbers,
                                   uint32_t count, uint32_t source, uint16_t breq, bool favor_local_resp,
                                   const BusRespVocab *vocab);

// Global step when an early-data claim was recorded (`claimed` by bus `claim_bus`): the records'
// flags are gathered and the claim stands, whatever the other buses answered.
BusGlobalResult Bus_combine_early(const BusCombineRecord *records, uint32_t count, uint32_t claimed,
                                  int16_t claim_bus);
