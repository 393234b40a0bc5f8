// Cache-block and ordering instructions: dcbt, dcbtst, dcbst, dcbf, icbi, dcbz, icbt, the
// exported dcbi and external-PID forms, isync, sync, eieio, tlbsync and icread; the common
// cache-block operation, the cache-operation performer and the replay on other processors.
#include "isa/semantics_cache.h"

#include "decode/semantics.h"
#include "interrupts/interrupt_raisers.h"
#include "isa/semantics_helpers.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "mmu/address_translate.h"
#include "mmu/ea_access.h"
#include "mmu/ea_copy.h"
#include "mmu/icread.h"
#include "mmu/load_store_path.h"
#include "mmu/physical_access.h"
#include "mmu/storage_interrupts.h"
#include "mmu/transaction_guard.h"
#include "processor/config/option.h"
#include "processor/hooks/htm.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/regs/reg_accessors.h"
#include "runtime/common.h"
#include "runtime/device_manager.h"
#include "runtime/message.h"
#include "runtime/plugin_events.h"

namespace
{

constexpr uint64_t PAGE_OFFSET_4K = 0xFFF;
constexpr uint64_t HID5_CACHE_DISABLE = 1ull << 62;
constexpr uint32_t TH_STREAM = 10;
constexpr uint32_t TH_STREAM_ALTERNATE = 11;
constexpr uint32_t TH_PARTIAL = 24;
constexpr uint32_t TH_TRANSIENT = 0x1C;
// Within the value field_th returns, this bit weighs 8, so TH values 8 to 15 and 24 to 31 have it
// set.
constexpr uint32_t WORD_BIT_24 = 1u << 24; // TH bit 8
constexpr uint64_t DEFAULT_CACHE_BLOCK = 128;

enum : int { TOUCH_DCBF = 3, TOUCH_DCBI = 4, TOUCH_ICBI = 6 };

// Callers compare the result by order: modes above MODE_SIMPLE call the cache functions, and those
// up to it work on memory directly. A thread without a machine counts as simple.
uint32_t machine_mode(const IOPDesc *iop)
{
    const GenericMachine *machine = iop->thread->machine;
    return machine ? machine->mode : MODE_SIMPLE;
}

// Callers build masks as size - 1, so a configured size has to be a power of two. A size of zero
// falls back to the default.
uint64_t cache_block_size(const IOPDesc *iop)
{
    const GenericMachine *machine = iop->thread->machine;
    return machine && machine->cache_block_size ? machine->cache_block_size : DEFAULT_CACHE_BLOCK;
}

uint32_t field_th(uint32_t word)
{
    return (word >> 21) & 0x1F;
}

bool transactions_exist(const IOPDesc *iop)
{
    return HTM_Threads_In_Transaction(iop->thread->machine) != 0;
}

int complete(IOPDesc *iop)
{
    IOP_Advance_NIA(iop);
    return 1;
}

bool problem_state(IOPDesc *iop)
{
    return (iGET_MSR(iop) & MSR_PR) != 0;
}

// The privilege check of the external-PID forms; false after the interrupt.
bool privileged(IOPDesc *iop)
{
    if (!problem_state(iop)) return true;
    interrupt_PrivilegedInstruction(iop);
    return false;
}

} // namespace

// Zero lets Cache_Block_Operation go on; a nonzero result would complete each operation there
// before its address is even computed.
int cache_op_treated_as_nop(void)
{
    return 0;
}

