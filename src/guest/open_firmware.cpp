// The Open Firmware client interface (sim-support code 99).
#include "guest/open_firmware.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "guest/claim_list.h"
#include "guest/device_tree.h"
#include "guest/device_tree_build.h"
#include "guest/process_tree.h"
#include "guest/sim_support.h"
#include "devices/console.h"
#include "processor/records/generic_machine.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/axd.h"
#include "mmu/physical_access.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/regs/register_file.h"
#include "processor/run/run_control.h"
#include "processor/run/thread_run_state.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "runtime/stop.h"

namespace
{

// Cells are 32 bits wide, so a -1 reaches the guest as this pattern, the same one that the casts
// of a negative int in OF_NextProp and OF_Test produce.
constexpr uint32_t MINUS_ONE = 0xFFFFFFFFu;
// Longest guest string that is taken in; the buffers that receive one are declared one byte larger
// for the terminator. A longer name is cut to 256 characters, not refused.
constexpr int OF_NAME_MAX = 256;
// Most bytes an encoded property value can have. Staging drops what goes past it, so getproplen
// never answers more than 32760.
constexpr int OF_STAGING = 32760;
// The 64-bit mode bit of the MSR.
constexpr uint64_t MSR_SF = 1ull << 63;

// One physical access of size bytes (1 or 4) for the call.
bool physical(IOPDesc *iop, uint64_t address, int size, uint64_t *value, bool write)
{
    // Effective and physical address are both set to the guest's number, so no translation takes
    // place: the block, the strings and the buffers are reached by real address. The access
    // carries the row of the calling instruction.
    AXD axd = INITIAL_AXD;
    axd.iop = iop;
    axd.row = iop->row;
    axd.ea = axd.orig_ea = address;
    axd.pa = address;
    axd.size = (int16_t)size;
    axd.kind = write ? AXD_KIND_STORE : AXD_KIND_LOAD;
    axd.wimg = AXD_WIMG_M;
    // The memory effects return 0 for success, which is turned into true here. A failure can
    // interrupt the calling thread, so a caller should stop using the guest's memory once it sees
    // false.
    if (write) return PA_Write_Memory_Effect(iop, *value, &axd, 0) == 0;
    return PA_Read_Memory_Effect(iop, value, &axd, 0) == 0;
}

// On failure *value keeps what it held, often nothing at all, so callers test the result before
// they use the cell.
bool of_read_cell(IOPDesc *iop, uint64_t block, int32_t offset, uint32_t *value)
{
    uint64_t v = 0;
    if (!physical(iop, block + (uint64_t)offset, 4, &v, false)) {
        sim_warning(2, "OpenFirmware: cannot read offset %d", offset);
        return false;
    }
    *value = (uint32_t)v;
    return true;
}

bool of_write_cell(IOPDesc *iop, uint64_t block, int32_t offset, uint32_t value)
{
    uint64_t v = value;
    if (!physical(iop, block + (uint64_t)offset, 4, &v, true)) {
        sim_warning(2, "OpenFirmware: cannot write offset %d", offset);
        return false;
    }
    return true;
}

// Layout of the block: cell 0 holds the address of the service name, cell 1 the argument count,
// cell 2 the result count, then come the arguments from cell 3 and the results right after them.
// Claim has three arguments in cells 3 to 5, so its answer goes to cell 6, at byte offset 24.
bool read_cell(IOPDesc *iop, uint64_t block, int cell, uint32_t *value)
{
    return of_read_cell(iop, block, 4 * cell, value);
}

bool write_cell(IOPDesc *iop, uint64_t block, int cell, uint32_t value)
{
    return of_write_cell(iop, block, 4 * cell, value);
}

// Writes the block's first result cell (after its arguments) when the block has result cells;
// an argument count that puts it beyond any cell offset writes nothing.
void write_first_result(IOPDesc *iop, uint64_t block, uint32_t arguments, uint32_t results, uint32_t value)
{
    // INT32_MAX / 4 is 536870911, so the limit is 536870908 arguments. The result cell is then
    // 536870911 and its byte offset 2147483644, which still fits an int32_t; one argument more
    // would overflow it.
    constexpr uint32_t MAX_ARGUMENTS = (INT32_MAX / 4) - 3;
    if (results == 0 || arguments > MAX_ARGUMENTS) return;
    write_cell(iop, block, 3 + (int)arguments, value);
}

// Bytes up to and including the first NUL, at most max; the buffer holds max + 1 and is always
// terminated.
bool of_read_string(IOPDesc *iop, uint64_t address, char *buffer, int max)
{
    // Reading byte by byte means nothing after the NUL is touched, so a string that ends just
    // before unreadable memory still succeeds. After a failure the buffer has no terminator and
    // must not be used.
    int i = 0;
    for (; i < max; i++) {
        uint64_t byte = 0;
        if (!physical(iop, address + (uint64_t)i, 1, &byte, false)) {
            sim_warning(2, "OpenFirmware: Failure to read string from address 0x%016lX",
                        (unsigned long)address);
            return false;
        }
        buffer[i] = (char)byte;
        if (!buffer[i]) return true;
    }
    // Reached with i equal to max, the one extra byte of the buffer.
    buffer[i] = '\0';
    return true;
}

// Stores text and its NUL, at most max bytes: the count stored when the NUL was stored, max + 1
// when the buffer filled first, 1 for max below 1, 0 after a failed access.
uint32_t of_write_string(IOPDesc *iop, uint64_t address, const char *text, int64_t max)
{
    // Callers cast a guest length to int32_t, so 0x80000000 and above arrive here as negative
    // numbers and store nothing.
    if (max < 1) return 1;
    for (int64_t i = 0; i < max; i++) {
        uint64_t byte = (uint8_t)text[i];
        if (!physical(iop, address + (uint64_t)i, 1, &byte, true)) {
            sim_warning(2, "OpenFirmware: Failure to write string to address 0x%016lX",
                        (unsigned long)address);
            return 0;
        }
        // The count includes the NUL: "/cpus" with max 64 answers 6.
        if (!text[i]) return (uint32_t)(i + 1);
    }
    // With max 3, "/cpus" is stored as "/cp" without a NUL and the answer is 4. A result greater
    // than max is how the guest learns that the text was cut.
    return (uint32_t)(max + 1);
}

GenericMachine *machine_of(IOPDesc *iop)
{
    return iop->thread->machine;
}

// Accesses that a refusal makes first, straight through the memory map: they fail quietly where
// the call's own accesses (physical) would interrupt the calling thread.
bool quiet_read(IOPDesc *iop, uint64_t address, uint8_t *byte)
{
    uint64_t value = 0;
    // The 1 means success and is not a byte count: quiet_write moves four bytes and tests for 1
    // too.
    if (Read_Mapped_Memory_Reg(iop->thread->memory_client, address, 1, &value, 0, 0) != 1) return false;
    *byte = (uint8_t)value;
    return true;
}

bool quiet_write(IOPDesc *iop, uint64_t address, uint32_t word)
{
    return Write_Mapped_Memory_Reg(iop->thread->memory_client, address, 4, word, 0) == 1;
}

// Can be null, which is why chip_of and OpenFirmware test the result before they look inside.
OF_DeviceTree *tree_of(IOPDesc *iop)
{
    return OF_Machine_Tree(machine_of(iop));
}

MCM *chip_of(IOPDesc *iop)
{
    // Claim, release and the sort of the free list share this choice. While the tree has a chip,
    // calls from threads on different chips therefore work on the same one; the caller's chip is
    // the fallback.
    OF_DeviceTree *tree = tree_of(iop);
    return tree && tree->chip ? tree->chip : iop->thread->mcm;
}

// The client interface's child search: the child, node or property, whose short name is the name;
// an empty name selects the first child.
OF_DeviceTreeNode *child_named(OF_DeviceTreeNode *entry, const char *name)
{
    return of_find_child(entry, name);
}

// ---- the guest encoding of a value ----

struct Staging {
    // Big-endian image of one property value, built in full before any of it is copied to the
    // guest. The length has to be reset before each use, which encode_value does first.
    uint8_t bytes[OF_STAGING];
    int32_t length;

