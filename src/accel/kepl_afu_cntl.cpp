// The AFU control register AFU_Cntl_An: a privileged-2 write compares the enable (E) and reset (RA)
// bits with those held, finds the slice's state from ES and RS, and may fetch the process element,
// send a start or reset job control to the AFU and move the state on.
#include "accel/kepl.h"
#include "accel/kepl_trace.h"
#include "accel/psl_interface.h"
#include "runtime/message.h"

namespace
{

// Runs the start and reset state machine of a slice behind a register write. The new E and RA bits
// are merged in first, then a branch is chosen from the ES and RS fields, and it acts on 0->1
// edges rather than on levels. The start and reset helpers post job control through
// kepl_job_control before they store the next state, and finish then clears PSL_TFC_An. Writes
// that cause no transition leave PSL_TFC_An alone.
constexpr uint64_t E_BIT = 0x1000000000000000ULL;  // bit 3
constexpr uint64_t RA_BIT = 0x0100000000000000ULL; // bit 7
constexpr uint64_t SPAP_ADDRESS_MASK = 0x0FFFFFFFFFFFF000ULL;
constexpr uint32_t JOB_START = 0x90, JOB_RESET = 0x80;

// ES is one bit wider under kepl_vemo_spec_012_es; either way it ends before the E bit at position
// 3.
uint32_t es_end()
{
    return kepl_vemo_spec_012_es ? 2 : 1;
}

uint64_t es_of(uint64_t cntl)
{
    return ExtractField64(cntl, 0, es_end());
}

void set_es(uint64_t *cntl, uint64_t es)
{
    InsertField64(cntl, 0, es_end(), es);
}

void set_rs(uint64_t *cntl, uint64_t rs)
{
    InsertField64(cntl, 4, 5, rs);
}

uint64_t starting_es()
{
    return kepl_vemo_spec_012_es ? 2 : 1;
}

void job_control(KEPL_AFU *afu, int32_t n, uint32_t code, uint64_t address)
{
    kepl_job_control(afu, n, code, address);
    KEPL_TRACE(KEPL_DBG_MMIO, "MMIO write to AFU%d 0x%016lX %u", n, 0x90UL, 0x10000u);
}

} // namespace

// Posts one job control; while an earlier one still occupies the event, it lets the AFU run so
// that it can be taken. Nothing is returned, so a caller moves its state on even after the error
// for a missing model.
void kepl_job_control(KEPL_AFU *afu, int32_t n, uint32_t code, uint64_t address)
{
    afu->job_control_sent = 1;
    while (psl_job_control(afu->event, code, address) == PSL_DOUBLE_COMMAND) {
        if (!afu->check_incoming_events()) {
            sim_error("KEPL: AFU%d has no model to take job control 0x%X", n, code);
            break;
        }
    }
}

