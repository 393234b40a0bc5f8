// The Open Firmware device-tree model.
#include "guest/device_tree.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "guest/claim_list.h"
#include "processor/records/generic_machine.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/mcm.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/utils.h"

// The row with a null name ends the table: OF_ENUM_id2name stops on the name, not on the id. A new
// computed kind needs a row here and a case in both of_get_property_length and
// of_get_property_value; without the cases it reads as zero bytes.
const IDNamePair enum_names[] = {
    {CHOSEN_CPU, "CHOSEN_CPU"},
    {PCI_REG, "PCI_REG"},
    {PCI_BUS_RANGE, "PCI_BUS_RANGE"},
    {SERIAL_REG, "SERIAL_REG"},
    {RTC_REG, "RTC_REG"},
    {MEMORY_MAP, "MEMORY_MAP"},
    {MEMORY_AVAILABLE_MAP, "MEMORY_AVAILABLE_MAP"},
    {PCI_RANGES, "PCI_RANGES"},
    {0, nullptr},
};

// A child's place among its siblings: its parent, then the name order of the full paths.
struct OF_ChildKey {
    // A look-up key borrows the parent and the path, so the child order can be searched without
    // building an entry. The path needs to last only as long as the search.
    const OF_DeviceTreeNode *parent;
    const char *path;
};
// Sorting by parent first keeps the children of one parent side by side in the set, so a neighbour
// with the same parent is also the neighbouring sibling. is_transparent is what lets find and
// lower_bound accept an OF_ChildKey. The comparisons read parent and full_name through the
// pointers, so neither may change while an entry is in the set.
struct OF_ChildOrder {
    using is_transparent = void;
    static bool less(const OF_DeviceTreeNode *pa, const char *a, const OF_DeviceTreeNode *pb, const char *b)
    {
        // std::less gives a total order even for pointers to unrelated objects, which the plain <
        // operator does not promise.
        if (pa != pb) return std::less<const OF_DeviceTreeNode *>()(pa, pb);
        // Two siblings count as the same element when their unit addresses are equal as numbers:
        // "/a@0F" and "/a@f" both read as 15 and compare 0, so the set holds just one of them.
        return OF_Compare_Names(a, b) < 0;
    }
    bool operator()(const OF_DeviceTreeNode *a, const OF_DeviceTreeNode *b) const
    {
        return less(a->parent, a->full_name, b->parent, b->full_name);
    }
    bool operator()(const OF_DeviceTreeNode *a, const OF_ChildKey &b) const
    {
        return less(a->parent, a->full_name, b.parent, b.path);
    }
    bool operator()(const OF_ChildKey &a, const OF_DeviceTreeNode *b) const
    {
        return less(a.parent, a.path, b->parent, b->full_name);
    }
};

// The tree's look-ups: every entry by handle, the first entry of each full path in creation order,
// and the linked entries in their parents' child order (the sibling lists follow it).
struct OF_TreeIndex {
    // Properties have handles too, so a handle may lead to an entry of either sort.
    std::unordered_map<int32_t, OF_DeviceTreeNode *> handles;
    // Keys are the exact text of full_name; the looser equality of OF_Compare_Names does not apply
    // here.
    std::unordered_map<std::string, OF_DeviceTreeNode *> paths;
    // The root is not in this set, since it has no parent to be ordered under.
    std::set<OF_DeviceTreeNode *, OF_ChildOrder> children;
};