    void put(uint8_t byte)
    {
        // Bytes beyond the capacity are dropped without a message, so length stays a valid count
        // for the copy loop in OF_GetProp.
        if (length < OF_STAGING) bytes[length++] = byte;
    }
    void put_be(uint64_t value, int size)
    {
        // Most significant byte first, whatever the host's byte order: 0x12345678 with size 4
        // gives 12 34 56 78. With size 4 the upper half of a 64-bit value is left out.
        for (int i = size - 1; i >= 0; i--)
            put((uint8_t)(value >> (8 * i)));
    }
};

uint64_t device_start(IOPDesc *iop, const char *name)
{
    // Uses the calling thread's own chip, unlike chip_of. The answer is 0 when that chip has no
    // bus or the bus no memory map.
    MCM *chip = iop->thread->mcm;
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    return map ? MemMap_StartByName(map, name) : 0;
}

void encode_value(IOPDesc *iop, OF_DeviceTreeNode *property, Staging *out)
{
    // A kind that matches no case leaves the length at 0, so the guest sees an empty value rather
    // than an error.
    out->length = 0;
    switch (property->kind) {
    case INT:
        out->put_be((uint32_t)property->scalar, 4);
        return;
    case ADDR:
        out->put_be(property->scalar, 8);
        return;
    case STR:
        // The NUL is part of the value: an empty string encodes to one byte and "cpu" to four.
        for (const char *p = property->string_value;; p++) {
            out->put((uint8_t)*p);
            if (!*p) return;
        }
    case ARRAY:
        // Elements are kept as host integers and put in guest order only here, so three entries
        // become 12 bytes.
        for (int32_t i = 0; i < property->count; i++)
            out->put_be(((uint32_t *)property->elements)[i], 4);
        return;
    case ARRAY_UINT64:
        for (int32_t i = 0; i < property->count; i++)
            out->put_be(((uint64_t *)property->elements)[i], 8);
        return;
    case BYTE_ARRAY:
        for (int32_t i = 0; i < property->count; i++)
            out->put(((uint8_t *)property->elements)[i]);
        return;
    // An ENUM property stores no value, just a selector in scalar; the second switch works out the
    // value at the time of the call.
    case ENUM:
        break;
    default:
        return;
    }
    GenericMachine *machine = machine_of(iop);
    switch (property->scalar) {
    case CHOSEN_CPU: {
        // The CPU node of the calling thread's processor (the tree has one per processor).
        OF_DeviceTree *tree = property->tree;
        ProcessorState *core = iop->thread->processor;
        // A thread without a processor counts as core 0. An index past the handle table gives
        // handle 0 instead of a read beyond the array.
        uint32_t index = core ? core->core_id : 0;
        out->put_be(tree && index < (uint32_t)tree->cpu_handle_count ? (uint32_t)tree->cpu_handles[index] : 0,
                    4);
        return;
    }
    case PCI_REG:
        out->put_be((uint32_t)device_start(iop, "PCI"), 4);
        out->put_be(1024, 4);
        return;
    case PCI_BUS_RANGE:
        out->put_be(0, 4);
        out->put_be(12, 4);
        return;
    case SERIAL_REG:
        out->put_be(1, 4);
        out->put_be((uint32_t)device_start(iop, "UART"), 4);
        out->put_be(8, 4);
        return;
    case RTC_REG:
        out->put_be(1, 4);
        out->put_be((uint32_t)device_start(iop, "RTC"), 4);
        return;
    case MEMORY_MAP:
        // Each region takes 16 bytes, the start and then the size, so two regions make a 32-byte
        // value.
        for (uint32_t r = 0; r < machine->memory_region_count; r++) {
            out->put_be(machine->memory_regions[r].start, 8);
            out->put_be(machine->memory_regions[r].size, 8);
        }
        return;
    case MEMORY_AVAILABLE_MAP:
        // Sort first, then walk: the list is read live, so the value follows the claims and
        // releases made so far, and its length can differ between two calls.
        of_sort_region_list(chip_of(iop));
        for (of_unclaimed_region *r = of_region_list(machine); r; r = r->next) {
            out->put_be(r->start, 8);
            out->put_be(r->size, 8);
        }
        return;
    case PCI_RANGES:
        // This selector, unlike the others, has its data stored with the property, and it is
        // encoded just as ARRAY is.
        for (int32_t i = 0; i < property->count; i++)
            out->put_be(((uint32_t *)property->elements)[i], 4);
        return;
    default:
        // A command can store any kind number; it is reported, never the end of the program.
        sim_error("OpenFirmware: Unknown VALUE_ENUM %ld", (long)property->scalar);
        return;
    }
}

// The integer of a "reg" property by its kind; -1 with why for kinds without one.
int64_t of_get_int_value(OF_DeviceTreeNode *property, const char **why)
{
    // Callers must set *why to null beforehand and test it afterwards. The -1 alone proves
    // nothing, since a stored scalar can be -1 as well. For ENUM the selector itself is returned,
    // not the value that encode_value would build.
    switch (property->kind) {
    case INT:
    case ADDR:
    case ENUM:
        return (int64_t)property->scalar;
    case ARRAY:
        // A "reg" of {4, 5} yields 4 after a warning, and an empty array yields 0 without setting
        // why.
        if (property->count > 1)
            sim_warning(2, "OF_GetIntValue: from multiple entry array.  Returning first entry");
        return property->count ? ((uint32_t *)property->elements)[0] : 0;
    case ARRAY_UINT64:
        if (property->count > 1)
            sim_warning(2, "OF_GetIntValue: from multiple entry array64.  Returning first entry");
        return property->count ? (int64_t)((uint64_t *)property->elements)[0] : 0;
    case STR:
        *why = "OF_GetIntValue: from string type node";
        return -1;
    case BYTE_ARRAY:
        *why = "OF_GetIntValue: from byte array node";
        return -1;
    default:
        *why = "OF_GetIntValue: from EMPTY node";
        return -1;
    }
}

// ---- services ----

void OF_Claim(int32_t, uint64_t block, IOPDesc *iop)
{
    // The cells are all read before the region list is touched, so a block that is partly
    // unreadable changes nothing.
    uint32_t virt, size, align;
    if (!read_cell(iop, block, 3, &virt) || !read_cell(iop, block, 4, &size) ||
        !read_cell(iop, block, 5, &align))
        return;
    // The alignment has no effect on the claim: the region is asked for exactly at virt, and virt
    // is also the answer on success.
    if (align) sim_warning(2, "Unsupported OF Claim for aligned memory");
    int claimed = of_claim_region(chip_of(iop), virt, size);
    write_cell(iop, block, 6, claimed ? virt : MINUS_ONE);
}

void OF_Release(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t virt, size;
    if (!read_cell(iop, block, 3, &virt) || !read_cell(iop, block, 4, &size)) return;
    // This service has no answer cell, so the outcome of the release is not passed to the guest.
    of_release_region(chip_of(iop), virt, size);
}

void OF_Enter(int32_t, uint64_t, IOPDesc *) {}

void OF_Exit(int32_t, uint64_t, IOPDesc *)
{
    sim_warning(2, "Stopping Simulation based on Open Firmware Exit Call");
    Stop_The_Simulation(STOP_OF_EXIT);
}

// finddevice answers -1 without a match, open answers 0.
void find_entry(uint64_t block, IOPDesc *iop, uint32_t none)
{
    uint32_t address;
    char name[OF_NAME_MAX + 1];
    if (!read_cell(iop, block, 3, &address) || !of_read_string(iop, address, name, OF_NAME_MAX)) return;
    OF_DeviceTreeNode *entry = of_find_entry(tree_of(iop), name);
    // Open makes no instance object: it hands out the node's own handle, just as finddevice does.
    // That is why the services that take an ihandle can look it up as a phandle.
    write_cell(iop, block, 4, entry ? (uint32_t)entry->handle : none);
}

void OF_FindDevice(int32_t, uint64_t block, IOPDesc *iop)
{
    find_entry(block, iop, MINUS_ONE);
}

void OF_Open(int32_t, uint64_t block, IOPDesc *iop)
{
    find_entry(block, iop, 0);
}

// The value is read whole and replaces (or adds) a byte-array property of the node. The result
// cell, when the block has one, gets the length stored, or -1 for a write refused whole: no node
// of that handle, a name that is empty, holds "/" or makes the path pass its 99 characters, a value
// longer than a property holds (OF_VALUE_MAX) or not in memory.
void OF_SetProp(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t results, phandle, name_address, buffer, length;
    char name[OF_NAME_MAX + 1];
    if (!read_cell(iop, block, 2, &results) || !read_cell(iop, block, 3, &phandle) ||
        !read_cell(iop, block, 4, &name_address) || !read_cell(iop, block, 5, &buffer) ||
        !read_cell(iop, block, 6, &length))
        return;
    if (!of_read_string(iop, name_address, name, OF_NAME_MAX)) return;
    // Setprop has four arguments, so its answer is cell 7. A guest that declared no results may
    // use that cell for its own data, hence the test.
    auto answer = [&](uint32_t value) {
        if (results) write_cell(iop, block, 7, value);
    };
    OF_DeviceTree *tree = tree_of(iop);
    OF_DeviceTreeNode *node = of_handle_to_device_node(tree, (int32_t)phandle);
    // The order matters: the name check needs a real node, and the length must be within bounds
    // before the copy into data starts. Kind NONE marks a node; any other kind is a property,
    // which cannot own properties.
    if (!node || node->kind != NONE || OF_Name_Refusal(node, name) || length > (uint32_t)OF_VALUE_MAX) {
        answer(MINUS_ONE);
        return;
    }
    static uint8_t data[OF_VALUE_MAX];
    // The tree is changed after the last byte has arrived, so a bad buffer leaves the old property
    // as it was. The quiet read lets the guest get its -1 without an interrupt. A length of 0
    // skips the loop and stores an empty property.
    for (uint32_t i = 0; i < length; i++)
        if (!quiet_read(iop, (uint64_t)buffer + i, &data[i])) {
            answer(MINUS_ONE);
            return;
        }
    bool stored =
        OF_AddNode_Property_Byte_Array(tree, node->full_name, name, data, (int32_t)length) != nullptr;
    answer(stored ? length : MINUS_ONE);
}

void OF_GetProp(int32_t index, uint64_t block, IOPDesc *iop)
{
    // One handler serves getprop (row 6) and getproplen (row 7); the table's index tells them
    // apart.
    bool length_only = index == 7;
    uint32_t phandle, name_address;
    char name[OF_NAME_MAX + 1];
    if (!read_cell(iop, block, 3, &phandle) || !read_cell(iop, block, 4, &name_address)) return;
    if (!of_read_string(iop, name_address, name, OF_NAME_MAX)) return;
    // Getproplen has two arguments and answers in cell 5; getprop has four and answers in cell 7.
    int result_cell = length_only ? 5 : 7;
    OF_DeviceTreeNode *entry = of_handle_to_device_node(tree_of(iop), (int32_t)phandle);
    OF_DeviceTreeNode *property = entry ? child_named(entry, name) : nullptr;
    if (!property) {
        write_cell(iop, block, result_cell, MINUS_ONE);
        return;
    }
    // Static because of its size, more than 32 KB. It holds one call's value, and encode_value
    // starts it afresh.
    static Staging staging;
    encode_value(iop, property, &staging);
    if (length_only) {
        write_cell(iop, block, 5, (uint32_t)staging.length);
        return;
    }
    uint32_t buffer, capacity;
    if (!read_cell(iop, block, 5, &buffer) || !read_cell(iop, block, 6, &capacity)) return;
    // The answer is the smaller of the two sizes: a 48-byte value with room for 16 stores 16 and
    // answers 16. To learn the full length the guest has to ask getproplen.
    uint32_t n = (uint32_t)staging.length < capacity ? (uint32_t)staging.length : capacity;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t byte = staging.bytes[i];
        if (!physical(iop, (uint64_t)buffer + i, 1, &byte, true)) {
            sim_warning(2, "2: read error at address 0x%016lX", (unsigned long)buffer + i);
            break;
        }
    }
    write_cell(iop, block, 7, n);
}

