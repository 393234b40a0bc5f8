// Coprocessor bus interfaces, coprocessors and engines (see pbic.h).
#include "coproc/pbic.h"

#include <cstdio>
#include <cstring>

#include "coproc/asym_crypto/asym_crypto.h"
#include "coproc/cdm.h"
#include "coproc/cmp/cop_cmp.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/gbif_proxy.h"
#include "coproc/pbic_regs.h"
#include "coproc/rng/rng.h"
#include "coproc/sym_crypto/sym_crypto.h"
#include "kernel/counter.h"
#include "kernel/job.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "mmu/ea_copy.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/regs/iop_registers.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

template <typename T> T *zeroed(const char *type_name)
{
    // The callers rely on the zeroing: null lists, null jobs and a null wake.tsim are how the
    // release code recognises what was never set up.
    return (T *)quarn_zalloc(sizeof(T), sizeof(T), type_name, __FILE__, __LINE__);
}

const char *const COP_STATE_NAMES[] = {"IDLE", "BUSY", "SLEEP"};

PropertyList *machine_list(MCM *chip)
{
    return chip && chip->machine ? chip->machine->property_list : nullptr;
}

tsim_s *kernel_of(MCM *chip)
{
    // Null without a machine. The callers then create no jobs or counters, and the records work as
    // plain data.
    return chip && chip->machine ? chip->machine->tsim : nullptr;
}

uint64_t big_endian(const uint8_t *bytes, int n)
{
    // The first byte ends up most significant: the bytes 0x12, 0x34 give 0x1234. Up to eight bytes
    // fit in the result.
    uint64_t value = 0;
    for (int i = 0; i < n; i++)
        value = value << 8 | bytes[i];
    return value;
}

void put_big_endian(uint8_t *bytes, uint64_t value, int n)
{
    // Fills from the last byte backwards, taking the low byte of the value each time, so it is the
    // inverse of big_endian for the same n.
    for (int i = n - 1; i >= 0; i--, value >>= 8)
        bytes[i] = (uint8_t)value;
}

void free_engine(COProcessorState *cop, EngineState *engine)
{
    // The caller has already taken the engine off its coprocessor's list. Requests still waiting
    // are released unprocessed, before the engine that owns their queue.
    while (CRB_Queue *node = CRB_dequeue(&engine->head, &engine->tail))
        free_CRB_queue(node);
    if (cop->type == COP_TYPE_CMP) KEPL_CMP_Delete_Engine(engine);
    gbif_engine_free(engine);
    if (engine->job) job_free(engine->job);
    // A null tsim marks a counter that was never initialised because there was no kernel.
    if (engine->wake.tsim) counter_force_cleanup(&engine->wake);
    if (engine->name) FORGET_STRING(engine->name);
    QUARN_FREE(engine);
}

void free_cop(COProcessorState *cop)
{
    // The coprocessor itself must already be off its PBIC's list, since nothing here touches that
    // list. Engines go first because free_engine still reads the type of the coprocessor.
    while (EngineState *engine = cop->engines) {
        cop->engines = engine->next;
        free_engine(cop, engine);
    }
    CDM_Delete_Registers(cop);
    if (cop->name) FORGET_STRING(cop->name);
    QUARN_FREE(cop);
}

void unlink_cop(PBICState *pbic, COProcessorState *cop)
{
    // Walks the links rather than the nodes, so removing the head needs no special case. A
    // coprocessor that is not on the list leaves it unchanged.
    for (COProcessorState **p = &pbic->cops; *p; p = &(*p)->next)
        if (*p == cop) {
            *p = cop->next;
            return;
        }
}

