// The trace-driven traffic model ("Vuxoz"): text or binary traces of memory requests replayed into
// the timed cache hierarchy at core level (per hardware thread) or at L2 level (bus commands from
// each L2), through queues of fixed elements served by event-kernel jobs, until "End of trace file".
#pragma once

#include <cstdint>
#include <cstdio>

#include "processor/records/axd.h"
#include "runtime/utils.h"

struct GenericMachine;
struct PropertyList;
struct time_domain;
struct job_s;
struct CachesTop;
struct CacheTrans;
struct L2Cache;

enum : uint16_t { VUXO_FORMAT_TEXT = 0, VUXO_FORMAT_COMPRESSED = 1 };
enum : uint16_t { VUXO_TYPE_NONE = 0, VUXO_TYPE_CORE = 1, VUXO_TYPE_L1C = 2, VUXO_TYPE_L2C = 3 };
// The names of the "format" and "type" keys' values.
extern const IDNamePair vuxoFormatName[];
extern const IDNamePair vuxoTypeName[];

// Request types of a trace record.
enum : int {
    VUXO_INVALID = 0,
    VUXO_ICBI = 1,
    VUXO_D_LOAD = 2,
    VUXO_STORE = 3,
    VUXO_LARX = 4,
    VUXO_STCX = 5,
    VUXO_NC_LOAD = 6,
    VUXO_NC_STORE = 7,
    VUXO_DCBZ = 8,
    VUXO_DCBF = 9,
    VUXO_DCBST = 10,
    VUXO_LOAD_MMIO = 11,
    VUXO_STORE_MMIO = 12,
    VUXO_EIEIO = 13,
    VUXO_TLBIE = 14,
    VUXO_TLBSYNC = 15,
    VUXO_I_LOAD = 16,
    VUXO_L2PREFETCH = 17,
    VUXO_DCBT = 18,
    VUXO_NUM_REQ = 19,
};

struct vuxoGlobalConfig_s {
    uint8_t enabled;
    uint8_t test;
    uint16_t format;
    uint16_t type;
    uint16_t loads;
    uint16_t stores;
    uint16_t ncs;
    uint32_t opmask;
    uint32_t steps;
    uint32_t start;
    uint16_t cores;
    int16_t coreShift;
    int16_t addrShift;
    time_domain *baseDomain;
    GenericMachine *machine;
};

struct VuxozReq {
    uint64_t address;
    uint32_t size;
};

struct VuxozReqQ;

struct VuxozQElm {
    VuxozReqQ *queue;
    VuxozQElm *next;
    void *payload; // AXD at core level, VuxozReq at L2 level
    int32_t type;
    job_s *job;
    uint8_t inUse;
    uint8_t pending; // a request waits for the element's job
};

struct VuxozReqQ {
    void *owner; // CachesTop at core level, L2Cache at L2 level
    uint32_t depth;
    VuxozQElm *free;
    VuxozQElm *elements;
    void *payloads;
    job_s *waiter;
};

struct VuxozCoreState {
    void *owner;
    VuxozReqQ *loads;
    VuxozReqQ *stores;
    VuxozReqQ *ncs;
};

extern vuxoGlobalConfig_s vuxoGlobalConfig;
extern uint64_t vuxo_requests;
// Records read from the current file.
extern uint32_t vuxo_line_no;
extern const char *const vuxoReqName[VUXO_NUM_REQ];
extern const uint8_t vuxoReq2QType[VUXO_NUM_REQ];
extern const char *const vuxoReq2Breq[VUXO_NUM_REQ];

// The loaded trace streams, filled by the load command.
enum { VUXO_MAX_FILES = 10 };
extern FILE *vuxoFp[VUXO_MAX_FILES];
extern int vuxoNumFiles;

void Callbacks_register_vuxo(void);
void Vuxoz_config_init(void *data, GenericMachine *machine, PropertyList *config);
void Vuxoz_fix(void *data, GenericMachine *machine);
void Vuxoz_quit(void *data, GenericMachine *machine);

VuxozQElm *Vuxoz_start_a_req(VuxozReqQ *queue);
void Vuxoz_end_a_req(VuxozReqQ *queue, VuxozQElm *element);
void Vuxoz_L2_prefetch_issue(CachesTop *context, AXD *axd);
void Vuxoz_L2_prefetch_return(CachesTop *context, CacheTrans *request);

// Loads one trace file into the next slot, whose number goes to *slot: 1 when it was loaded, 0 when
// it cannot be opened, -1 when its header cannot be read or every slot is taken.
int Vuxoz_load_file(const char *path, int *slot);

// One record of file slot file: 1 with the five values, 0 at its end.
int vuxo_read_record(uint64_t *address, int *length, int *type, int *core, int *delay, int file);
// The next request to replay from file slot file, after the start, steps and filter rules.
int vuxo_next_request(uint64_t *address, int *length, int *type, int *core, int *delay, int file);
// Number of records whose length was 0.
uint32_t Vuxoz_zero_length_records(void);