// Expects iop->data to hold the translated address and its WIMG bits. Returns 1 when the operation
// is done and 0 only when perform reports a nonzero status. It never advances the next address;
// that is left to the caller, which lets cache_broadcast run it on borrowed instruction records.
int IOP_Do_Cache_Operation(IOPDesc *iop, uint32_t operation, int, CachePerformFunction perform)
{
    ThreadState *thread = iop->thread;
    AXD *data = &iop->data;
    uint64_t line = cache_block_size(iop);
    uint32_t mode = machine_mode(iop);
    int touch = 0;
    switch (operation) {
    case CACHE_OP_DCBF:
        // The reservation is cleared only under the option and only when one is held; the atomic
        // load pairs with other threads that may change the flag.
        if (option(iop, PO_RESERVATION_LOST_FOR_DCBF) && thread->memory_client &&
            __atomic_load_n(&thread->memory_client->reservation_valid, __ATOMIC_ACQUIRE))
            clear_reservation_bit(thread->memory_client);
        touch = TOUCH_DCBF;
        break;
    case CACHE_OP_DCBI:
        touch = TOUCH_DCBI;
        break;
    case CACHE_OP_ICBI:
        touch = TOUCH_ICBI;
        break;
    case CACHE_OP_DCBZ: {
        // The whole block is zeroed whatever byte was addressed: with 128-byte blocks, 0x1234
        // becomes 0x1200. Both addresses are rounded before the tag write, the clear and the page
        // test below, which all rely on the block start.
        data->ea &= ~(line - 1);
        data->pa &= ~(line - 1);
        data->size = (int16_t)line;
        PA_Write_Memory_Tag_AXD(iop, data, 0, 1);
        if (mode <= MODE_SIMPLE) {
            // While any thread of the machine is in a transaction, the clear goes through the
            // transactional memory code. The exception is a cache-inhibited block cleared by a
            // thread whose own MSR_TS bits are zero, which is written directly.
            bool inhibited_outside_transaction =
                (data->wimg & AXD_WIMG_I) && (thread->MSR.value & MSR_TS) == 0;
            if (transactions_exist(iop) && !inhibited_outside_transaction)
                HTM_PA_Clear_Memory_Directly(iop, data, (int64_t)line);
            else
                PA_clear_memory_directly(thread, data->pa, (int64_t)line, 1);
        } else if (mode <= MODE_NAMELESS && thread->mcm && thread->mcm->mbus &&
                   thread->mcm->mbus->memory_map && thread->mcm->mbus->memory_map->reservation_count > 0) {
            // The caches of the untimed modes zero the block; the reservations on each of its
            // granules end here, as a plain store's do.
            revoke_core_reservations_range(thread->mcm, nullptr, data->pa, line);
        }
        // The event fires only for the first and the last block of a 4K page. With 128-byte blocks
        // these are offsets 0x000 and 0xF80, since 0xF80 + 0x80 wraps to 0 under the mask.
        if ((data->ea & PAGE_OFFSET_4K) == 0 || ((data->ea + line) & PAGE_OFFSET_4K) == 0)
            Event_DCBZ_Start_End(thread, data->ea, data->pa, (uint32_t)line);
        break;
    }
    default:
        break;
    }
    // Only dcbf, dcbi and icbi set touch, so the other operations skip the collision check here.
    if (touch && transactions_exist(iop))
        htm_check_touch_collision(iop, thread->device_number, data->pa, 0, touch);
    // The simple mode ends here without calling perform; for dcbz the memory has already been
    // cleared above.
    if (mode <= MODE_SIMPLE) return 1;

    uint32_t th = field_th(iop->word);
    // A dcbt with the weight-8 TH bit keeps its exact address, and TH 0x1C also keeps the size the
    // caller set. A dcbtst with TH 0x1C is left alone entirely. Everything else is widened to the
    // full aligned block.
    if (operation == CACHE_OP_DCBT && (iop->word & WORD_BIT_24)) {
        if (th != TH_TRANSIENT) data->size = (int16_t)line;
    } else if (!(operation == CACHE_OP_DCBTST && th == TH_TRANSIENT)) {
        data->ea &= ~(line - 1);
        data->pa &= ~(line - 1);
        data->size = (int16_t)line;
    }
    // An address-only run needs the final address and size but must not reach the caches, so it
    // leaves just before perform.
    if (iop->addr_only) return 1;
    return perform(thread->memory_client, data) == 0 ? 1 : 0;
}

