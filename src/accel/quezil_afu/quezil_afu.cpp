// The programmable AFU's creation and its job: one pass per AFU cycle of signal handling,
// dispatch, decode and execute.
#include "accel/quezil_afu/quezil_afu.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "accel/kepl.h"
#include "accel/kepl_trace.h"
#include "accel/quezil_afu/psl.h"
#include "kernel/delay.h"
#include "kernel/hooks/domain_ticks.h"
#include "kernel/job.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "runtime/message.h"

// Creates the AFU model for a slice and runs it as an endless job. QuezilAFU::create builds the
// object and starts check_job, which waits one AFU cycle and then calls DedAFU::pass. Each pass
// handles interface signals first, then dispatches a gathered command, decodes a word and executes
// from the issue queue. The decode and execute states decide how far a pass goes, and check_job
// idles the AFU once decode has stopped and no command is left open.
QuezilAFU::QuezilAFU(KEPL_AFU *slice, const char *text) : DedAFU(slice, slice ? slice->event : nullptr, text)
{
}

QuezilAFU::~QuezilAFU()
{
    // The job goes first because its loop reads the domain on every cycle.
    if (job) job_free(job);
    if (domain) TD_undeclare_time_domain(domain);
}

// Returns null for a slice number outside 0 to 3 or when memory runs out. Slice 0 gets the plain
// name, the others a suffix such as ":2".
BaseAFU *QuezilAFU::create(MCM *chip, KEPL_AFU *slice, int32_t n, uint64_t hz)
{
    if (n < 0 || n > 3) {
        sim_error("AFU slice # must be [0-3]");
        return nullptr;
    }
    char name[40];
    if (n == 0)
        snprintf(name, sizeof name, "QUEZIL_AFU");
    else
        snprintf(name, sizeof name, "QUEZIL_AFU:%d", n);
    QuezilAFU *afu = new (std::nothrow) QuezilAFU(slice, name);
    // The object can exist without its Psl, which check_job uses without a test, so such an object
    // is deleted here.
    if (!afu || !afu->psl) {
        delete afu;
        return nullptr;
    }
    KEPL_TRACE(AFU_DBG, "Attached %s", name);
    afu->run_at(chip, hz, check_job);
    return afu;
}

void QuezilAFU::check_job(void *argument)
{
    // The cast goes through BaseAFU because the void pointer was made from that type; a direct
    // cast could give a wrong address.
    QuezilAFU *afu = static_cast<QuezilAFU *>(static_cast<BaseAFU *>(argument));
    for (;;) {
        Psl *psl = afu->psl;
        const bool no_reads = !gather_group_find_any_pending_read(psl->gather_queue) &&
                              !gather_group_find_any_pending_read(psl->dispatched_queue);
        // Idling requires an empty gather queue and a finished state for every dispatched command,
        // otherwise work already begun would stall.
        if ((afu->decode_state == DECODE_HALT || afu->decode_state == DECODE_PAUSE) && !psl->gather_queue &&
            !gather_group_find_incomplete_command(psl->dispatched_queue)) {
            if (no_reads) reg_set_bit(afu->STATUS, 53, 0);
            afu->idle();
        } else if (no_reads && !reg_get_bit(afu->STATUS, 53)) {
            reg_set_bit(afu->STATUS, 53, 0);
        }
        // Without a time domain each pass takes one tick.
        current_delay_ticks(afu->domain ? TD_ticks_per_cycle(afu->domain) : 1);
        afu->pass();
    }
}

namespace
{

// Takes ownership of the line and frees it; null means there is nothing to print.
void print_line(char *line)
{
    if (!line) return;
    KEPL_TRACE(AFU_DBG_INSTRUCTIONS, "%s", line);
    free(line);
}

const char *decode_text(int32_t state)
{
    static const char *const texts[] = {"Decode : WED",  "Decode : Go",    "Decode : Stop",
                                        "Decode : Halt", "Decode : Pause", "Decode : Error"};
    // States outside 0 to 4 select the last text, so an unexpected value can't read past the
    // table.
    return texts[state >= 0 && state <= 4 ? state : 5];
}

const char *execute_text(int32_t state)
{
    static const char *const texts[] = {"Execute : Done", "Execute : Wait", "Execute : Pause",
                                        "Execute : Error"};
    return texts[state >= 0 && state <= 3 ? state : 3];
}

} // namespace

