// The dedicated-mode programmable AFU: construction, job reset, run states, interrupts, fetching
// and the work element descriptor list.
#include "accel/quezil_afu/ded_afu.h"

#include <new>

#include "accel/kepl.h"
#include "accel/kepl_trace.h"
#include "accel/quezil_afu/psl.h"

Wed *wed_init(uint64_t address, uint64_t length)
{
    return new (std::nothrow) Wed{address, length, nullptr};
}

// Walks the links by address, so an empty list needs no special case. Adding a length of 32 to a
// list of 128 and 64 returns 224; a null wed changes nothing and returns the present sum.
uint64_t wed_add(Wed **list, Wed *wed)
{
    uint64_t sum = 0;
    Wed **at = list;
    for (; *at; at = &(*at)->next)
        sum += (*at)->length;
    *at = wed;
    return wed ? sum + wed->length : sum;
}

void wed_delete(Wed *list)
{
    while (list) {
        Wed *next = list->next;
        delete list;
        list = next;
    }
}

// These codes must match the named cases of irc_interrupt, whose default branch is the machine
// check. Codes are compared whole, so 3 counts as a machine check although 1 and 2 do not.
bool afu_machine_check(uint64_t code)
{
    switch (code) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 0x80000:
    case 0x100000:
    case 0x200000:
        return false;
    default:
        return true;
    }
}

DedAFU::DedAFU(KEPL_AFU *slice, AFU_EVENT *record, const char *text) : BaseAFU(slice, text), event(record)
{
    slice_number = slice ? slice->slice : 0;
    psl = Psl::init(record);
    PSL_ENABLE = psl_enable_init();
    AFU_CONFIG = afu_config_init();
    AFU_CONTROL = afu_control_init();
    AFU_STEP = afu_step_init();
    AFU_GO = afu_go_init();
    PRNG_SEED = prng_seed_init();
    STATUS = status_init();
    PARITY_ERROR_MASK = parityerrmask_init();
    for (uint32_t n = 0; n < 32; n++)
        GPR[n] = gpr_init(n);
    for (uint32_t n = 0; n < 32; n++)
        VECTOR[n] = vector_init(n);
    CR = condition_init();
    LR = link_reg_init();
    TAR = target_addr_init();
    TBR = time_base_init();
    SRR0 = srr0_init();
    IRC = irc_init();
    SPRG3 = sprg3_init();
    PSL_TYPES = psl_types_init();
    CTR = count_init();
    IAR = iar_init();
    for (uint32_t n = 0; n < AFU_SCRATCH_REGS; n++)
        SCRATCH[n] = scratch_init(n);
    // Needs the pointers above filled, since it resets the registers through them. It also clears
    // par_enable, so parity is enabled afterwards.
    job_reset();
    parity_enable(PARITY_ERROR_MASK);
    par_enable = 1;
}

DedAFU::~DedAFU()
{
    // Empties the queues while psl and the registers still exist.
    job_reset();
    delete psl;
    wed_delete(wed_list);
    for_each_register([](reg *r) { reg_delete(r); });
}

// Calls f on every register object.
template <typename F> void DedAFU::for_each_register(F f)
{
    for (reg *r : {PSL_ENABLE, AFU_CONFIG, AFU_CONTROL, AFU_STEP, AFU_GO, PRNG_SEED, STATUS,
                   PARITY_ERROR_MASK, CR, LR, TAR, TBR, SRR0, IRC, SPRG3, PSL_TYPES, CTR, IAR})
        f(r);
    for (reg *r : GPR)
        f(r);
    for (reg *r : VECTOR)
        f(r);
    for (reg *r : SCRATCH)
        f(r);
}

void DedAFU::job_reset()
{
    fetch_group = nullptr;
    decode_state = DECODE_PAUSE;
    execute_state = EXECUTE_PAUSE;
    running = 0;
    done_pending = 1;
    ack_llcmd = yield = tb_request = par_enable = read_lat = 0;
    error = 0;
    while (interrupts) {
        AfuInterrupt *next = interrupts->next;
        delete interrupts;
        interrupts = next;
    }
    free_issue_queue(0);
    issue_queue_length = 0;
    for (Instruction *&w : gpr_writer)
        w = nullptr;
    for (Instruction *&w : vector_writer)
        w = nullptr;
    wed_delete(wed_list);
    wed_list = nullptr;
    flush_flag = 0;
    mmio_target = nullptr;
    mmio_count = 0;
    for_each_register([](reg *r) {
        if (r) reg_reset_value(r);
    });
    if (psl) psl->reset();
}

// A paused decoder resumes only when the issue queue is empty; with two instructions still queued
// it stays in DECODE_PAUSE while execution may go on. DECODE_HALT also stays, and any other state
// becomes DECODE_GO.
void DedAFU::start()
{
    status_running(STATUS);
    if ((decode_state == DECODE_PAUSE && issue_queue_length == 0) ||
        (decode_state != DECODE_HALT && decode_state != DECODE_PAUSE))
        decode_state = DECODE_GO;
    execute_state = EXECUTE_DONE;
}

// DECODE_HALT outlasts a pause. The job is marked done only if error is set, whereas stop() marks
// it unconditionally.
void DedAFU::pause()
{
    status_paused(STATUS);
    if (decode_state != DECODE_HALT) decode_state = DECODE_PAUSE;
    execute_state = EXECUTE_PAUSE;
    if (error) done_pending = 1;
}

