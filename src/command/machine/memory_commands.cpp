// The memory commands.
#include "command/machine/memory_commands.h"

#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "command/language/tcl_numbers.h"
#include "memory/hooks/page_tables.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "mmu/physical_access.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/run/modes.h"
#include "runtime/alloc.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"
#include "runtime/utils.h"

// Implements the "memory" commands, which show and set single values in simulated physical memory
// and copy ranges between RAM and host files, plain or compressed. The value commands pick a
// thread with value_agent and go through value_access. The file commands parse and check their
// words in file_command_words, then walk the range in pieces from Memory_Piece, moving bytes with
// copy_out or deliver. Their addresses count through the regions laid end to end, and each piece
// carries its own physical address. While RestoreInProgress is nonzero, fread and freadcmp copy
// straight into host memory instead of using the memory client.
int RestoreInProgress = 0;

namespace
{

constexpr const char *DISPLAY_USAGE = "display {address} [{unit-size} [repeat_count] | STRING]";
constexpr const char *READ_RANGE_ERROR =
    "Fread does not work with memory mapped address ranges (Address 0x%016lX > Memory Size of %ld)\n";
constexpr const char *WRITE_RANGE_ERROR =
    "FWrite does not work with memory mapped address ranges (Address 0x%016lX > Memory Size of %ld)\n";
constexpr int STRING_LIMIT = 256;

// Ties a unit name accepted on the command line to its size in bytes.
struct UnitSize {
    const char *name;
    int size;
};
// Names must stay unique regardless of case, since ConvertMemSize2Enum enters each one in upper
// and lower case and reports a clash as an error.
constexpr UnitSize UNIT_SIZES[] = {
    {"char", 1}, {"byte", 1},     {"int8", 1},  {"1", 1}, {"short", 2}, {"half", 2},
    {"int16", 2}, {"2", 2},       {"int", 4},   {"word", 4}, {"int32", 4}, {"4", 4},
    {"long", 8}, {"longlong", 8}, {"int64", 8}, {"8", 8},
};

// Accepts a word only if all of it is a number in base 0: "0x10" gives 16 and "010" gives 8, while
// "12k" and an empty word fail. The value is written even on failure, and the callers print it in
// their error messages.
bool whole_number(const char *word, uint64_t *value)
{
    char *end = nullptr;
    *value = strtoull(word, &end, 0);
    return end != word && *end == 0;
}

// The thread that does the value accesses.
ThreadState *value_agent(Selector *selector)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return nullptr;
    // A distributed machine has more than one memory map, so there the selected thread decides
    // which memory is reached. Otherwise thread 0 serves for every selection.
    if (machine->distributed_smp) return select_thread(selector);
    return GenericMachine__Thread(machine, 0);
}

// Physical value access of `size` bytes at the address; 0 on success.
uint32_t value_access(ThreadState *thread, uint64_t address, int size, uint64_t *value, bool write)
{
    IOPDesc iop;
    INITIAL_IOP(&iop, thread);
    AXD axd = INITIAL_AXD;
    // The effective and the physical address are set to the same value, because the commands take
    // physical addresses and no translation is to happen.
    axd.ea = axd.orig_ea = axd.pa = address;
    axd.size = (int16_t)size;
    axd.wimg = AXD_WIMG_M;
    axd.iop = &iop;
    if (write) return PA_Write_Memory_Effect(&iop, *value, &axd, 0);
    return PA_Read_Memory_Effect(&iop, value, &axd, 0);
}

// Returns null for an index out of range, for a machine without a region table and for an empty
// slot, so callers need a single test to skip a region.
sim_memory *region_at(GenericMachine *machine, uint32_t index)
{
    return index < machine->memory_region_count && machine->region_instances
               ? machine->region_instances[index]
               : nullptr;
}

// Adds up the region sizes and ignores where the regions start, so gaps between them do not count.
// This is the same end-to-end numbering that Memory_Piece uses.
uint64_t ram_size(GenericMachine *machine)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < machine->memory_region_count; i++)
        if (sim_memory *region = region_at(machine, i)) total += (uint64_t)region->size;
    return total;
}

