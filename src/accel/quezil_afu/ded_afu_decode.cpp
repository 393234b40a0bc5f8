// The programmable AFU's decode stage: classifies one instruction word per pass, computes the
// effective addresses of memory accesses, gathers their commands, tracks pending register writers
// and appends the instruction to the in-order issue queue.
#include <new>

#include "accel/quezil_afu/ded_afu.h"
#include "accel/quezil_afu/psl.h"
#include "runtime/message.h"

// Tells whether a load or store also writes its effective address back to RA. The D-forms have
// opcodes of their own for this, while 58 and 62 carry it in the two lowest bits, where 1 means
// update. Words with opcode 31 fall to the default and count as no update. Decode uses the answer
// to register RA as a second target, execute to write it.
bool is_update_form(uint32_t w)
{
    switch (w >> 26) {
    case 33:
    case 35:
    case 37:
    case 39:
    case 41:
    case 45:
        return true;
    case 58:
    case 62:
        return (w & 3) == 1;
    default:
        return false;
    }
}

// Matches by the ten-bit extended opcode and leaves bit 0 out of the test. A word with that bit
// set still matches here and is turned down later by choose() in the execute stage.
bool is_reserve_form(uint32_t w)
{
    const uint32_t x = w >> 1 & 0x3FF;
    return w >> 26 == 31 && (x == 20 || x == 84 || x == 52 || x == 116);
}

// Narrowing keeps the value as long as n + shift is at most 32. The widest field decode passes is
// the 24-bit branch displacement shifted by 2, which makes 26 bits.
int32_t EXTS32(uint64_t value, uint32_t n, uint32_t shift)
{
    return static_cast<int32_t>(EXTS64(value, n, shift));
}

// Shifts the field first and then extends from its new top bit; n + shift must lie between 1 and
// 64. With value 0x3FFC, n = 14 and shift = 2, v is 0xFFF0 and sign is 0x8000: the XOR gives
// 0x7FF0 and the subtraction leaves -16.
int64_t EXTS64(uint64_t value, uint32_t n, uint32_t shift)
{
    const uint32_t bits = n + shift;
    // Bits above the field would survive the XOR and spoil the result, so they are masked off.
    // Shifting 1ULL by 64 is undefined, hence the separate all-ones mask for a full-width field.
    const uint64_t v = (value << shift) & (bits >= 64 ? ~0ULL : (1ULL << bits) - 1);
    const uint64_t sign = 1ULL << (bits - 1);
    return static_cast<int64_t>((v ^ sign) - sign);
}

Instruction::Instruction(uint32_t type, uint32_t w, uint64_t fetch, uint64_t effective, uint32_t bytes)
    : fetch_address(fetch), address(effective), word(w), size(bytes), gather_type(type)
{
}

// On false nothing has been linked or registered, and the caller still owns the object. After true
// the queue owns it until it is retired or freed through completed().
bool Instruction::issue(DedAFU *afu)
{
    // The hint and abort choices may draw from the shared random sequence: they are drawn for
    // every instruction, memory access or not.
    const uint32_t delay = afu_config_gather_delay(afu->AFU_CONFIG) ? 16 : 0;
    const uint32_t hint = psl_enable_hint_bits(afu->PSL_ENABLE);
    const uint32_t abort = static_cast<uint32_t>(psl_types_abort_on_xlation(afu->PSL_TYPES));
    if (gather_type != GATHER_NONE) {
        group = psl_gather(afu, gather_type, address, size, delay, hint, abort);
        if (!group) return false;
    }
    // The walk goes over the link pointers instead of the nodes, so an empty queue needs no case
    // of its own: at then still points to issue_queue itself.
    Instruction **at = &afu->issue_queue;
    while (*at)
        at = &(*at)->next;
    *at = this;
    next = nullptr;
    // A later instruction overwrites the entry of an earlier one, so an entry names the youngest
    // queued writer of its register. Negative numbers stand for no target.
    for (int8_t n : writes_gpr)
        if (n >= 0) afu->gpr_writer[n] = this;
    if (writes_vector >= 0) afu->vector_writer[writes_vector] = this;
    return true;
}

