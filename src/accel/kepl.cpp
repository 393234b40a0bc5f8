// The accelerator attach unit: creation on a chip, slices and their event-check jobs, the entry
// points of the "kepl" commands, the global switches and the two window records (see kepl.h).
#include "accel/kepl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accel/base_afu.h"
#include "accel/ded_memcopy/ded_memcopy.h"
#include "accel/kepl_trace.h"
#include "accel/psl_interface.h"
#include "accel/quezil_afu/quezil_afu.h"
#include "kernel/delay.h"
#include "kernel/hooks/domain_ticks.h"
#include "kernel/job.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/config/config_getters.h"
#include "processor/config/processor_options.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

// Builds a chip's attach units, hangs slices on them and routes accesses from two register windows
// to the newest slice. kepl_create makes a KEPL, which claims a chip slot, allocates its iop and
// maps its windows; kepl_attach or kepl_connect then constructs a slice that enters itself on a
// unit and starts a periodic job calling check_interface. So a unit must exist before a slice, and
// a second unit before a second slice. Window callbacks find their slice through current_afu,
// while teardown walks the constructed list. The switches are process-wide and shared by the units
// of every chip.
int kepl_enable_new_features = 1;
// This value and the two below hold only until the first successful kepl_create: set_switches
// overwrites them from the processor options, and option gives 0 when the unit has no processor
// behind it.
int kepl_sste_kyx_format = 1;
int kepl_vemo_spec_011 = 1;
int kepl_vemo_spec_012_es = 0;

namespace
{

// The chip stores units as KEPL_struct pointers. The downcast holds because the KEPL constructor
// is what fills those slots here; a null slot stays null.
KEPL *unit_of(KEPL_struct *unit)
{
    return static_cast<KEPL *>(unit);
}

// Admits 8 bytes on an 8-byte boundary and 4 bytes on a 4-byte boundary.
bool checked_access(uint64_t offset, int length)
{
    // The length is part of the test: 4 bytes at offset 0x14 pass, 8 bytes there fail because 0x14
    // & 7 is 4, and a 2-byte access is refused at any offset.
    if ((length == 8 && !(offset & 7)) || (length == 4 && !(offset & 3))) return true;
    sim_warning(1, "Only 8 byte accesses are allowed: Address 0x%016lX and length %d", (unsigned long)offset,
                length);
    return false;
}

// Before any slice is constructed on the unit there is no AFU to serve the windows: reads give 0
// and writes are ignored.
int priv1_read(MMAPI_Access *, void *instance, uint64_t offset, uint64_t *value, int length)
{
    // A refused access returns 0 and leaves *value untouched, unlike the case without a slice,
    // which counts as served.
    if (!checked_access(offset, length)) return 0;
    // The slice is looked up on each access, so a slice attached later takes over the window at
    // once without remapping it.
    KEPL_AFU *afu = static_cast<KEPL *>(instance)->current_afu;
    if (!afu) {
        *value = 0;
        return 1;
    }
    return afu->priv1_mmio_read(offset, value, length) ? 1 : 0;
}

int priv1_write(MMAPI_Access *, void *instance, uint64_t offset, uint64_t value, int length)
{
    if (!checked_access(offset, length)) return 0;
    KEPL_AFU *afu = static_cast<KEPL *>(instance)->current_afu;
    // Returning 1 reports the dropped write as handled, so software probing the window before an
    // attach sees no failed access.
    if (!afu) return 1;
    return afu->priv1_mmio_write(offset, value, length) ? 1 : 0;
}

int priv2_read(MMAPI_Access *, void *instance, uint64_t offset, uint64_t *value, int length)
{
    if (!checked_access(offset, length)) return 0;
    KEPL_AFU *afu = static_cast<KEPL *>(instance)->current_afu;
    if (!afu) {
        *value = 0;
        return 1;
    }
    return afu->priv2_mmio_read(offset, value, length) ? 1 : 0;
}

int priv2_write(MMAPI_Access *, void *instance, uint64_t offset, uint64_t value, int length)
{
    if (!checked_access(offset, length)) return 0;
    KEPL_AFU *afu = static_cast<KEPL *>(instance)->current_afu;
    if (!afu) return 1;
    return afu->priv2_mmio_write(offset, value, length) ? 1 : 0;
}

void *priv1_init(const char *, PropertyList *, InstanceLink *, uint64_t, uint64_t)
{
    return nullptr;
}

void *priv2_init(const char *name, PropertyList *, InstanceLink *, uint64_t start, uint64_t end)
{
    KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV2_Init called %s: start-addr=0x%016lX, end-addr=0x%016lX",
               name ? name : "", (unsigned long)start, (unsigned long)end);
    return nullptr;
}