namespace
{

// Size of the working path buffers. It is larger than OF_PATH_SIZE, so a path can be put together
// here before its length is judged.
constexpr int OF_PATH_COPY = 256;

// The index is made on first use because a new tree starts as zeroed memory. The look-ups read
// tree->index themselves and take null as an empty tree, so asking for an entry does not allocate
// anything.
OF_TreeIndex &index_of(OF_DeviceTree *tree)
{
    if (!tree->index) tree->index = new OF_TreeIndex;
    return *tree->index;
}

// Drops the look-ups but leaves the entries alone. The pointer has to be cleared so that index_of
// builds a new index instead of using the deleted one.
void forget_index(OF_DeviceTree *tree)
{
    delete tree->index;
    tree->index = nullptr;
}

// A refusal's text, kept until the next one.
const char *refusal(const char *format, ...) __attribute__((format(printf, 1, 2)));
const char *refusal(const char *format, ...)
{
    // Each thread has its own buffer, and the next refusal on that thread overwrites it, so a
    // caller that wants to keep the text must copy it. Temporary strings passed as arguments are
    // fine, because they live until the text has been formatted.
    static thread_local char text[640];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A value's text as a refusal quotes it: at most 40 characters.
std::string quoted(const char *text)
{
    // Null is quoted like an empty text, so the callers can pass on whatever the source gave them.
    std::string value = text ? text : "";
    if (value.size() > 40) value = value.substr(0, 40) + "...";
    return "\"" + value + "\"";
}

// Bytes per element of the array kinds. Zero marks a kind that is not an array: add_relative uses
// that as its test, value_bytes gets no size for scalars from it, and most_elements divides by it
// and so must be given an array kind.
size_t element_size(int32_t kind)
{
    switch (kind) {
    case ARRAY:
        return 4;
    case ARRAY_UINT64:
        return 8;
    case BYTE_ARRAY:
        return 1;
    default:
        return 0;
    }
}

// Appends an entry to the creation-ordered list and to the look-ups by handle and path.
void link_created(OF_DeviceTree *tree, OF_DeviceTreeNode *entry)
{
    // Appending at the tail keeps the list in creation order, which is the order
    // OF_Print_Device_Tree shows.
    entry->previous = tree->last;
    if (tree->last)
        tree->last->next = entry;
    else
        tree->first = entry;
    tree->last = entry;
    OF_TreeIndex &index = index_of(tree);
    index.handles[entry->handle] = entry;
    // emplace leaves an existing path as it is, so while an entry is being replaced the path still
    // leads to the old one. insert_child registers the new one after the old is unlinked.
    index.paths.emplace(entry->full_name, entry);
}

// Removes an entry from the creation-ordered list and from the look-ups by handle and path.
void unlink_created(OF_DeviceTree *tree, OF_DeviceTreeNode *entry)
{
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        tree->first = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    else
        tree->last = entry->previous;
    // The look-ups are cleaned while the entry still exists, since its handle and full_name are
    // the keys.
    OF_TreeIndex &index = index_of(tree);
    index.handles.erase(entry->handle);
    auto path = index.paths.find(entry->full_name);
    // The path may belong to another entry with the same text; erasing it unchecked would make
    // that entry impossible to find.
    if (path != index.paths.end() && path->second == entry) index.paths.erase(path);
}

// Frees every entry by walking the creation list, which holds nodes and properties alike, so no
// recursion through the children is needed. The count is left as it is; of_clear_device_tree
// resets it itself.
void free_all(OF_DeviceTree *tree)
{
    while (OF_DeviceTreeNode *entry = tree->first) {
        // The head moves on before the entry is freed, because its next pointer is gone
        // afterwards.
        tree->first = entry->next;
        of_free_device_node(entry);
    }
    tree->last = nullptr;
    tree->root = nullptr;
    // The set still holds pointers to freed entries at this point. Destroying it compares nothing,
    // so they are not followed, but no search may come between the frees and this call.
    forget_index(tree);
}

// Links the entry under its parent, ordered by name; an entry of the same name is replaced (the
// new one takes its place and its children). The place is found in the child order, not by
// walking the siblings.
void insert_child(OF_DeviceTree *tree, OF_DeviceTreeNode *parent, OF_DeviceTreeNode *entry)
{
    auto &children = index_of(tree).children;
    // lower_bound gives the first child of this parent that does not sort before the new name:
    // either the entry to replace or the one that will follow the new entry.
    auto at = children.lower_bound(OF_ChildKey{parent, entry->full_name});
    OF_DeviceTreeNode *old = at != children.end() && (*at)->parent == parent &&
                                     OF_Compare_Names((*at)->full_name, entry->full_name) == 0
                                 ? *at
                                 : nullptr;
    // The element before the found place is the preceding sibling if it has the same parent. If it
    // has not, the new entry comes first and the link to change is the parent's first_child.
    OF_DeviceTreeNode *before = nullptr;
    if (at != children.begin() && (*std::prev(at))->parent == parent) before = *std::prev(at);
    OF_DeviceTreeNode **link = before ? &before->sibling : &parent->first_child;
    // The parent must be set before the entry goes into the set, since the comparison reads it.
    entry->parent = parent;
    if (!old) {
        // With children /a and /c and a new /b, the found place is /c and the one before is /a: /b
        // takes /c as its sibling and /a's sibling becomes /b.
        entry->sibling = *link;
        *link = entry;
        // The found place serves as a hint, which spares the set a second search.
        children.insert(at, entry);
        return;
    }
    // The new entry takes over both links of the old one, so the sibling list and the subtree stay
    // whole while the old entry goes away.
    entry->sibling = old->sibling;
    entry->first_child = old->first_child;
    *link = entry;
    // The children move to the new entry: their place in the child order names their parent.
    std::vector<OF_DeviceTreeNode *> moved;
    // The children are collected first because they are needed three times: to leave the set, to
    // change parent and to enter it again.
    for (OF_DeviceTreeNode *grandchild = entry->first_child; grandchild; grandchild = grandchild->sibling)
        moved.push_back(grandchild);
    // They are erased while their parent is still the old entry. With the parent changed first,
    // the set would search among the wrong group and the stale elements would stay in it.
    for (OF_DeviceTreeNode *grandchild : moved)
        children.erase(grandchild);
    // Erasing other elements of a set leaves this iterator valid, so the old entry can be removed
    // without a new search.
    children.erase(at);
    for (OF_DeviceTreeNode *grandchild : moved)
        grandchild->parent = entry;
    // Unlinking reads the old entry's links, handle and path, so it has to come before the free.
    // From here on the old handle finds nothing; the new entry has its own.
    unlink_created(tree, old);
    of_free_device_node(old);
    children.insert(entry);
    for (OF_DeviceTreeNode *grandchild : moved)
        children.insert(grandchild);
    // When both paths are spelled alike, link_created could not register the new entry because the
    // old one held the path. Now the path is free. With a different spelling it is already
    // registered and this changes nothing.
    index_of(tree).paths.emplace(entry->full_name, entry);
}

// Start address of a named device in the chip's memory map. A missing tree, chip, bus or map gives
// 0, so a property can be read before the machine is complete.
uint64_t device_start(OF_DeviceTree *tree, const char *name)
{
    MCM *chip = tree ? tree->chip : nullptr;
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    return map ? MemMap_StartByName(map, name) : 0;
}

// Writes the value with its highest byte first, whatever the host's byte order: 1024 goes out as
// 00 00 00 00 00 00 04 00.
void put_u64_bytes(OF_PropertySink *sink, uint64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; i++)
        bytes[i] = (uint8_t)(value >> (56 - 8 * i));
    sink->ops->put_bytes(sink, bytes, 8);
}

// Node-relative additions are refused when the property's path would pass 99 characters.
bool fits(OF_DeviceTreeNode *node, const char *name)
{
    // The 2 stands for the slash and the final NUL. A node path of 50 characters and a name of 48
    // make 100 bytes, which just fits a path of 99 characters.
    return node && name && strlen(node->full_name) + strlen(name) + 2 <= (size_t)OF_PATH_SIZE;
}

// Common path of the of_add_*_property functions. A bad name gives null without a message; a
// caller that wants the reason asks OF_Name_Refusal.
OF_DeviceTreeNode *add_relative(OF_DeviceTreeNode *node, const char *name, int32_t kind, uint64_t scalar,
                                const char *string, int32_t count)
{
    if (OF_Name_Refusal(node, name)) return nullptr;
    // Arrays are created with null elements, which means count zeros; of_set_array_property and
    // of_set_array64_property fill them in afterwards.
    if (element_size(kind))
        OF_AddNode_Property_Array(node->tree, node->full_name, name, kind, 0, nullptr, count);
    else
        OF_AddNode_Property(node->tree, node->full_name, name, kind, scalar, string);
    // The result is looked up again, so it is the property the tree holds under that name after
    // the addition.
    return of_find_property(node, name);
}

// The child path rule of of_add_child and of_exists_child; false when it is too long.
bool child_path(OF_DeviceTreeNode *node, const char *name, const char *unit, char *path, size_t size)
{
    if (!node || !name || !*name || strchr(name, '/')) return false;
    if (!unit) unit = "";
    if (strchr(unit, '/')) return false;
    // The 3 counts the slash, the "@" and the final NUL, also when there is no unit.
    if (strlen(node->full_name) + strlen(name) + strlen(unit) + 3 > (size_t)OF_PATH_SIZE) return false;
    // The root's path already ends in a slash. Under "/pci" the name "isa" with unit "3" gives
    // "/pci/isa@3", while "cpus" without a unit under the root gives "/cpus".
    bool root = strcmp(node->full_name, "/") == 0;
    snprintf(path, size, "%s%s%s%s%s", node->full_name, root ? "" : "/", name, *unit ? "@" : "", unit);
    return true;
}

// node "/" name, at most 255 characters; the root's properties read "/name".
void join_path(char *path, const char *node, const char *name)
{
    // The buffer handed in must hold OF_PATH_COPY bytes; a longer path is cut to fit.
    snprintf(path, OF_PATH_COPY, "%s/%s", strcmp(node, "/") == 0 ? "" : node, name);
}

// Size of a value as the limit check counts it. A string includes its NUL, so a null or empty one
// takes 1 byte; scalar and empty kinds give 0 and so pass the check, and a negative count is taken
// as 0.
size_t value_bytes(int32_t kind, const char *string, int32_t count)
{
    if (kind == STR) return (string ? strlen(string) : 0) + 1;
    return (size_t)(count > 0 ? count : 0) * element_size(kind);
}

} // namespace

