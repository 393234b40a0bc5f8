// Coprocessor request entry and the engine loop (see cop.h).
#include "coproc/cop.h"

#include <cstring>

#include "coproc/asym_crypto/asym_crypto.h"
#include "coproc/cmp/cop_cmp.h"
#include "coproc/completion.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "coproc/rng/rng.h"
#include "coproc/sym_crypto/sym_crypto.h"
#include "isa/hooks/coprocessor.h"
#include "kernel/counter.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_accessors.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

// Turns a guest request block into a host record, checks it, queues it on an engine and runs the
// loop that serves it. Signal_Coprocessor_Kolm copies the block, finds the coprocessor and puts
// the record on an engine's queue. COP_Advance_Job, the body of that engine's job, takes it off,
// calls the engine's work function and then the completion steps. The two sides share the queue,
// its queued count and the wake counter. The record belongs to the entry until it is queued and to
// the engine loop afterwards.
uint64_t cop_search_count = 0;

namespace
{

// Shifts the bytes in from the most significant end, so 01 02 with n = 2 gives 0x0102. n must not
// exceed 8, or the first bytes are shifted out.
uint64_t big_endian(const uint8_t *bytes, int n)
{
    uint64_t value = 0;
    for (int i = 0; i < n; i++)
        value = value << 8 | bytes[i];
    return value;
}

// Fills from the last byte backwards; bits above n bytes are dropped, so 0x12345 with n = 2 stores
// 23 45.
void put_big_endian(uint8_t *bytes, uint64_t value, int n)
{
    for (int i = n - 1; i >= 0; i--, value >>= 8)
        bytes[i] = (uint8_t)value;
}

// Callers rely on the zero fill: free_common_crb can release a half-built record because pointers
// not yet set are null.
template <typename T> T *zeroed(const char *type_name)
{
    return (T *)quarn_zalloc(sizeof(T), sizeof(T), type_name, __FILE__, __LINE__);
}

// The request's check by its engine kind; 0 refuses.
int check_by_kind(COProcessorState *cop, COP_CRB *crb)
{
    switch (crb->CT) {
    case COP_TYPE_CMP:
        return KEPL_CMP_CheckFunction(crb);
    case COP_TYPE_SYM_CRYPTO:
        return KEPL_SYM_CRYPTO_CheckFunction(crb);
    case COP_TYPE_ASYM_CRYPTO:
        return KEPL_ASYM_CRYPTO_CheckFunction(cop, crb);
    case COP_TYPE_RNG:
        return KEPL_RNG_CheckFunction(crb);
    // A type may have a table entry and still end here, such as COP_TYPE_HFI; its requests are
    // then rejected.
    default:
        return 0;
    }
}

// Frees the record and passes the answer through, so that a refusal path can release and return in
// one statement.
int refuse(COP_CRB *crb, int answer)
{
    free_common_crb(crb);
    return answer;
}

} // namespace

void parse_dde(const uint8_t *bytes, DDE_s *dde)
{
    dde->indirect = (bytes[0] & 0x80) ? 1 : 0;
    dde->count = bytes[2];
    dde->index = bytes[3];
    dde->byte_count = (uint32_t)big_endian(bytes + 4, 4);
    dde->address = big_endian(bytes + 8, 8);
}

// Only the indirect flag of byte 0 and the fields are kept, so other bits of bytes 0 and 1 come
// out as zero after a parse and encode.
void encode_dde(uint8_t *bytes, const DDE_s *dde)
{
    bytes[0] = dde->indirect ? 0x80 : 0;
    bytes[1] = 0;
    bytes[2] = dde->count;
    bytes[3] = dde->index;
    put_big_endian(bytes + 4, dde->byte_count, 4);
    put_big_endian(bytes + 8, dde->address, 8);
}

