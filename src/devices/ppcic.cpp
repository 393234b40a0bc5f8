// The interrupt presentation controller.
#include "devices/ppcic.h"

#include <span>

#include "devices/interrupt_hook.h"
#include "devices/phb.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instance_link.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

// Turns device interrupts into requests, holds them in per-thread priority queues and presents one
// at a time to a processor. An interrupt arriving at PPCIC__Interrupt finds or makes its source,
// whose server selects a thread entry; the request is queued there and schedule moves the best one
// into the presented slot and raises the outgoing hook. The guest accepts it by reading its page
// and allows the next by writing a higher CPPR. PPCIC_init must have run before pages answer or
// requests are queued. On a machine with several chips the source list is shared through chip 0's
// controller.
constexpr uint32_t PAGE_SHIFT = 12;
constexpr uint64_t PAGE_MASK = 0xFFF;

void schedule(PPCIC_Thread_s *entry);

// The presented slot takes over the request, which no queue may still hold. The line passed to the
// hook is the server number, and it stays raised until the request is accepted or removed.
void present(PPCIC_Thread_s *entry, PIR_s *request, const char *reason, int32_t line)
{
    entry->presented = request;
    IntHandler__Raise(entry->controller->outgoing, line, 0, reason);
}

// Presents the most favoured pending request below CPPR (a queued request at the MFRR priority
// wins over the IPI).
void schedule(PPCIC_Thread_s *entry)
{
    PPCIC_s *controller = entry->controller;
    // Lower numbers are more favoured, so a CPPR of 0 shuts everything out. A filled slot also
    // ends the call: a better request replaces the presented one in queue_request, not here.
    if (!controller || !controller->initialized || entry->presented || entry->cppr == 0) return;
    auto take = [entry](uint32_t p) {
        PIR_s *request = entry->queues[p];
        entry->queues[p] = request->next;
        request->next = nullptr;
        present(entry, request, "schedule_interrupts:ir!=NULL", (int32_t)request->server);
    };
    // An IPI has no queue entry of its own; a request is made at the moment of presentation from
    // the MFRR value. Its ipi flag keeps remove_requests from taking it for a device interrupt
    // with the same number.
    auto ipi = [entry]() {
        present(entry, ireq_new(0, entry->mfrr, (int32_t)PPCIC_IPI_IRQ, 1, 0), "schedule_interrupts:IPI",
                entry->server);
    };
    // Priority 0 needs no comparison, since a CPPR of 0 has already returned and any other CPPR
    // lets it through.
    if (entry->queues[0]) {
        take(0);
        return;
    }
    if (entry->mfrr == 0) {
        ipi();
        return;
    }
    for (uint32_t p = 1; p < PPCIC_PRIORITIES; p++) {
        // The comparison is strict: a CPPR of 5 admits priorities 0 to 4. With MFRR 3 and a device
        // request waiting in queue 4, the walk stops at 3 and presents the IPI. Priority 255 can
        // never pass, as CPPR is at most 255.
        if (p >= entry->cppr) return;
        if (entry->queues[p]) {
            take(p);
            return;
        }
        if (p == entry->mfrr) {
            ipi();
            return;
        }
    }
}

void queue_request(PPCIC_Thread_s *entry, PIR_s *request)
{
    uint32_t priority = request->priority & (PPCIC_PRIORITIES - 1);
    PIR_s *presented = entry->presented;
    // A more favoured newcomer takes the slot and the old request returns to the head of its
    // queue. The hook is not raised again, because it has been up since the slot was first filled.
    if (presented && request->priority < presented->priority) {
        uint32_t back = presented->priority & (PPCIC_PRIORITIES - 1);
        presented->next = entry->queues[back];
        entry->queues[back] = presented;
        entry->presented = request;
        return;
    }
    // New requests go in front, so within one priority the latest is presented first.
    request->next = entry->queues[priority];
    entry->queues[priority] = request;
    schedule(entry);
}

