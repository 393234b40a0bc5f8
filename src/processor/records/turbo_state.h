// The translator's per-thread state (ThreadState::turbo): exit reason and resume PC, budget and
// counts, cycle stamps, the translation routines and address-map tables that translated code uses,
// saved host control words and stack pointer, the byte-order latch, the parallel-mode and trace
// fields, and the working fields that translated code addresses as [rbx + disp32]: the CR as 32 flag
// bytes, the XER copy with its eight flag bytes, the floating-point tables, constants and the pending
// result-class record. Depends on nothing but the standard library.
#pragma once

#include <cstdint>

struct IOPDesc;
struct prof_entry;
struct ptask_s;
struct pturbo_lock_s;

// Host floating-point control words by FPSCR rounding mode (nearest, toward zero, toward
// +infinity, toward -infinity): SSE (MXCSR) and x87.
constexpr uint32_t TURBO_SSE_CONTROL_WORDS[4] = {0x1F80, 0x7F80, 0x5F80, 0x3F80};
constexpr uint32_t TURBO_X87_CONTROL_WORDS[4] = {0x37F, 0xF7F, 0xB7F, 0x77F};

// Instruction-mix tables of a thread: counters per operation kind (0 to 593 and one spare).
constexpr int NUM_INSTRUCTION_MIX_COUNTERS = 595;

// The XER flag bytes: byte k holds XER bit (31 - k) counted from the least significant bit.
enum : int { XER_FLAG_SO = 0, XER_FLAG_OV = 1, XER_FLAG_CA = 2, XER_FLAG_COUNT = 8 };

// turbo.big_endian: the byte order of the thread's latest translated pass (2 before its first).
enum : int32_t { TURBO_LITTLE_ENDIAN = 0, TURBO_BIG_ENDIAN = 1, TURBO_ENDIAN_NOT_FIXED = 2 };

// Recent data translations of the plain read and simple write routines, indexed by the low bits of
// the effective page number: the page-aligned EA (1: empty) and the host address minus the EA.
// 4096 entries hold the pages of 16 MB of data, so that programs striding over large arrays (and
// arrays a power of two apart) still find their pages here rather than in the table walk.
struct turbo_xcache_entry {
    uint64_t tag;
    uint64_t addend;
};
constexpr int TURBO_XCACHE_ENTRIES = 4096;
constexpr uint64_t TURBO_XCACHE_EMPTY = 1;
// The fills of each cache since it was last emptied are listed, up to this many, so that emptying
// it clears those entries alone rather than every entry (it is emptied at every change of the
// maps, each slbie and slbmte, and at every change of address map, whose entries are then saved;
// a tlbie drops its pages' entries alone).
constexpr uint32_t TURBO_XCACHE_FILL_LIST = 256;

// The caches' entries of the address maps a thread left most recently (problem and privileged
// state, other address spaces), so that a return to one finds its pages: up to
// TURBO_XCACHE_SAVED maps, each the listed entries of both caches and what they were filled under.
// Entries hold only while the map generation, the routine index, the data map's table, mask and
// base and the AMR are those of the save; a set saved under an older generation, else the least
// recently saved, is reused.
constexpr int TURBO_XCACHE_SAVED = 4;
struct turbo_xcache_saved_entry {
    uint64_t tag;
    uint64_t addend;
    uint32_t offset; // the index times 16, as the fill lists hold it
};
struct turbo_xcache_set {
    uint64_t generation; // 0: the set holds nothing
    int32_t index;
    void *table;
    uint64_t mask;
    uint64_t base;
    uint64_t amr;
    uint64_t saved_at; // the thread's save count when saved
    uint32_t count[2]; // entries of the read and write caches
    turbo_xcache_saved_entry entries[2][TURBO_XCACHE_FILL_LIST];
    // A bit for the cache index of each entry saved (kept when entries are dropped), so that a
    // tlbie finds at once the sets that may hold its pages.
    uint64_t indexes[2][TURBO_XCACHE_ENTRIES / 64];
};