// Null means that the name can be added under the node; otherwise the result is the reason. The
// checks run in this order so that each later one can rely on a node and a name being there.
const char *OF_Name_Refusal(OF_DeviceTreeNode *node, const char *name)
{
    const char *path = node ? node->full_name : "";
    if (!node || !name || !*name) return refusal("a property of %s needs a name", path);
    if (strchr(name, '/'))
        return refusal("a property's name holds no \"/\" (%s under %s)", quoted(name).c_str(), path);
    if (!fits(node, name))
        return refusal("%s plus the name %s pass the %d characters of a path", path, quoted(name).c_str(),
                       OF_PATH_SIZE - 1);
    return nullptr;
}

const char *OF_String_Refusal(const char *path, const char *text)
{
    // A null text stands for a value that held a NUL byte, which is why this message speaks of the
    // NUL and not of a missing value.
    if (!text) return refusal("%s is a string, which ends at its first NUL: it cannot hold one", path);
    size_t bytes = strlen(text) + 1;
    if (bytes > (size_t)OF_VALUE_MAX)
        return refusal("%s would take %zu bytes with its NUL; a property's value holds at most %d", path,
                       bytes, OF_VALUE_MAX);
    return nullptr;
}

// Makes the machine's tree on first use, zeroed and thus empty and not built. The machine owns it
// until OpenFirmware_Quit frees it; null comes back without a machine or without memory.
OF_DeviceTree *OF_Machine_Tree(GenericMachine *machine)
{
    if (!machine) return nullptr;
    if (!machine->device_tree) {
        machine->device_tree = QUARN_ZALLOC(1, OF_DeviceTree);
        if (machine->device_tree) machine->device_tree->machine = machine;
    }
    return machine->device_tree;
}

// ---- creation ----

