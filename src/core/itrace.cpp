// The pipeline event trace printers: the line prefix (pending cycle, else the simulated-time
// header), the instruction, element and fetch-record line forms, and the branch and commit traces
// that commit calls.
#include "core/itrace.h"

#include <cstdarg>
#include <cstdio>

#include "core/core_config.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_ticks.h"
#include "core/core_types.h"
#include "core/decoded_inst.h"
#include "core/issue_queue.h"
#include "core/reg_mapper.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "processor/hooks/disassembler.h"
#include "processor/prints/instruction_prints.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/common.h"
#include "runtime/debug.h"
#include "runtime/hooks/print_header_hooks.h"
#include "runtime/message.h"
#include "runtime/utils.h"

// Formats pipeline events as text, mostly one line per event, on the simulator's output stream. A
// printer whose event belongs to a cycle other than the current one first stores that cycle in the
// two globals below; the next line started takes it as its prefix and clears the flag, so the
// store must come directly before the line it is meant for. Text added to a started line goes
// through a second path that never prints a prefix. Commit also keeps an instruction's first word
// and row in its thread until the last IOP arrives, then has the whole instruction checked once.
uint64_t itrace_pending_cycle = 0;
// Nonzero while itrace_pending_cycle waits to be printed. A separate flag is needed because 0 is a
// valid cycle number.
int itrace_cycle_pending = 0;

namespace
{

// The row of the instruction whose exceptions are still checked at commit.
constexpr uint16_t ROW_CHECKED_WITH_EXCEPTIONS = 578;

// The stream is looked up again for each piece of text, so a change of Quarn_Output_File takes
// effect at the next print.
FILE *out()
{
    return Quarn_Output_File ? Quarn_Output_File : stdout;
}

// Consumes args: after the call the caller may only end the list, not read it again.
void vprint(bool prefix, const char *format, va_list args)
{
    FILE *f = out();
    if (prefix) {
        // A pending cycle wins over the simulated-time header and is printed even when the time
        // flag is off. It serves one line only; the following line falls back to the header.
        if (itrace_cycle_pending) {
            fprintf(f, "%lu: ", (unsigned long)itrace_pending_cycle);
            itrace_cycle_pending = 0;
        } else if (quarn_common.print_flags & PRINT_FLAG_SIM_TIME) {
            fprintf(f, "%s: ", Prepare_Time(currentMachine));
        }
    }
    vfprintf(f, format, args);
}

// The start of a line (with its prefix), and the rest of it.
__attribute__((format(printf, 1, 2))) void line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(true, format, args);
    va_end(args);
}

// Continues a line begun by line(). It leaves a pending cycle untouched, and the newline has to
// come from one of the pieces.
__attribute__((format(printf, 1, 2))) void more(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(false, format, args);
    va_end(args);
}

// Answers 0 when there is no IOP or no thread, so T=0 in a trace can also mean that the thread is
// unknown.
int thread_of(const IOPDesc *iop)
{
    return iop && iop->cthread ? (int)iop->cthread->number : 0;
}

const CCoreConfig *config_of(const IOPDesc *iop)
{
    return iop && iop->cthread ? iop->cthread->config : nullptr;
}

// The division rounds down: with a cycle of 10 ticks, tick 57 gives cycle 5. Without a
// configuration the cycle length is unknown and the raw tick is printed instead.
void set_cycle_at(const CCoreConfig *config, uint64_t tick)
{
    itrace_pending_cycle = config ? tick / cycle_of(config) : tick;
    itrace_cycle_pending = 1;
}

// The core clock's current cycle + 1.
void set_next_cycle(const IOPDesc *iop)
{
    const CThreadState *t = iop ? iop->cthread : nullptr;
    // Without a thread there is no clock to read; nothing is made pending and the line gets the
    // ordinary prefix.
    if (!t) return;
    // One cycle is added in ticks before the division: with a cycle of 10 ticks and the clock at
    // 57, 67 / 10 prints cycle 6, one past the current 5.
    set_cycle_at(t->config, now_of(t) + cycle_of(t->config));
}

const char *mnemonic(const InstrInfo *row)
{
    return row && row->mnemonic ? row->mnemonic : "no instruction";
}

const char *disassembly(IOPDesc *iop, char *buffer, size_t size)
{
    // The top bit of the thread's MSR selects 64-bit disassembly; an IOP without a thread is
    // disassembled as 32-bit.
    bool is64 = iop->thread && (iop->thread->MSR.value >> 63);
    return disassemble(buffer, size, iop, is64);
}

