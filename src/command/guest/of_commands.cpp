// The device-tree commands.
#include "command/guest/of_commands.h"

#include <tcl.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>

#include "cache/cache_services.h"
#include "command/language/cmd_table.h"
#include "command/language/later_tables.h"
#include "command/language/selector.h"
#include "runtime/tcl_output.h"
#include "guest/device_tree.h"
#include "guest/device_tree_build.h"
#include "guest/open_firmware.h"
#include "guest/rtas.h"
#include "processor/records/generic_machine.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/time/time_domain.h"
#include "runtime/property_list.h"
#include "runtime/utils.h"

namespace
{

// The value reader and writer over a Tcl word and a Tcl result object.
struct OF_TclValue {
    // Held by value, because the property code gets only this member's address and sink_record
    // steps back from it to the whole record. The source member works the same way.
    OF_PropertySink sink;
    OF_PropertySource source;
    int32_t count; // values written so far
    Tcl_Interp *interpreter;
    // The interpreter's result object as it was when tcl_value ran, borrowed without a reference.
    // Setting another result while the record is in use would leave this pointer behind.
    Tcl_Obj *object;
    // The word the source functions read; null when the record is used only for writing.
    const char *text;
};

OF_TclValue *sink_record(void *sink)
{
    // The pointer must be the address of the sink member inside a live OF_TclValue. The offset of
    // that member is subtracted to reach the record, so the address of a copied sink would lead to
    // unrelated memory.
    return reinterpret_cast<OF_TclValue *>(static_cast<char *>(sink) - offsetof(OF_TclValue, sink));
}

OF_TclValue *source_record(void *source)
{
    return reinterpret_cast<OF_TclValue *>(static_cast<char *>(source) - offsetof(OF_TclValue, source));
}

// The first value sets the object's text; each further one is appended as a list element.
void sink_put(OF_TclValue *value, const char *text)
{
    // The post-increment makes only the first call replace the text. Cells 1 and 2 first give
    // "0x00000001" and then the two-element list "0x00000001 0x00000002". Tcl allows both calls
    // only on an unshared object, which is why the callers install a fresh one first.
    if (value->count++ == 0)
        Tcl_SetStringObj(value->object, text, -1);
    else
        Tcl_ListObjAppendElement(value->interpreter, value->object, Tcl_NewStringObj(text, -1));
}

void sink_string(void *sink, const char *text)
{
    sink_put(sink_record(sink), text);
}

void sink_bytes(void *sink, const uint8_t *bytes, int32_t length)
{
    OF_TclValue *value = sink_record(sink);
    // A value of no length is shown as the word "@empty", which a script can tell from an empty
    // string.
    if (length <= 0) {
        Tcl_SetStringObj(value->object, "@empty", -1);
        return;
    }
    // All bytes go into one growing string and count as a single value, not as a list: 0A and FF
    // give "0AFF". The buffer can be freed right after sink_put, since Tcl copies the text into
    // its object.
    Tcl_DString text;
    Tcl_DStringInit(&text);
    for (int32_t i = 0; i < length; i++) {
        // Two digits and the terminator; only the two digits are appended.
        char pair[3];
        snprintf(pair, sizeof pair, "%02X", bytes[i]);
        Tcl_DStringAppend(&text, pair, 2);
    }
    sink_put(value, Tcl_DStringValue(&text));
    Tcl_DStringFree(&text);
}

void sink_cell(void *sink, uint32_t cell)
{
    // "0x" and eight digits with the terminator need 11 characters. Digits are lower case here and
    // upper case in sink_u64, which matters to scripts that compare text.
    char text[16];
    snprintf(text, sizeof text, "0x%08x", cell);
    sink_put(sink_record(sink), text);
}

void sink_u64(void *sink, uint64_t word)
{
    // "0x" and sixteen digits with the terminator need 19 characters.
    char text[24];
    snprintf(text, sizeof text, "0x%016lX", (unsigned long)word);
    sink_put(sink_record(sink), text);
}

// Tcl hands a NUL character over as the two bytes C0 80 (no other text holds them): such a text
// cannot be a string value, which ends at its first NUL.
const char *source_string(void *source)
{
    const char *text = source_record(source)->text;
    return text && !strstr(text, "\xC0\x80") ? text : nullptr;
}

int32_t source_bytes(void *source, uint8_t *buffer, int32_t length)
{
    const char *text = source_record(source)->text;
    // Without a buffer the length is ignored and the bytes are only counted, so a caller can ask
    // for the size first and fill a buffer of that size afterwards.
    return buffer ? OF_Hex_To_Bytes(text, buffer, length) : OF_Hex_To_Bytes(text, nullptr, 0);
}

int source_int(void *source, uint64_t *result)
{
    // The result is written only when the whole conversion succeeds; on failure the caller's
    // variable keeps its value.
    int ok = 0;
    uint64_t value = STRING2INT_rc(source_record(source)->text, &ok);
    if (ok) *result = value;
    return ok;
}

// The text as a Tcl list of numbers.
int32_t source_numbers(void *source, uint64_t *values, int32_t capacity)
{
    OF_TclValue *value = source_record(source);
    int count = 0;
    const char **words = nullptr;
    // The null interpreter keeps Tcl's own parse message out of the command result; a malformed
    // list is reported only as -1.
    if (Tcl_SplitList(nullptr, value->text ? value->text : "", &count, &words) != TCL_OK) return -1;
    // The answer is the number of words in the list, even beyond the capacity: "1 2 3" with room
    // for 2 stores 1 and 2 and answers 3. A null values pointer checks and counts without storing.
    int32_t answer = count;
    // The first word that is not a number turns the answer to -1 and ends the loop. Earlier slots
    // are already filled by then, so values may be used only when the answer is not negative.
    for (int i = 0; i < count && answer >= 0; i++) {
        int ok = 0;
        uint64_t number = STRING2INT_rc(words[i], &ok);
        if (!ok) answer = -1;
        if (values && i < capacity) values[i] = number;
    }
    // Tcl_SplitList puts the pointer array and the strings in one block, so this single call
    // releases both.
    Tcl_Free((char *)words);
    return answer;
}

const char *source_text(void *source)
{
    return source_record(source)->text;
}

// These initialisers are positional: the functions must stay in the order in which the two
// operation structures declare their members.
const OF_PropertySinkOps tcl_sink_ops = {sink_string, sink_bytes, sink_cell, sink_u64};
const OF_PropertySourceOps tcl_source_ops = {source_string, source_bytes, source_int, source_numbers,
                                             source_text};

OF_TclValue tcl_value(Tcl_Interp *interpreter, const char *text)
{
    // Zeroed first, so count starts at 0 and the first value written replaces the object's text.
    OF_TclValue value{};
    value.sink.ops = &tcl_sink_ops;
    value.source.ops = &tcl_source_ops;
    value.interpreter = interpreter;
    // Picks up the result object current at this moment; a caller that wants a fresh one must set
    // it before calling tcl_value.
    value.object = Tcl_GetObjResult(interpreter);
    value.text = text;
    return value;
}

OF_DeviceTree *tree_of(Selector *selector)
{
    return OF_Get_Device_Tree(select_machine(selector));
}

void set_int(Tcl_Interp *interpreter, int64_t value)
{
    Tcl_SetObjResult(interpreter, Tcl_NewWideIntObj(value));
}

int error_info(Tcl_Interp *interpreter, const char *text)
{
    // Adds the text to Tcl's error trace, while refused below puts its text in the result. The 1
    // returned is TCL_ERROR.
    Tcl_AddObjErrorInfo(interpreter, text, -1);
    return 1;
}

// A change refused whole: the reason, after the command's words, is the command's result.
int refused(Tcl_Interp *interpreter, const char *command, const char *why)
{
    Tcl_SetObjResult(interpreter, Tcl_ObjPrintf("%s: %s", command, why));
    return 1;
}

// The handle word; false when it is not a number.
bool handle_word(const char *word, int32_t *handle)
{
    // The handle is written even when the word is not a number, so callers must test the answer
    // before using it. The value is cut to 32 bits: 0xFFFFFFFF and -1 give the same handle.
    int ok = 0;
    uint64_t value = STRING2INT_rc(word, &ok);
    *handle = (int32_t)value;
    return ok != 0;
}

// The entry of the handle word, or null (also for a word that is not a number).
OF_DeviceTreeNode *entry_of(Selector *selector, const char *word)
{
    int32_t handle;
    if (!handle_word(word, &handle)) return nullptr;
    return of_handle_to_device_node(tree_of(selector), handle);
}

// The property of getproplen, getprop and getproptype, or null.
OF_DeviceTreeNode *property_of(Selector *selector, char **argv)
{
    // Expects the handle in argv[1] and the property name in argv[2]. A missing entry and a
    // missing property both come back as null, so the callers cannot tell them apart.
    OF_DeviceTreeNode *node = entry_of(selector, argv[1]);
    return node ? of_find_property(node, argv[2]) : nullptr;
}

// One property kind and its words in both directions. The two words can differ: a property added
// as "string" is shown as "str".
struct KindName {
    int32_t kind;
    const char *shown;   // getproptype
    const char *addprop; // addprop type word, null when none
};
// A row with a null addprop word can be shown but not created by name. A kind without a row is
// shown as "none" and cannot be added.
const KindName kind_names[] = {
    {INT, "int", "int"},
    {ADDR, "addr", nullptr},
    {STR, "str", "string"},
    {ENUM, "enum", "enum"},
    {ARRAY, "array", "array"},
    {ARRAY_UINT64, "array64", "array64"},
    {BYTE_ARRAY, "byte_array", "byte_array"},
    {EMPTY, "empty", "empty"},
};

// ---- handlers ----

int find_device_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    // A device that is not found answers -1 and still succeeds, whereas child and peer use 0 for
    // "no such entry".
    OF_DeviceTreeNode *node = of_find_device(tree_of(selector), argv[1]);
    set_int(interpreter, node ? node->handle : -1);
    return 0;
}

