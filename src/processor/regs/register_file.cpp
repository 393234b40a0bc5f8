// Register files, register descriptions, register definition, the generic by-name accessors,
// power levels, alternative SPR handlers, partition re-scoping, listing and teardown.
#include "processor/regs/register_file.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "processor/config/config_getters.h"
#include "processor/records/machine_access.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_triggers.h"
#include "processor/spr/spr_table.h"
#include "processor/translation/slb.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/utils_mmap.h"

// ---- files and descriptions ----

// A file is large (its capacity of entries) but holds a few hundred. Files are cut from 2 MB
// regions advised onto huge pages: the files of a machine (a few, each touched on a handful of
// scattered pages) then cost one host fault instead of a few each, and no heap clear of the whole
// capacity. A quit file is kept for the next one, cleared again when taken.
namespace
{

// 2 << 20 is 2,097,152 bytes.
constexpr size_t kFileRegion = 2u << 20;
// Rounds the size up to whole 4096-byte steps: 10,000 bytes give 14,095, and clearing the low 12
// bits leaves 12,288. Files cut one after another therefore share no such step.
constexpr size_t kFileStride = (sizeof(Register_File) + 4095) & ~size_t(4095);
// Init_Register_File maps one region and cuts from it without a second size check, so a larger
// file would run past the region's end.
static_assert(kFileStride <= kFileRegion, "a register file must fit a region");

// Guards the current region, its used count and the free list together; hold it for any access to
// them.
std::mutex file_pool_lock;
// Replaced when the region is full. Files cut from earlier regions stay valid, since no code here
// unmaps a region.
char *file_region = nullptr;           // the region files are being cut from
// Starting at the full size makes the first request map a region by the ordinary test, with no
// special case for a null region.
size_t file_region_used = kFileRegion; // bytes of it already cut
// Laid over the first bytes of a quit file, so the pool needs no memory of its own and the file's
// old contents are damaged from then on.
struct free_file {
    free_file *next;
};
free_file *free_files = nullptr;

} // namespace

// Prefers the file quit most recently and cuts a new one only when none is free. Returns null when
// no region can be mapped.
Register_File *Init_Register_File(void)
{
    std::lock_guard<std::mutex> guard(file_pool_lock);
    if (free_file *file = free_files) {
        free_files = file->next;
        // The old entries, their count and the pool link are all still in there, and
        // Define_Register appends at whatever count it finds. A newly cut file is returned without
        // clearing, so that path relies on fresh mappings reading as zero.
        memset(static_cast<void *>(file), 0, sizeof(Register_File));
        return reinterpret_cast<Register_File *>(file);
    }
    // A file is not split across regions, and the tail of the old region is left unused. With a
    // stride of 600 KB, three files take 1800 of 2048 KB; the fourth would need 2400, so a new
    // region is mapped.
    if (file_region_used + kFileStride > kFileRegion) {
        void *region = utils_map_huge_aligned(kFileRegion, PROT_READ | PROT_WRITE);
        // The current region and its used count are untouched at this point, so a later call
        // simply tries again.
        if (!region) return nullptr;
        file_region = static_cast<char *>(region);
        file_region_used = 0;
    }
    void *file = file_region + file_region_used;
    file_region_used += kFileStride;
    return static_cast<Register_File *>(file);
}

namespace
{

// Frees a slot's trigger record with its trigger lists.
void free_trigger_record(Reg_Trigger_Desc **slot)
{
    // Registers without triggers have a null record. The slot is set to null at the end, so a
    // second entry bound to the same slot does not free the record twice.
    if (!*slot) return;
    // Both lists go in together because the enabled nodes point at data that the full list owns.
    Reg_Trigger_List_Free(&(*slot)->read, &(*slot)->enabled_read);
    Reg_Trigger_List_Free(&(*slot)->write, &(*slot)->enabled_write);
    QUARN_FREE(*slot);
    *slot = nullptr;
}

} // namespace

// Frees the trigger records hanging off the slots but leaves the entries themselves in place. Call
// it while the slots' owner records and the description table still exist: it reads the kind from
// each description and the trigger pointer from each slot.
void UnDefine_Registers(Register_File *file)
{
    if (!file) return;
    for (int32_t i = 0; i < file->count; i++) {
        Register_File_Entry *entry = &file->entries[i];
        // An entry has no description when memory ran out in Register_Table_Entry; without a kind
        // its slot layout is unknown.
        if (!entry->slot || !entry->desc) continue;
        // The grouping must match bind_slot, since the kind decides whether the slot is read as a
        // Reg32 or a Reg64.
        switch (entry->desc->reg_type) {
        case REG_TYPE_REG32:
        case REG_TYPE_PERF_COUNTER:
            free_trigger_record(&((Reg32 *)entry->slot)->trigger);
            break;
        case REG_TYPE_REG64:
        case REG_TYPE_REG:
        case REG_TYPE_FPREG:
        case REG_TYPE_FPSCR:
            free_trigger_record(&((Reg64 *)entry->slot)->trigger);
            break;
        default: // vector-scalar slots have no triggers
            break;
        }
    }
}

// Run UnDefine_Registers first, because the pool link overwrites the start of the file. Quit a
// file once only: a second time would make the free list point at itself and hand the same file to
// several owners.
void Quit_Register_File(Register_File *file)
{
    if (!file) return;
    std::lock_guard<std::mutex> guard(file_pool_lock);
    auto *entry = reinterpret_cast<free_file *>(file);
    entry->next = free_files;
    free_files = entry;
}

