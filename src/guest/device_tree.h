// The Open Firmware device tree of a machine: one record type for nodes and properties, kept in
// creation order (handles 1, 2, 3, ...) and linked into a tree in which a node's properties and
// subnodes are its children, ordered by name with unit addresses compared as numbers. Creation,
// lookup, iteration, the typed values and their two views (the command view through a value sink
// and source; the guest encoding is the client interface's), printing, clearing and freeing.
#pragma once

#include <cstdint>

struct GenericMachine;
struct IDNamePair;
struct MCM;
struct OF_DeviceTree;

constexpr int OF_PATH_SIZE = 100; // a full path keeps at most 99 characters
constexpr int OF_NAME_SIZE = 101; // a short name keeps at most 100 characters
// The most bytes a property's value holds as the guest reads it (a string with its NUL, an array's
// elements): the client interface stages at most this many, so a longer value is refused whole,
// never cut.
constexpr int32_t OF_VALUE_MAX = 32760;

// Value kinds, as stored and printed.
enum OF_ValueKind : int32_t {
    INT = 0,
    ADDR = 1,
    STR = 2,
    ENUM = 3,
    ARRAY = 4,
    ARRAY_UINT64 = 5,
    BYTE_ARRAY = 6,
    EMPTY = 7,
    NONE = 8,
};

// Computed-property kinds (the scalar of an ENUM property).
enum OF_EnumKind : int32_t {
    CHOSEN_CPU = 0,
    PCI_REG = 1,
    PCI_BUS_RANGE = 2,
    SERIAL_REG = 3,
    RTC_REG = 4,
    MEMORY_MAP = 5,
    MEMORY_AVAILABLE_MAP = 6,
    PCI_RANGES = 7,
};

struct OF_DeviceTreeNode {
    char full_name[OF_PATH_SIZE];
    char prop_name[OF_NAME_SIZE]; // empty for nodes
    int32_t handle;
    int32_t kind;
    char *string_value; // STR: the whole string (owned); null for other kinds
    uint64_t scalar;
    void *elements; // ARRAY: uint32_t, ARRAY_UINT64: uint64_t, BYTE_ARRAY: uint8_t
    int32_t count;  // elements
    OF_DeviceTree *tree;
    OF_DeviceTreeNode *next; // creation order
    OF_DeviceTreeNode *first_child;
    OF_DeviceTreeNode *sibling;
    OF_DeviceTreeNode *parent;
    OF_DeviceTreeNode *previous; // creation order
};

// The look-ups of a tree by handle, by path and by a child's name (device_tree.cpp).
struct OF_TreeIndex;

struct OF_DeviceTree {
    int32_t built;
    int32_t count; // entries created since the tree was last emptied; the last handle given
    OF_DeviceTreeNode *root;
    MCM *chip; // whose memory map the computed properties read
    int32_t *cpu_handles;
    int32_t cpu_handle_count;
    OF_DeviceTreeNode *first;
    OF_DeviceTreeNode *last;
    GenericMachine *machine;
    OF_TreeIndex *index; // made on the first entry
};

// The writer of a property's command view: a string; bytes (length 0 for an empty property); a
// 32-bit cell; a 64-bit value.
struct OF_PropertySinkOps {
    void (*put_string)(void *sink, const char *text);
    void (*put_bytes)(void *sink, const uint8_t *bytes, int32_t length);
    void (*put_cell)(void *sink, uint32_t value);
    void (*put_u64)(void *sink, uint64_t value);
};
struct OF_PropertySink {
    const OF_PropertySinkOps *ops;
};
// The reader of a new value: the whole string, or null when the text cannot be one (it holds a
// NUL); its bytes into a buffer of at most length bytes, answering how many the text holds (with a
// null buffer it only counts); an integer (1 when one was read); a list of numbers into values (at
// most capacity), answering how many the list holds, or -1 when one of them is not a number.
struct OF_PropertySourceOps {
    const char *(*get_string)(void *source);
    int32_t (*get_bytes)(void *source, uint8_t *buffer, int32_t length);
    int (*get_int)(void *source, uint64_t *value);
    int32_t (*get_numbers)(void *source, uint64_t *values, int32_t capacity);
    // The value's text, for a refusal to quote.
    const char *(*text)(void *source);
};
struct OF_PropertySource {
    const OF_PropertySourceOps *ops;
};

extern const IDNamePair enum_names[];

// The machine's tree record, made (empty, not built) on first use.
OF_DeviceTree *OF_Machine_Tree(GenericMachine *machine);

// Creation.
OF_DeviceTreeNode *OF_AddNode_Common(OF_DeviceTree *tree, const char *path, int32_t kind, uint64_t scalar,
                                     const char *string, const void *elements, int32_t count);
OF_DeviceTreeNode *OF_AddNode(OF_DeviceTree *tree, const char *path, int32_t kind, uint64_t scalar,
                              const char *string);
OF_DeviceTreeNode *OF_AddNode_Array(OF_DeviceTree *tree, const char *path, int32_t kind, const void *elements,
                                    int32_t count);
OF_DeviceTreeNode *OF_AddNode_Property(OF_DeviceTree *tree, const char *node, const char *name, int32_t kind,
                                       uint64_t scalar, const char *string);
OF_DeviceTreeNode *OF_AddNode_Property_Array(OF_DeviceTree *tree, const char *node, const char *name,
                                             int32_t kind, uint64_t scalar, const void *elements,
                                             int32_t count);