int child_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t handle;
    // Set before the word is parsed, so that the failing return also leaves 0 as the result.
    set_int(interpreter, 0);
    if (!handle_word(argv[1], &handle)) return 1;
    OF_DeviceTreeNode *child = of_first_child(of_handle_to_device_node(tree_of(selector), handle));
    set_int(interpreter, child ? child->handle : 0);
    return 0;
}

int peer_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t handle;
    set_int(interpreter, 0);
    if (!handle_word(argv[1], &handle)) return 1;
    OF_DeviceTree *tree = tree_of(selector);
    // Handle 0 stands for no entry, and its peer is the root, as in Open Firmware. A script walks
    // the tree by asking peer 0 for the root, child for the first entry below it, and peer again
    // until the answer is 0.
    if (handle == 0) {
        set_int(interpreter, tree && tree->root ? tree->root->handle : 0);
        return 0;
    }
    OF_DeviceTreeNode *peer = of_next_sibling(of_handle_to_device_node(tree, handle));
    set_int(interpreter, peer ? peer->handle : 0);
    return 0;
}

int package_to_path_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    OF_DeviceTreeNode *entry = entry_of(selector, argv[1]);
    if (!entry) return 1;
    Tcl_SetObjResult(interpreter, Tcl_NewStringObj(entry->full_name, -1));
    return 0;
}