struct turbo_s {
    uint32_t pturbo_budget;     // budget of a PTURBO continuation after the exit stub's call-out
    int32_t in_pturbo;          // run by a PTURBO worker
    int32_t active;             // from just before entry until turbo_go returns
    uint32_t pturbo_togo;       // instructions left, stored by the exit stub's PTURBO path
    uint64_t pc;                // where execution resumes after an exit
    int32_t smt_priority;       // SMT priority as last applied
    int32_t low_priority_count; // countdown of repeated priority-2 requests
    uint64_t halt_ticks;        // the halts of priorities lowered since the pass or task began,
                                // charged with its time (turbo_update_smt_priority)
    int32_t priority_before;    // the priority asked for before the one that ended the pass with a
                                // halt (applied first, without one); -1 none
    uint64_t tb_at_entry[2];    // time base at entry ("turbo/mftb"); word 1: PTURBO supplied value
    int32_t dec_at_entry;       // DEC at entry

    // Trace records written by translated code.
    uint64_t *trace_cursor;  // where the next record goes
    prof_entry *trace_entry; // profile entry of the pending instruction, or null
    uint64_t trace_address;  // address of the pending instruction; 1: none
    uint64_t trace_word;     // its word, with the branch bit 32

    IOPDesc *last_debug_iop; // last instruction reported by instruction debugging
    int32_t debug_reason;
    int32_t debug_togo;
    uint64_t current_pc;  // address counted by translated code (instruction mix, profile); all ones: none
    uint64_t *imix_table; // the instruction-mix table for the MSR state
    int32_t instruction_debug;
    uint64_t support_code; // guest GPR3 at a "bogus" exit; 126: halt
    uint32_t poll_length;  // words of the loop a "Wait on memory to change" exit left (0: a spin
                           // loop, which stores)
    uint32_t poll_skipped; // those of its words (bit i: word i) a round of the wait goes over
    int32_t spin_rounds;   // rounds of spin loops the pass may still go (translator/poll_loop.h)
    uint32_t wait_floor;   // the least cycles the next poll that finds nothing idles while other
                           // threads run (turbo_poll_wait_floor)
    uint32_t wait_epoch;   // the work count (turbo_work_epoch) at the thread's last poll

    // Effective address to address-map key: key = (EA & mask) | base.
    uint64_t fetch_mask;
    uint64_t fetch_base;
    uint64_t data_mask;
    uint64_t data_base;

    int32_t mftb_rt;  // target GPR of an mftb left to turbo_go
    int32_t mftb_spr; // 268 or 269

    // Generated translation routines for the thread's current modes; the reader holds the host
    // address of guest physical 0 when "turbo/standalone" is on.
    void *writer;
    void *reader;
    void *fetcher;
    // Address-map tables as translated code walks them.
    void *fetch_emat;
    void *data_emat;
    int32_t simple_stores; // stores may use the simple writer routine

    uint32_t host_mxcsr; // host controls saved at entry, restored at exit
    uint16_t host_fpucw;
    uint32_t fp_control_zero; // 0: the word before the tables
    uint32_t mxcsr_by_rn[4];  // TURBO_SSE_CONTROL_WORDS
    uint32_t fpucw_by_rn[4];  // TURBO_X87_CONTROL_WORDS
    uint64_t zero;            // always 0: the memory operand that yields 0

    int32_t reason;          // turbo_exit of the last exit
    uint64_t xflush_address; // page whose translation went stale ("xflush")
    int32_t unknown_kind;    // operation kind of an "unknown" exit; -1 before entry
    int32_t unknown_detail;  // the SPR number for mfspr and mtspr
    int32_t unknown_code;    // the sim-support code (parallel mode)
    uint32_t togo;           // budget of the pass; after an exit the instructions left
    uint64_t not_reported;   // instructions of the last pass whose time is being charged
    uint64_t executed;       // instructions executed (or charged) by the current turbo_go
    uint64_t start_cycle;    // cycle at which the pass began
    uint64_t delay_to_cycle; // start_cycle plus the cycles charged for the pass
    uint64_t calls;          // turbo_go calls
    uint64_t fetch_exits;    // returns for want of a translation
    uint64_t no_emat_exits;  // returns for want of an address map
    uint64_t instructions;   // instructions executed in translated code
    int32_t in_callout;      // translated code is inside a call-out
    uint64_t host_sp;        // host stack pointer saved by the frame prologue
    int32_t big_endian;      // TURBO_BIG_ENDIAN, TURBO_LITTLE_ENDIAN, TURBO_ENDIAN_NOT_FIXED

