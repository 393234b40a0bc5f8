// Memory maps, map lists and elements, memory clients and the physical access operations.
#include "memory/memory_map.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "kernel/fault.h"
#include "memory/hooks/page_tables.h"
#include "memory/memory_bus.h"
#include "memory/memory_region.h"
#include "memory/reservations.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instance_link.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/common.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/tcl_output.h"

// Routes physical addresses to the devices behind them. A map holds a list of elements, each an
// inclusive range with operations and an instance; an access finds its element by address, turns
// the address into an offset from the element's start and calls the operation. List order decides
// which of two overlapping elements answers. Each list also remembers its last hit, so code that
// links or unlinks elements must clear that pointer and raise MapList_Changes. Clients select the
// chip whose map an access goes through, and writes drop translations made from the old bytes.
MapList *MapList_Global_List = nullptr;

namespace
{

constexpr int DEBUG_CATEGORY_MEMORY_MAP = 78;
constexpr uint64_t PAGE_SIZE = 4096;

// The last byte of [address, address + length) within [address, end], without wrapping: an
// access whose last byte lies beyond the element, or beyond 2^64 - 1, does not fit.
inline bool access_fits(const MapListElement *element, uint64_t address, uint64_t length)
{
    // Comparing length - 1 with the room left avoids forming address + length, which could wrap.
    // In an element ending at 0x1FFF, address 0x1FFC leaves 3: a length of 4 fits, since 3 <= 3,
    // and a length of 5 does not.
    return length == 0 || length - 1 <= element->end - address;
}

// The last address of a range, clamped at 2^64 - 1.
inline uint64_t range_last(uint64_t address, uint64_t length)
{
    if (length == 0) return address;
    uint64_t last = address + (length - 1);
    // A wrapped sum shows as a last address below the first: 0xFFFFFFFFFFFFF000 with length 0x2000
    // comes to 0xFFF, and the clamp takes its place.
    return last < address ? UINT64_MAX : last;
}

MemoryMap *chip_map(MCM *chip)
{
    return chip && chip->mbus ? chip->mbus->memory_map : nullptr;
}

MapList *chip_map_list(MCM *chip)
{
    MemoryMap *map = chip_map(chip);
    return map ? map->map_list : nullptr;
}

void default_print(Tcl_Interp *interpreter, const char *format, const char *name, uint64_t start,
                   uint64_t end, const char *extra)
{
    SIM_TCLPRINT(interpreter, format, name, (unsigned long)start, (unsigned long)end, extra ? extra : "");
}

void quit_instance(MapListElement *element)
{
    // A duplicate element carries an instance that was handed in, not made for it, so the element
    // leaves it alone; quitting it here as well could release the same instance twice.
    if (!element->duplicate && element->ops && element->ops->quit) element->ops->quit(element->instance);
}

// Unlinks and frees every element of the list, quitting instances when asked.
void drop_elements(MapList *list, bool quit)
{
    // The remembered hit goes first, because it may point to one of the elements freed below.
    list->last_hit = nullptr;
    MapList_Changes++;
    while (MapListElement *element = list->first) {
        list->first = element->next;
        list->count--;
        element->owner = nullptr;
        if (quit) quit_instance(element);
        MLE_Free(element);
    }
    list->count = 0;
}

void drop_overflow(MapList *list, bool quit)
{
    if (MapListElement *overflow = list->overflow) {
        MapList_Changes++;
        list->overflow = nullptr;
        overflow->owner = nullptr;
        if (quit) quit_instance(overflow);
        MLE_Free(overflow);
    }
}

} // namespace

// Grows when an element is linked into or taken out of a list, the overflow element included. One
// count serves all lists, so a change in one map moves it for the others too. Enabling an element
// or marking it as a duplicate leaves it unchanged.
uint64_t MapList_Changes = 0;

// ---- maps ----

MemoryMap *MemMap_New(MCM *chip, const char *name)
{
    MemoryMap *map = QUARN_ZALLOC(1, MemoryMap);
    if (!map) sim_panic("Too many mapped devices");
    char text[512];
    if (!name) {
        snprintf(text, sizeof text, "MemoryMap for %s", chip && chip->name ? chip->name : "<null>");
        name = text;
    }
    map->mcm = chip;
    map->name = REMEMBER_STRING(name);
    map->map_list = MapList_Init(name);
    map->page_table = ipt_new(chip);
    map->segment_table = segtab_new();
    return map;
}