// The kind's creation; a negative result is a failure, -2 a type without an engine kind.
int32_t new_coprocessor_of_kind(COProcessorState *cop)
{
    PBICState *pbic = cop->pbic;
    switch (cop->type) {
    case COP_TYPE_CMP:
        // This kind is told the MMIO address at which its block would start. The non-negative
        // result is the number of bytes used, which new_cop adds to the PBIC's offset for types
        // without CDM registers.
        return KEPL_CMP_New_Coprocessor(cop, pbic->mmio_start + pbic->next_mmio_offset);
    case COP_TYPE_SYM_CRYPTO:
        return KEPL_SYM_CRYPTO_New_Coprocessor(cop);
    case COP_TYPE_ASYM_CRYPTO:
        return KEPL_ASYM_CRYPTO_New_Coprocessor(cop);
    case COP_TYPE_RNG:
        return KEPL_RNG_New_Coprocessor(cop);
    default:
        // A separate value lets new_cop undo the creation without the warning it gives for the
        // other failures.
        return -2;
    }
}

} // namespace

void PBIC_Init(MCM *chip)
{
    // Only empties the list and releases nothing. PBIC_Quit is what frees the records.
    if (chip && chip->mbus) chip->mbus->pbic_list = nullptr;
}

PBICState *PBIC_List_Of_Chip(MCM *chip)
{
    return chip && chip->mbus ? chip->mbus->pbic_list : nullptr;
}

PBICState *new_pbic(MCM *chip, int32_t index, int32_t ci, uint64_t start, uint64_t stop)
{
    if (!chip || !chip->mbus) return nullptr;
    char window[64];
    snprintf(window, sizeof window, "pbic_mmap_ba %d", index);
    const MemMapWindow place = {window, start, stop};
    // Checked before anything is allocated, so an occupied range needs no cleanup.
    if (!MemMap_Windows_Are_Free(chip, &place, 1)) return nullptr;
    GenericMachine *machine = chip->machine;
    PBICState *pbic = zeroed<PBICState>("PBICState");
    if (!pbic) return nullptr;
    pbic->regs =
        (uint64_t *)quarn_zalloc(PBIC_REGISTER_BYTES, sizeof(uint64_t), "PBIC_REG", __FILE__, __LINE__);
    if (!pbic->regs) {
        QUARN_FREE(pbic);
        return nullptr;
    }
    char name[64];
    snprintf(name, sizeof name, "PBIC_%d_%d", index, ci);
    // Index 0 with ci 1 gives "PBIC_0_1". The job, the memory client and the messages use this
    // stored name.
    pbic->name = REMEMBER_STRING(name);
    pbic->index = index;
    pbic->ci = ci;
    pbic->chip = chip;
    pbic->mmio_start = start;
    pbic->mmio_stop = stop;
    // Coprocessor blocks are handed out from here upwards, so the first 4096 bytes of the window
    // are never given to one.
    pbic->next_mmio_offset = 4096;
    pbic->run_state = PBIC_RUNNING;
    pbic->fifo.max_count = (int32_t)get_plist_int_wd(machine_list(chip), "PBIC", -1, "max_queue_size", 8);
    pbic->client = MemoryClientCreate(machine, chip, pbic->name, 0);
    if (pbic->client && machine) pbic->client->thread = GenericMachine__Thread(machine, 0);
    ProcessorState *first = machine ? GenericMachine__Processor(machine, 0) : nullptr;
    // Without a first processor to supply a real-mode mask, all address bits are kept.
    pbic->ra_mask = first ? first->real_mode_mask : ~0ULL;
    // New PBICs go to the head, so the searches below meet the newest of a chip first.
    pbic->next = chip->mbus->pbic_list;
    chip->mbus->pbic_list = pbic;
    // Without a kernel there is no job and wake.tsim stays null. Requests can still be queued, but
    // nothing here drains them until PBIC_Quit releases them.
    if (tsim_s *tsim = kernel_of(chip)) {
        counter_init(&pbic->wake, tsim, "pbic-job");
        pbic->job = job_new_exec(tsim, pbic->name, nullptr, PBIC_Advance_Job, pbic);
    }
    MemMap_Define(chip, window, &G_MMAPI_PBIC, start, stop, pbic);
    PBIC_REG_SETUP_FUNCTION(pbic->regs);
    return pbic;
}