void OF_NextProp(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t phandle, previous;
    if (!read_cell(iop, block, 3, &phandle) || !read_cell(iop, block, 4, &previous)) return;
    OF_DeviceTreeNode *entry = of_handle_to_device_node(tree_of(iop), (int32_t)phandle);
    if (!entry) {
        write_cell(iop, block, 6, MINUS_ONE);
        return;
    }
    char name[OF_NAME_MAX + 1] = "";
    if (previous && !of_read_string(iop, previous, name, OF_NAME_MAX)) return;
    // What the guest gets in cell 6: 1 when a next property was found, 0 when there are no more,
    // -1 when the previous name is not in the node.
    int32_t flag = 0;
    // A null pointer and an empty name both mean "start from the first".
    OF_DeviceTreeNode *walk = entry->first_child;
    if (name[0]) {
        OF_DeviceTreeNode *found = child_named(entry, name);
        if (!found) flag = -1;
        // The guest passes back the name it got last, and the walk goes on from that entry's
        // sibling. No position is kept between calls, so a property that is gone by then gives -1.
        walk = found ? found->sibling : nullptr;
    }
    char next[65] = "";
    if (flag == 0) {
        // Child nodes and properties share one sibling list. Nodes, which have kind NONE, are
        // stepped over, otherwise a child node would be reported as a property.
        while (walk && walk->kind == NONE)
            walk = walk->sibling;
        if (walk) {
            flag = 1;
            snprintf(next, sizeof next, "%s", OF_Short_Name(walk));
        }
    }
    // The flag is stored before the name. When it is 0 or -1, next is still empty, so the buffer
    // receives a single NUL.
    if (!write_cell(iop, block, 6, (uint32_t)flag)) return;
    uint32_t buffer;
    if (!read_cell(iop, block, 5, &buffer)) return;
    of_write_string(iop, buffer, next, 64);
}