// With distributed_smp set, each chip has its own map, found again through its bus. Otherwise the
// machine's maps are shared: once there is one, the head of the machine's chain is returned and
// nothing is made.
MemoryMap *MemMap_Create(MCM *chip)
{
    if (!chip) return nullptr;
    GenericMachine *machine = chip->machine;
    if (machine && machine->distributed_smp) {
        if (MemoryMap *map = chip_map(chip)) return map;
    } else if (machine && machine->memory_maps) {
        return machine->memory_maps;
    }
    MemoryMap *map = MemMap_New(chip, nullptr);
    if (chip->mbus) chip->mbus->memory_map = map;
    if (machine) {
        map->next = machine->memory_maps;
        machine->memory_maps = map;
    }
    // MemMap_New leaves the gate zeroed; it has to be set up before the gated fills can enter it.
    gate_init(&map->gate, machine ? machine->tsim : nullptr, 1);
    return map;
}

// Repeating a definition with the same name and range returns the existing instance and adds
// nothing. A name already used for another range, or an overlap with another element, gives a
// warning, and the new element is still added. An instance passed in is added as a duplicate,
// which the map will not quit; without one, the operations' init makes it.
void *MemMap_Define(MCM *chip, const char *name, MMAPIentry_s *ops, uint64_t start, uint64_t end,
                    void *instance)
{
    MapList *list = chip_map_list(chip);
    if (!list || !name) return nullptr;
    GenericMachine *machine = chip->machine;
    // In dataless mode a range is accepted only if it starts exactly where a memory region starts.
    // The high address bits give the region number: with a shift of 32, 0x200000000 is region 2.
    // Shifting a 64-bit value by 64 or more is undefined in C++, so such a shift counts as region
    // 0.
    if (memoryDataless && machine) {
        uint64_t shift = machine->memory_region_id_shift;
        uint64_t region = shift < 64 ? start >> shift : 0;
        if (region >= machine->memory_region_count || start != machine->memory_regions[region].start)
            return nullptr;
    }
    if (MapListElement *existing = MapList_SearchByName(list, name)) {
        if (existing->start == start && existing->end == end) return existing->instance;
        sim_warning(2,
                    "Duplicate device name already exists: %s: 0x%016lX to 0x%016lX and %s: 0x%016lX to "
                    "0x%016lX",
                    existing->name, (unsigned long)existing->start, (unsigned long)existing->end, name,
                    (unsigned long)start, (unsigned long)end);
    }
    // The name search above stops at the first element with that name. A result of 1 here reveals
    // a later element with both the same name and the same range.
    if (MapList_CheckForOverlap(list, name, start, end) == 1) {
        MapListElement *found = MapList_SearchByAddr(list, start);
        if (found && found->start == start && found->end == end) return found->instance;
    }
    if (instance) {
        Duplicate_in_MapList(list, name, ops, start, end, instance);
        return instance;
    }
    if (ops && ops->init)
        instance = ops->init(name, machine ? machine->property_list : nullptr, chip->link, start, end);
    Add_to_MapList(list, name, ops, start, end, instance);
    return instance;
}

void *MemMap_Define_Overflow(MapList *list, PropertyList *properties, const char *name, MMAPIentry_s *ops,
                             uint64_t start, uint64_t end)
{
    if (!list) return nullptr;
    void *instance = ops && ops->init ? ops->init(name, properties, nullptr, start, end) : nullptr;
    // The old overflow instance is quit only after the new one has been made. A list has a single
    // overflow element, kept outside the chain and its count, so name searches and overlap checks
    // do not see it.
    drop_overflow(list, true);
    MapListElement *element = New_Memory_Map_Entry(name, ops, start, end, instance, 0);
    element->owner = list;
    list->overflow = element;
    MapList_Changes++;
    return instance;
}