// Withdraws an interrupt that was lowered or disabled: at most one queued request, and the
// presented one if it matches. IPIs are passed over.
void remove_requests(PPCIC_Thread_s *entry, uint32_t priority, int32_t irq)
{
    uint32_t p = priority & (PPCIC_PRIORITIES - 1);
    // Walking the links rather than the requests lets the match be cut out without knowing its
    // predecessor. The loop must stop after that, since the link may now hold null and the loop
    // step would read through it.
    for (PIR_s **link = &entry->queues[p]; *link; link = &(*link)->next) {
        PIR_s *request = *link;
        if (!request->ipi && request->irq == irq) {
            *link = request->next;
            QUARN_FREE(request);
            break;
        }
    }
    PIR_s *presented = entry->presented;
    if (presented && !presented->ipi && presented->priority == priority && presented->irq == irq) {
        // The slot is emptied and the hook lowered before schedule runs: schedule does nothing
        // while the slot is filled, and it may raise the hook again for the next request.
        entry->presented = nullptr;
        IntHandler__Lower(entry->controller->outgoing, entry->server, 0);
        QUARN_FREE(presented);
        schedule(entry);
    }
}

// Chip 0's controller holds the sources of a machine with several chips.
PPCIC_s *source_owner(PPCIC_s *controller)
{
    MCM *chip = controller->chip;
    GenericMachine *machine = chip ? chip->machine : nullptr;
    if (!machine || machine->num_mcms < 2) return controller;
    MCM *first = GenericMachine__GetMCM(machine, 0);
    PPCIC_s *owner = first ? PPCIC_Of_Chip(first) : nullptr;
    // Falls back to the caller's own controller when chip 0 has none, so the result is not null.
    return owner ? owner : controller;
}

PPC_Int_Source_s *find_source(PPCIC_s *owner, int32_t irq)
{
    for (PPC_Int_Source_s *source = owner->sources; source; source = source->next)
        if (source->irq == irq) return source;
    return nullptr;
}

// The source of the interrupt: from the list, else from the bridge's vector table, else a new
// default (masked) source.
PPC_Int_Source_s *find_or_make_source(PPCIC_s *controller, int32_t irq)
{
    PPCIC_s *owner = source_owner(controller);
    if (PPC_Int_Source_s *source = find_source(owner, irq)) return source;
    if (PPC_Int_Source_s *source = PPC_PHB_IVT_Read(controller, irq)) return source;
    // A source made here starts disabled with priority 255, so raising it only records the
    // assertion until it is configured and enabled. Even a state query can add a source to the
    // list.
    PPC_Int_Source_s *source = int_source_new(irq);
    if (!source) return nullptr;
    source->next = owner->sources;
    owner->sources = source;
    return source;
}

// The presentation entry of a server number, or none (with a warning or error) when no
// controller page serves it.
// The threads of each chip of a machine of several chips: the first processor's threads times the
// chip's cores (1 in a machine of one chip, whose controller serves all of its threads).
uint32_t threads_per_chip(const MCM *chip)
{
    GenericMachine *machine = chip ? chip->machine : nullptr;
    if (!machine || machine->num_mcms < 2) return 1;
    ProcessorState *first = GenericMachine__Processor(machine, 0);
    // With 4 threads per processor and 8 cores the result is 32. Zero counts are replaced by 1,
    // because target_entry divides by this value.
    uint32_t per_chip = (first ? first->num_threads : 1) * (chip->cores_per_chip ? chip->cores_per_chip : 1);
    return per_chip ? per_chip : 1;
}

// Splits a machine-wide server number into chip and page: with 32 threads per chip, server 70 is
// page 6 of chip 2. On a single chip the number is the page itself.
PPCIC_Thread_s *target_entry(PPCIC_s *controller, uint32_t server)
{
    MCM *chip = controller->chip;
    GenericMachine *machine = chip ? chip->machine : nullptr;
    PPCIC_s *target = controller;
    uint32_t index = server;
    if (machine && machine->num_mcms > 1) {
        const uint32_t per_chip = threads_per_chip(chip);
        MCM *target_chip = GenericMachine__GetMCM(machine, (int32_t)(server / per_chip));
        target = target_chip ? PPCIC_Of_Chip(target_chip) : nullptr;
        index = server % per_chip;
    }
    if (!target || !target->initialized) return nullptr;
    // num_pages is at most PPCIC_MAX_THREADS once the controller is initialised, so this check
    // also keeps the index inside the threads array.
    if (index >= (uint32_t)target->num_pages) {
        sim_warning(2, "PPCIC: interrupt server %u has no presentation page; interrupt dropped", server);
        return nullptr;
    }
    return &target->threads[index];
}

PPCIC_s *thread_controller(ThreadState *thread)
{
    return thread && thread->mcm ? PPCIC_Of_Chip(thread->mcm) : nullptr;
}