void DedAFU::stop()
{
    status_stopped(STATUS);
    if (decode_state != DECODE_HALT) decode_state = DECODE_PAUSE;
    execute_state = EXECUTE_PAUSE;
    done_pending = 1;
}

void DedAFU::attn()
{
    reg_set_bit(STATUS, 61, 0);
    status_paused(STATUS);
}

void DedAFU::idle()
{
    reg_clear_bit(STATUS, 63, 0);
    if (running && reg_get_bit(STATUS, 59)) done_pending = 1;
}

// Each case decides whether a request is queued, and a source of 0 means none. A set AFU_CONFIG
// bit suppresses the request, but the code is still passed to IRC at the end.
void DedAFU::irc_interrupt(uint64_t code, int keep_head)
{
    uint32_t source = 0;
    switch (code) {
    case 1:
    case 2:
    case 4:
    case 8:
        if (!afu_config_int_and_cont_int(AFU_CONFIG)) source = 1;
        break;
    case 0x80000:
        if (!afu_config_illegal_int(AFU_CONFIG)) source = 3;
        break;
    case 0x100000:
        reg_set_bit(STATUS, 60, 0);
        pause();
        if (reg_get_bit(AFU_STEP, 63) && !afu_config_step_int(AFU_CONFIG)) source = 3;
        break;
    case 0x200000:
        if (!afu_config_sc_int(AFU_CONFIG)) source = 2;
        break;
    default:
        KEPL_TRACE(AFU_DBG, "Machine Check");
        free_issue_queue(keep_head);
        psl->flush();
        if (fetch_group && !gather_group_find_tag(psl->dispatched_queue, fetch_group->tag))
            fetch_group = nullptr;
        // Fetching restarts at the instruction address, giving up whatever prefetch had run ahead.
        psl->fetch_address = iar_get_address(IAR);
        // Must precede pause(), which sets done_pending only when error is nonzero.
        error = 1;
        pause();
        if (!afu_config_mc_int(AFU_CONFIG)) source = 3;
        break;
    }
    if (source) {
        AfuInterrupt *request = new (std::nothrow) AfuInterrupt{source, 0, 0, nullptr};
        AfuInterrupt **at = &interrupts;
        while (*at)
            at = &(*at)->next;
        *at = request;
    }
    reg_irc_interrupt(IRC, code);
}

// When the address yields the current group again, only the fetch address changes. A new group
// replaces it and the other dispatched fetches are deleted, except in DECODE_WED, where they are
// kept.
void DedAFU::set_prefetch_address(uint64_t address)
{
    psl->fetch_address = address;
    Gather_Group *g = psl_fetch(this, address);
    if (g == fetch_group) return;
    fetch_group = g;
    if (decode_state == DECODE_WED) return;
    while (Gather_Group *other = gather_group_find_other_fetch(psl->dispatched_queue, g))
        psl_delete_entry(psl, &other, 0);
}

void DedAFU::increment_prefetch_address()
{
    if (decode_state != DECODE_GO) return;
    // Looks 15 words ahead so the next 128-byte line is requested early: from offset 0x44 this
    // reaches 0x80, the next line, but from 0x40 only 0x7C, still the current one.
    psl_fetch(this, psl->fetch_address + 60);
    set_prefetch_address(psl->fetch_address + 4);
}

void DedAFU::build_wed_list()
{
    Gather_Group *g = psl_fetch(this, psl->fetch_address);
    if (!g) return;
    // psl_get_wed may clear g, so the old pointer is kept just for comparison.
    Gather_Group *held = g;
    int more = 0;
    Wed *wed = psl_get_wed(psl, &g, &psl->fetch_address, &more);
    if (!g && fetch_group == held) fetch_group = nullptr; // the line was used up and deleted
    if (!wed) return;
    // The first descriptor supplies the program's start address; the test must come before wed_add
    // fills the list.
    if (!wed_list) reg_set_uint64(IAR, wed->address);
    wed_add(&wed_list, wed);
    if (more) return;
    // The descriptor list is complete, so leftover fetches are dropped before fetching restarts at
    // IAR. fetch_group is cleared first so that it does not name a deleted group.
    while (Gather_Group *done = gather_group_find_any_fetch(psl->dispatched_queue)) {
        if (done == fetch_group) fetch_group = nullptr;
        psl_delete_entry(psl, &done, 0);
    }
    decode_state = DECODE_STOP;
    execute_state = EXECUTE_DONE;
    psl->fetch_address = iar_get_address(IAR);
    fetch_group = psl_fetch(this, psl->fetch_address);
}

int DedAFU::psl_get_instruction(uint32_t *word)
{
    Gather_Group *g = fetch_group;
    if (!psl || !g) return 0;
    bool dispatched = false;
    // Compares pointers only, so g is not read until it is found in the queue.
    for (Gather_Group *d = psl->dispatched_queue; d; d = d->next)
        dispatched |= d == g;
    if (!dispatched || !(g->flags & GG_DATA_COMPLETE) || !(g->flags & GG_RESPONDED)) return 0;
    // The mask keeps the word-aligned offset within a 128-byte line: address 0x10C8 gives 0x48,
    // which is word 18.
    const uint8_t *p = g->buffer + (psl->fetch_address & 0x7C);
    *word = data_to_uint32(p, afu_config_little_endian(AFU_CONFIG) ? AFU_LITTLE_ENDIAN : AFU_BIG_ENDIAN);
    return 4;
}