// "<head>T=%d seq=%ld iid=%d<tail>" for an instruction.
void iop_line(const char *head, const IOPDesc *iop, const char *tail)
{
    // Head and tail are passed as arguments, not as part of the format, so a percent sign in them
    // is harmless. The tail must bring its own newline.
    line("%sT=%d seq=%ld iid=%d%s", head, thread_of(iop), (long)iop->sequence_number, (int)iop->iid, tail);
}

// An issue-queue element's line: the IOP's fields, extra text, " DATA" for a data entry.
void elm_line(const char *head, const IssueQElm *elm, const char *extra = "")
{
    // The element must still have its IOP, which is read here without a check; only the IOP's
    // thread may be missing.
    const IOPDesc *iop = elm->iop;
    line("%sT=%d seq=%ld iid=%d%s", head, thread_of(iop), (long)iop->sequence_number, (int)iop->iid, extra);
    more("%s\n", (elm->marks & IQM_DATA) ? " DATA" : "");
}

// The text supplies its own leading space and its newline, as nothing is added here.
void lsu_line(const IOPDesc *iop, const char *text)
{
    iop_line("LSU:    ", iop, text);
}

// Unlike lsu_line, this adds the separating space and the newline itself, so callers pass bare
// text.
void lsu_address_line(const IOPDesc *iop, const char *text)
{
    line("LSU:    T=%d seq=%llu iid=%d ea=0x%016llx pa=0x%016llx %s\n", thread_of(iop),
         (unsigned long long)iop->sequence_number, (int)iop->iid, (unsigned long long)iop->data.ea,
         (unsigned long long)iop->data.pa, text);
}

void fetch_line(uint64_t address, const char *what)
{
    line("FETCH:  PC=0x%016lX %s.\n", (unsigned long)address, what);
}

// A missing fetch record is traced as PC 0 instead of being dereferenced.
uint64_t fetch_address(const IOPDesc *fetch)
{
    return fetch ? fetch->fetch.ea : 0;
}

// The per-IOP lines of a group ("<head>T=%d seq=%ld iid=%d\n" each) and an empty line.
void group_hold(const char *head, const InstGroup *group)
{
    for (const IOPDesc *iop = group->first_iop; iop; iop = iop->group_next)
        iop_line(head, iop, "\n");
    // Started through line(), so with the simulated-time flag set this separator still carries the
    // header. A group without IOPs prints nothing else.
    line("\n");
}

} // namespace

// The printers of one instruction line: "<head>T=%d seq=%ld iid=%d\n", and those of the load/store
// unit, "LSU:    T=%d seq=%ld iid=%d<text>".
#define QUARN_ITRACE_IOP_LINE(name, head)                                                                    \
    void name(const IOPDesc *iop)                                                                            \
    {                                                                                                        \
        iop_line(head, iop, "\n");                                                                           \
    }
#define QUARN_ITRACE_LSU_LINE(name, text)                                                                    \
    void name(const IOPDesc *iop)                                                                            \
    {                                                                                                        \
        lsu_line(iop, text);                                                                                 \
    }
QUARN_ITRACE_IOP_LINE(ITrace_disp_hold_fx_iq_full, "DISP_HOLD_FX_IQ_FULL:  ")
QUARN_ITRACE_IOP_LINE(ITrace_cannot_issue_unit_not_free, "CANNOT ISSUE (UNIT NOT FREE):  ")
QUARN_ITRACE_IOP_LINE(ITrace_cannot_issue_sources_not_ready, "CANNOT ISSUE (SOURCES NOT READY):  ")
QUARN_ITRACE_IOP_LINE(ITrace_no_lrq_free, "CANNOT ISSUE (NO LRQ FREE):  ")
QUARN_ITRACE_IOP_LINE(ITrace_no_srq_free, "CANNOT ISSUE (NO SRQ FREE):  ")
QUARN_ITRACE_IOP_LINE(ITrace_wait_previous_store_finish, "WAIT_PREVIOUS_STORE_FINISH:  ")
QUARN_ITRACE_IOP_LINE(ITrace_flush, "FLUSH:  ")
QUARN_ITRACE_IOP_LINE(ITrace_bad_commit, "FAILED: ")
QUARN_ITRACE_LSU_LINE(ITrace_sf_wait, " Store Forward wait\n")
QUARN_ITRACE_LSU_LINE(ITrace_st_done, " STORE done\n")
QUARN_ITRACE_LSU_LINE(ITrace_st_out, " STORE out\n")
QUARN_ITRACE_LSU_LINE(ITrace_dmiss, " DMISS start\n")
QUARN_ITRACE_LSU_LINE(ITrace_dmiss_out, " DMISS out\n")
QUARN_ITRACE_LSU_LINE(ITrace_dmiss_done, " DMISS done\n")
QUARN_ITRACE_LSU_LINE(ITrace_derat_miss, " DERAT miss\n")
QUARN_ITRACE_LSU_LINE(ITrace_dtlb_miss, " DTLB miss\n")
QUARN_ITRACE_LSU_LINE(ITrace_dtlb_done, " DTLB done\n")
QUARN_ITRACE_LSU_LINE(ITrace_dfault, " DTLB fault\n")
#undef QUARN_ITRACE_IOP_LINE
#undef QUARN_ITRACE_LSU_LINE