OF_DeviceTreeNode *OF_AddNode_Common(OF_DeviceTree *tree, const char *path, int32_t kind, uint64_t scalar,
                                     const char *string, const void *elements, int32_t count)
{
    if (!tree || !path) return nullptr;
    // The range test relies on INT being the lowest kind and NONE the highest. A new kind must be
    // placed between them.
    if (kind < INT || kind > NONE) sim_panic("OF_NewNode: Unknown value type %d", kind);
    // A value the guest could not read whole is refused, never cut (the callers that take values
    // from outside say why first).
    if (kind != NONE && value_bytes(kind, string, count) > (size_t)OF_VALUE_MAX) {
        if (kind == STR)
            sim_warning(2, "OF_NewNode: String Value %s exceeds maximum string length of %d" "; %s is refused",
                        string, OF_VALUE_MAX - 1, path);
        else
            sim_warning(2, "OF_NewNode: the value of %s passes %d bytes", path, OF_VALUE_MAX);
        return nullptr;
    }
    // The first handle is 1, and a handle is used up even if the addition fails later. The count
    // is therefore the last handle given, which Define_OF_Node relies on.
    int32_t handle = ++tree->count;
    OF_DeviceTreeNode *entry = QUARN_ZALLOC(1, OF_DeviceTreeNode);
    if (!entry) {
        sim_error("OF_NewNode: Failed to malloc new node");
        return nullptr;
    }
    entry->handle = handle;
    entry->kind = kind;
    entry->tree = tree;
    if (strlen(path) > (size_t)OF_PATH_SIZE)
        sim_warning(2, "OF_NewNode: Name %s exceeds maximum node name length of %d", path, OF_PATH_SIZE);
    snprintf(entry->full_name, sizeof entry->full_name, "%s", path);
    if (kind != NONE) {
        // The property's name is the last part of its path: "/cpus/reg" gives "reg". Nodes keep
        // the empty prop_name of the zeroed record.
        const char *slash = strrchr(entry->full_name, '/');
        snprintf(entry->prop_name, sizeof entry->prop_name, "%s", slash ? slash + 1 : entry->full_name);
        if (count < 0) count = 0;
        switch (kind) {
        case STR:
            entry->string_value = strdup(string ? string : "");
            if (!entry->string_value) {
                QUARN_FREE(entry);
                sim_error("OF_NewNode: Failed to malloc new node");
                return nullptr;
            }
            break;
        case ARRAY:
        case ARRAY_UINT64:
        case BYTE_ARRAY:
            entry->count = count;
            // An array of no elements keeps a null pointer, which the readers cope with because
            // their loops run on the count.
            if (count) {
                entry->elements = calloc((size_t)count, element_size(kind));
                if (!entry->elements) {
                    of_free_device_node(entry);
                    sim_error("OF_NewNode: Failed to malloc new node");
                    return nullptr;
                }
                // Without given data the elements keep the zeros of calloc. The data is copied, so
                // the caller keeps its own.
                if (elements) memcpy(entry->elements, elements, (size_t)count * element_size(kind));
            }
            break;
        case EMPTY:
            entry->count = 0;
            break;
        // INT, ADDR and ENUM keep their value in the scalar; for ENUM it is the id of what to
        // compute when the property is read.
        default:
            entry->scalar = scalar;
            break;
        }
    }

    char parent_path[OF_PATH_COPY];
    if (strlen(path) >= sizeof parent_path)
        sim_warning(2, "OF_AddNode: Name %s exceeds maximum string length of %d", path, OF_PATH_COPY);
    snprintf(parent_path, sizeof parent_path, "%s", path);
    char *slash = strrchr(parent_path, '/');
    // An entry that cannot be placed is an error, never the end of the program: its path may come
    // from the guest (setprop) or a command.
    if (!slash) {
        sim_error("Invalid name in AddNode %s (No separators)", path);
        of_free_device_node(entry);
        return nullptr;
    }
    // A slash at the very start means that the parent is the root, so the slash itself must stay:
    // "/cpus" has the parent "/", and "/cpus/cpu@0" has "/cpus".
    if (slash == parent_path)
        parent_path[1] = '\0';
    else
        *slash = '\0';

    OF_DeviceTreeNode *parent = nullptr;
    // While there is no root there is nothing to look for. Afterwards the parent must exist, so
    // nodes have to be added from the top down.
    if (tree->root) {
        parent = of_find_entry(tree, parent_path);
        if (!parent) {
            sim_error("OF_AddNode: Didn't find parent for %s", path);
            of_free_device_node(entry);
            return nullptr;
        }
    }
    // Linking waits until the last failure is behind, so the error paths above can free the entry
    // without taking it out of any list.
    link_created(tree, entry);
    // Without a root the entry goes into the creation list and the look-ups but under no parent.
    // Just the path "/" turns it into the root.
    if (!tree->root) {
        if (strcmp(entry->full_name, "/") == 0) tree->root = entry;
        return entry;
    }
    if (parent->kind != NONE)
        sim_warning(2, "OpenFirmware AddNode : Parent %s for %s should have no value associated with it.",
                    parent->full_name, path);
    entry->parent = parent;
    // This frees an existing child of the same name, so pointers to the replaced entry must not be
    // used after an addition.
    insert_child(tree, parent, entry);
    return entry;
}

OF_DeviceTreeNode *OF_AddNode(OF_DeviceTree *tree, const char *path, int32_t kind, uint64_t scalar,
                              const char *string)
{
    return OF_AddNode_Common(tree, path, kind, scalar, string, nullptr, 0);
}

OF_DeviceTreeNode *OF_AddNode_Array(OF_DeviceTree *tree, const char *path, int32_t kind, const void *elements,
                                    int32_t count)
{
    return OF_AddNode_Common(tree, path, kind, 0, nullptr, elements, count);
}

OF_DeviceTreeNode *OF_AddNode_Property(OF_DeviceTree *tree, const char *node, const char *name, int32_t kind,
                                       uint64_t scalar, const char *string)
{
    char path[OF_PATH_COPY];
    join_path(path, node, name);
    return OF_AddNode_Common(tree, path, kind, scalar, string, nullptr, 0);
}

// The scalar has no effect on the array kinds, which take their value from the elements and the
// count.
OF_DeviceTreeNode *OF_AddNode_Property_Array(OF_DeviceTree *tree, const char *node, const char *name,
                                             int32_t kind, uint64_t scalar, const void *elements,
                                             int32_t count)
{
    char path[OF_PATH_COPY];
    join_path(path, node, name);
    return OF_AddNode_Common(tree, path, kind, scalar, nullptr, elements, count);
}

OF_DeviceTreeNode *OF_AddNode_Property_Byte_Array(OF_DeviceTree *tree, const char *node, const char *name,
                                                  const uint8_t *bytes, int32_t count)
{
    return OF_AddNode_Property_Array(tree, node, name, BYTE_ARRAY, 0, bytes, count);
}

// Adds a node and leaves its path in the buffer, ready as the parent of the next call or the node
// of its properties. The buffer must hold OF_PATH_COPY bytes, and the parent must come without a
// trailing slash, as it is joined unchecked. The result is the handle just given out.
int32_t Define_OF_Node(OF_DeviceTree *tree, char *buffer, const char *parent, const char *name)
{
    snprintf(buffer, OF_PATH_COPY, "%s/%s", parent, name);
    OF_AddNode(tree, buffer, NONE, 0, nullptr);
    return tree->count;
}

OF_DeviceTreeNode *of_add_int_property(OF_DeviceTreeNode *node, const char *name, uint32_t value)
{
    return add_relative(node, name, INT, value, nullptr, 0);
}

OF_DeviceTreeNode *of_add_addr_property(OF_DeviceTreeNode *node, const char *name, uint64_t value)
{
    return add_relative(node, name, ADDR, value, nullptr, 0);
}

OF_DeviceTreeNode *of_add_string_property(OF_DeviceTreeNode *node, const char *name, const char *text)
{
    return add_relative(node, name, STR, 0, text, 0);
}

OF_DeviceTreeNode *of_add_enum_property(OF_DeviceTreeNode *node, const char *name, uint64_t kind)
{
    return add_relative(node, name, ENUM, kind, nullptr, 0);
}

OF_DeviceTreeNode *of_add_empty_property(OF_DeviceTreeNode *node, const char *name)
{
    return add_relative(node, name, EMPTY, 0, nullptr, 0);
}