// Only traces. The unit is released by quit_unit, which deletes the windows while the unit and its
// name still exist.
void priv1_quit(void *instance)
{
    KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV1_Quit %s", instance ? static_cast<KEPL *>(instance)->name : "");
}

void priv2_quit(void *instance)
{
    KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PRIV2_Quit %s", instance ? static_cast<KEPL *>(instance)->name : "");
}

uint8_t *no_host_pointer(MemoryClient *, void *, uint64_t)
{
    return nullptr;
}

// Reads the option through the iop's thread, so it gives meaningful values only after the
// constructor has set up the iop. A missing iop, thread or processor reads as 0, the same as an
// option that is off.
uint32_t option(KEPL *unit, uint32_t index)
{
    ThreadState *thread = unit->iop ? unit->iop->thread : nullptr;
    ProcessorState *processor = thread ? thread->processor : nullptr;
    return processor ? processor->options[index] : 0;
}

void set_switches(KEPL *unit)
{
    // This option can only clear the switch. Once cleared it stays 0 for units created later,
    // until kepl_set_enable_new_features turns it on again; the three switches below are rewritten
    // both ways.
    if (option(unit, PO_KEPL_DISABLE_NEW_FEATURES)) kepl_enable_new_features = 0;
    if (kepl_enable_new_features) KEPL_TRACE(KEPL_DBG, "Enabling new KEPL Features");
    if (option(unit, PO_KEPL_REMOVE_RESETTING_STATE_IN_PSL083_SPEC))
        KEPL_TRACE(KEPL_DBG, "Removing Resetting state from AFU Control Flow - see PSL 083 Fig 11-7");
    kepl_sste_kyx_format = option(unit, PO_KEPL_SSTE_KYX_FORMAT) ? 1 : 0;
    KEPL_TRACE(KEPL_DBG, kepl_sste_kyx_format
                             ? "Setting Storage Segment Table format to KYX type per VEMO spec. 0.08."
                             : "Setting Storage Segment Table format to Linux type pre VEMO spec. 0.08.");
    kepl_vemo_spec_011 = option(unit, PO_KEPL_VEMO_SPEC_011) ? 1 : 0;
    KEPL_TRACE(KEPL_DBG, kepl_vemo_spec_011 ? "Enabling VEMO Spec. 0.11 changes. "
                                            : "Disabling VEMO Spec. 0.11 changes. ");
    kepl_vemo_spec_012_es = option(unit, PO_KEPL_VEMO_SPEC_012_ES) ? 1 : 0;
    KEPL_TRACE(KEPL_DBG, kepl_vemo_spec_012_es ? "Enabling VEMO Spec. 0.12 AFU_CNTL[ES] changes. "
                                               : "Disabling VEMO Spec. 0.12 AFU_CNTL[ES] changes. ");
}

// Full teardown of a registered unit, also used for one whose creation failed halfway. It needs a
// non-null chip and a unit that already has its name, since the window names are built from it.
// Windows go first so that no access can reach a slice being freed, then the client, the slices
// and last the unit.
void quit_unit(MCM *chip, KEPL *unit)
{
    if (!unit) return;
    MemoryMap *map = chip->mbus ? chip->mbus->memory_map : nullptr;
    char name[160];
    snprintf(name, sizeof name, "%s_p1", unit->name);
    // The search comes first because a unit refused for occupied windows, or left without an iop,
    // never defined them.
    if (map && MemMap_SearchByName(map, name)) MemMap_Delete(map, name);
    snprintf(name, sizeof name, "%s_p2", unit->name);
    if (map && MemMap_SearchByName(map, name)) MemMap_Delete(map, name);
    if (unit->client) MemoryClientDelete(chip, unit->client);
    // The list head moves on before the delete, because the slice's destructor does not unlink
    // itself. The list also reaches slices that afu[] no longer shows, such as one replaced by a
    // later slice with the same number.
    while (KEPL_AFU *afu = unit->constructed) {
        unit->constructed = afu->older;
        delete afu;
    }
    delete unit;
}

} // namespace