COP_CRB *copy_common_crb(IOPDesc *iop, CRB *request)
{
    COP_CRB *crb = zeroed<COP_CRB>("CRB");
    if (!crb) return nullptr;
    // Without a thread the identifiers stay 0 from the zero fill.
    if (iop && iop->thread) {
        crb->PID = (uint32_t)iGET_PID(iop);
        crb->LPID = iGET_LPIDR(iop);
    }
    memcpy(crb->image, request->image, sizeof crb->image);
    crb->CCW = request->ccw;
    crb->MSB = request->msb;
    crb->CT = request->ct;
    const uint8_t *b = crb->image;
    const uint64_t csb_word = big_endian(b + 8, 8);
    // The low four bits of the CSB word are flags, not address. A word of 0x1000B gives RCSB
    // 0x10000 with CCB_present, AT and M all 1.
    crb->RCSB = csb_word & ~0xFULL;
    crb->AT = (csb_word >> 1) & 1;
    crb->M = csb_word & 1;
    crb->CCB_present = (csb_word >> 3) & 1;
    // Takes the low 4 bits of byte 4 and the high 6 of byte 5: 0x12 and 0x34 give 2 << 6 | 13 =
    // 141.
    crb->bytes_4_5 = (uint16_t)(((b[4] & 0x0F) << 6) | (b[5] >> 2));
    crb->bytes_6_7 = (uint16_t)big_endian(b + 6, 2);
    crb->source_first_half = (uint16_t)big_endian(b + 16, 2);
    parse_dde(b + 16, &crb->source);
    parse_dde(b + 32, &crb->target);
    crb->credit_channel = 0;
    if (crb->CCB_present) {
        crb->ccb = zeroed<CCB_s>("CCB");
        // The comma expression frees the partly built record first and then returns null, which
        // the entry answers as busy.
        if (!crb->ccb) return refuse(crb, 0), nullptr;
        crb->ccb->CV = big_endian(b + 48, 8) & 0x3FFFFFFFFFFFFFFFULL;
        const uint64_t completion = big_endian(b + 56, 8);
        // The low three bits hold the method and the rest the address divided by 8: 0x2005 gives
        // CA 0x400 and CM 5.
        crb->ccb->CA = completion >> 3;
        crb->ccb->CM = (uint8_t)(completion & 7);
    }
    crb->cpb = zeroed<CPB_s>("CPB");
    if (!crb->cpb) return refuse(crb, 0), nullptr;
    // Points into the same allocation, so data must not be freed on its own, and copying the
    // struct would leave it aimed at the old area.
    crb->cpb->data = crb->cpb->data_area;
    return crb;
}

void free_common_crb(COP_CRB *crb)
{
    if (!crb) return;
    if (crb->csb) QUARN_FREE(crb->csb);
    if (crb->ccb) QUARN_FREE(crb->ccb);
    if (crb->cpb) QUARN_FREE(crb->cpb);
    QUARN_FREE(crb);
}

COProcessorState *search_cop_in_chip(GenericMachine *machine, int32_t ct, uint32_t ccw)
{
    cop_search_count++;
    if (!machine) return nullptr;
    const int32_t n = get_cd_mask_n(ct);
    // With 5 mask bits the instance mask is 0x3FE0, so a ccw of 0x0043 selects instance 0x40 >> 5
    // = 2. From n = 14 on no instance bits are left, and the test also avoids an oversized shift.
    const int32_t instance = n >= 14 ? 0 : (int32_t)((ccw & cop_instance_mask(n)) >> n);
    for (uint32_t c = 0; c < machine->num_mcms; c++) {
        MCM *chip = machine->mcms ? machine->mcms[c] : nullptr;
        if (!chip) continue;
        // Chips are taken in index order and their PBICs in list order; the first coprocessor that
        // matches type and instance wins.
        for (PBICState *pbic = PBIC_List_Of_Chip(chip); pbic; pbic = pbic->next)
            if (COProcessorState *cop = search_cop_by_type(pbic, ct, instance)) return cop;
    }
    return nullptr;
}

