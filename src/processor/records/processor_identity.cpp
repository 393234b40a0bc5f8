// Processor identity, defaults, decoders and the decrementer record and job.
#include "processor/records/processor_identity.h"

#include <cstdio>
#include <cstring>

#include "kernel/job.h"
#include "processor/config/processor_options.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/time/time_registers.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/psv.h"
#include "runtime/config_key.h"

// Handles a processor's identity and setup: chip versions and the PVR, configuration defaults,
// external instruction decoders, and the decrementer's record and job. Version lookups scan this
// table up to its null-named last row, and a core's chip_version points straight into it. PVR
// writes go through the same table, so a recognised low half also switches the chip version.
// Decoders hang on a per-thread list, while the decrementer job is created at most once as long as
// the thread keeps its pointer.
const chip_version_info known_chip_versions[] = {
    {"DD1.0", 0x100}, {"DD1.1", 0x101}, {"DD2.0", 0x200}, {"DD2.1", 0x201},
    {"DD3.0", 0x300}, {"DD3.1", 0x301}, {nullptr, 0},
};

namespace
{

// Two below the largest int32_t, 0x7FFFFFFF.
constexpr int32_t DECREMENTER_JOB_PRIORITY = 0x7FFFFFFD;

// Finds the null-named terminator, which the lookups return for "not found". Their result is
// therefore never null, and callers test row->name instead of the pointer.
const chip_version_info *end_row()
{
    const chip_version_info *row = known_chip_versions;
    while (row->name)
        row++;
    return row;
}

} // namespace

const chip_version_info *get_chip_version_info_by_numeric(int32_t number)
{
    // The loop stops before the terminator, so number 0 matches no named row and falls through to
    // the end row.
    for (const chip_version_info *row = known_chip_versions; row->name; row++)
        if (row->number == number) return row;
    return end_row();
}

const chip_version_info *get_chip_version_info_by_string(const char *name)
{
    // A null name is checked before strcmp and matches nothing, which also leads to the end row.
    for (const chip_version_info *row = known_chip_versions; row->name; row++)
        if (name && strcmp(row->name, name) == 0) return row;
    return end_row();
}

int Set_Chip_Version(ProcessorState *core, const char *name)
{
    const chip_version_info *row = get_chip_version_info_by_string(name);
    if (!row->name) {
        sim_error("Unknown chip version '%s'.  Using DD2.0.", name ? name : "(null)");
        // An unknown or null name falls back to DD2.0, so row is a named row from here on and the
        // call still returns 1.
        row = get_chip_version_info_by_string("DD2.0");
    }
    // The cast only drops const for the field's type. The row belongs to the static table and must
    // be neither changed nor freed through the core.
    if (core) core->chip_version = const_cast<chip_version_info *>(row);
    return 1;
}

int32_t PROCESSOR_CHIP_VERSION(const ProcessorState *core)
{
    // 0 stands for no core or no version set; it is below every named version, so threshold tests
    // on it fail.
    return core && core->chip_version ? core->chip_version->number : 0;
}

int PROCESSOR_CHIP_VERSION_IS_DD20(const ProcessorState *core)
{
    // A threshold, not an equality: 0x200, 0x201 and 0x300 give 1, while 0x101 gives 0.
    return PROCESSOR_CHIP_VERSION(core) >= 0x200 ? 1 : 0;
}

void RAW_SET_PVR(ProcessorState *core, uint32_t value)
{
    if (!core) return;
    // Only the low 16 bits select the version: a value of 0x12340201 gives 0x201, which is DD2.1.
    // When no row matches, the chip version stays as it was and the PVR is still stored in full.
    const chip_version_info *row = get_chip_version_info_by_numeric((int32_t)(value & 0xFFFF));
    if (row->name && row != core->chip_version) {
        sim_warning(2, "set PVR (0x%08X) and chip version (%s)", value, row->name);
        Set_Chip_Version(core, row->name);
    }
    core->PVR.value = value;
    core->PVR.written = 1;
}

void Processor_Add_Default_Values(PropertyList *list, const char *section)
{
    // The processor type selects the default values below, so it has to be in the list before this
    // call.
    const char *type = PropertyList__GetString(list, "processor/type");
    PropertyList__AddDefaultString(list, nullptr, "processor/initial/PVR",
                                   Search_PSV_Value(type, "processor/initial/PVR"),
                                   "Initial Value of PVR register");
    PropertyList__AddDefaultString(list, nullptr, "processor/floating_point_estimate_precision",
                                   Search_PSV_Value(type, "processor/floating_point_estimate_precision"),
                                   "Number of meaningful bits for floating point estimate instructions");
    PropertyList__AddDefaultString(list, nullptr, "processor/PIR_bits_for_thread",
                                   Search_PSV_Value(type, "processor/PIR_bits_for_thread"),
                                   "Number of low order bits in PIR register for the thread id");
    // A null section becomes an empty string here, whereas the option defaults below test for null
    // themselves.
    PSV_Add_Default_Values(list, section ? section : "");
    Processor_Option_Add_Default_Values(list, section);
}