// Both the address and the address plus the count lie within RAM (no wrap-around).
bool range_ok(Tcl_Interp *interpreter, GenericMachine *machine, uint64_t address, uint64_t bytes, bool reading)
{
    uint64_t size = ram_size(machine);
    // Comparing with what is left after the address avoids a sum that could overflow. With a size
    // of 100 and address 90, 10 bytes pass and 11 do not; address 100 passes only with 0 bytes.
    if (address <= size && bytes <= size - address) return true;
    SIM_TCLPRINT(interpreter, reading ? READ_RANGE_ERROR : WRITE_RANGE_ERROR, (unsigned long)address, (long)size);
    return false;
}

// The access agent's memory client of the file commands: thread 0's.
MemoryClient *file_client(GenericMachine *machine)
{
    ThreadState *thread = GenericMachine__Thread(machine, 0);
    return thread ? thread->memory_client : nullptr;
}

// A host buffer of the piece's size, freed with the piece.
struct PieceBuffer {
    // A length of 0 still allocates one byte, so the request is never for zero bytes.
    explicit PieceBuffer(uint64_t length) : bytes(QUARN_MALLOC(length ? length : 1, char)) {}
    ~PieceBuffer() { QUARN_FREE(bytes); }
    // Copying is forbidden because two owners of the same pointer would free it twice.
    PieceBuffer(const PieceBuffer &) = delete;
    PieceBuffer &operator=(const PieceBuffer &) = delete;
    char *bytes;
};

// Bytes copied straight into RAM bypass the memory map: drop the code translated from what they
// replaced, in each memory map of the machine (one shared by every chip unless the machine is a
// distributed one); nothing to do, and cheap, where no page was translated.
void drop_stale_translations(GenericMachine *machine, uint64_t physical, uint64_t length)
{
    for (MemoryMap *map = machine->memory_maps; map; map = map->next)
        if (map->clients) turbo_xlate_flush_written(physical, length, map->page_table, map->clients);
}

// Copies a piece read from a file into RAM, straight into the chunk or through the memory client;
// false (after the lookup's error) when the piece's bytes cannot be had, so that the command fails
// instead of reporting bytes it did not place.
bool deliver(GenericMachine *machine, const MemoryPiece &piece, const char *bytes, uint64_t length, bool direct)
{
    // An empty piece succeeds before any lookup, so it cannot fail for want of host memory.
    if (length == 0) return true;
    if (direct) {
        // A piece from Memory_Piece stays within one chunk, so a single host pointer covers all of
        // it and one memcpy is enough.
        uint8_t *host = MEM_PA_OFFSET_TO_SIM_MEMORY(machine, piece.region, piece.region_offset, length);
        if (!host) return false;
        memcpy(host, bytes, length);
        // The memcpy goes unnoticed by the memory map, so code translated from the old bytes would
        // go on running without this call.
        drop_stale_translations(machine, piece.physical, length);
        return true;
    }
    PA_copy_buffer_directly_to_memory(file_client(machine), piece.physical, bytes, (int64_t)length, 1);
    return true;
}

// The checked words of a file command. The address is an offset into RAM with its regions laid end
// to end, which equals the physical address only where the regions leave no gap.
struct FileCommand {
    GenericMachine *machine;
    uint64_t address;
    uint64_t bytes;
};

// Reads the address and the byte count of a file command and checks the range.
bool file_command_words(Selector *selector, Tcl_Interp *interpreter, char **argv, const char *address_error,
                        bool reading, bool zero_means_rest, FileCommand *command)
{
    command->machine = select_machine(selector);
    if (!command->machine) return false;
    // On failure the error text still shows the value, which whole_number has filled in with the
    // part it could convert.
    if (!whole_number(argv[1], &command->address)) {
        SIM_TCLPRINT(interpreter, address_error, (unsigned long)command->address, argv[1]);
        return false;
    }
    if (!command_word_number(argv[2], &command->bytes)) {
        SIM_TCLPRINT(interpreter, "%s: \"%s\" is not a number of bytes", argv[0], argv[2]);
        return false;
    }
    // Must come before the range check, which needs the real count. With 100 bytes of RAM, address
    // 40 and count 0 become 60 bytes; an address of 100 gives 0 bytes and passes, and 101 is
    // refused by range_ok.
    if (zero_means_rest && command->bytes == 0) {
        uint64_t size = ram_size(command->machine);
        command->bytes = command->address < size ? size - command->address : 0;
    }
    return range_ok(interpreter, command->machine, command->address, command->bytes, reading);
}

