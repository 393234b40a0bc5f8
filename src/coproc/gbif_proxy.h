// The external-engine proxy: a client (an engine model outside the coprocessor framework) registers
// its data and two callbacks on one engine of a coprocessor created with the external-engine flag;
// the engine then forwards every request and every MMIO access of the coprocessor's window to it
// as packets, and the client reads and writes guest memory, delivers interrupt-queue entries and
// answers MMIO reads by handing packets back through the inbound entries.
#pragma once

#include <cstdint>

#include "coproc/pbic.h"

struct GenericMachine;
struct MCM;
struct MMAPIentry_s;

// A packet is a 288-byte record, zeroed before use; its type is the 32-bit value at offset 0.
// Multi-byte fields are in host order unless the field says big-endian.
constexpr int GBIF_PACKET_BYTES = 288;

enum : uint32_t {
    GBIF_PKT_IN_READ = 1,        // client: memory read
    GBIF_PKT_IN_READ_RESP = 2,   // framework: memory read answer
    GBIF_PKT_IN_WRITE = 3,       // client: memory write or interrupt entry
    GBIF_PKT_IN_WRITE_RESP = 4,  // framework: memory write answer
    GBIF_PKT_OUT_READ = 5,       // framework: MMIO read of the window
    GBIF_PKT_OUT_READ_RESP = 6,  // client: MMIO read answer
    GBIF_PKT_OUT_WRITE = 7,      // framework: CRB request or MMIO write
    GBIF_PKT_OUT_WRITE_RESP = 8, // client: write answer (ignored)
};

// The 32-bit value at 0x10 of a type 7 packet: 42 for a CRB request, 40 for an MMIO write.
constexpr uint32_t GBIF_OUT_WRITE_CRB = 0x02;
constexpr uint32_t GBIF_OUT_WRITE_NO_ANSWER = 0x04;
constexpr uint32_t GBIF_OUT_WRITE_CRB_VALUE = 42;
constexpr uint32_t GBIF_OUT_WRITE_MMIO_VALUE = 40;
// Flags of a type 3 write: the data is a 64-byte interrupt-queue entry.
constexpr uint32_t GBIF_IN_WRITE_INTERRUPT = 0x100;
// Flags of the type 2 and type 4 answers.
constexpr uint32_t GBIF_READ_RESP_OK = 0x5;
constexpr uint32_t GBIF_READ_RESP_FAILED = 0x40;
constexpr uint32_t GBIF_WRITE_RESP_OK = 0x10D;
constexpr uint32_t GBIF_WRITE_RESP_FAILED = 0x102;
// Most bytes a type 1 or type 3 packet carries.
constexpr int GBIF_MAX_DATA = 128;

// Packet field offsets.
namespace gbif_off
{
constexpr int TYPE = 0x00;
constexpr int ADDRESS = 0x08;     // types 1, 3, 5, 7; the request word of a CRB request
constexpr int FLAGS = 0x08;       // types 2, 4, 6, 8
constexpr int VALUE = 0x10;       // type 7 (42 or 40), type 5 (1); the flags of types 1 and 3
constexpr int OUT_TAG = 0x1C;     // type 7: tag of the answer
constexpr int OUT_SIZE = 0x1D;    // type 7: size
constexpr int OUT_DATA = 0x1F;    // type 7: value or CRB image
constexpr int RD_DONE_TAG = 0x18; // type 5
constexpr int RD_TAG = 0x19;      // type 5
constexpr int RD_SIZE = 0x1A;     // type 5
constexpr int RESP6_DONE = 0x0C;
constexpr int RESP6_FAILED = 0x10;
constexpr int RESP6_TAG = 0x18;
constexpr int RESP6_SIZE = 0x1A;
constexpr int RESP6_DATA = 0x1B;
constexpr int RESP8_TAG = 0x0C;
constexpr int RESP8_DONE = 0x0E;
constexpr int RESP8_FAILED = 0x10;
constexpr int IN_READ_PID = 0x14;
constexpr int IN_READ_LPID = 0x18;
constexpr int IN_READ_SIZE = 0x19;
constexpr int IN_READ_TAG = 0x1A;
constexpr int READ_RESP_TAG = 0x13;
constexpr int READ_RESP_SIZE = 0x16;
constexpr int READ_RESP_DATA = 0x17;
constexpr int IN_WRITE_PID = 0x18;
constexpr int IN_WRITE_LPID = 0x1C;
constexpr int IN_WRITE_SIZE = 0x1D;
constexpr int IN_WRITE_TAG = 0x1E;
constexpr int IN_WRITE_DATA = 0x20;
constexpr int WRITE_RESP_TAG = 0x0F;
} // namespace gbif_off