// Open-addressed table of a description table's entries, hashed on the ASCII-folded name and
// compared with strcasecmp, so a look-up finds what a walk of the list would.
struct reg_name_index {
    // Being a power of two lets index_slot use capacity - 1 as a mask in place of a division.
    uint32_t capacity; // a power of two
    // Counts distinct names, not list entries, and decides when index_add enlarges the table.
    uint32_t used;
    // The array belongs to the index; the entries it points at belong to the description list and
    // are freed by QUIT_rdt.
    reg_desc_table_entry **slots;
};

namespace
{

// Names differing only in ASCII case must hash alike, or index_slot would start at the wrong
// place: 'M' is 77, plus 32 gives 109, which is 'm'. The 32-bit product is meant to wrap, and
// reading bytes as unsigned keeps those above 127 from turning negative.
uint32_t folded_name_hash(const char *name)
{
    uint32_t hash = 2166136261u;
    for (const unsigned char *c = (const unsigned char *)name; *c; c++) {
        unsigned char folded = *c >= 'A' && *c <= 'Z' ? (unsigned char)(*c + ('a' - 'A')) : *c;
        hash = (hash ^ folded) * 16777619u;
    }
    return hash;
}

// The slot holding name, or the empty slot where it would go.
reg_desc_table_entry **index_slot(reg_name_index *index, const char *name)
{
    // With a capacity of 64 the mask is 63, so a probe that reaches slot 63 goes on at slot 0.
    uint32_t mask = index->capacity - 1;
    for (uint32_t i = folded_name_hash(name) & mask;; i = (i + 1) & mask) {
        reg_desc_table_entry **slot = &index->slots[i];
        // Entries are not removed one by one, so the first empty slot proves the name absent. The
        // loop ends because index_build and index_add keep at least half of the slots empty.
        if (!*slot || strcasecmp((*slot)->name, name) == 0) return slot;
    }
}

// Either moves the index to an array of the new capacity or, when out of memory, returns false
// with the old one restored and usable. On the first call, from index_build, the old capacity is 0
// and nothing is moved.
bool index_resize(reg_name_index *index, uint32_t capacity)
{
    reg_desc_table_entry **old = index->slots;
    uint32_t old_capacity = index->capacity;
    index->slots = QUARN_ZALLOC(capacity, reg_desc_table_entry *);
    if (!index->slots) {
        index->slots = old;
        return false;
    }
    // Must be set before the entries are moved: index_slot takes its mask from here and would
    // otherwise probe the new array with the old size.
    index->capacity = capacity;
    // Each entry's place depends on the mask, so all are placed afresh; copying the array would
    // leave names unreachable.
    for (uint32_t i = 0; i < old_capacity; i++)
        if (old[i]) *index_slot(index, old[i]->name) = old[i];
    QUARN_FREE(old);
    return true;
}

// Drops the index but no description. The null pointer it leaves makes the next look-up try to
// build the index again.
void index_free(reg_desc_table *table)
{
    if (!table->by_name) return;
    QUARN_FREE(table->by_name->slots);
    QUARN_FREE(table->by_name);
    table->by_name = nullptr;
}

// Builds the index from the list (newest entry wins a clash of names, as in a walk from the head).
bool index_build(reg_desc_table *table)
{
    reg_name_index *index = QUARN_ZALLOC(1, reg_name_index);
    if (!index) return false;
    // Attached before the array is allocated, so that index_free can release a half-built index.
    table->by_name = index;
    uint32_t count = 0;
    for (reg_desc_table_entry *desc = table->head; desc; desc = desc->next)
        count++;
    uint32_t capacity = 64;
    // Leaves room for twice the entries: 31 entries need 64 slots and stay at 64, 32 need 66 and
    // get 128, 300 need 602 and get 1024.
    while (capacity < 2 * count + 2)
        capacity *= 2;
    if (!index_resize(index, capacity)) {
        index_free(table);
        return false;
    }
    for (reg_desc_table_entry *desc = table->head; desc; desc = desc->next) {
        // A description whose name could not be stored cannot be hashed; it stays in the list
        // only.
        if (!desc->name) continue;
        reg_desc_table_entry **slot = index_slot(index, desc->name);
        // The list runs from newest to oldest, so the first entry to claim a name is kept.
        if (!*slot) {
            *slot = desc;
            index->used++;
        }
    }
    return true;
}

// Records a new head entry in the index.
void index_add(reg_desc_table *table, reg_desc_table_entry *desc)
{
    // No index exists until the first look-up on a table that has entries; that look-up then takes
    // in everything from the list.
    reg_name_index *index = table->by_name;
    if (!index || !desc->name) return;
    // Doubles before the table would be more than half full: at capacity 64 the 32nd name still
    // fits (2 * 32 = 64), the 33rd (66) forces 128.
    if (2 * (index->used + 1) > index->capacity && !index_resize(index, index->capacity * 2)) {
        index_free(table); // look-ups fall back to the list
        return;
    }
    // Looked up only after a possible resize, which would have made an earlier slot pointer stale.
    // A clash of names replaces the older entry, the same outcome as in index_build.
    reg_desc_table_entry **slot = index_slot(index, desc->name);
    if (!*slot) index->used++;
    *slot = desc;
}

} // namespace

// Register file entries keep plain pointers to these descriptions, so UnDefine_Registers has to
// run before this. The table ends up empty, with neither list nor index.
void QUIT_rdt(reg_desc_table *table)
{
    if (!table) return;
    // Goes first because the index points at the entries freed below.
    index_free(table);
    while (reg_desc_table_entry *desc = table->head) {
        table->head = desc->next;
        if (desc->name) FORGET_STRING(desc->name);
        QUARN_FREE(desc);
    }
}