// file_command_words passes the converted value and then the word, so this format and the next
// must keep a long hexadecimal field followed by a string.
constexpr const char *FREAD_ADDRESS =
    "Error reading address 0x%016lX from %s\n    usage: memory fread [address] [bytes] [filename]";
constexpr const char *FWRITE_ADDRESS =
    "Error reading address got 0x%016lX from %s\n    usage: memory fwrite [address] [bytes] [filename]";

// The complaints of the file commands about a file they cannot open, read or write.
void open_error(Tcl_Interp *interpreter, const char *name, bool reading)
{
    SIM_TCLPRINT(interpreter, reading ? "Error opening file %s for reading\n" : "Error opening file %s for writing\n",
                 name);
}

void io_error(Tcl_Interp *interpreter, const char *name, bool reading)
{
    SIM_TCLPRINT(interpreter, reading ? "Error reading file %s\n" : "Error writing file %s\n", name);
}

// Opens a compressed file of a file command; says so and returns null when it cannot.
gzFile open_compressed(Tcl_Interp *interpreter, const char *name, bool reading)
{
    // In read mode zlib also passes through files that are not compressed, so the read commands
    // accept plain files as well.
    gzFile file = gzopen(name, reading ? "r" : "w");
    if (!file) open_error(interpreter, name, reading);
    return file;
}

// Moves exactly `length` bytes to or from a compressed file; says so when it cannot.
bool compressed_exact(Tcl_Interp *interpreter, gzFile file, const char *name, void *bytes, unsigned length,
                      bool reading)
{
    // zlib returns the number of bytes moved, or a value that cannot match on an error, so one
    // comparison catches both errors and an early end of file. The lengths passed here are a
    // 4-byte flag or a piece capped at MEMTCL_MAX_PIECE.
    int moved = reading ? gzread(file, bytes, length) : gzwrite(file, bytes, length);
    if (moved == (int)length) return true;
    io_error(interpreter, name, reading);
    return false;
}

// The result of a file command over the whole range: the byte count on success.
int range_result(Tcl_Interp *interpreter, bool ok, uint64_t bytes)
{
    // Prints nothing on failure, since the step that failed has its own message.
    if (!ok) return 1;
    SIM_TCLPRINT(interpreter, "%ld", (long)bytes);
    return 0;
}

// Walks the command's range piece by piece in address order until `step` fails (false) or the
// range, or RAM, ends (true).
template <typename Step> bool each_piece(const FileCommand &command, Step step)
{
    for (uint64_t done = 0; done < command.bytes;) {
        MemoryPiece piece;
        // Running out of RAM ends the walk as a success. The range was checked beforehand, so this
        // is not the usual way out.
        if (!Memory_Piece(command.machine, command.address + done, command.bytes - done, &piece)) break;
        if (!step(piece)) return false;
        // Memory_Piece gives at least one byte while bytes remain, so the loop makes progress on
        // every round.
        done += piece.length;
    }
    return true;
}

// Copies a piece of RAM into the buffer through the memory client.
void copy_out(MemoryClient *client, const MemoryPiece &piece, PieceBuffer &buffer)
{
    PA_copy_buffer_directly_from_memory(client, piece.physical, buffer.bytes, (int64_t)piece.length, 1);
}

// Numbers the debugging copies that fread makes, so that each call in a run writes a new file
// name.
int fread_counter = 0;

} // namespace

