// Coprocessor bus interfaces (PBICs) of a chip, their coprocessors and engines: creation, request
// queues, lookups, the listing and the teardown. The register file is pbic_regs.h.
#pragma once

#include <cstdint>

#include "kernel/tsim.h"

struct COP_CRB;
struct GenericMachine;
struct IOPDesc;
struct MCM;
struct MemoryClient;
struct PBICState;
struct COProcessorState;
struct Local_Memory;

// A coprocessor request as the PBIC queues it, filled from a 128-byte request block: bytes 0 and 1,
// the 16-bit field of bytes 2-3, byte 5, the 16-bit field of bytes 6-7, the 64-bit field of bytes
// 8-15 (the status address) and the four 64-bit words of bytes 16-47.
struct MMU_CSB {
    uint8_t bytes[3];
    uint16_t field6;
    uint64_t field8;
    uint64_t words[4];
};
struct MMU_CRB {
    uint8_t byte0;
    uint8_t byte1;   // its CT
    uint16_t field2; // its directive
    uint8_t byte5;
    uint16_t field6;
    uint64_t field8; // the status address
    uint64_t words[4];
    MMU_CSB *csb; // the 48-byte status record
};

// A node of a request queue: a PBIC's queue holds MMU CRBs, an engine's queue host CRB records.
struct CRB_Queue {
    CRB_Queue *next;
    MMU_CRB *crb;
    COP_CRB *request;
};

// A PBIC's MMU-CRB queue.
struct PBIC_FIFO {
    CRB_Queue *head;
    CRB_Queue *tail;
    int32_t max_count; // "max_queue_size" of section "PBIC", default 8
    int32_t used_count;
};

struct EngineState;
typedef void (*COP_Work_Function)(EngineState *engine, COP_CRB *crb);
typedef void (*PBIC_Work_Function)(PBICState *pbic, uint32_t function, MMU_CRB *crb);

// Coprocessor states as the listing names them.
enum : int32_t { COP_STATE_IDLE = 0, COP_STATE_BUSY = 1, COP_STATE_SLEEP = 2 };
// PBIC run states.
enum : int32_t { PBIC_RUNNING = 0, PBIC_STOPPED = 1, PBIC_DRAINING = 2 };

constexpr int32_t CDM_QUEUES = 6;
constexpr int32_t CDM_BLOCK_BYTES = 4096;
constexpr int32_t PBIC_REGISTER_BYTES = 16 * 1024;
constexpr int32_t PBIC_PMU_COUNTERS = 16;

struct EngineState {
    EngineState *next;
    char *name; // "%s_%d": coprocessor name, engine number
    COProcessorState *cop;
    int32_t number;
    int32_t busy;
    job_s *job;
    counter_s wake; // "C_Advance_counter"
    COP_Work_Function work;
    CRB_Queue *head;
    CRB_Queue *tail;
    int32_t max_queue_size;
    int32_t queued;
    int32_t spill_empty;
    // References into the PBIC register file.
    uint64_t *spill_address_reg;
    uint64_t *spill_pointer_reg;
    uint64_t *kind_reg;
    uint64_t *tcr_regs; // the first of four credit registers
    void *gbif;         // external-engine connection state
};

struct COProcessorState {
    COProcessorState *next;
    PBICState *pbic;
    int32_t type;
    char *name;     // the type's short name, or "Unknown Co-Processor"
    int32_t number; // within the PBIC
    int32_t is_gbif;
    int32_t state;
    int32_t ci;
    // The CDM register block with its share count and per-queue write positions and toggle bits,
    // shared by a PBIC's CDM coprocessors; a compression coprocessor keeps its own block here.
    uint8_t *cdm_regs;
    int32_t *cdm_share_count;
    uint32_t *cdm_write_position;
    uint8_t *cdm_toggle;
    Local_Memory *cmp_local; // a compression coprocessor's decompression state
    EngineState *engines;    // newest first
};

struct PBICState {
    PBICState *next;
    char *name;             // "PBIC_%d_%d": index, CI
    COProcessorState *cops; // newest first
    int32_t index;
    int32_t next_cop_number;
    int32_t ci;
    MCM *chip;
    MemoryClient *client;
    PBIC_FIFO fifo;
    int32_t run_state;
    uint64_t ra_mask;
    uint64_t mmio_start;
    uint64_t mmio_stop;
    uint32_t next_mmio_offset;
    uint64_t *regs; // the 16 KB register file
    uint8_t pmu_event_select[PBIC_PMU_COUNTERS];
    int32_t pmu_state[PBIC_PMU_COUNTERS];
    job_s *job;
    counter_s wake; // "pbic-job"
    PBIC_Work_Function work;
};

void PBIC_Init(MCM *chip);
void PBIC_Quit(MCM *chip);
// The chip's PBIC list, newest first.
PBICState *PBIC_List_Of_Chip(MCM *chip);
PBICState *new_pbic(MCM *chip, int32_t index, int32_t ci, uint64_t start, uint64_t stop);
COProcessorState *new_cop(PBICState *pbic, int32_t type, int32_t ci, int32_t is_gbif);
COProcessorState *new_pbic_cop(GenericMachine *machine, int32_t pbic_ci, int32_t type, int32_t ci,
                               uint64_t unused1, uint64_t unused2, int32_t is_gbif);
EngineState *new_engine(COProcessorState *cop, int32_t number);
job_s *define_default_engine_job(COProcessorState *cop, EngineState *engine);
void CDM_Create_Registers(COProcessorState *cop);
void CDM_Delete_Registers(COProcessorState *cop);

void CRB_enqueue(CRB_Queue **head, CRB_Queue **tail, CRB_Queue *node);
CRB_Queue *CRB_dequeue(CRB_Queue **head, CRB_Queue **tail);
void dispatch_CRB_to_PBIC(PBICState *pbic, MMU_CRB *crb);
MMU_CRB *new_mmu_crb(IOPDesc *iop);
void free_CRB_queue(CRB_Queue *node);
void free_mmu_crb(MMU_CRB *crb);

PBICState *search_pbic_by_ci(GenericMachine *machine, int32_t ci);
PBICState *search_pbic_by_index(GenericMachine *machine, int32_t index);
COProcessorState *search_cop_by_index(PBICState *pbic, int32_t number);
COProcessorState *search_cop_by_type(PBICState *pbic, int32_t type, int32_t ci);
int show_cop_pbic_list(GenericMachine *machine);

int cop_control_reset(COProcessorState *cop);
int cop_control_functions(COProcessorState *cop, COP_CRB *crb);

// The PBIC job's body; never returns.
void PBIC_Advance_Job(void *pbic);
void Update_PBIC_CSB(PBICState *pbic, MMU_CRB *crb);