// Common path of the cache-block rows: compute the address, check it, translate it, then hand over
// to IOP_Do_Cache_Operation. Returns 1 once the instruction has completed, which includes the
// cases where it ends as a no-op, and 0 when it has not; the next address is advanced only with 1.
int Cache_Block_Operation(IOPDesc *iop, uint32_t operation, uint16_t kind, CachePerformFunction perform)
{
    if (cache_op_treated_as_nop()) return complete(iop);
    AXD *data = &iop->data;
    uint32_t th = field_th(iop->word);
    bool touch = kind == AXD_KIND_CACHE_TOUCH;
    bool touch_row = operation == CACHE_OP_DCBT || operation == CACHE_OP_DCBTST;
    if (iop->addr_only) iop->core_rec.operation = (uint8_t)operation;
    data->iop = iop;
    data->row = iop->row;
    data->size = 1;
    data->kind = kind;
    // The touch kind only selects the lenient handling below; the access itself is recorded as a
    // cache load or a cache store.
    if (touch) data->kind = operation == CACHE_OP_DCBT ? AXD_KIND_CACHE_LOAD : AXD_KIND_CACHE_STORE;
    uint64_t alignment = cache_block_size(iop);
    // The partial form works on half blocks, so a 128-byte block gives an alignment of 64.
    if (operation == CACHE_OP_DCBT && th == TH_PARTIAL && option(iop, PO_DCBTP_PARTIAL)) alignment /= 2;

    // The stream forms finish before any address is computed or translated, so neither the
    // overflow check nor a translation failure can affect them.
    if (touch_row && (th == TH_STREAM || (th == TH_STREAM_ALTERNATE && option(iop, PO_DCBT_TH_11)))) {
        if (machine_mode(iop) > MODE_SIMPLE && !iop->addr_only) perform(iop->thread->memory_client, data);
        return complete(iop);
    }

    uint32_t ra = FIELD_RA(iop->word);
    uint64_t index = IOP_Read_GPR(iop, FIELD_RB(iop->word), OPERAND_B);
    // An RA field of 0 means the value zero, not the contents of GPR 0.
    uint64_t ea = (ra ? IOP_Read_GPR(iop, ra, OPERAND_A) : 0) + index;
    data->ea = data->orig_ea = data->ea2 = ea;
    if (iop->defer_side_effects) iop->operand_slot2[0] = index;
    int overflow = CEA_CHECK_EAO(iop, ra, index, 1);
    // Only data->ea is rounded down; orig_ea and ea2 keep the address as computed.
    if (touch_row && option(iop, PO_DCBT_TH_8) && option(iop, PO_POWERPC_V206))
        data->ea = ea & ~(alignment - 1);

    // Results 1 and 3 complete the instruction without operating on the block. Under the option a
    // touch is still translated first, but the status is ignored and its exceptions are dropped.
    if (overflow == 1 || overflow == 3) {
        if (touch_row && option(iop, PO_DCBT_W_EAO_STILL_XLATE)) {
            PPC_MMU_AddressTranslate(ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION, iop, data);
            Discard_Instruction_Bound_Exceptions(iop, 0);
        }
        return complete(iop);
    }
    // For a touch a 0 is not final: it goes on to the translation, where failure ends as a no-op.
    if (overflow == 0 && !touch) return 0;

    int status;
    if (touch) {
        status = PPC_MMU_AddressTranslate(ADDRESS_TRANSLATE_DATA_NOEXCEPTION, iop, data);
        Discard_Instruction_Bound_Exceptions(iop, 0);
    } else {
        status = PPC_MMU_AddressTranslate(0, iop, data);
    }
    bool translated = status == XLATE_OK;
    // A touch is a hint: one that cannot be translated completes as a no-op.
    if (!translated && touch) return complete(iop);
    // An untranslated dcbz goes on so that the watchpoint and alignment checks below still run;
    // the test after them then returns 0.
    if (!translated && operation != CACHE_OP_DCBZ) return 0;

    // A touch to a cache-inhibited or guarded page does nothing and completes.
    if (translated && touch && (data->wimg & (AXD_WIMG_I | AXD_WIMG_G))) return complete(iop);
    // With both bits cleared, perform sees dcbst and dcbf blocks as ordinary cacheable storage,
    // whatever the page says.
    if (operation == CACHE_OP_DCBST || operation == CACHE_OP_DCBF) data->wimg &= ~(AXD_WIMG_I | AXD_WIMG_G);

    if (operation == CACHE_OP_DCBZ) {
        uint64_t line = ea & ~(alignment - 1);
        int watched = CheckDAWR(iop, line, data, 1);
        if (data->wimg & AXD_WIMG_I)
            interrupt_AlignmentException(iop, ea, alignment - 1, data->kind, EST_ALIGN_CI_DCBZ);
        if (!option(iop, PO_DCBZ_HID_CACHE_DISABLE_ALI) && (iGET_HID5(iop) & HID5_CACHE_DISABLE))
            interrupt_AlignmentException(iop, ea, alignment - 1, data->kind, EST_ALIGN_CI_DCBZ);
        // This test must come before the operation: a watchpoint hit, a failed translation or an
        // exception raised just above has to leave the block unzeroed.
        if (watched || !translated || iop->exceptions) return 0;
    }
    if (!IOP_Do_Cache_Operation(iop, operation, 0, perform)) return 0;
    return complete(iop);
}