COProcessorState *new_cop(PBICState *pbic, int32_t type, int32_t ci, int32_t is_gbif)
{
    if (!pbic) return nullptr;
    COProcessorState *cop = zeroed<COProcessorState>("COProcessorState");
    if (!cop) return nullptr;
    cop->pbic = pbic;
    cop->type = type;
    // Numbers count up from 0 within the PBIC and are what search_cop_by_index looks for.
    cop->number = pbic->next_cop_number++;
    cop->ci = ci;
    COP_Table_Entry *entry = Search_Global_Coprocessor_Table_by_CT(type);
    cop->name = REMEMBER_STRING(entry && entry->short_name ? entry->short_name : "Unknown Co-Processor");
    cop->is_gbif = is_gbif;
    cop->state = COP_STATE_IDLE;
    // Linked before the kind's creation runs, so a failure below has to unlink it again.
    // CDM_Create_Registers also needs the link, because it looks for older coprocessors from
    // cop->next.
    cop->next = pbic->cops;
    pbic->cops = cop;

    const int32_t used = new_coprocessor_of_kind(cop);
    if (used < 0) {
        if (used != -2) sim_warning(1, "Error in creating Co-Processor(type %d)", type);
        unlink_cop(pbic, cop);
        // Gives the number back, so the next coprocessor created takes it and a failure leaves no
        // gap.
        pbic->next_cop_number--;
        free_cop(cop);
        return nullptr;
    }
    if (Has_CDM_Register(type)) {
        CDM_Create_Registers(cop);
        pbic->next_mmio_offset += CDM_BLOCK_BYTES;
    } else {
        pbic->next_mmio_offset += (uint32_t)used;
    }
    return cop;
}

COProcessorState *new_pbic_cop(GenericMachine *machine, int32_t pbic_ci, int32_t type, int32_t ci, uint64_t,
                               uint64_t, int32_t is_gbif)
{
    // The two unnamed 64-bit arguments are ignored. The PBIC is found by its ci over all chips,
    // and the result is null when none matches.
    PBICState *pbic = search_pbic_by_ci(machine, pbic_ci);
    return pbic ? new_cop(pbic, type, ci, is_gbif) : nullptr;
}

EngineState *new_engine(COProcessorState *cop, int32_t number)
{
    EngineState *engine = zeroed<EngineState>("EngineState");
    if (!engine) return nullptr;
    char name[128];
    // Engine 2 of a coprocessor called "X" is named "X_2".
    snprintf(name, sizeof name, "%s_%d", cop->name, number);
    engine->name = REMEMBER_STRING(name);
    engine->cop = cop;
    engine->number = number;
    MCM *chip = cop->pbic->chip;
    if (tsim_s *tsim = kernel_of(chip)) counter_init(&engine->wake, tsim, "C_Advance_counter");
    // Engines are also kept newest first, so cop->engines is the one created last.
    engine->next = cop->engines;
    cop->engines = engine;
    char section[160];
    // The section is built from the coprocessor's name, so coprocessors with the same table name
    // read the same queue limit.
    snprintf(section, sizeof section, "COP/%s", cop->name);
    engine->max_queue_size = (int32_t)get_plist_int_wd(machine_list(chip), section, -1, "max_queue_size", 8);
    engine->queued = 0;
    // Has to be set explicitly, since the zeroed record would say that the spill area is not
    // empty.
    engine->spill_empty = 1;
    // The kind's hook runs last, when the engine is named, linked and has its queue limit. An
    // unlisted type gets no work function but still returns an engine.
    switch (cop->type) {
    case COP_TYPE_CMP:
        KEPL_CMP_Define_Work_Function(cop, engine);
        break;
    case COP_TYPE_SYM_CRYPTO:
        KEPL_SYM_CRYPTO_Define_Work_Function(cop, engine);
        break;
    case COP_TYPE_ASYM_CRYPTO:
        KEPL_ASYM_CRYPTO_Define_Work_Function(cop, engine);
        break;
    case COP_TYPE_RNG:
        KEPL_RNG_Define_Work_Function(cop, engine);
        break;
    default:
        break;
    }
    return engine;
}