int nextprop_cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // Placed first as the answer for each way of finding nothing: a bad handle word, an unknown
    // entry or no further property. Only a property that is found replaces it below.
    Tcl_SetObjResult(interpreter, Tcl_NewStringObj("@null", -1));
    int32_t handle;
    if (argc < 2 || !handle_word(argv[1], &handle)) return 1;
    OF_DeviceTreeNode *node = of_handle_to_device_node(tree_of(selector), handle);
    if (!node) return 0;
    // With a previous name the walk continues after that property, otherwise it begins at the
    // first. A script passes each answer back in until it receives "@null".
    OF_DeviceTreeNode *property =
        argc == 3 ? of_next_property(of_find_property(node, argv[2])) : of_first_property(node);
    if (property) Tcl_SetObjResult(interpreter, Tcl_NewStringObj(property->prop_name, -1));
    return 0;
}

int getproplen_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    OF_DeviceTreeNode *property = property_of(selector, argv);
    // A missing property is no error: the command succeeds and leaves the result untouched.
    if (!property) return 0;
    // The order matters. The fresh, unshared object must be installed before tcl_value picks up
    // the result, because the sink edits that object in place.
    Tcl_SetObjResult(interpreter, Tcl_NewObj());
    OF_TclValue value = tcl_value(interpreter, nullptr);
    of_get_property_length(property, &value.sink);
    return 0;
}

int getprop_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    OF_DeviceTreeNode *property = property_of(selector, argv);
    if (!property) return 0;
    Tcl_SetObjResult(interpreter, Tcl_NewObj());
    OF_TclValue value = tcl_value(interpreter, nullptr);
    of_get_property_value(property, &value.sink);
    return 0;
}