// Tests a whole group of windows before any is defined, so that a caller can refuse the group
// without undoing part of it. Unlike MapList_CheckForOverlap, which warns and goes on, the first
// conflict is reported as an error and ends the check with 0. Without a map, the windows are
// compared only with each other.
int MemMap_Windows_Are_Free(MCM *chip, const MemMapWindow *windows, int count)
{
    MapList *list = chip_map_list(chip);
    auto refuse = [](const char *previous, uint64_t start, uint64_t end, const MemMapWindow &window) {
        sim_error("Address overlap between previous %s (0x%016lX,0x%016lX) and new %s (0x%016lX,0x%016lX): "
                  "the window is refused",
                  previous, (unsigned long)start, (unsigned long)end, window.name,
                  (unsigned long)window.start, (unsigned long)window.end);
        return 0;
    };
    for (int i = 0; i < count; i++) {
        const MemMapWindow &window = windows[i];
        // An end computed past 2^64 - 1 wraps below the start: 0x2000 bytes from
        // 0xFFFFFFFFFFFFF000 would end at 0xFFF.
        if (window.end < window.start) {
            sim_error("%s (0x%016lX,0x%016lX) does not fit the address space: the window is refused",
                      window.name, (unsigned long)window.start, (unsigned long)window.end);
            return 0;
        }
        // Comparing with earlier windows alone covers each pair once. Inclusive ranges meet when
        // each starts no later than the other ends, so 0x1000 to 0x1FFF and 0x2000 to 0x2FFF are
        // free of each other.
        for (int j = 0; j < i; j++)
            if (window.start <= windows[j].end && window.end >= windows[j].start)
                return refuse(windows[j].name, windows[j].start, windows[j].end, window);
        for (MapListElement *e = list ? list->first : nullptr; e; e = e->next) {
            if (!e->enabled || window.start > e->end || window.end < e->start) continue;
            // An element with this very name and range is no conflict: MemMap_Define would answer
            // with its instance instead of adding a second one.
            if (e->start == window.start && e->end == window.end && strcmp(e->name, window.name) == 0)
                continue;
            return refuse(e->name, e->start, e->end, window);
        }
    }
    return 1;
}

void MemMap_Delete(MemoryMap *map, const char *name)
{
    MapListElement *element = map ? MapList_Delete_Element(map->map_list, name) : nullptr;
    if (!element) {
        sim_warning(2, "1: Delete undefined memory mapped region for %s", name ? name : "");
        return;
    }
    // The element is already off the list, so searches cannot reach it while its instance quits.
    // The quit needs the element's operations and instance, so it comes before the free.
    quit_instance(element);
    MLE_Free(element);
}

void MemMap_DeleteAll(MemoryMap *map)
{
    if (!map || !map->map_list) return;
    drop_elements(map->map_list, true);
    drop_overflow(map->map_list, true);
}

// Takes the map off the machine's chain before releasing what it holds. The list's elements are
// freed without quitting their instances; MemMap_DeleteAll does that and has to be called earlier
// where it is wanted.
void MemMap_DeleteMap(MemoryMap *map)
{
    if (!map) return;
    if (map->mcm && map->mcm->machine) {
        for (MemoryMap **link = &map->mcm->machine->memory_maps; *link; link = &(*link)->next) {
            if (*link == map) {
                *link = map->next;
                break;
            }
        }
    }
    MapList_Quit(map->map_list);
    ipt_free(map->page_table);
    segtab_free(map->segment_table);
    gate_cleanup(&map->gate);
    FORGET_STRING(map->name);
    QUARN_FREE(map);
}

MapListElement *MemMap_SearchByAddr(MemoryMap *map, uint64_t address)
{
    return map ? MapList_SearchByAddr(map->map_list, address) : nullptr;
}

int MemMap_ValidAddr(MemoryMap *map, uint64_t address)
{
    // The search falls back to the overflow element, so in a map that has one every address counts
    // as valid.
    return MemMap_SearchByAddr(map, address) != nullptr;
}

ipt *MemMap_GetIptForPA(MemoryMap *map, uint64_t address)
{
    return MemMap_SearchByAddr(map, address) ? map->page_table : nullptr;
}

MapListElement *MemMap_SearchByName(MemoryMap *map, const char *name)
{
    return map ? MapList_SearchByName(map->map_list, name) : nullptr;
}

// An unknown name gives 0, which is also a possible start address; MemMap_SearchByName tells the
// two cases apart.
uint64_t MemMap_StartByName(MemoryMap *map, const char *name)
{
    MapListElement *element = MemMap_SearchByName(map, name);
    return element ? element->start : 0;
}

uint64_t MemMap_EndByName(MemoryMap *map, const char *name)
{
    MapListElement *element = MemMap_SearchByName(map, name);
    return element ? element->end : 0;
}

void default_unmap_proc(void *, MCM *chip, const char *name)
{
    MemMap_Delete(chip_map(chip), name);
}

// ---- map lists and elements ----

MapList *MapList_Init(const char *name)
{
    MapList *list = QUARN_ZALLOC(1, MapList);
    if (!list) sim_panic("Too many mapped devices");
    list->name = REMEMBER_STRING(name ? name : "");
    list->next = MapList_Global_List;
    MapList_Global_List = list;
    return list;
}