void ITrace_ifar(int thread, uint64_t address)
{
    line("IFAR  : T=%d PC=0x%016lX\n", thread, (unsigned long)address);
}

void ITrace_ic_return(uint64_t address)
{
    fetch_line(address, "ICACHE return");
}

void ITrace_ic_miss(const IOPDesc *fetch)
{
    fetch_line(fetch_address(fetch), "ICACHE miss");
}

void ITrace_ifault(const IOPDesc *fetch)
{
    fetch_line(fetch_address(fetch), "ITLB fault");
}

void ITrace_itlb_done(uint64_t address)
{
    fetch_line(address, "ITLB done");
}

void ITrace_itlb_miss(const IOPDesc *fetch)
{
    fetch_line(fetch_address(fetch), "ITLB miss");
}

void ITrace_ierat_miss(const IOPDesc *fetch)
{
    fetch_line(fetch_address(fetch), "IERAT miss");
}

void ITrace_xlate_fault(const IOPDesc *fetch)
{
    fetch_line(fetch_address(fetch), "XLATE fault");
}

void ITrace_scan(int thread, const DecodedInst *decoded)
{
    // The decoded record must exist here, while its row may be null and then prints as "no
    // instruction".
    line("BRSCAN: T=%d iseq=%ld PC=0x%016lX %s\n", thread, (long)decoded->fetch_seq,
         (unsigned long)decoded->pc, mnemonic(decoded->row));
}

void ITrace_decode(IOPDesc *iop, const DecodedInst *decoded)
{
    char text[128];
    // Without a decoded record the IOP's fetch_group stands in for the fetch sequence number.
    line("DECODE: T=%d seq=%ld iid=%d PC=0x%016lX iseq=%ld (%s)\n", thread_of(iop),
         (long)iop->sequence_number, (int)iop->iid, (unsigned long)iop->fetch.ea,
         (long)(decoded ? decoded->fetch_seq : iop->fetch_group), disassembly(iop, text, sizeof text));
}

void ITrace_pc_alter(const IOPDesc *iop)
{
    line("NEW-PC: T=%d seq=%ld iid=%d %s PC=0x%016lX NPC=0x%016lX\n", thread_of(iop),
         (long)iop->sequence_number, (int)iop->iid, mnemonic(iop->row), (unsigned long)iop->fetch.ea,
         (unsigned long)iop->next_address);
}

void ITrace_unmap(IOPDesc *iop)
{
    char text[128];
    line("UNMAP: %s\n", disassembly(iop, text, sizeof text));
}

void ITrace_dispatch(const InstGroup *group)
{
    const int t = group->thread ? (int)group->thread->number : 0;
    line("DSPTCH: T=%d iops=%d serial_bits=%d\n", t, (int)group->n_iops, (int)group->flags);
    for (const IOPDesc *iop = group->first_iop; iop; iop = iop->group_next) {
        line("DSPTCH: T=%d seq=%ld iid=%d status=0x%x/0x%x mop=<%p> mapped=%d\n", thread_of(iop),
             (long)iop->sequence_number, (int)iop->iid, iop->src_waiting, iop->src_pending,
             (void *)iop->mem_op, (int)iop->use_slots);
        // An IOP that renames no result gets no "Writes:" line.
        if (!iop->rename_list) continue;
        // Only this first piece takes a prefix; each result slot is then appended as a name and
        // register number, and the newline after the loop ends the line.
        line("        Writes:");
        for (const IOPResultSlot *s = iop->rename_list; s; s = s->next)
            more(" %s-%d", ID2Name(regTypeName, s->kind), (int)s->arch);
        more("\n");
    }
}

