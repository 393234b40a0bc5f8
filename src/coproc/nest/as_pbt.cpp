// The pbt service: match the sender against the AS unit's windows, check the window's rules and
// queue the message (see as.h). Also the message-unit hook the pbt semantics call.
#include "coproc/nest/as.h"
#include "isa/hooks/message_unit.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "processor/regs/iop_registers.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/reg_accessors.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

// Turns a pbt into a queued message or refuses it. The message class picks the route, the route
// decides which window fields must match the sender, and exactly one window must match before
// credits, buffer limits and targets are checked. The message is built on the stack and only a
// copy joins the unit's queue, where the AS job picks it up later, so success means accepted and
// not yet delivered.
enum Route { ROUTE_NONE, ROUTE_A, ROUTE_B, ROUTE_C };

uint64_t reg_a(as_s *as, uint32_t w, uint32_t reg)
{
    return as_reg(as, as_a(w, reg));
}

uint32_t index_mode(as_s *as, uint32_t w)
{
    return (uint32_t)(reg_a(as, w, 0x00) >> 60) & 3;
}

// The key (mode 0) or PID-pattern compare of routes A and B.
bool mode_match(as_s *as, uint32_t w, const as_message_s *m)
{
    const uint64_t a08 = reg_a(as, w, 0x08);
    const uint32_t mode = index_mode(as, w);
    if (mode == 0) return (uint32_t)(a08 >> 52) == m->key;
    static const uint32_t masks[3] = {0xFFF0, 0xFF00, 0xF000};
    // The mode widens the ignored low part of the PID. In mode 2 a pattern of 0x1230 matches PID
    // 0x12AB, since only the 0xFF00 bits are compared; mode 1 would reject it.
    return ((((uint32_t)(a08 >> 48) & 0xFFF0) ^ m->pid) & masks[mode - 1]) == 0;
}

bool cam_match(as_s *as, uint32_t w, Route route, const as_message_s *m)
{
    const uint64_t a00 = reg_a(as, w, 0x00);
    // A window without its top bit set never matches, whatever its other fields hold.
    if (!(a00 & AS_TOP_BIT)) return false;
    const uint32_t lpid = (uint32_t)(reg_a(as, w, 0x10) >> 52);
    switch (route) {
    case ROUTE_A:
        return lpid == m->lpid && mode_match(as, w, m);
    case ROUTE_B:
        // Route B leaves the LPID out of the comparison and needs bit 59 of the window instead.
        return ((a00 >> 59) & 1) && mode_match(as, w, m);
    case ROUTE_C:
        // return_credits in as_job.cpp finds the sender to credit by this same rule, so the two
        // must change together.
        return index_mode(as, w) == 0 && ((a00 >> 62) & 1) && (uint32_t)(reg_a(as, w, 0x18) >> 48) == m->pid &&
               lpid == m->lpid && (uint32_t)(reg_a(as, w, 0x08) >> 52) == m->key;
    default:
        return false;
    }
}

Route route_of(as_s *as, uint32_t cls)
{
    // Class 0 is the top bit. The class has six bits, so the shift stays below 64. A class set in
    // more than one register takes the first route tested here.
    const uint64_t bit = AS_TOP_BIT >> cls;
    if (as_reg(as, 0x08) & bit) return ROUTE_A;
    if (as_reg(as, 0x18) & bit) return ROUTE_B;
    if (as_reg(as, 0x10) & bit) return ROUTE_C;
    return ROUTE_NONE;
}

bool pid_matches(as_s *as, uint32_t w, const as_message_s *m)
{
    return (uint32_t)(reg_a(as, w, 0x18) >> 48) == m->pid;
}

bool send_local(as_s *as, uint32_t w)
{
    if (reg_a(as, w, 0x28) & AS_TOP_BIT) return true;
    sim_warning(1, "%s: No support for routing.  Send local MUST be set for send window.", as->name);
    return false;
}

int popcount(uint64_t v)
{
    return __builtin_popcountll(v);
}