namespace
{

// After icbi in the translating modes: code translated from the block's page is dropped when the
// block no longer reads as it was translated from, so that the next fetch translates what the
// program stored there (translations made without the check of each word they run would go on
// running the old instructions). Code still true to the block stays.
void drop_translations(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    GenericMachine *machine = thread ? thread->machine : nullptr;
    // In the remaining modes icbi drops no translated code here.
    if (!machine ||
        (machine->mode != MODE_TURBO && machine->mode != MODE_PTURBO && machine->mode != MODE_NAMELESS))
        return;
    const uint64_t block = cache_block_size(iop);
    Flush_Translated_Pages(iop, iop->data.pa - iop->data.pa % block, block);
}

} // namespace

// Replays a finished operation on the threads of other processors; threads of the issuer's own
// processor are skipped. It takes the address from iop->data, so the local operation must have run
// first. Results and exceptions of the replays are discarded, so they cannot make the issuing
// instruction fail.
void cache_broadcast(IOPDesc *iop, uint32_t operation, uint16_t kind, CachePerformFunction perform)
{
    if (!option(iop, PO_SYNC_CACHE_OPERATIONS)) return;
    ThreadState *thread = iop->thread;
    GenericMachine *machine = thread->machine;
    DeviceMgr *manager = machine ? machine->device_manager : nullptr;
    if (!manager) return;
    // The device number is looked up once and kept in the machine. A negative value means not
    // found yet, so a failed lookup is tried again at the next broadcast.
    if (machine->thread_major < 0) machine->thread_major = DeviceMgr__GetDeviceMajorNum(manager, "Thread");
    int32_t major = machine->thread_major;
    if (major < 0) return;
    int32_t count = DeviceMgr__GetDeviceCount(manager, major);
    for (int32_t i = 0; i < count; i++) {
        int32_t minor = DeviceMgr__GetIndexMinor(manager, major, i);
        auto *other = static_cast<ThreadState *>(DeviceMgr__GetDevice(manager, major, minor));
        if (!other || other->processor == thread->processor) continue;
        IOPDesc *copy = get_Instruction(other);
        // Running out of instruction records ends the whole broadcast, not just this thread's
        // turn.
        if (!copy) return;
        copy->row = iop->row;
        copy->word = iop->word;
        copy->length = iop->length;
        // The copy starts with an empty exception list so that discarding its exceptions later
        // cannot touch the issuer's.
        copy->exceptions = nullptr;
        copy->data = iop->data;
        // The structure copy brought along the issuer's back pointer; it must point at the copy,
        // or work on the other thread would act on the issuer's instruction.
        copy->data.iop = copy;
        copy->data.kind = kind;
        IOP_Do_Cache_Operation(copy, operation, 0, perform);
        Discard_Instruction_Bound_Exceptions(copy, 0);
        return_Instruction(copy);
    }
}

// ---- the rows ----

int semantic_dcbt(IOPDesc *iop)
{
    if (field_th(iop->word) != 0 && !option(iop, PO_DCBT_EXTENDED_SUPPORTED)) {
        interrupt_IllegalInstruction(iop, "dcbt");
        return 0;
    }
    return Cache_Block_Operation(iop, CACHE_OP_DCBT, AXD_KIND_CACHE_TOUCH, Cache_dcbt);
}