job_s *define_default_engine_job(COProcessorState *cop, EngineState *engine)
{
    tsim_s *tsim = kernel_of(cop->pbic->chip);
    // The engine is the job's argument, so it must outlive the job. free_engine releases the job
    // before the engine's record.
    engine->job = tsim ? job_new_exec(tsim, engine->name, nullptr, COP_Advance_Job, engine) : nullptr;
    return engine->job;
}

void CDM_Create_Registers(COProcessorState *cop)
{
    // One register block serves all CDM coprocessors of a PBIC: a later one copies the four
    // pointers from an older one and raises the shared count. It then returns without mapping
    // anything.
    for (COProcessorState *older = cop->next; older; older = older->next) {
        if (!older->cdm_regs || !Has_CDM_Register(older->type)) continue;
        cop->cdm_regs = older->cdm_regs;
        cop->cdm_share_count = older->cdm_share_count;
        (*cop->cdm_share_count)++;
        cop->cdm_write_position = older->cdm_write_position;
        cop->cdm_toggle = older->cdm_toggle;
        return;
    }
    PBICState *pbic = cop->pbic;
    // The address is taken before the offset moves past the block, so the first block of a new
    // PBIC can start at mmio_start + 4096.
    const uint64_t address = pbic->mmio_start + pbic->next_mmio_offset;
    pbic->next_mmio_offset += CDM_BLOCK_BYTES;
    cop->cdm_regs = (uint8_t *)quarn_zalloc(CDM_BLOCK_BYTES, 1, "CDM_REG", __FILE__, __LINE__);
    cop->cdm_share_count =
        (int32_t *)quarn_zalloc(sizeof(int32_t), sizeof(int32_t), "int", __FILE__, __LINE__);
    cop->cdm_write_position = (uint32_t *)quarn_zalloc(CDM_QUEUES * sizeof(uint32_t), sizeof(uint32_t),
                                                       "uint32_t", __FILE__, __LINE__);
    cop->cdm_toggle = (uint8_t *)quarn_zalloc(CDM_QUEUES, 1, "uint8_t", __FILE__, __LINE__);
    // The creator is the first holder, and each sharer adds one.
    if (cop->cdm_share_count) *cop->cdm_share_count = 1;
    char name[64];
    snprintf(name, sizeof name, "CDM %d", pbic->ci);
    // new_cop runs the kind's creation first, so engines made there are already on the list whose
    // head is passed to the mapping.
    if (cop->is_gbif)
        gbif_MemMap_Define(pbic->chip, name, address, address + CDM_BLOCK_BYTES - 1, cop->engines);
    else
        MemMap_Define(pbic->chip, name, &G_MMAPI_CDM, address, address + CDM_BLOCK_BYTES - 1, cop->engines);
}

void CDM_Delete_Registers(COProcessorState *cop)
{
    if (!cop->cdm_share_count) return;
    // With two holders the first release takes the count from 2 to 1 and keeps the block. The
    // second takes it to 0 and frees the block together with the count.
    if (--*cop->cdm_share_count <= 0) {
        QUARN_FREE(cop->cdm_regs);
        QUARN_FREE(cop->cdm_share_count);
        if (cop->cdm_write_position) QUARN_FREE(cop->cdm_write_position);
        if (cop->cdm_toggle) QUARN_FREE(cop->cdm_toggle);
    }
    cop->cdm_regs = nullptr;
    // A null count makes a repeated call return at the top, so one coprocessor cannot give up its
    // share twice.
    cop->cdm_share_count = nullptr;
    cop->cdm_write_position = nullptr;
    cop->cdm_toggle = nullptr;
}