OF_DeviceTreeNode *of_add_array_property(OF_DeviceTreeNode *node, const char *name, int32_t count)
{
    // Passing this test proves that node and name are not null, which the error message after the
    // addition depends on.
    if (!fits(node, name)) {
        sim_error("device name (%s) plus prop name(%s) exceeds max str length", node ? node->full_name : "",
                  name ? name : "");
        return nullptr;
    }
    OF_DeviceTreeNode *property = add_relative(node, name, ARRAY, 0, nullptr, count);
    if (!property)
        sim_error("Unable to find device we just added device name (%s) plus prop name(%s)", node->full_name,
                  name);
    return property;
}

OF_DeviceTreeNode *of_add_array64_property(OF_DeviceTreeNode *node, const char *name, int32_t count)
{
    return add_relative(node, name, ARRAY_UINT64, 0, nullptr, count);
}

OF_DeviceTreeNode *of_add_byte_array_property(OF_DeviceTreeNode *node, const char *name, int32_t count)
{
    return add_relative(node, name, BYTE_ARRAY, 0, nullptr, count);
}

// A child of the same name is replaced, and the new node takes over its children, properties
// included. A caller that wants to keep the old node asks of_exists_child first, which builds the
// path by the same rule.
OF_DeviceTreeNode *of_add_child(OF_DeviceTreeNode *node, const char *name, const char *unit)
{
    char path[OF_PATH_COPY];
    if (!child_path(node, name, unit, path, sizeof path)) return nullptr;
    OF_AddNode(node->tree, path, NONE, 0, nullptr);
    return of_find_device(node->tree, path);
}

int of_exists_child(OF_DeviceTreeNode *node, const char *name, const char *unit)
{
    char path[OF_PATH_COPY];
    return child_path(node, name, unit, path, sizeof path) && of_find_device(node->tree, path) != nullptr;
}

// ---- lookup ----

OF_DeviceTreeNode *of_handle_to_device_node(OF_DeviceTree *tree, int32_t handle)
{
    // Handles of replaced or cleared entries are out of the index, so a stale one gives null until
    // a cleared tree numbers its entries from 1 again.
    if (!tree || !tree->index) return nullptr;
    auto found = tree->index->handles.find(handle);
    return found == tree->index->handles.end() ? nullptr : found->second;
}

OF_DeviceTreeNode *of_find_entry(OF_DeviceTree *tree, const char *path)
{
    if (!tree || !tree->index || !path) return nullptr;
    // The path must match letter for letter: "/a@f" does not find an entry created as "/a@0F".
    auto found = tree->index->paths.find(path);
    return found == tree->index->paths.end() ? nullptr : found->second;
}

// Nodes are the entries of kind NONE, so the path of a property gives null here although
// of_find_entry finds it.
OF_DeviceTreeNode *of_find_device(OF_DeviceTree *tree, const char *path)
{
    OF_DeviceTreeNode *entry = of_find_entry(tree, path);
    return entry && entry->kind == NONE ? entry : nullptr;
}

OF_DeviceTreeNode *of_find_child(OF_DeviceTreeNode *node, const char *name)
{
    if (!node || !name || !node->tree || !node->tree->index) return nullptr;
    // An empty name asks for the first child of either sort, node or property.
    if (!*name) return node->first_child;
    // A name that would make the path pass its 99 characters is no child's: their paths were cut.
    size_t node_length = strcmp(node->full_name, "/") == 0 ? 0 : strlen(node->full_name);
    if (node_length + 1 + strlen(name) >= (size_t)OF_PATH_SIZE) return nullptr;
    char path[OF_PATH_COPY];
    join_path(path, node->full_name, name);
    auto &children = node->tree->index->children;
    // The search goes through the child order and takes logarithmic time, however many siblings
    // there are.
    auto found = children.find(OF_ChildKey{node, path});
    // Names that differ only in how a unit address is written compare equal: only the one
    // spelled as asked is the child.
    if (found == children.end() || strcmp((*found)->full_name, path) != 0) return nullptr;
    return *found;
}

OF_DeviceTreeNode *of_find_property(OF_DeviceTreeNode *node, const char *name)
{
    // An empty name has to be stopped here, since of_find_child would answer it with the first
    // child.
    if (!name || !*name) return nullptr;
    OF_DeviceTreeNode *child = of_find_child(node, name);
    return child && child->kind != NONE ? child : nullptr;
}

// Nodes and properties share one sibling list in name order, so these four walkers skip the
// entries of the other sort. Start with of_first_child and go on with of_next_sibling, or use the
// property pair in the same way; null ends the walk.
OF_DeviceTreeNode *of_first_child(OF_DeviceTreeNode *node)
{
    OF_DeviceTreeNode *c = node ? node->first_child : nullptr;
    while (c && c->kind != NONE)
        c = c->sibling;
    return c;
}

OF_DeviceTreeNode *of_next_sibling(OF_DeviceTreeNode *node)
{
    OF_DeviceTreeNode *c = node ? node->sibling : nullptr;
    while (c && c->kind != NONE)
        c = c->sibling;
    return c;
}

OF_DeviceTreeNode *of_first_property(OF_DeviceTreeNode *node)
{
    OF_DeviceTreeNode *c = node ? node->first_child : nullptr;
    while (c && c->kind == NONE)
        c = c->sibling;
    return c;
}

OF_DeviceTreeNode *of_next_property(OF_DeviceTreeNode *property)
{
    OF_DeviceTreeNode *c = property ? property->sibling : nullptr;
    while (c && c->kind == NONE)
        c = c->sibling;
    return c;
}

// The result points into the entry's own full_name and lasts as long as the entry does. For the
// root it is an empty text.
const char *OF_Short_Name(const OF_DeviceTreeNode *entry)
{
    const char *slash = strrchr(entry->full_name, '/');
    return slash ? slash + 1 : entry->full_name;
}

// ---- values ----