int semantic_dcbtst(IOPDesc *iop)
{
    if (field_th(iop->word) != 0 && !option(iop, PO_DCBTST_EXTENDED_SUPPORTED)) {
        interrupt_IllegalInstruction(iop, "dcbtst");
        return 0;
    }
    return Cache_Block_Operation(iop, CACHE_OP_DCBTST, AXD_KIND_CACHE_TOUCH, Cache_dcbtst);
}

int semantic_dcbst(IOPDesc *iop)
{
    // When the guard reports that it has dealt with the instruction, the row returns 1 without
    // touching the cache or advancing the next address itself.
    if (Transaction_Guard(iop)) return 1;
    return Cache_Block_Operation(iop, CACHE_OP_DCBST, AXD_KIND_CACHE_LOAD, Cache_dcbst);
}

int semantic_dcbf(IOPDesc *iop)
{
    if ((iop->word & (1u << 21)) && !option(iop, PO_DCBF_EXTENDED_SUPPORTED)) {
        interrupt_IllegalInstruction(iop, "dcbf");
        return 0;
    }
    if (Transaction_Guard(iop)) return 1;
    return Cache_Block_Operation(iop, CACHE_OP_DCBF, AXD_KIND_CACHE_FLUSH, Cache_dcbf);
}

// The order matters: the translations are dropped and the broadcast made from the physical address
// that the cache operation leaves in iop->data, and both are skipped when it returns 0.
int semantic_icbi(IOPDesc *iop)
{
    if (Transaction_Guard(iop)) return 1;
    if (!Cache_Block_Operation(iop, CACHE_OP_ICBI, AXD_KIND_CACHE_FLUSH, Cache_icbi)) return 0;
    drop_translations(iop);
    cache_broadcast(iop, CACHE_OP_ICBI, AXD_KIND_CACHE_FLUSH, Cache_icbi);
    return 1;
}

int semantic_dcbz(IOPDesc *iop)
{
    if (!Cache_Block_Operation(iop, CACHE_OP_DCBZ, AXD_KIND_STORE, Cache_dcbz)) return 0;
    // The other processors replay an invalidation, not the dcbz: replaying CACHE_OP_DCBZ would
    // write the tag and zero the block again for each thread.
    cache_broadcast(iop, CACHE_OP_DCBI, AXD_KIND_CACHE_INVALIDATE, Cache_dcbf);
    return 1;
}

int semantic_dcbi(IOPDesc *iop)
{
    // Privilege is checked before the transaction guard, so a problem-state dcbi takes the
    // privileged interrupt even inside a transaction.
    if (option(iop, PO_DCBI_PRIVILEGED) && !privileged(iop)) return 0;
    if (Transaction_Guard(iop)) return 1;
    if (!Cache_Block_Operation(iop, CACHE_OP_DCBI, AXD_KIND_CACHE_INVALIDATE, Cache_dcbi)) return 0;
    cache_broadcast(iop, CACHE_OP_DCBI, AXD_KIND_CACHE_INVALIDATE, Cache_dcbi);
    return 1;
}

int semantic_icbiep(IOPDesc *iop)
{
    return privileged(iop) ? semantic_icbi(iop) : 0;
}

int semantic_dcbzep(IOPDesc *iop)
{
    return privileged(iop) ? semantic_dcbz(iop) : 0;
}

int semantic_dcbtstep(IOPDesc *iop)
{
    return privileged(iop) ? semantic_dcbtst(iop) : 0;
}

int semantic_dcbtep(IOPDesc *iop)
{
    if (!privileged(iop)) return 0;
    uint32_t th = field_th(iop->word);
    if (th != 0 && !option(iop, PO_DCBT_EXTENDED_SUPPORTED)) {
        interrupt_IllegalInstruction(iop, "dcbt");
        return 0;
    }
    // With TH 8 and its option the access is a plain load, not a touch, so Cache_Block_Operation
    // lets a failed translation raise its exception and return 0 instead of completing as a no-op.
    uint16_t kind = option(iop, PO_DCBT_TH_8) && th == 8 ? AXD_KIND_LOAD : AXD_KIND_CACHE_TOUCH;
    return Cache_Block_Operation(iop, CACHE_OP_DCBT, kind, Cache_dcbt);
}

