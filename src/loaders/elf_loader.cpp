// The ELF program loader. Every header, table and section is checked against the file's size
// before it is read: a field outside the file ends the load with an error instead of a read
// outside the buffer.
#include "loaders/elf_loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cache/cache_flush.h"
#include "core/cycle_core_tcl.h"
#include "exec/cpu_config.h"
#include "guest/postfirmware.h"
#include "guest/process_tree.h"
#include "loaders/loader_support.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/config/property_lookup.h"
#include "processor/config/value_forms.h"
#include "processor/hooks/machine_trigger_table.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_identity.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/processor_reset.h"
#include "processor/regs/reg_accessors.h"
#include "runtime/alloc.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/triggers.h"

namespace
{

// The room a program's first frame keeps above its stack pointer: the frame header and parameter
// area of the first 64-bit ABI, which covers the second ABI's and the 32-bit one's.
constexpr uint64_t STACK_FRAME_RESERVE = 112;
// The room kept below a standalone program's stack top for its stack, the machine's "stack_size"
// (8 MB by default, as Linux's usual stack limit): neither the break nor a mapping reaches into
// it, and its lowest pages guard it. The argument vector may take a quarter of it, as Linux allows.
constexpr uint64_t STACK_RESERVE = 8ull << 20;
constexpr uint64_t FOUR_GIB = 1ull << 32;
constexpr uint64_t ARGUMENT_SHARE = 4;
// The least room a standalone program's heap must have between its end and its stack's reserve.
constexpr uint64_t MINIMUM_HEAP = 1ull << 20;

constexpr int DEBUG_ELF_SECTION_FLAGS = 139;

constexpr uint16_t EM_PPC = 20;
constexpr uint16_t EM_PPC64 = 21;
constexpr uint8_t ELFDATA2LSB = 1;
constexpr uint8_t ELFDATA2MSB = 2;

constexpr uint32_t SHT_NULL = 0;
constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHT_DYNAMIC = 6;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHT_INIT_ARRAY = 14;
constexpr uint32_t SHT_FINI_ARRAY = 15;
constexpr uint32_t SHT_PREINIT_ARRAY = 16;
constexpr uint64_t SHF_ALLOC = 0x2;
constexpr uint32_t PT_LOAD = 1;
constexpr uint8_t ELFCLASS32 = 1;
constexpr uint8_t ELFCLASS64 = 2;
// An e_phnum that says the count lies in section 0 (extended numbering), which no program or
// kernel this loader serves uses.
constexpr uint64_t PN_XNUM = 0xFFFF;

// The smallest header and table entries that hold every field read.
constexpr uint64_t EHDR64_SIZE = 64;
constexpr uint64_t EHDR32_SIZE = 52;
constexpr uint64_t SHDR64_MIN = 40;
constexpr uint64_t SHDR32_MIN = 24;
constexpr uint64_t PHDR64_MIN = 24;
constexpr uint64_t PHDR32_MIN = 28;

constexpr uint64_t MSR_TM_AVAILABLE = 0x100000000ull;
constexpr uint64_t PAGE_SIZE = 4096;
constexpr uint64_t ALL_ONES = ~0ull;

// One load in progress.
struct ElfLoad {
    const char *path;
    const uint8_t *data;
    uint64_t size;
    bool little_endian;
    MemoryClient *client;
    GenericMachine *machine;
    MemoryMap *map;
    ElfImageInfo *info;
    int relocate;
    uint64_t load_address;
    // The first pass only checks that every destination lies in memory; the second writes.
    bool check_only;
    // Where the image lies in memory, as {start, length}: its loaded sections and loadable
    // segments. The entry point must lie in one of them.
    std::vector<std::pair<uint64_t, uint64_t>> places = {};