// Neither unlinks the instruction nor clears its writer entries, so a caller has to do both before
// this when the instruction was issued.
void Instruction::completed(Instruction *instruction)
{
    delete instruction;
}

// Forwards the new RA of a queued update form, which is known since decode, so that the next
// access need not stall. With r1 = 0x1000, stdu r1,-32(r1) has the address 0xFE0; a following std
// r0,48(r1) takes 0xFE0 as its base and gets 0x1010. On 0 the value is left untouched.
int DedAFU::decode_gpr_update_check(uint32_t number, uint64_t *value)
{
    const Instruction *writer = gpr_writer[number & 31];
    if (!writer || !is_update_form(writer->word) || field_ra(writer->word) != (number & 31)) return 0;
    *value = writer->address;
    return 1;
}

namespace
{

// The value of a base or index register at decode: forwarded from an update form, read from the
// GPR, or false (stall) while another instruction will still write it.
bool operand(DedAFU *afu, uint32_t number, uint64_t *value)
{
    if (afu->decode_gpr_update_check(number, value)) return true;
    if (afu->gpr_writer[number]) return false;
    *value = reg_get_uint64(afu->GPR[number]);
    return true;
}

// The effective address of a load or store: X-forms (opcode 31) add RB, D-forms the displacement,
// DS-forms (58, 62) the displacement of 14 bits shifted by 2. False when an operand is pending.
bool effective_address(DedAFU *afu, uint32_t w, uint32_t primary, uint64_t *ea)
{
    uint64_t base = 0;
    // RA = 0 means a base of zero and not GPR 0, so a pending writer of r0 does not stall the
    // access.
    if (field_ra(w) && !operand(afu, field_ra(w), &base)) return false;
    if (primary == 31) {
        uint64_t index;
        // RB has no such exception: RB = 0 names GPR 0 and can stall.
        if (!operand(afu, field_rb(w), &index)) return false;
        *ea = base + index;
    } else if (primary == 58 || primary == 62) {
        *ea = base + static_cast<uint64_t>(static_cast<int64_t>(EXTS32(w >> 2 & 0x3FFF, 14, 2)));
    } else {
        *ea = base + static_cast<uint64_t>(static_cast<int64_t>(EXTS32(w & 0xFFFF, 16, 0)));
    }
    return true;
}

} // namespace

// For a word it does not know it returns null and leaves the caller's FLOW_ERROR in place.
// decode() then still queues a plain instruction, so that the error is raised in program order at
// execution.
Instruction *DedAFU::build_pause_instruction(int32_t *flow, uint32_t w)
{
    if (w == 0x00000100)
        *flow = FLOW_HALT;
    else if (w == 0x00000200)
        *flow = FLOW_PAUSE;
    else if (w >> 26 == 17 && (w & 2))
        *flow = afu_config_sc_nop(AFU_CONFIG) ? FLOW_GO : FLOW_PAUSE;
    else
        return nullptr;
    return new (std::nothrow) Instruction(GATHER_NONE, w, psl->fetch_address, 0, 0);
}

// Registers RT as the target, so a later address calculation that needs it stalls until the entry
// is cleared. build_mfspr_instruction ends here too, since its words also write RT.
Instruction *DedAFU::build_xp_instruction(int32_t *flow, uint32_t w)
{
    Instruction *i = new (std::nothrow) Instruction(GATHER_NONE, w, psl->fetch_address, 0, 0);
    if (i) i->writes_gpr[0] = static_cast<int8_t>(field_rt(w));
    *flow = FLOW_GO;
    return i;
}

// Serves words without a GPR target, mtspr among them. Their source registers are read at
// execution, after the instructions ahead of them, so no pending writer has to be checked here.
Instruction *DedAFU::build_compare_instruction(int32_t *flow, uint32_t w)
{
    *flow = FLOW_GO;
    return new (std::nothrow) Instruction(GATHER_NONE, w, psl->fetch_address, 0, 0);
}