void ITrace_disp_hold_issue_queue_full(const InstGroup *group)
{
    group_hold("ISSUE QUEUE FULL: ", group);
}

void ITrace_disp_hold_completion_table_full(const InstGroup *group)
{
    group_hold("GCT FULL: ", group);
}

void ITrace_cannot_disp_no_rename(const IOPDesc *iop)
{
    line("Cannot dispatch - no rename:  T=%d seq=%llu iid=%d", thread_of(iop),
         (unsigned long long)iop->sequence_number, (int)iop->iid);
    more("\n");
}

void ITrace_wakeup(const IssueQElm *elm, uint64_t tick)
{
    // The prefix shows the cycle of the tick handed in, which need not be the current one.
    set_cycle_at(config_of(elm->iop), tick);
    elm_line("WAKEUP: ", elm);
}

void ITrace_select(const IssueQElm *elm)
{
    const CThreadState *t = elm->iop->cthread;
    // Only an element of a queue with zero stages, whose tick has not yet passed, is shown in the
    // next cycle; other selections keep the ordinary prefix.
    if (elm->iq && elm->iq->stages == 0 && t && elm->tick >= now_of(t)) set_next_cycle(elm->iop);
    elm_line("SELECT: ", elm);
}

void ITrace_issue(const IssueQElm *elm, const ExecuteQ *lane)
{
    char extra[48];
    // A missing queue or lane prints as -1. Two full-width ints need 32 bytes with the terminator,
    // so 48 is enough.
    snprintf(extra, sizeof extra, " iq=%d, eq=%d", elm->iq ? (int)elm->iq->number : -1,
             lane ? (int)lane->number : -1);
    set_next_cycle(elm->iop);
    elm_line("ISSUE:  ", elm, extra);
}

void ITrace_cannot_issue_dsp_bypass(const IssueQElm *elm)
{
    set_next_cycle(elm->iop);
    const IOPDesc *iop = elm->iop;
    line("Cannot issue disp bypass:  T=%d seq=%llu iid=%d", thread_of(iop),
         (unsigned long long)iop->sequence_number, (int)iop->iid);
    more("%s\n", (elm->marks & IQM_DATA) ? " DATA" : "");
}

void ITrace_iq_release(const IssueQElm *elm, uint64_t tick)
{
    set_cycle_at(config_of(elm->iop), tick);
    // Uses the plain IOP form, so the release of a data entry is not marked DATA.
    iop_line("IQ_REL: ", elm->iop, " \n");
}

void ITrace_rf(const IssueQElm *elm)
{
    elm_line("RF:     ", elm);
}

void ITrace_execute(const IssueQElm *elm)
{
    char extra[48];
    snprintf(extra, sizeof extra, " reg_status=0x%x/0x%x", elm->iop->src_waiting, elm->iop->src_pending);
    elm_line("EXECUT: ", elm, extra);
}

void ITrace_cancel(const IssueQElm *elm)
{
    char extra[48];
    snprintf(extra, sizeof extra, " reg_status=0x%x/0x%x", elm->iop->src_waiting, elm->iop->src_pending);
    elm_line("CANCEL: ", elm, extra);
}

void ITrace_reissue(const IssueQElm *elm)
{
    elm_line("REISSU: ", elm);
}

void ITrace_wb(const IssueQElm *elm)
{
    const IOPDesc *iop = elm->iop;
    // A data entry counts as plain even though its IOP has a memory operation: for such an IOP the
    // data entry prints WBACK and its other entry prints CASTRT.
    const bool plain = !iop->mem_op || (elm->marks & IQM_DATA);
    elm_line(plain ? "WBACK:  " : "CASTRT: ", elm, iop->exceptions ? " exception=Yes" : " exception=No");
}

void ITrace_lsu_out(const IssueQElm *elm)
{
    elm_line("CADONE: ", elm, elm->iop->exceptions ? " exception=Yes" : " exception=No");
}

void ITrace_just_execute(const IssueQElm *elm)
{
    char tag[32];
    snprintf(tag, sizeof tag, "IQ-%d EXECUTION", elm->iq ? (int)elm->iq->number : -1);
    DisassembleInstruction(elm->iop, tag);
}