void OF_Seek(int32_t, uint64_t, IOPDesc *) {}

void OF_Read(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t ihandle, address, length;
    if (!read_cell(iop, block, 3, &ihandle) || !read_cell(iop, block, 4, &address) ||
        !read_cell(iop, block, 5, &length))
        return;
    sim_warning(2,
                "OF_Read called with ihandle=0x%x virt=0x%x len=%d (not really supported but seems to be OK)",
                ihandle, address, (int)length);
}

// The bytes go to the console in bounded chunks; a length beyond the machine's memory is refused.
void OF_Write(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t ihandle, length, address;
    if (!read_cell(iop, block, 3, &ihandle) || !read_cell(iop, block, 5, &length) ||
        !read_cell(iop, block, 4, &address))
        return;
    GenericMachine *machine = machine_of(iop);
    // A length beyond the machine's memory cannot name a real buffer: it is refused (actual -1)
    // rather than copied byte by byte for up to 4 GiB.
    if (machine && (uint64_t)length > machine->total_memory) {
        sim_warning(2, "OpenFirmware: write of %u bytes is longer than the memory", length);
        write_cell(iop, block, 6, 0xFFFFFFFFu);
        return;
    }
    // Output goes to the machine's console whatever ihandle says. Without a console the bytes are
    // still read and the full length is answered.
    ConsoleDevice *console = Get_Console(machine);
    static uint8_t chunk[OF_WRITE_CHUNK];
    // done is 64 bits wide, so address + done + i does not wrap at 4 GiB.
    for (uint64_t done = 0; done < length;) {
        // A length of two chunks plus 10 bytes takes three passes, the last with n = 10. Each
        // chunk is read completely before it is printed, so a failing byte keeps its own chunk off
        // the console while earlier ones are already out.
        uint32_t n = length - done > OF_WRITE_CHUNK ? OF_WRITE_CHUNK : (uint32_t)(length - done);
        for (uint32_t i = 0; i < n; i++) {
            uint64_t byte = 0;
            if (!physical(iop, (uint64_t)address + done + i, 1, &byte, false)) {
                sim_warning(2, "OpenFirmware: Failure to read string from address 0x%016lX",
                            (unsigned long)address);
                return;
            }
            chunk[i] = (uint8_t)byte;
        }
        if (console)
            for (uint32_t i = 0; i < n; i++)
                Console_Write(console, chunk[i]);
        done += n;
    }
    write_cell(iop, block, 6, length);
}

