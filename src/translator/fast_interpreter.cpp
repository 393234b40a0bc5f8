// The fast interpreter of the LOOSE, FAST and WARMUP modes: common integer, branch, load and store
// instructions run straight out of host memory through the effective-address maps.
#include "exec/hooks/engines.h"

#include <cstring>
#include <mutex>

#include "kernel/tsim.h"
#include "translator/fast_run.h"

namespace
{

using namespace fast_run;

using Body = uint32_t (*)(const Env &, uint32_t, int32_t *, Tally *);
// By 64-bit addressing, little-endian and cache warming.
const Body bodies[2][2][2] = {
    {{fast_body<false, false, false>, fast_body<false, false, true>},
     {fast_body<false, true, false>, fast_body<false, true, true>}},
    {{fast_body<true, false, false>, fast_body<true, false, true>},
     {fast_body<true, true, false>, fast_body<true, true, true>}},
};

uint64_t ticks_per_cycle(const ThreadState *thread)
{
    const ProcessorState *core = thread->processor;
    return core && core->core_domain && core->core_domain->ticks_per_cycle
               ? core->core_domain->ticks_per_cycle
               : 1;
}

// Whether anything the fast interpreter skips (triggers, tracing, single-step and breakpoint
// interrupts, processor options that change the handled forms' results) is in force: the whole
// budget is then interpreted singly.
bool needs_full_machinery(ThreadState *thread, uint64_t msr)
{
    GenericMachine *machine = thread->machine;
    ProcessorState *core = thread->processor;
    if (msr & (MSR_SE | MSR_BE | MSR_SLE | MSR_TS)) return true;
    if ((thread->CIABR.value & 3) != 0 || thread->IRPT_CTL.value != 0) return true;
    if (core->check_imc) return true;
    const TriggerTable *triggers = machine->trigger_table;
    if (triggers && (triggers->pc_count != 0 || triggers->realpc_count != 0 || triggers->memory_enabled != 0))
        return true;
    if (tt_has_memtriggers(thread->mcm)) return true;
    if (prof_is_on() || imix_is_on() || TRC_IS_ON()) return true;
    if (thread->CR.trigger || thread->XER.trigger || thread->LR.trigger || thread->CTR.trigger ||
        thread->PC.trigger || thread->MSR.trigger)
        return true;
    for (int i = 0; i < NUM_GPRS; i++)
        if (thread->GPR[i].trigger) return true;
    const uint32_t *o = core->options;
    // Tags-active mode and FXCC on every CR0 result change many forms' XER effects.
    if ((o[PO_TAGS_ACTIVE] && (msr & MSR_TA)) || (o[PO_FXCC_FIELD_IN_XER] && o[PO_FXCC_ALWAYS_SET]) ||
        (!(msr & MSR_SF) && o[PO_NO_64BIT_OPS_IN_32BIT_MODE]))
        return true;
    return false;
}

// The granules that threads other than the client's hold reservations on, which no other thread
// changes while the run lasts (only the running thread's job runs); with more than the run keeps,
// every store leaves.
void note_reservations(Env *env, const MemoryMap *memory, const MemoryClient *own)
{
    for (const MemoryClient *other = memory->reservations; other; other = other->reservation_next) {
        if (other == own || !__atomic_load_n(&other->reservation_valid, __ATOMIC_ACQUIRE)) continue;
        if (env->reserved_count == Env::RESERVED_MAX) {
            env->others_reserve = true;
            env->reserved_count = 0;
            return;
        }
        const int32_t granule =
            other->mcm && other->mcm->reservation_granule > 0 ? other->mcm->reservation_granule : 1;
        env->reserved_first[env->reserved_count] = other->reservation_address;
        env->reserved_last[env->reserved_count] = other->reservation_address + (uint64_t)(granule - 1);
        env->reserved_count++;
    }
}

} // namespace

