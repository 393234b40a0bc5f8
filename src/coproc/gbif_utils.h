// Client-side utilities of the external-engine proxy for engine models inside the simulator: the
// request view of a CRB request packet, guest memory reads and writes through the proxy's inbound
// entries in 128-byte-bounded packets, DDE gathering, the CSB and CCB in their client form, the
// completion method, interrupt-queue entries and the answers to the proxy's packets.
#pragma once

#include <cstdint>

#include "coproc/cop.h"
#include "coproc/gbif_proxy.h"

struct EngineState;

// The request view of a type 7 CRB request packet.
struct cop_request_info_t {
    uint32_t channel; // request word bits 52-50: the credit channel
    uint32_t reserved;
    uint32_t not_hv;
    uint32_t problem_state;
    uint16_t fc;
    uint16_t pid;
    uint8_t lpid;
    uint64_t csb_address;
    uint32_t ccb_present;
    uint32_t at;
    uint32_t m;
    DDE_s source;
    DDE_s target;
    uint8_t crb[64];
};

struct csb_info_t {
    uint32_t V, F, CH;
    uint8_t CS, CC, CE;
    uint32_t RBC;
    uint64_t AD;
    uint8_t image[16];
};

struct ccb_info_t {
    uint64_t CV;
    uint64_t CA; // the completion address itself
    uint8_t last_only;
    uint8_t method;
    uint8_t raw[16];
};

// Interrupt-entry triggers.
enum : int { GBIF_TRIGGER_COMPLETION = 0, GBIF_TRIGGER_CSB_ERROR = 1, GBIF_TRIGGER_CCB_ERROR = 2 };

void parse_cop_request_info(EngineState *engine, const uint8_t *packet, cop_request_info_t *info);

// Memory through the proxy: 0, or the failing answer.
int do_inbound_gbif_read(EngineState *engine, const cop_request_info_t *info, int with_issuer,
                         uint64_t address, uint64_t length, uint8_t *destination);
int send_inbound_read(EngineState *engine, uint8_t *packet);
int handle_inbound_read_response(EngineState *engine, const uint8_t *packet);
int do_inbound_gbif_write(EngineState *engine, const cop_request_info_t *info, int with_issuer,
                          uint64_t address, uint64_t length, uint32_t flags, const uint8_t *source);
int handle_inbound_write_response(EngineState *engine, const uint8_t *packet);
// A client's handling of the framework's answers to its own reads (type 2) and writes (type 4);
// -1 for any other packet.
int gbif_memory_answer(EngineState *engine, const uint8_t *packet);
void do_write_imqe_data(EngineState *engine, const cop_request_info_t *info, const uint8_t *entry);

// Answers to the proxy's MMIO read (type 6) and request or MMIO write (type 8) packets.
int send_outbound_read_response(EngineState *engine, const uint8_t *request, int valid, const uint8_t *data);
int send_outbound_write_response(EngineState *engine, const uint8_t *request, int done);

// Gathers a DDE's data (a direct area, or one list level when lists are allowed): 1 read, 0 not.
int read_dde_data(EngineState *engine, const DDE_s *dde, const cop_request_info_t *info, uint8_t *destination,
                  int lists_allowed, int nested);

void parse_csb_data(EngineState *engine, csb_info_t *csb, const uint8_t *image);
void build_CSB_data(EngineState *engine, csb_info_t *csb, uint8_t *image);
// The first outcome recorded stays: later calls, and calls on a CSB read with V set, do nothing.
void update_csb_fields(csb_info_t *csb, uint32_t cc, uint32_t rbc, uint64_t ad, uint8_t ce);
int read_and_parse_csb_data(EngineState *engine, const cop_request_info_t *info, csb_info_t *csb);
int build_and_write_CSB_data(EngineState *engine, const cop_request_info_t *info, csb_info_t *csb,
                             const ccb_info_t *ccb);
void parse_ccb_data(EngineState *engine, ccb_info_t *ccb, const uint8_t *raw);
// 0, or -1 (an interrupt entry was sent, the completion value was not written, or method 2).
int do_completion_method(EngineState *engine, const cop_request_info_t *info, const csb_info_t *csb,
                         const ccb_info_t *ccb, int last);
void build_imqe_data(int trigger, const cop_request_info_t *info, const csb_info_t *csb,
                     const ccb_info_t *ccb, uint8_t *entry);
// Connects an in-simulator client whose record (allocated by the caller) the engine then owns: the
// engine connected, or null with the record released.
EngineState *gbif_connect_own_client(EngineState *engine, int32_t ct, uint32_t key, void *record,
                                     GBIF_Answer_Function request, GBIF_Answer_Function mmio_read);

void build_and_write_imqe_data(EngineState *engine, int trigger, const cop_request_info_t *info,
                               const csb_info_t *csb, const ccb_info_t *ccb);