void OF_Close(int32_t, uint64_t, IOPDesc *) {}

void OF_InstanceToPath(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t handle, buffer, length;
    if (!read_cell(iop, block, 3, &handle) || !read_cell(iop, block, 4, &buffer) ||
        !read_cell(iop, block, 5, &length))
        return;
    // Shared by instance-to-path and package-to-path, which need no distinction because both kinds
    // of handle are the node's handle.
    OF_DeviceTreeNode *entry = of_handle_to_device_node(tree_of(iop), (int32_t)handle);
    if (!entry) {
        write_cell(iop, block, 6, MINUS_ONE);
        return;
    }
    write_cell(iop, block, 6, of_write_string(iop, buffer, entry->full_name, (int32_t)length));
}

void OF_InstanceToPkg(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t handle;
    if (!read_cell(iop, block, 3, &handle)) return;
    // The package of an instance is the same number, so the work here is just to confirm that the
    // handle exists.
    bool known = of_handle_to_device_node(tree_of(iop), (int32_t)handle) != nullptr;
    write_cell(iop, block, 4, known ? handle : MINUS_ONE);
}

void OF_Relation(int32_t index, uint64_t block, IOPDesc *iop)
{
    uint32_t phandle;
    if (!read_cell(iop, block, 3, &phandle)) return;
    OF_DeviceTree *tree = tree_of(iop);
    uint32_t answer = 0;
    // Peer of handle 0 is how a guest that knows no handle yet gets the first node of the tree.
    if (index == 16 && phandle == 0) {
        answer = tree && tree->first ? (uint32_t)tree->first->handle : 0;
    } else if (OF_DeviceTreeNode *entry = of_handle_to_device_node(tree, (int32_t)phandle)) {
        // Row 15 asks for the parent, 16 for the peer and 17 for the child. An unknown handle and
        // a missing relative both answer 0, which ends a guest's walk of the tree.
        OF_DeviceTreeNode *related = index == 15   ? entry->parent
                                     : index == 16 ? of_next_sibling(entry)
                                                   : of_first_child(entry);
        answer = related ? (uint32_t)related->handle : 0;
    }
    write_cell(iop, block, 4, answer);
}