// The entries of the initialised presentation pages. No request ever reaches an entry past them
// (target_entry and the page accesses stop at num_pages), so walks stop there and leave the rest
// of the large, zeroed table untouched.
std::span<PPCIC_Thread_s> live_entries(PPCIC_s *controller)
{
    // The count is -1 before PPCIC_init, and PPCIC_init stores it before refusing a number out of
    // range, so both ends are clamped here.
    int32_t pages = controller->num_pages;
    if (pages < 0) pages = 0;
    if (pages > PPCIC_MAX_THREADS) pages = PPCIC_MAX_THREADS;
    return {controller->threads, (size_t)pages};
}

void free_queues(PPCIC_s *controller)
{
    for (PPCIC_Thread_s &entry : live_entries(controller)) {
        // Taking the head by reference means the loop empties the queue itself and leaves null
        // behind, with each next pointer read before its request is freed.
        for (PIR_s *&head : entry.queues) {
            while (PIR_s *request = head) {
                head = request->next;
                QUARN_FREE(request);
            }
        }
        QUARN_FREE(entry.presented);
        entry.presented = nullptr;
    }
}

} // namespace

MMAPIentry_s G_MMAPI_PPCIC = {
    MMAPI_VERSION,
    PPCIC_INIT_MMAPI_FUNCTION,
    PPCIC_QUIT_MMAPI_FUNCTION,
    PPCIC_READ_MMAPI_FUNCTION,
    PPCIC_WRITE_MMAPI_FUNCTION,
    nullptr,
    nullptr,
    nullptr,
};

PPCIC_s *PPCIC_Of_Chip(MCM *chip)
{
    return chip ? chip->ppcic : nullptr;
}

// Returns an unlinked, disabled source for server 0; the caller has to put it in a list, which
// then owns it.
PPC_Int_Source_s *int_source_new(int32_t irq)
{
    PPC_Int_Source_s *source = QUARN_ZALLOC(1, PPC_Int_Source_s);
    if (!source) return nullptr;
    source->priority = 255;
    source->irq = irq;
    return source;
}

// Works in two passes: first the requests let go of their sources, then the list is freed.
// Accepting a request looks into its source, so a pointer left behind would lead into freed
// memory. A detached request is no longer queued again on acceptance and is presented only once
// more at most.
void PPCIC_Free_Sources(PPCIC_s *controller)
{
    if (!controller) return;
    // Requests of every chip's controller may name these sources (chip 0 holds the sources of
    // a machine with several chips).
    auto detach = [](PPCIC_s *holder) {
        if (!holder) return;
        for (PPCIC_Thread_s &entry : live_entries(holder)) {
            for (PIR_s *head : entry.queues)
                for (PIR_s *request = head; request; request = request->next)
                    request->source = nullptr;
            if (entry.presented) entry.presented->source = nullptr;
        }
    };
    detach(controller);
    MCM *chip = controller->chip;
    GenericMachine *machine = chip ? chip->machine : nullptr;
    if (machine && machine->mcms)
        for (uint32_t c = 0; c < machine->num_mcms; c++)
            if (machine->mcms[c] && machine->mcms[c] != chip) detach(PPCIC_Of_Chip(machine->mcms[c]));
    while (PPC_Int_Source_s *source = controller->sources) {
        controller->sources = source->next;
        QUARN_FREE(source);
    }
}

// The source pointer is left null by the zeroed allocation. Callers set it where a held level
// should bring the request back after acceptance.
PIR_s *ireq_new(uint32_t server, uint32_t priority, int32_t irq, int32_t ipi, int32_t chip)
{
    PIR_s *request = QUARN_ZALLOC(1, PIR_s);
    if (!request) return nullptr;
    request->server = server;
    request->priority = priority;
    request->irq = irq;
    request->ipi = ipi;
    request->chip = chip;
    return request;
}

uint32_t PPCIC_XISR(const PIR_s *request)
{
    if (!request) return 0;
    // Chip 1 with interrupt 0x10 gives 0x20010. The mask keeps the result within 24 bits, as the
    // register reads place CPPR in the 8 bits above.
    return (((uint32_t)request->chip << 17) | (uint32_t)request->irq) & 0xFFFFFF;
}