void Processor_Option_Add_Default_Values(PropertyList *list, const char *section)
{
    KeyText path;
    // With section "a" the path is "a/processor_option"; with a null or empty section it is just
    // "processor_option", without a leading slash.
    if (section && *section) path.add(section).add("/");
    path.add("processor_option");
    const char *type = PropertyList__GetString(list, "processor/type");
    for (const ProcessorOption *option = PO_list; option->index != PO_COUNT; option++) {
        // A fresh copy of the path for each option keeps the names from piling up in one key.
        KeyText key = path;
        key.add("/").add(option->name);
        ConfigEntry *entry = PropertyList__AddDefaultString(list, path.text, option->name,
                                                            Search_PSV_Value(type, key.text), option->help);
        if (!option->is_public) continue;
        // Public options are marked visible through the returned entry, or by path and name when
        // no entry came back.
        if (entry)
            entry->visible = 1;
        else
            PropertyList__Set_Visible_Value(list, path.text, option->name);
    }
}

void Processor_Options_List(ProcessorState *core)
{
    if (!core) return;
    char key[256];
    for (const ProcessorOption *option = PO_list; option->index != PO_COUNT; option++) {
        snprintf(key, sizeof key, "processor_option/%s", option->name);
        SIM_PRINT("Processor_Option_List(): item = %d, value = %d, name = %s\n", (int)option->index,
                  (int)core->options[option->index], key);
    }
}

ExternalDecoder_t *ThreadState_register_decoder(ThreadState *thread, ExternalDecoderFunction decoder,
                                                void *data)
{
    if (!thread) return nullptr;
    ExternalDecoder_t *entry = QUARN_ZALLOC(1, ExternalDecoder_t);
    if (!entry) return nullptr;
    entry->decoder = decoder;
    entry->data = data;
    // New entries go to the head of the list, so the newest decoder is called first.
    entry->next = thread->decoders;
    thread->decoders = entry;
    return entry;
}

extern "C" int LIBSIM__RegisterDecoder(ThreadState *thread, ExternalDecoderFunction decoder, void *data)
{
    ThreadState_register_decoder(thread, decoder, data);
    return 1;
}

uint32_t ThreadState_check_decoders(ThreadState *thread, uint32_t first, uint32_t second)
{
    uint32_t result = 0;
    // Every registered decoder runs, even after one has returned a non-zero result, and the
    // results are ORed: 0x1 and 0x4 give 0x5. No thread or an empty list gives 0.
    for (ExternalDecoder_t *entry = thread ? thread->decoders : nullptr; entry; entry = entry->next)
        if (entry->decoder) result |= entry->decoder(entry->data, first, second);
    return result;
}

void ThreadState_free_decoders(ThreadState *thread)
{
    if (!thread) return;
    while (ExternalDecoder_t *entry = thread->decoders) {
        // The head moves on before the entry is freed, because next is read from that entry. The
        // data pointer given at registration is not freed here.
        thread->decoders = entry->next;
        QUARN_FREE(entry);
    }
}

void Init_Decrementer(ThreadState *thread)
{
    // An existing record is kept, so calling this again does not lose its contents.
    if (thread && !thread->decrementer) thread->decrementer = QUARN_ZALLOC(1, DECREMENTER);
}

void Quit_Decrementer(ThreadState *thread)
{
    if (!thread) return;
    QUARN_FREE(thread->decrementer);
    // Clearing the pointer lets Init_Decrementer make a new record later.
    thread->decrementer = nullptr;
}

void ereg_dec(ThreadState *thread)
{
    if (!thread || !thread->processor) return;
    if (thread->processor->options[PO_FREEZE_TIME_BASE_AND_DEC]) return;
    // A thread that already has a job keeps it, so repeated calls do not create a second one.
    if (thread->dec_job) return;
    GenericMachine *machine = thread->machine;
    if (!machine || !machine->tsim) return;
    char name[256];
    snprintf(name, sizeof name, "dec %s", thread->name ? thread->name : "");
    thread->dec_job = job_new(machine->tsim, name, ereg_dec_callback, thread);
    if (!thread->dec_job) return;
    // The priority is set before job_set is called on the new job.
    job_set_priority(thread->dec_job, DECREMENTER_JOB_PRIORITY);
    job_set(thread->dec_job, 0);
}

extern "C" ThreadState *LIBSIM__CallocThread(void)
{
    ThreadState *thread = QUARN_ZALLOC(1, ThreadState);
    ProcessorState *core = QUARN_ZALLOC(1, ProcessorState);
    // Both records are needed: if either allocation fails, the other is released and the caller
    // gets null.
    if (!thread || !core) {
        QUARN_FREE(thread);
        QUARN_FREE(core);
        return nullptr;
    }
    thread->processor = core;
    return thread;
}

void ProcessorState__SetStandaloneModeInitialState(ProcessorState *) {}

int u_acceptable_reason(const ProcessorState *core, int32_t reason)
{
    if (!core) return 0;
    if (reason == 0) return core->options[PO_TRACK_ARCHITECTURALLY_UNDEFINED_BITS] ? 1 : 0;
    if (reason == 1) return core->options[PO_TRACK_UNMODELED_BITS] ? 1 : 0;
    // Reasons other than 0 and 1 are never acceptable; those two each depend on their own
    // processor option.
    return 0;
}
