// Instruction records (IOPDesc): the single argument of every semantic routine. The functional
// path keeps one per thread; the cycle-level core takes one per instruction in flight from a
// global free list and gives it back at retirement or flush.
#pragma once

#include <cstdint>

#include "processor/records/axd.h"

struct CThreadState;
struct CThreadStats;
struct InstGroup;
struct IssueQ;
struct IssueQElm;
struct MemOP;
struct InstrInfo;
struct PowerPCException;
struct RegReaderEntry;

// The instructions waiting for a result slot's value: entries appended at the tail.
struct RegReaderQ {
    RegReaderEntry *head;
    RegReaderEntry *tail;
};
struct ThreadState;

// A result slot of the cycle-level core: the produced value (value[0] an integer, value[1] a
// floating-point register image), when it is ready, and the instructions waiting for it; what the
// slot stands for (IOP_RESULT_*) and the sequence number of the instruction that produced it.
struct IOPResultSlot {
    uint64_t value[2];
    uint64_t ready_time;
    IOPDesc *owner;
    RegReaderQ readers; // instructions waiting for the value
    int32_t pending;    // producers still to deliver
    uint8_t kind;
    uint64_t producer_seq;
    // The cycle-level core's rename record: the next record of the same instruction, the previous
    // youngest producer of the register (and its sequence number when linked), the producer's
    // unit type, bit 0 of flags while the mapping is in force, the pool that supplied the
    // physical register and the architected register (a field or part mask for CR and XER).
    IOPResultSlot *next;
    IOPResultSlot *older;
    uint64_t older_seq;
    uint8_t producer_fu;
    uint8_t flags;
    uint8_t pool;
    uint16_t arch;
};

// so_value: an instruction in flight in the cycle-level core overflowed; the core sets XER[SO]
// when it commits.
constexpr uint8_t SO_PRODUCED = 2;

// Kinds of result slot.
enum : uint8_t {
    IOP_RESULT_GPR = 0,
    IOP_RESULT_FPR = 1,
    IOP_RESULT_CTR = 4,
    IOP_RESULT_LR = 5,
    IOP_RESULT_CR = 6,
    IOP_RESULT_XER = 7,
    IOP_RESULT_FPSCR = 8,
    IOP_RESULT_SPR = 9,
};

// The cycle-level core's record of an instruction's memory access, filled by the storage path
// when the core asks for the address only: the access kind (1 load, 2 store), the cache
// operation of a cache-block instruction, the translation result and flag bits.
struct IOPCoreRecord {
    uint8_t flags;
    uint8_t kind;
    uint8_t operation;
    uint8_t short_element; // the last element of a string access is shorter than its element size
    int32_t result;
};

// Field names used across the system for the cycle-level core's flags: `defer_side_effects` is
// the in-flight flag (also called no-side-effects), `use_slots` the operand-slot flag (also
// called cycle mode or has-mappings), `addr_only` the probe flag, `core_rec` the load/store-queue
// entry, operand_slot4 the target or store-source operand (also called slot D or S), time_stamp
// the operand-ready time. result_gpr2 is the vector, GPR and FPR result record (a 128-bit value
// with doubleword 0 in value[0] and doubleword 1 in value[1]); result_cr the CR result record.
struct IOPDesc {
    IOPDesc *next_free; // free-list link
    ThreadState *thread;
    InstrInfo *row;            // the decoded instruction-table row
    uint32_t word;             // the instruction word
    uint32_t aux_word;         // cleared at each hand-out
    const char *xlate_message; // why the translator handed the instruction back
    AXD fetch;                 // fetch descriptor: size 4, kind fetch; its ea is the address in flight
    AXD data;                  // data descriptor
    uint64_t fp_status;        // floating-point status bits raised, ORed in after each FPSCR update