MMAPIentry_s G_MMAPI_KEPL_PRIV1 = {MMAPI_VERSION, priv1_init, priv1_quit, priv1_read,
                                   priv1_write,   nullptr,    nullptr,    no_host_pointer};
MMAPIentry_s G_MMAPI_KEPL_PRIV2 = {MMAPI_VERSION, priv2_init, priv2_quit, priv2_read,
                                   priv2_write,   nullptr,    nullptr,    no_host_pointer};

// Bit 0 is the most significant bit, so the field ends 63 - end places above the bottom. For begin
// 0 and end 3 the width is 4 and the shift 60, which yields the top hex digit. Callers must keep
// begin <= end <= 63.
uint64_t ExtractField64(uint64_t value, uint32_t begin, uint32_t end)
{
    const uint32_t width = end - begin + 1;
    // A full-width field gets its own mask, since shifting a 64-bit value by 64 is undefined in
    // C++.
    const uint64_t mask = width >= 64 ? ~0ULL : (1ULL << width) - 1;
    return (value >> (63 - end)) & mask;
}

// Clears the field and then ors in the new value, leaving the other bits alone. Value bits beyond
// the width are dropped: 0x1F put into bits 60 to 63 stores 0xF and does not spill into bit 59.
void InsertField64(uint64_t *word, uint32_t begin, uint32_t end, uint64_t value)
{
    const uint32_t width = end - begin + 1;
    const uint64_t mask = width >= 64 ? ~0ULL : (1ULL << width) - 1;
    *word = (*word & ~(mask << (63 - end))) | ((value & mask) << (63 - end));
}

// A constructor cannot return a status, so kepl_create reads the outcome from two fields. A
// unit_number of -1 means no chip or no free slot, and nothing but plain fields was set; a null
// iop with a valid number means the unit is registered but unusable and needs quit_unit.
KEPL::KEPL(MCM *chip_, uint64_t p1_start, uint64_t p2_start, int32_t slices_)
{
    iop = nullptr;
    chip = chip_;
    p1_base = p1_start;
    p2_base = p2_start;
    afudesc_base = 0;
    psa_base = 0;
    slices = slices_;
    unit_number = -1;
    name = nullptr;
    lock_count = 0;
    memset(lock_flags, 0, sizeof lock_flags);
    PSL_CtxTime = PSL_ErrIVTE = PSL_KEY1 = PSL_KEY2 = PSL_CONTROL = AFU_DLCNTL = AFU_DLADDR = PSL_LBISEL = 0;
    PSL_SLBIE = PSL_SLBIA = PSL_TLBIE = PSL_TLBIA = PSL_AFUSEL = PSL_FIR_CNTL = PSL_DSNDCTL = 0;
    PSL_SNWRALLOC = PSL_CE_LOG = PSL_TRACERD = PSL_FIR1 = PSL_FIR2 = PSL_TIMEBASE = PSL_DEBUG = 0;
    PSL_RESLCKTO = PSL_TB_CTLSTAT = 0;
    memset(p1, 0, sizeof p1);
    memset(p2, 0, sizeof p2);
    memset(afu, 0, sizeof afu);
    memset(process_elements, 0, sizeof process_elements);

    GenericMachine *machine = chip ? chip->machine : nullptr;
    lock_timeout = (uint32_t)get_plist_int_wd(machine ? machine->property_list : nullptr, "processor", -1,
                                              "KEPL_lock_timeout", 500);
    // The environment variable wins over the property list, whose default is 500. Text that does
    // not start with a number converts to 0.
    if (const char *text = getenv("KEPL_lock_timeout")) lock_timeout = (uint32_t)strtoul(text, nullptr, 10);
    if (lock_timeout != 500) KEPL_TRACE(KEPL_DBG_VERBOSE, "KEPL Lock Timeout set to %u", lock_timeout);

    if (!chip) return;
    // The first empty slot decides the number, so unit 1 is filled before unit 2. Registration
    // happens before the steps below that can fail, which is why a failure there must also free
    // the slot.
    if (!chip->kepl1) {
        unit_number = 1;
        chip->kepl1 = this;
    } else if (!chip->kepl2) {
        unit_number = 2;
        chip->kepl2 = this;
    } else {
        sim_error("KEPL: max of two subsystems are supported");
        return;
    }
    char text[32];
    snprintf(text, sizeof text, "%s%d", "KEPL", unit_number);
    name = REMEMBER_STRING(MCM_Unique_Name(chip, text));
    iop = QUARN_ZALLOC(1, IOPDesc);
    if (!iop) {
        sim_error("KEPL: could not allocate iop");
        return;
    }
    client = MemoryClientCreate(machine, chip, name, 0);
    INITIAL_IOP(iop, machine ? GenericMachine__Thread(machine, 0) : nullptr);
    char p1_window[160], p2_window[160];
    snprintf(p1_window, sizeof p1_window, "%s_p1", name);
    snprintf(p2_window, sizeof p2_window, "%s_p2", name);
    // Windows over memory, another device or each other are refused: the unit is not made.
    const MemMapWindow windows[] = {{p1_window, p1_base, p1_base + KEPL_P1_BYTES - 1},
                                    {p2_window, p2_base, p2_base + KEPL_P2_BYTES - 1}};
    // Both windows are tested together before either is defined, so a refusal leaves the memory
    // map unchanged. The ends are inclusive: a p1 base of 0x1000000 gives a window up to
    // 0x101FFFF.
    if (!MemMap_Windows_Are_Free(chip, windows, 2)) {
        QUARN_FREE(iop);
        iop = nullptr;
        return;
    }
    // The instance is registered as a KEPL pointer, and the callbacks cast back to exactly that
    // type. A KEPL_struct pointer must not be passed instead: KEPL has virtual functions and its
    // base has none, so the two addresses can differ.
    MemMap_Define(chip, p1_window, &G_MMAPI_KEPL_PRIV1, p1_base, p1_base + KEPL_P1_BYTES - 1, this);
    MemMap_Define(chip, p2_window, &G_MMAPI_KEPL_PRIV2, p2_base, p2_base + KEPL_P2_BYTES - 1, this);
    KEPL_TRACE(KEPL_DBG, "Created KEPL p1:0x%016lX p2:0x%016lX slices:%u", (unsigned long)p1_base,
               (unsigned long)p2_base, slices);
}

