// Loads and stores inside a transaction. The transactional-memory model keeps a transaction's data
// in its footprint and records a failure at the access that causes it; the queues' timed roads (the
// cache model, the untimed memory road) know nothing of either. So the access of a thread in a
// transaction is done again at commit, in program order on the architected state, through the
// functional path: a store's bytes go to the footprint (its queue entry then sends nothing), and a
// load's bytes are read again and replace what it delivered when they differ.
#include <cstring>

#include "core/core_model.h"
#include "core/lsu.h"
#include "core/lsu_calls.h"
#include "core/lsu_internal.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "mmu/address_translate.h"
#include "mmu/physical_access.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/regs/ppc_bits.h"

namespace
{

// Waits until the thread's committed stores have been sent: the access at commit comes after them.
void drain_committed(MMU *mmu, CThreadState *t, IOPDesc *iop)
{
    if (!tsim_active_job) return;
    for (uint32_t rounds = 0;; rounds++) {
        uint32_t queued = 0;
        for (MemOP *m = mmu->srq_head; m; m = m->next)
            if (m->thread == t && (m->state & MOPS_COMMITTED) && !(m->mark & MOPM_SENT) && m->op) queued++;
        if (!queued) return;
        if (rounds >= 1000000) VANTOR_PANIC(iop, "MMU_SRQ: unable to drain.");
        current_delay_ticks(queued * lsu::T_of(mmu));
    }
}

// Reads or writes the access's bytes through the functional path, in one piece or in two when it
// crosses into its second page; false when a piece is not done.
bool transfer(const MemOP *m, IOPDesc *iop, uint8_t *bytes, bool store)
{
    const uint64_t page = 4096;
    uint32_t size = m->size;
    uint32_t first = size;
    if (m->xlate_result == XLATE_CROSSES_PAGE && (m->ea % page) + size > page)
        first = (uint32_t)(page - m->ea % page);
    AXD axd = iop->data;
    axd.iop = iop;
    axd.kind = store ? AXD_KIND_STORE : AXD_KIND_LOAD;
    for (uint32_t k = 0; k < size;) {
        uint32_t n = k == 0 ? first : size - k;
        axd.ea = m->ea + k;
        axd.pa = lsu::piece_pa(m, k);
        axd.size = (int32_t)n;
        uint32_t status = store ? PA_Write_Memory_BigEndian_Buffer(iop, bytes + k, &axd, 1)
                                : PA_Read_Memory_BigEndian_Buffer(iop, bytes + k, &axd, 1);
        if (status != MEM_DONE) return false;
        k += n;
    }
    return true;
}

} // namespace

bool MMU_commit_transactional_access(CThreadState *t, IOPDesc *iop)
{
    MMU *mmu = t->mmu;
    MemOP *m = iop->mem_op;
    ThreadState *thread = t->thread;
    GenericMachine *machine = thread ? thread->machine : nullptr;
    if (!mmu || !m || !machine || machine->threads_in_transaction <= 0 || !(thread->MSR.value & MSR_TS))
        return false;
    if (iop->exceptions || (m->kind & (MOP_ATOMIC | MOP_INHIBITED)) || !m->size || m->size > sizeof m->data)
        return false;
    bool store = m->kind & MOP_STORE;
    if (m->op != (store ? MOP_OP_STORE : MOP_OP_LOAD) || (store && !(m->state & MOPS_DATA_IN))) return false;
    drain_committed(mmu, t, iop);
    if (store) {
        transfer(m, iop, m->data, true);
        m->op = 0; // written: the queue entry leaves without sending
        return false;
    }
    uint8_t bytes[sizeof m->data] = {};
    if (!transfer(m, iop, bytes, false) || std::memcmp(bytes, m->data, m->size) == 0) return false;
    std::memcpy(m->data, bytes, m->size);
    MMU_deliver_load_data(mmu, m);
    return true;
}