int getproptype_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    OF_DeviceTreeNode *property = property_of(selector, argv);
    if (!property) return 0;
    // Stays as the answer when the property's kind has no row in the table.
    const char *shown = "none";
    for (const KindName &row : kind_names)
        if (row.kind == property->kind) shown = row.shown;
    Tcl_SetObjResult(interpreter, Tcl_NewStringObj(shown, -1));
    return 0;
}

int addchild_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t handle;
    // A word that is not a number answers 0 and succeeds, while a number that names no entry is an
    // error below.
    if (!handle_word(argv[1], &handle)) {
        set_int(interpreter, 0);
        return 0;
    }
    OF_DeviceTreeNode *node = of_handle_to_device_node(tree_of(selector), handle);
    if (!node) return error_info(interpreter, "Invalid device handle");
    // The driver name in argv[2] and the unit address in argv[3] together identify a child, so a
    // duplicate pair is refused before anything is added.
    if (of_exists_child(node, argv[2], argv[3])) return error_info(interpreter, "Child already exists");
    OF_DeviceTreeNode *child = of_add_child(node, argv[2], argv[3]);
    if (!child) return error_info(interpreter, "Failed adding child");
    set_int(interpreter, child->handle);
    return 0;
}

// A new property's value checked whole before the property is made: a scratch property of the
// kind takes it as setprop would (null when it does, else why not).
struct ScratchValue {
    // Starts zeroed, so both pointers are null and freeing them does nothing when no value was
    // read. Whatever fills them must allocate with malloc, as the destructor releases them with
    // free on every way out of addprop_cmd.
    OF_DeviceTreeNode property{};
    ~ScratchValue()
    {
        free(property.string_value);
        free(property.elements);
    }
};

int addprop_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    OF_DeviceTreeNode *node = entry_of(selector, argv[1]);
    if (!node) return error_info(interpreter, "Invalid device handle");
    const char *type = argv[2], *name = argv[3], *word = argv[4];
    const KindName *kind = nullptr;
    // The null test must come first, since strcmp cannot take a null word. The comparison respects
    // letter case.
    for (const KindName &row : kind_names)
        if (row.addprop && strcmp(type, row.addprop) == 0) kind = &row;
    if (!kind) return error_info(interpreter, "Invalid property type");
    if (const char *why = OF_Name_Refusal(node, name)) return refused(interpreter, argv[0], why);

    // An array's value word names a variable that holds the list.
    const char *text = word;
    if (kind->kind == ARRAY || kind->kind == ARRAY_UINT64) {
        Tcl_Obj *list = Tcl_GetVar2Ex(interpreter, word, nullptr, 0);
        if (!list)
            return kind->kind == ARRAY_UINT64
                       ? 1
                       : error_info(interpreter, "Value for array property not a list");
        int count = 0;
        // Only checks that the variable's content parses as a list, and count is not used further.
        // On failure Tcl has already left its message in the interpreter.
        if (int code = Tcl_ListObjLength(interpreter, list, &count); code != TCL_OK) return code;
        // The text belongs to the variable's object, so the variable must not change while the
        // reader below uses it.
        text = Tcl_GetString(list);
    }
    // Called without a buffer, only to count. "zz" holds no hexadecimal digit and is refused,
    // while "f" counts as one byte.
    if (kind->kind == BYTE_ARRAY && OF_Hex_To_Bytes(word, nullptr, 0) == 0)
        return error_info(interpreter, "Property length must be grater than 0");
    // This kind carries no value, so the value word is ignored and the scratch property is not
    // needed.
    if (kind->kind == EMPTY) {
        of_add_empty_property(node, name);
        return 0;
    }

    ScratchValue scratch;
    OF_DeviceTreeNode &value = scratch.property;
    // A computed property is given by the number of its kind, so its word is read like an integer
    // and its range is checked further down.
    value.kind = kind->kind == ENUM ? INT : kind->kind;
    // The name fits (OF_Name_Refusal above): the path is the one the property will have.
    std::string path = std::string(strcmp(node->full_name, "/") == 0 ? "" : node->full_name) + "/" + name;
    // The root's name is itself "/", so it is dropped to avoid a double slash: "/" with "model"
    // gives "/model", and "/cpus" with "reg" gives "/cpus/reg".
    snprintf(value.full_name, sizeof value.full_name, "%s", path.c_str());
    OF_TclValue reader = tcl_value(interpreter, text);
    // A non-null answer is the reason for refusal. Nothing has been added to the tree at this
    // point, so returning leaves it unchanged.
    if (const char *why = of_put_property_value(&value, &reader.source))
        return refused(interpreter, argv[0], why);
    switch (kind->kind) {
    case STR:
        of_add_string_property(node, name, value.string_value);
        return 0;
    case INT:
        of_add_int_property(node, name, (uint32_t)value.scalar);
        return 0;
    case ENUM:
        // PCI_RANGES is the highest kind accepted and also the last one that enuminfo list prints;
        // the two bounds must move together.
        if (value.scalar > PCI_RANGES)
            return refused(interpreter, argv[0],
                           "a computed property takes a kind from 0 to 7 (of enuminfo list)");
        of_add_enum_property(node, name, value.scalar);
        return 0;
    // Only the three array kinds get this far: EMPTY returned earlier and ADDR has no addprop
    // word.
    default:
        break;
    }
    // The arrays: made with their count, then given the elements read above.
    OF_DeviceTreeNode *property = kind->kind == ARRAY ? of_add_array_property(node, name, value.count)
                                  : kind->kind == ARRAY_UINT64
                                      ? of_add_array64_property(node, name, value.count)
                                      : of_add_byte_array_property(node, name, value.count);
    if (!property)
        return error_info(interpreter, kind->kind == ARRAY          ? "Failed to add array property"
                                       : kind->kind == ARRAY_UINT64 ? "Failed to add array64 property"
                                                                    : "Failed to add byte_array property");
    // Guards memcpy, which may not be given a null pointer even for zero bytes. The element width
    // follows the kind: three elements take 12 bytes in an array, 24 in an array64 and 3 in a byte
    // array.
    if (value.count)
        memcpy(property->elements, value.elements,
               (size_t)value.count * (kind->kind == ARRAY          ? 4
                                      : kind->kind == ARRAY_UINT64 ? 8
                                                                   : 1));
    return 0;
}