// Callers must pass an attached slice, as n indexes the arrays unchecked.
bool KEPL_AFU::afu_cntl_write(int32_t n, RegValue value, AfuCntlVariant variant)
{
    KEPL_AFU *target = unit->afu[n];
    KEPL_Priv2Slice &regs = unit->p2[n];
    uint64_t &cntl = regs.AFU_Cntl_An;
    const bool oldE = cntl & E_BIT, newE = value & E_BIT;
    const bool oldRA = cntl & RA_BIT, newRA = value & RA_BIT;
    // The old bits had to be read before this merge, or no edge could be seen. Just E and RA come
    // from the written value, so a write cannot set ES or RS directly.
    cntl = (cntl & ~(E_BIT | RA_BIT)) | (value & (E_BIT | RA_BIT));
    KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV2_AFU_Cntl_A%d[%s]: write 0x%016lX", n, unit->name,
               (unsigned long)value);
    const uint64_t es = es_of(cntl), rs = ExtractField64(cntl, 4, 5);
    const bool memcopy = variant == AfuCntlVariant::Memcopy;
    // The memory-copy class never asks whether the slice uses a socket.
    const bool socket = !memcopy && target->uses_socket();
    auto finish = [&regs]() {
        regs.PSL_TFC_An = 0;
        return true;
    };
    // Reads PSL_WED_An when called, so the fetch path has to fill the registers first. ES becomes
    // 2 in the wide layout and 1 in the narrow one, with RS at 0.
    auto start = [&](const char *change) {
        job_control(target, n, JOB_START, regs.PSL_WED_An);
        set_rs(&cntl, 0);
        set_es(&cntl, starting_es());
        KEPL_TRACE(KEPL_DBG_MMIO, change, (int)starting_es(), 0);
    };
    auto reset = [&](uint64_t address) {
        // Clearing the held RA lets the next write of 1 count as an edge again. E stays as
        // written, so a later start needs it to drop to 0 first.
        cntl &= ~RA_BIT;
        job_control(target, n, JOB_RESET, address);
        set_es(&cntl, 0);
        set_rs(&cntl, 1);
    };

    if (KEPL::ES_check(IDLE, es) && rs == 0) {
        KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State: IDLE - check for 0->1 of RA bit. ES:%d RS:%d", (int)es,
                   0);
        // RA is tested before E: when both rise in one write, the slice is reset and no start is
        // sent.
        if (!oldRA && newRA) {
            if (variant == AfuCntlVariant::Socket && socket) {
                // The field is six bits wide and cannot hold 64, so 0 is read as 64; 16 stays 16.
                const uint64_t room = ExtractField64(unit->p1[n].PSL_RXCTL_An, 12, 17);
                psl_aux1_change(target->event, room ? (uint32_t)room : 64);
            }
            reset(regs.PSL_WED_An);
            KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State change: IDLE -> RESETTING - ES:%d RS:%d", 0, 1);
            if (socket) {
                psl_signal_afu_model(target->event);
                if (variant == AfuCntlVariant::Socket) KEPL_TRACE(KEPL_DBG_MMIO, "Socketed AFU: Sent Reset");
            }
            KEPL_TRACE(KEPL_DBG_MMIO, "Reset sent to AFU");
            return finish();
        }
        KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State: IDLE - now check for 0->1 of E bit. ES:%d RS:%d",
                   (int)es, 0);
        if (newE && !oldE) {
            KEPL_TRACE(KEPL_DBG_MMIO, "Start sent to AFU");
            start("AFU CNTL - State change: IDLE -> STARTING - ES:%d RS:%d");
            if (socket) {
                psl_signal_afu_model(target->event);
                if (variant == AfuCntlVariant::Socket) KEPL_TRACE(KEPL_DBG_MMIO, "Socketed AFU: Sent Start");
            }
            return finish();
        }
        KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State: IDLE: RA or E bits didn't change. ES:%d RS:%d", (int)es,
                   0);
        return true;
    }
    // A write during reset just updates the held bits. If E goes to 1 here and stays held, writing
    // 1 again in RESET is no edge and starts nothing.
    if (KEPL::ES_check(RESETTING, es) && rs == 1) {
        if (!memcopy) KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State: RESETTING: ES:%d RS:%d", (int)es, 1);
        return true;
    }
    if (KEPL::ES_check(RESET, es) && rs == 2) {
        KEPL_TRACE(KEPL_DBG_MMIO,
                   "AFU CNTL - State: RESET - check for 0->1 of E bit and PSL_SPAP[V]. ES:%d RS:%d ", (int)es,
                   2);
        if (!(newE && !oldE)) return true;
        // When this check fails, the AFU starts at once with the registers as they are. Otherwise
        // the process element is fetched first, and that path also needs check_AFUDEDMode to
        // agree.
        if (!unit->check_psl_spap_v(n)) {
            KEPL_TRACE(KEPL_DBG_MMIO, "Start sent to AFU");
            start("AFU CNTL - State change: RESET -> STARTING - ES:%d RS:%d");
            return finish();
        }
        if (!unit->check_AFUDEDMode(n)) return true;
        KEPL_TRACE(KEPL_DBG_MMIO, "Process Element fetch is required.");
        // The narrow layout stores no ES value for fetching; there the step shows in the trace
        // alone.
        if (kepl_vemo_spec_012_es) {
            set_es(&cntl, 3);
            KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State change: RESET -> FETCHING - ES:%d RS:%d", 3, 0);
        } else {
            KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State change: RESET -> FETCHING - ES:%d RS:%d", 1, 0);
        }
        if (unit->fetch_Process_Element(n, 0, 0, unit->p1[n].PSL_SPAP_An & SPAP_ADDRESS_MASK)) {
            // The qualified call bypasses any override in a derived class, so the memory-copy
            // variant gets the base version.
            if (memcopy)
                KEPL_AFU::populate_process_element_registers(n, 0);
            else
                populate_process_element_registers(n, 0);
            KEPL_TRACE(KEPL_DBG_MMIO, "Process Element complete, Staring AFU!!");
            start("AFU CNTL - State change: FETCH -> STARTING - ES:%d RS:%d");
            return finish();
        }
        KEPL_TRACE(KEPL_DBG_MMIO, "Process Element fetch failed, abort and reset AFU!!!");
        // Leaves the fetching state: in the wide layout ES goes from 3 back to 0. The address sent
        // is 0 and, unlike in the reset helper, RA stays as held.
        job_control(target, n, JOB_RESET, 0);
        set_rs(&cntl, 1);
        set_es(&cntl, 0);
        KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State change: FETCH -> RESETTING - ES:%d RS:%d", 0, 1);
        return finish();
    }
    if (KEPL::ES_check(STARTING, es) && rs == 0) {
        KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State: STARTING - check for 0->1 of RA bit. ES:%d RS:%d",
                   (int)es, 0);
        if (!oldRA && newRA) {
            KEPL_TRACE(KEPL_DBG_MMIO, "Reset sent to AFU");
            reset(regs.PSL_WED_An);
            KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State change: STARTING -> RESETTING - ES:%d RS:%d", 0, 1);
            return finish();
        }
        KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State: STARTING: RA bit wasn't asserted. ES:%d RS:%d", (int)es,
                   0);
        return true;
    }
    // An enabled slice reacts to RA alone; dropping E here changes the held bit and sends nothing.
    if (KEPL::ES_check(ENABLED, es) && rs == 0) {
        if (!oldRA && newRA) {
            KEPL_TRACE(KEPL_DBG_MMIO, "Reset sent to AFU");
            reset(regs.PSL_WED_An);
            return finish();
        }
        KEPL_TRACE(KEPL_DBG_MMIO, "AFU CNTL - State: ENABLED - RA bit wasn't asserted. ES:%d RS:%d", (int)es,
                   0);
        return true;
    }
    return true;
}