uint32_t fast_go(ThreadState *thread, uint32_t n)
{
    if (n == 0) return 0;
    GenericMachine *machine = thread->machine;
    const uint64_t msr = thread->MSR.value;
    if (needs_full_machinery(thread, msr)) return 0;
    Thread_Fetch_PC(thread);
    emat_s *fetch_map = GET_CURRENT_EMAT(thread, msr, 1);
    emat_s *data_map = GET_CURRENT_EMAT(thread, msr, 0);
    if (!fetch_map || !data_map) return 0;
    fast_dispatch_init(); // words are decoded through the kind table

    alignas(HandedWords) unsigned char handed_space[sizeof(HandedWords)];
    alignas(FpRows) unsigned char fp_space[sizeof(FpRows)];
    Env env;
    env.handed_space = handed_space;
    env.fp_space = fp_space;
    env.thread = thread;
    env.bias = reinterpret_cast<uintptr_t>(EMAT_GET_BIAS());
    env.fetch_top = fetch_map->top;
    env.data_top = data_map->top;
    env.fetch_mode = EMAT_XLATE_MODE(thread, 1);
    env.data_mode = EMAT_XLATE_MODE(thread, 0);
    if (env.fetch_mode == XMODE_INVALID || env.data_mode == XMODE_INVALID) return 0;
    env.fetch_mask = env.data_mask = ~0ull;
    env.fetch_base = env.data_base = 0;
    EMAT_COMPUTE_MASKS(thread, env.fetch_mode, &env.fetch_mask, &env.fetch_base);
    EMAT_COMPUTE_MASKS(thread, env.data_mode, &env.data_mask, &env.data_base);
    env.real_mask = thread->processor->real_mode_mask;
    env.privileged = !(msr & MSR_PR);
    env.fp_available = (msr & MSR_FP) != 0;
    MemoryClient *client = thread->memory_client;
    MemoryMap *memory = thread->mcm && thread->mcm->mbus ? thread->mcm->mbus->memory_map : nullptr;
    int32_t live = memory ? __atomic_load_n(&memory->reservation_count, __ATOMIC_ACQUIRE) : 0;
    bool own = client && __atomic_load_n(&client->reservation_valid, __ATOMIC_ACQUIRE);
    env.others_reserve = false;
    env.reserved_count = 0;
    if (live > (own ? 1 : 0)) note_reservations(&env, memory, client);
    int32_t granule =
        thread->mcm && thread->mcm->reservation_granule > 0 ? thread->mcm->reservation_granule : 1;
    env.granule_mask = ~(uint32_t)(granule - 1);
    env.block_size = machine->cache_block_size ? machine->cache_block_size : DEFAULT_CACHE_BLOCK;
    if (env.block_size & (env.block_size - 1)) env.block_size = 0x2000; // dcbz then leaves
    env.lr_mask = Register_Entry_Mask(thread->LR.rfe);
    env.xer_mask = Register_Entry_Mask(thread->XER.rfe);
    env.ctr_mask = Register_Entry_Mask(thread->CTR.rfe);
    const uint32_t *o = thread->processor->options;
    env.oc_behavior = o[PO_XER_OC_BEHAVIOR] != 0;
    env.shift_clears_oc = env.oc_behavior && o[PO_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO] != 0;
    env.mulhw_doubles = o[PO_MULHW_DOUBLES] != 0;
    env.mulhw_zeros = o[PO_MULHW_ZEROS] != 0;
    env.fxcc = o[PO_FXCC_FIELD_IN_XER] != 0;
    env.divw_clears_high = o[PO_DIVW_CLEARS_RT0_31] != 0;
    env.eieio_supported = o[PO_EIEIO_SUPPORTED] != 0;
    env.xer_read_hides = !o[PO_TGCC_EVEN_IF_NOT_TAGS_ACTIVE] && !(thread->SIM_CTRL.value & 0x40);
    const bool warm = machine->mode > MODE_SIMPLE;
    env.warm_line = warm ? Cache_nodelay_line_size(machine) : DEFAULT_WARM_LINE;
    if (env.warm_line == 0 || (env.warm_line & (env.warm_line - 1))) env.warm_line = DEFAULT_WARM_LINE;

    env.hand_over = !warm && machine->cpi <= 0.0f;
    env.msr = msr;
    env.xlate_version = current_xlate_version;
    // The floating-point facility: MSR[FP] and the hypervisor facility control allowing it (read
    // only when no read trigger watches it); rows without a soft-patch routine that would run.
    const bool hypervisor = (msr & MSR_HV) && !(msr & MSR_PR);
    env.fp_direct =
        env.hand_over && (msr & MSR_FP) && thread->processor->cpi == 0.0f &&
        (hypervisor || ((thread->HFSCR.value & 1) && !Reg_Read_Triggers_Armed(thread->HFSCR.trigger)));
    env.fp_softpatch = o[PO_FP_VSX_TAKES_SOFTPATCH] != 0;
    env.fpr_map = o[PO_SUPPORTS_FP_SOFTPATCH] != 0;
    const IOPDesc *iop = thread->current_iop;
    env.fp_host = env.fp_direct && o[PO_FLOATING_POINT_SUPPORTED] && !thread->FPSCR.trigger &&
                  !FP160_Tracing() && debug_state[FPSCR_DEBUG] <= 0 && iop && !iop->use_slots &&
                  !iop->fpscr_cache_on && (!(msr & MSR_PR) || !Reg_Read_Triggers_Armed(thread->FSCR.trigger));
    // The vector-scalar facility: MSR[VSX] (unless the processor ignores it), the hypervisor
    // facility control allowing it as for FP and, in problem state, PCR not disabling it (read
    // only when no read trigger watches it).
    const Reg64 &pcr = thread->processor->PCR;
    const bool pcr_allows = !(msr & MSR_PR) || (!Reg_Read_Triggers_Armed(pcr.trigger) &&
                                                !(pcr.value & (0x4000000000000000ull | 0x2ull)));
    env.vsx_direct =
        env.hand_over && thread->processor->cpi == 0.0f &&
        (o[PO_IGNORE_MSR_VSX_BIT] ||
         (pcr_allows && (msr & MSR_VSX) &&
          (hypervisor || ((thread->HFSCR.value & 2) && !Reg_Read_Triggers_Armed(thread->HFSCR.trigger)))));
    env.vsx_host = env.vsx_direct && o[PO_FLOATING_POINT_SUPPORTED] && !thread->FPSCR.trigger &&
                   !FP160_Tracing() && debug_state[FPSCR_DEBUG] <= 0 && iop && !iop->use_slots &&
                   !iop->fpscr_cache_on &&
                   (!(msr & MSR_PR) || !Reg_Read_Triggers_Armed(thread->FSCR.trigger));
    env.vsx_access = env.vsx_direct && !((msr & MSR_LE) && o[PO_LE_REVERSE_REG]);
    env.fp_force_fx = o[PO_FP_EXCEPTIONS_FORCE_FX] != 0;
    env.fp_scalar_exempt = o[PO_DISABLE_FP_SOFTPATCH_SCALARS] != 0;
    env.fp_glent = o[PO_SUPPORTS_GLENT_FP_SOFTPATCH] != 0;
    env.fpscr_implemented = Register_Entry_Mask(thread->FPSCR.rfe);
    env.fpscr_change_mask = Register_Entry_Mask(thread->FPSCR_CHANGE.rfe);

    thread->emat_fill_request = EMAT_FILL_NONE;
    int32_t leave = LEAVE_PLAIN;
    Tally tally;
    const Body body = bodies[(msr & MSR_SF) ? 1 : 0][(msr & MSR_LE) ? 1 : 0][warm ? 1 : 0];
    const uint32_t k = n - body(env, n, &leave, &tally);
    if (leave != LEAVE_PLAIN) {
        thread->emat_fill_request = leave;
        // The one-instruction interpreter reuses its fetch translation within a page: a fetch fill
        // needs the slow path to run.
        if (leave == LEAVE_FETCH) current_xlate_version++;
    }
    if (k == 0) return 0;

    const uint32_t uncounted = tally.fast - tally.counted;
    thread->Instruction_Number += uncounted;
    machine->instruction_count += uncounted;
    if (thread->Instruction_Number == thread->stop_after_instructions) {
        Stop_The_Simulation(STOP_INSTRUCTION_COUNT);
        thread->stop_after_instructions = ~0ull;
    } else if (machine->instruction_count == machine->instruction_limit) {
        Stop_The_Simulation(STOP_INSTRUCTION_COUNT);
        machine->instruction_limit = ~0ull;
    }

    uint64_t t = tally.fast + tally.handed_cycles;
    if (machine->cpi > 0.0f) t = (uint64_t)((double)((float)tally.fast * machine->cpi) + 0.49999);
    if (thread->smt_delay_factor != 0) t *= thread->smt_delay_factor + 1;
    // The run is counted before its time passes.
    const tsim_s *tsim = tsim_current();
    if (tsim) thread->counted_until_tick = tsim->now + t * ticks_per_cycle(thread);
    current_delay_ticks(t * ticks_per_cycle(thread));
    return k;
}