    uint64_t field(uint64_t offset, int width) const
    {
        return Loader_Field(data + offset, width, little_endian);
    }
};

// The section-header or program-header table: where it is and how its entries are laid out.
struct ElfTable {
    uint64_t offset;
    uint64_t count;
    uint64_t entry_size;
    uint64_t entry(uint64_t i) const { return offset + i * entry_size; }
};

// The image as errors name it: its path, and where a relocated image was placed.
std::string subject(const ElfLoad &load)
{
    std::string text = load.path;
    if (load.relocate) {
        char where[40];
        snprintf(where, sizeof where, " placed at 0x%lX", (unsigned long)load.load_address);
        text += where;
    }
    return text;
}

void report_truncated(const ElfLoad &load, const char *what, uint64_t offset, uint64_t length)
{
    sim_error(
        "2: ElfLoadImage: %s: %s (0x%lX bytes at file offset 0x%lX) lies outside the file of 0x%lX bytes",
        load.path, what, (unsigned long)length, (unsigned long)offset, (unsigned long)load.size);
}

// A table of count entries of entry_size bytes (at least minimum) that lies inside the file.
bool check_table(const ElfLoad &load, const char *what, const ElfTable &table, uint64_t minimum)
{
    if (table.count == 0) return true;
    uint64_t end = 0;
    if (table.entry_size < minimum || !Loader_Table_End(table.offset, table.count, table.entry_size, &end) ||
        end > load.size) {
        sim_error("2: ElfLoadImage: %s: %s of %lu entries of %lu bytes at file offset 0x%lX does not fit the "
                  "file of 0x%lX bytes",
                  load.path, what, (unsigned long)table.count, (unsigned long)table.entry_size,
                  (unsigned long)table.offset, (unsigned long)load.size);
        return false;
    }
    return true;
}

// The program-header and section-header tables of either width: inside the file, entries of at
// least the size read, and no extended numbering.
bool check_tables(const ElfLoad &load, const ElfTable &programs, const ElfTable &sections, bool wide)
{
    if (programs.count == PN_XNUM) {
        sim_error(
            "2: ElfLoadImage: %s: e_phnum 0x%lX (extended numbering, the count kept in section 0) is not "
            "supported",
            load.path, (unsigned long)programs.count);
        return false;
    }
    return check_table(load, "program-header table", programs, wide ? PHDR64_MIN : PHDR32_MIN) &&
           check_table(load, "section-header table", sections, wide ? SHDR64_MIN : SHDR32_MIN);
}

// The sections whose lowest address a relocated image is placed by: program data and the
// initialisation and termination arrays.
bool placing_section(uint32_t type)
{
    switch (type) {
    case SHT_PROGBITS:
    case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY:
    case SHT_PREINIT_ARRAY:
        return true;
    default:
        return false;
    }
}

// Every allocated section with bytes in the file is copied, whatever its type: a kernel that
// relocates itself reads its dynamic section, symbols, hash tables and notes from memory, and a
// static C library applies its IFUNC relocations from its allocated relocation section. NOBITS
// sections have no file bytes; an inactive (null) header describes nothing.
bool loaded_section(uint32_t type, uint64_t flags, uint64_t size)
{
    return type != SHT_NULL && type != SHT_NOBITS && (flags & SHF_ALLOC) && size != 0;
}

// The relocation offset: load_address minus the lowest address of the allocated, non-empty
// program-data and array sections; 0 when none qualifies.
uint64_t relocation_offset(const ElfLoad &load, const ElfTable &sections, bool wide)
{
    uint64_t lowest = ALL_ONES;
    bool found = false;
    for (uint64_t i = 0; i < sections.count; i++) {
        uint64_t e = sections.entry(i);
        uint32_t type = (uint32_t)load.field(e + 4, 4);
        uint64_t flags = wide ? load.field(e + 8, 8) : load.field(e + 8, 4);
        uint64_t address = wide ? load.field(e + 16, 8) : load.field(e + 12, 4);
        uint64_t size = wide ? load.field(e + 32, 8) : load.field(e + 20, 4);
        if (!placing_section(type) || !(flags & SHF_ALLOC) || size == 0) continue;
        if (!found || address < lowest) lowest = address;
        found = true;
    }
    return found ? load.load_address - lowest : 0;
}

void print_section_flags(uint64_t flags, bool wide)
{
    static const struct {
        uint64_t bits;
        const char *name;
    } names[] = {
        {0x1, "WRITABLE "},
        {0x2, "MEM-DURING-EXEC "},
        {0x4, "EXECUTABLE "},
        {0x10, "MIGHT-BE-MERGED "},
        {0x20, "STRINGS "},
        {0x40, "sh_info-CONTAINS-SHT-INDEX "},
        {0x80, "PRESERVER-ORDER-AFTER-COMBINING "},
        {0x100, "NON-STANDARD-OS-SPECIFIC "},
        {0x0FF00000, "OS-SPECIFIC "},
        {0xF0000000, "PROCESSOR-SPECIFIC "},
    };
    char head[64];
    if (wide)
        snprintf(head, sizeof head, " Flags 0x%016lX : ", (unsigned long)flags);
    else
        snprintf(head, sizeof head, " Flags 0x%02X : ", (unsigned)flags);
    std::string line = head;
    for (const auto &n : names)
        if (flags & n.bits) line += n.name;
    SIM_PRINT("%s\n", line.c_str());
}

void print_segment_flags(uint32_t flags)
{
    char text[128];
    std::string line;
    snprintf(text, sizeof text, " Flags 0x%02X : ", flags);
    line = text;
    if (flags & 0x1) line += "EXECUTE ";
    if (flags & 0x2) line += "WRITE ";
    if (flags & 0xF0000000u) {
        snprintf(text, sizeof text, "Processor specific program segment flags = 0x%X", flags & 0xF0000000u);
        line += text;
    }
    SIM_PRINT("%s\n", line.c_str());
}

// Whether [address, address + length) may receive the image: memory, and for a standalone
// program or a relocated image the machine's configured memory. An error names what does not fit.
bool check_destination(ElfLoad &load, uint64_t address, uint64_t length, uint64_t file_offset)
{
    GenericMachine *machine = load.machine;
    // A kernel placed at an address of the user's choosing must lie wholly in the memory the
    // machine was given: overflow memory beyond it holds nothing the kernel could use.
    if (load.relocate && !standalone_mode && Loader_Range_Reaches_Overflow(load.client, address, length)) {
        sim_error("2: ElfLoadImage: %s: 0x%lX bytes at 0x%016lX reach beyond the machine's memory of 0x%lX "
                  "bytes",
                  subject(load).c_str(), (unsigned long)length, (unsigned long)address,
                  (unsigned long)machine->total_memory);
        return false;
    }
    // A standalone program placed beyond the configured memory would load into overflow
    // memory and then fail inside its C library for want of heap and stack (both lie in the
    // configured memory): name what it needs instead. Without standalone mode the software
    // loaded may own that memory, as before.
    if (standalone_mode && Loader_Range_Reaches_Overflow(load.client, address, length)) {
        // Memory that starts above the program is moved by memory_start, not sized by
        // memory_size.
        const char *start_text = PropertyList__GetString(machine->property_list, "memory_start");
        uint64_t start = 0;
        if (Config_Read_Scaled(start_text, 1024, CONFIG_SIZE_LETTERS, &start) && address < start) {
            sim_error("2: ElfLoadImage: %s: 0x%lX bytes at 0x%016lX lie below the machine's memory, which "
                      "memory_start %s puts at 0x%lX: memory_start must be at most 0x%lX",
                      load.path, (unsigned long)length, (unsigned long)address, start_text,
                      (unsigned long)start, (unsigned long)address);
            return false;
        }
        uint64_t needed = (address + length + 0xFFFFF) >> 20;
        sim_error("2: ElfLoadImage: %s: 0x%lX bytes at 0x%016lX lie beyond the machine's memory of "
                  "0x%lX bytes: memory_size must be at least %luM, more for heap and stack",
                  load.path, (unsigned long)length, (unsigned long)address,
                  (unsigned long)machine->total_memory, (unsigned long)needed);
        return false;
    }
    if (Loader_Range_In_Memory(load.client, address, length)) return true;
    sim_error("2: ElfLoadImage: %s: 0x%lX bytes at 0x%016lX (file offset 0x%lX) do not lie in memory",
              subject(load).c_str(), (unsigned long)length, (unsigned long)address,
              (unsigned long)file_offset);
    return false;
}

// The loadable segments, placed by the relocation offset: no more file bytes than memory, in
// memory where the image may go, and none overlapping another. A 64-bit image's bytes
// come from its sections, so a segment whose file bytes lie outside the file says something else
// than the file; a 32-bit image's segments may run past the file's end (they get zeros there).
bool check_segments(ElfLoad &load, const ElfTable &programs, uint64_t offset, bool wide)
{
    struct Segment {
        uint64_t start, last, index;
    };
    std::vector<Segment> segments;
    for (uint64_t i = 0; i < programs.count; i++) {
        uint64_t e = programs.entry(i);
        if (load.field(e, 4) != PT_LOAD) continue;
        uint64_t file_offset = wide ? load.field(e + 8, 8) : load.field(e + 4, 4);
        uint64_t address = (wide ? load.field(e + 16, 8) : load.field(e + 8, 4)) + offset;
        uint64_t file_size = wide ? load.field(e + 32, 8) : load.field(e + 16, 4);
        uint64_t memory_size = wide ? load.field(e + 40, 8) : load.field(e + 20, 4);
        if (file_size > memory_size) {
            sim_error("2: ElfLoadImage: %s: PT_LOAD segment %lu: p_filesz 0x%lX exceeds its p_memsz 0x%lX",
                      load.path, (unsigned long)i, (unsigned long)file_size, (unsigned long)memory_size);
            return false;
        }
        if (wide && !Loader_Range_Fits(file_offset, file_size, load.size)) {
            report_truncated(load, "PT_LOAD segment", file_offset, file_size);
            return false;
        }
        if (memory_size == 0) continue;
        if (memory_size > load.machine->total_memory || address + (memory_size - 1) < address) {
            sim_error("2: ElfLoadImage: %s: PT_LOAD segment %lu: p_memsz 0x%lX at 0x%016lX does not fit the "
                      "machine's memory of 0x%lX bytes",
                      subject(load).c_str(), (unsigned long)i, (unsigned long)memory_size,
                      (unsigned long)address, (unsigned long)load.machine->total_memory);
            return false;
        }
        if (load.check_only && !check_destination(load, address, memory_size, file_offset)) return false;
        segments.push_back({address, address + (memory_size - 1), i});
        load.places.emplace_back(address, memory_size);
    }
    std::sort(segments.begin(), segments.end(),
              [](const Segment &a, const Segment &b) { return a.start < b.start; });
    for (size_t k = 1; k < segments.size(); k++) {
        const Segment &low = segments[k - 1], &high = segments[k];
        if (high.start > low.last) continue;
        sim_error("2: ElfLoadImage: %s: PT_LOAD segments %lu (0x%016lX-0x%016lX) and %lu (0x%016lX-0x%016lX) "
                  "overlap",
                  load.path, (unsigned long)low.index, (unsigned long)low.start, (unsigned long)low.last,
                  (unsigned long)high.index, (unsigned long)high.start, (unsigned long)high.last);
        return false;
    }
    return true;
}

// The entry point must lie in memory the image fills: a loaded section or a loadable segment.
bool check_entry(const ElfLoad &load, uint64_t entry, uint64_t e_entry, const char *kind)
{
    if (MemMap_ValidAddr(load.map, entry))
        for (const auto &[start, length] : load.places)
            if (entry >= start && entry - start < length) return true;
    char where[512];
    snprintf(where, sizeof where, "e_entry 0x%lX lies in no section or segment that %s loads", (unsigned long)e_entry,
             subject(load).c_str());
    if (strcmp(kind, "Elf32") == 0)
        sim_error("Elf32 Entry point (0x%016lX) is not a valid address" ": %s", (unsigned long)entry, where);
    else
        sim_error("Elf64 Entry point (0x%016lX) is not a valid address" ": %s", (unsigned long)entry, where);
    return false;
}

// Writes one region: source_length bytes from source, then zeros up to length. The whole region
// must lie in memory (checked by the first pass, which writes nothing); mark is the address that
// may lower the machine's lowest loaded address.
bool load_region(ElfLoad &load, const uint8_t *source, uint64_t source_length, uint64_t file_offset,
                 uint64_t address, uint64_t length, uint64_t mark, bool print_mark)
{
    GenericMachine *machine = load.machine;
    if (load.check_only) return check_destination(load, address, length, file_offset);
    PT_LoadedFile(machine->process_tree, 0, load.path, address, length, 0, 0, file_offset);
    Cache_Flush_Lines_For_Range(machine, address, length);
    uint64_t copied = std::min(source_length, length);
    Loader_Copy_To_Memory(load.client, address, source, copied);
    static const uint8_t zeros[PAGE_SIZE] = {};
    for (uint64_t done = copied; done < length;) {
        uint64_t piece = std::min<uint64_t>(length - done, PAGE_SIZE);
        Loader_Copy_To_Memory(load.client, address + done, zeros, piece);
        done += piece;
    }
    if (mark < machine->loader_lowest_address) {
        if (print_mark) SIM_PRINT("Elf text start address saved is 0x%016lX\n", (unsigned long)mark);
        machine->loader_lowest_address = mark;
    }
    return true;
}

void set_high_memory(GenericMachine *machine, uint64_t highest_end)
{
    machine->loader_high_memory = (highest_end + PAGE_SIZE) & ~(PAGE_SIZE - 1);
    machine->break_floor = machine->loader_high_memory;
    machine->program_break = 0;
    machine->mapping_floor = 0;
    machine->stack_floor = 0;
    machine->unmapped_count = 0;
}

int load_64bit(ElfLoad &load)
{
    GenericMachine *machine = load.machine;
    ElfImageInfo *info = load.info;
    machine->loader_lowest_address = ALL_ONES;
    info->dynamic = 0;
    uint64_t entry = load.field(24, 8);
    ElfTable programs = {load.field(32, 8), load.field(56, 2), load.field(54, 2)};
    ElfTable sections = {load.field(40, 8), load.field(60, 2), load.field(58, 2)};
    // The second ABI (entry at the code, no function descriptor) is declared by e_flags in either
    // byte order; a big-endian program built for it has no descriptor at its entry.
    info->elfv2 = load.field(48, 4) == 2;
    load.places.clear();
    if (!check_tables(load, programs, sections, true)) return 0;

    uint64_t offset = load.relocate ? relocation_offset(load, sections, true) : 0;
    const uint64_t e_entry = entry;
    if (load.relocate) entry += offset;

    // The program-header table goes where the first segment's address says, at its file offset.
    if (programs.count > 0) {
        uint64_t base = load.field(programs.offset + 16, 8) + offset;
        uint64_t length = programs.count * programs.entry_size;
        // A first segment that maps the file from its start holds the ELF header too, as a Linux
        // process sees it (static C libraries read their own header there).
        const uint64_t header_size = load.field(52, 2);
        if (load.field(programs.offset + 8, 8) == 0 && header_size > 0 && header_size <= programs.offset &&
            !load_region(load, load.data, header_size, 0, base, header_size, base, true))
            return 0;
        if (!load_region(load, load.data + programs.offset, length, programs.offset, base + programs.offset,
                         length, base, true))
            return 0;
        info->phdr_address = base + programs.offset;
        info->phdr_entry_size = programs.entry_size;
        info->phdr_count = programs.count;
    }

    uint64_t highest = 0;
    bool debug = get_debug_flag(DEBUG_ELF_SECTION_FLAGS) > 0;
    for (uint64_t i = 0; i < sections.count; i++) {
        uint64_t e = sections.entry(i);
        uint32_t type = (uint32_t)load.field(e + 4, 4);
        uint64_t flags = load.field(e + 8, 8);
        uint64_t address = load.field(e + 16, 8);
        uint64_t file_offset = load.field(e + 24, 8);
        uint64_t size = load.field(e + 32, 8);
        if (debug && !load.check_only) print_section_flags(flags, true);
        if (type == SHT_DYNAMIC) info->dynamic = 1;
        if (loaded_section(type, flags, size)) {
            if (!Loader_Range_Fits(file_offset, size, load.size)) {
                report_truncated(load, "section", file_offset, size);
                return 0;
            }
            uint64_t target = address + offset;
            if (!load_region(load, load.data + file_offset, size, file_offset, target, size, target, true))
                return 0;
            load.places.emplace_back(target, size);
            if (!load.relocate && !info->elfv2 && entry >= target && entry - target < size) {
                uint64_t descriptor = file_offset + (entry - target);
                if (!Loader_Range_Fits(descriptor, 16, load.size)) {
                    report_truncated(load, "entry function descriptor", descriptor, 16);
                    return 0;
                }
                info->entry = load.field(descriptor, 8);
                info->toc = load.field(descriptor + 8, 8);
            }
        }
        highest = std::max(highest, address + size);
    }

    if (!check_segments(load, programs, offset, true)) return 0;
    if (load.relocate) info->entry = load.load_address;
    if (info->elfv2) info->entry = entry;
    if (!check_entry(load, info->entry, e_entry, "Elf64")) return 0;
    set_high_memory(machine, highest);
    return 1;
}

int load_32bit(ElfLoad &load)
{
    GenericMachine *machine = load.machine;
    ElfImageInfo *info = load.info;
    machine->loader_lowest_address = ALL_ONES;
    info->dynamic = 0;
    uint64_t entry = load.field(24, 4);
    ElfTable programs = {load.field(28, 4), load.field(44, 2), load.field(42, 2)};
    ElfTable sections = {load.field(32, 4), load.field(48, 2), load.field(46, 2)};
    load.places.clear();
    if (!check_tables(load, programs, sections, false)) return 0;

    uint64_t offset = load.relocate && sections.count ? relocation_offset(load, sections, false) : 0;
    const uint64_t e_entry = entry;
    if (load.relocate) entry += offset;

    uint64_t highest = 0;
    bool debug = get_debug_flag(DEBUG_ELF_SECTION_FLAGS) > 0;
    if (sections.count > 0) {
        for (uint64_t i = 0; i < sections.count; i++) {
            uint64_t e = sections.entry(i);
            uint32_t type = (uint32_t)load.field(e + 4, 4);
            uint64_t flags = load.field(e + 8, 4);
            uint64_t address = load.field(e + 12, 4);
            uint64_t file_offset = load.field(e + 16, 4);
            uint64_t size = load.field(e + 20, 4);
            if (debug && !load.check_only) print_section_flags(flags, false);
            if (type == SHT_DYNAMIC) info->dynamic = 1;
            if (loaded_section(type, flags, size)) {
                if (!Loader_Range_Fits(file_offset, size, load.size)) {
                    report_truncated(load, "section", file_offset, size);
                    return 0;
                }
                uint64_t target = address + offset;
                if (!load_region(load, load.data + file_offset, size, file_offset, target, size, target,
                                 true))
                    return 0;
                load.places.emplace_back(target, size);
            }
            highest = std::max(highest, address + size);
        }
    } else {
        // Segments: the file's bytes up to p_filesz, zeros after them (the segment's bss) and
        // wherever the file ends early.
        for (uint64_t i = 0; i < programs.count; i++) {
            uint64_t e = programs.entry(i);
            uint32_t type = (uint32_t)load.field(e, 4);
            uint64_t file_offset = load.field(e + 4, 4);
            uint64_t address = load.field(e + 8, 4);
            uint64_t file_size = load.field(e + 16, 4);
            uint64_t memory_size = load.field(e + 20, 4);
            if (debug && !load.check_only) print_segment_flags((uint32_t)load.field(e + 24, 4));
            if (type == PT_LOAD && memory_size != 0) {
                uint64_t available = file_offset < load.size ? load.size - file_offset : 0;
                uint64_t from_file = std::min(file_size, available);
                const uint8_t *source = from_file ? load.data + file_offset : nullptr;
                if (!load_region(load, source, from_file, file_offset, address, memory_size, address, false))
                    return 0;
            }
            highest = std::max(highest, address + memory_size);
        }
    }

    if (!check_segments(load, programs, offset, false)) return 0;
    info->entry = entry;
    if (!check_entry(load, entry, e_entry, "Elf32")) return 0;
    set_high_memory(machine, highest);
    return 1;
}

// Dispatches on the byte order and machine; 1 when the image was loaded.
int load_image(ElfLoad &load)
{
    static const uint8_t magic[4] = {0x7F, 'E', 'L', 'F'};
    if (load.size < 20 || !std::equal(magic, magic + 4, load.data)) {
        sim_error("2: ElfLoadImage: %s is not an elf file", load.path);
        return 0;
    }
    uint8_t order = load.data[5];
    if (order == ELFDATA2LSB) {
        load.info->little_endian = 1;
        load.little_endian = true;
        uint32_t machine = (uint32_t)load.field(18, 2);
        if (machine == EM_PPC) {
            sim_error("2: Elf_Load32bitLE: Elf32 LSB loading not supported yet...");
            return 0;
        }
        if (machine != EM_PPC64) {
            sim_error("2: ElfLoadImageLE: %s is not 32 or 64 bit PowerPC Elf, Unknown mcm type %d (0x%08X)",
                      load.path, (int)machine, machine);
            return 0;
        }
    } else if (order == ELFDATA2MSB) {
        load.info->little_endian = 0;
        load.little_endian = false;
        uint32_t machine = (uint32_t)load.field(18, 2);
        if (machine != EM_PPC && machine != EM_PPC64) {
            sim_error("2: ElfLoadImageBE: %s is not 32 or 64 bit PowerPC Elf, Unknown mcm type %d (0x%08X)",
                      load.path, (int)machine, machine);
            return 0;
        }
    } else {
        sim_error("2: ElfLoadImage: %s is not little endian or big endian, Unknown endianness %d (0x%08X)",
                  load.path, (int)order, (unsigned)order);
        return 0;
    }
    bool wide = load.field(18, 2) == EM_PPC64;
    // The class must agree with the machine: a 32-bit class over 64-bit fields (or the reverse)
    // is a header at odds with itself, not an image to read one way or the other.
    const uint8_t elf_class = load.data[4];
    if (elf_class != (wide ? ELFCLASS64 : ELFCLASS32)) {
        sim_error("2: ElfLoadImage: %s: EI_CLASS %u (%s) does not match e_machine %u (%d-bit PowerPC)",
                  load.path, (unsigned)elf_class,
                  elf_class == ELFCLASS32   ? "32-bit"
                  : elf_class == ELFCLASS64 ? "64-bit"
                                            : "no class",
                  (unsigned)load.field(18, 2), wide ? 64 : 32);
        return 0;
    }
    uint64_t header = wide ? EHDR64_SIZE : EHDR32_SIZE;
    if (load.size < header) {
        report_truncated(load, "ELF header", 0, header);
        return 0;
    }
    return wide ? load_64bit(load) : load_32bit(load);
}

// Writes one word of the auxiliary vector: 8 bytes in the given byte order, or 4 big-endian.
void put_aux_word(MemoryClient *client, uint64_t address, uint64_t value, bool wide, bool little_endian)
{
    if (wide)
        Write_Mapped_Memory_Reg(client, address, 8, little_endian ? __builtin_bswap64(value) : value, 0);
    else
        Write_Mapped_Memory_Reg(client, address, 4, value & 0xFFFFFFFFu, 0);
}

// The auxiliary vector, five pairs and the terminating pair, wholly below the lowest loaded
// address so that no byte of the image is overwritten; 0 with an error when there is no room.
int write_auxiliary_vector(ThreadState *thread, const ElfImageInfo &info)
{
    GenericMachine *machine = thread->machine;
    uint64_t msr = thread->MSR.value;
    bool wide = (msr & MSR_SF) != 0;
    bool little_endian = (msr & MSR_LE) != 0;
    uint64_t word = wide ? 8 : 4;
    uint64_t size = 12 * word;
    uint64_t mark = machine->loader_lowest_address;
    if (mark == ALL_ONES || mark < size) {
        sim_error("Load_Elf: no room for the auxiliary vector below 0x%016lX", (unsigned long)mark);
        return 0;
    }
    uint64_t base = (mark - size) & ~7ull;
    machine->loader_lowest_address = base;
    const uint64_t pairs[5][2] = {
        {3, info.phdr_address}, {4, info.phdr_entry_size}, {5, info.phdr_count}, {9, info.entry},
        {6, PAGE_SIZE},
    };
    uint64_t at = base;
    for (const auto &pair : pairs) {
        put_aux_word(thread->memory_client, at, pair[0], wide, little_endian);
        put_aux_word(thread->memory_client, at + word, pair[1], wide, little_endian);
        at += 2 * word;
    }
    put_aux_word(thread->memory_client, at, 0, wide, little_endian);
    put_aux_word(thread->memory_client, at + word, 0, wide, little_endian);
    thread->GPR[6].value = base;
    return 1;
}

// An ELF relocatable object file (type ET_REL): a compiler's output before linking.
bool relocatable_object(const char *path)
{
    uint8_t header[18] = {};
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    const bool read_whole = Loader_Read_Fully(fd, header, sizeof header) == (int64_t)sizeof header;
    close(fd);
    return read_whole &&
           !memcmp(header,
                   "\x7f"
                   "ELF",
                   4) &&
           (header[5] == ELFDATA2LSB || header[5] == ELFDATA2MSB) &&
           Loader_Field(header + 16, 2, header[5] == ELFDATA2LSB) == 1;
}

} // namespace

