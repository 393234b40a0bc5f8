// Request completion: status write-back, completion method, credits and the engines' outcome.
#include "coproc/completion.h"

#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "coproc/pbic_mmu_pa.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/plugin_events.h"

// The functions below raise these counters before their null checks, so calls that end up doing
// nothing are counted too.
CompletionCalls completion_calls;

namespace
{
constexpr int DEBUG_COP_CCB = 194;
constexpr int32_t TCR_REGISTERS = 4;
constexpr uint64_t TCR_CREDIT_SHIFT = 48;
constexpr uint64_t TCR_CREDIT_MASK = 0xFFFFULL << TCR_CREDIT_SHIFT;

uint32_t request_fc(const EngineState *engine, const COP_CRB *crb)
{
    return crb->CCW & cop_function_mask(get_cd_mask_n(engine->cop->type));
}

// The engine whose register references stand for the coprocessor: its first (number 0).
EngineState *first_engine(COProcessorState *cop)
{
    EngineState *first = cop ? cop->engines : nullptr;
    for (EngineState *e = first; e; e = e->next)
        first = e; // newest first: the last on the list was created first
    return first;
}

// Writes the low bytes of value with the most significant first: 0x1234 in four bytes becomes 00
// 00 12 34.
void put_be(uint8_t *p, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--, value >>= 8)
        p[i] = (uint8_t)value;
}
} // namespace

void UpdateCSB_byResult(CSB_s *csb, uint32_t cc, uint32_t rbc, uint64_t ad, uint8_t ce)
{
    completion_calls.update_csb++;
    if (!csb) return;
    // F, CH and CS keep their values. Only the record changes here; Write_CSB_to_Memory carries it
    // to the guest.
    csb->AD = ad;
    csb->RBC = rbc;
    csb->CC = cc;
    csb->CE = ce;
    csb->V = 1;
}

void CSB_build_image(CSB_s *csb)
{
    // V is the top bit, F bit 2 and CH the low two bits: V 1, F 0, CH 3 gives 0x83.
    // Read_CSB_from_Memory unpacks the same layout, so both must change together.
    csb->image[0] = (uint8_t)(csb->V << 7 | csb->F << 2 | csb->CH);
    csb->image[1] = csb->CS;
    csb->image[2] = (uint8_t)csb->CC;
    csb->image[3] = csb->CE;
    put_be(csb->image + 4, csb->RBC, 4);
    put_be(csb->image + 8, csb->AD, 8);
}

int Write_CSB_to_Memory(EngineState *engine, COP_CRB *crb)
{
    completion_calls.write_csb++;
    CSB_s *csb = crb->csb;
    if (!csb) return 0;
    CSB_build_image(csb);
    // With AT clear no copy is tried and the failure is reported at once. The result 0 stands for
    // a missing record as well as a failed write.
    if (crb->AT && PBIC_PA_copy_buffer_to_memory(engine->cop->pbic, crb, crb->RCSB, csb->image, sizeof csb->image))
        return 1;
    write_IMQE(engine, crb, 1);
    return 0;
}

int Read_CSB_from_Memory(EngineState *engine, COP_CRB *crb)
{
    CSB_s *csb = crb->csb;
    if (!csb) return 0;
    if (crb->AT && PBIC_PA_copy_buffer_from_memory(engine->cop->pbic, crb, crb->RCSB, csb->image, sizeof csb->image)) {
        const uint8_t *b = csb->image;
        csb->V = b[0] >> 7;
        csb->F = (b[0] >> 2) & 1;
        csb->CH = b[0] & 3;
        csb->CS = b[1];
        csb->CC = b[2];
        csb->CE = b[3];
        csb->RBC = (uint32_t)b[4] << 24 | (uint32_t)b[5] << 16 | (uint32_t)b[6] << 8 | b[7];
        csb->AD = 0;
        for (int i = 8; i < 16; i++)
            csb->AD = csb->AD << 8 | b[i];
        return 1;
    }
    // On failure the fields keep their old values and the image is built from them again, so the
    // two agree.
    CSB_build_image(csb);
    write_IMQE(engine, crb, 1);
    return 0;
}

int cop_check_last_crb(EngineState *engine, COP_CRB *crb)
{
    // Other coprocessor types get 0, so completion_method never completes their requests when CM
    // has the 4 bit set.
    if (engine->cop->type == COP_TYPE_CMP) return (crb->bytes_6_7 >> 8) & 1;
    sim_warning(1, "Not supported to check Last CRB for this cop(%d)", engine->cop->type);
    return 0;
}