// Slots are cleared only if they hold this unit, so destroying a refused third unit leaves the two
// registered ones in place. The client, windows and slices are not released here; quit_unit does
// that beforehand.
KEPL::~KEPL()
{
    if (chip && chip->kepl1 == this) chip->kepl1 = nullptr;
    if (chip && chip->kepl2 == this) chip->kepl2 = nullptr;
    QUARN_FREE(iop);
    QUARN_FREE(slb_save);
    if (name) FORGET_STRING(name);
}

// IDLE, RESETTING and RESET share an ES of 0, so this test alone cannot tell them apart. The same
// value can mean different states: 2 is STARTING with the 0.12 switch on and ENABLED with it off.
int KEPL::ES_check(int state, uint64_t es)
{
    switch (state) {
    case IDLE:
    case RESETTING:
    case RESET:
        return es == 0;
    case STARTING:
        return es == (kepl_vemo_spec_012_es ? 2u : 1u);
    case ENABLED:
        return es == (kepl_vemo_spec_012_es ? 4u : 2u);
    default:
        return 0;
    }
}

// Checks everything before touching the unit, so a refused object leaves no trace there and its
// null unit tells the caller to delete it. Once entered, the object belongs to the unit's
// constructed list and must not be deleted on its own.
KEPL_AFU::KEPL_AFU(MCM *chip, int32_t n)
{
    if (!chip) {
        sim_error("No MCM!");
        return;
    }
    KEPL *target = unit_of(chip->kepl1);
    if (!target) {
        sim_error("No KEPL created for this mcm yet");
        return;
    }
    // Unit 1 takes a single slice: as soon as it has a current one, later slices go to unit 2. A
    // third slice therefore also lands on unit 2 and replaces the second as the one serving its
    // windows.
    if (target->current_afu) {
        target = unit_of(chip->kepl2);
        if (!target) {
            sim_error("1st KEPL is preconfigured for mcm; 2nd has not been created");
            return;
        }
    }
    // Slice numbers come from the command line: negative ones are refused like too high ones.
    if (n < 0 || n >= target->slices) {
        sim_error("AFU slice %u is not legal, only %u slices available", (unsigned)n,
                  (unsigned)target->slices);
        return;
    }
    unit = target;
    unit_number = target->unit_number;
    target->afu[n] = this;
    target->current_afu = this;
    slice = n;
    event = (AFU_EVENT *)quarn_zalloc(sizeof(AFU_EVENT), sizeof(AFU_EVENT), "AFU_EVENT", __FILE__, __LINE__);
    older = target->constructed;
    target->constructed = this;
}

