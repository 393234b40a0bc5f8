// The "ProcessTree" table and its "display" and "tcl_stats" sub-tables.
#include "command/guest/process_tree_commands.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "decode/row_ids.h"
#include "guest/process_tree.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/object_file.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"
#include "trace/inst_stats.h"
#include "translator/trace_process.h"

namespace
{

// Lets a Tcl user fill, inspect and dump the process tree of the selected machine. Handlers that
// take numbers parse them before they touch the tree; changes go through the PT_ functions, and
// the displays build one string and print it at the end. The dump walks the tree, opens each
// process's loaded files as ELF images, merges their function symbols into a map keyed by start
// address and writes two files per process. The builder hangs the statistics table under the
// display table and that one under the main table.
constexpr int32_t MAX_PID = PT_MAX_PID + 1;

// Gives null when no machine is selected or the machine has no tree, so a caller must test the
// result before reading through it.
ProcessTree *tree_of(Selector *selector)
{
    GenericMachine *machine = select_machine(selector);
    return machine ? machine->process_tree : nullptr;
}

// The converted number is stored even when the conversion fails, so a caller may use it only after
// a true result.
bool read_number(const char *word, int64_t *value)
{
    int ok = 0;
    *value = (int64_t)STRING2INT_rc(word, &ok);
    return ok != 0;
}

// A pid of the process table; the MAX_PID text for one outside it (negative ids included, which
// would index before the table).
bool read_pid(Tcl_Interp *interpreter, const char *word, int32_t *pid)
{
    int64_t value = 0;
    if (!read_number(word, &value)) return false;
    // The check is made at 64 bits, before the value is narrowed, so 0x100000001 is refused
    // instead of turning into pid 1. PT_MAX_PID itself is accepted; the message shows MAX_PID,
    // which is one higher.
    if (value < 0 || value > PT_MAX_PID) {
        SIM_TCLPRINT(interpreter, "pid=%5d is larger than MAX_PID=%5d", (int)value, MAX_PID);
        return false;
    }
    *pid = (int32_t)value;
    return true;
}

void file_text(std::string &out, const LoadedFile *f)
{
    char text[1200];
    // The output is cut to the buffer, so at most 1199 characters are appended however long the
    // file name is. A null name is replaced first because %s needs a real string.
    snprintf(text, sizeof text,
             "filename %s clock %ldt ea 0x%016lX length %ld protection 0x%X flags 0x%X file_offset %ld "
             "file_index %d",
             f->name ? f->name : "", (long)f->tick, (unsigned long)f->address, (long)f->length,
             (unsigned)f->protection, (unsigned)f->flag, (long)f->offset, f->index);
    out += text;
}

// Appends name and value pairs in Tcl list form, with one braced element per loaded file; a null
// process becomes an empty list. The braces must stay balanced, because tree_text nests this text
// inside its own lists.
void process_text(std::string &out, const Process *p)
{
    if (!p) {
        out += "{}";
        return;
    }
    char text[400];
    snprintf(text, sizeof text, "execname %s pid %5d ppid %5d files {", p->name ? p->name : "", p->pid,
             p->ppid);
    out += text;
    for (const LoadedFile *f = p->files; f; f = f->next) {
        out += "{";
        file_text(out, f);
        out += "} ";
    }
    // The first brace here closes the files list that the header text above opened.
    out += "} stats { } state ";
    out += p->state == PT_RUNNING  ? "CREATED"
           : p->state == PT_EXECED ? "EXECD"
           : p->state == PT_ENDED  ? "KILLED"
                                   : "UNKNOWN-STATE";
}

// Writes a process and then, through the first child and its sibling links, each subtree below it.
// For a process P with one childless child C the result is "{P children {{C children {}} }} ", so
// the nesting of the braces mirrors the tree.
void tree_text(std::string &out, const Process *p, int depth)
{
    if (!p) {
        out += "{}";
        return;
    }
    out += "{";
    process_text(out, p);
    out += " children {";
    // Depth is bounded by the table size; a cycle in the links would not end otherwise.
    if (depth < PT_TABLE_SIZE)
        for (const Process *c = p->child; c; c = c->sibling)
            tree_text(out, c, depth + 1);
    out += "}} ";
}

int print(Tcl_Interp *interpreter, const std::string &text)
{
    // The text goes through %s because file and process names may hold percent signs, which would
    // otherwise be read as conversions. The fixed result 0 lets a handler end with a call to this
    // function.
    SIM_TCLPRINT(interpreter, "%s", text.c_str());
    return 0;
}

} // namespace

