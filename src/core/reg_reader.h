// Register reads of renamed instructions, the reader queues of rename records and the hooks by
// which the instruction semantics deliver values. A read copies the architected value or the
// producer's value into an operand slot, or queues the reader on the producer; each read also
// advances the reader's earliest issue tick (ready_tick: the IOP's time_stamp).
#pragma once

#include <cstdint>

#include "core/reg_mapper.h"

struct CCoreConfig;
struct CThreadState;
struct IOPDesc;

// Source bits of src_read, src_pending and src_waiting.
enum : uint32_t {
    SRC_S0 = 0x1,
    SRC_S1 = 0x2,
    SRC_S2 = 0x4,
    SRC_S3 = 0x8, // store data
    SRC_CTR = 0x20,
    SRC_LR = 0x40,
    SRC_SPR = 0x80,
    SRC_XER_BASE = 0x100, // << part
    SRC_FPSCR = 0x2000,
    SRC_IBIT = 0x4000,
    SRC_CR_BASE = 0x10000, // << field
};

struct RegReaderEntry {
    RegReaderEntry *next;
    IOPDesc *reader;
    uint64_t reader_seq; // the reader's sequence number when it queued; stale when it differs
    void *dest;          // the operand cell that receives the value, or none
    uint64_t mask;       // the bits of the value the reader takes
    uint32_t bit;        // the reader's source bit
};

// The operand slots: 0-3 the 16-byte slots A, B, C and S.
uint64_t *IOP_src(IOPDesc *iop, int slot);

void Read_GPR(IOPDesc *iop, uint64_t *slot, uint32_t n, uint32_t bit);
void Read_FPR(IOPDesc *iop, uint64_t *slot, uint32_t n, uint32_t bit);
void Read_VMXR(IOPDesc *iop, uint64_t *slot, uint32_t n, uint32_t bit);
void Read_VSXR(IOPDesc *iop, uint64_t *slot, uint32_t n, uint32_t bit);
void Read_CR(IOPDesc *iop, uint32_t *slot, uint32_t field, uint32_t bit);
void Read_LR(IOPDesc *iop, uint64_t *slot);
void Read_CTR(IOPDesc *iop, uint64_t *slot);
void Read_FPSCR(IOPDesc *iop, uint64_t *slot, uint32_t bit);
// 0 when the IOP was flushed while it waited for the SPR's scoreboard slot.
int Read_SPR(IOPDesc *iop, uint64_t *slot, uint32_t number);
uint64_t Read_SPR_value(IOPDesc *iop, uint32_t number);
void Read_IOP_BIT(IOPDesc *iop, uint32_t *slot, uint32_t bit);
void Read_XER_OV(IOPDesc *iop, uint64_t *slot);
void Read_XER_CA_OC(IOPDesc *iop, uint64_t *slot);
void Read_XER_FXCC(IOPDesc *iop, uint64_t *slot);
void Read_XER_TGCC(IOPDesc *iop, uint64_t *slot);
void Read_XER_SB(IOPDesc *iop, uint64_t *slot);
void Read_XER_OTHERS(IOPDesc *iop, uint64_t *slot);
// 1 when the current execution mask equals the IOP's er_expect, or when its value is still to
// come from an in-flight producer; 0 otherwise. The mask read is left in er_seen.
int Read_ER(IOPDesc *iop, uint32_t bit);
// Delivers an execution-mask value into its rename record; its readers stop waiting for it.
void Write_ER(IOPDesc *ignored, PhyReg *record, uint64_t value);

// The tick at which the consumer can use the record's value; a back-to-back forward within the
// producer's issue queue also leaves that tick in the consumer's b2b_tick.
uint64_t PhyReg_use_tick(PhyReg *reg, IOPDesc *consumer, uint32_t bit, const CCoreConfig *config);

void RegReaderQ_insert_with_mask(CThreadState *cthread, PhyReg *reg, IOPDesc *reader, void *dest,
                                 uint32_t bit, uint64_t mask);
// The record's ready tick has just become known: its current readers learn their use ticks.
void RegReaderQ_mark_ready(PhyReg *reg, const CCoreConfig *config);
// Drops every entry without touching the readers.
void RegReaderQ_flush(PhyReg *reg);
void IOP_got_src_regs(IOPDesc *iop, uint32_t bit, uint64_t tick, const CCoreConfig *config);
void IOP_lost_src_regs(IOPDesc *iop, uint32_t bit);

uint64_t READ_MSR(IOPDesc *iop);