// Keeps nested elements ahead of the ones that contain them, because the address search takes the
// first match. With RAM at 0 to 0xFFFF in the list, a device at 0x1000 to 0x1FFF lies inside it
// and is linked before it, while one at 0x20000 to 0x2FFFF goes behind. An element with exactly
// the range of an older one is also linked behind it, so the older one goes on answering.
void MapList_Add_Element(MapList *list, MapListElement *element)
{
    if (!list || !element) return;
    MapListElement **link = &list->first;
    for (MapListElement *e = list->first; e; link = &e->next, e = e->next) {
        bool inside = e->start < element->start && element->end <= e->end;
        bool ends_first = e->start >= element->start && element->end < e->end;
        if (inside || ends_first) break;
    }
    element->next = *link;
    *link = element;
    list->count++;
    element->owner = list;
    // The remembered element may contain the new one and would go on answering for the new range.
    list->last_hit = nullptr;
    MapList_Changes++;
}

MapListElement *MapList_First(MapList *list)
{
    return list ? list->first : nullptr;
}

MapListElement *MapList_SearchByAddr(MapList *list, uint64_t address)
{
    if (!list) return nullptr;
    // Searches may come from several host threads: the remembered element is one atomic word.
    MapListElement *hit = __atomic_load_n(&list->last_hit, __ATOMIC_RELAXED);
    if (hit && hit->start <= address && address <= hit->end) return hit;
    for (MapListElement *e = list->first; e; e = e->next) {
        if (e->start <= address && address <= e->end) {
            // An element that an earlier one overlaps must not be remembered. With a device at
            // 0x1000 to 0x1FFF nested in RAM at 0 to 0xFFFF, a search for 0x8000 finds RAM; if RAM
            // were kept as the last hit, the next search for 0x1000 would return it instead of the
            // device.
            bool shadowed = false;
            for (MapListElement *before = list->first; before != e; before = before->next)
                if (before->start <= e->end && e->start <= before->end) shadowed = true;
            __atomic_store_n(&list->last_hit, shadowed ? nullptr : e, __ATOMIC_RELAXED);
            return e;
        }
    }
    return list->overflow;
}

// Gives an element only when it is the single one touching the range; with two or more, none can
// answer for all of it and the result is null. The overflow element is considered when no other
// touches the range, and then only if its own range does.
MapListElement *MapList_SearchForUniqueByAddr(MapList *list, uint64_t address, uint64_t length)
{
    if (!list) return nullptr;
    uint64_t last = range_last(address, length);
    MapListElement *found = nullptr;
    int count = 0;
    for (MapListElement *e = list->first; e; e = e->next) {
        if (address <= e->end && last >= e->start) {
            found = e;
            if (++count > 1) return nullptr;
        }
    }
    if (count == 1) return found;
    MapListElement *overflow = list->overflow;
    if (overflow && address <= overflow->end && last >= overflow->start) return overflow;
    return nullptr;
}

MapListElement *MapList_SearchByName(MapList *list, const char *name)
{
    if (!list || !name) return nullptr;
    for (MapListElement *e = list->first; e; e = e->next)
        if (strcmp(e->name, name) == 0) return e;
    return nullptr;
}

// Only unlinks the first element of that name. The caller owns the result and has to free it or
// add it to a list again; the instance is untouched.
MapListElement *MapList_Delete_Element(MapList *list, const char *name)
{
    if (!list || !name) return nullptr;
    for (MapListElement **link = &list->first; *link; link = &(*link)->next) {
        MapListElement *e = *link;
        if (strcmp(e->name, name) == 0) {
            *link = e->next;
            e->next = nullptr;
            list->count--;
            list->last_hit = nullptr;
            MapList_Changes++;
            e->owner = nullptr;
            return e;
        }
    }
    return nullptr;
}

// A result of 1 means that there is no list or that an enabled element has the same name and
// range. Other overlaps are only warned about, one warning for each element met, and still give 0.
// Disabled elements are passed over.
int MapList_CheckForOverlap(MapList *list, const char *name, uint64_t start, uint64_t end)
{
    if (!list) return 1;
    for (MapListElement *e = list->first; e; e = e->next) {
        if (!e->enabled || start > e->end || end < e->start) continue;
        if (name && strcmp(e->name, name) == 0 && e->start == start && e->end == end) return 1;
        sim_warning(2,
                    "Address overlap between previous %s (0x%016lX,0x%016lX) and new %s (0x%016lX,0x%016lX)",
                    e->name, (unsigned long)e->start, (unsigned long)e->end, name ? name : "",
                    (unsigned long)start, (unsigned long)end);
    }
    return 0;
}