    // Per-instruction flags, one byte each.
    uint8_t update_form;
    uint8_t partial_done; // an access failed after some of its bytes were done
    uint8_t addr_only;    // only the effective address is wanted
    uint8_t core_walk;
    uint8_t algebraic;          // sign-extend the loaded value
    uint8_t byte_reversed;      // byte-reversed access
    uint8_t length;             // instruction length in bytes
    uint8_t deferred_triggers;  // 2 a register read trigger is due, 4 a write trigger
    uint8_t defer_side_effects; // in flight in the cycle-level core: triggers only noted,
                                // the record carries its own next address
    uint8_t cycle_probe;        // probe flag of the cycle model
    uint8_t use_slots;          // operands come from the operand slots, results go to the
                                // result slots
    uint8_t ucode_id;           // position of a micro-operation within its instruction
    uint8_t branch_taken;
    uint8_t so_value;    // bit 0: the summary overflow the core delivered, or the one the operation
                         // produced; SO_PRODUCED: the operation overflowed (set at commit)
    uint8_t sat_pending; // a saturating vector instruction run with use_slots: VSCR[SAT] is set
                         // when the core commits the instruction's vector result
    uint8_t cfar_held;   // an instruction run with use_slots wrote CFAR: cfar_value goes into the
                         // register when the core commits the instruction
    uint8_t async_iop;   // owned by the out-of-order core: the cache model leaves its accesses to
                         // the core, noting them in core_rec (operation, result 7)
    int16_t iid;         // counted back from the instruction's last micro-operation
    uint8_t misal_total; // misaligned pieces: the length of the whole access or element split
    uint32_t counter;    // cleared at each hand-out; in a translated run, the instructions before it

    uint64_t expected_next_address; // the next address the core expected (cycle model)
    uint64_t next_address;          // the next address the instruction produced (cycle model)
    uint64_t sequence_number;       // global, from New_IOP_Global_Sequence_Number
    uint64_t time_stamp;            // copied into a result slot before its readers are released
    uint64_t cfar_value;            // the CFAR write that cfar_held keeps for the commit

    CThreadState *cthread;  // the thread's cycle-level core state
    IOPCoreRecord core_rec; // the core's record of the memory access (address-only runs)
    IOPDesc *partner;       // the address operation of a cracked store's data micro-operation
    IOPDesc *core_next;     // links of the core model (self when unlinked)
    IOPDesc *core_prev;

    // The cycle-level core's pipeline fields. Its sequence number is sequence_number, its
    // rename mark use_slots, its active flags defer_side_effects and addr_only, its position in a
    // micro-coded expansion ucode_id (depth) and iid (operations after it), its next addresses
    // expected_next_address and next_address, its ready tick time_stamp, its operands the
    // operand slots and its targets the result slots.
    uint8_t valid;          // from start until flush or retirement
    uint8_t keep;           // flush and retirement keep the record
    uint8_t op_type;        // the row's operation type
    uint8_t fu_type;        // its unit type
    uint8_t first_lane;     // the first lane whose operation set holds op_type
    uint8_t takes_iq_slot;  // occupies an issue-queue slot (not the data half of a split store)
    uint8_t dual_issue;     // a whole store whose halves issue separately
    uint8_t store_part;     // 0 no store, 3 whole, 2 address half, 1 data half
    uint8_t closes_eat;     // closes its effective-address-table entry
    uint8_t skip_semantics; // write-back does not run the semantic routine
    uint32_t src_pending;   // per source: value still to come from a producer
    uint32_t src_waiting;   // per source: not yet ready
    uint64_t fetch_group;   // the fetch group it came from
    CThreadStats *stats;    // the statistics bucket active at fetch
    void *biq_entry;        // its branch information queue entry (branches)
    InstGroup *group;       // its dispatch group
    MemOP *mem_op;          // its load/store queue entry, or none
    IssueQElm *iq_elm;      // its issue-queue elements
    IssueQElm *iq_elm2;
    IssueQ *iq;             // the issue queue dispatch chose
    IOPDesc *group_next;    // the next IOP of its dispatch group
    uint64_t iq_release_tick; // the earliest tick its issue-queue entry may be given back
    uint64_t b2b_tick;      // the tick a back-to-back forward made a source available
    uint8_t data_lane;      // first lane of a dual-issued store's data half
    uint8_t csi_flags;      // isync at dispatch: 1 an older next-to-complete group, 2 waited for the LSU
    uint8_t emask_kind;     // execution-mask kind decode gave it
    uint8_t string_bytes;   // byte count of an indexed string access
    uint8_t b2b_forward;    // its result may be forwarded back-to-back within its issue queue
    uint8_t biq_pred_taken; // the predicted direction of a branch
    uint32_t eat_index;     // the effective-address-table entry of its fetch

    // Source operands of the cycle model (A, B, C, S); a GPR value is doubleword 0, an FPR value
    // doubleword 1.
    uint64_t operand_slot1[2];
    uint64_t operand_slot2[2];
    uint64_t operand_slot3[2];
    uint64_t operand_slot4[2];
    uint64_t xer_operand;
    uint32_t cr_operand;
    uint64_t fpscr_operand;
    uint32_t src_read;     // operand-usage word: the operands the cycle-level core read
    uint8_t data_ea_valid; // the data address is known (cycle model)

