// One request of the symmetric crypto engine as its functions see it: the parsed CPB header and
// the CPB, data and status accesses they share.
#pragma once

#include <cstdint>
#include <vector>

struct COP_CRB;
struct DDE_s;
struct EngineState;
struct PBICState;

// FDM bits.
constexpr uint8_t FDM_INTERMEDIATE = 0x01;
constexpr uint8_t FDM_CONTINUATION = 0x02;
constexpr uint8_t FDM_ENCRYPT = 0x80;

// Status codes of the engine.
constexpr uint32_t SYM_CC_DONE = 0;
constexpr uint32_t SYM_CC_BLOCK_LENGTH = 3;
constexpr uint32_t SYM_CC_INVALID = 8;
constexpr uint32_t SYM_CC_TARGET_SHORT = 13;

// The debug category of the engine's hex dumps.
constexpr int DEBUG_SYM_CRYPTO_DUMP = 196;

struct SymRequest {
    EngineState *engine;
    COP_CRB *crb;
    PBICState *pbic;
    uint64_t cpb; // guest address of the CPB: CSB address + 16
    uint8_t mode, fdm, ks, ds, pad_value;
    uint32_t rtc;
    uint32_t fc;

    uint8_t pad_rule() const { return (fdm >> 4) & 3; }
    bool encrypt() const { return fdm & FDM_ENCRYPT; }
    // CPB and data accesses; each fails with AT clear.
    bool cpb_read(uint64_t offset, uint8_t *buffer, uint64_t length) const;
    bool cpb_write(uint64_t offset, const uint8_t *buffer, uint64_t length) const;
    // A DDE taken as one direct area of its byte count.
    bool read_direct(const DDE_s &dde, std::vector<uint8_t> &data) const;
    bool write_direct(const DDE_s &dde, const uint8_t *data, uint64_t length) const;
    void status(uint32_t cc) const;
};

// Extends data to a multiple of block by the pad rule, starting from the pad value.
void sym_pad(std::vector<uint8_t> &data, uint64_t block, uint8_t rule, uint8_t pad_value);
// Hex dump of engine values when category 196 is on.
void sym_dump(const uint8_t *bytes, uint64_t length);

void sym_hash_sha(const SymRequest &request);
void sym_hash_md5(const SymRequest &request);
void sym_aes_hmac(const SymRequest &request);