// Turns a unit name into its size in bytes, or -1 for an unknown or null name. The hash table is
// built on the first call and kept. Only all-upper and all-lower spellings are entered: "int" and
// "INT" give 4, "Int" gives -1.
int ConvertMemSize2Enum(const char *name)
{
    static Tcl_HashTable table;
    static bool built = false;
    if (!built) {
        Tcl_InitHashTable(&table, TCL_STRING_KEYS);
        int index = 0;
        for (const UnitSize &unit : UNIT_SIZES) {
            std::string upper = unit.name, lower = unit.name;
            for (char &c : upper)
                c = (char)toupper((unsigned char)c);
            for (char &c : lower)
                c = (char)tolower((unsigned char)c);
            int is_new = 0;
            Tcl_HashEntry *entry = Tcl_CreateHashEntry(&table, upper.c_str(), &is_new);
            if (!is_new) sim_error("1: MEMTCL_Init: non-unique name found : %s, index=%d", upper.c_str(), index);
            // The size itself is stored in the pointer-sized value, so there is nothing to
            // allocate or free.
            Tcl_SetHashValue(entry, (ClientData)(intptr_t)unit.size);
            // Names made of digits, such as "8", are the same in both cases; entering them twice
            // would raise the duplicate error.
            if (lower != upper) {
                entry = Tcl_CreateHashEntry(&table, lower.c_str(), &is_new);
                if (!is_new)
                    sim_error("2: MEMTCL_Init: non-unique name found : %s, index=%d", lower.c_str(), index);
                Tcl_SetHashValue(entry, (ClientData)(intptr_t)unit.size);
            }
            index++;
        }
        built = true;
    }
    Tcl_HashEntry *entry = name ? Tcl_FindHashEntry(&table, name) : nullptr;
    return entry ? (int)(intptr_t)Tcl_GetHashValue(entry) : -1;
}

// Finds the region that holds the offset by adding up region sizes, then cuts the piece at the
// nearest of four limits: the end of the chunk, the bytes remaining, MEMTCL_MAX_PIECE and the end
// of the region. Callers advance by the piece's length and ask again. Returns false, with the
// piece untouched, when the offset lies past the last region.
bool Memory_Piece(GenericMachine *machine, uint64_t offset, uint64_t remaining, MemoryPiece *piece)
{
    uint64_t base = 0;
    for (uint32_t i = 0; i < machine->memory_region_count; i++) {
        sim_memory *region = region_at(machine, i);
        // A missing region takes up no offsets, just as ram_size leaves it out of the total.
        if (!region) continue;
        uint64_t size = (uint64_t)region->size;
        if (offset < base + size) {
            // Cannot go below zero: the loop gets here only after the offset has passed the end of
            // every earlier region.
            uint64_t in_region = offset - base;
            uint64_t chunk_size = (uint64_t)region->chunk_size;
            // The bytes left in this chunk. With a chunk size of 4096 and a mask of 4095, offset
            // 5000 lies 904 bytes into its chunk, which leaves 3192.
            uint64_t length = chunk_size - (in_region & region->offset_mask);
            if (length > remaining) length = remaining;
            if (length > MEMTCL_MAX_PIECE) length = MEMTCL_MAX_PIECE;
            if (length > size - in_region) length = size - in_region;
            uint32_t index = (uint32_t)(in_region >> region->chunk_shift) & region->chunk_index_mask;
            piece->region = region;
            piece->region_offset = in_region;
            // Uses the region's own start, so the physical address is right even where there are
            // gaps between regions.
            piece->physical = region->start + in_region;
            piece->length = length;
            // The index is checked before the slot is read. The acquire load makes sure that a
            // chunk published by another thread with a release store is seen with its contents.
            // The compressed writers use the answer to avoid reading chunks that do not exist.
            piece->chunk_exists =
                index < (uint32_t)region->num_chunks && __atomic_load_n(&region->chunks[index], __ATOMIC_ACQUIRE);
            return true;
        }
        base += size;
    }
    return false;
}