// Needs the controller's chip to be set already. It clears queues, slots and the source list
// without freeing anything, so it belongs before the first interrupt.
void PPCIC_init(PPCIC_s *controller, int32_t threads)
{
    if (!controller) return;
    controller->num_pages = threads;
    if (threads > PPCIC_MAX_THREADS || threads < 0) {
        sim_error("more than %d threads", PPCIC_MAX_THREADS);
        return;
    }
    // A page presents to its thread: in a machine of several chips page i of chip n's controller
    // is the chip's thread i, the machine's thread n x (threads a chip) + i.
    const MCM *chip = controller->chip;
    // On chip 2 with 32 threads per chip the first server is 64, so page 6 presents to server 70,
    // the reverse of the split in target_entry.
    const uint32_t first = chip && chip->machine && chip->machine->num_mcms > 1
                               ? (uint32_t)chip->number * threads_per_chip(chip)
                               : 0;
    for (int32_t i = 0; i < threads; i++) {
        PPCIC_Thread_s &entry = controller->threads[i];
        entry.server = first + (uint32_t)i;
        // CPPR 0xFF admits priorities 0 to 254, and MFRR 0xFF means no IPI is wanted, because
        // schedule never gets as far as 255.
        entry.cppr = 0xFF;
        entry.mfrr = 0xFF;
        entry.presented = nullptr;
        entry.controller = controller;
        for (PIR_s *&head : entry.queues)
            head = nullptr;
    }
    controller->sources = nullptr;
    controller->initialized = 1;
}

void PPCIC__Register_Outgoing_IntHandler(PPCIC_s *controller, const IntHandler *hook)
{
    if (controller) IntHandler__Copy(controller->outgoing, hook);
}

IntHandler *PPCIC__Incoming_IntHandler(PPCIC_s *controller)
{
    return controller ? controller->incoming : nullptr;
}

int PPCIC__Interrupt(void *data, int32_t operation, int32_t, uint64_t argument)
{
    auto *controller = static_cast<PPCIC_s *>(data);
    if (!controller) return 0;
    int32_t irq = (int32_t)argument;
    if (operation == INT_STATE) {
        PPC_Int_Source_s *source = find_or_make_source(controller, irq);
        return source && source->asserted ? 1 : 0;
    }
    // Unknown operations are turned away before the lookup, which could otherwise add a source for
    // them.
    if (operation != INT_LOWER && operation != INT_RAISE && operation != INT_MESSAGE) {
        sim_warning(2, "PPCIC__Interrupt called with unknown event %d", operation);
        return 0;
    }
    PPC_Int_Source_s *source = find_or_make_source(controller, irq);
    if (!source) return 0;
    int32_t chip_number = controller->chip ? controller->chip->number : 0;
    switch (operation) {
    // The assertion is cleared even for a disabled source, so that enabling it later does not
    // deliver an interrupt that has gone away.
    case INT_LOWER:
        source->asserted = 0;
        source->level = 0;
        if (source->enabled)
            if (PPCIC_Thread_s *entry = target_entry(controller, source->server))
                remove_requests(entry, source->priority, irq);
        return 0;
    case INT_RAISE:
        source->asserted = 1;
        source->level = 1;
        if (source->enabled)
            if (PPCIC_Thread_s *entry = target_entry(controller, source->server))
                if (PIR_s *request = ireq_new(source->server, source->priority, irq, 0, chip_number)) {
                    // The link to the source lets the accepting read see that the level is still
                    // held and put the request back.
                    request->source = source;
                    queue_request(entry, request);
                }
        return 1;
    // A message is consumed by one acceptance: level is 0 and the request carries no source. The
    // asserted flag stays set, so a message that arrives while the source is disabled is delivered
    // by enable_InterruptSource.
    default: // message
        source->asserted = 1;
        source->level = 0;
        if (source->enabled)
            if (PPCIC_Thread_s *entry = target_entry(controller, source->server))
                if (PIR_s *request = ireq_new(source->server, source->priority, irq, 0, chip_number))
                    queue_request(entry, request);
        return 1;
    }
}

void *PPCIC_INIT_MMAPI_FUNCTION(const char *, PropertyList *, InstanceLink *link, uint64_t, uint64_t)
{
    PPCIC_s *controller = QUARN_ZALLOC(1, PPCIC_s);
    if (!controller) return nullptr;
    controller->chip = link ? link->owner : nullptr;
    // Marks the pages as not set up; the controller rejects page accesses until PPCIC_init has
    // run.
    controller->num_pages = -1;
    controller->incoming = IntHandler__New("PPCIC Incoming");
    IntHandler__Set(controller->incoming, PPCIC__Interrupt, controller);
    controller->outgoing = IntHandler__New("PPCIC IntHandler");
    return controller;
}