// Computes the target already at decode and keeps it as the instruction's address, which
// execute_branch loads into IAR if the branch is taken. Decode pauses for unconditional branches
// as well, until execute_branch sets DECODE_GO.
Instruction *DedAFU::build_branch_instruction(int32_t *flow, uint32_t w, uint32_t primary)
{
    const uint64_t f = psl->fetch_address;
    // Bit 1 selects an absolute target, which is the displacement counted from zero instead of
    // from the branch.
    const uint64_t origin = (w & 2) ? 0 : f;
    uint64_t target;
    if (primary == 16)
        target = origin + static_cast<uint64_t>(static_cast<int64_t>(EXTS32(w >> 2 & 0x3FFF, 14, 2)));
    else if (primary == 18)
        target = origin + static_cast<uint64_t>(static_cast<int64_t>(EXTS32(w >> 2 & 0xFFFFFF, 24, 2)));
    else if ((w >> 1 & 0x3FF) == 16)
        target = reg_get_uint64(LR);
    else
        target = reg_get_uint64(TAR);
    // LR and TAR may hold values with the two low bits set, while instructions are four bytes
    // long.
    target &= ~3ULL;
    // The target is fetched early only if it shares the branch's 4096-byte page. From 0x1FF0,
    // target 0x1010 gives an XOR of 0xFE0 and is fetched; target 0x2010 gives 0x3FE0, which has
    // bits above the page offset, and is not.
    if (((target ^ f) & ~0xFFFULL) == 0) psl_fetch(this, target);
    *flow = FLOW_PAUSE;
    return new (std::nothrow) Instruction(GATHER_NONE, w, f, target, 0);
}

// With three equal fields the word reports a number to PSL_TYPES: the bit itself for cror, the bit
// plus 32 for crand, so crand 5,5,5 gives 37. Unequal fields are queued all the same and end as an
// error in execute_cr_logic.
Instruction *DedAFU::build_cr_logic_instruction(int32_t *flow, uint32_t w)
{
    const uint32_t bt = field_rt(w);
    if (bt == field_ra(w) && bt == field_rb(w))
        psl_types_snop(PSL_TYPES, bt + ((w >> 1 & 0x3FF) == 257 ? 32 : 0));
    *flow = FLOW_GO;
    return new (std::nothrow) Instruction(GATHER_NONE, w, psl->fetch_address, 0, 0);
}

// Logic forms write RA and carry their source in RT's position, the reverse of the arithmetic
// forms.
Instruction *DedAFU::build_logic_instruction(int32_t *flow, uint32_t w, uint32_t primary)
{
    const uint32_t rs = field_rt(w);
    if (primary == 31 && (w >> 1 & 0x3FF) == 28 && rs == field_ra(w) && rs == field_rb(w)) {
        // An and of a register with itself changes nothing, so no writer is registered and later
        // users of the register need not stall.
        if (rs != 4) {
            *flow = FLOW_GO;
            return new (std::nothrow) Instruction(GATHER_NONE, w, psl->fetch_address, 0, 0);
        }
        // GPR 4 is read directly below, without the pending-writer check of operand(). The empty
        // queue is what guarantees that its value is final.
        if (issue_queue) {
            *flow = FLOW_STOP;
            return nullptr;
        }
        *flow = FLOW_PAUSE;
        return new (std::nothrow)
            Instruction(GATHER_WRITE_UNLOCK, w, psl->fetch_address, reg_get_uint64(GPR[4]), 0);
    }
    Instruction *i = new (std::nothrow) Instruction(GATHER_NONE, w, psl->fetch_address, 0, 0);
    if (i) i->writes_gpr[0] = static_cast<int8_t>(field_ra(w));
    *flow = FLOW_GO;
    return i;
}