// Shows one value, a run of values or a text. The table lets any number of words through, so argc
// is checked here.
int MEMTCL_MemoryDisplayCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        SIM_TCLPRINT(interpreter, "%s", DISPLAY_USAGE);
        return 1;
    }
    // Stays 0 when no count is given. One value is then shown without a separator, whereas an
    // explicit count of 1 adds one after the value.
    uint64_t repeat = 0;
    if (argc == 4 && !command_word_number(argv[3], &repeat)) {
        SIM_TCLPRINT(interpreter, "%s: \"%s\" is not a repeat count; usage: %s", argv[0], argv[3],
                     DISPLAY_USAGE);
        return 1;
    }
    uint64_t address;
    if (!whole_number(argv[1], &address)) {
        SIM_TCLPRINT(interpreter, "Error reading address got 0x%016lX from %s\n    usage: memory display [address] [scalar-size] ",
                     (unsigned long)address, argv[1]);
        return 1;
    }
    ThreadState *thread = value_agent(selector);
    if (!thread) return 1;
    // Must be tested before the size lookup, which would refuse the word. Only this exact
    // upper-case spelling works, and a repeat count has no effect on a text.
    if (strcmp(argv[2], "STRING") == 0) {
        char text[STRING_LIMIT + 1];
        int count = 0;
        for (; count < STRING_LIMIT; count++) {
            uint64_t value = 0;
            // Reads a byte at a time, so nothing after the terminating zero is touched and an
            // error names the exact address that failed.
            if (value_access(thread, address + count, 1, &value, false)) {
                SIM_TCLPRINT(interpreter, "Illegal Address 0x%016lX\n", (unsigned long)(address + count));
                return 1;
            }
            uint8_t c = (uint8_t)value;
            if (c == 0) break;
            // Bytes outside printable ASCII appear as dots, so control characters cannot upset the
            // output.
            text[count] = (c < 32 || c > 126) ? '.' : (char)c;
        }
        // When no zero turns up in 256 bytes, the last byte read gives way to the terminator and
        // 255 characters are shown.
        if (count == STRING_LIMIT) count = STRING_LIMIT - 1;
        text[count] = 0;
        SIM_TCLPRINT(interpreter, "%s", text);
        return 0;
    }
    int size = ConvertMemSize2Enum(argv[2]);
    if (size < 0) {
        SIM_TCLPRINT(interpreter, "%s", DISPLAY_USAGE);
        return 1;
    }
    uint64_t shown = 0;
    uint64_t count = repeat > 0 ? repeat : 1;
    // A range that runs past the machine's memory is refused before anything is shown, with the
    // error of its first address outside memory; one larger than all memory, or that wraps, too.
    GenericMachine *machine = thread->machine;
    uint64_t memory = machine ? machine->total_memory : 0;
    // A single value, or a machine that reports no memory size, skips this check and leaves the
    // verdict to value_access.
    if (count > 1 && memory) {
        uint64_t bytes = count * (uint64_t)size;
        // Dividing back reveals a product that overflowed: 2^61 values of 8 bytes wrap to 0 bytes,
        // and 0 / 8 is not 2^61. The last test catches an end address that wraps past zero.
        bool huge = bytes / (uint64_t)size != count || bytes > memory || address + bytes < address;
        // With 0x1000 bytes of memory, two 8-byte values at 0xFF8 end at 0x1008 and are refused,
        // naming 0x1000. A range that starts at or above the memory size and is not huge goes on
        // to the loop, where each access decides.
        if (huge || (address < memory && address + bytes > memory)) {
            SIM_TCLPRINT(interpreter, "Illegal Address 0x%016lX\n",
                         (unsigned long)(address < memory ? memory : address));
            return 1;
        }
    }
    for (uint64_t i = 0; i < count; i++, address += size) {
        uint64_t value = 0;
        if (value_access(thread, address, size, &value, false)) {
            SIM_TCLPRINT(interpreter, "Illegal Address 0x%016lX\n", (unsigned long)address);
            return 1;
        }
        char text[64];
        QuarnSizePrint(text, size, value);
        SIM_TCLPRINT(interpreter, "%s", text);
        if (repeat > 0) {
            shown += size;
            // Starts a new line after every 16 bytes: with 4-byte units the first three values are
            // followed by a space and the fourth by a newline.
            SIM_TCLPRINT(interpreter, "%s", shown % 16 ? " " : "\n");
        }
    }
    return 0;
}