void MapList_Quit(MapList *list)
{
    if (!list) return;
    if (list->count > 0) {
        sim_warning(2, "deleting non-empty maplist: %s", list->name);
        MapList_Print(list);
    }
    // The elements are freed but their instances are not quit. MapList_Quit_All is the call that
    // quits them, and it leaves the list itself in place.
    drop_elements(list, false);
    drop_overflow(list, false);
    MapList **link = &MapList_Global_List;
    while (*link && *link != list)
        link = &(*link)->next;
    if (*link)
        *link = list->next;
    else
        sim_error("maplist '%s' missing from global map list", list->name);
    FORGET_STRING(list->name);
    QUARN_FREE(list);
}

void MapList_Quit_All(MapList *list)
{
    if (!list) return;
    while (list->first) {
        // The name is taken from the head and the search starts there, so it finds that same
        // element and each round shortens the list by one.
        MapListElement *element = MapList_Delete_Element(list, list->first->name);
        quit_instance(element);
        MLE_Free(element);
    }
    drop_overflow(list, true);
}

// Empties the chain without quitting instances; the overflow element stays.
void MapList_Clear(MapList *list)
{
    if (!list) return;
    drop_elements(list, false);
}

// Unlike MemMap_Define, this looks for neither an earlier definition nor an overlap. An instance
// passed in is not marked as a duplicate either, so the list quits it along with its element.
void *MapList_Define(MapList *list, PropertyList *properties, const char *name, MMAPIentry_s *ops,
                     uint64_t start, uint64_t end, void *instance)
{
    if (!list) return nullptr;
    if (!instance && ops && ops->init) instance = ops->init(name, properties, nullptr, start, end);
    Add_to_MapList(list, name, ops, start, end, instance);
    if (get_debug_flag(DEBUG_CATEGORY_MEMORY_MAP) > 0) MapList_Print(list);
    return instance;
}

MapListElement *New_Memory_Map_Entry(const char *name, MMAPIentry_s *ops, uint64_t start, uint64_t end,
                                     void *instance, int duplicate)
{
    MapListElement *element = QUARN_ZALLOC(1, MapListElement);
    if (!element) sim_panic("Too many mapped devices");
    element->name = REMEMBER_STRING(name ? name : "");
    element->ops = ops;
    element->instance = instance;
    element->start = start;
    element->end = end;
    // A new element is enabled but belongs to no list; MapList_Add_Element sets its owner.
    element->enabled = 1;
    element->duplicate = duplicate;
    element->print = default_print;
    return element;
}

MapListElement *Add_to_MapList(MapList *list, const char *name, MMAPIentry_s *ops, uint64_t start,
                               uint64_t end, void *instance)
{
    MapListElement *element = New_Memory_Map_Entry(name, ops, start, end, instance, 0);
    MapList_Add_Element(list, element);
    return element;
}

MapListElement *Duplicate_in_MapList(MapList *list, const char *name, MMAPIentry_s *ops, uint64_t start,
                                     uint64_t end, void *instance)
{
    MapListElement *element = New_Memory_Map_Entry(name, ops, start, end, instance, 1);
    MapList_Add_Element(list, element);
    return element;
}

// Makes a placeholder without operations whose range is the single byte at address 0;
// MLE_set_range can move it to its place later.
MapListElement *mmap_mapping_create(MapList *list, const char *name, void *instance)
{
    return Add_to_MapList(list, name, nullptr, 0, 0, instance);
}

void MLE_enable(MapListElement *element)
{
    if (!element) return;
    element->enabled = 1;
    // The result is ignored, as the check is run for its warnings.
    if (element->owner) MapList_CheckForOverlap(element->owner, element->name, element->start, element->end);
}

void MLE_duplicate(MapListElement *element)
{
    if (element) element->duplicate = 1;
}

// List order depends on the range, so the element is unlinked before its bounds change and then
// linked again by the new ones. The overlap check runs in between, while the element cannot meet
// itself. The size must be at least 1: start 0x1000 with size 0x1000 ends at 0x1FFF, but a size of
// 0 would put the end before the start.
void MLE_set_range(MapListElement *element, uint64_t start, uint64_t size)
{
    if (!element) return;
    MapList *list = element->owner;
    if (list) MapList_Delete_Element(list, element->name);
    element->start = start;
    element->end = start + size - 1;
    if (list) {
        MapList_CheckForOverlap(list, element->name, element->start, element->end);
        MapList_Add_Element(list, element);
    }
}

void MLE_Free(MapListElement *element)
{
    if (!element) return;
    FORGET_STRING(element->name);
    QUARN_FREE(element);
}

