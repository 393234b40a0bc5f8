// Register renaming of the core model. Each destination of an instruction in flight gets a rename
// record (a result slot of its IOPDesc); later readers take the value from that producer, and the
// number of values in flight is bounded by pools of physical registers, which are credit counters.
// Special-purpose registers and the XER summary part are not renamed: a second writer waits on
// the thread's scoreboard until the first has committed.
#pragma once

#include <cstdint>

#include "processor/regs/ppc_bits.h"

struct CThreadState;
struct CCoreState;
struct CCoreConfig;
struct FastMalloc;
struct IOPDesc;
struct IOPResultSlot;
struct counter_s;
struct tagcount_s;

typedef IOPResultSlot PhyReg;

// The target slots of an IOP: main (RT, FRT, VRT, XT, LR, an SPR or the MSR), aux (an RA target
// and the CTR), and the CR, XER and FPSCR records.
#define IOP_dst_main(iop) (&(iop)->result_gpr1)
#define IOP_dst_aux(iop) (&(iop)->result_gpr2)
// FP, VMX and VSX targets: the slot where the floating-point and vector semantics deliver them.
// Their records hold doubleword 0 (the FPR half) in value[0] and doubleword 1 in value[1], as the
// semantics deliver them; operand slots and the thread's VSRs hold them the other way round (the
// FPR half in word 1), so reads and commits of FP and vector records swap the halves.
#define IOP_dst_vector(iop) (&(iop)->result_gpr2)

constexpr int REG_GPR_MAP_SIZE = 36; // GPR 0-31 and the micro-code's internal registers 32-35
constexpr int REG_VSR_MAP_SIZE = 64;
constexpr int REG_SCOREBOARD_SLOTS = 1040; // SPR 0-1023, segment registers 1024-1039
constexpr int REG_DEPENDENCE_RECORDS = 117;
constexpr int SPR_MSR_NUMBER = 0;
constexpr int SPR_XER_SLOT = 1;
constexpr uint32_t SPR_CFAR_NUMBER = 28;
constexpr uint32_t SPR_PPR_NUMBER = 896;
constexpr int SPR_SR_BASE = 1024;
constexpr uint32_t GET_RENAME_FLUSHED = 1000;
constexpr uint8_t PHYREG_MAPPED = 0x1;

// The XER parts are the write groups XR_OV, XR_CA_OC, XR_FXCC and XR_TGCC (renamed; bit p of a
// record's arch) and XR_SO_COUNT, the summary part (serialised; bit 4), with their masks xr_mask.
// The summary part stands for every bit outside the four renamed parts: SO, the byte count and
// the other bits, the nibble carries included (an mtxer writes them all).
inline uint64_t XER_part_mask(int part)
{
    return part == XR_SO_COUNT ? xr_mask[XR_SO_COUNT] | xr_mask[XR_NIBBLES] : xr_mask[part];
}

// One rename pool: its credits are physical registers. top, mid and low stage a pre-allocated
// register of a rail (0 empty, else the supplying pool + 1).
struct MapperPool {
    tagcount_s *pool;
    int32_t top, mid, low;
};

struct RegMapEntry {
    PhyReg *youngest;   // the youngest in-flight producer, or none: the value is architected
    uint32_t arch_pool; // the pool holding the architected value's physical register
};

struct RegScoreboardSlot {
    PhyReg *writer;    // the one in-flight writer
    counter_s *waiter; // the counter of a dispatch job waiting for the slot
};

struct RegScoreboard {
    RegScoreboardSlot slot[REG_SCOREBOARD_SLOTS];
};

struct RegMapper {
    MapperPool *gpr_pools, *vsx_pools, *vmx_pools, *fpr_pools, *cr_pools, *xer_pools;
    uint32_t gpr_rail_start, vsx_rail_start, fpr_rail_start;
    tagcount_s *spr_pool;
    tagcount_s *fpscr_pool;
    // Which of the pool arrays and counters this thread created (and frees).
    uint8_t owns_gpr, owns_vsx, owns_fpr, owns_core_pools;

    // The last writer of each architected register.
    RegMapEntry gpr_map[REG_GPR_MAP_SIZE];
    RegMapEntry vsr_map[REG_VSR_MAP_SIZE];
    RegMapEntry *fpr_map; // vsr_map 0-31
    RegMapEntry *vmx_map; // vsr_map 32-63
    RegMapEntry cr_map[8];
    RegMapEntry xer_map[4];
    RegMapEntry fpscr_map, ctr_map, lr_map, ibit_map, er_map;
    PhyReg *dependence; // the architected records of "do_reg_dependence", or none