// Converts all three words before it touches memory, so a bad word leaves memory unchanged. The
// table's count of 3 guarantees that argv[1] to argv[3] exist.
int MEMTCL_MemorySetCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t address, value;
    if (!whole_number(argv[1], &address)) {
        SIM_TCLPRINT(interpreter,
                     "Error reading address got 0x%016lX from %s\n    usage: memory set [address] [scalar-size] [64-bit value]",
                     (unsigned long)address, argv[1]);
        return 1;
    }
    if (!whole_number(argv[3], &value)) {
        SIM_TCLPRINT(interpreter,
                     "Error reading value got 0x%016lX from %s\n  usage: memory set [address] [scalar-size] [64-bit value]",
                     (unsigned long)value, argv[3]);
        return 1;
    }
    int size = ConvertMemSize2Enum(argv[2]);
    if (size < 0) {
        SIM_TCLPRINT(interpreter, "usage: memory set [address] [scalar-size] [64-bit value]");
        return 1;
    }
    ThreadState *thread = value_agent(selector);
    if (!thread) return 1;
    if (value_access(thread, address, size, &value, true)) {
        SIM_TCLPRINT(interpreter, "Illegal Address 0x%016lX", (unsigned long)address);
        return 1;
    }
    // Echoes the value as typed, not as stored: setting a byte to 0x1FF still prints 0x1FF in full
    // width.
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)value);
    return 0;
}

// Copies exactly the given number of bytes from a plain file into RAM. A count of 0 is taken
// literally and reads nothing, unlike in freadgz.
int MEMTCL_MemoryFreadCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    FileCommand command;
    if (!file_command_words(selector, interpreter, argv, FREAD_ADDRESS, true, false, &command)) return 1;
    int fd = open(argv[3], O_RDONLY);
    if (fd < 0) {
        open_error(interpreter, argv[3], true);
        return 1;
    }
    // With debug_state[9] above zero, the bytes read are also written to a numbered file in /tmp.
    // -1 means no copy, and a failed open simply leaves it there.
    int copy = -1;
    if (debug_state[9] > 0) {
        char name[64];
        snprintf(name, sizeof name, "/tmp/fred%d", ++fread_counter);
        copy = open(name, O_RDWR | O_CREAT, 0644);
    }
    bool ok = each_piece(command, [&](const MemoryPiece &piece) {
        PieceBuffer buffer(piece.length);
        // A file shorter than the range makes the command fail, but the pieces already delivered
        // stay in memory.
        if (read(fd, buffer.bytes, piece.length) != (ssize_t)piece.length) {
            io_error(interpreter, argv[3], true);
            return false;
        }
        // A write error on the debugging copy only ends the copy; the load itself carries on.
        if (copy >= 0 && write(copy, buffer.bytes, piece.length) < 0) {
            close(copy);
            copy = -1;
        }
        // During a restore the bytes go straight into host memory; otherwise they pass through
        // thread 0's memory client.
        return deliver(command.machine, piece, buffer.bytes, piece.length, RestoreInProgress != 0);
    });
    close(fd);
    if (copy >= 0) close(copy);
    return range_result(interpreter, ok, command.bytes);
}

int MEMTCL_MemoryFwriteCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // The optional fourth word means the table cannot fix the count, so it is checked before
    // argv[3] is used.
    if (argc < 4) {
        SIM_TCLPRINT(interpreter, "%s: Usage {address} {bytes-to-write} {filename} {append}", argv[0]);
        return 1;
    }
    FileCommand command;
    if (!file_command_words(selector, interpreter, argv, FWRITE_ADDRESS, false, false, &command)) return 1;
    // Only the first letter counts, so "a", "A" and "append" all append; any other word truncates
    // the file.
    bool append = argc > 4 && (argv[4][0] == 'a' || argv[4][0] == 'A');
    int fd = open(argv[3], O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) {
        open_error(interpreter, argv[3], false);
        return 1;
    }
    MemoryClient *client = file_client(command.machine);
    bool ok = each_piece(command, [&](const MemoryPiece &piece) {
        PieceBuffer buffer(piece.length);
        copy_out(client, piece, buffer);
        if (write(fd, buffer.bytes, piece.length) != (ssize_t)piece.length) {
            io_error(interpreter, argv[3], false);
            return false;
        }
        return true;
    });
    close(fd);
    return range_result(interpreter, ok, command.bytes);
}