int PT_ProcessNewCmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    int64_t pid, ppid, flags;
    // All three words must parse before the tree is called, so a bad word leaves it unchanged.
    if (!read_number(argv[1], &pid) || !read_number(argv[2], &ppid) || !read_number(argv[3], &flags))
        return 1;
    PT_NewProcess(tree_of(selector), (mpid_t)pid, (mpid_t)ppid, (int32_t)flags);
    return 0;
}

int PT_ProcessExecCmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    int64_t pid;
    if (!read_number(argv[1], &pid)) return 1;
    PT_ExecProcess(tree_of(selector), (mpid_t)pid, argv[2]);
    TRC_SET_PID(pid);
    return 0;
}

int PT_ProcessAddFileCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t pid;
    int64_t ea, length, protection, flag, offset;
    if (!read_pid(interpreter, argv[1], &pid)) return 1;
    // Word 2 is the file name, so the numeric words run from 1 straight to 3 and on to 7. The ||
    // chain stops at the first bad one, before anything is added.
    if (!read_number(argv[3], &ea) || !read_number(argv[4], &length) || !read_number(argv[5], &protection) ||
        !read_number(argv[6], &flag) || !read_number(argv[7], &offset))
        return 1;
    ProcessTree *tree = tree_of(selector);
    Process *process = PT_FindProcess(tree, pid);
    // The process must already be in the tree: an unknown pid is reported and no file is added.
    if (!process) {
        SIM_TCLPRINT(interpreter, "AddFile Error PID %d not found", pid);
        return 1;
    }
    PT_AddFile(tree, process, argv[2], (uint64_t)ea, (uint64_t)length, (int32_t)protection, (int32_t)flag,
               (uint64_t)offset, 0);
    return 0;
}

int PT_ProcessKillCmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    int64_t pid;
    if (!read_number(argv[1], &pid)) return 1;
    PT_KillProcess(tree_of(selector), (mpid_t)pid);
    return 0;
}

int PT_ClearCmd(Selector *, Tcl_Interp *, int, char **)
{
    return 0; // walks the tree and changes nothing
}

int PT_DisplayAllCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ProcessTree *tree = tree_of(selector);
    // Only slot 0 of currentPID is shown, whatever thread is selected. Without a tree the output
    // is still well formed: pid -1, 0 processes and "{{}}" as the tree.
    char head[100];
    snprintf(head, sizeof head, "current_pid %5d processes %d process_tree {",
             tree && tree->currentPID ? tree->currentPID[0] : -1, tree ? tree->process_count : 0);
    std::string out = head;
    tree_text(out, tree ? tree->root : nullptr, 0);
    out += "}";
    return print(interpreter, out);
}

int PT_DisplayProcessCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t pid;
    if (!read_pid(interpreter, argv[1], &pid)) return 1;
    std::string out;
    // A pid within range but not in the tree finds no process, so this prints "{}" and still
    // succeeds.
    process_text(out, PT_FindProcess(tree_of(selector), pid));
    return print(interpreter, out);
}

int PTDisplay_TclStats_ProcessColumns(Selector *, Tcl_Interp *interpreter, int, char **)
{
    // The two fixed columns come first and match indices 0 and 1 of the process_indices command;
    // the instruction statistics names follow.
    std::string out = "PID_INDEX EXECNAME";
    for (const char *name : InstStats_Names)
        out += std::string(" ") + name;
    return print(interpreter, out);
}