// Ignores case and returns null for an unknown name. The first call on a table with entries also
// builds the index, so even a look-up may change the table.
reg_desc_table_entry *Find_Register_Table_Entry_By_Name(reg_desc_table *table, const char *name)
{
    if (!table || !name) return nullptr;
    // When the index cannot be built for lack of memory, the list walk below gives the same answer
    // more slowly.
    if (table->by_name || (table->head && index_build(table))) return *index_slot(table->by_name, name);
    for (reg_desc_table_entry *desc = table->head; desc; desc = desc->next)
        if (desc->name && strcasecmp(desc->name, name) == 0) return desc;
    return nullptr;
}

// Returns the description shared by all registers of that name in the table, creating it on first
// use; null when out of memory. A repeat definition never adds a second entry.
reg_desc_table_entry *Register_Table_Entry(reg_desc_table *table, const char *name, int32_t reg_type,
                                           int32_t size, int32_t index, int32_t scope, int32_t offset)
{
    reg_desc_table_entry *desc = Find_Register_Table_Entry_By_Name(table, name);
    if (desc) {
        // The usual case for the second and later threads of a processor. On a mismatch the new
        // size, kind and index overwrite the old ones, which also changes how entries already
        // bound to this description are treated; scope, offset, mask and power level stay.
        if (desc->reg_type == reg_type && desc->size == size && desc->index == index) return desc;
        sim_warning(2, "Register %s has two definitions:", name);
        sim_warning(2, "\tsize %d, reg_type %d, index %d", desc->size, desc->reg_type, desc->index);
        sim_warning(2, "\tsize %d, reg_type %d, index %d", size, reg_type, index);
    } else {
        desc = QUARN_ZALLOC(1, reg_desc_table_entry);
        if (!desc) return nullptr;
        desc->name = REMEMBER_STRING(name);
        desc->scope = scope;
        desc->offset = offset;
        desc->special = scope == REG_SCOPE_OTHER;
        desc->power_level = POWER_OFF;
        // All bits count as implemented until Define_Register stores the configured mask.
        desc->mask = ~0ull;
        // Linked into the list before it is indexed: if index_add has to drop the index, the list
        // is the only place the entry can still be found.
        desc->next = table->head;
        table->head = desc;
        index_add(table, desc);
    }
    desc->size = size;
    desc->reg_type = reg_type;
    desc->index = index;
    return desc;
}

// An unknown name yields null without a warning, so callers may name registers that this table
// lacks.
reg_desc_table_entry *make_register_special(reg_desc_table *table, const char *name)
{
    reg_desc_table_entry *desc = Find_Register_Table_Entry_By_Name(table, name);
    if (desc) desc->special = 1;
    return desc;
}

// Walks the file in definition order, so the earliest entry of a repeated name wins. The cost
// grows with the number of registers, unlike an indexed description look-up.
Register_File_Entry *Search_Register_File(Register_File *file, const char *name)
{
    if (!file || !name) return nullptr;
    for (int32_t i = 0; i < file->count; i++) {
        reg_desc_table_entry *desc = file->entries[i].desc;
        if (desc && desc->name && strcasecmp(desc->name, name) == 0) return &file->entries[i];
    }
    return nullptr;
}

// Tries the thread's own file, then the shared processor, then the thread's processor, then the
// machine. The order matters: a name in both thread and processor files resolves to the thread's
// register.
Register_File_Entry *Find_Register_By_Name(ThreadState *thread, const char *name)
{
    if (!thread || !name || !*name) return nullptr;
    if (Register_File_Entry *entry = Search_Register_File(thread->register_file, name)) return entry;
    if (ProcessorState *partition = thread->shared_processor) {
        Register_File_Entry *entry = Search_Register_File(partition->register_file, name);
        // Only registers re-scoped by LPAR_CORRECT_RTI are taken from the shared processor; other
        // names found there are ignored, and the search goes on in the thread's own processor.
        if (entry && entry->partition) return entry;
    }
    if (ProcessorState *core = thread->processor)
        if (Register_File_Entry *entry = Search_Register_File(core->register_file, name)) return entry;
    return Search_Register_File(MachineAccess_RegisterFile(thread->machine), name);
}

// ---- definition ----