void CRB_enqueue(CRB_Queue **head, CRB_Queue **tail, CRB_Queue *node)
{
    if (!head || !tail || !node) {
        sim_warning(1, "CRB_enqueue: some parameters are NULL");
        return;
    }
    // The node becomes the last one, so an old link must not stay in it.
    node->next = nullptr;
    // A null tail stands for an empty queue. Head and tail are either both null or both set, and
    // CRB_dequeue keeps to the same rule.
    if (*tail)
        (*tail)->next = node;
    else
        *head = node;
    *tail = node;
}

CRB_Queue *CRB_dequeue(CRB_Queue **head, CRB_Queue **tail)
{
    CRB_Queue *node = head ? *head : nullptr;
    if (!node) return nullptr;
    *head = node->next;
    // When the last node leaves, the tail must be cleared, or the next CRB_enqueue would append to
    // a node that is no longer in the queue.
    if (!*head && tail) *tail = nullptr;
    // The caller owns the detached node and releases it with free_CRB_queue.
    node->next = nullptr;
    return node;
}

void dispatch_CRB_to_PBIC(PBICState *pbic, MMU_CRB *crb)
{
    // A full queue is only reported. The request is still accepted, and used_count can rise above
    // max_count.
    if (pbic->fifo.used_count >= pbic->fifo.max_count)
        sim_warning(1, "%s reached max_queue_size", pbic->name);
    CRB_Queue *node = zeroed<CRB_Queue>("CRB_Queue");
    if (!node) {
        // The request belongs to this function from the call on, so it is released when it cannot
        // be queued.
        free_mmu_crb(crb);
        return;
    }
    node->crb = crb;
    CRB_enqueue(&pbic->fifo.head, &pbic->fifo.tail, node);
    pbic->fifo.used_count++;
    // Signals the counter on which PBIC_Advance_Job waits. It follows the enqueue, so the job
    // finds the node when it runs.
    if (pbic->wake.tsim) counter_set(&pbic->wake, 0);
}

MMU_CRB *new_mmu_crb(IOPDesc *iop)
{
    const int ra = (iop->word >> 16) & 31, rb = (iop->word >> 11) & 31;
    // An ra field of 0 means the value zero and not the contents of GPR 0, as usual for indexed
    // addressing on Power.
    const uint64_t ea = (ra ? IOP_Read_GPR(iop, ra, OPERAND_A) : 0) + IOP_Read_GPR(iop, rb, OPERAND_B);
    uint8_t block[128];
    // The block is read before anything is allocated, so a failed read needs no cleanup.
    if (!EA_copy_buffer_from_memory(iop, ea, block, sizeof block)) {
        sim_warning(1, "new_mmu_crb: error in reading MMU CRB from MEM[0x%016lX]", (unsigned long)ea);
        return nullptr;
    }
    MMU_CRB *crb = zeroed<MMU_CRB>("MMU_CRB");
    if (!crb) return nullptr;
    // The status block may be null when memory runs out. The request is still returned, and
    // Update_PBIC_CSB then writes nothing.
    crb->csb = zeroed<MMU_CSB>("MMU_CSB");
    crb->byte0 = block[0];
    crb->byte1 = block[1];
    crb->field2 = (uint16_t)big_endian(block + 2, 2);
    crb->byte5 = block[5];
    crb->field6 = (uint16_t)big_endian(block + 6, 2);
    crb->field8 = big_endian(block + 8, 8);
    // The four words come from offsets 16, 24, 32 and 40. Bytes 48-127 are read with the block but
    // not kept.
    for (int i = 0; i < 4; i++)
        crb->words[i] = big_endian(block + 16 + 8 * i, 8);
    return crb;
}