int PTDisplay_TclStats_ProcessIndices(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int64_t index;
    if (!read_number(argv[1], &index)) return 1;
    if (index < 0 || index > 16) {
        SIM_TCLPRINT(interpreter, "Error: process stat_index %d > max stat_index", (int)index);
        return 1;
    }
    // Index 0 lists pids and index 1 lists names. Indices 2 to 16 are accepted, but they print
    // nothing and return success.
    if (index > 1) return 0;
    ProcessTree *tree = tree_of(selector);
    std::string out;
    bool first = true;
    // Scanning the pid range instead of following the tree links gives ascending pid order for
    // both indices, so the pids and the names come out in the same sequence.
    for (int32_t pid = 0; pid <= PT_MAX_PID; pid++) {
        Process *p = PT_FindProcess(tree, pid);
        if (!p) continue;
        if (!first) out += " ";
        first = false;
        char text[16];
        snprintf(text, sizeof text, "%5d", pid);
        out += index == 0 ? std::string(text) : std::string(p->name ? p->name : "");
    }
    return print(interpreter, out);
}

int PTDisplay_TclStats_ProcFileInfo(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t pid;
    int64_t index;
    if (!read_pid(interpreter, argv[1], &pid)) return 1;
    if (!read_number(argv[2], &index)) return 1;
    Process *process = PT_FindProcess(tree_of(selector), pid);
    if (!process) return print(interpreter, "{}");
    const LoadedFile *f = process->files;
    // Walks the list to the wanted position. With three files, index 2 stops at the third and
    // index 3 leaves f null.
    for (int64_t i = 0; f && i < index; i++)
        f = f->next;
    // A negative index never enters the loop and leaves f at the first file, so it has to be
    // refused here separately from running off the end of the list.
    if (!f || index < 0) {
        SIM_TCLPRINT(interpreter, "Invalid file index specified");
        return 1;
    }
    std::string out;
    file_text(out, f);
    out += " columns {ADDR INST";
    for (const char *name : InstStats_Names)
        out += std::string(" ") + name;
    // The column names are closed here, and the address and instruction columns follow as empty
    // lists.
    out += "} ADDR {} INST {}";
    return print(interpreter, out);
}

// Validates its words, has the tree populated and then reports that instruction profiling is not
// enabled. Each path returns 1, so a caller gets the message as an error.
int PTDisplay_TclStats_RangeInfo(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t pid;
    if (!read_pid(interpreter, argv[1], &pid)) return 1;
    for (int i = 2; i <= 3; i++) {
        char *end = nullptr;
        strtoull(argv[i], &end, 0);
        // The first test catches a word without digits and the second catches trailing text:
        // "0x10" passes, "12z" does not. Base 0 lets the prefix choose the radix, so a leading 0
        // means octal.
        if (end == argv[i] || *end) {
            SIM_TCLPRINT(interpreter, "Error reading memory start; got %s", argv[i]);
            return 1;
        }
    }
    if (ProcessTree *tree = tree_of(selector)) PT_Populate(tree);
    SIM_TCLPRINT(interpreter, "Inst_Profile not enabled for this build");
    return 1;
}

// ---- dump ----

uint64_t ELF_Field(const uint8_t *bytes, int width)
{
    // The first byte ends up most significant, whatever the host's byte order: bytes 0x12 0x34
    // with width 2 give 0x12 and then 0x1234. A width above 8 would shift the leading bytes out.
    uint64_t value = 0;
    for (int i = 0; i < width; i++)
        value = value << 8 | bytes[i];
    return value;
}

uint64_t ELF_Lowest_Address(const ELF_Info *info)
{
    // All ones stands for "no section seen" and is turned into 0 at the end, so a caller that
    // subtracts the result leaves its addresses unchanged.
    uint64_t lowest = ~0ull;
    // The loop also stops at the array's capacity, since section_count alone may not bound the
    // entries that are stored.
    for (int32_t i = 0; i < info->section_count && i < ELF_INFO_MAX_SECTIONS; i++)
        if (info->sections[i].start < lowest) lowest = info->sections[i].start;
    return lowest == ~0ull ? 0 : lowest;
}