void ITrace_finish(const IOPDesc *iop, uint64_t tick)
{
    set_cycle_at(config_of(iop), tick);
    iop_line("FINISH: ", iop, "\n");
}

void ITrace_clb(const IOPDesc *iop, const DecodedInst *decoded)
{
    // The scanned instruction keeps no tick of its own: the line carries the fetch group's IOP
    // ready tick, the nearest time the pipeline keeps for it.
    set_cycle_at(config_of(iop), iop->time_stamp);
    line("CLB: T=%d iseq=%ld iid=%d\n", thread_of(iop),
         (long)(decoded ? decoded->fetch_seq : iop->fetch_group), (int)iop->iid);
}

void ITrace_stall(int thread, int stall_code)
{
    line("Thread Stalls:  T=%d %s\n", thread, ID2Name(threadStallTypeName, stall_code));
}

void ITrace_ldst_reject(const IOPDesc *iop, int reject_code)
{
    line("LSU:    T=%d seq=%llu iid=%d REJECT: %s\n", thread_of(iop),
         (unsigned long long)iop->sequence_number, (int)iop->iid, ID2Name(mmuRejectTypeName, reject_code));
}

void ITrace_ldst_lhs_forward(const IOPDesc *iop, int same_group)
{
    line("LSU:    T=%d seq=%llu iid=%d LHS FORWARD %s\n", thread_of(iop),
         (unsigned long long)iop->sequence_number, (int)iop->iid,
         same_group ? "SAME GROUP" : "DIFFERENT GROUP");
}

void ITrace_ldst_lhs_dcbz_flush(const IOPDesc *iop)
{
    lsu_address_line(iop, "Load hit dcbz flush");
}

void ITrace_ldst_lhs_same_grp_flush(const IOPDesc *iop)
{
    lsu_address_line(iop, "Load hit store flush, same grp");
}

void ITrace_ldst_load_hit_reload(const IOPDesc *iop)
{
    lsu_address_line(iop, "Load hit reload");
}

void ITrace_ciu_request(const IOPDesc *iop)
{
    lsu_address_line(iop, "CIU Request (GPS Request)");
}

void ITrace_sf_done(const IOPDesc *iop, int same_group)
{
    char tail[48];
    // The fixed text takes 32 characters and an int at most 11, so the line fits the 48 bytes with
    // its terminator.
    snprintf(tail, sizeof tail, " Store Forward done same_group=%d\n", same_group);
    lsu_line(iop, tail);
}

void ITrace_branch(IOPDesc *iop)
{
    DisassembleInstruction(iop,
                           iop->next_address == iop->expected_next_address ? "BR-HITPRED" : "BR-MISPRED");
}

void ITrace_commit(IOPDesc *iop)
{
    if (get_debug_flag(ITRACE_DEBUG_COMMIT) > 0) iop_line("COMMIT: ", iop, "\n");
    CThreadState *t = iop->cthread;
    // The COMMIT line above has its own flag; the instruction check needs both its flag and a
    // thread, which holds the saved word and row.
    if (!t || get_debug_flag(ITRACE_DEBUG_INSTRUCTION) <= 0) return;
    // The instruction is checked once, at its last IOP, with its first IOP's word and row.
    if (iop->ucode_id == 0) {
        // Kept in the thread because the IOPs of one instruction arrive in separate calls. This
        // relies on a thread's IOPs committing in order, from ucode_id 0 to iid 0.
        t->debug_word = iop->word;
        t->debug_row = iop->row;
    }
    // In a three-IOP instruction the first call saves, the middle one stops here and the last,
    // with iid 0, goes on. A single IOP with both numbers 0 saves and checks in the same call.
    if (iop->iid != 0) return;
    InstrInfo *row = t->debug_row ? t->debug_row : iop->row;
    // A no-op whose next address is its own address makes no progress, so it is not checked.
    if (row == noop_ii && iop->fetch.ea == iop->next_address) return;
    // An IOP with exceptions is skipped, also when no row is known, unless its row is the one
    // excepted above.
    if (iop->exceptions && (!row || row->id != ROW_CHECKED_WITH_EXCEPTIONS)) return;
    const uint32_t word = iop->word;
    InstrInfo *own = iop->row;
    // The checker receives only the IOP, so the first IOP's word and row are put into it for the
    // call and its own are restored afterwards; an early return in between would leave the IOP
    // altered.
    iop->word = t->debug_word;
    iop->row = row;
    CheckDebugInstruction(iop);
    iop->word = word;
    iop->row = own;
}