// The checks of a completion request; true when it may go on.
bool completion_allowed(as_s *as, const as_message_s *m)
{
    const char *refusal = nullptr;
    if (m->index_mode != 0) {
        refusal = "%s: Completion enabled with index mode != 0.";
    } else {
        // The settings checked belong to the window behind receive pointer 0, not to the sender:
        // finish() later delivers the completion message through that window's own pointers.
        const uint32_t c = as_pointer_window(as, (uint32_t)m->window, 0);
        const uint64_t a30 = reg_a(as, c, 0x30);
        if (reg_a(as, c, 0x38) & AS_TOP_BIT)
            refusal = "%s: Completion enabled with use credits.";
        else if ((a30 >> 62) & 3)
            refusal = "%s: Completion enabled with data stamp != 0.";
        else if ((a30 >> 61) & 1)
            refusal = "%s: Completion enabled with extra write.";
    }
    if (!refusal) return true;
    sim_warning(1, refusal, as->name);
    as_first_error(as, AS_ERR_REJECTED);
    return false;
}

// Buffer admission; true when the message may be queued.
bool admit(as_s *as, as_message_s *m, Route route, uint32_t *out)
{
    const uint32_t w = (uint32_t)m->window;
    if (m->dot) {
        // dot_count rises only when start() gives a message a buffer, so dot messages still
        // waiting in the queue are not counted here, and start() repeats this test.
        if (as->dot_count >= (uint32_t)(as_reg(as, 0x20) >> 57)) {
            *out = AS_OUT_REFUSED;
            return false;
        }
        // Only route A spends credits here. Its check also sets out, so the caller need not.
        return route != ROUTE_A || as_credit_check(as, w, out);
    }
    if (m->index_mode != 0) {
        sim_warning(1, "%s: non-dot pbt instruction with index mode != 0", as->name);
        as_first_error(as, AS_ERR_REJECTED);
        return false;
    }
    const uint32_t limit = (uint32_t)(reg_a(as, w, 0x20) >> 58);
    if (limit == 0) {
        sim_warning(1, "No reserved buffers, dropping instruction");
        as->status[w] |= AS_STAT_NO_RESERVED;
        return false;
    }
    if (as->window_count[w] >= limit) {
        sim_warning(1, "No available buffer, dropping instruction");
        as->status[w] |= AS_STAT_NO_BUFFER;
        return false;
    }
    // Counted from admission until release() in the job frees the message, so waiting messages use
    // up the window's limit too.
    as->window_count[w]++;
    return true;
}

// The route-A targets; false when the request is refused.
bool route_a_targets(as_s *as, as_message_s *m, uint32_t *out)
{
    const uint32_t w = (uint32_t)m->window;
    // The top byte holds one valid bit for each of the eight receive pointers, pointer 0 highest.
    uint64_t targets = reg_a(as, w, 0x60) & 0xFF00000000000000ULL;
    if (!targets) {
        sim_warning(1, "%s: No valid receive pointers for send window", as->name);
        as_first_error(as, AS_ERR_REJECTED);
        targets = AS_TOP_BIT;
    }
    m->targets = targets;
    m->plain_mask = targets;
    if ((reg_a(as, w, 0x30) >> 61) & 1) {
        if (popcount(targets) < 2) {
            sim_warning(1, "%s: Extra write set but not enough valid receive windows.", as->name);
        } else {
            const uint64_t highest = 1ULL << (63 - __builtin_clzll(targets));
            // The second valid pointer gets the extra record in place of the message. With
            // pointers 0, 2 and 3 valid, 0 and 3 receive the message and 2 the record.
            const uint64_t second = 1ULL << (63 - __builtin_clzll(targets & ~highest));
            m->plain_mask &= ~second;
            m->extra_mask = second;
        }
    } else if (m->index_mode == 0 && popcount(targets) > 1 && (reg_a(as, w, 0x38) & AS_TOP_BIT)) {
        sim_warning(1, "%s: Attempting to use credits for 1:N in FIFO mode", as->name);
        as_first_error(as, AS_ERR_REJECTED);
        // Takes back the count from admit(), because a message that is never queued never reaches
        // release().
        if (!m->dot && as->window_count[w]) as->window_count[w]--;
        *out = AS_OUT_REFUSED;
        return false;
    }
    m->notify_mask = m->notify ? m->targets : 0;
    if (!m->targets)
        sim_warning(1, "%s: No valid receive windows.  Message has no targets and will do nothing.", as->name);
    return true;
}