namespace
{

// Links a slot to its entry and clears its value, by the form the kind code gives.
void bind_slot(int32_t reg_type, void *slot, Register_File_Entry *entry, const char *name)
{
    // The kind code alone decides the layout written through the untyped slot pointer, so a wrong
    // code would overwrite neighbouring fields. The configured initial value is not applied here.
    switch (reg_type) {
    case REG_TYPE_REG32:
    case REG_TYPE_PERF_COUNTER: {
        Reg32 *reg = (Reg32 *)slot;
        // The back link lets code holding just the register reach its entry, as LPAR_CORRECT_RTI
        // does. Entries sit in the file's own array and do not move, so the link holds until the
        // file is quit.
        reg->rfe = entry;
        reg->value = 0;
        break;
    }
    case REG_TYPE_REG64:
    case REG_TYPE_REG:
    case REG_TYPE_FPREG:
    case REG_TYPE_FPSCR: {
        Reg64 *reg = (Reg64 *)slot;
        reg->rfe = entry;
        reg->value = 0;
        break;
    }
    case REG_TYPE_REG128: {
        Reg128 *reg = (Reg128 *)slot;
        reg->rfe = entry;
        reg->value[0] = 0;
        reg->value[1] = 0;
        break;
    }
    // The slot is left as it was, neither linked nor cleared, yet Define_Register still adds the
    // entry.
    default:
        sim_warning(2, "Not handling complete initialization for %s", name);
        break;
    }
}

// The integer value of "processor/<kind>/<name>" in the configuration, if there is one; *bad is
// set where the key holds a text that is no number (the converter has warned of it).
bool configured_value(PropertyList *list, const char *kind, const char *name, uint64_t *value, bool *bad)
{
    if (!list) return false;
    // "processor/<kind>/<name>", put together without a formatter: every register definition
    // asks twice.
    static const char prefix[] = "processor/";
    // Room for 63 characters and the terminator. "processor/" takes 10, "initial" 7 and the slash
    // 1, which leaves 45 for the name; under "mask" it is 48.
    char key[64];
    size_t kind_length = strlen(kind), name_length = strlen(name);
    // sizeof counts the prefix's terminator, hence the - 1; the + 1 is the slash between kind and
    // name.
    size_t length = sizeof prefix - 1 + kind_length + 1 + name_length;
    // A key that does not fit names nothing (its cut text could name another register).
    if (length >= sizeof key) return false;
    char *end = (char *)memcpy(key, prefix, sizeof prefix - 1) + sizeof prefix - 1;
    end = (char *)memcpy(end, kind, kind_length) + kind_length;
    *end++ = '/';
    // The extra byte copies the name's terminator, which ends the whole key.
    memcpy(end, name, name_length + 1);
    const char *text = PropertyList__GetString(list, key);
    if (convert_plist_int(key, text, value)) return true;
    // A key that is simply absent does not count as bad, so its absence can be remembered on the
    // description.
    if (text) *bad = true;
    return false;
}

// The register's configured mask and initial value: read for the description's first definition
// from this list, taken from the description after that. A text that is no number is read (and
// warned of) at every definition, as before.
void configured_mask_and_initial(reg_desc_table_entry *desc, PropertyList *list, const char *name,
                                 bool *has_mask, uint64_t *mask, bool *has_initial, uint64_t *initial)
{
    // With eight threads, GPR0 asks the configuration once and the other seven definitions reuse
    // the answer. The match is on the list's address, so a value changed in the same list
    // afterwards is not seen by later definitions.
    if (list && desc->config_list == list) {
        *has_mask = desc->config_has_mask;
        *mask = desc->config_mask;
        *has_initial = desc->config_has_initial;
        *initial = desc->config_initial;
        return;
    }
    // One flag serves both look-ups: a bad mask also keeps a good initial value from being
    // remembered, and both are read again next time.
    bool bad = false;
    *has_mask = configured_value(list, "mask", name, mask, &bad);
    *has_initial = configured_value(list, "initial", name, initial, &bad);
    if (!list || bad) return;
    // Absent values are remembered too, through the two has flags, so registers without
    // configuration also skip the look-ups.
    desc->config_list = list;
    desc->config_has_mask = *has_mask;
    desc->config_mask = *mask;
    desc->config_has_initial = *has_initial;
    desc->config_initial = *initial;
}

} // namespace

// The first non-null of machine, core and thread picks the file, the description table and the
// scope; a thread given besides one of the others serves only as owner. Each call appends an
// entry, even for a name already present. When no description could be allocated, the entry is
// returned without one, and it has no accessors.
Register_File_Entry *Define_Register(GenericMachine *machine, ProcessorState *core, ThreadState *thread,
                                     const char *name, int32_t reg_type, int32_t index, int32_t size,
                                     void *slot, RegGenericRead generic_read, RegGenericWrite generic_write,
                                     RegCookedFn cooked_get, RegCookedFn cooked_set)
{
    Register_File *file = nullptr;
    reg_desc_table *table = nullptr;
    const void *owner_record = nullptr;
    ThreadState *owner = thread;
    int32_t scope;
    if (machine) {
        scope = REG_SCOPE_MACHINE;
        MachineAccess_MakeRegisterFile(machine);
        file = MachineAccess_RegisterFile(machine);
        table = MachineAccess_RegisterDescriptions(machine);
        owner_record = machine;
    } else if (core) {
        scope = REG_SCOPE_CORE;
        file = core->register_file;
        table = &core->register_descriptions;
        owner_record = core;
    } else if (thread) {
        scope = REG_SCOPE_THREAD;
        file = thread->register_file;
        // Thread registers are described in the processor's table, which is how its threads share
        // one mask, power level and accessor set per name.
        core = thread->processor;
        table = core ? &core->register_descriptions : nullptr;
        owner_record = thread;
    } else {
        sim_panic("Assert : %s at line %d, file %s", "M || PS || T", __LINE__, __FILE__);
    }
    // A thread without a processor has no description table and ends up here.
    if (!file || !table) sim_panic("Assert : %s at line %d, file %s", "file && table", __LINE__, __FILE__);
    // Cooked accessors are called with this thread, so a register defined without one borrows the
    // first thread available.
    if (!owner)
        owner = core && core->num_threads && core->threads ? &core->threads[0]
                                                           : MachineAccess_FirstThread(machine);
    // Needed only to reach the configuration; it comes after the scope was chosen and does not
    // alter it.
    if (!machine) machine = core ? core->machine : thread->machine;

    int32_t position = file->count;
    // Checked before the entry is touched, so a full file is not written past its limit.
    if (position + 1 > REGISTER_FILE_LIMIT)
        sim_panic("More registers than space: %d < %d", REGISTER_FILE_CAPACITY, position + 1);
    Register_File_Entry *entry = &file->entries[position];
    memset(entry, 0, sizeof *entry);
    entry->index = position;
    entry->scope = scope;
    entry->access_kind = REG_ACCESS_DEFINED;
    file->count = position + 1;

    // Done before the description is made, so the slot is linked and cleared even if that
    // allocation fails.
    bind_slot(reg_type, slot, entry, name);

    // Distance in bytes from the owner's record. The description keeps the one from its first
    // definition, and Print_Register_Table shows it.
    int32_t offset = (int32_t)((const char *)slot - (const char *)owner_record);
    reg_desc_table_entry *desc = Register_Table_Entry(table, name, reg_type, size, index, scope, offset);
    entry->desc = desc;
    entry->slot = slot;
    entry->owner = owner;
    if (!desc) return entry;
    // These sit on the shared description, so the latest definition of a name sets the accessors
    // for every entry bound to it, earlier ones included.
    desc->generic_read = generic_read;
    desc->generic_write = generic_write;
    desc->cooked_get = cooked_get;
    desc->cooked_set = cooked_set;

    PropertyList *list = MachineAccess_PropertyList(machine);
    uint64_t mask = ~0ull, initial = 0;
    bool has_mask = false, has_initial = false;
    configured_mask_and_initial(desc, list, name, &has_mask, &mask, &has_initial, &initial);
    // Discards whatever a failed look-up may have left behind, so no configured mask means all
    // bits implemented.
    if (!has_mask) mask = ~0ull;
    desc->mask = mask;
    if (has_initial) {
        // Initial 0xF0 with mask 0x3C leaves 0xC0 outside the mask and is warned of. The value is
        // stored uncut all the same; any masking is up to the register's write accessor.
        if (initial & ~mask)
            sim_warning(2,
                        "register %s has initial value 0x%016lX but implemented bits 0x%016lX (unimplemented "
                        "bits are non-zero 0x%016lX)",
                        name, (unsigned long)initial, (unsigned long)mask, (unsigned long)(initial & ~mask));
    } else {
        initial = 0;
    }
    // Only recorded. The slot stays zero until reset_register_to_initial_value writes this value.
    desc->initial = initial;
    return entry;
}