int setprop_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    OF_DeviceTreeNode *node = entry_of(selector, argv[1]);
    if (!node) return error_info(interpreter, "Invalid device handle");
    OF_DeviceTreeNode *property = of_find_property(node, argv[2]);
    // Changes existing properties only; a name that is not there is an error and is not created.
    if (!property) {
        Tcl_AddObjErrorInfo(interpreter, "Property not found, prop= ", -1);
        Tcl_AddObjErrorInfo(interpreter, argv[2], -1);
        return 1;
    }
    // The word is the value itself, also for arrays, where addprop takes a variable's name
    // instead. The property keeps its kind, and that kind decides how the text is read.
    OF_TclValue value = tcl_value(interpreter, argv[3]);
    if (const char *why = of_put_property_value(property, &value.source))
        return refused(interpreter, argv[0], why);
    return 0;
}

int mmapinfo_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MCM *chip = select_mcm(selector);
    // Without a chip, a bus or a map, both bounds below stay 0 and the command ends in the same
    // error as for an unknown range.
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    uint64_t start = map ? MemMap_StartByName(map, argv[1]) : 0;
    uint64_t end = map ? MemMap_EndByName(map, argv[1]) : 0;
    if (!start || !end) return error_info(interpreter, "memory map not found");
    // The end address is the last byte of the range, hence the 1: 0x1000 to 0x1FFF gives a size of
    // 0x1000.
    uint64_t size = end - start + 1;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // Start and size are each split into a high and a low 32-bit cell, the low one as a signed
    // number. A start of 0x180000000 with size 0x1000 gives 1, -2147483648, 0, 4096, so scripts
    // must mask the low cells to get them unsigned.
    for (int64_t value :
         {(int64_t)(start >> 32), (int64_t)(int32_t)start, (int64_t)(size >> 32), (int64_t)(int32_t)size})
        Tcl_ListObjAppendElement(interpreter, list, Tcl_NewWideIntObj(value));
    Tcl_SetObjResult(interpreter, list);
    return 0;
}