void free_mmu_crb(MMU_CRB *crb)
{
    if (!crb) return;
    // The status block is owned by the request and goes first, while the pointer to it can still
    // be read.
    if (crb->csb) QUARN_FREE(crb->csb);
    QUARN_FREE(crb);
}

void free_CRB_queue(CRB_Queue *node)
{
    if (!node) return;
    // A node can carry a common request or an MMU one, and both are released with it. Nodes from
    // dispatch_CRB_to_PBIC have just the MMU one set.
    free_common_crb(node->request);
    free_mmu_crb(node->crb);
    QUARN_FREE(node);
}

PBICState *search_pbic_by_ci(GenericMachine *machine, int32_t ci)
{
    // The loop condition also covers a null machine or chip table, and PBIC_List_Of_Chip covers a
    // null chip. The lowest chip with a match wins.
    for (uint32_t c = 0; machine && machine->mcms && c < machine->num_mcms; c++)
        for (PBICState *pbic = PBIC_List_Of_Chip(machine->mcms[c]); pbic; pbic = pbic->next)
            if (pbic->ci == ci) return pbic;
    return nullptr;
}

PBICState *search_pbic_by_index(GenericMachine *machine, int32_t index)
{
    for (uint32_t c = 0; machine && machine->mcms && c < machine->num_mcms; c++)
        for (PBICState *pbic = PBIC_List_Of_Chip(machine->mcms[c]); pbic; pbic = pbic->next)
            if (pbic->index == index) return pbic;
    return nullptr;
}

COProcessorState *search_cop_by_index(PBICState *pbic, int32_t number)
{
    for (COProcessorState *cop = pbic ? pbic->cops : nullptr; cop; cop = cop->next)
        if (cop->number == number) return cop;
    return nullptr;
}

COProcessorState *search_cop_by_type(PBICState *pbic, int32_t type, int32_t ci)
{
    for (COProcessorState *cop = pbic ? pbic->cops : nullptr; cop; cop = cop->next)
        if (cop->type == type && (ci == 0 || cop->ci == ci)) return cop;
    return nullptr;
}

int show_cop_pbic_list(GenericMachine *machine)
{
    SIM_PRINT("Show Co-Processor List:\n");
    for (uint32_t c = 0; machine && machine->mcms && c < machine->num_mcms; c++) {
        MCM *chip = machine->mcms[c];
        if (!chip) continue;
        SIM_PRINT("---------- Chip %d ----------\n", (int)c);
        for (PBICState *pbic = PBIC_List_Of_Chip(chip); pbic; pbic = pbic->next) {
            SIM_PRINT("<<<<< %s >>>>>\n", pbic->name);
            for (COProcessorState *cop = pbic->cops; cop; cop = cop->next) {
                // A state outside 0-2 is shown as "IDLE", which keeps the index inside the name
                // table.
                const char *state = cop->state >= 0 && cop->state <= 2 ? COP_STATE_NAMES[cop->state] : "IDLE";
                SIM_PRINT("Co-Processor %s, type = %d, state = %s\n", cop->name, cop->type, state);
            }
        }
    }
    return 1;
}

void PBIC_Quit(MCM *chip)
{
    if (!chip || !chip->mbus) return;
    while (PBICState *pbic = chip->mbus->pbic_list) {
        // The PBIC leaves the list before its parts are released, and its own record goes last
        // because every step before reads it.
        chip->mbus->pbic_list = pbic->next;
        while (COProcessorState *cop = pbic->cops) {
            pbic->cops = cop->next;
            free_cop(cop);
        }
        while (CRB_Queue *node = CRB_dequeue(&pbic->fifo.head, &pbic->fifo.tail))
            free_CRB_queue(node);
        if (pbic->job) job_free(pbic->job);
        if (pbic->wake.tsim) counter_force_cleanup(&pbic->wake);
        // The client was created with the PBIC's name, so it is deleted before that name is given
        // up.
        if (pbic->client) MemoryClientDelete(chip, pbic->client);
        QUARN_FREE(pbic->regs);
        FORGET_STRING(pbic->name);
        QUARN_FREE(pbic);
    }
}