void completion_method(EngineState *engine, COP_CRB *crb)
{
    completion_calls.completion_method++;
    CCB_s *ccb = crb->ccb;
    if (!ccb) return;
    if (get_debug_flag(DEBUG_COP_CCB) > 0) dump_ccb(ccb);
    // The 4 bit limits completion to the last request, so earlier ones leave without a store or an
    // interrupt.
    if ((ccb->CM & 4) && !cop_check_last_crb(engine, crb)) return;
    // The low two bits pick the method: 0 stores CV big-endian, 1 raises an interrupt, 2 and 3 do
    // nothing. CA counts units of eight bytes, so 0x200 means address 0x1000.
    switch (ccb->CM & 3) {
    case 0: {
        uint8_t value[8];
        put_be(value, ccb->CV, 8);
        if (!crb->AT || !PBIC_PA_copy_buffer_to_memory(engine->cop->pbic, crb, ccb->CA * 8, value, sizeof value))
            write_IMQE(engine, crb, 2);
        break;
    }
    case 1:
        write_IMQE(engine, crb, 0);
        break;
    default:
        break;
    }
}

uint64_t cop_completion_data(const COP_CRB *crb)
{
    const uint8_t *b = crb->image;
    // Bytes 52 to 54 go in with 52 lowest, and bits 16 to 31 stay zero. Bytes 48 = 0x05, 49 =
    // 0xFF, 52 = 0x01, 53 = 0x02 and 54 = 0x03 give 0x0003020100003F05.
    return (uint64_t)b[54] << 48 | (uint64_t)b[53] << 40 | (uint64_t)b[52] << 32 | (uint64_t)(b[49] & 0x3F) << 8 |
           (uint64_t)(b[48] & 0x3F);
}

void write_IMQE(EngineState *engine, COP_CRB *crb, int32_t kind)
{
    const int type = engine->cop->type;
    const int instance = engine->cop->ci;
    const int fc = (int)request_fc(engine, crb);
    // A kind other than 0 only logs which access failed; no interrupt is sent.
    if (kind != 0) {
        const char *what = kind == 1 ? "CSB" : kind == 2 ? "CCB" : "CRB";
        sim_error("Attempt to deliver Interrupt in DravoPlus for unexpected failure while accessing the '%s' for "
                  "COP-Type: %d, COP-Instance: %d, fc: %d",
                  what, type, instance, fc);
        return;
    }
    const uint64_t data = cop_completion_data(crb);
    if (Event_Hvelo_Nx_Interrupt((uint32_t)type, (uint32_t)instance, data)) return;
    sim_error("No handler located for generating COP Completion interrupt for COP-Type: %d, COP-Instance: %d, "
              "fc: %d, ComplData: 0x%016lX",
              type, instance, fc, (unsigned long)data);
}

void Decrement_TCR(COProcessorState *cop, int32_t channel)
{
    completion_calls.decrement_tcr++;
    // Only four credit registers exist; a larger channel would debit a configuration register.
    if (channel < 0 || channel >= TCR_REGISTERS) {
        sim_warning(1, "Decrement_TCR: no credit register for channel %d", channel);
        return;
    }
    // The credits of the whole coprocessor are kept in its first engine's registers, whichever
    // engine ran the request.
    EngineState *engine = first_engine(cop);
    if (!engine || !engine->tcr_regs) return;
    uint64_t &reg = engine->tcr_regs[channel];
    // The count is the top 16 bits, so 0x0010 becomes 0x000F. The low 48 bits are put back
    // unchanged because get_VF_channel matches on them.
    const uint64_t credits = ((reg >> TCR_CREDIT_SHIFT) - 1) & 0xFFFF;
    reg = (reg & ~TCR_CREDIT_MASK) | credits << TCR_CREDIT_SHIFT;
}

int Engine_Decrement_Counter(EngineState *engine, void *, int32_t channel)
{
    // The answer is 0 even when Decrement_TCR refuses the channel.
    Decrement_TCR(engine->cop, channel);
    return 0;
}

int32_t get_VF_channel(COProcessorState *cop, uint32_t pid, uint32_t lpid)
{
    EngineState *engine = first_engine(cop);
    // The result 4 means no channel. Decrement_TCR turns it away with a warning.
    if (!engine || !engine->tcr_regs) return TCR_REGISTERS;
    for (int32_t i = 0; i < TCR_REGISTERS; i++) {
        const uint64_t reg = engine->tcr_regs[i];
        // Mode 1 compares the lpid, 2 the pid, 3 both, and 0 matches nothing; the lowest matching
        // register wins. Low word 0xC0001402 is mode 3 with pid 5 and lpid 2.
        const uint32_t mode = (reg >> 30) & 3;
        const bool lpid_ok = (uint32_t)(reg & 0xFF) == lpid;
        const bool pid_ok = (uint32_t)((reg >> 10) & 0x3FFF) == pid;
        if ((mode == 1 && lpid_ok) || (mode == 2 && pid_ok) || (mode == 3 && lpid_ok && pid_ok)) return i;
    }
    return TCR_REGISTERS;
}
