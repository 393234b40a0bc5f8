// Decode: the "IDU" job of each fetch unit with its thread selection (one thread, round robin,
// SMT turns by share weight), bundle forming over the fetch buffer's entries, the retirement of
// fetch-buffer entries, the illegal instruction at decode and the micro-code expansions (fixed
// sequences for mfcr, mfxer, mtcrf, segment moves, quadword and tagged loads; repeated sequences
// for load/store multiple and strings).
#pragma once

#include <cstdint>

struct CCoreConfig;
struct CThreadState;
struct DecodedInst;
struct IFBEntry;
struct IFU;
struct IOPDesc;

// The thread stall code of an instruction that decode found illegal.
constexpr uint8_t STALL_DECODE_ILLEGAL = 6;

void IPipe_decode(void *ifu);
CThreadState *IFU_decode_select_ST(IFU *ifu, uint64_t now);
CThreadState *IFU_decode_select_RR(IFU *ifu, uint64_t now);
CThreadState *IFU_decode_select_SMT(IFU *ifu, uint64_t now);
void IPipe_unstall_decode(CThreadState *thread);
// One cycle of decode for the thread (the steps after selection): 1 when a bundle was handed over
// or an entry retired, 0 when nothing was decoded or a flush interrupted the cycle.
int IDU_decode_cycle(IFU *ifu, CThreadState *thread);
// Retires the fetch buffer's head entry (fatal when the entry is not the head).
void IFB_RETIRE(CThreadState *thread, IFBEntry *entry);

int IDU_do_delay(CThreadState *thread, CCoreConfig *config, uint64_t ticks);
int IDU_add_iop(CThreadState *thread, uint32_t word, DecodedInst *decoded, int n_uops_after, int depth);
void IDU_fill_group_w_nop(CThreadState *thread, DecodedInst *decoded, uint32_t from);
uint32_t IDU_udecode(CThreadState *thread, uint32_t word, DecodedInst *decoded, uint32_t it_bits);
uint32_t IDU_udecode_common(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_udecode_special(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_udecode_fake(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_mfcr(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_mfxer(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_mtcrf(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_sr(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_stq(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_lq(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_ltptr(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_ld_st_mult(CThreadState *thread, uint32_t word, DecodedInst *decoded);
uint32_t IDU_decode_si(CThreadState *thread, uint32_t word, DecodedInst *decoded, uint32_t bytes);
uint32_t IDU_decode_sx(CThreadState *thread, uint32_t word, DecodedInst *decoded, uint32_t bytes);
// The byte count of an indexed string (XER & 0x7F), once the thread's dispatch queue is empty and
// XER's in-flight producers have delivered; 0 when a flush ended the wait.
int IDU_wait_string_count(CThreadState *thread, uint32_t *count);