void Define_Machine_Registers(GenericMachine *) {}

// ---- generic by-name accessors ----

int Read_Register_Reg32(Register_File_Entry *entry, void *value)
{
    // Notes on the entry that it was reached by name; the matching write leaves this field alone.
    entry->access_kind = REG_ACCESS_FILE;
    uint32_t v;
    // A cooked getter takes precedence over the stored value and gets the entry's owner, so for a
    // processor register it sees that thread and not the caller's.
    if (entry->desc && entry->desc->cooked_get)
        v = ((RegCookedGet32)entry->desc->cooked_get)(entry->owner, REG_ACCESS_FILE);
    else
        v = ((Reg32 *)entry->slot)->value;
    // Copied byte by byte because the caller's buffer is untyped and may be unaligned; it must
    // hold 4 bytes.
    memcpy(value, &v, sizeof v);
    return 2;
}

void Write_Register_Reg32(Register_File_Entry *entry, const void *value, const void *)
{
    uint32_t v;
    memcpy(&v, value, sizeof v);
    // The cooked setter receives the value unmasked, and the caller's mask argument is ignored on
    // both paths.
    if (entry->desc && entry->desc->cooked_set) {
        ((RegCookedSet32)entry->desc->cooked_set)(entry->owner, v, REG_ACCESS_FILE);
    } else {
        Reg32 *reg = (Reg32 *)entry->slot;
        // With mask 0x0000FFFF, writing 0x12345678 stores 0x00005678; unimplemented bits become
        // zero and do not keep their old value.
        reg->value = v & (uint32_t)Register_Entry_Mask(entry);
        reg->written = 1;
    }
}

// Same course as the 32-bit reader, but the caller's buffer must hold 8 bytes.
int Read_Register_Reg64(Register_File_Entry *entry, void *value)
{
    entry->access_kind = REG_ACCESS_FILE;
    uint64_t v;
    if (entry->desc && entry->desc->cooked_get)
        v = ((RegCookedGet64)entry->desc->cooked_get)(entry->owner, REG_ACCESS_FILE);
    else
        v = ((Reg64 *)entry->slot)->value;
    memcpy(value, &v, sizeof v);
    return 2;
}

void Write_Register_Reg64(Register_File_Entry *entry, const void *value, const void *)
{
    uint64_t v;
    memcpy(&v, value, sizeof v);
    // As in the 32-bit writer, only the raw path below applies the mask and sets the written flag.
    if (entry->desc && entry->desc->cooked_set) {
        ((RegCookedSet64)entry->desc->cooked_set)(entry->owner, v, REG_ACCESS_FILE);
    } else {
        Reg64 *reg = (Reg64 *)entry->slot;
        reg->value = v & Register_Entry_Mask(entry);
        reg->written = 1;
    }
}

// Goes straight to the slot: cooked functions are not consulted and the access kind is not noted.
int Read_Register_GPR(Register_File_Entry *entry, void *value)
{
    memcpy(value, &((Reg64 *)entry->slot)->value, sizeof(uint64_t));
    return 2;
}

// Applies no mask and leaves the written flag alone, so a mask configured for a GPR has no effect
// here.
void Write_Register_GPR(Register_File_Entry *entry, const void *value, const void *)
{
    memcpy(&((Reg64 *)entry->slot)->value, value, sizeof(uint64_t));
}

// Reads the slot directly even though the FPSCR definition also records cooked functions.
int Read_Register_FPSCR(Register_File_Entry *entry, void *value)
{
    memcpy(value, &((Reg64 *)entry->slot)->value, sizeof(uint64_t));
    return 2;
}

// Masks like the general 64-bit writer but skips the cooked setter and does not set the written
// flag.
void Write_Register_FPSCR(Register_File_Entry *entry, const void *value, const void *)
{
    uint64_t v;
    memcpy(&v, value, sizeof v);
    ((Reg64 *)entry->slot)->value = v & Register_Entry_Mask(entry);
}

int Read_Register_VSR(Register_File_Entry *entry, void *value)
{
    memcpy(value, ((Reg128 *)entry->slot)->value, 16);
    return 2;
}

// Replaces all 16 bytes whatever mask the caller passes.
void Write_Register_VSR(Register_File_Entry *entry, const void *value, const void *)
{
    memcpy(((Reg128 *)entry->slot)->value, value, 16);
}

int Read_Register_VMX(Register_File_Entry *entry, void *value)
{
    return Read_Register_VSR(entry, value);
}