int enuminfo_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    // Called only for its effect, building the tree if needed. The commands registered without
    // with_tree make this call themselves.
    tree_of(selector);
    if (strcasecmp(argv[1], "list") == 0) {
        for (int32_t id = 0; id <= PCI_RANGES; id++)
            SIM_TCLPRINT(interpreter, "%s\n", OF_ENUM_id2name(id));
        return 0;
    }
    set_int(interpreter, OF_ENUM_name2id(argv[1]));
    return 0;
}

int clear_cmd(Selector *selector, Tcl_Interp *, int, char **)
{
    // A tree not yet built is built first and then cleared.
    of_clear_device_tree(tree_of(selector));
    return 0;
}

int print_cmd(Selector *selector, Tcl_Interp *, int, char **)
{
    OF_Print_Device_Tree(tree_of(selector));
    return 0;
}

int machineinfo_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    tree_of(selector);
    // Two processors are involved: the frequencies come from the selected one, the version from
    // processor 0. Either may be null, and its values are then reported as 0.
    ProcessorState *core = select_processor(selector);
    ProcessorState *first = GenericMachine__Processor(machine, 0);
    // Zeroed first, so a field that Cache_Global_Config leaves alone is reported as 0.
    CacheLevelConfig l1i{}, l1d{}, l2{};
    Cache_Global_Config(machine, "cache/l1i", &l1i);
    Cache_Global_Config(machine, "cache/l1d", &l1d);
    Cache_Global_Config(machine, "cache/l2", &l2);
    // The name becomes the key in the Tcl array. The L2 size is given per slice: 8388608 bytes in
    // 4 slices are reported as 2097152, and with 0 slices the whole size is used, which avoids a
    // division by zero.
    struct Element {
        const char *name;
        uint64_t value;
    } elements[] = {
        {"clock-frequency", core && core->core_freq ? evaluate_frequency_ratio(core->core_freq, nullptr) : 0},
        {"cpu-version", first ? first->PVR.value : 0},
        {"timebase-frequency", core ? evaluate_frequency_ratio(&core->timebase_freq, nullptr) : 0},
        {"i-cache-size", l1i.size},
        {"i-cache-sets", l1i.associativity},
        {"i-cache-block-size", l1i.line_size},
        {"i-cache-line-size", l1i.line_size},
        {"d-cache-size", l1d.size},
        {"d-cache-sets", l1d.associativity},
        {"d-cache-block-size", l1d.line_size},
        {"d-cache-line-size", l1d.line_size},
        {"l2-cache-size", l2.num_slices ? l2.size / l2.num_slices : l2.size},
    };
    // Holds a reference of its own across the loop, because the same name object is passed to Tcl
    // once for each element; the matching release after the loop frees it.
    Tcl_Obj *array = Tcl_NewStringObj("machine_info", -1);
    Tcl_IncrRefCount(array);
    for (const Element &element : elements) {
        Tcl_Obj *key = Tcl_NewStringObj(element.name, -1);
        Tcl_IncrRefCount(key);
        // Values are cut to a signed 32-bit number: 4000000000 Hz is stored as -294967296. With
        // flags of 0 the array is set in the scope of the calling script, so inside a procedure it
        // is local.
        Tcl_ObjSetVar2(interpreter, array, key, Tcl_NewIntObj((int)(int32_t)element.value), 0);
        Tcl_DecrRefCount(key);
    }
    Tcl_DecrRefCount(array);
    return 0;
}

int rtasinfo_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    tree_of(selector);
    if (strcasecmp(argv[1], "list") == 0) {
        // Prints one line for each token from 1 to 1058; a larger token table needs this bound
        // raised as well.
        for (int32_t id = 1; id <= 1058; id++)
            SIM_TCLPRINT(interpreter, "%s\n", RTAS_func_id2name(id));
        return 0;
    }
    set_int(interpreter, RTAS_func_name2id(argv[1]));
    return 0;
}

int test_cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    tree_of(selector);
    set_int(interpreter, of_test_service(argv[1]));
    return 0;
}

// Every command works on a tree that exists.
template <int (*Handler)(Selector *, Tcl_Interp *, int, char **)>
int with_tree(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // The wrapped handler is a template argument, so each use yields a plain function with the
    // signature that the command table expects. Once the tree is built, the handler's own tree_of
    // call just fetches it.
    tree_of(selector);
    return Handler(selector, interpreter, argc, argv);
}

} // namespace