// Writes a compact image: for each piece a 4-byte flag in the host's byte order, then the bytes
// only if the chunk exists. No addresses or lengths are stored, so freadcmp must walk the same
// pieces, which takes the same address, count, region and chunk layout and MEMTCL_MAX_PIECE.
int MEMTCL_MemoryFwritecmpCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc < 4) {
        SIM_TCLPRINT(interpreter, "%s: Usage '{address} {bytes-to-write} {compressed-filename}", argv[0]);
        return 1;
    }
    FileCommand command;
    if (!file_command_words(selector, interpreter, argv, FWRITE_ADDRESS, false, false, &command)) return 1;
    gzFile file = open_compressed(interpreter, argv[3], false);
    if (!file) return 1;
    MemoryClient *client = file_client(command.machine);
    bool ok = each_piece(command, [&](const MemoryPiece &piece) {
        int32_t flag = piece.chunk_exists ? 1 : 0;
        gzwrite(file, &flag, sizeof flag);
        // A missing chunk is recorded by its flag alone, without reading the memory behind it.
        if (!flag) return true;
        PieceBuffer buffer(piece.length);
        copy_out(client, piece, buffer);
        return compressed_exact(interpreter, file, argv[3], buffer.bytes, (unsigned)piece.length, false);
    });
    gzclose(file);
    return range_result(interpreter, ok, command.bytes);
}

// Reads the format of fwritecmp by walking the range in the same pieces, so that each flag lines
// up with the piece it was written for.
int MEMTCL_MemoryFreadcmpCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    FileCommand command;
    if (!file_command_words(selector, interpreter, argv, FREAD_ADDRESS, true, false, &command)) return 1;
    gzFile file = open_compressed(interpreter, argv[3], true);
    if (!file) return 1;
    bool ok = each_piece(command, [&](const MemoryPiece &piece) {
        int32_t flag = 0;
        // A truncated file is an error, not a run of untouched pieces.
        if (!compressed_exact(interpreter, file, argv[3], &flag, sizeof flag, true)) return false;
        // Nothing is written for a piece that did not exist when saved, so RAM there keeps what it
        // held before.
        if (!flag) return true;
        PieceBuffer buffer(piece.length);
        if (!compressed_exact(interpreter, file, argv[3], buffer.bytes, (unsigned)piece.length, true)) return false;
        return deliver(command.machine, piece, buffer.bytes, piece.length, RestoreInProgress != 0);
    });
    gzclose(file);
    return range_result(interpreter, ok, command.bytes);
}

// Loads a compressed file as a continuous image. The count is an upper limit, not an exact size,
// and 0 means up to the end of RAM.
int MEMTCL_MemoryFreadgzCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    FileCommand command;
    if (!file_command_words(selector, interpreter, argv, FREAD_ADDRESS, true, true, &command)) return 1;
    gzFile file = open_compressed(interpreter, argv[3], true);
    if (!file) return 1;
    // The machine's mode chooses the direct path here; RestoreInProgress plays no part, unlike in
    // fread and freadcmp.
    bool direct = command.machine->mode <= 8;
    uint64_t delivered = 0;
    // Stops quietly at the end of the file: a short file fills only the start of the range.
    while (delivered < command.bytes) {
        MemoryPiece piece;
        if (!Memory_Piece(command.machine, command.address + delivered, command.bytes - delivered, &piece)) break;
        PieceBuffer buffer(piece.length);
        int got = gzread(file, buffer.bytes, (unsigned)piece.length);
        if (got <= 0) break;
        // Passes the number of bytes read, not the piece's length, so the unfilled tail of the
        // buffer never reaches memory.
        if (!deliver(command.machine, piece, buffer.bytes, (uint64_t)got, direct)) {
            // The file is closed here because this return skips the close after the loop. The
            // count reported leaves out the piece that failed.
            gzclose(file);
            SIM_TCLPRINT(interpreter, "%s: %ld bytes read into memory, then the memory failed", argv[0],
                         (long)delivered);
            return 1;
        }
        delivered += (uint64_t)got;
        // A partly filled piece means the data has run out, so there is no need to try another
        // read.
        if ((uint64_t)got < piece.length) break;
    }
    gzclose(file);
    SIM_TCLPRINT(interpreter, "%ld bytes read into memory\n", (long)delivered);
    return 0;
}