void Write_Register_VMX(Register_File_Entry *entry, const void *value, const void *mask)
{
    Write_Register_VSR(entry, value, mask);
}

// Copies from the very start of the slot and not from a value field located by type.
int Read_Register_Word(Register_File_Entry *entry, void *value)
{
    memcpy(value, entry->slot, sizeof(uint64_t));
    return 2;
}

void Write_Register_Word(Register_File_Entry *entry, const void *value, const void *)
{
    memcpy(entry->slot, value, sizeof(uint64_t));
}

int Read_Register_SLBE(Register_File_Entry *entry, void *value)
{
    memcpy(value, &((Reg64 *)entry->slot)->value, sizeof(uint64_t));
    return 2;
}

// Besides the register word, keeps the decoded fields of the SLB entry in step; writing the word
// alone would leave them describing the old entry.
void Write_Register_SLBE(Register_File_Entry *entry, const void *value, const void *)
{
    uint64_t v;
    memcpy(&v, value, sizeof v);
    // Works only for a slot that is the SLBE member of an SLB record, as Define_Thread_Registers
    // binds it.
    SLB *slb = (SLB *)((char *)entry->slot - offsetof(SLB, SLBE));
    // Clears the low 28 bits, which leaves a 256 MB boundary. For 0xC000000008000005 the base is
    // 0xC000000000000000, bit 27 gives valid = 1, and the stored word is 0xC000000008000000.
    slb->esid_base = v & ~0xFFFFFFFull;
    slb->valid = (uint8_t)((v >> 27) & 1);
    // This mask is one bit shorter than the one for the base, so the valid bit stays in the stored
    // word and a later read returns it.
    slb->SLBE.value = v & ~0x7FFFFFFull;
}

int Read_Register_SLBV(Register_File_Entry *entry, void *value)
{
    memcpy(value, &((Reg64 *)entry->slot)->value, sizeof(uint64_t));
    return 2;
}

void Write_Register_SLBV(Register_File_Entry *entry, const void *value, const void *)
{
    uint64_t v;
    memcpy(&v, value, sizeof v);
    // Hands the whole SLB entry to the setter instead of storing to the slot, so the slot must be
    // the SLBV member of an SLB record.
    SLB_Set_VSID_Word((SLB *)((char *)entry->slot - offsetof(SLB, SLBV)), v);
}

int Read_Register_CR(Register_File_Entry *entry, void *value)
{
    memcpy(value, &((Reg32 *)entry->slot)->value, sizeof(uint32_t));
    return 2;
}

void Write_Register_CR(Register_File_Entry *entry, const void *value, const void *)
{
    uint32_t v;
    memcpy(&v, value, sizeof v);
    ((Reg32 *)entry->slot)->value = v & (uint32_t)Register_Entry_Mask(entry);
}

// Reads a register of 4 or 8 bytes into low and leaves high at zero. The result is 0 on failure,
// otherwise what the register's reader returned. Without a description or reader, both outputs are
// left untouched.
int Read_Register_into_RegValue(Register_File_Entry *entry, uint64_t *low, uint64_t *high)
{
    reg_desc_table_entry *desc = entry ? entry->desc : nullptr;
    if (!desc || !desc->generic_read) return 0;
    *low = 0;
    *high = 0;
    if (desc->size == 4) {
        // A 4-byte reader fills only half of a 64-bit word, so it gets a variable of its own size,
        // and widening clears the upper half.
        uint32_t v = 0;
        int result = desc->generic_read(entry, &v);
        *low = v;
        return result;
    }
    if (desc->size == 8) return desc->generic_read(entry, low);
    // Any size other than 4 or 8 ends here, with both outputs already zero.
    sim_warning(2, "trying to read 16-bytes into RegValue: %s", desc->name ? desc->name : "");
    return 0;
}

void Mark_Register_As_Known(Register_File_Entry *) {}

int Register_is_Known(Register_File_Entry *)
{
    // Mark_Register_As_Known does nothing, so the answer does not depend on it.
    return 1;
}

int Wolk_Reg_Init(void)
{
    return 0;
}

void Set_Wolk_Reg_Init(int) {}

// ---- power levels ----

void Set_Register_Required_Power_Level(reg_desc_table *table, const char *name, int32_t level)
{
    reg_desc_table_entry *desc = Find_Register_Table_Entry_By_Name(table, name);
    if (!desc) {
        sim_warning(2, "attempt to set power level for unknown name: %s", name ? name : "");
        return;
    }
    // The level belongs to the shared description, so it applies to that register in every thread
    // of the processor.
    desc->power_level = level;
}

int32_t Get_Register_Required_Power_Level(reg_desc_table *table, const char *name)
{
    reg_desc_table_entry *desc = Find_Register_Table_Entry_By_Name(table, name);
    if (!desc) {
        sim_warning(2, "attempt to get power level for unknown name: %s", name ? name : "");
        // An unknown name gets an ordinary level back, so only the warning tells it from a
        // register set to that level.
        return POWER_ACTIVE;
    }
    return desc->power_level;
}

// A thread that is null or has no processor gives a null table, which ends in the unknown-name
// warning and not in a crash.
extern "C" void LIBSIM__Set_Register_Power_Level(ThreadState *thread, const char *name, int32_t level)
{
    Set_Register_Required_Power_Level(
        thread && thread->processor ? &thread->processor->register_descriptions : nullptr, name, level);
}

extern "C" int32_t LIBSIM__Get_Register_Power_Level(ThreadState *thread, const char *name)
{
    return Get_Register_Required_Power_Level(
        thread && thread->processor ? &thread->processor->register_descriptions : nullptr, name);
}