void MapList_Print(MapList *list)
{
    if (!list) return;
    for (MapListElement *e = list->first; e; e = e->next)
        SIM_PRINT("%s: start: 0x%016lX, end: 0x%016lX\n", e->name, (unsigned long)e->start,
                  (unsigned long)e->end);
    if (MapListElement *o = list->overflow)
        SIM_PRINT("%s (Overflow Agent): start: 0x%016lX, end: 0x%016lX\n", o->name, (unsigned long)o->start,
                  (unsigned long)o->end);
}

void MapList_TCL_Print(MapList *list, Tcl_Interp *interpreter, const char *format)
{
    if (!list) return;
    for (MapListElement *e = list->first; e; e = e->next)
        if (e->print) e->print(interpreter, format, e->name, e->start, e->end, e->extra);
}

void MapList_TCL_Dump_Map_By_Name(Tcl_Interp *interpreter, const char *prefix, const char *format)
{
    size_t prefix_length = prefix ? strlen(prefix) : 0;
    for (MapList *list = MapList_Global_List; list; list = list->next) {
        // A null prefix selects every list. Case is ignored and only the prefix's length is
        // compared, so "mem" matches "MemoryMap for" any chip.
        if (prefix && strncasecmp(list->name, prefix, prefix_length) != 0) continue;
        SIM_TCLPRINT(interpreter, "LIST: %s", list->name);
        if (list->overflow) SIM_TCLPRINT(interpreter, " (Overflow: %s)", list->overflow->name);
        SIM_TCLPRINT(interpreter, "\n");
        MapList_TCL_Print(list, interpreter, format);
        SIM_TCLPRINT(interpreter, "\n");
    }
}

MMAPIentry_s *new_mmapi_entry(void)
{
    return QUARN_ZALLOC(1, MMAPIentry_s);
}

void mmapi_free_dynamic_entries(void) {}

// ---- accesses ----

int Read_Mapped_Memory_Reg(MemoryClient *client, uint64_t address, int length, uint64_t *value,
                           int32_t access_id, int warn)
{
    MCM *chip = client ? client->mcm : nullptr;
    MapListElement *element = MapList_SearchByAddr(chip_map_list(chip), address);
    if (!element) {
        if (warn)
            sim_warning(2, "Read_Memory_Reg: Unknown address: 0x%016lX, length=%d", (unsigned long)address,
                        length);
        return 0;
    }
    // An access that runs past the end of its element fails as a whole; it is not split, even if
    // the next address is mapped too.
    if (!access_fits(element, address, (uint64_t)(uint32_t)length) || !element->ops || !element->ops->read) {
        if (warn)
            sim_warning(2, "Read_Memory_Reg (2): Unknown address: 0x%016lX, length=%d",
                        (unsigned long)address, length);
        return 0;
    }
    MMAPI_Access access = {access_id, 0, client};
    int result = element->ops->read(&access, element->instance, address - element->start, value, length);
    GenericMachine *machine = chip->machine;
    // The status starts at 0 and the device can set it through the access record. With
    // phantom_mmio on, a nonzero status turns the access into a success. The chip and its bus
    // cannot be null here, since the element was found through them.
    if (access.status && machine && machine->phantom_mmio) {
        *value = chip->mbus->phantom_value;
        return 1;
    }
    return result;
}

namespace
{

// Translated code may have been made from written bytes: in the translating modes, what they
// changed is dropped.
void drop_written_translations(GenericMachine *machine, MemoryMap *map, MemoryClient *client, uint64_t address,
                               uint64_t length)
{
    if (machine && (machine->mode == MODE_TURBO || machine->mode == MODE_PTURBO || machine->mode == MODE_NAMELESS))
        turbo_xlate_flush_written(address, length, map->page_table, client);
}

} // namespace

int Write_Mapped_Memory_Reg(MemoryClient *client, uint64_t address, int length, uint64_t value,
                            int32_t access_id)
{
    MCM *chip = client ? client->mcm : nullptr;
    MemoryMap *map = chip_map(chip);
    MapListElement *element = MapList_SearchByAddr(map ? map->map_list : nullptr, address);
    if (!element) {
        sim_warning(2, "Write_Mapped_Memory_Reg: Unknown address: 0x%016lX, length=%d",
                    (unsigned long)address, length);
        if (!regress_mode) tsim_calling_job_stack_trace();
        return 0;
    }
    if (!access_fits(element, address, (uint64_t)(uint32_t)length) || !element->ops || !element->ops->write) {
        sim_warning(2, "Write_Mapped_Memory_Reg (2): Unknown address: 0x%016lX, length=%d",
                    (unsigned long)address, length);
        return 0;
    }
    MMAPI_Access access = {access_id, 0, client};
    int result = element->ops->write(&access, element->instance, address - element->start, value, length);
    GenericMachine *machine = chip->machine;
    // This has to follow the write: the flush compares the bytes now in memory with those that
    // were translated, and before the write they would still match, leaving old translations in
    // place.
    drop_written_translations(machine, map, client, address, (uint64_t)(uint32_t)length);
    if (access.status && machine && machine->phantom_mmio) {
        chip->mbus->phantom_value = value;
        return 1;
    }
    return result;
}