namespace
{

constexpr int32_t ET_DYN = 3;
constexpr int32_t STT_NOTYPE = 0;
constexpr int32_t STT_FUNC = 2;
constexpr int32_t FUNCTION_NAME_SIZE = 50;
// Must not be smaller than FUNCTION_NAME_SIZE, because dump_process copies a whole function name
// array into a row.
constexpr int32_t ROW_NAME_SIZE = 56;

const char *symbol_type_name(uint32_t type)
{
    // The trailing spaces matter: common_symbol_lines prints the binding directly after the type
    // with no separator of its own.
    static const char *const names[] = {"STT_NOTYPE ", "STT_OBJECT ", "STT_FUNC ", "STT_SECTION ",
                                        "STT_FILE ",   "STT_COMMON ", "STT_TLS "};
    // Types 0 to 6 are the table's indices. The switch then names the bounds of the reserved
    // ranges only, so a value between two bounds, such as 11, is unknown.
    if (type < 7) return names[type];
    switch (type) {
    case 10:
        return "STT_LOOS ";
    case 12:
        return "STT_HIOS ";
    case 13:
        return "STT_LOPROC ";
    case 15:
        return "STT_HIPROC ";
    default:
        return "type unknown ";
    }
}

const char *symbol_binding_name(uint32_t binding)
{
    static const char *const names[] = {"STB_LOCAL ", "STB_GLOBAL ", "STB_WEAK "};
    // The same scheme as for the types: three direct entries, then the range bounds by value.
    if (binding < 3) return names[binding];
    switch (binding) {
    case 10:
        return "STB_LOOS ";
    case 12:
        return "STB_HIOS ";
    case 13:
        return "STB_LOPROC ";
    case 15:
        return "STB_HIPROC ";
    default:
        return "bind unknown";
    }
}

const char *visibility_name(uint32_t other)
{
    static const char *const names[] = {"STV_DEFAULT ", "STV_INTERNAL ", "STV_HIDDEN ", "STV_PROTECTED "};
    return other < 4 ? names[other] : "visibility unknown";
}

void common_symbol_lines(FILE *file, uint32_t info, uint32_t other, uint32_t shndx)
{
    // st_info packs the type into its low four bits and the binding into the high four: 0x12
    // prints STT_FUNC and STB_GLOBAL.
    fprintf(file, "st_info  = %s%s\n", symbol_type_name(info & 0xF), symbol_binding_name(info >> 4));
    fprintf(file, "st_other = %s\n", visibility_name(other));
    fprintf(file, "st_shndx = ");
    switch (shndx) {
    case 0:
        fprintf(file, "SHN_UNDEF ");
        break;
    case 0xFF00:
        fprintf(file, "SHN_LOPROC ");
        break;
    case 0xFF1F:
        fprintf(file, "SHN_HIPROC ");
        break;
    case 0xFFF1:
        fprintf(file, "SHN_ABS ");
        break;
    case 0xFFF2:
        fprintf(file, "SHN_COMMON ");
        break;
    case 0xFFFF:
        fprintf(file, "SHN_HIRESERVE ");
        break;
    default:
        // An ordinary section index prints as a number, and so does a reserved value that has no
        // case above.
        fprintf(file, "%d", (int)shndx);
        break;
    }
    fprintf(file, "\n");
}

} // namespace

// The caller must supply 16 readable bytes, the size of a 32-bit entry: name offset at 0, value at
// 4, size at 8, then info, other and section index at 12, 13 and 14.
void Print_Symbol_Entry_32(FILE *file, ELF_Info *info, const uint8_t *entry, int32_t index)
{
    fprintf(file, "\n");
    fprintf(file, "Symbol #%d %s   32-bit \n", index,
            ELF_Info_SymbolStringTableEntry(info, ELF_Field(entry, 4)));
    fprintf(file, "st_value = 0x%08X \n", (unsigned)ELF_Field(entry + 4, 4));
    fprintf(file, "st_size  = %d   \n", (int)ELF_Field(entry + 8, 4));
    common_symbol_lines(file, entry[12], entry[13], (uint32_t)ELF_Field(entry + 14, 2));
}