OF_DeviceTreeNode *OF_AddNode_Property_Byte_Array(OF_DeviceTree *tree, const char *node, const char *name,
                                                  const uint8_t *bytes, int32_t count);
// Why a property of this name cannot be added under the node (an empty name, one holding "/", or a
// path past 99 characters), or null when it can; a static text naming the node and the name.
const char *OF_Name_Refusal(OF_DeviceTreeNode *node, const char *name);
// Why a string (null: a text holding a NUL) cannot be the value of the property at path (longer
// than OF_VALUE_MAX with its NUL), or null when it can; a static text.
const char *OF_String_Refusal(const char *path, const char *text);
// Adds the node parent/name (buffer of 256 characters receives the path) and answers its handle.
int32_t Define_OF_Node(OF_DeviceTree *tree, char *buffer, const char *parent, const char *name);

// Node-relative adders: the new property, or null when node path + name + 2 exceeds 100, the name
// is refused (OF_Name_Refusal) or the value passes OF_VALUE_MAX bytes.
OF_DeviceTreeNode *of_add_int_property(OF_DeviceTreeNode *node, const char *name, uint32_t value);
OF_DeviceTreeNode *of_add_addr_property(OF_DeviceTreeNode *node, const char *name, uint64_t value);
OF_DeviceTreeNode *of_add_string_property(OF_DeviceTreeNode *node, const char *name, const char *text);
OF_DeviceTreeNode *of_add_enum_property(OF_DeviceTreeNode *node, const char *name, uint64_t kind);
OF_DeviceTreeNode *of_add_empty_property(OF_DeviceTreeNode *node, const char *name);
OF_DeviceTreeNode *of_add_array_property(OF_DeviceTreeNode *node, const char *name, int32_t count);
OF_DeviceTreeNode *of_add_array64_property(OF_DeviceTreeNode *node, const char *name, int32_t count);
OF_DeviceTreeNode *of_add_byte_array_property(OF_DeviceTreeNode *node, const char *name, int32_t count);
// The child node name@unit under node (no "@" for an empty unit), or null when the path is too long.
OF_DeviceTreeNode *of_add_child(OF_DeviceTreeNode *node, const char *name, const char *unit);
int of_exists_child(OF_DeviceTreeNode *node, const char *name, const char *unit);

// Lookup and iteration.
// By handle, path and name without walking the tree: a tree a guest grows stays quick to search.
OF_DeviceTreeNode *of_handle_to_device_node(OF_DeviceTree *tree, int32_t handle);
OF_DeviceTreeNode *of_find_device(OF_DeviceTree *tree, const char *path);
// The first entry, node or property, whose full path is path.
OF_DeviceTreeNode *of_find_entry(OF_DeviceTree *tree, const char *path);
OF_DeviceTreeNode *of_find_property(OF_DeviceTreeNode *node, const char *name);
// The child, node or property, whose short name is name (the client interface's search).
OF_DeviceTreeNode *of_find_child(OF_DeviceTreeNode *node, const char *name);
OF_DeviceTreeNode *of_first_child(OF_DeviceTreeNode *node);
OF_DeviceTreeNode *of_next_sibling(OF_DeviceTreeNode *node);
OF_DeviceTreeNode *of_first_property(OF_DeviceTreeNode *node);
OF_DeviceTreeNode *of_next_property(OF_DeviceTreeNode *property);
// The text after the last "/" of a full path.
const char *OF_Short_Name(const OF_DeviceTreeNode *entry);

// Values.
int32_t of_get_property_length(OF_DeviceTreeNode *property, OF_PropertySink *sink);
void of_get_property_value(OF_DeviceTreeNode *property, OF_PropertySink *sink);
// Replaces the value whole with the source's, by kind: STR a string, BYTE_ARRAY bytes, ARRAY and
// ARRAY_UINT64 a list of numbers (their count may change), INT a number of 32 bits, ADDR one of 64;
// an EMPTY property takes only an empty value; a computed one none. Null when done, else why the
// value was refused (it is then unchanged): a static text naming the property.
const char *of_put_property_value(OF_DeviceTreeNode *property, OF_PropertySource *source);
void of_set_array_property(OF_DeviceTreeNode *property, int32_t index, uint32_t value);
void of_set_array64_property(OF_DeviceTreeNode *property, int32_t index, uint64_t value);
const char *OF_ENUM_id2name(int32_t id);
int32_t OF_ENUM_name2id(const char *name);

// Whole tree.
int OF_Compare_Names(const char *a, const char *b);
void OF_Print_Device_Tree(OF_DeviceTree *tree);
// Frees every entry and starts again from a fresh root "/" (handle 1); nothing on a tree never built.
void of_clear_device_tree(OF_DeviceTree *tree);
// Frees every entry of a built tree and clears its built flag (the entry count stays).
void OpenFirmware_Quit(GenericMachine *machine);
void of_free_device_node(OF_DeviceTreeNode *entry);
// Empties the list, the root and the count without freeing (the start of a build).
void OF_Empty_Device_Tree(OF_DeviceTree *tree);

// A growable text buffer of the device-tree code, exported for loaded objects.
struct of_string {
    char *text;
    int32_t capacity; // characters, terminator not counted
    int32_t length;
};
void of_string_resize(of_string *buffer, int32_t capacity);
void of_string_ncat(of_string *buffer, const char *text, int32_t length);