// Unlike plain dcbf, this form also repeats the flush on the other processors.
int semantic_dcbfep(IOPDesc *iop)
{
    if (!privileged(iop)) return 0;
    if (!semantic_dcbf(iop)) return 0;
    cache_broadcast(iop, CACHE_OP_DCBF, AXD_KIND_CACHE_FLUSH, Cache_dcbf);
    return 1;
}

int semantic_dcbstep(IOPDesc *iop)
{
    if (!privileged(iop)) return 0;
    if (!semantic_dcbst(iop)) return 0;
    cache_broadcast(iop, CACHE_OP_DCBST, AXD_KIND_CACHE_LOAD, Cache_dcbst);
    return 1;
}

// The address is formed and checked for overflow but never translated; after a warning the
// instruction completes with no effect on the caches.
int semantic_icbt(IOPDesc *iop)
{
    if (!PCR_Gate_v2_06(iop)) return 0;
    uint32_t ra = FIELD_RA(iop->word);
    uint64_t index = IOP_Read_GPR(iop, FIELD_RB(iop->word), OPERAND_B);
    AXD *data = &iop->data;
    data->ea = data->orig_ea = data->ea2 = (ra ? IOP_Read_GPR(iop, ra, OPERAND_A) : 0) + index;
    if (!CEA_CHECK_EAO(iop, ra, index, 1)) return 0;
    sim_warning(1, "ICBT: without semantics!");
    return complete(iop);
}

// ---- ordering ----

int semantic_isync(IOPDesc *iop)
{
    Event_Core_Sync_Instruction(iop->thread, SYNC_EVENT_ISYNC);
    if (machine_mode(iop) > MODE_SIMPLE) Cache_isync(nullptr, iop, 0);
    return complete(iop);
}

int semantic_sync(IOPDesc *iop)
{
    Event_Core_Sync_Instruction(iop->thread, SYNC_EVENT_SYNC);
    uint32_t level = 0;
    // Without the V2 option the level stays 0, a full sync. A field of 3 is level 3 only with the
    // two-bit option; with one bit it reads as 1 and becomes the lightweight sync.
    if (option(iop, PO_POWERPC_V2))
        level = option(iop, PO_2BIT_SYNC) ? (iop->word >> 21) & 3 : (iop->word >> 21) & 1;
    if (level == 3) {
        if (!quiet_mode) sim_warning(1, "sync with level 3 -- no effect");
        return complete(iop);
    }
    if (machine_mode(iop) > MODE_SIMPLE) {
        if (level == 1)
            Cache_lwsync(iop->thread->memory_client, iop);
        else
            Cache_sync(iop->thread->memory_client, iop);
    }
    return complete(iop);
}

int semantic_eieio(IOPDesc *iop)
{
    // The event is sent before the support check, so an eieio that ends as an illegal instruction
    // is reported too.
    Event_Core_Sync_Instruction(iop->thread, SYNC_EVENT_EIEIO);
    if (!option(iop, PO_EIEIO_SUPPORTED)) {
        interrupt_IllegalInstruction(iop, "eieio");
        return 0;
    }
    if (machine_mode(iop) > MODE_SIMPLE) Cache_eieio(iop->thread->memory_client, iop);
    return complete(iop);
}

int semantic_tlbsync(IOPDesc *iop)
{
    uint64_t msr = iGET_MSR(iop);
    // Hypervisor state needs HV set and PR clear; either one failing raises the privileged
    // interrupt.
    if (!(msr & MSR_HV) || (msr & MSR_PR)) {
        interrupt_PrivilegedInstruction(iop);
        return 0;
    }
    if (machine_mode(iop) > MODE_SIMPLE) Cache_ptesync(iop->thread->memory_client, iop);
    return complete(iop);
}

int semantic_icread(IOPDesc *iop)
{
    if (!core_icread(iop)) return 0;
    return complete(iop);
}