// Checks the SPR number first, so that an unknown one leaves *flow at FLOW_ERROR. The numbers that
// warn are accepted too, and execute_mfspr leaves RT as it was for them.
Instruction *DedAFU::build_mfspr_instruction(int32_t *flow, uint32_t w)
{
    switch (get_spr(w)) {
    case 260:
    case 276:
        sim_do_warning(1, "Spare_SPR register not implemented!");
        break;
    case 263:
    case 279:
        sim_do_warning(1, "LSA register not implemented!");
        break;
    case 8:
    case 9:
    case 259:
    case 275:
    case 268:
    case 815:
        break;
    // SPR 1 passes only while the configuration turns its moves into no-ops; execute_mfspr tests
    // the same setting.
    case 1:
        if (afu_config_mxxer_nop(AFU_CONFIG)) break;
        return nullptr;
    default:
        return nullptr;
    }
    return build_xp_instruction(flow, w);
}

// SPR 275 is accepted like 259: execute writes SPRG3 for both.
Instruction *DedAFU::build_mtspr_instruction(int32_t *flow, uint32_t w)
{
    switch (get_spr(w)) {
    case 260:
    case 276:
        sim_do_warning(1, "Spare_SPR register not implemented!");
        break;
    case 8:
    case 9:
    case 259:
    case 275:
    case 815:
        break;
    case 1:
        if (afu_config_mxxer_nop(AFU_CONFIG)) break;
        return nullptr;
    default:
        return nullptr;
    }
    return build_compare_instruction(flow, w);
}

// Null with FLOW_STOP means that the same word has to be decoded again later, because an operand
// is pending or the queue must drain first.
Instruction *DedAFU::build_load_instruction(int32_t *flow, uint32_t w, uint32_t primary, uint32_t size)
{
    const bool vector = primary == 31 && (w >> 1 & 0x3FF) == 103;
    uint32_t type = GATHER_LOAD;
    if (is_reserve_form(w)) {
        // Leaves the building to decode(), which queues a plain instruction without a command.
        // choose() rejects the word at execution, so the error comes in program order.
        if (w & 1) {
            *flow = FLOW_GO;
            return nullptr;
        }
        if (issue_queue) {
            *flow = FLOW_STOP;
            return nullptr;
        }
        type = GATHER_LOAD_RESERVE;
    }
    uint64_t ea;
    if (!effective_address(this, w, primary, &ea)) {
        *flow = FLOW_STOP;
        return nullptr;
    }
    // Vector accesses ignore the low four address bits: 0x1238 becomes 0x1230.
    if (vector) ea &= ~0xFULL;
    Instruction *i = new (std::nothrow) Instruction(type, w, psl->fetch_address, ea, size);
    if (!i) return nullptr;
    if (vector)
        i->writes_vector = static_cast<int8_t>(field_rt(w));
    else
        i->writes_gpr[0] = static_cast<int8_t>(field_rt(w));
    // Slot 1 holds the updated base, next to the loaded register in slot 0.
    if (is_update_form(w)) i->writes_gpr[1] = static_cast<int8_t>(field_ra(w));
    reg_clear_bit(STATUS, 53, 0);
    *flow = type == GATHER_LOAD_RESERVE ? FLOW_PAUSE : FLOW_GO;
    return i;
}

// RS is not checked for a pending writer, because execute_store reads it only once the store has
// reached the head of the queue. Just the address operands can stall here.
Instruction *DedAFU::build_store_instruction(int32_t *flow, uint32_t w, uint32_t primary, uint32_t size)
{
    const bool vector = primary == 31 && (w >> 1 & 0x3FF) == 231;
    const uint32_t type = execute_is_stcx(w) ? GATHER_STORE_CONDITIONAL : GATHER_STORE;
    if (type == GATHER_STORE_CONDITIONAL && issue_queue) {
        *flow = FLOW_STOP;
        return nullptr;
    }
    uint64_t ea;
    if (!effective_address(this, w, primary, &ea)) {
        *flow = FLOW_STOP;
        return nullptr;
    }
    if (vector) ea &= ~0xFULL;
    Instruction *i = new (std::nothrow) Instruction(type, w, psl->fetch_address, ea, size);
    if (!i) return nullptr;
    if (is_update_form(w)) i->writes_gpr[1] = static_cast<int8_t>(field_ra(w));
    *flow = type == GATHER_STORE_CONDITIONAL ? FLOW_PAUSE : FLOW_GO;
    return i;
}