    // Parallel mode.
    ptask_s *ptask;                        // the thread's task while pturbo_go runs
    int64_t pturbo_done;                   // instructions done in the current call; -1 abandoned
    uint64_t pturbo_run_to;                // tick the thread has reached or waits for
    int32_t pturbo_tb_supplied;            // the repeated mftb takes the supplied time base
    pturbo_lock_s *pturbo_page_lock;       // page spin lock held, or null
    volatile int32_t *pturbo_reader_count; // the serving host thread's reservation reader count
    volatile int32_t *pturbo_writer_count; // the memory map's reservation writer count
    int32_t pturbo_writer;                 // the thread has raised the writer count
    int32_t pturbo_written;                // a store's epilogue has work: a reader mark, a page lock
    int32_t pturbo_interpret;              // the exit stub left turbo_go for the task to interpret
    uint32_t pturbo_run_length;            // recent guest instructions per service of its tasks

    // Split forms of CR and XER while translated code runs.
    uint8_t cr[32];                    // byte k: CR bit k (bit 0 the most significant), 0 or 1
    uint64_t xer;                      // copy of XER
    uint8_t xer_flags[XER_FLAG_COUNT]; // SO, OV, CA and bits 28..24

    // Floating point.
    int32_t pending_fprf_register; // FPR whose value sets FPRF after the pass; -1 none
    uint64_t pending_fprf_value;   // its value (a binary double)
    int32_t pending_fpcc_field;    // CR field that sets FPCC after the pass; -1 none
    uint32_t conversion_save;      // MXCSR saved around a truncating conversion
    double one;                    // 1.0

    // Constants and tables set when the thread is created.
    int32_t minus_one;
    int32_t two;
    uint64_t srr1_bits;
    uint64_t *instruction_mix[3]; // NUM_INSTRUCTION_MIX_COUNTERS each, owned

    // The translation caches and what they were filled under: the map generation, the routine
    // index, the data map's table, mask and base; any change empties them. xcache_empty is set
    // when both are known empty and cleared by every fill, so that emptying them again is free.
    turbo_xcache_entry xcache_read[TURBO_XCACHE_ENTRIES];
    turbo_xcache_entry xcache_write[TURBO_XCACHE_ENTRIES];
    int32_t xcache_empty;
    // The fills since the caches were last emptied (read, write): their index times 16, in
    // xcache_filled while xcache_fills is below TURBO_XCACHE_FILL_LIST (at it, the list overflowed).
    // xcache_listing is set by the first emptying: until then the lists say nothing.
    uint32_t xcache_fills[2];
    uint32_t xcache_filled[2][TURBO_XCACHE_FILL_LIST];
    int32_t xcache_listing;
    // The parallel mode's routines fill the caches (read, write) only while these are set: by the
    // serving host thread before each service, from the dispatch's task count and the reservations
    // held. (Each beside a 4-byte field, where the next field's alignment left room.)
    int32_t pturbo_fill_read;
    uint64_t xcache_generation;
    int32_t xcache_index;
    int32_t pturbo_fill_write;
    void *xcache_table;
    uint64_t xcache_mask;
    uint64_t xcache_base;
    uint64_t xcache_amr; // the AMR the caches were filled under
    // The saved sets (translator/emat.h, emat_xcache_switch) and the count of saves so far.
    turbo_xcache_set xcache_sets[TURBO_XCACHE_SAVED];
    uint64_t xcache_saves;
};