// Writes through the register's own accessor, so a cooked setter runs as it would for a write by
// name. Entries without a description or writer are skipped silently.
void reset_register_to_initial_value(Register_File_Entry *entry)
{
    reg_desc_table_entry *desc = entry ? entry->desc : nullptr;
    if (!desc || !desc->generic_write) return;
    // Each case passes buffers of the width its writer copies; a narrower one would be read past
    // its end.
    switch (desc->reg_type) {
    case REG_TYPE_REG32: {
        uint32_t value = (uint32_t)desc->initial, mask = ~0u;
        desc->generic_write(entry, &value, &mask);
        break;
    }
    case REG_TYPE_REG64: {
        uint64_t value = desc->initial, mask = ~0ull;
        desc->generic_write(entry, &value, &mask);
        break;
    }
    case REG_TYPE_REG128: {
        // Wide registers go back to zero; the configured initial value is not used for them.
        uint8_t value[16] = {}, mask[16] = {};
        int32_t size = desc->size < 0 ? 0 : desc->size > 16 ? 16 : desc->size;
        // Marks the last size bytes: size 16 covers the whole mask, size 8 sets bytes 8 to 15. The
        // size is limited to 0 through 16 first, to stay inside the array.
        memset(mask + 16 - size, 0xFF, (size_t)size);
        desc->generic_write(entry, value, mask);
        break;
    }
    // Kinds that bind_slot accepts, such as performance counters, can still land here; they keep
    // their value.
    default:
        sim_warning(2, "trying to lose state of unknown register type");
        break;
    }
}

namespace
{

void lose_state(Register_File *file, int32_t level)
{
    if (!file) return;
    for (int32_t i = 0; i < file->count; i++) {
        Register_File_Entry *entry = &file->entries[i];
        // Resets registers whose level is at or above the new one: going to level 2 would clear
        // those at 2 and 3 and keep those at 1.
        if (entry->desc && entry->desc->power_level >= level) reset_register_to_initial_value(entry);
    }
}

} // namespace

// Resets the threads' registers first, then the processor's own. POWER_ACTIVE changes nothing, and
// nothing here saves the lost values for a later return to it.
void Lower_Processor_Power_Level(ProcessorState *core, int32_t level)
{
    if (!core || level == POWER_ACTIVE) return;
    for (uint32_t i = 0; core->threads && i < core->num_threads; i++)
        lose_state(core->threads[i].register_file, level);
    lose_state(core->register_file, level);
}

// ---- alternative SPR handlers ----

reg_desc_table_entry *SPR_Get_ValidRtde(ProcessorState *core, int32_t spr)
{
    spr_table_entry *row = Index_SPR_Table(core, spr);
    if (!row) return nullptr;
    // Gives an undefined SPR a placeholder definition, so that a handler can be attached to it:
    // number 999 becomes "bogus_spr_999".
    if (!row->valid) {
        // The 10 fixed characters, at most 11 for the number and the terminator fit in 32 bytes.
        char name[32];
        snprintf(name, sizeof name, "bogus_spr_%d", spr);
        Define_SPR(core, spr, 0, name, 8, nullptr, SPR_LEVEL_ANY, nullptr, SPR_LEVEL_ANY, nullptr, nullptr);
    }
    // Looks at the row fetched before Define_SPR ran, so it depends on that call filling the row
    // in place.
    if (!row->rdte) {
        sim_error("SPR_Get_ValidRtde: internal error.  spre->rdte should not be NULL here!");
        return nullptr;
    }
    if (!row->valid) sim_error("SPR_Get_ValidRtde: spre is invalid for %d (should not be the case)", spr);
    return row->rdte;
}

// Returns 1 when the handler is stored and 0 when the SPR has no description. A later call
// replaces the earlier handler, and a null function switches it off, because
// call_alternative_read_spr tests for that.
int Register_Alternative_Read_SPR(ProcessorState *core, int32_t spr, RegAlternativeRead function, void *data)
{
    reg_desc_table_entry *desc = SPR_Get_ValidRtde(core, spr);
    if (!desc) {
        sim_warning(2, "Register_Alternative_Read_SPR number %d is not a known spr for %s", spr,
                    core && core->name ? core->name : "");
        return 0;
    }
    desc->alternative_read_spr = function;
    // Stored as a bare pointer and handed back at each call, so it must outlive the registration.
    desc->alternative_read_data = data;
    SIM_INFO("Register_Alternative_Read_SPR (%d): rdte->alternative_read_spr = <%p>", spr, (void *)function);
    return 1;
}

int Register_Alternative_Write_SPR(ProcessorState *core, int32_t spr, RegAlternativeWrite function,
                                   void *data)
{
    reg_desc_table_entry *desc = SPR_Get_ValidRtde(core, spr);
    if (!desc) {
        sim_warning(2, "Register_Alternative_Write_SPR number %d is not a known spr for %s", spr,
                    core && core->name ? core->name : "");
        return 0;
    }
    // Kept apart from the read handler, so an SPR may have either one alone. Being on the shared
    // description, it serves all threads of the processor.
    desc->alternative_write_spr = function;
    desc->alternative_write_data = data;
    SIM_INFO("Register_Alternative_Write_SPR (%d): rdte->alternative_write_spr = <%p>", spr,
             (void *)function);
    return 1;
}

// Returns 0 without a handler, which looks the same as a handler that read zero; a caller that
// must tell them apart has to test the description first.
uint64_t call_alternative_read_spr(reg_desc_table_entry *desc, ThreadState *thread, uint32_t kind)
{
    if (!desc || !desc->alternative_read_spr) return 0;
    // The description's index is passed as the register number, so one handler can serve several
    // registers.
    return desc->alternative_read_spr(desc->alternative_read_data, thread, desc->index, kind);
}