int cop_control_reset(COProcessorState *cop)
{
    // Only the state changes. Queued requests and engines are left as they are.
    cop->state = COP_STATE_IDLE;
    return 1;
}

int cop_control_functions(COProcessorState *cop, COP_CRB *crb)
{
    // How many low bits of the CCW count as the function code depends on the coprocessor type, so
    // the mask is looked up first.
    const uint32_t fc = crb->CCW & cop_function_mask(get_cd_mask_n(cop->type));
    switch (fc) {
    case 0x8000:
    case 0x8001:
    case 0x8002:
    case 0x8003:
        // These codes are accepted with result 0 and leave the state alone.
        return 0;
    case 0x8005:
    case 0x8006:
    case 0x8007:
    case 0xF002:
        cop->state = COP_STATE_IDLE;
        return 0;
    case 0xF001:
        cop->state = COP_STATE_SLEEP;
        return 0;
    default:
        // Any other code, 0x8004 included, gives 2 and does not change the state.
        return 2;
    }
}

void PBIC_Advance_Job(void *argument)
{
    PBICState *pbic = static_cast<PBICState *>(argument);
    // The job does not return. It drains the queue, waits on the wake counter and starts over.
    for (;;) {
        while (CRB_Queue *node = CRB_dequeue(&pbic->fifo.head, &pbic->fifo.tail)) {
            // Balances the increment in dispatch_CRB_to_PBIC, so used_count is the number of
            // requests still waiting.
            pbic->fifo.used_count--;
            MMU_CRB *crb = node->crb;
            if (pbic->work && crb) {
                // byte1 selects the mask for the function code in field2, so the same bits can be
                // read differently for different coprocessor types.
                pbic->work(pbic, crb->field2 & cop_function_mask(get_cd_mask_n(crb->byte1)), crb);
                // The status is written back after the work function has run and before the node
                // is released, because the request owns the status block.
                Update_PBIC_CSB(pbic, crb);
            } else {
                sim_warning(1, "PBIC_Advance_Job: %s does not register a working function.", pbic->name);
            }
            free_CRB_queue(node);
        }
        // The counter is set to 1 before the wait, and a new request sets it to 0. The queue is
        // empty at this point, as the inner loop ends only then.
        counter_set(&pbic->wake, 1);
        counter_sync(&pbic->wake);
    }
}

void Update_PBIC_CSB(PBICState *pbic, MMU_CRB *crb)
{
    if (!crb->csb) return;
    // Zeroed first, because bytes 1, 4 and 5 are not filled below and are written to memory as 0.
    uint8_t block[48] = {};
    block[0] = crb->csb->bytes[0];
    block[2] = crb->csb->bytes[1];
    block[3] = crb->csb->bytes[2];
    put_big_endian(block + 6, crb->csb->field6, 2);
    put_big_endian(block + 8, crb->csb->field8, 8);
    for (int i = 0; i < 4; i++)
        put_big_endian(block + 16 + 8 * i, crb->csb->words[i], 8);
    // Clearing the low seven bits aligns the target to 128 bytes: 0x12345 becomes 0x12300.
    const uint64_t address = crb->field8 & ~0x7FULL;
    PA_copy_buffer_directly_to_memory(pbic->client, address, block, sizeof block, 1);
    MemoryMap *map = pbic->chip && pbic->chip->mbus ? pbic->chip->mbus->memory_map : nullptr;
    // The copy goes directly to memory, so reservations on the address are revoked here as a
    // separate step after the data is written. The count test skips the call when no reservation
    // is held.
    if (map && map->reservation_count > 0) revoke_core_reservations(pbic->chip, nullptr, address);
}
