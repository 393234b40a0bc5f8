// Coprocessor requests: the host records built from a guest request block (CRB with its data
// descriptors, completion block, status block and parameter block), the request entry that
// icswx calls, the coprocessor search, the queueing on an engine, and the engine loop.
#pragma once

#include <cstdint>

struct COProcessorState;
struct CRB;
struct EngineState;
struct GenericMachine;
struct IOPDesc;

// Host data descriptor entry (guest form: 16 bytes, big-endian).
struct DDE_s {
    uint8_t indirect; // the address names a list of DDEs
    uint8_t count;    // DDEs in that list
    uint8_t index;
    uint32_t byte_count;
    uint64_t address;
};

// Host status block; image is the 16-byte guest form built when it is written or read.
struct CSB_s {
    uint8_t V, F, CH, CS;
    uint32_t CC;
    uint8_t CE;
    uint32_t RBC;
    uint64_t AD;
    uint8_t image[16];
};

// Host completion block: CA is the completion address divided by 8.
struct CCB_s {
    uint64_t CV;
    uint64_t CA;
    uint8_t CM;
};

constexpr int32_t CPB_DATA_BYTES = 4096;

// Host parameter block, filled by the engines.
struct CPB_s {
    uint8_t MODE, FDM, KS;
    uint32_t RTC;
    uint8_t *data; // the data area below
    uint8_t data_area[CPB_DATA_BYTES];
};

// Host request record of one coprocessor request.
struct COP_CRB {
    uint32_t PID;
    uint32_t LPID;
    uint8_t image[128];
    uint32_t CCW;
    uint8_t MSB;
    uint8_t CT;
    uint64_t RCSB; // CSB address
    uint8_t AT;    // the request's addresses are real addresses
    uint8_t M;
    uint8_t CCB_present;
    uint16_t bytes_4_5; // the 10-bit value of bytes 4-5
    uint16_t bytes_6_7;
    uint16_t source_first_half;
    DDE_s source;
    DDE_s target;
    uint32_t credit_channel;
    CSB_s *csb;
    CCB_s *ccb;
    CPB_s *cpb;
    COProcessorState *cop;
};

// Request kinds (directive bits 15-14).
constexpr uint32_t CCW_REQUEST_KIND_SHIFT = 14;
inline uint32_t cop_request_kind(uint32_t ccw)
{
    return (ccw >> CCW_REQUEST_KIND_SHIFT) & 3;
}

// The request entry: 0 queued, 1 busy, 2 rejected.
int Signal_Coprocessor_Kolm(IOPDesc *iop, CRB *request);
COP_CRB *copy_common_crb(IOPDesc *iop, CRB *request);
// Releases a host request record with its CSB, CCB and CPB records.
void free_common_crb(COP_CRB *crb);
COProcessorState *search_cop_in_chip(GenericMachine *machine, int32_t ct, uint32_t ccw);
int dispatch_CRB_to_COP(COProcessorState *cop, COP_CRB *crb);

void parse_dde(const uint8_t *bytes, DDE_s *dde);
void encode_dde(uint8_t *bytes, const DDE_s *dde);

void dump_crb(const COP_CRB *crb);
void dump_csb(const CSB_s *csb);
void dump_ccb(const CCB_s *ccb);
void dump_cpb(const CPB_s *cpb);

// The body of every engine job; never returns.
void COP_Advance_Job(void *engine);
// The utility request: CC 0 and V when CRB byte 7 is 0.
void cop_utility_functions(COProcessorState *cop, COP_CRB *crb);
// How many searches search_cop_in_chip has made (for tests of the entry order).
extern uint64_t cop_search_count;