// A 64-bit entry takes 24 bytes and orders its fields differently: info, other and section index
// at 4, 5 and 6 come before the value at 8 and the size at 16. Offsets must not be shared with the
// 32-bit printer.
void Print_Symbol_Entry_64(FILE *file, ELF_Info *info, const uint8_t *entry, int32_t index)
{
    fprintf(file, "\n");
    fprintf(file, "Symbol #%d %s  64-bit \n", index,
            ELF_Info_SymbolStringTableEntry(info, ELF_Field(entry, 4)));
    fprintf(file, "st_value = 0x%016lX \n", (unsigned long)ELF_Field(entry + 8, 8));
    // The bracketed number is the same eight bytes taken in the host's order. On a little-endian
    // host a size of 0x10 shows there as 0x1000000000000000. memcpy is used because the entry need
    // not be aligned for a 64-bit load.
    uint64_t host_order = 0;
    memcpy(&host_order, entry + 16, sizeof host_order);
    fprintf(file, "st_size  = 0x%016lX [0x%016lX]\n", (unsigned long)ELF_Field(entry + 16, 8),
            (unsigned long)host_order);
    common_symbol_lines(file, entry[4], entry[5], (uint32_t)ELF_Field(entry + 6, 2));
}

namespace
{

// A function found in a process's files: one per start address.
struct TNode {
    uint64_t start;
    // One past the last byte, start + size; it has to be updated whenever size is.
    uint64_t end;
    uint64_t size;
    char name[FUNCTION_NAME_SIZE];
};

// One row of the dump, with the statistics columns (never filled here: they stay 0).
struct DumpRow {
    uint64_t start;
    uint64_t end;
    uint64_t size;
    uint64_t use_count;
    uint64_t memory_refs;
    char name[ROW_NAME_SIZE];
    uint64_t counters[ISTAT_COUNTERS];
};

// Enters a function: a new start makes a record; a known start keeps the shorter name and the
// larger size.
void enter_function(std::map<uint64_t, TNode> &functions, const char *file, const char *symbol,
                    uint64_t start, uint64_t size)
{
    // The name is "file:symbol", cut to 49 characters and a terminator. Two long names can
    // therefore become equal here.
    char name[FUNCTION_NAME_SIZE];
    snprintf(name, sizeof name, "%s:%s", file, symbol);
    auto found = functions.find(start);
    if (found == functions.end()) {
        TNode node{start, start + size, size, {}};
        memcpy(node.name, name, sizeof name);
        functions.emplace(start, node);
        return;
    }
    TNode &node = found->second;
    // The comparison is strict, so of two names with equal length the one entered first stays.
    if (strlen(name) < strlen(node.name)) memcpy(node.name, name, sizeof name);
    // Size and end grow together: a function at 0x1000 first seen with size 0x10 and then with
    // 0x20 ends at 0x1020. A smaller size changes nothing.
    if (size > node.size) {
        node.size = size;
        node.end = start + size;
    }
}

const char *elf_type_name(uint32_t type)
{
    static const char *const names[] = {"ET_NONE ", "ET_REL ", "ET_EXEC ", "ET_DYN ", "ET_CORE "};
    if (type < 5) return names[type];
    if (type == 0xFF00) return "ET_LOPROC ";
    if (type == 0xFFFF) return "ET_HIPROC ";
    return "elf file type unknown";
}

const char *elf_version_name(uint32_t version)
{
    return version == 0   ? "EV_NONE "
           : version == 1 ? "EV_CURRENT "
           : version == 2 ? "EV_NUM "
                          : "version unknown";
}

void copy_32bit_symbols(FILE *debug, const LoadedFile *f, ELF_Info *info,
                        std::map<uint64_t, TNode> &functions)
{
    const char *name = f->name ? f->name : "";
    fprintf(debug, "Copy32SymbolTableEntries: copying to tree %s is a 32 bit elf \n", name);
    const uint8_t *h = info->image;
    // 52 bytes is the length of a 32-bit ELF header, so each header field read below lies inside
    // the image. A shorter or absent image contributes no symbols.
    if (!h || info->image_size < 52) return;
    const uint32_t type = (uint32_t)ELF_Field(h + 16, 2);
    fprintf(debug, "ELF header: \n");
    fprintf(debug, "e_type    = 0x%04X %s\n", type, elf_type_name(type));
    fprintf(debug, "e_machine = 0x%04X \n", (unsigned)ELF_Field(h + 18, 2));
    const uint32_t version = (uint32_t)ELF_Field(h + 20, 4);
    fprintf(debug, "e_version = 0x%08X %s\n", version, elf_version_name(version));
    fprintf(debug, "e_entry   = 0x%08X \n", (unsigned)ELF_Field(h + 24, 4));
    fprintf(debug, "e_flags   = 0x%08X \n", (unsigned)ELF_Field(h + 36, 4));
    // Symbol values of a shared object are relative to where it is loaded, so its mapped address
    // is added; other types hold absolute addresses. An ET_DYN file mapped at 0x10000000 puts a
    // symbol with value 0x540 at 0x10000540.
    const uint64_t bias = type == ET_DYN ? f->address : 0;
    // The division drops an incomplete last entry: a 40-byte table yields two entries of 16 bytes.
    const int32_t count = info->symtab ? info->symtab_size / 16 : 0;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *entry = info->symtab + 16 * i;
        Print_Symbol_Entry_32(debug, info, entry, i);
        const uint64_t value = ELF_Field(entry + 4, 4);
        // Every symbol is printed to the debug file, but only functions with a nonzero value enter
        // the map.
        if ((entry[12] & 0xF) == STT_FUNC && value)
            enter_function(functions, name, ELF_Info_SymbolStringTableEntry(info, ELF_Field(entry, 4)),
                           bias + value, ELF_Field(entry + 8, 4));
    }
}