int32_t of_get_property_length(OF_DeviceTreeNode *property, OF_PropertySink *sink)
{
    // Each length must equal the bytes that of_get_property_value sends for the same kind, so the
    // two switches have to change together. A null property, an empty one and a node all give 0.
    int32_t length = 0;
    if (property) switch (property->kind) {
        // Both go out as a single 32-bit cell, though the scalar field is 64 bits wide.
        case INT:
        case ADDR:
            length = 4;
            break;
        case STR:
            length = (int32_t)strlen(property->string_value) + 1;
            break;
        case ARRAY:
            length = property->count * 4;
            break;
        case ARRAY_UINT64:
            length = property->count * 8;
            break;
        case BYTE_ARRAY:
            length = property->count;
            break;
        case ENUM:
            switch (property->scalar) {
            case CHOSEN_CPU:
                length = 4;
                break;
            // PCI_REG and MEMORY_MAP are two 64-bit numbers, 8 + 8 bytes. SERIAL_REG and RTC_REG
            // are a cell, a 64-bit address and a cell, 4 + 8 + 4. All come to 16.
            case PCI_REG:
            case SERIAL_REG:
            case RTC_REG:
            case MEMORY_MAP:
                length = 16;
                break;
            case PCI_BUS_RANGE:
                length = 8;
                break;
            case MEMORY_AVAILABLE_MAP:
                // sizeof counts the literal's NUL, as the STR case does with its + 1. The literal
                // must stay the same as the one sent by of_get_property_value.
                length = (int32_t)sizeof "computed-memory-available";
                break;
            case PCI_RANGES:
                length = property->count * 4;
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    if (sink) sink->ops->put_cell(sink, (uint32_t)length);
    return length;
}

void of_get_property_value(OF_DeviceTreeNode *property, OF_PropertySink *sink)
{
    if (!property || !sink) return;
    const OF_PropertySinkOps *ops = sink->ops;
    switch (property->kind) {
    case INT:
    case ADDR:
        ops->put_cell(sink, (uint32_t)property->scalar);
        return;
    case STR:
        ops->put_string(sink, property->string_value);
        return;
    case ARRAY:
        for (int32_t i = 0; i < property->count; i++)
            ops->put_cell(sink, ((uint32_t *)property->elements)[i]);
        return;
    case ARRAY_UINT64:
        for (int32_t i = 0; i < property->count; i++)
            ops->put_u64(sink, ((uint64_t *)property->elements)[i]);
        return;
    case BYTE_ARRAY:
        ops->put_bytes(sink, (const uint8_t *)property->elements, property->count);
        return;
    // The sink gets a call with no bytes, so it still learns that there was a value.
    case EMPTY:
        ops->put_bytes(sink, nullptr, 0);
        return;
    // Computed properties leave the switch and are worked out below at each read, so they follow
    // the machine's present state.
    case ENUM:
        break;
    default:
        return;
    }
    OF_DeviceTree *tree = property->tree;
    switch (property->scalar) {
    case CHOSEN_CPU:
        // Without any processor handle the cell is 0, which is no entry's handle because handles
        // start at 1.
        ops->put_cell(sink, tree && tree->cpu_handle_count ? (uint32_t)tree->cpu_handles[0] : 0);
        break;
    case PCI_REG:
        put_u64_bytes(sink, device_start(tree, "PCI"));
        put_u64_bytes(sink, 1024);
        break;
    case PCI_BUS_RANGE:
        ops->put_cell(sink, 0);
        ops->put_cell(sink, 15);
        break;
    case SERIAL_REG:
    case RTC_REG:
        ops->put_cell(sink, 1);
        put_u64_bytes(sink, device_start(tree, property->scalar == SERIAL_REG ? "UART" : "RTC"));
        ops->put_cell(sink, 8);
        break;
    case MEMORY_MAP:
        put_u64_bytes(sink, 0);
        // The range starts at 0 and its length is the machine's total memory, or 0 when the tree
        // has no machine.
        put_u64_bytes(sink, tree && tree->machine ? tree->machine->total_memory : 0);
        break;
    case MEMORY_AVAILABLE_MAP:
        ops->put_string(sink, "computed-memory-available");
        break;
    case PCI_RANGES:
        for (int32_t i = 0; i < property->count; i++)
            ops->put_cell(sink, ((uint32_t *)property->elements)[i]);
        break;
    default:
        break;
    }
}

namespace
{

// The most elements of the kind that a value holds.
int32_t most_elements(int32_t kind)
{
    return OF_VALUE_MAX / (int32_t)element_size(kind);
}

// Replaces an array property's elements with count of them (data of element_size bytes each).
const char *replace_elements(OF_DeviceTreeNode *property, const void *data, int32_t count)
{
    // The new block is filled before the old one is freed, so running out of memory leaves the
    // property with its old value. A count of 0 leaves null elements.
    size_t bytes = (size_t)count * element_size(property->kind);
    void *elements = nullptr;
    if (bytes) {
        elements = malloc(bytes);
        if (!elements) return refusal("%s: no memory for its %zu bytes", property->full_name, bytes);
        memcpy(elements, data, bytes);
    }
    free(property->elements);
    property->elements = elements;
    property->count = count;
    return nullptr;
}

// Sets an ARRAY or ARRAY_UINT64 property from a source. The property is not touched until the
// count and all the numbers have passed, so a refusal leaves the old value whole.
const char *put_numbers(OF_DeviceTreeNode *property, OF_PropertySource *source)
{
    const char *path = property->full_name;
    bool wide = property->kind == ARRAY_UINT64;
    const char *what = wide ? "numbers of 64 bits" : "numbers of 32 bits";
    // The first call, with no buffer, asks just for the count; the second fills a vector of that
    // size. A negative count means that the source holds no list of numbers.
    int32_t count = source->ops->get_numbers(source, nullptr, 0);
    if (count < 0)
        return refusal("%s takes a list of %s, not %s", path, what,
                       quoted(source->ops->text(source)).c_str());
    // The limit is checked before the vector is allocated, so a huge list costs no memory.
    if (count > most_elements(property->kind))
        return refusal("%s would take %zu bytes (%d %s); a property's value holds at most %d", path,
                       (size_t)count * element_size(property->kind), count, what, OF_VALUE_MAX);
    std::vector<uint64_t> values((size_t)count);
    source->ops->get_numbers(source, values.data(), count);
    if (wide) return replace_elements(property, values.data(), count);
    std::vector<uint32_t> cells;
    for (uint64_t value : values) {
        // A 32-bit number may come in unsigned or as a negative extended to 64 bits: 0xFFFFFFFF
        // passes, and -1 passes and is stored as 0xFFFFFFFF, but 0x100000000 is refused.
        if (value > 0xFFFFFFFFull && value < 0xFFFFFFFF80000000ull)
            return refusal("%s takes a list of %s: 0x%lX is not one", path, what, (unsigned long)value);
        cells.push_back((uint32_t)value);
    }
    return replace_elements(property, cells.data(), count);
}

} // namespace

// Null means that the value was set; anything else is the reason it was not, and the old value
// then remains. The text lies in the shared refusal buffer, so it must be used before the next
// refusal on the thread.
const char *of_put_property_value(OF_DeviceTreeNode *property, OF_PropertySource *source)
{
    if (!property || !source) return "no property";
    const OF_PropertySourceOps *ops = source->ops;
    const char *path = property->full_name;
    switch (property->kind) {
    case STR: {
        const char *text = ops->get_string(source);
        if (const char *why = OF_String_Refusal(path, text)) return why;
        // The copy is made before the old string is freed, so a failed strdup leaves the property
        // readable.
        char *copy = strdup(text);
        if (!copy) return refusal("%s: no memory for its value", path);
        free(property->string_value);
        property->string_value = copy;
        return nullptr;
    }
    case BYTE_ARRAY: {
        int32_t count = ops->get_bytes(source, nullptr, 0);
        // A byte array needs at least one byte here, whereas put_numbers accepts a list of none.
        if (count <= 0)
            return refusal("%s takes bytes as pairs of hexadecimal digits (de:ad:be:ef), not %s", path,
                           quoted(ops->text(source)).c_str());
        if (count > OF_VALUE_MAX)
            return refusal("%s would take %d bytes; a property's value holds at most %d", path, count,
                           OF_VALUE_MAX);
        std::vector<uint8_t> bytes((size_t)count);
        ops->get_bytes(source, bytes.data(), count);
        return replace_elements(property, bytes.data(), count);
    }
    case ARRAY:
    case ARRAY_UINT64:
        return put_numbers(property, source);
    case INT:
    case ADDR: {
        uint64_t value = 0;
        bool wide = property->kind == ADDR;
        // The 32-bit rule is the one put_numbers applies: the unsigned range or a sign-extended
        // negative, cut to 32 bits when stored. ADDR takes the whole 64 bits.
        if (!ops->get_int(source, &value) ||
            (!wide && value > 0xFFFFFFFFull && value < 0xFFFFFFFF80000000ull))
            return refusal("%s takes a number of %d bits, not %s", path, wide ? 64 : 32,
                           quoted(ops->text(source)).c_str());
        property->scalar = wide ? value : (uint32_t)value;
        return nullptr;
    }
    // An empty property accepts just a value that says nothing, and accepting it changes nothing.
    case EMPTY: {
        const char *text = ops->text(source);
        if (!text || !*text || strcmp(text, "@empty") == 0) return nullptr;
        return refusal("%s is an empty property: it takes no value (\"\" or @empty), not %s", path,
                       quoted(text).c_str());
    }
    case ENUM: {
        // A computed property has no stored value that a write could replace; its scalar says
        // which computation to run, and the message names it.
        const char *kind = OF_ENUM_id2name((int32_t)property->scalar);
        return refusal("%s is computed from the machine (%s): it cannot be set", path,
                       kind ? kind : "unknown");
    }
    default:
        return refusal("%s is a node, not a property", path);
    }
}

// A wrong kind or an index outside the array is ignored without a message, so callers need not
// check first, but they also do not learn of it.
void of_set_array_property(OF_DeviceTreeNode *property, int32_t index, uint32_t value)
{
    if (property && property->kind == ARRAY && index >= 0 && index < property->count)
        ((uint32_t *)property->elements)[index] = value;
}

void of_set_array64_property(OF_DeviceTreeNode *property, int32_t index, uint64_t value)
{
    if (property && property->kind == ARRAY_UINT64 && index >= 0 && index < property->count)
        ((uint64_t *)property->elements)[index] = value;
}

const char *OF_ENUM_id2name(int32_t id)
{
    for (const IDNamePair *row = enum_names; row->name; row++)
        if (row->id == id) return row->name;
    return nullptr;
}

int32_t OF_ENUM_name2id(const char *name)
{
    return Name2ID(enum_names, name);
}

// ---- whole tree ----

int OF_Compare_Names(const char *a, const char *b)
{
    size_t i = 0;
    // The common part runs up to the first difference, the end of either name or an "@" in a. An
    // "@" that appears in b alone is an ordinary differing character.
    while (a[i] && b[i] && a[i] != '@') {
        if (a[i] != b[i]) return (signed char)a[i] - (signed char)b[i];
        i++;
    }
    // One name ended before any unit address, so the shorter one sorts first.
    if (a[i] != '@') {
        if (!a[i] && !b[i]) return 0;
        return a[i] ? 1 : -1;
    }
    // Here a has a unit address and b has none: a name that simply stops comes before the same
    // name with an address.
    if (b[i] != '@') return b[i] ? (signed char)a[i] - (signed char)b[i] : 1;
    // Reads hexadecimal digits and leaves the pointer on the first other character, which the
    // comparison goes on from. No digits at all count as 0.
    auto hex = [](const char *&p) {
        uint64_t value = 0;
        for (;; p++) {
            char c = *p;
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return value;
            value = value << 4 | (uint64_t)digit;
        }
    };
    const char *ra = a + i + 1, *rb = b + i + 1;
    uint64_t na = hex(ra), nb = hex(rb);
    // Unit addresses are ordered as numbers, so "@9" comes before "@10", which a text comparison
    // would turn round.
    if (na != nb) return na < nb ? -1 : 1;
    // With equal addresses and more path to come, the rest is compared by the same rules, so the
    // addresses of deeper parts count as numbers too. Any other ending, such as ",1", is compared
    // as text.
    if (*ra == '/' && *rb == '/') return OF_Compare_Names(ra, rb);
    return strcmp(ra, rb);
}

// Lists the entries in creation order, parents and children unindented, and only for a tree marked
// as built.
void OF_Print_Device_Tree(OF_DeviceTree *tree)
{
    if (!tree || !tree->built) {
        SIM_PRINT("empty tree\n");
        return;
    }
    SIM_PRINT("%d nodes\n", tree->count);
    for (OF_DeviceTreeNode *e = tree->first; e; e = e->next) {
        SIM_PRINT("  name: %s\n", e->full_name);
        SIM_PRINT("    prop_name: %s\n", e->prop_name);
        switch (e->kind) {
        case INT:
            SIM_PRINT("    type: INT\n");
            SIM_PRINT("    value: %ld\n", (long)e->scalar);
            break;
        case ADDR:
            SIM_PRINT("    type: ADDR\n");
            SIM_PRINT("    value: 0x%016lX\n", (unsigned long)e->scalar);
            break;
        case STR:
            SIM_PRINT("    type: STR\n");
            SIM_PRINT("    value: ");
            SIM_PRINT_LONG_STRING(e->string_value); // whole, past the message buffer's size
            SIM_PRINT("\n");
            break;
        case ENUM:
            SIM_PRINT("    type: ENUM\n");
            SIM_PRINT("    value: %ld\n", (long)e->scalar);
            break;
        case ARRAY:
        case ARRAY_UINT64: {
            bool wide = e->kind == ARRAY_UINT64;
            SIM_PRINT("    type: %s\n", wide ? "ARRAY_UINT64" : "ARRAY");
            SIM_PRINT("    size: %d\n", e->count);
            // Only the elements that exist (at most two) are shown.
            char line[96] = "    value(s): ";
            for (int32_t i = 0; i < e->count && i < 2; i++) {
                // Each round appends behind the text so far. The label has 14 characters and a
                // wide element takes 20, so two of them make 54, well within the 96 bytes.
                size_t used = strlen(line);
                if (wide)
                    snprintf(line + used, sizeof line - used, "0x%016lX, ",
                             (unsigned long)((uint64_t *)e->elements)[i]);
                else
                    snprintf(line + used, sizeof line - used, "0x%08X, ", ((uint32_t *)e->elements)[i]);
            }
            SIM_PRINT("%s...\n", line);
            break;
        }
        case BYTE_ARRAY:
            SIM_PRINT("    type: BYTE_ARRAY\n");
            break;
        case EMPTY:
            SIM_PRINT("    type: EMPTY\n");
            break;
        case NONE:
            SIM_PRINT("    type: NONE\n");
            break;
        default:
            SIM_PRINT("    type: ERROR\n");
            break;
        }
    }
}

// Forgets the entries without freeing them, unlike free_all, and leaves the built mark as it is.
// The entries' memory must be looked after elsewhere.
void OF_Empty_Device_Tree(OF_DeviceTree *tree)
{
    tree->first = tree->last = nullptr;
    tree->root = nullptr;
    tree->count = 0;
    forget_index(tree);
}

// Empties a built tree down to a fresh root. The count is reset before the root is added so that
// the root gets handle 1, and free_all has by then cleared tree->root, without which OF_AddNode
// would look for a parent.
void of_clear_device_tree(OF_DeviceTree *tree)
{
    if (!tree || !tree->built) return;
    free_all(tree);
    tree->count = 0;
    OF_AddNode(tree, "/", NONE, 0, nullptr);
}

void OpenFirmware_Quit(GenericMachine *machine)
{
    if (!machine) return;
    if (OF_DeviceTree *tree = machine->device_tree) {
        if (tree->built) free_all(tree);
        // free_all has already done this for a built tree, where it now does nothing; a tree that
        // was not built may still have an index to delete.
        forget_index(tree);
        tree->built = 0;
        free(tree->cpu_handles);
        QUARN_FREE(tree);
        // With the pointer cleared, a later OF_Machine_Tree makes a new tree instead of returning
        // the freed one.
        machine->device_tree = nullptr;
    }
    of_free_region_list(machine);
}

// Frees the entry and the values it owns but does not take it out of anything. Unless the whole
// tree is going, an entry that was linked must first leave the creation list, the look-ups and the
// child order.
void of_free_device_node(OF_DeviceTreeNode *entry)
{
    if (!entry) return;
    free(entry->string_value);
    free(entry->elements);
    QUARN_FREE(entry);
}

// ---- text buffer ----

void of_string_resize(of_string *buffer, int32_t capacity)
{
    if (!buffer || capacity < 0) return;
    // The capacity does not count the NUL, hence the extra byte.
    char *text = (char *)realloc(buffer->text, (size_t)capacity + 1);
    // When realloc fails, the old text and capacity stay valid and nothing is reported. The caller
    // finds out by looking at the capacity again.
    if (!text) return;
    buffer->text = text;
    buffer->capacity = capacity;
    // Shrinking cuts the text, and the NUL then goes to the new end.
    if (buffer->length > capacity) buffer->length = capacity;
    buffer->text[buffer->length] = '\0';
}

void of_string_ncat(of_string *buffer, const char *text, int32_t length)
{
    // The added text must not lie inside the buffer itself, because growing may move the buffer
    // before the copy.
    if (!buffer || !text || length <= 0) return;
    // Growing by at least 32 bytes keeps many short additions from reallocating each time: a
    // capacity of 32 with 30 used and 5 more to add grows to 64.
    if (buffer->capacity - buffer->length < length)
        of_string_resize(buffer, buffer->capacity + (length > 32 ? length : 32));
    // If the growth failed, the whole piece is dropped, so the buffer keeps its earlier text and
    // no half of the new one.
    if (buffer->capacity - buffer->length < length) return;
    memcpy(buffer->text + buffer->length, text, (size_t)length);
    buffer->length += length;
    buffer->text[buffer->length] = '\0';
}