int dispatch_CRB_to_COP(COProcessorState *cop, COP_CRB *crb)
{
    EngineState *engine = nullptr;
    if (crb->CT != COP_TYPE_CMP) {
        // Types other than CMP use just the first engine in the list.
        engine = cop->engines;
    } else {
        const uint32_t fc = crb->CCW & cop_function_mask(get_cd_mask_n(COP_TYPE_CMP));
        // For CMP the function code picks the engine number: 0 and 1 go to engine 0, 2 and 3 to
        // engine 1. A higher code leaves no engine, and the request is rejected with 2.
        const int32_t wanted = fc <= 1 ? 0 : fc <= 3 ? 1 : -1;
        for (EngineState *e = cop->engines; e && wanted >= 0; e = e->next)
            if (e->number == wanted) {
                engine = e;
                break;
            }
    }
    if (!engine) return 2;
    // queued drops only after a request has been served, so the one in progress takes up a place
    // too: with a limit of 1, a second request is told busy while the first still runs.
    if (engine->queued >= engine->max_queue_size) return 1;
    CRB_Queue *node = zeroed<CRB_Queue>("CRB_Queue");
    if (!node) return 1;
    node->request = crb;
    CRB_enqueue(&engine->head, &engine->tail, node);
    engine->queued++;
    // The node is queued before the counter is set, so that the loop finds work when it wakes.
    // COP_Advance_Job sets this counter to 1 before it waits.
    if (engine->wake.tsim) counter_set(&engine->wake, 0);
    return 0;
}

int Signal_Coprocessor_Kolm(IOPDesc *iop, CRB *request)
{
    if (!request) return 2;
    COP_CRB *crb = copy_common_crb(iop, request);
    if (!crb) return 1;
    // Tested before the search, so a reserved type does not raise cop_search_count.
    if (crb->CT == COP_TYPE_RESERVED) return refuse(crb, 2);
    GenericMachine *machine = iop && iop->thread ? iop->thread->machine : nullptr;
    COProcessorState *cop = search_cop_in_chip(machine, crb->CT, crb->CCW);
    if (!cop) return refuse(crb, 2);
    // The kind is bits 15-14 of the directive, so a ccw of 0x4000 is kind 1 and is rejected here.
    if (cop_request_kind(crb->CCW) != 0) return refuse(crb, 2);
    if (!check_by_kind(cop, crb)) return refuse(crb, 2);
    // A stopped PBIC answers busy rather than rejected; one that is still draining accepts the
    // request.
    if (cop->pbic && cop->pbic->run_state == PBIC_STOPPED) return refuse(crb, 1);
    const int answer = dispatch_CRB_to_COP(cop, crb);
    // On 0 the engine loop owns the record and may already have freed it, so it must not be
    // touched after this point.
    return answer == 0 ? 0 : refuse(crb, answer);
}

// Weak so that the unit tests of the instruction itself can stand in a coprocessor of their own.
__attribute__((weak)) int Signal_Coprocessor(IOPDesc *iop, CRB *request)
{
    return Signal_Coprocessor_Kolm(iop, request);
}

void cop_utility_functions(COProcessorState *, COP_CRB *crb)
{
    // Any other value in byte 7 leaves the status record zeroed with V clear, and the loop still
    // writes it back.
    if (crb->image[7] == 0) UpdateCSB_byResult(crb->csb, 0, 0, 0, 0);
}

void COP_Advance_Job(void *argument)
{
    EngineState *engine = static_cast<EngineState *>(argument);
    COProcessorState *cop = engine->cop;
    for (;;) {
        // Empties the queue before going idle, so requests that arrive during the work are served
        // in the same round.
        while (engine->head) {
            engine->busy = 1;
            CRB_Queue *node = CRB_dequeue(&engine->head, &engine->tail);
            COP_CRB *crb = node->request;
            crb->cop = cop;
            if (!engine->work) {
                sim_warning(1, "COP_Advance_Job: %s does not register a working function.", cop->name);
            } else {
                switch (cop_request_kind(crb->CCW)) {
                case 0:
                    // For a gbif coprocessor the loop makes no CSB record and skips the
                    // write-back, the completion method and the credit debit.
                    if (cop->is_gbif) {
                        engine->work(engine, crb);
                        break;
                    }
                    crb->csb = zeroed<CSB_s>("CSB");
                    if (!crb->csb) break;
                    engine->work(engine, crb);
                    // The status goes to memory before the completion method runs, so that a guest
                    // told of the completion finds the status in place; the credit is debited
                    // last.
                    Write_CSB_to_Memory(engine, crb);
                    if (crb->ccb) completion_method(engine, crb);
                    Decrement_TCR(cop, (int32_t)crb->credit_channel);
                    break;
                case 1:
                    crb->csb = zeroed<CSB_s>("CSB");
                    if (!crb->csb) break;
                    cop_utility_functions(cop, crb);
                    Write_CSB_to_Memory(engine, crb);
                    if (crb->ccb) completion_method(engine, crb);
                    Decrement_TCR(cop, (int32_t)crb->credit_channel);
                    break;
                default:
                    break;
                }
            }
            // The spill queue never holds requests here (its empty flag is never cleared), so a
            // full queue gives one place back like any other.
            engine->queued--;
            node->request = crb;
            free_CRB_queue(node);
        }
        // Must be cleared before the scan below, which includes this engine and would otherwise
        // find it busy each time.
        engine->busy = 0;
        PBICState *pbic = cop->pbic;
        if (pbic && pbic->run_state == PBIC_DRAINING) {
            bool any_busy = false;
            // Draining ends when no engine of any coprocessor on this PBIC is busy; the last one
            // to go idle marks it stopped, and new requests are then answered busy.
            for (COProcessorState *c = pbic->cops; c && !any_busy; c = c->next)
                for (EngineState *e = c->engines; e; e = e->next)
                    if (e->busy) any_busy = true;
            if (!any_busy) pbic->run_state = PBIC_STOPPED;
        }
        counter_set(&engine->wake, 1);
        counter_sync(&engine->wake);
    }
}