uint8_t *Resolve_Mapped_Memory(MemoryClient *client, uint64_t address)
{
    return Resolve_Mapped_Memory_MCM(client, client ? client->mcm : nullptr, address);
}

uint8_t *Resolve_Mapped_Memory_MCM(MemoryClient *client, MCM *chip, uint64_t address)
{
    // The device is asked for the start of the page, so the low 12 bits are left to the caller:
    // for 0x12345 it is asked for 0x12000, and the remaining 0x345 is not in the result.
    uint64_t page = address & ~(PAGE_SIZE - 1);
    MapListElement *element = MapList_SearchForUniqueByAddr(chip_map_list(chip), page, PAGE_SIZE);
    if (!element) return nullptr;
    if (!element->ops || !element->ops->resolve) {
        sim_warning(2, "resolve is null for %s", element->name);
        return nullptr;
    }
    return element->ops->resolve(client, element->instance, page - element->start);
}

int PA_copy_buffer_directly_from_memory(MemoryClient *client, uint64_t address, void *buffer, int64_t length,
                                        int warn)
{
    int result = 0;
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    for (int64_t i = 0; i < length; i++) {
        uint64_t value = 0;
        result = Read_Mapped_Memory_Reg(client, address + (uint64_t)i, 1, &value, 0, warn);
        // A byte that cannot be read is stored as 0 and the copy goes on. The value returned is
        // that of the last byte's read, or 0 when there was nothing to copy.
        bytes[i] = result ? (uint8_t)value : 0;
    }
    return result;
}

int PA_copy_buffer_directly_to_memory(MemoryClient *client, uint64_t address, const void *buffer,
                                      int64_t length, int)
{
    int result = 0;
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    MCM *chip = client ? client->mcm : nullptr;
    MemoryMap *map = chip_map(chip);
    for (int64_t i = 0; i < length;) {
        const uint64_t at = address + (uint64_t)i;
        const uint64_t left = (uint64_t)(length - i);
        // Bytes of RAM are stored a run at a time, up to the first byte an element before it in the
        // map takes (one nested in it), which leaves memory and translations as the byte writes do
        // (RAM's write has no other effect); every other byte is written by itself.
        MapListElement *element = map ? MapList_SearchByAddr(map->map_list, at) : nullptr;
        // The range test is needed because the search can return the overflow element for an
        // address outside its bounds, and the run length below is computed from those bounds.
        if (element && element->ops && element->ops->write == MEMORY_WRITE_MMAPI_FUNCTION &&
            element->ops->block_write && element->start <= at && at <= element->end) {
            // Comparing the room left with left - 1 avoids a sum that could wrap. At 0xFFF0 in RAM
            // ending at 0xFFFF with 0x40 bytes to go, the room is 0xF, less than 0x3F, so the run
            // ends at 0xFFFF and has 0x10 bytes.
            uint64_t last = element->end - at >= left - 1 ? at + (left - 1) : element->end;
            // From 0xF00, a device nested at 0x1000 cuts the run to 0xF00 to 0xFFF, 0x100 bytes,
            // and the next round finds the device itself. Only starts above the current address
            // cut the run, so it keeps at least one byte and the loop moves on.
            for (MapListElement *e = map->map_list->first; e && e != element; e = e->next)
                if (e->start > at && e->start <= last) last = e->start - 1;
            const uint64_t run = last - at + 1;
            MMAPI_Access access = {0, 0, client};
            result = element->ops->block_write(&access, element->instance, at - element->start, run, bytes + i);
            drop_written_translations(chip->machine, map, client, at, run);
            i += (int64_t)run;
            continue;
        }
        result = Write_Mapped_Memory_Reg(client, at, 1, bytes[i], 0);
        i++;
    }
    return result;
}

int PA_copy_memory_directly_to_memory(MemoryClient *client, uint64_t destination, uint64_t source,
                                      int64_t length, int warn)
{
    int result = 0;
    for (int64_t i = 0; i < length; i++) {
        uint64_t value = 0;
        // Bytes that cannot be read are written as 0. Copying goes upward one byte at a time, so
        // where the destination overlaps the source from above, bytes already copied are read
        // again: with the destination one above the source, the first byte fills the range.
        if (!Read_Mapped_Memory_Reg(client, source + (uint64_t)i, 1, &value, 0, warn)) value = 0;
        result = Write_Mapped_Memory_Reg(client, destination + (uint64_t)i, 1, value & 0xFF, 0);
    }
    return result;
}