void OF_CallMethod(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t method_address;
    char method[OF_NAME_MAX + 1];
    if (!read_cell(iop, block, 3, &method_address) ||
        !of_read_string(iop, method_address, method, OF_NAME_MAX))
        return;
    if (strcmp(method, "instantiate-rtas") != 0) {
        // No other method exists: its catch-result, the first result cell, says so. A caller
        // that left that cell 0 would otherwise read the call as done.
        uint32_t arguments, results;
        if (!read_cell(iop, block, 1, &arguments) || !read_cell(iop, block, 2, &results)) return;
        write_first_result(iop, block, arguments, results, MINUS_ONE);
        return;
    }
    // RTAS's two words go to a word-aligned base where memory takes them; any other base is the
    // guest's mistake: catch-result -1 (the first such call reported), and the machine runs on.
    uint32_t ihandle, base;
    if (!read_cell(iop, block, 4, &ihandle) || !read_cell(iop, block, 5, &base)) return;
    const bool aligned = (base & 3) == 0;
    // The upper word is tried first, so nothing is stored at base unless base + 4 took its word.
    // The result also tells the report below which of the two addresses failed.
    const bool second = aligned && quiet_write(iop, (uint64_t)base + 4, 0x4E800020);
    if (!second || !quiet_write(iop, base, 0x7C0007CA)) {
        // Base 0x1002 is not aligned, so nothing was tried and the first text names base. If base
        // is the last word of memory, the store at base + 4 fails, second is false and the other
        // text names base + 4.
        if (!aligned || second)
            Firmware_Report(machine_of(iop), REPORT_INSTANTIATE_RTAS,
                            "1: OpenFirmware: cannot write to 0x%016lX" "; instantiate-rtas answers -1",
                            (unsigned long)base);
        else
            Firmware_Report(machine_of(iop), REPORT_INSTANTIATE_RTAS,
                            "2: OpenFirmware: cannot write to 0x%016lX" "; instantiate-rtas answers -1",
                            (unsigned long)base + 4);
        write_cell(iop, block, 6, MINUS_ONE);
        return;
    }
    // Two results: catch-result 0 in cell 6, then the address of the two words in cell 7.
    if (!write_cell(iop, block, 6, 0) || !write_cell(iop, block, 7, base)) return;
    // Written again as the call's own stores, which the memory effects (caches, translated code)
    // see; memory took both words above, so these cannot fail.
    uint64_t call = 0x7C0007CA, back = 0x4E800020;
    physical(iop, base, 4, &call, true);
    physical(iop, (uint64_t)base + 4, 4, &back, true);
}