int Elf_ReadImage(MemoryClient *client, const char *path, ElfImageInfo *info, int relocate,
                  uint64_t load_address)
{
    SIM_PRINT("LOAD : Opening ELF image file: %s\n", path);
    MCM *chip = client ? client->mcm : nullptr;
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    if (!map || !client->machine) {
        sim_error("2: ElfLoadImage: no memory to load %s into", path);
        return 0;
    }
    struct stat status;
    if (stat(path, &status) != 0) {
        sim_error("Unable to stat image file : %s", path);
        return 0;
    }
    uint64_t size = (uint64_t)status.st_size;
    int fd = open(path, O_RDONLY);
    // A regular file is mapped rather than read: only the pages the image uses are brought in,
    // without a copy. Anything else (or a failed mapping) is read into a buffer.
    void *mapped = MAP_FAILED;
    if (fd >= 0 && size > 0 && S_ISREG(status.st_mode))
        mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    uint8_t *buffer =
        mapped != MAP_FAILED ? static_cast<uint8_t *>(mapped) : QUARN_MALLOC(size ? size : 1, uint8_t);
    if (!buffer) {
        sim_error("Unable to malloc %d bytes to load file : %s", (int)size, path);
        if (fd >= 0) close(fd);
        return 0;
    }
    auto release = [&] {
        if (mapped != MAP_FAILED)
            munmap(mapped, size);
        else
            QUARN_FREE(buffer);
    };
    if (fd < 0) {
        sim_error("Unable to open image file : %s", path);
        release();
        return 0;
    }
    int result = 0;
    if (mapped == MAP_FAILED && Loader_Read_Fully(fd, buffer, size) != (int64_t)size) {
        sim_error("Unable to read entire file: %s", path);
    } else {
        ElfLoad load = {path, buffer, size,     false,        client, client->machine,
                        map,  info,   relocate, load_address, true};
        // Nothing is written unless every region lies in memory.
        result = load_image(load);
        if (result) {
            load.check_only = false;
            result = load_image(load);
        }
        if (result)
            Assoc_Trigger_Fire(Machine_Trigger_Table(client->machine), "OBJECT_LOAD",
                               "{ filename %s address 0x%016lX size %ld }", path, (unsigned long)load_address,
                               (long)size);
    }
    close(fd);
    release();
    return result;
}