    // Renaming: the mapped result slots (newest first), XER[SO] and the FPSCR seen at rename, the
    // FPSCR bits the floating-point semantics update (all of them when fpscr_update_all is set),
    // the issue-bypass candidacy and the instruction's slot in its dispatch group; the execution
    // mask it read at rename and the one it expects.
    IOPResultSlot *rename_list;
    uint8_t xer_so_seen;
    uint8_t er_seen;
    uint8_t er_expect;
    uint8_t fpscr_update_all;
    uint8_t is_bypass;
    uint8_t group_slot;
    uint8_t data_fu;    // unit type of a dual-issued store's data half
    uint8_t inserted;   // bit 0: in an issue queue
    uint64_t wake_tick; // the tick its issue-queue entry was last asked to wake at
    uint64_t fpscr_seen;
    uint64_t fpscr_update_mask;

    IOPResultSlot result_gpr1; // RA update
    IOPResultSlot result_gpr2; // RT
    IOPResultSlot result_cr;
    IOPResultSlot result_xer;
    IOPResultSlot result_fpscr;
    // result_xer may stand for several XER parts at once (a carrying o-form, a whole mtxer), each
    // with its own previous youngest producer: the one of each part renamed, and its sequence
    // number, to which a flush returns that part's mapping.
    IOPResultSlot *xer_part_older[4];
    uint64_t xer_part_older_seq[4];

    uint64_t fpscr_result;
    uint64_t fpscr_bits_set;
    uint64_t fpscr_bits_kept;

    // The instruction's FPSCR state: where FPSCR lives for it and what it changed.
    uint64_t fpscr_written;  // FPSCR bits the instruction wrote
    uint64_t fpscr_new_exc;  // exception bits it newly raised (within fpscr_exc_mask); the summary after it
    uint64_t fpscr_exc_mask; // the row's FPSCR mask AND 0x9FF80700, set when the instruction starts
    uint64_t fpscr_cache;    // working copy of FPSCR while the cache is active
    uint64_t fpscr_saved;    // FPSCR when the cache was activated
    uint64_t fpscr_slot;     // FPSCR of the instruction in the cycle-model form
    int32_t fpscr_cache_on;  // non-zero while the cache is active
    uint8_t fpscr_moved;     // the instruction moved whole FPSCR fields

    PowerPCException *exceptions; // raised by this instruction
    uint64_t new_msr;             // MSR the instruction is about to install
    uint64_t msr;                 // MSR recorded for the instruction
    uint64_t start_msr;           // MSR when the instruction began
    int32_t delivered_type;       // type of the exception this record last delivered
    uint8_t finished;             // cleared at each hand-out

    // The one-instruction interpreter's bookkeeping.
    int32_t cycles;          // cycles charged to the instruction (interpreter and semantics)
    const char *fail;        // why the last step failed; null when it succeeded
    uint64_t second_page_pa; // physical address of the second page of a crossing access
    uint8_t second_pass;     // a string or multiple instruction runs its second pass
};

// The global free list, the sequence counter and the kept row of the no-op word 0x60000000.
extern IOPDesc *IOP_Free_List;
extern uint64_t IOP_Global_Sequence_Number;
extern InstrInfo *IOP_Nop_Row;

constexpr uint32_t NOP_INSTRUCTION_WORD = 0x60000000;

// A record from the free list (or a new one) prepared for the thread.
IOPDesc *get_Instruction(ThreadState *thread);
// get_Instruction's record as a new one, whatever its former user left in it (a thread's own
// record: the interpreter reads its fetch descriptor and its deferral flag).
IOPDesc *get_Blank_Instruction(ThreadState *thread);
void return_Instruction(IOPDesc *iop);
// Clears the record and makes it a no-op of the thread (the thread may be null).
void INITIAL_IOP(IOPDesc *iop, ThreadState *thread);
uint64_t New_IOP_Global_Sequence_Number(void);
// (Fetch address when in flight, else the thread's PC) + instruction length.
extern "C" uint64_t iGET_NEXT_PC(IOPDesc *iop);
// Writes the program counter for an instruction (the SPR "IAR"); CFAR gets the current address.
extern "C" void iSET_PC(IOPDesc *iop, uint64_t address);
// CFAR := address for the instruction (a taken branch, an interrupt return). An instruction run
// with use_slots is speculative: its write is kept in the record for the core's commit.
void IOP_Write_CFAR(IOPDesc *iop, uint64_t address);