// Waits for an empty queue, which is why it may read the GPRs directly where loads and stores go
// through operand().
Instruction *DedAFU::build_cache_instruction(int32_t *flow, uint32_t w)
{
    if (issue_queue) {
        *flow = FLOW_STOP;
        return nullptr;
    }
    uint32_t type, size = 0;
    switch (w >> 1 & 0x3FF) {
    case 54:
        type = GATHER_DCBST;
        break;
    case 86:
        type = GATHER_FLUSH;
        break;
    case 278:
        type = GATHER_DCBT;
        break;
    case 246:
        type = GATHER_DCBTST;
        break;
    default:
        type = GATHER_ZERO;
        size = 128;
        break;
    }
    const uint64_t base = field_ra(w) ? reg_get_uint64(GPR[field_ra(w)]) : 0;
    // Cache commands work on 128-byte blocks, so the low seven bits are dropped: 0x1234 becomes
    // 0x1200.
    const uint64_t ea = (base + reg_get_uint64(GPR[field_rb(w)])) & ~0x7FULL;
    *flow = FLOW_PAUSE;
    return new (std::nothrow) Instruction(type, w, psl->fetch_address, ea, size);
}

namespace
{

// Loads and stores of the decode table: the opcode (extended for X-forms), size in bytes, store.
struct MemoryForm {
    uint32_t opcode;
    uint32_t size;
    bool store;
};
constexpr MemoryForm x_forms[] = {
    {23, 4, false},   {21, 8, false},  {87, 1, false}, {279, 2, false}, // lwzx ldx lbzx lhzx
    {20, 4, false},   {84, 8, false},  {52, 1, false}, {116, 2, false}, // lwarx ldarx lbarx lharx
    {151, 4, true},   {149, 8, true},  {215, 1, true}, {407, 2, true},  // stwx stdx stbx sthx
    {150, 4, true},   {214, 8, true},  {694, 1, true}, {726, 2, true},  // stwcx. stdcx. stbcx. sthcx.
    {103, 16, false}, {231, 16, true},                                  // lvx stvx
};
constexpr MemoryForm d_forms[] = {
    {32, 4, false}, {33, 4, false}, {34, 1, false}, {35, 1, false}, {40, 2, false}, {41, 2, false},
    {36, 4, true},  {37, 4, true},  {38, 1, true},  {39, 1, true},  {44, 2, true},  {45, 2, true},
};

// Returns a pointer into the constant table, which the caller must not free, or null when the
// opcode is not listed.
template <size_t N> const MemoryForm *memory_form(const MemoryForm (&table)[N], uint32_t opcode)
{
    for (const MemoryForm &m : table)
        if (m.opcode == opcode) return &m;
    return nullptr;
}

} // namespace