as_s *first_unit(GenericMachine *machine)
{
    if (!machine || !machine->mcms) return nullptr;
    // The scan goes by chip order and does not look at which chip the thread runs on.
    for (uint32_t i = 0; i < machine->num_mcms; i++)
        if (as_s *as = as_of(machine->mcms[i])) return as;
    return nullptr;
}

} // namespace

uint32_t as_pointer_window(as_s *as, uint32_t w, int32_t index)
{
    // The mask keeps the result below 128, so it can index the window registers and per-window
    // arrays directly.
    return (uint32_t)(as_reg(as, as_a(w, 0x80 + 8 * (uint32_t)index)) >> 56) & 0x7F;
}

// Takes one send credit from window w and one receive credit from a second window, both or
// neither. A window that does not use credits is accepted at once.
bool as_credit_check(as_s *as, uint32_t w, uint32_t *out)
{
    if (!(reg_a(as, w, 0x38) & AS_TOP_BIT)) {
        *out = AS_OUT_ACCEPTED;
        return true;
    }
    uint64_t &send = as_reg(as, as_a(w, 0x50));
    // Send credits are the top 10 bits of 0x50, and at zero the sender is refused before any
    // receive window is looked up.
    if (!(send >> 54)) {
        *out = AS_OUT_REFUSED;
        return false;
    }
    const uint64_t a60 = reg_a(as, w, 0x60);
    uint32_t d = AS_WINDOWS - 1;
    // A mode 0 window without bit 62 draws on the window of its first valid pointer; the others
    // draw on window 127.
    if (index_mode(as, w) == 0 && !((reg_a(as, w, 0x00) >> 62) & 1)) {
        const uint64_t valid = a60 & 0xFF00000000000000ULL;
        // Leaves out as the caller set it, which for as_pbt_post is 1.
        if (!valid) return false;
        d = as_pointer_window(as, w, __builtin_clzll(valid));
    }
    uint64_t &receive = as_reg(as, as_a(d, 0x58));
    if ((a60 & AS_TOP_BIT) && (receive >> 48)) {
        // Both counts drop together: send 3 and receive 5 become 2 and 4. Had receive been 0, send
        // would have stayed at 3.
        send = ((send >> 54) - 1) << 54;
        receive = ((receive >> 48) - 1) << 48;
        *out = AS_OUT_ACCEPTED;
        return true;
    }
    if (d == AS_WINDOWS - 1) {
        sim_warning(1, "No receive credits available for Hvela FIFO Credit window.");
        as_first_error(as, AS_ERR_NO_CREDIT);
    }
    *out = AS_OUT_REFUSED;
    return false;
}