void copy_64bit_symbols(FILE *debug, const LoadedFile *f, ELF_Info *info,
                        std::map<uint64_t, TNode> &functions)
{
    const char *name = f->name ? f->name : "";
    fprintf(debug, "Copy64SymbolTableEntries: Copying to tree %s, 64 bit elf \n", name);
    const uint64_t lowest = ELF_Lowest_Address(info);
    const int32_t count = info->symtab ? info->symtab_size / 24 : 0;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *entry = info->symtab + 24 * i;
        Print_Symbol_Entry_64(debug, info, entry, i);
        const uint64_t value = ELF_Field(entry + 8, 8);
        if (!value) continue;
        // Moves the symbol from the image's own address range to where the file is mapped. With a
        // lowest section at 0x10000000 and a mapping at 0x20000000, value 0x10000540 becomes
        // 0x20000540. Unlike the 32-bit case, this applies to all ELF types.
        const uint64_t start = f->address + value - lowest;
        const uint32_t type = entry[4] & 0xF;
        // An untyped symbol counts as a function only if its rebased start lies within the first
        // 4096 bytes of the address space.
        if (type == STT_FUNC || (type == STT_NOTYPE && start <= 4095))
            enter_function(functions, name, ELF_Info_SymbolStringTableEntry(info, ELF_Field(entry, 4)), start,
                           ELF_Field(entry + 16, 8));
    }
}

// Mode "w" empties the file left by an earlier dump of the same pid. The result is null when the
// file cannot be opened; otherwise the caller has to close it.
FILE *open_dump_file(int32_t pid, const char *suffix)
{
    char path[1024];
    snprintf(path, sizeof path, "/tmp/pid%djob.%s", pid, suffix);
    return fopen(path, "w");
}