// Handles one word and leaves the outcome in decode_state. A word that cannot be issued now is not
// queued and gives DECODE_STOP; an unknown word is queued and gives the error state.
void DedAFU::decode(uint32_t w)
{
    if (decode_state == DECODE_HALT) return;
    // The delays of gathered groups are counted down even though no word is taken, so a full queue
    // does not hold them up.
    if (issue_queue_length >= AFU_ISSUE_QUEUE_MAX) {
        gather_group_decrement_delays(psl->gather_queue);
        decode_state = DECODE_STOP;
        return;
    }
    // No word is expected while a paused instruction is still to be executed, so its arrival is an
    // error and the word is not queued.
    if (decode_state == DECODE_PAUSE) {
        decode_state = DECODE_ERROR;
        return;
    }
    // Words that no case below accepts keep this value.
    int32_t flow = FLOW_ERROR;
    Instruction *i = nullptr;
    const uint32_t primary = w >> 26;
    const uint32_t x = w >> 1 & 0x3FF;
    switch (primary) {
    case 0:
    case 17:
        i = build_pause_instruction(&flow, w);
        break;
    case 8:
    case 12:
    case 14:
    case 15:
        i = build_xp_instruction(&flow, w);
        break;
    case 10:
    case 11:
        i = build_compare_instruction(&flow, w);
        break;
    case 16:
    case 18:
        i = build_branch_instruction(&flow, w, primary);
        break;
    case 19:
        if (x == 16 || x == 560) {
            i = build_branch_instruction(&flow, w, primary);
        } else if (x == 150) {
            flow = FLOW_PAUSE;
        } else if (x == 257 || x == 449) {
            i = build_cr_logic_instruction(&flow, w);
        }
        break;
    case 24:
    case 25:
    case 26:
    case 28:
    case 30:
        i = build_logic_instruction(&flow, w, primary);
        break;
    case 31:
        switch (x) {
        case 0:
        case 32:
        case 144:
            i = build_compare_instruction(&flow, w);
            break;
        case 19:
            i = build_xp_instruction(&flow, w);
            break;
        case 339:
            i = build_mfspr_instruction(&flow, w);
            break;
        case 467:
            i = build_mtspr_instruction(&flow, w);
            break;
        case 28:
        case 316:
        case 444:
            i = build_logic_instruction(&flow, w, primary);
            break;
        case 54:
        case 86:
        case 278:
        case 246:
        case 1014:
            i = build_cache_instruction(&flow, w);
            break;
        case 83:
        case 146:
        case 178:
            if (afu_config_mxmsr_nop(AFU_CONFIG)) flow = FLOW_GO;
            break;
        case 598:
            flow = FLOW_PAUSE;
            break;
        default:
            if (const MemoryForm *m = memory_form(x_forms, x)) {
                i = m->store ? build_store_instruction(&flow, w, primary, m->size)
                             : build_load_instruction(&flow, w, primary, m->size);
                break;
            }
            // Nine bits are compared, so a word with bit 10 set matches as well. It is queued as a
            // writer of RT and rejected by choose() at execution.
            switch (w >> 1 & 0x1FF) {
            case 8:
            case 10:
            case 104:
            case 266:
                i = build_xp_instruction(&flow, w);
                break;
            default:
                break;
            }
            break;
        }
        break;
    case 58:
        if ((w & 3) <= 1) i = build_load_instruction(&flow, w, primary, 8);
        break;
    case 62:
        if ((w & 3) <= 1) i = build_store_instruction(&flow, w, primary, 8);
        break;
    default:
        if (const MemoryForm *m = memory_form(d_forms, primary))
            i = m->store ? build_store_instruction(&flow, w, primary, m->size)
                         : build_load_instruction(&flow, w, primary, m->size);
        break;
    }

    if (flow != FLOW_STOP) {
        // Words without a builder, such as sync and isync, and rejected words get a plain
        // instruction here, so that execute still meets them in order.
        if (!i) i = new (std::nothrow) Instruction(GATHER_NONE, w, psl->fetch_address, 0, 0);
        if (i && !i->issue(this)) {
            // No free tag: hold the word back until a command releases one.
            Instruction::completed(i);
            i = nullptr;
            flow = FLOW_STOP;
        }
    }
    if (flow == FLOW_STOP) {
        // With execute waiting and no dispatched command incomplete, the delays are run down at
        // once instead of by one step per pass.
        if (execute_state == EXECUTE_WAIT && !gather_group_find_incomplete_command(psl->dispatched_queue))
            while (psl->gather_queue && gather_group_decrement_delays(psl->gather_queue) != 0) {
            }
        decode_state = DECODE_STOP;
        return;
    }
    if (!i) return; // out of memory: the word is decoded again on a later pass
    issue_queue_length++;
    gather_group_decrement_delays(psl->gather_queue);
    if (flow == FLOW_GO) status_running(STATUS);
    // The flow value is stored unconverted, so the FLOW_ values have to line up with the DECODE_
    // values.
    decode_state = flow;
}