uint32_t gbif_get32(const uint8_t *packet, int offset);
uint64_t gbif_get64(const uint8_t *packet, int offset);
uint16_t gbif_get16(const uint8_t *packet, int offset);
void gbif_put32(uint8_t *packet, int offset, uint32_t value);
void gbif_put64(uint8_t *packet, int offset, uint64_t value);
void gbif_put16(uint8_t *packet, int offset, uint16_t value);

// A client's callbacks: (client data, packet) -> 0 on success. The request callback also receives
// the framework's answers to the client's own reads (type 2) and writes (type 4).
typedef int (*GBIF_Answer_Function)(void *answer_data, uint8_t *packet);

// What a client hands over when it connects.
struct GBIF_Client_Desc {
    void *data;
    GBIF_Answer_Function request;
    GBIF_Answer_Function mmio_read;
};

// The engine's connection state (EngineState::gbif).
struct GBIF_Engine {
    void *client_data;
    GBIF_Answer_Function request;
    GBIF_Answer_Function mmio_read;
    int32_t owns_client_data; // an in-simulator client's record, released with the engine
    COP_CRB *forwarding;      // the CRB being forwarded, during the request callback only
    struct {
        int32_t active;
        uint64_t address;
        int32_t size;
        void *destination;
        int32_t value_mode; // 1: a uint64_t value, 0: raw bytes
    } mmio;
    struct {
        int32_t active;
        uint64_t address;
        uint64_t length;
        uint8_t *destination;
    } inbound;
};

// A client is the engine it is connected to.
typedef EngineState GBIF_Client;

// Connects the client to engine number key of the flagged coprocessor of type ct found by
// search_cop_in_chip; the engine, or null.
EngineState *COP_connect_gbif_client(GenericMachine *machine, int32_t ct, uint32_t key,
                                     const GBIF_Client_Desc *desc);
void gbif_proxy_connect_client(EngineState *engine, const GBIF_Client_Desc *desc);
// The engine's connection state, made on first use; null without an engine.
GBIF_Engine *gbif_engine(EngineState *engine);
// Releases the engine's connection state (engine teardown).
void gbif_engine_free(EngineState *engine);

// Packets of types 3 (memory write), 6 (MMIO read answer) and 8 (write answer): 0 or -1.
int Engine_Inbound_Write(EngineState *engine, PBICState *pbic, uint8_t *packet, GBIF_Answer_Function answer,
                         void *answer_data);
// Packets of type 1 (memory read), answered with a type 2 packet: 0 or -1.
int Engine_Inbound_Read(PBICState *pbic, uint8_t *packet, GBIF_Answer_Function answer, void *answer_data);

// Declares a coprocessor window [start, end] served by the engine's external engine.
void gbif_MemMap_Define(MCM *chip, const char *name, uint64_t start, uint64_t end, EngineState *engine);
extern MMAPIentry_s G_MMAPI_GBIF;
// The window's device operations (instance: the window record), for tests.
int gbif_window_read(void *instance, uint64_t offset, uint64_t *value, int size);
int gbif_window_write(void *instance, uint64_t offset, uint64_t value, int size);
// The window record: the engine and the window's start address.
struct gbif_mmio_info_t {
    EngineState *engine;
    uint64_t start;
};

// The work function of an engine served by an external engine.
void start_gbif_proxy(EngineState *engine, COP_CRB *crb);
// The request word of a CRB request packet.
uint64_t gbif_request_word(const EngineState *engine, const COP_CRB *crb);