void call_alternative_write_spr(reg_desc_table_entry *desc, ThreadState *thread, uint64_t value,
                                uint32_t kind)
{
    // Without a handler the value is dropped and nothing is reported.
    if (!desc || !desc->alternative_write_spr) return;
    desc->alternative_write_spr(desc->alternative_write_data, thread, desc->index, value, kind);
}

// ---- partitions ----

void LPAR_CORRECT_RTI(ProcessorState *core, ThreadState *thread)
{
    // Run this after the processor's registers are defined: it reaches the entries through the
    // back links that bind_slot sets, and skips registers not yet bound.
    if (!core) return;
    Register_File_Entry *entries[] = {
        core->PVR.rfe,  core->TB.rfe,   core->TBL.rfe,   core->TBU.rfe,   core->PMCR.rfe, core->SDR1.rfe,
        core->HDEC.rfe, core->RMOR.rfe, core->PCR.rfe,   core->LPIDR.rfe, core->AMOR.rfe, core->DPDES.rfe,
        core->RPR.rfe,  core->VTB.rfe,  core->LDBAR.rfe, core->PMMAR.rfe, core->MPPR.rfe,
    };
    for (Register_File_Entry *entry : entries) {
        if (!entry) continue;
        // From here on, by-name access runs these registers' cooked functions with the given
        // thread as context.
        entry->owner = thread;
        entry->scope = REG_SCOPE_PARTITION;
        // This flag is what lets Find_Register_By_Name accept the entry for threads that use this
        // processor as their shared one.
        entry->partition = 1;
    }
}

void Switch_LPAR_Mode_Multi_To_1(ProcessorState *core)
{
    if (!core) return;
    for (uint32_t i = 0; core->threads && i < core->num_threads; i++) {
        // With a single partition a thread's number in it equals its position on the processor.
        core->threads[i].thread_id_in_partition = (int32_t)i;
        // Makes the partition step of Find_Register_By_Name search this same processor's file.
        core->threads[i].shared_processor = core;
    }
    core->partition_count = 1;
    // Stored directly, past any cooked setter and mask, so the written flag has to be set by hand
    // as the raw writer would do.
    core->HID0.value = 0;
    core->HID0.written = 1;
}

// ---- listing ----

const char *Register_Scope_Name(int32_t scope)
{
    // The position is the scope code, so the order must follow the codes; a new scope needs a name
    // here and a higher bound below.
    static const char *const names[] = {"Other", "M", "PS", "T", "PS_LPAR"};
    return scope >= 0 && scope <= 4 ? names[scope] : "unknown";
}

const char *Register_Type_Name(int32_t reg_type)
{
    // Indexed by kind code, 0 through 15: code 7 gives "Reg". Inserting a name in the middle would
    // shift all that follow.
    static const char *const names[] = {
        "Reg32",     "Reg64",    "Reg128",    "Reg256",        "TLB_RESERVE", "TLBE",  "RESRV",
        "Reg",       "FPReg",    "FPSCR_Reg", "PerfCounter_t", "IERAT",       "DERAT", "ERAT_ROUND_ROBIN",
        "WATCHLOST", "Watch_Reg"};
    return reg_type >= 0 && reg_type <= 15 ? names[reg_type] : "unknown";
}

void Print_Register_Table(reg_desc_table *table)
{
    if (!table) return;
    // Prints the newest description first, since new ones are put at the head.
    for (reg_desc_table_entry *desc = table->head; desc; desc = desc->next)
        SIM_PRINT("%10s \tsize %4d type %s offset %d in %s\n", desc->name ? desc->name : "", desc->size,
                  Register_Type_Name(desc->reg_type), desc->offset, Register_Scope_Name(desc->scope));
}

// ---- register-trigger lists ----

void Reg_Trigger_List_Clear(Reg_Trigger_List *list)
{
    // Frees the nodes but not their data, which makes it right for an enabled list, whose data
    // belongs to the full list.
    if (!list) return;
    while (Reg_Trigger_Node *node = list->head) {
        list->head = node->next;
        QUARN_FREE(node);
    }
    list->tail = nullptr;
    list->count = 0;
}

void Reg_Trigger_List_Free(Reg_Trigger_List *list, Reg_Trigger_List *enabled)
{
    // The enabled nodes go first, while the data they point at still exists; after this no enabled
    // node can lead to freed data.
    Reg_Trigger_List_Clear(enabled);
    if (!list) return;
    while (Reg_Trigger_Node *node = list->head) {
        list->head = node->next;
        QUARN_FREE(node->data);
        QUARN_FREE(node);
    }
    list->tail = nullptr;
    list->count = 0;
}

void Reg_Trigger_List_Remove(Reg_Trigger_List *, Reg_Trigger_List *enabled, Reg_Trigger_Node *node)
{
    // A node whose data is already null has been removed before, so a repeated call does nothing.
    if (!node || !node->data) return;
    if (enabled) {
        for (Reg_Trigger_Node *e = enabled->head; e; e = e->next) {
            // Enabled nodes are separate nodes, so the match is on the shared data pointer and not
            // on the node itself.
            if (e->data != node->data) continue;
            // Unlinking must mend head and tail as well: the head decides whether the register
            // counts as armed, so removing the last enabled trigger stops the firing.
            if (e->prev)
                e->prev->next = e->next;
            else
                enabled->head = e->next;
            if (e->next)
                e->next->prev = e->prev;
            else
                enabled->tail = e->prev;
            enabled->count--;
            QUARN_FREE(e);
            // Ends at the first match, which also keeps the loop from stepping on from the node
            // just freed. A trigger is therefore expected at most once in the enabled list.
            break;
        }
    }
    // Only after the enabled node is gone, or it would still point at freed data. The node itself
    // stays in the full list as a free slot, so the positions of the other triggers do not shift
    // and a later trigger can reuse it.
    QUARN_FREE(node->data);
    node->data = nullptr;
}