// False leaves out at 1 unless one of the checks has changed it to 4.
bool as_pbt_post(IOPDesc *iop, AXD *axd, uint32_t *out)
{
    *out = AS_OUT_STORAGE;
    ThreadState *thread = iop->thread;
    as_s *as = first_unit(thread ? thread->machine : nullptr);
    if (!as) return false;
    const uint64_t rs = IOP_Read_GPR(iop, FIELD_RS(iop->word), OPERAND_S);
    as_message_s m{};
    // For example, a low word of 0xC12ABC gives key 0xABC, tag 2 and class 1, with both completion
    // and notify requested.
    m.key = (uint32_t)rs & 0xFFF;
    m.tag = (uint32_t)(rs >> 12) & 0xF;
    m.cls = (uint32_t)(rs >> 16) & 0x3F;
    m.completion = (uint32_t)(rs >> 22) & 1;
    m.notify = (uint32_t)(rs >> 23) & 1;
    m.lpid = (uint32_t)tGUESS_LPIDR(thread, 0) & 0xFFF;
    m.pid = (uint32_t)tGUESS_PID(thread, 0) & 0xFFFF;
    m.dot = (int32_t)(iop->word & 1);
    // Only the address is kept. The 128 bytes are read when the job starts the message, not here.
    m.source = axd->pa;
    m.client = thread->memory_client;
    m.access_id = (int32_t)axd->wimg;
    m.current_bit = AS_TOP_BIT;
    const Route route = route_of(as, m.cls);
    if (route == ROUTE_NONE) return false;
    int matches = 0;
    uint32_t w = 0;
    // The scan goes on after the first match so that a second one is noticed.
    for (uint32_t i = 0; i < AS_WINDOWS; i++) {
        if (!cam_match(as, i, route, &m)) continue;
        if (!matches) w = i;
        matches++;
    }
    if (matches > 1) {
        sim_warning(1, "%s: Multiple CAM decode!  Check configuration.", as->name);
        as_first_error(as, AS_ERR_MULTIPLE_MATCH);
    }
    // Several matches are dropped like none. The code recorded just above stays, as only the first
    // error is kept.
    if (matches != 1) {
        sim_warning(1, "No CAM match found");
        as_first_error(as, AS_ERR_REJECTED);
        return false;
    }
    m.window = (int32_t)w;
    m.pointer_window = (int32_t)w;
    if (route == ROUTE_A) {
        m.index_mode = (int32_t)index_mode(as, w);
        // Routes A and B match by key or PID pattern, so the window's full PID in 0x18 is compared
        // separately. Route C has already compared it in cam_match.
        if (!pid_matches(as, w, &m)) return false;
    } else if (route == ROUTE_B) {
        m.route_b = 1;
        if (!send_local(as, w)) {
            *out = AS_OUT_REFUSED;
            return false;
        }
        if (!pid_matches(as, w, &m)) return false;
    } else {
        if (!m.dot) {
            as->status[w] |= AS_STAT_ROUTE_C;
            return false;
        }
        if (!as_credit_check(as, w, out)) return false;
        if (!send_local(as, w)) {
            *out = AS_OUT_REFUSED;
            return false;
        }
        // With no targets set, nothing is written to a receive window: the job reads the bytes,
        // returns the credits they carry and then frees the message. Clearing completion keeps
        // finish() from sending a completion message for it.
        m.credit_return = 1;
        m.completion = 0;
        m.current_bit = 0;
        as_message_AddMessage(&as->queue, (uint32_t)(reg_a(as, w, 0x40) >> 60), as_message_Copy(&m));
        *out = AS_OUT_ACCEPTED;
        return true;
    }
    // Tested before admit(), so a refused completion has used up neither a credit nor a place in
    // the window's count.
    if (m.completion && !completion_allowed(as, &m)) {
        *out = AS_OUT_REFUSED;
        return false;
    }
    if (!admit(as, &m, route, out)) return false;
    if (route == ROUTE_B) {
        // This bit is receive pointer 7, the single target of a route-B message; the valid bits in
        // 0x60 are not consulted.
        m.targets = m.plain_mask = 0x0100000000000000ULL;
        m.notify_mask = m.notify ? m.targets : 0;
    } else if (!route_a_targets(as, &m, out)) {
        return false;
    }
    // The top four bits of 0x40 are the window's expected tag, which places a non-dot message
    // among those already queued.
    as_message_AddMessage(&as->queue, (uint32_t)(reg_a(as, w, 0x40) >> 60), as_message_Copy(&m));
    *out = AS_OUT_ACCEPTED;
    return true;
}

int Message_Unit_Present(MCM *chip)
{
    return as_of(chip) != nullptr;
}

int as_pbt(IOPDesc *iop, AXD *axd, uint32_t, uint32_t *status)
{
    return as_pbt_post(iop, axd, status) ? 1 : 0;
}