// Does not take the slice off the unit, so the caller must have unlinked it or it must never have
// been entered. For socket slices the derived destructor has already closed the connection by now,
// while the event record freed at the end still existed.
KEPL_AFU::~KEPL_AFU()
{
    // Commands and responses still queued when the unit goes are the unit's own.
    while (KEPL_command *command = commands) {
        commands = command->next;
        QUARN_FREE(command);
    }
    while (KEPL_response *response = responses) {
        responses = response->next;
        QUARN_FREE(response);
    }
    delete in_afu;
    if (job) job_free(job);
    if (domain) TD_undeclare_time_domain(domain);
    QUARN_FREE(event);
}

bool KEPL_AFU::uses_socket()
{
    return false;
}

// Without a machine simulator no job is made and the slice is never checked periodically. If the
// frequency is not accepted the domain stays null, and the job falls back to one tick per check.
void KEPL_AFU::init_tsim(MCM *chip, int32_t n, uint64_t hz)
{
    GenericMachine *machine = chip ? chip->machine : nullptr;
    Initialize_FreqSpec(&frequency);
    char text[128];
    snprintf(text, sizeof text, "AFU%d event check", n);
    if (machine && Define_FreqSpec_Frequency(&frequency, hz))
        domain = TD_declare_time_domain(text, &machine->time_domains, &frequency);
    if (machine && machine->tsim) job = job_new_exec(machine->tsim, text, nullptr, eventCheck_job, this);
}

// Never returns; the job ends when the slice's destructor frees it. The delay comes first, so the
// first check happens one cycle of the slice's domain after the job starts.
void KEPL_AFU::eventCheck_job(void *argument)
{
    KEPL_AFU *afu = static_cast<KEPL_AFU *>(argument);
    for (;;) {
        current_delay_ticks(afu->domain ? TD_ticks_per_cycle(afu->domain) : 1);
        afu->check_interface();
    }
}

// An in-process slice without a model has nothing to run.
int KEPL_QuezilAFU::check_incoming_events()
{
    if (!in_afu) return 0;
    in_afu->check_psl_interface();
    return 1;
}

int KEPL_DedMemcopyAFU::check_incoming_events()
{
    if (!in_afu) return 0;
    in_afu->check_psl_interface();
    return 1;
}

KEPL_SocketMemCpyDedAFU::KEPL_SocketMemCpyDedAFU(MCM *chip, int32_t n) : KEPL_AFU(chip, n) {}

KEPL_SocketMemCpyDedAFU::~KEPL_SocketMemCpyDedAFU()
{
    // Closing needs the event record, so it has to happen here, before the base destructor frees
    // that record. The host name is null after a failed connection, and free accepts that.
    if (socket && event && event->socket_fd > 0) psl_close_afu_event(event);
    free(host);
}

// A socket slice exchanges messages only once a job control was sent, and nothing after its
// connection failed.
int KEPL_SocketMemCpyDedAFU::check_incoming_events()
{
    if (!job || !job_control_sent || socket_failed) return 0;
    check_interface();
    // The flag is tested again because the connection can fail during the exchange itself.
    return socket_failed ? 0 : 1;
}

bool KEPL_SocketMemCpyDedAFU::uses_socket()
{
    return socket != 0;
}

// A model without a slice gets unit number 0, which no registered unit has. The name is cut to 32
// characters.
BaseAFU::BaseAFU(KEPL_AFU *slice, const char *text)
{
    unit_number = slice ? slice->unit_number : 0;
    if (text) snprintf(name, sizeof name, "%.32s", text);
}