void PPCIC_QUIT_MMAPI_FUNCTION(void *instance)
{
    auto *controller = static_cast<PPCIC_s *>(instance);
    if (!controller) return;
    // The chip keeps the incoming hook as its device interrupt hook: it goes with the controller.
    if (MCM *chip = controller->chip) {
        // The chip's pointers are cleared first, and only if they still refer to this controller,
        // since the hook and the record they name are freed below.
        if (chip->int_handler == controller->incoming) chip->int_handler = nullptr;
        if (chip->ppcic == controller) chip->ppcic = nullptr;
    }
    free_queues(controller);
    while (PPC_Int_Source_s *source = controller->sources) {
        controller->sources = source->next;
        QUARN_FREE(source);
    }
    IntHandler__Delete(controller->incoming);
    IntHandler__Delete(controller->outgoing);
    if (controller->phb.name) FORGET_STRING(controller->phb.name);
    QUARN_FREE(controller);
}

int PPCIC_READ_MMAPI_FUNCTION(MMAPI_Access *, void *instance, uint64_t offset, uint64_t *value, int length)
{
    auto *controller = static_cast<PPCIC_s *>(instance);
    if (!controller) return 1;
    // Offset 0x3004 is page 3, register 4. The page number selects the thread entry, so a thread's
    // registers are reached by address and not by who is asking.
    int64_t page = (int64_t)offset >> PAGE_SHIFT;
    uint64_t r = offset & PAGE_MASK;
    if (page < 0 || page >= controller->num_pages || page >= PPCIC_MAX_THREADS || !controller->initialized) {
        sim_error("1: Invalid offset 0x%016lX", (unsigned long)offset);
        return 1;
    }
    PPCIC_Thread_s &entry = controller->threads[page];
    auto invalid = [&]() {
        sim_error("Invalid read. MMIO offset 0x%016lX  internal offset 0x%016lX length %d",
                  (unsigned long)offset, (unsigned long)r, length);
    };
    switch (r) {
    // Shows the same value as the accepting read at offset 4 but changes nothing. CPPR 0xFF with
    // interrupt 0x10 of chip 0 reads as 0xFF000010.
    case 0:
        *value = length == 1 ? entry.cppr : ((uint64_t)entry.cppr << 24) | PPCIC_XISR(entry.presented);
        break;
    case 4:
        if (length == 1) {
            *value = entry.cppr;
        } else if (length == 4) {
            // Accept: the presented request leaves the presentation.
            uint32_t old_cppr = entry.cppr;
            PIR_s *request = entry.presented;
            uint32_t xisr = PPCIC_XISR(request);
            // Lowering comes before the request is queued again, because queueing may present
            // another one and raise the hook anew.
            IntHandler__Lower(controller->outgoing, entry.server, 0);
            if (request) {
                entry.presented = nullptr;
                // CPPR drops to the accepted priority, so until the guest raises it only more
                // favoured requests get through. The value returned still carries the old CPPR,
                // which the guest can write back when it is done.
                entry.cppr = request->priority;
                // A level that is still held goes back into its queue. At priority 5 it waits
                // there, since CPPR is now 5 too, and is presented again once the guest writes a
                // higher CPPR, unless the device has lowered it by then.
                if (request->source && request->source->asserted && request->source->level)
                    queue_request(&entry, request);
                else
                    QUARN_FREE(request);
            }
            *value = ((uint64_t)old_cppr << 24) | xisr;
        } else {
            invalid();
        }
        break;
    case 12:
        if (length == 1)
            *value = entry.mfrr;
        else
            invalid();
        break;
    case 16:
    case 20:
    case 24:
        *value = entry.registers[(r - 16) / 4];
        break;
    default:
        invalid();
        break;
    }
    return 1;
}