void dump_crb(const COP_CRB *crb)
{
    SIM_PRINT("Quarn DUMP CRB\n");
    SIM_PRINT("CRB[MSB]  =0x%02X\n", crb->MSB);
    SIM_PRINT("CRB[CT]   =0x%02X\n", crb->CT);
    SIM_PRINT("CRB[CCW]  =0x%08X\n", crb->CCW);
    SIM_PRINT("CRB[RCSB] =0x%016lX\n", (unsigned long)crb->RCSB);
    SIM_PRINT("CRB[AT]   =0x%02X\n", crb->AT);
    SIM_PRINT("CRB[M]    =0x%02X\n", crb->M);
    SIM_PRINT("CRB[SOURCE->ADDR]   =0x%016lX\n", (unsigned long)crb->source.address);
    SIM_PRINT("CRB[SOURCE->BYTE_COUNT]   =0x%08X\n", crb->source.byte_count);
    SIM_PRINT("CRB[TARGET->ADDR]   =0x%016lX\n", (unsigned long)crb->target.address);
    SIM_PRINT("CRB[TARGET->BYTE_COUNT]   =0x%08X\n", crb->target.byte_count);
}

// Prints the host fields, not the guest image, so it needs no earlier CSB_build_image.
void dump_csb(const CSB_s *csb)
{
    SIM_PRINT("Quarn DUMP CSB\n");
    SIM_PRINT("CSB[V]   =0x%02X\n", csb->V);
    SIM_PRINT("CSB[F]   =0x%02X\n", csb->F);
    SIM_PRINT("CSB[CH]  =0x%02X\n", csb->CH);
    SIM_PRINT("CSB[CS]  =0x%02X\n", csb->CS);
    SIM_PRINT("CSB[CC]  =0x%02X\n", csb->CC);
    SIM_PRINT("CSB[CE]  =0x%02X\n", csb->CE);
    SIM_PRINT("CSB[RBC] =0x%08X\n", csb->RBC);
    SIM_PRINT("CSB[AD]  =0x%016lX\n", (unsigned long)csb->AD);
}

// CA is shown as stored, divided by 8: 0x400 stands for address 0x2000.
void dump_ccb(const CCB_s *ccb)
{
    SIM_PRINT("Quarn DUMP CCB\n");
    SIM_PRINT("CCB[CV] =0x%016lX\n", (unsigned long)ccb->CV);
    SIM_PRINT("CCB[CA] =0x%016lX\n", (unsigned long)ccb->CA);
    SIM_PRINT("CCB[CM] =0x%02X\n", ccb->CM);
}

void dump_cpb(const CPB_s *cpb)
{
    SIM_PRINT("Quarn DUMP CPB\n");
    SIM_PRINT("CPB[MODE]=0x%02X\n", cpb->MODE);
    SIM_PRINT("CPB[FDM] =0x%02X\n", cpb->FDM);
    SIM_PRINT("CPB[KS]  =0x%02X\n", cpb->KS);
    SIM_PRINT("CRB[RTC] =0x%08X\n", cpb->RTC);
}
