// The pipeline event trace: one printer per pipeline event, each writing one line about one
// instruction (or fetch address) to the simulator's output file. A printer that knows its event's
// cycle sets the pending cycle, which prefixes the next line printed; other lines carry the
// simulated-time header when the print flags ask for it. Commit calls the branch and commit
// printers; the others are there for the stages and for plug-ins.
#pragma once

#include <cstdint>

struct DecodedInst;
struct ExecuteQ;
struct InstGroup;
struct IOPDesc;
struct IssueQElm;

// The debug categories the core's trace looks at.
enum : int { ITRACE_DEBUG_INSTRUCTION = 12, ITRACE_DEBUG_COMMIT = 119, ITRACE_DEBUG_BRANCH = 122 };

extern "C" {
// The cycle the next prefixed line carries; itrace_cycle_pending tells whether one is set.
extern uint64_t itrace_pending_cycle;
extern int itrace_cycle_pending;

void ITrace_ifar(int thread, uint64_t address);
void ITrace_ic_return(uint64_t address);
void ITrace_ic_miss(const IOPDesc *fetch);
void ITrace_ifault(const IOPDesc *fetch);
void ITrace_itlb_done(uint64_t address);
void ITrace_itlb_miss(const IOPDesc *fetch);
void ITrace_ierat_miss(const IOPDesc *fetch);
void ITrace_xlate_fault(const IOPDesc *fetch);
void ITrace_scan(int thread, const DecodedInst *decoded);
void ITrace_decode(IOPDesc *iop, const DecodedInst *decoded);
void ITrace_pc_alter(const IOPDesc *iop);
void ITrace_unmap(IOPDesc *iop);
void ITrace_dispatch(const InstGroup *group);
void ITrace_disp_hold_issue_queue_full(const InstGroup *group);
void ITrace_disp_hold_completion_table_full(const InstGroup *group);
void ITrace_disp_hold_fx_iq_full(const IOPDesc *iop);
void ITrace_cannot_disp_no_rename(const IOPDesc *iop);
void ITrace_wakeup(const IssueQElm *elm, uint64_t tick);
void ITrace_select(const IssueQElm *elm);
void ITrace_issue(const IssueQElm *elm, const ExecuteQ *lane);
void ITrace_cannot_issue_dsp_bypass(const IssueQElm *elm);
void ITrace_cannot_issue_unit_not_free(const IOPDesc *iop);
void ITrace_cannot_issue_sources_not_ready(const IOPDesc *iop);
void ITrace_no_lrq_free(const IOPDesc *iop);
void ITrace_no_srq_free(const IOPDesc *iop);
void ITrace_wait_previous_store_finish(const IOPDesc *iop);
void ITrace_iq_release(const IssueQElm *elm, uint64_t tick);
void ITrace_rf(const IssueQElm *elm);
void ITrace_execute(const IssueQElm *elm);
void ITrace_cancel(const IssueQElm *elm);
void ITrace_reissue(const IssueQElm *elm);
void ITrace_wb(const IssueQElm *elm);
void ITrace_lsu_out(const IssueQElm *elm);
void ITrace_just_execute(const IssueQElm *elm);
void ITrace_finish(const IOPDesc *iop, uint64_t tick);
void ITrace_clb(const IOPDesc *iop, const DecodedInst *decoded);
void ITrace_flush(const IOPDesc *iop);
void ITrace_bad_commit(const IOPDesc *iop);
void ITrace_stall(int thread, int stall_code);
void ITrace_ldst_reject(const IOPDesc *iop, int reject_code);
void ITrace_ldst_lhs_forward(const IOPDesc *iop, int same_group);
void ITrace_ldst_lhs_dcbz_flush(const IOPDesc *iop);
void ITrace_ldst_lhs_same_grp_flush(const IOPDesc *iop);
void ITrace_ldst_load_hit_reload(const IOPDesc *iop);
void ITrace_ciu_request(const IOPDesc *iop);
void ITrace_sf_done(const IOPDesc *iop, int same_group);
void ITrace_sf_wait(const IOPDesc *iop);
void ITrace_st_done(const IOPDesc *iop);
void ITrace_st_out(const IOPDesc *iop);
void ITrace_dmiss(const IOPDesc *iop);
void ITrace_dmiss_out(const IOPDesc *iop);
void ITrace_dmiss_done(const IOPDesc *iop);
void ITrace_derat_miss(const IOPDesc *iop);
void ITrace_dtlb_miss(const IOPDesc *iop);
void ITrace_dtlb_done(const IOPDesc *iop);
void ITrace_dfault(const IOPDesc *iop);

// The committed branch's debug line, tagged "BR-HITPRED" or "BR-MISPRED".
void ITrace_branch(IOPDesc *iop);
// At commit: the "COMMIT:" line with debug category 119, and with category 12 the instruction's
// debug check once per architected instruction (at its last IOP).
void ITrace_commit(IOPDesc *iop);
}