int PPCIC_WRITE_MMAPI_FUNCTION(MMAPI_Access *, void *instance, uint64_t offset, uint64_t value, int length)
{
    auto *controller = static_cast<PPCIC_s *>(instance);
    if (!controller) return 1;
    int64_t page = (int64_t)offset >> PAGE_SHIFT;
    uint64_t r = offset & PAGE_MASK;
    if (page < 0 || page >= controller->num_pages || page >= PPCIC_MAX_THREADS || !controller->initialized) {
        sim_error("2: Invalid offset 0x%016lX", (unsigned long)offset);
        return 1;
    }
    PPCIC_Thread_s &entry = controller->threads[page];
    if (r < 4) {
        sim_error("Write to XIRR(0) which is R/O");
    } else if (r == 4 && (length == 1 || length == 4)) {
        uint32_t old_cppr = entry.cppr;
        // A 4-byte write takes CPPR from bits 24-31 and ignores the interrupt number below:
        // 0xFF000010 sets it to 0xFF.
        entry.cppr = length == 1 ? (uint32_t)(value & 0xFF) : (uint32_t)((value >> 24) & 0xFF);
        // Only a higher CPPR can let a waiting request through. A lower one does not withdraw what
        // is already presented.
        if (entry.cppr > old_cppr) schedule(&entry);
    } else if (r == 12 && length == 1) {
        // Writing 4 while CPPR is 0xFF and nothing is presented raises an IPI, unless a queued
        // request of priority 0 to 4 goes first. Acceptance does not reset MFRR, so the guest has
        // to write 0xFF here before raising CPPR, or the IPI is presented again.
        entry.mfrr = (uint32_t)(value & 0xFF);
        if (entry.mfrr <= 254) schedule(&entry);
    } else if (r == 16) {
        // ignored
    } else {
        sim_error("Invalid write. MMIO offset 0x%016lX  internal offset 0x%016lX length %d",
                  (unsigned long)offset, (unsigned long)r, length);
    }
    return 1;
}

int enable_InterruptSource(ThreadState *thread, int32_t irq)
{
    PPCIC_s *controller = thread_controller(thread);
    if (!controller) return 0;
    PPC_Int_Source_s *source = find_source(source_owner(controller), irq);
    if (!source) {
        sim_warning(2, "Enable interrupt request without an established interrupt source for irq=0x%0X", irq);
        return 0;
    }
    source->enabled = 1;
    // An assertion recorded while the source was disabled is delivered now. The request is linked
    // to the source, so a level still held also survives acceptance.
    if (source->asserted)
        if (PPCIC_Thread_s *entry = target_entry(controller, source->server))
            if (PIR_s *request = ireq_new(source->server, source->priority, irq, 0, 0)) {
                request->source = source;
                queue_request(entry, request);
            }
    return 1;
}

int disable_InterruptSource(ThreadState *thread, int32_t irq)
{
    PPCIC_s *controller = thread_controller(thread);
    if (!controller) return 0;
    PPC_Int_Source_s *source = find_source(source_owner(controller), irq);
    if (!source) {
        sim_warning(2, "Disable interrupt request without an established interrupt source for irq=0x%0X",
                    irq);
        return 0;
    }
    // The asserted flag is kept while the requests are withdrawn, which is what lets a later
    // enable bring the interrupt back.
    source->enabled = 0;
    if (source->asserted)
        if (PPCIC_Thread_s *entry = target_entry(controller, source->server))
            remove_requests(entry, source->priority, irq);
    return 1;
}

// Changes the source alone: requests already queued keep the server and priority they were made
// with, and the enabled flag is untouched.
PPC_Int_Source_s *set_InterruptSource_Config(ThreadState *thread, int32_t irq, uint32_t server,
                                             uint32_t priority)
{
    PPCIC_s *controller = thread_controller(thread);
    if (!controller) return nullptr;
    PPC_Int_Source_s *source = find_or_make_source(controller, irq);
    if (!source) return nullptr;
    source->priority = priority;
    if (server >= PPCIC_MAX_THREADS) {
        sim_warning(2, "Tried to set IRQ server for IRQ 0x%X to out of bounds value %d\n", irq, server);
        // A server out of range leaves the source on server 0 with the new priority already
        // stored; the null result tells the caller of the failure.
        source->server = 0;
        return nullptr;
    }
    source->server = server;
    return source;
}

// Without a controller or source the outputs are left as they were, so callers should set them
// beforehand. Either pointer may be null if that value is not wanted.
void get_InterruptSource_Config(ThreadState *thread, int32_t irq, uint32_t *server, uint32_t *priority)
{
    PPCIC_s *controller = thread_controller(thread);
    if (!controller) return;
    PPC_Int_Source_s *source = find_or_make_source(controller, irq);
    if (!source) return;
    if (server) *server = source->server;
    if (priority) *priority = source->priority;
}