int Load_Elf_Processor(ThreadState *thread, const char *path, int relocate, int reset, uint64_t load_address)
{
    if (!thread || !thread->machine || !path) return 0;
    // A standalone program runs where it was linked to run; an object file was not linked.
    if (standalone_mode && relocatable_object(path)) {
        sim_error("Load_Elf: %s is a relocatable object file, not a program: link it", path);
        return 0;
    }
    GenericMachine *machine = thread->machine;
    ElfImageInfo info = {};
    info.entry = ALL_ONES;
    info.toc = ALL_ONES;
    info.elfv2 = 0;
    if (reset) GenericMachine__SetInitialState(machine);

    ProcessTree *tree = machine->process_tree;
    PT_NewProcess(tree, 0, 0, 0);
    PT_ExecProcess(tree, 0, path);
    if (tree) PT_SetCurrentProcess(tree, 0, 0);

    if (!Elf_ReadImage(thread->memory_client, path, &info, relocate, load_address)) return 0;
    // A standalone program gets no dynamic linker: one that needs it, or that must be relocated as
    // a whole (a position-independent executable), would die on its first instructions.
    if (standalone_mode && info.dynamic) {
        sim_error("Load_Elf: Loading dynamic ELF image in standalone mode (%s is dynamically linked or "
                  "position-independent: link it with -static)",
                  path);
        return 0;
    }
    CPU_ConfigOn(thread->processor, "Elf Loader");
    if (info.entry == ALL_ONES) {
        sim_error("Load_Elf: Could not find start address for file:%s", path);
        return 0;
    }

    uint64_t pc = info.entry;
    if (!(thread->MSR.value & MSR_SF)) pc &= 0xFFFFFFFFull;
    tFORCE_PC(thread, pc & ~3ull, 0);

    uint64_t msr;
    if (info.elfv2) {
        thread->GPR[12].value = info.entry;
        msr = MSR_SF | MSR_HV | MSR_TM_AVAILABLE | MSR_ME;
    } else if (info.toc != ALL_ONES) {
        thread->GPR[2].value = info.toc;
        msr = MSR_SF | MSR_HV | MSR_TM_AVAILABLE | MSR_ME;
    } else {
        msr = MSR_HV | MSR_TM_AVAILABLE;
    }
    if (info.little_endian) msr |= MSR_LE;
    thread->byte_order = info.little_endian ? THREAD_LITTLE_ENDIAN : THREAD_BIG_ENDIAN;
    tFORCE_MSR(thread, msr, 0);

    // The stack starts at the top of memory; a 32-bit program (MSR[SF] clear) reaches only the low
    // 4 GiB, so its stack, its arguments and the reserve kept for them start below 4 GiB. So does
    // the stack of a program started on the firmware (not standalone), an operating system: it
    // calls the client interface in 32-bit mode with its arguments on its stack, and a kernel
    // clears its stack pointer's high word when the call returns.
    uint64_t memory_size = get_plist_scaled_int(machine->property_list, "memory_size", 1024);
    uint64_t stack_end =
        standalone_mode ? Elf_Stack_End(memory_size, msr) : std::min<uint64_t>(memory_size, FOUR_GIB);
    thread->GPR[1].value = stack_end - (info.elfv2 ? 32 : 112);
    machine->stack_top = thread->GPR[1].value;
    machine->stack_floor = 0;

    SIM_PRINT("LOAD : ELF startup: PC=0x%016lX, msr=0x%016lX\n", (unsigned long)thread->PC.value,
              (unsigned long)thread->MSR.value);
    if (info.elfv2)
        SIM_PRINT("LOAD :              gpr[1]=0x%016lX, gpr[12]=0x%016lX\n",
                  (unsigned long)thread->GPR[1].value, (unsigned long)thread->GPR[12].value);
    else
        SIM_PRINT("LOAD :              gpr[1]=0x%016lX, gpr[2]=0x%016lX\n",
                  (unsigned long)thread->GPR[1].value, (unsigned long)thread->GPR[2].value);

    POSTFIRMWARE_SETTINGS(machine);
    MemoryMap *map = thread->mcm && thread->mcm->mbus ? thread->mcm->mbus->memory_map : nullptr;
    uint64_t rom = MemMap_StartByName(map, "ROM");
    thread->GPR[5].value = rom;
    thread->GPR[22].value = rom;

    if (!standalone_mode) return 1;
    ThreadState__SetStandaloneModeInitialState(thread);
    ProcessorState__SetStandaloneModeInitialState(thread->processor);
    machine->program_msr = thread->MSR.value; // the program's further threads start in it
    if (!write_auxiliary_vector(thread, info)) return 0;
    // The stack's reserve: the pages below the stack top's, down to no lower than the program's
    // initial break.
    uint64_t top_page = (machine->stack_top + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    const uint64_t reserve = Elf_Stack_Reserve(machine);
    // A reserve that leaves the program no room for its heap (where the C library's start-up
    // allocates its thread block) is refused before it runs, rather than failing inside it. A
    // machine whose memory ends too close to the program's end for any heap is not the reserve's
    // doing: the program runs there as it can.
    const bool heap_fits = top_page >= machine->break_floor + MINIMUM_HEAP;
    if (heap_fits && (top_page < reserve || top_page - reserve < machine->break_floor + MINIMUM_HEAP)) {
        const char *stack_text = PropertyList__GetString(machine->property_list, "stack_size");
        const char *memory_text = PropertyList__GetString(machine->property_list, "memory_size");
        sim_error("Load_Elf: stack_size %s leaves the program less than 1 MB for its heap between its end "
                  "(0x%lX) and the stack's reserve at the top of the machine's memory (memory_size %s%s): "
                  "give it a smaller stack_size or more memory",
                  stack_text ? stack_text : "", (unsigned long)machine->break_floor,
                  memory_text ? memory_text : "",
                  stack_end < memory_size ? ", of which a 32-bit program reaches 4G" : "");
        return 0;
    }
    machine->stack_floor = Elf_Stack_Floor(machine->break_floor, top_page, reserve);
    // A program started without "setargs" still gets argc 1 and its own path as argv[0].
    const char *const arguments[1] = {path};
    if (!Elf_Set_Program_Arguments(thread, machine->stack_top, Elf_Argument_Floor(machine), 1, arguments)) {
        sim_error("Load_Elf: no room below the stack top for the program's path as its argument");
        return 0;
    }
    return 1;
}

uint64_t Elf_Stack_End(uint64_t memory_size, uint64_t msr)
{
    return (msr & MSR_SF) ? memory_size : std::min<uint64_t>(memory_size, FOUR_GIB);
}

uint64_t Elf_Stack_Reserve(const GenericMachine *machine)
{
    uint64_t reserve = get_plist_scaled_int(machine->property_list, "stack_size", 1024);
    return reserve ? (reserve + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1) : STACK_RESERVE;
}

uint64_t Elf_Stack_Floor(uint64_t initial_break, uint64_t stack_end, uint64_t reserve)
{
    return std::max(initial_break, stack_end > reserve ? stack_end - reserve : 0);
}

uint64_t Elf_Argument_Floor(const GenericMachine *machine)
{
    if (machine->stack_floor && machine->stack_floor < machine->stack_top)
        return machine->stack_top - (machine->stack_top - machine->stack_floor) / ARGUMENT_SHARE;
    // Without a reserve, the program's end when it lies below the stack top.
    return machine->break_floor < machine->stack_top ? machine->break_floor : 0;
}

uint64_t Elf_Program_Arguments_Size(const ThreadState *thread, int argc, const char *const *argv)
{
    uint64_t pointer = (thread->MSR.value & MSR_SF) ? 8 : 4;
    uint64_t area = (uint64_t)(argc + 2) * pointer;
    for (int i = 0; i < argc; i++)
        area += strlen(argv[i]) + 8;
    return area;
}

int Elf_Set_Program_Arguments(ThreadState *thread, uint64_t stack_top, uint64_t floor, int argc,
                              const char *const *argv)
{
    uint64_t pointer = (thread->MSR.value & MSR_SF) ? 8 : 4;
    uint64_t area = Elf_Program_Arguments_Size(thread, argc, argv);
    // The area and the first frame below it must stay above the floor (and not wrap).
    if (stack_top < floor || stack_top - floor < area + STACK_FRAME_RESERVE + 16) return 0;
    // The area lies right below the stack top, in 64 bits: a memory above 2 GiB puts it above
    // 2 GiB. A 32-bit program reaches only the low 4 GiB, where its area then lies.
    uint64_t top = (stack_top - area) & ~7ull;
    if (pointer == 4) top = (uint32_t)top;
    CycleCore_TCL_forced(thread);
    thread->GPR[4].value = top;
    thread->GPR[3].value = (uint64_t)argc;
    // Pointers in the program's byte order; the array ends with a null pointer.
    bool little_endian = (thread->MSR.value & MSR_LE) != 0;
    auto put_pointer = [&](uint64_t at, uint64_t value) {
        if (little_endian)
            value = pointer == 8 ? __builtin_bswap64(value) : __builtin_bswap32((uint32_t)value);
        Write_Mapped_Memory_Reg(thread->memory_client, at, (int)pointer, value, 0);
    };
    uint64_t text = top + (uint64_t)(argc + 2) * pointer;
    for (int i = 0; i < argc; i++) {
        put_pointer(top + (uint64_t)i * pointer, text);
        size_t length = strlen(argv[i]) + 1;
        PA_copy_buffer_directly_to_memory(thread->memory_client, text, argv[i], (int64_t)length, 1);
        text += length;
    }
    put_pointer(top + (uint64_t)argc * pointer, 0);
    // The program's stack starts below the area, so that its frames never overwrite the words:
    // room for the caller's frame header of either ABI, 16-byte aligned, back chain zero.
    uint64_t stack = (top - STACK_FRAME_RESERVE) & ~15ull;
    thread->GPR[1].value = stack;
    Write_Mapped_Memory_Reg(thread->memory_client, stack, (int)pointer, 0, 0);
    return 1;
}