// These nine conversions must match the nine arguments in write_m_line in number and order. The
// closing parenthesis ends the struct call that write_m_line starts.
const char *const M_COUNTERS =
    "'L1I_CACHE_MISS', %ld, 'L1D_CACHE_MISS', %ld, 'L1D_TRANSLATION_CACHE_MISS', %ld, "
    "'L2_INST_CACHE_MISS', %ld, 'L2_DATA_CACHE_MISS', %ld, 'ITLB_MISS', %ld, "
    "'DTLB_MISS', %ld, 'MEMORY_REFS', %ld, 'ICOUNT', %ld); \n";

void write_m_line(FILE *m, int number, const DumpRow &row)
{
    fprintf(m, "func(%d) = struct ('func_name', '%s', 'start_addr', 0x%016lX, 'end_addr', 0x%016lX, ", number,
            row.name, (unsigned long)row.start, (unsigned long)row.end);
    const uint64_t *c = row.counters;
    // The counter slots are not consecutive: 3 and 6 to 10 are left out, and the memory references
    // come from their own field between slots 12 and 13.
    fprintf(m, M_COUNTERS, (long)c[0], (long)c[1], (long)c[2], (long)c[4], (long)c[5], (long)c[11],
            (long)c[12], (long)row.memory_refs, (long)c[13]);
}

// Collects the functions of all the process's files before writing any row, because files may
// share a start address and are merged in the map. If either output file cannot be opened, the
// process is skipped without a message.
void dump_process(const Process *p)
{
    FILE *m = open_dump_file(p->pid, "m");
    if (!m) return;
    FILE *debug = open_dump_file(p->pid, "debug");
    if (!debug) {
        // The first file is already open at this point and must be closed before leaving.
        fclose(m);
        return;
    }
    std::map<uint64_t, TNode> functions;
    for (const LoadedFile *f = p->files; f; f = f->next) {
        const char *name = f->name ? f->name : "";
        ELF_Info *info = Object_File(name);
        // A file that cannot be loaded is noted in the debug output, and the remaining files still
        // contribute.
        if (!info) {
            fprintf(debug, "DumpSingleProcessInfo: Object_File(%s) failed, skipping it... \n", name);
            continue;
        }
        fprintf(debug, "%s: EA is 0x%016lX, length = 0x%016lX \n", name, (unsigned long)f->address,
                (unsigned long)f->length);
        if (info->kind == ELF_KIND_32BE)
            copy_32bit_symbols(debug, f, info, functions);
        else if (info->kind == ELF_KIND_64BE)
            copy_64bit_symbols(debug, f, info, functions);
        else
            fprintf(debug, " %s: ERROR, unknown type of elf file, skipping it... \n", name);
    }
    // A process without functions allocates nothing but still goes on to write its UNKNOWN line.
    const size_t count = functions.size();
    DumpRow *rows = count ? (DumpRow *)quarn_zalloc(count * sizeof(DumpRow), sizeof(DumpRow), "DumpRow",
                                                    __FILE__, __LINE__)
                          : nullptr;
    if (count && !rows) {
        // Only this process's dump ends; the others are still written.
        sim_error("unable to allocate %i bytes \n", (int)(count * sizeof(DumpRow)));
    } else {
        size_t n = 0;
        // The map iterates by ascending start address, so the rows come out sorted without a
        // separate sort.
        for (const auto &[start, node] : functions) {
            DumpRow &row = rows[n++];
            row.start = node.start;
            row.end = node.end;
            row.size = node.size;
            memcpy(row.name, node.name, sizeof node.name);
        }
        for (size_t i = 0; i < count; i++)
            fprintf(debug, "[%d] 0x%016lX 0x%016lX %llu %s \n", (int)i, (unsigned long)rows[i].start,
                    (unsigned long)rows[i].end, (unsigned long long)rows[i].size, rows[i].name);
        int number = 1;
        // Only rows with a nonzero use count get a line, and only those advance the number, so the
        // numbering has no gaps.
        for (size_t i = 0; i < count; i++)
            if (rows[i].use_count) write_m_line(m, number++, rows[i]);
        // The UNKNOWN entry comes last and takes the next free number; when no row was written it
        // is func(1).
        DumpRow unknown{};
        snprintf(unknown.name, sizeof unknown.name, "UNKNOWN");
        write_m_line(m, number, unknown);
    }
    // rows is null when there were no functions or the allocation failed. Memory from quarn_zalloc
    // goes back through quarn_free.
    if (rows) quarn_free(rows, __FILE__, __LINE__);
    fclose(m);
    fclose(debug);
}