BaseAFU::~BaseAFU() = default;

void BaseAFU::set_debug(uint32_t level)
{
    debug_level = level;
}

// Gives the model a time domain and job of its own, separate from the slice's event-check job, so
// the two can run at different rates. The body receives this model as its argument; no job is made
// without a machine simulator.
void BaseAFU::run_at(MCM *chip, uint64_t hz, void (*body)(void *))
{
    GenericMachine *machine = chip ? chip->machine : nullptr;
    Initialize_FreqSpec(&frequency);
    if (machine && Define_FreqSpec_Frequency(&frequency, hz))
        domain = TD_declare_time_domain(name, &machine->time_domains, &frequency);
    if (machine && machine->tsim) job = job_new_exec(machine->tsim, name, nullptr, body, this);
}

extern "C" {

int kepl_create(MCM *chip, uint64_t p1_base, uint64_t p2_base, int32_t slices)
{
    // The per-slice arrays have KEPL_MAX_SLICES entries, so the count must be cut before it
    // reaches the constructor: a request for 6 slices makes a unit with 4.
    if (slices > KEPL_MAX_SLICES) {
        sim_warning(1, "Maximum AFU slices supported is only %u", (unsigned)KEPL_MAX_SLICES);
        slices = KEPL_MAX_SLICES;
    }
    KEPL *unit = new (std::nothrow) KEPL(chip, p1_base, p2_base, slices);
    if (!unit) {
        sim_error("KEPL: could not allocate KEPL");
        return 0;
    }
    // Plain delete is enough, as nothing outside the object was set up. quit_unit would not do
    // here: it reads the chip, which may be null, and the unit's name, which was never set.
    if (unit->unit_number < 0) {
        delete unit;
        return 0;
    }
    if (!unit->iop) {
        quit_unit(chip, unit);
        return 0;
    }
    set_switches(unit);
    return 1;
}

int kepl_attach(MCM *chip, int32_t slice, uint64_t frequency, int32_t type)
{
    KEPL_AFU *afu = nullptr;
    if (type == 1) {
        afu = new (std::nothrow) KEPL_QuezilAFU(chip, slice);
        if (!afu) {
            sim_error("KEPL: could not allocate integrated Quezil AFU");
            return 0;
        }
        // The refused slice is on no list, so it is freed here. Past this point the unit owns the
        // object, and later failures return without deleting it.
        if (!afu->unit) {
            delete afu;
            return 0;
        }
        afu->in_afu = QuezilAFU::create(chip, afu, slice, frequency);
    } else if (type == 2) {
        afu = new (std::nothrow) KEPL_DedMemcopyAFU(chip, slice);
        if (!afu) {
            sim_error("KEPL: could not allocate Dedicated memcopy AFU");
            return 0;
        }
        if (!afu->unit) {
            delete afu;
            return 0;
        }
        afu->in_afu = DedMemcopyAFU::create(chip, afu, afu->event, slice, frequency);
    } else {
        sim_error("Invalid AFU type specified - KEPL not attached");
        return 0;
    }
    // Without a model the slice stays entered but gets no job: nothing could serve it.
    if (!afu->in_afu) return 0;
    afu->init_tsim(chip, slice, frequency);
    KEPL_TRACE(KEPL_DBG, "Attached to AFU for slice %u", (unsigned)slice);
    return 1;
}

int kepl_connect(MCM *chip, int32_t slice, uint64_t frequency, char *host, int32_t port)
{
    KEPL_SocketMemCpyDedAFU *afu = new (std::nothrow) KEPL_SocketMemCpyDedAFU(chip, slice);
    if (!afu) {
        sim_error("KEPL: could not allocate MemCpy Dedicated Socket-based AFU");
        return 0;
    }
    if (!afu->unit) {
        delete afu;
        return 0;
    }
    afu->socket = 1;
    afu->port = port;
    // On failure the slice stays entered with its socket flag set but gets no job, so its
    // check_incoming_events returns 0. It is freed with the unit.
    if (psl_init_afu_event(afu->event, host, port) != 0) {
        // The caller keeps the host name of a failed connection.
        sim_error("KEPL: could not connect to server socket");
        return 0;
    }
    // Ownership of the host string passes to the slice only now. Its destructor calls free, so the
    // string must come from malloc or a relative of it.
    afu->host = host;
    afu->init_tsim(chip, slice, frequency);
    KEPL_TRACE(KEPL_DBG, "Connected to AFU %s:%u for slice %u", host ? host : "", (unsigned)port,
               (unsigned)slice);
    return 1;
}

int kepl_debug(MCM *chip, int32_t level)
{
    if (!chip || (!chip->kepl1 && !chip->kepl2)) {
        sim_error("KEPL AFU has not been setup for this mcm");
        return 0;
    }
    // The level reaches only the current slice of each unit, and only if it has an in-process
    // model; socket slices are passed over.
    for (KEPL_struct *base : {chip->kepl1, chip->kepl2}) {
        KEPL *unit = unit_of(base);
        if (unit && unit->current_afu && unit->current_afu->in_afu)
            unit->current_afu->in_afu->set_debug((uint32_t)level);
    }
    return 0;
}

// Shows the lock state of the chip's first unit only. With 4 slices, slice 1 locked and a count of
// 37, it prints the numbers 0 to 3, a Y under the 1 and (37) at the end of the second row.
int kepl_dump(MCM *chip, int32_t slice)
{
    KEPL *unit = chip ? unit_of(chip->kepl1) : nullptr;
    if (!unit) {
        sim_error("No KEPL created for this mcm yet");
        return 0;
    }
    if (slice >= unit->slices) {
        sim_error("AFU slice %u is not legal, only %u slices available", (unsigned)slice,
                  (unsigned)unit->slices);
        return 0;
    }
    // A slice of 0 or below selects the whole range; a higher number shows just that slice.
    const int32_t first = slice <= 0 ? 0 : slice, last = slice <= 0 ? unit->slices - 1 : slice;
    char text[128];
    int at = snprintf(text, sizeof text, "        ");
    for (int32_t n = first; n <= last; n++)
        at += snprintf(text + at, sizeof text - at, "%d ", n);
    at += snprintf(text + at, sizeof text - at, "\nLocked: ");
    for (int32_t n = first; n <= last; n++)
        at += snprintf(text + at, sizeof text - at, "%s", unit->lock_flags[n] ? "Y " : "  ");
    snprintf(text + at, sizeof text - at, "(%d)\n", (int)unit->lock_count);
    SIM_PRINT("%s", text);
    return 0;
}

// Like the getters below that take a unit, this one gives 0 for a null unit, so the result of
// kepl_of_chip can be passed on unchecked.
uint64_t kepl_get_p1_base(KEPL_s *unit)
{
    return unit ? unit->p1_base : 0;
}

uint64_t kepl_get_p2_base(KEPL_s *unit)
{
    return unit ? unit->p2_base : 0;
}

uint64_t kepl_get_afudesc_base(KEPL_s *unit)
{
    return unit ? unit->afudesc_base : 0;
}

uint64_t kepl_get_psa_base(KEPL_s *unit)
{
    return unit ? unit->psa_base : 0;
}

int32_t kepl_get_slices(KEPL_s *unit)
{
    return unit ? unit->slices : 0;
}

int32_t kepl_get_max_lock_timeout(KEPL_s *unit)
{
    return unit ? (int32_t)unit->lock_timeout : 0;
}

int kepl_get_enable_new_features(void)
{
    return kepl_enable_new_features;
}

// Takes effect for the whole process, but the next kepl_create clears it again if the disabling
// option is set.
void kepl_set_enable_new_features(int on)
{
    kepl_enable_new_features = on;
}

} // extern "C"

KEPL_s *kepl_of_chip(MCM *chip)
{
    return chip ? chip->kepl1 : nullptr;
}

// Each unit frees its own slices, models and windows, and empty slots are skipped. The chip can be
// given new units afterwards.
void KEPL_Quit(MCM *chip)
{
    if (!chip) return;
    quit_unit(chip, unit_of(chip->kepl2));
    quit_unit(chip, unit_of(chip->kepl1));
    chip->kepl1 = chip->kepl2 = nullptr;
}

// The in-process slice classes serve commands with the full command set.
int KEPL_QuezilAFU::process_event()
{
    return KEPL_AFU::process_event();
}

int KEPL_DedMemcopyAFU::process_event()
{
    return KEPL_AFU::process_event();
}