    RegScoreboard *scoreboard;
};

// The pool of reader entries ("regmapper"), shared by every thread.
extern FastMalloc *regReader_pool;

typedef void (*RegRecordFn)(IOPDesc *iop, PhyReg *reg);
extern RegRecordFn unnameRegFuncs[13];
extern RegRecordFn commitRegFuncs[13];

void RegMapper_init(CThreadState *thread);
void RegMapper_cleanup(CThreadState *thread);
// The body of the "rename pool manager" job (argument: the core); never returns.
void RegMapper_manage_pools(void *core);
void RegMapper_promote_renames(MapperPool *pools, uint32_t start, uint32_t count);
// The pool index that the rail of the IOP's group slot pre-allocated, or GET_RENAME_FLUSHED.
uint32_t GET_RENAME(IOPDesc *iop, MapperPool *rail);
// Waits until the scoreboard slot has no writer, then "spr_commit2use_delay"; 0 when the IOP was
// flushed meanwhile.
int RegScoreboard_wait(IOPDesc *iop, RegScoreboardSlot *slot);
// CFAR has no rename record: a taken branch or interrupt return writes it when it commits. A read
// of CFAR waits, as a read of a scoreboarded SPR waits for its writer, until its thread has no
// older branch-unit instruction in flight, then "spr_commit2use_delay"; 0 when the IOP was flushed
// meanwhile.
int CFAR_wait_for_writers(IOPDesc *iop);
// A priority no-op ("or n,n,n") sets PPR's priority when it executes, without a rename record: a
// read of PPR waits likewise until its thread has no older priority no-op in flight.
int PPR_wait_for_writers(IOPDesc *iop);
// The scoreboard slot serving an SPR number (0 the MSR, 1 the XER, 1024-1039 the segments).
uint32_t RegScoreboard_slot_of(const CCoreConfig *config, uint32_t number);

// Rename operations: 1 on success, 0 when the IOP was flushed while the rename waited.
int Rename_GPR(IOPDesc *iop, PhyReg *slot, uint32_t reg);
int Rename_FPR(IOPDesc *iop, PhyReg *slot, uint32_t reg);
int Rename_VMXR(IOPDesc *iop, PhyReg *slot, uint32_t reg);
int Rename_VSXR(IOPDesc *iop, PhyReg *slot, uint32_t reg);
int Rename_CTR(IOPDesc *iop, PhyReg *slot);
int Rename_LR(IOPDesc *iop, PhyReg *slot);
int Rename_CR(IOPDesc *iop, PhyReg *slot, uint32_t field);
int Rename_XER_OV(IOPDesc *iop, PhyReg *slot);
int Rename_XER_CA_OC(IOPDesc *iop, PhyReg *slot);
int Rename_XER_FXCC(IOPDesc *iop, PhyReg *slot);
int Rename_XER_TGCC(IOPDesc *iop, PhyReg *slot);
int Rename_XER_SB(IOPDesc *iop, PhyReg *slot);
int Rename_XER_OTHERS(IOPDesc *iop, PhyReg *slot);
int Rename_FPSCR(IOPDesc *iop, PhyReg *slot);
int Rename_SPR(IOPDesc *iop, PhyReg *slot, uint32_t number);
int Rename_IOP_BIT(IOPDesc *iop, PhyReg *slot, uint32_t value);
int Rename_ER(IOPDesc *iop, PhyReg *slot);

// 1 when the IOP is renamed (or needs no renaming), 0 when it was flushed while waiting.
int IOP_read_rename_regs(IOPDesc *iop, CCoreConfig *config);
// A floating-point IOP that reads the whole FPSCR (mffs, the FPSCR moves) is next-to-complete: it
// executes only as its thread's oldest instruction, when every older one has committed its FPSCR
// update since the IOP saw the FPSCR at rename. Its semantics then start from the architected FPSCR.
void IOP_reread_fpscr(IOPDesc *iop);
// 0 committed (or nothing to commit), 3 XER[SO] changed since rename, 4 the FPSCR control byte did.
int IOP_commit_regs(IOPDesc *iop);
void IOP_unname_regs(IOPDesc *iop);

// The row that an IOP with an exception becomes: it renames, reads and does nothing.
extern struct InstrInfo *noop_ii;