void DedAFU::dump_queues()
{
    bool shown = false;
    if (issue_queue) {
        KEPL_TRACE(AFU_DBG_QUEUE, "Issue queue:");
        for (const Instruction *i = issue_queue; i; i = i->next) {
            const unsigned long fetch = static_cast<unsigned long>(i->fetch_address);
            // Only loads and stores are shown with a data address.
            if (i->gather_type == GATHER_LOAD || i->gather_type == GATHER_STORE)
                KEPL_TRACE(AFU_DBG_QUEUE, "Addr:0x%016lX Instbody:0x%08X %s @ 0x%016lX", fetch, i->word,
                           i->gather_type == GATHER_LOAD ? "Load" : "Store",
                           static_cast<unsigned long>(i->address));
            else
                KEPL_TRACE(AFU_DBG_QUEUE, "Addr:0x%016lX Instbody:0x%08X", fetch, i->word);
        }
        shown = true;
    }
    if (psl->gather_queue) {
        KEPL_TRACE(AFU_DBG_QUEUE, "Gather queue:");
        shown = true;
    }
    if (psl->dispatched_queue) {
        KEPL_TRACE(AFU_DBG_QUEUE, "Dispatched queue:");
        shown = true;
    }
    if (shown) KEPL_TRACE(AFU_DBG_QUEUE, "End of queues");
    KEPL_TRACE(AFU_DBG_QUEUE, "%s", decode_text(decode_state));
    KEPL_TRACE(AFU_DBG_QUEUE, "%s", execute_text(execute_state));
}

// Runs one AFU cycle. The interface is checked even while the AFU is not started, so incoming
// signals are still handled then.
void DedAFU::pass()
{
    check_psl_interface();
    if (!reg_get_bit(AFU_GO, 63)) return;
    time_base_update(TBR);
    if (kepl_debug_on(AFU_DBG_QUEUE)) dump_queues();
    // While the descriptor list is being built, the pass only dispatches; no instruction is
    // decoded or executed.
    if (decode_state == DECODE_WED) {
        build_wed_list();
        psl_attempt_dispatch(this);
        return;
    }
    int size_error = 0;
    psl_attempt_dispatch(this, &size_error);
    if (size_error) {
        KEPL_TRACE(AFU_DBG_INSTRUCTIONS, "Flushing issue queue:");
        // Execute is called repeatedly so that the queued instructions are flushed within this
        // pass, until the flag clears or the queue is empty.
        while (flush_flag && issue_queue) {
            char *line;
            execute(this, &issue_queue, &line);
            print_line(line);
            if (!line) break; // a waiting instruction cannot be flushed this pass
        }
    }
    if (execute_state == EXECUTE_ERROR) return;
    if (decode_state == DECODE_GO || decode_state == DECODE_STOP) {
        uint32_t word;
        // The prefetch address moves on only after a word was obtained and decoded, so a missing
        // word is asked for again on the next pass.
        if (psl_get_instruction(&word)) {
            decode(word);
            increment_prefetch_address();
        }
    } else if (decode_state == DECODE_PAUSE || decode_state == DECODE_ERROR || decode_state == DECODE_HALT) {
        // Halted decode counts down too: nothing more can merge, and the groups of the
        // instructions before the stop would otherwise never become ready.
        if (!gather_group_find_incomplete_command(psl->dispatched_queue))
            gather_group_decrement_delays(psl->gather_queue);
    }
    // A pause stops execution only; dispatch and the countdown above have already run, so gathered
    // groups still drain.
    if (execute_state == EXECUTE_PAUSE) return;
    char *line;
    execute(this, &issue_queue, &line);
    print_line(line);
}