namespace
{

// The gated fills: one step for other kernel jobs, with the reservations on every granule of the
// length bytes at the address revoked.
template <typename Fill> int gated_fill(ThreadState *thread, uint64_t address, int64_t length, Fill fill)
{
    MemoryClient *client = thread ? thread->memory_client : nullptr;
    MCM *chip = thread ? thread->mcm : nullptr;
    MemoryMap *map = chip_map(chip);
    if (!client || !map) return 0;
    // The revocation and the fill share one stay inside the gate, so a job that has to enter the
    // gate cannot run between them. The fill must return normally, because the gate is left only
    // after it.
    gate_enter(&map->gate);
    GenericMachine *machine = chip->machine;
    if (machine && machine->mode <= MODE_NAMELESS && map->reservation_count > 0)
        revoke_core_reservations_range(chip, nullptr, address, length > 0 ? (uint64_t)length : 0);
    int result = fill(client);
    gate_leave(&map->gate);
    return result;
}

} // namespace

int PA_clear_memory_directly(ThreadState *thread, uint64_t address, int64_t length, int)
{
    return gated_fill(thread, address, length, [&](MemoryClient *client) {
        int result = 1;
        uint64_t a = address;
        int64_t left = length;
        // Whole groups of 8 bytes are written first and the rest in one shorter write: 20 bytes
        // become writes of 8, 8 and 4. One failed write makes the result 0, but the remaining ones
        // are still carried out. A length of 0 gives 1.
        for (; left >= 8; left -= 8, a += 8)
            result &= Write_Mapped_Memory_Reg(client, a, 8, 0, 0);
        if (left > 0) result &= Write_Mapped_Memory_Reg(client, a, (int)left, 0, 0);
        return result;
    });
}

int PA_set_memory_directly(ThreadState *thread, uint64_t address, int64_t length, uint8_t byte, int)
{
    return gated_fill(thread, address, length, [&](MemoryClient *client) {
        int result = 1;
        for (int64_t i = 0; i < length; i++)
            result &= Write_Mapped_Memory_Reg(client, address + (uint64_t)i, 1, byte, 0);
        return result;
    });
}

// ---- clients ----

MemoryClient *MemoryClientCreate(GenericMachine *machine, MCM *chip, const char *name, uint32_t id)
{
    MemoryClient *client = QUARN_ZALLOC(1, MemoryClient);
    if (!client) return nullptr;
    client->id = id;
    client->mcm = chip;
    client->machine = machine;
    client->name = REMEMBER_STRING(name ? name : "");
    // The client joins the list only if the chip has its map by now, so the map has to be made
    // before its clients.
    if (MemoryMap *map = chip_map(chip)) {
        client->next = map->clients;
        map->clients = client;
    }
    return client;
}

// Only unlinks the client and does not touch the map's reservation count, which is why
// MemoryClientDelete clears the reservation before calling it. A client that is not on the list
// does no harm.
void MemoryClientRemoveFromReservationList(MemoryMap *map, MemoryClient *client)
{
    if (!map || !client) return;
    for (MemoryClient **link = &map->reservations; *link; link = &(*link)->reservation_next) {
        if (*link == client) {
            *link = client->reservation_next;
            break;
        }
    }
    client->reservation_next = nullptr;
}

// The chip must be the one whose map lists the client. If the search misses, the function warns
// and returns with the client still allocated.
void MemoryClientDelete(MCM *chip, MemoryClient *client)
{
    if (!client) return;
    MemoryMap *map = chip_map(chip);
    // A client that still holds a reservation gives it back, so the map's count stays exact.
    clear_reservation_bit_notrace(client);
    // This comes before the free, as the reservation list would otherwise keep a pointer to
    // released memory.
    MemoryClientRemoveFromReservationList(map, client);
    MemoryClient **link = map ? &map->clients : nullptr;
    while (link && *link && *link != client)
        link = &(*link)->next;
    if (!link || !*link) {
        sim_warning(2,
                    "MemoryClientDelete for MCM %s, client %s failed.  Client not found on mcm clients list.",
                    chip && chip->name ? chip->name : "", client->name);
        return;
    }
    *link = client->next;
    FORGET_STRING(client->name);
    QUARN_FREE(client);
}