// Writes a continuous image without flags, so a byte's position in the uncompressed data equals
// its distance from the start address. A count of 0 saves up to the end of RAM.
int MEMTCL_MemoryFwritegzCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    FileCommand command;
    if (!file_command_words(selector, interpreter, argv, FWRITE_ADDRESS, false, true, &command)) return 1;
    gzFile file = open_compressed(interpreter, argv[3], false);
    if (!file) return 1;
    MemoryClient *client = file_client(command.machine);
    bool ok = each_piece(command, [&](const MemoryPiece &piece) {
        PieceBuffer buffer(piece.length);
        // The buffer is cleared first, so a piece whose chunk does not exist is written as zeros
        // without reading memory.
        memset(buffer.bytes, 0, piece.length);
        if (piece.chunk_exists) copy_out(client, piece, buffer);
        return compressed_exact(interpreter, file, argv[3], buffer.bytes, (unsigned)piece.length, false);
    });
    gzclose(file);
    if (!ok) return 1;
    // The count is the one actually used: if the command gave 0, this is the size of the rest of
    // RAM.
    SIM_TCLPRINT(interpreter, "%ld bytes written from memory\n", (long)command.bytes);
    return 0;
}

// Only sets a flag on each region present; this command does not move or convert chunks that
// already exist.
int MEMTCL_MemoryUseSwap(Selector *selector, Tcl_Interp *, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    for (uint32_t i = 0; i < machine->memory_region_count; i++)
        if (sim_memory *region = region_at(machine, i)) region->anonymous = 1;
    return 0;
}

// The fifth argument of each entry is the number of words after the command name. Handlers with a
// count of 3 read argv[1] to argv[3] unchecked and depend on it, while display, fwrite and
// fwritecmp have -1 and check argc themselves. Changing a count means changing the handler too.
SimCmdTable *build_memoryCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("memory");
    add_simcommand(table, "display", MEMTCL_MemoryDisplayCmd, "MEMTCL_MemoryDisplayCmd", -1, 0,
                   "{address} {unit-size} [repeat_count]");
    add_simcommand(table, "set", MEMTCL_MemorySetCmd, "MEMTCL_MemorySetCmd", 3, 0,
                   "{address} {unit-size} {64-bit value}");
    add_simcommand(table, "fread", MEMTCL_MemoryFreadCmd, "MEMTCL_MemoryFreadCmd", 3, 0,
                   "{address} {bytes-to-read} {filename}");
    add_simcommand(table, "fwrite", MEMTCL_MemoryFwriteCmd, "MEMTCL_MemoryFwriteCmd", -1, 0,
                   "{address} {bytes-to-write} {filename} {append}");
    add_simcommand(table, "freadcmp", MEMTCL_MemoryFreadcmpCmd, "MEMTCL_MemoryFreadcmpCmd", 3, 0,
                   "{address} {bytes-to-read} {compressed-filename}");
    add_simcommand(table, "fwritecmp", MEMTCL_MemoryFwritecmpCmd, "MEMTCL_MemoryFwritecmpCmd", -1, 0,
                   "{address} {bytes-to-write} {compressed-filename}");
    add_simcommand(table, "freadgz", MEMTCL_MemoryFreadgzCmd, "MEMTCL_MemoryFreadgzCmd", 3, 0,
                   "{address} {bytes-to-read} {compressed-filename}");
    add_simcommand(table, "fwritegz", MEMTCL_MemoryFwritegzCmd, "MEMTCL_MemoryFwritegzCmd", 3, 0,
                   "{address} {bytes-to-write} {compressed-filename}");
    add_simcommand(table, "use_swap", MEMTCL_MemoryUseSwap, "MEMTCL_MemoryUseSwap", 0, 0, "");
    return table;
}