OF_DeviceTree *OF_Get_Device_Tree(GenericMachine *machine)
{
    // The tree is built on first demand, and as long as built is not set each call starts a build.
    // A machine without a tree answers null, which callers must be ready for.
    OF_DeviceTree *tree = OF_Machine_Tree(machine);
    if (tree && !tree->built) OF_BuildDeviceTree(tree, machine);
    return tree;
}

int32_t OF_Hex_To_Bytes(const char *text, uint8_t *buffer, int32_t size)
{
    // Gives 0 to 15 for a digit of either case and -1 for anything else, so a negative answer
    // means "skip this character".
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    int32_t count = 0;
    const char *p = text ? text : "";
    for (;;) {
        // Tested before the next digit is read, so a size of 0 writes nothing and "0A0B0C" with
        // size 2 stops after two bytes. When only counting, size plays no part.
        if (buffer && count >= size) return count;
        // Skipping also happens between the two halves of a byte: "0A-1 B" gives 0A and 1B. The 0
        // of a "0x" prefix counts as a digit, so "0x12" gives 01 and 20.
        while (*p && digit(*p) < 0)
            p++;
        if (!*p) return count;
        int high = digit(*p++);
        while (*p && digit(*p) < 0)
            p++;
        // At the end of the text a missing low half becomes 0: "ABC" gives AB and C0.
        int low = *p ? digit(*p++) : 0;
        if (buffer) buffer[count] = (uint8_t)(high << 4 | low);
        count++;
    }
}

SimCmdTable *build_of_cmd_table(void *)
{
    // The fixed argument counts are what lets the handlers read argv[1] and beyond unchecked, so a
    // count must change together with its handler. Only nextprop is registered with -1, for its
    // optional second word, and it checks argc itself.
    SimCmdTable *table = Init_SimCmdTable("of");
    add_simcommand(table, "find_device", with_tree<find_device_cmd>, "find_device_cmd", 1, 0,
                   "{device-spec}");
    add_simcommand(table, "child", with_tree<child_cmd>, "child_cmd", 1, 0, "{parent-handle}");
    add_simcommand(table, "peer", with_tree<peer_cmd>, "peer_cmd", 1, 0, "{sibling-handle}");
    add_simcommand(table, "package_to_path", with_tree<package_to_path_cmd>, "package_to_path_cmd", 1, 0,
                   "{package-handle}");
    add_simcommand(table, "nextprop", with_tree<nextprop_cmd>, "nextprop_cmd", -1, 0,
                   "{package-handle} [previous-prop]");
    add_simcommand(table, "getproplen", with_tree<getproplen_cmd>, "getproplen_cmd", 2, 0,
                   "{package-handle} {prop-name}");
    add_simcommand(table, "getprop", with_tree<getprop_cmd>, "getprop_cmd", 2, 0,
                   "{package-handle} {prop-name}");
    add_simcommand(table, "getproptype", with_tree<getproptype_cmd>, "getproptype_cmd", 2, 0,
                   "{package-handle} {prop-name}");
    add_simcommand(table, "addchild", with_tree<addchild_cmd>, "addchild_cmd", 3, 0,
                   "{parent-handle} {driver-name} {unit-address}");
    add_simcommand(table, "addprop", with_tree<addprop_cmd>, "addprop_cmd", 4, 4,
                   "{package-handle} {property-type} {property-name} {property-value}");
    add_simcommand(table, "setprop", with_tree<setprop_cmd>, "setprop_cmd", 3, 0,
                   "{package-handle} {property-name} {property-value}");
    add_simcommand(table, "mmapinfo", with_tree<mmapinfo_cmd>, "mmapinfo_cmd", 1, 0, "{map-name}");
    add_simcommand(table, "enuminfo", enuminfo_cmd, "enuminfo_cmd", 1, 0, "{enum-func-name}");
    add_simcommand(table, "clear", clear_cmd, "clear_cmd", 0, 0, nullptr);
    add_simcommand(table, "print", print_cmd, "print_cmd", 0, 0, nullptr);
    add_simcommand(table, "machineinfo", machineinfo_cmd, "machineinfo_cmd", 0, 0, nullptr);
    add_simcommand(table, "rtasinfo", rtasinfo_cmd, "rtasinfo_cmd", 1, 0, "{rtas-func-name}");
    add_simcommand(table, "test", test_cmd, "test_cmd", 1, 0, "{service-name}");
    return table;
}
