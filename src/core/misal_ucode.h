// The micro-code of misaligned and byte-reversed accesses: the replay of an access that crossed its
// boundary as a sequence of partial accesses, address adds, shifts and merges (one fixed sequence
// per instruction form, repeated rounds for the string forms), its selection by the instruction's
// row, and the test the load/store unit asks before it requests such a replay.
#pragma once

#include <cstdint>

struct CThreadState;
struct DecodedInst;
struct InstrInfo;
struct IOPDesc;

// A member of the misaligned micro-code: the thread's IOPs in its decode bundles; 0 when a flush
// interrupted it.
using MisalMemberFn = uint32_t (*)(CThreadState *thread, uint32_t word, DecodedInst *decoded);

// The member that replays an instruction of this row and word; null when the row has none.
MisalMemberFn IDU_misal_member(const InstrInfo *row, uint32_t word);
// True when a misaligned access of this row and word can be replayed as micro-code.
bool IDU_misaligned_ldst_handled(const InstrInfo *row, uint32_t word);
// The thread's replay row: a copy of the row, marked micro-coded, last in its group and spaced.
void IDU_misal_copy_row(CThreadState *thread, const InstrInfo *row);
// True when the load/store unit replays this misaligned access as micro-code rather than split it:
// a big-endian load whose sequence gives the architected value, at which the refetch after the
// flush starts.
bool IDU_misal_replays(const IOPDesc *iop);
// Records the thread's request: a copy of the row marked micro-coded and the two parts of the
// access of `size` bytes at `ea`.
void IDU_misal_request(CThreadState *thread, const InstrInfo *row, uint64_t ea, uint32_t size);

uint32_t IDU_udecode_misaligned_ldst(CThreadState *thread, uint32_t word, DecodedInst *decoded);

uint32_t IDU_decode_misal_ld_d(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_ldu_d(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_la_ds(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_lz_d(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_lz_x(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_lf_d(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_lf_x(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_lxsdx(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_lxvd2x(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_lxvw4x(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_st_d(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_std_d(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_st_x(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_sth_x(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_stfd(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_stfdx(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_stxsdx(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_stxvd2x(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_stxvw4x(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_lhbrx(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_lwbrx(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_ldbrx(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_sthbrx(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_stwbrx(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_misal_stdbrx(CThreadState *thread, uint32_t word, DecodedInst *decoded);
// The string forms: bytes per IOP and whether the count comes from XER.
uint32_t IDU_decode_misal_ls(CThreadState *thread, uint32_t word, DecodedInst *decoded, uint32_t bytes,
                             int indexed);
uint32_t IDU_decode_misal_sts(CThreadState *thread, uint32_t word, DecodedInst *decoded, uint32_t bytes,
                              int indexed);