// A node that names no thread of the machine is the guest's mistake: the call answers -1 in GPR3
// (and in a result cell, when the block has one) and the machine runs on; the first such call is
// reported.
void OF_StartCPU(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t phandle, start, argument;
    if (!read_cell(iop, block, 3, &phandle) || !read_cell(iop, block, 4, &start) ||
        !read_cell(iop, block, 5, &argument))
        return;
    // Used for each refusal below. The -1 in GPR3 replaces the 0 that OpenFirmware put there
    // before it called the handler.
    auto refuse = [&](const char *text) {
        Firmware_Report(machine_of(iop), REPORT_OF_START_CPU, "%s; start-cpu answers -1", text);
        SimSupport_Result(iop, ~0ull);
        uint32_t arguments, results;
        if (read_cell(iop, block, 1, &arguments) && read_cell(iop, block, 2, &results))
            write_first_result(iop, block, arguments, results, MINUS_ONE);
    };
    char text[200];
    OF_DeviceTreeNode *node = of_handle_to_device_node(tree_of(iop), (int32_t)phandle);
    if (!node) {
        snprintf(text, sizeof text, "start-cpu: We didn't find the parent with phandle of %d", (int)phandle);
        return refuse(text);
    }
    OF_DeviceTreeNode *reg = child_named(node, "reg");
    if (!reg) {
        snprintf(text, sizeof text, "OpenFirmware: StartCPU: Could not find reg field in parent %s",
                 node->full_name);
        return refuse(text);
    }
    const char *why = nullptr;
    int64_t number = of_get_int_value(reg, &why);
    // Tests why and not the number, as -1 can also be a stored value; that case is caught by the
    // range check below.
    if (why) return refuse(why);
    GenericMachine *machine = machine_of(iop);
    int32_t threads = GenericMachine__ThreadCount(machine);
    // The "reg" value is used as the thread number within the machine, from 0 to threads - 1: with
    // 8 threads, 8 is refused. The check also makes the later cast to int32_t lossless.
    if (number < 0 || number >= threads) {
        snprintf(text, sizeof text, "OpenFirmware: StartCPU: CPU %d exceeds max of %d", (int)number, threads);
        return refuse(text);
    }
    ThreadState *thread = GenericMachine__Thread(machine, (int32_t)number);
    if (!thread) return;
    // The start address is a cell: in 64-bit mode it is taken whole, otherwise its low 32 bits.
    uint64_t address = (iop->thread->MSR.value & MSR_SF) ? (uint64_t)start : (uint32_t)start;
    // Instructions are word-aligned, so the low two bits are cleared: 0x1003 starts at 0x1000.
    address &= ~3ull;
    // The program counter, next_pc and GPR3 are filled in before the thread is started, so that it
    // does not begin with old register values.
    thread->PC.value = address & Register_Entry_Mask(thread->PC.rfe);
    thread->PC.written = 1;
    thread->next_pc = address;
    // The third argument of start-cpu is handed to the new thread in its GPR3.
    thread->GPR[3].value = argument;
    SMTA_Start_Thread(thread, WAKE_EXTERNAL, address);
    // The run states are brought up to date after the start, the thread's first and then that of
    // the processor it belongs to.
    Thread_RunState(thread);
    if (thread->processor) CPU_RunState(thread->processor, "OpenFirmware:start-cpu");
    if (machine->process_tree) PT_SetCurrentProcess(machine->process_tree, thread->device_number, 0);
}

void OF_Canon(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t address, buffer, length;
    char name[OF_NAME_MAX + 1];
    if (!read_cell(iop, block, 3, &address) || !of_read_string(iop, address, name, OF_NAME_MAX)) return;
    if (!read_cell(iop, block, 4, &buffer) || !read_cell(iop, block, 5, &length)) return;
    // The answer is the given string itself, counted as of_write_string counts: with its NUL, or
    // length + 1 when the buffer was too short.
    write_cell(iop, block, 6, of_write_string(iop, buffer, name, (int32_t)length));
}

void OF_Test(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t address;
    char name[OF_NAME_MAX + 1];
    if (!read_cell(iop, block, 3, &address)) return;
    // 0 means the service exists. A name that cannot be read counts as missing, so the guest gets
    // -1 instead of an unchanged cell.
    int missing = of_read_string(iop, address, name, OF_NAME_MAX) ? of_test_service(name) : -1;
    write_cell(iop, block, 4, (uint32_t)missing);
}