// The parent's two files are closed before any child is dumped, so the recursion keeps no dump
// files open. The depth limit is the same as in tree_text and ends the descent if the child links
// form a cycle.
void dump_tree(const Process *p, int depth)
{
    if (!p) return;
    dump_process(p);
    if (depth < PT_TABLE_SIZE)
        for (const Process *c = p->child; c; c = c->sibling)
            dump_tree(c, depth + 1);
}

} // namespace

int PT_DumpToFileCmd(Selector *selector, Tcl_Interp *, int, char **)
{
    ProcessTree *tree = tree_of(selector);
    // The command succeeds even without a tree or when output files could not be opened.
    if (tree) dump_tree(tree->root, 0);
    return 0;
}

SimCmdTable *build_ProcessTree_table(void *)
{
    SimCmdTable *t = Init_SimCmdTable("ProcessTree");
    // The first number after each handler's name equals the highest argv index that handler reads,
    // here 3. The handlers do not look at argc, so the number and the handler must be changed
    // together.
    add_simcommand(t, "newproc", PT_ProcessNewCmd, "PT_ProcessNewCmd", 3, 0, "pid ppid flags");
    add_simcommand(t, "execproc", PT_ProcessExecCmd, "PT_ProcessExecCmd", 2, 0, "pid execname");
    add_simcommand(t, "addfile", PT_ProcessAddFileCmd, "PT_ProcessAddFileCmd", 7, 0,
                   "pid filename ea length prot flag file_offset");
    add_simcommand(t, "killproc", PT_ProcessKillCmd, "PT_ProcessKillCmd", 1, 0, "pid");
    add_simcommand(t, "dump", PT_DumpToFileCmd, "PT_DumpToFileCmd", 0, 0, nullptr);
    add_simcommand(t, "clear", PT_ClearCmd, "PT_ClearCmd", 0, 0, nullptr);
    SimCmdTable *display = Init_SimCmdTable("ProcessTreeDisplay");
    add_simcommand(display, "all", PT_DisplayAllCmd, "PT_DisplayAllCmd", 0, 0, nullptr);
    add_simcommand(display, "process", PT_DisplayProcessCmd, "PT_DisplayProcessCmd", 1, 0, "[pid]");
    SimCmdTable *stats = Init_SimCmdTable("PTDisplayTclStats");
    add_simcommand(stats, "process_columns", PTDisplay_TclStats_ProcessColumns,
                   "PTDisplay_TclStats_ProcessColumns", 0, 0, nullptr);
    add_simcommand(stats, "process_indices", PTDisplay_TclStats_ProcessIndices,
                   "PTDisplay_TclStats_ProcessIndices", 1, 0, "[index]");
    add_simcommand(stats, "proc_file_info", PTDisplay_TclStats_ProcFileInfo,
                   "PTDisplay_TclStats_ProcFileInfo", 2, 0, "[pid] [file-index]");
    add_simcommand(stats, "proc_range_info", PTDisplay_TclStats_RangeInfo, "PTDisplay_TclStats_RangeInfo", 3,
                   0, "[pid] [ea-start] [ea-end]");
    connect_subtable(display, "tcl_stats", stats, 0, nullptr);
    connect_subtable(t, "display", display, 0, nullptr);
    return t;
}