void OF_TestMethod(int32_t, uint64_t block, IOPDesc *iop)
{
    uint32_t phandle, address;
    char method[OF_NAME_MAX + 1];
    if (!read_cell(iop, block, 3, &phandle) || !read_cell(iop, block, 4, &address)) return;
    if (!of_read_string(iop, address, method, OF_NAME_MAX)) return;
    // The node handle is read but does not matter: the answer is the same for each node, 0 for
    // these two names and -1 otherwise.
    if (strcmp(method, "size") == 0 || strcmp(method, "instantiate-rtas") == 0) {
        write_cell(iop, block, 5, 0);
        return;
    }
    sim_warning(2, "test-method: We didn't find method %s", method);
    write_cell(iop, block, 5, MINUS_ONE);
}

} // namespace

// Lookup is by exact name, and the index is handed to the handler. Handlers shared between rows
// depend on it: OF_GetProp compares with 7, OF_Relation with 15 and 16, so those rows cannot be
// renumbered alone. A row added here is also reported as present by the "test" service.
const OF_ServiceRow of_services[OF_SERVICE_COUNT] = {
    {0, "claim", OF_Claim},
    {1, "release", OF_Release},
    {2, "enter", OF_Enter},
    {3, "exit", OF_Exit},
    {4, "finddevice", OF_FindDevice},
    {5, "setprop", OF_SetProp},
    {6, "getprop", OF_GetProp},
    {7, "getproplen", OF_GetProp},
    {8, "nextprop", OF_NextProp},
    {9, "seek", OF_Seek},
    {10, "read", OF_Read},
    {11, "write", OF_Write},
    {12, "close", OF_Close},
    {13, "instance-to-path", OF_InstanceToPath},
    {14, "instance-to-package", OF_InstanceToPkg},
    {15, "parent", OF_Relation},
    {16, "peer", OF_Relation},
    {17, "child", OF_Relation},
    {18, "call-method", OF_CallMethod},
    {19, "start-cpu", OF_StartCPU},
    {20, "package-to-path", OF_InstanceToPath},
    {21, "canon", OF_Canon},
    {22, "test", OF_Test},
    {23, "test-method", OF_TestMethod},
    {24, "open", OF_Open},
};

void Firmware_Report(GenericMachine *machine, FirmwareReport which, const char *format, ...)
{
    // The fetch-or sets the bit and returns the old flags in one step, so two threads cannot both
    // print the same report. With flags 1 and which 2, the old value has no bit 2, the message
    // goes out and the flags become 3; the next call returns early. Each report therefore needs
    // its own bit. Relaxed order is enough because the flag guards no other data.
    if (!machine || (__atomic_fetch_or(&machine->firmware_reported, which, __ATOMIC_RELAXED) & which)) return;
    va_list args;
    va_start(args, format);
    unsafe_vMessage(MSG_WARNING, format, nullptr, nullptr, nullptr, args);
    va_end(args);
}

int of_test_service(const char *name)
{
    // Returns 0 for a known name, the value the "test" service passes on, so the result must not
    // be read as a truth value.
    for (const OF_ServiceRow &row : of_services)
        if (strcmp(row.name, name) == 0) return 0;
    return -1;
}

void OpenFirmware_Init(GenericMachine *machine)
{
    OF_BuildDeviceTree(OF_Machine_Tree(machine), machine);
}

int OpenFirmware(IOPDesc *iop)
{
    GenericMachine *machine = machine_of(iop);
    OF_DeviceTree *tree = OF_Machine_Tree(machine);
    // The first client call builds the tree if OpenFirmware_Init has not done so, so that handlers
    // find a complete one.
    if (tree && !tree->built) OpenFirmware_Init(machine);
    uint64_t block = SimSupport_Arg(iop, 4);
    uint32_t name_address, arguments, results;
    char name[OF_NAME_MAX + 1];
    // The name and both counts are read before the lookup. If one of them cannot be read, no
    // service runs and no result is set.
    if (!read_cell(iop, block, 0, &name_address) || !of_read_string(iop, name_address, name, OF_NAME_MAX) ||
        !read_cell(iop, block, 1, &arguments) || !read_cell(iop, block, 2, &results))
        return 1;
    for (const OF_ServiceRow &row : of_services) {
        if (strcmp(row.name, name) != 0) continue;
        // Success is set before the handler runs so that a handler can replace it, as start-cpu
        // does with -1. Set afterwards, it would wipe out that refusal.
        SimSupport_Result(iop, 0);
        row.handler(row.index, block, iop);
        return 1;
    }
    // An unknown service answers -1 in the block's first result cell, when it has one: a cell past
    // the block is the caller's memory.
    write_first_result(iop, block, arguments, results, MINUS_ONE);
    // All 64 bits are set, so the guest reads -1 in 32-bit and in 64-bit mode.
    SimSupport_Result(iop, ~0ull);
    sim_warning(2, "Open Firmware: Unsupported service '%s'", name);
    // The return value is 1 on each path, known service or not; the outcome reaches the guest
    // through GPR3 and the block.
    return 1;
}
