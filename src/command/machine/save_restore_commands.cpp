// Register and memory save and restore, and the interrupt-controller checkpoint handlers.
#include "command/machine/save_restore_commands.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "cache/cache_init.h"
#include "command/processor/translation_cache_commands.h"
#include "core/cycle_core_tcl.h"
#include "devices/ppcic.h"
#include "kernel/tsim.h"
#include "loaders/elf_loader.h"
#include "memory/memory_image.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "processor/hooks/cycle_core_smt.h"
#include "processor/hooks/sim_support_halt.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_identity.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/ctrl.h"
#include "processor/regs/handwritten_accessors.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/register_file.h"
#include "processor/run/checkpoint.h"
#include "processor/run/modes.h"
#include "processor/run/run_control.h"
#include "processor/run/thread_run_state.h"
#include "processor/run/thread_schedule.h"
#include "processor/spr/instruction_match.h"
#include "processor/time/time_registers.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/property_list.h"
#include "runtime/stop.h"
#include "runtime/tcl_output.h"
#include "translator/page_tables.h"

namespace
{

const char *const REGISTERS_FILE = "registers";
const char *const MEMORY_FILE = "memory";
const char *const RUN_STATE_FILE = "run_state";
const char *const DEFAULT_DIRECTORY = "save";

std::string path_of(const char *directory, const char *file)
{
    return std::string(directory) + "/" + file;
}

// ---- the named registers of the two blocks ----

struct ThreadRegister {
    const char *name;
    int width;
    uint64_t (*get)(ThreadState *);
    void (*set)(ThreadState *, uint64_t);
};

struct CoreRegister {
    const char *name;
    int width;
    uint64_t (*get)(ProcessorState *);
    void (*set)(ProcessorState *, uint64_t);
};

// Values saved: the slot, except where the register's current value is composed elsewhere.
// Values restored: the register's masked write, except CTRL (forced) and PC (branch target too).
#define THREAD_ROW(member, file_name, width, owner, family)                                                  \
    {#member, width, [](ThreadState *t) -> uint64_t { return t->member.value; },                             \
     [](ThreadState *t, uint64_t v) { tCOOKED_SET_##member(t, (QUARN_REG_VALUE(width))v, 0); }},
ThreadRegister thread_registers[] = {QUARN_THREAD_REGISTERS(THREAD_ROW)};
#undef THREAD_ROW

uint64_t core_ctrl(ProcessorState *p)
{
    return p->num_threads ? GUESS_CTRL(&p->threads[0], 0) : p->CTRL.value;
}
void force_core_ctrl(ProcessorState *p, uint64_t v)
{
    if (p->num_threads) FORCE_CTRL(&p->threads[0], (uint32_t)v);
}

#define CORE_ROW(member, file_name, width, owner, family)                                                    \
    {#member, width, [](ProcessorState *p) -> uint64_t { return p->member.value; },                          \
     [](ProcessorState *p, uint64_t v) {                                                                     \
         p->member.value = (QUARN_REG_VALUE(width))v;                                                        \
         p->member.written = 1;                                                                              \
     }},
CoreRegister core_registers[] = {QUARN_CORE_REGISTERS(CORE_ROW){"CTRL", 32, core_ctrl, force_core_ctrl}};
#undef CORE_ROW

template <size_t N, typename Row> Row *find_row(Row (&rows)[N], const char *name)
{
    for (Row &row : rows)
        if (!strcmp(row.name, name)) return &row;
    return nullptr;
}

// The registers whose saved value or restore differs from the plain slot.
void set_ima(ProcessorState *p, Reg64 *slot, int32_t number, uint64_t v)
{
    slot->value = v & Register_Entry_Mask(slot->rfe);
    Decide_if_we_want_to_check_IMC(p, number, slot->value);
}

void install_special_rows()
{
    static bool done = false;
    if (done) return;
    done = true;
    find_row(thread_registers, "DEC")->get = [](ThreadState *t) -> uint64_t {
        return ThreadState__GetDEC(t);
    };
    find_row(thread_registers, "PURR")->get = [](ThreadState *t) -> uint64_t { return RAW_GET_PURR(t); };
    find_row(thread_registers, "SPURR")->get = [](ThreadState *t) -> uint64_t { return RAW_GET_SPURR(t); };
    find_row(thread_registers, "TFMR")->get = [](ThreadState *t) -> uint64_t { return RAW_GET_TFMR(t); };
    find_row(thread_registers, "TIR")->get = [](ThreadState *t) -> uint64_t { return tCOOKED_GET_TIR(t, 0); };
    find_row(thread_registers, "TSRL")->get = [](ThreadState *t) -> uint64_t {
        return tCOOKED_GET_TSRL(t, 0);
    };
    ThreadRegister *ctrl = find_row(thread_registers, "CTRL");
    ctrl->get = [](ThreadState *t) -> uint64_t { return GUESS_CTRL(t, 0); };
    ctrl->set = [](ThreadState *t, uint64_t v) { FORCE_CTRL(t, (uint32_t)v); };
    find_row(thread_registers, "PC")->set = [](ThreadState *t, uint64_t v) { tFORCE_PC(t, v, 0); };

    find_row(core_registers, "PVR")->set = [](ProcessorState *p, uint64_t v) { RAW_SET_PVR(p, (uint32_t)v); };
    CoreRegister *tb = find_row(core_registers, "TB");
    tb->get = [](ProcessorState *p) -> uint64_t { return ProcessorState__GetTB(p); };
    tb->set = [](ProcessorState *p, uint64_t v) {
        RAW_SET_TB(p, v);
        ProcessorState__UpdateTB(p);
    };
    CoreRegister *tbl = find_row(core_registers, "TBL");
    tbl->get = [](ProcessorState *p) -> uint64_t { return ProcessorState__GetTBL(p); };
    tbl->set = [](ProcessorState *p, uint64_t v) {
        RAW_SET_TBL(p, (uint32_t)v);
        ProcessorState__UpdateTB(p);
    };
    CoreRegister *tbu = find_row(core_registers, "TBU");
    tbu->get = [](ProcessorState *p) -> uint64_t { return ProcessorState__GetTBU(p); };
    tbu->set = [](ProcessorState *p, uint64_t v) {
        RAW_SET_TBU(p, (uint32_t)v);
        ProcessorState__UpdateTB(p);
    };
    CoreRegister *hdec = find_row(core_registers, "HDEC");
    hdec->get = [](ProcessorState *p) -> uint64_t { return ProcessorState__GetHDEC(p); };
    hdec->set = [](ProcessorState *p, uint64_t v) { ProcessorState__SetHDEC(p, (uint32_t)v); };
#define IMA_ROW(n)                                                                                           \
    find_row(core_registers, "IMA" #n)->set = [](ProcessorState *p, uint64_t v) {                            \
        set_ima(p, &p->IMA##n, n, v);                                                                        \
    };
    IMA_ROW(0)
    IMA_ROW(1) IMA_ROW(2) IMA_ROW(3) IMA_ROW(4) IMA_ROW(8) IMA_ROW(9) IMA_ROW(10) IMA_ROW(11) IMA_ROW(12)
#undef IMA_ROW
}

uint64_t width_mask(int width)
{
    return width == 32 ? 0xFFFFFFFFull : ~0ull;
}

// ---- writing ----

void put(FILE *f, const char *name, const char *reg, int width, uint64_t value)
{
    if (width == 32)
        fprintf(f, "%s : %s = 0x%08X\n", name, reg, (unsigned)value);
    else
        fprintf(f, "%s : %s = 0x%016lX\n", name, reg, (unsigned long)value);
}

void write_thread(FILE *f, ThreadState *t)
{
    for (int n = 0; n < NUM_GPRS; n++)
        fprintf(f, "%s : gpr %d = 0x%016lX\n", t->name, n, (unsigned long)t->GPR[n].value);
    for (int n = 0; n < 32; n++)
        fprintf(f, "%s : fpr %d = 0x%016lX\n", t->name, n, (unsigned long)t->VSR[n].value[1]);
    for (int n = 0; n < 32; n++)
        fprintf(f, "%s : vmx %d = 0x%016lX 0x%016lX\n", t->name, n, (unsigned long)t->VSR[32 + n].value[1],
                (unsigned long)t->VSR[32 + n].value[0]);
    for (int n = 0; t->slb && n < t->slb_entries; n++)
        fprintf(f, "%s : slb %d = e 0x%016lX v 0x%016lX\n", t->name, n, (unsigned long)t->slb[n].SLBE.value,
                (unsigned long)t->slb[n].SLBV.value);
    for (const ThreadRegister &r : thread_registers)
        put(f, t->name, r.name, r.width, r.get(t));
}

// The "fpr" lines hold doubleword 0 of VSX registers 0-31 alone. Doubleword 1 of each follows the
// last processor's block, where a reader that knows only the blocks stops: per thread, in the
// threads' order, "vsx_dw1 N = 0x..." for N 0-31. A file without those lines (of older making)
// restores doubleword 1 of those registers as 0.
const char *const VSX_WORD = "vsx_dw1";
constexpr int SPLIT_VSRS = 32;

void write_vsx(FILE *f, ThreadState *t)
{
    for (int n = 0; n < SPLIT_VSRS; n++)
        fprintf(f, "%s : %s %d = 0x%016lX\n", t->name, VSX_WORD, n, (unsigned long)t->VSR[n].value[0]);
}

bool write_registers(GenericMachine *machine, const char *directory)
{
    install_special_rows();
    checkpoint_file record{};
    if (!checkpoint_open(&record, directory, REGISTERS_FILE, "w")) return false;
    for (int32_t n = 0;; n++) {
        ProcessorState *p = GenericMachine__Processor(machine, n);
        if (!p) break;
        for (const CoreRegister &r : core_registers)
            put(record.file, p->name, r.name, r.width, r.get(p));
        for (uint32_t i = 0; i < p->num_threads; i++)
            write_thread(record.file, &p->threads[i]);
    }
    for (int32_t n = 0;; n++) {
        ProcessorState *p = GenericMachine__Processor(machine, n);
        if (!p) break;
        for (uint32_t i = 0; i < p->num_threads; i++)
            write_vsx(record.file, &p->threads[i]);
    }
    const bool written = !ferror(record.file);
    return checkpoint_close(&record) && written;
}

// ---- reading ----

struct ThreadImage {
    ThreadState *thread;
    uint64_t gpr[NUM_GPRS];
    uint64_t fpr[32];
    uint64_t fpr_low[32]; // doubleword 1 of VSX 0-31 (0 from a file without its "vsx" lines)
    uint64_t vmx[32][2];
    std::vector<uint64_t> slb_e, slb_v;
    std::vector<uint64_t> named;
};

struct ProcessorImage {
    ProcessorState *processor;
    std::vector<uint64_t> named;
    std::vector<ThreadImage> threads;
};

// Bounds of the text files a restore reads. The writer's longest line (a name, a register and two
// 64-bit values) is under a hundred bytes, and the register file of a machine of thousands of
// threads stays within a few tens of megabytes.
constexpr size_t LONGEST_LINE = 4096;
constexpr uint64_t LARGEST_TEXT_FILE = 256ull << 20;

// Reads the lines of a text file one at a time, each with its newline; null at the end of the file
// and at a line longer than LONGEST_LINE (too_long() tells which).
class LineReader
{
  public:
    explicit LineReader(FILE *file) : file_(file) {}
    const char *next()
    {
        line_.clear();
        int c;
        while ((c = getc_unlocked(file_)) != EOF) {
            if (line_.size() == LONGEST_LINE) {
                too_long_ = true;
                return nullptr;
            }
            line_.push_back((char)c);
            if (c == '\n') break;
        }
        if (line_.empty()) return nullptr;
        number_++;
        return line_.c_str();
    }
    bool too_long() const { return too_long_; }
    // The line the reader wants next ("<name> : <what>"), for a refusal that names it.
    void expect(const char *name, const std::string &what) { expected_ = std::string(name) + " : " + what; }
    const std::string &expected() const { return expected_; }
    // The number of the last line read (1 for the first) and its text.
    uint64_t number() const { return number_; }
    const std::string &line() const { return line_; }

  private:
    FILE *file_;
    std::string line_;
    std::string expected_;
    uint64_t number_ = 0;
    bool too_long_ = false;
};

// Opens a text file of the checkpoint for reading when it is a regular file of a checkpoint's
// size (a device, a pipe or a directory in its place would be read without end, or block); else
// `why` says what is wrong with it. A missing file is reported by checkpoint_open.
bool open_text(checkpoint_file &record, const char *directory, const char *file, std::string &why)
{
    struct stat info {
    };
    if (stat(path_of(directory, file).c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            why = "not a regular file";
            return false;
        }
        if ((uint64_t)info.st_size > LARGEST_TEXT_FILE) {
            why = "larger than " + std::to_string(LARGEST_TEXT_FILE >> 20) +
                  " MB, more than a checkpoint holds";
            return false;
        }
    }
    return checkpoint_open(&record, directory, file, "r");
}

// Why a reader stopped, when it was not a line out of place.
std::string reader_trouble(const LineReader &in)
{
    return in.too_long() ? "a line longer than " + std::to_string(LONGEST_LINE) + " bytes" : "";
}

// "0x" and one or more hexadecimal digits whose value fits `mask`; advances *text.
bool hex(const char **text, uint64_t mask, uint64_t *value)
{
    const char *s = *text;
    if (s[0] != '0' || s[1] != 'x') return false;
    s += 2;
    uint64_t v = 0;
    const char *digits = s;
    for (;; s++) {
        int d;
        if (*s >= '0' && *s <= '9')
            d = *s - '0';
        else if (*s >= 'a' && *s <= 'f')
            d = *s - 'a' + 10;
        else if (*s >= 'A' && *s <= 'F')
            d = *s - 'A' + 10;
        else
            break;
        if (v >> 60) return false;
        v = v << 4 | (uint64_t)d;
    }
    if (s == digits || (v & ~mask)) return false;
    *value = v;
    *text = s;
    return true;
}

bool literal(const char **text, const char *expected)
{
    size_t n = strlen(expected);
    if (strncmp(*text, expected, n)) return false;
    *text += n;
    return true;
}

// Matches "<name> : <what> = " at the start of the line and returns what follows.
const char *after_prefix(const char *line, const char *name, const std::string &what)
{
    const char *s = line;
    if (!line || !literal(&s, name) || !literal(&s, " : ") || !literal(&s, what.c_str()) ||
        !literal(&s, " = "))
        return nullptr;
    return s;
}

bool plain_line(LineReader &in, const char *name, const std::string &what, int width, uint64_t *value)
{
    in.expect(name, what);
    const char *s = after_prefix(in.next(), name, what);
    return s && hex(&s, width_mask(width), value) && !strcmp(s, "\n");
}

bool pair_line(LineReader &in, const char *name, const std::string &what, const char *first,
               const char *second, uint64_t *a, uint64_t *b)
{
    in.expect(name, what);
    const char *s = after_prefix(in.next(), name, what);
    return s && literal(&s, first) && hex(&s, ~0ull, a) && literal(&s, second) && hex(&s, ~0ull, b) &&
           !strcmp(s, "\n");
}

// Why the register file's reader stopped: a line too long, the end of the file before the line it
// wanted, or another line in that line's place.
std::string registers_trouble(const LineReader &in)
{
    if (in.too_long()) return reader_trouble(in);
    if (in.line().empty())
        return "it ends after " + std::to_string(in.number()) + " lines, before the line \"" + in.expected() +
               " = ...\"";
    std::string found = in.line();
    if (!found.empty() && found.back() == '\n') found.pop_back();
    constexpr size_t SHOWN = 80;
    if (found.size() > SHOWN) found = found.substr(0, SHOWN) + "...";
    return "line " + std::to_string(in.number()) + " reads \"" + found + "\" where the line \"" +
           in.expected() + " = ...\" belongs";
}

bool read_thread(LineReader &in, ThreadImage &image)
{
    ThreadState *t = image.thread;
    const char *name = t->name;
    for (int n = 0; n < NUM_GPRS; n++)
        if (!plain_line(in, name, "gpr " + std::to_string(n), 64, &image.gpr[n])) return false;
    for (int n = 0; n < 32; n++)
        if (!plain_line(in, name, "fpr " + std::to_string(n), 64, &image.fpr[n])) return false;
    for (int n = 0; n < 32; n++)
        if (!pair_line(in, name, "vmx " + std::to_string(n), "", " ", &image.vmx[n][0], &image.vmx[n][1]))
            return false;
    const int32_t entries = t->slb ? t->slb_entries : 0;
    image.slb_e.resize(entries > 0 ? entries : 0);
    image.slb_v.resize(entries > 0 ? entries : 0);
    for (int n = 0; n < entries; n++)
        if (!pair_line(in, name, "slb " + std::to_string(n), "e ", " v ", &image.slb_e[n], &image.slb_v[n]))
            return false;
    for (const ThreadRegister &r : thread_registers) {
        uint64_t v = 0;
        if (!plain_line(in, name, r.name, r.width, &v)) return false;
        image.named.push_back(v);
    }
    return true;
}

// Doubleword 1 of VSX 0-31 after the blocks, when the file holds it: every thread's. Lines after
// the blocks that do not start with it are passed over, as a reader of the blocks alone does; a
// file that ends there holds doubleword 1 of those registers as 0.
bool read_vsx(LineReader &in, std::vector<ProcessorImage> &images)
{
    ThreadImage *first = images.empty() || images[0].threads.empty() ? nullptr : &images[0].threads[0];
    const char *line = first ? in.next() : nullptr;
    if (!line || !after_prefix(line, first->thread->name, std::string(VSX_WORD) + " 0"))
        return !in.too_long();
    for (ProcessorImage &processor : images)
        for (ThreadImage &thread : processor.threads)
            for (int n = 0; n < SPLIT_VSRS; n++) {
                const std::string what = std::string(VSX_WORD) + " " + std::to_string(n);
                in.expect(thread.thread->name, what);
                if (!line) line = in.next();
                const char *s = after_prefix(line, thread.thread->name, what);
                if (!s || !hex(&s, ~0ull, &thread.fpr_low[n]) || strcmp(s, "\n")) return false;
                line = nullptr;
            }
    return true;
}

// Reads the whole file into images of every processor; false at the first line that does not
// belong where it stands (nothing has been applied then).
bool read_registers(GenericMachine *machine, LineReader &in, std::vector<ProcessorImage> &images)
{
    for (int32_t n = 0;; n++) {
        ProcessorState *p = GenericMachine__Processor(machine, n);
        if (!p) break;
        images.push_back(ProcessorImage{p, {}, {}});
        ProcessorImage &image = images.back();
        for (const CoreRegister &r : core_registers) {
            uint64_t v = 0;
            if (!plain_line(in, p->name, r.name, r.width, &v)) return false;
            image.named.push_back(v);
        }
        for (uint32_t i = 0; i < p->num_threads; i++) {
            image.threads.push_back(ThreadImage{});
            image.threads.back().thread = &p->threads[i];
            if (!read_thread(in, image.threads.back())) return false;
        }
    }
    return read_vsx(in, images);
}

void apply_thread(const ThreadImage &image)
{
    ThreadState *t = image.thread;
    CycleCore_TCL_forced(t);
    for (int n = 0; n < NUM_GPRS; n++)
        t->GPR[n].value = image.gpr[n];
    for (int n = 0; n < 32; n++) {
        t->VSR[n].value[1] = image.fpr[n];
        t->VSR[n].value[0] = image.fpr_low[n];
        t->VSR[32 + n].value[1] = image.vmx[n][0];
        t->VSR[32 + n].value[0] = image.vmx[n][1];
    }
    for (size_t n = 0; n < image.slb_e.size(); n++) {
        SLB_Write_ESID_Half(&t->slb[n], image.slb_e[n]);
        SLB_Write_VSID_Half(&t->slb[n], image.slb_v[n]);
    }
    for (size_t i = 0; i < image.named.size(); i++)
        thread_registers[i].set(t, image.named[i]);
}

void apply_registers(const std::vector<ProcessorImage> &images)
{
    for (const ProcessorImage &image : images) {
        for (size_t i = 0; i < image.named.size(); i++)
            core_registers[i].set(image.processor, image.named[i]);
        for (const ThreadImage &thread : image.threads)
            apply_thread(thread);
    }
}

// Reads and checks the register file of the directory; fills `images` only when all of it holds.
bool load_registers(GenericMachine *machine, const char *directory, std::vector<ProcessorImage> &images,
                    std::string &why)
{
    install_special_rows();
    checkpoint_file record{};
    if (!open_text(record, directory, REGISTERS_FILE, why)) return false;
    LineReader in(record.file);
    const bool read = read_registers(machine, in, images);
    checkpoint_close(&record);
    if (!read) {
        images.clear();
        if (why.empty()) why = registers_trouble(in);
    }
    return read;
}

// ---- run states and counts ----

// What the register file leaves out but a run needs to go on where it stopped: the run states of
// the processors and threads, the instruction counts, a standalone program's break and mappings,
// and the machine's time. Lines of the register file's form, the machine's own under the word
// "machine" (a restore goes into a machine of the same configuration, whatever its name). The time
// comes last and may be missing (a file written before it was kept).
const char *const MACHINE_WORD = "machine";

struct MachineValue {
    const char *name;
    uint64_t GenericMachine::*member;
};
const MachineValue machine_values[] = {
    {"instruction_count", &GenericMachine::instruction_count},
    {"loader_high_memory", &GenericMachine::loader_high_memory},
    {"program_break", &GenericMachine::program_break},
    {"mapping_floor", &GenericMachine::mapping_floor},
};

struct ThreadRunImage {
    ThreadState *thread;
    uint64_t state, stall_reason, smt_enable, instructions;
};

// Lines after the threads' that files of older making lack, in the order they came: the time,
// the program's lowest break, the bottom of its stack's reserve, and the count of the ranges of its
// mappings it gave back (each range's start and end follow on lines of their own). A file written now ends
// with the version line, the number of these lines it holds, so that one of them missing from it is told from
// a file of older making (which has no version line). The version goes last: a reader of older making stops
// before it.
struct RunStateImage;
struct TrailingLine {
    const char *name;
    uint64_t RunStateImage::*value;
    bool RunStateImage::*present;
};
const char *const VERSION_WORD = "version";

// Then, in files of version 5 on, what a run's threads go on from besides their registers: each
// thread's lines, in the threads' order, of where its job stands in the kernel's schedule (the
// tick it is due at and its place in line among the threads due, all ones for a thread whose job
// waits for something else; whether it waits out the halt of an instruction it has not finished),
// its priorities (the one asked for and the one it runs at) and its reservation. A restore puts the
// threads back in that line, so that the run goes on as the saved one does.
struct ScheduleLine {
    const char *name;
    int width;
};
const ScheduleLine schedule_lines[] = {
    {"wake_tick", 64},
    {"wake_place", 64},
    {"halt_waiting", 32},
    {"smt_priority", 32},
    {"smt_internal_priority", 32},
    {"reservation", 32},
    {"reservation_address", 64},
    {"reservation_length", 32},
};
enum ScheduleValue {
    WAKE_TICK,
    WAKE_PLACE,
    HALT_WAITING,
    SMT_PRIORITY,
    SMT_INTERNAL_PRIORITY,
    RESERVATION,
    RESERVATION_ADDRESS,
    RESERVATION_LENGTH,
};
static_assert(std::size(schedule_lines) == RESERVATION_LENGTH + 1);
struct ThreadScheduleImage {
    ThreadState *thread;
    uint64_t values[std::size(schedule_lines)];
};

struct RunStateImage {
    uint64_t machine[std::size(machine_values)];
    uint64_t tick = 0;
    bool has_tick = false;
    uint64_t break_floor = 0;
    bool has_break_floor = false;
    uint64_t stack_floor = 0;
    bool has_stack_floor = false;
    // The ranges of its mappings a standalone program gave back: their count, then a line for the
    // start and one for the end of each.
    uint64_t unmapped_count = 0;
    bool has_unmapped = false;
    std::vector<AddressRange> unmapped;
    std::vector<std::pair<ProcessorState *, uint64_t>> processors;
    std::vector<ThreadRunImage> threads;
    // The threads' schedules (a file of version 5 on).
    bool has_schedules = false;
    std::vector<ThreadScheduleImage> schedules;
};

const TrailingLine trailing_lines[] = {
    {"tick", &RunStateImage::tick, &RunStateImage::has_tick},
    {"break_floor", &RunStateImage::break_floor, &RunStateImage::has_break_floor},
    {"stack_floor", &RunStateImage::stack_floor, &RunStateImage::has_stack_floor},
    {"unmapped_ranges", &RunStateImage::unmapped_count, &RunStateImage::has_unmapped},
};
const char *const UNMAPPED_START = "unmapped_start";
const char *const UNMAPPED_END = "unmapped_end";

// The version of a file holds the trailing lines; the next one the threads' schedules as well.
constexpr uint64_t UNSCHEDULED_VERSION = std::size(trailing_lines);
constexpr uint64_t RUN_STATE_VERSION = UNSCHEDULED_VERSION + 1;
// A reservation covers a cache line at most: no longer than a page.
constexpr uint64_t LONGEST_RESERVATION = 0x1000;
constexpr uint64_t HIGHEST_PRIORITY = 7;

// The schedule lines' values of every thread of the machine, in the file's order.
std::vector<ThreadScheduleImage> thread_schedules(GenericMachine *machine)
{
    std::vector<ThreadSchedule> schedules;
    for (int32_t n = 0;; n++) {
        ProcessorState *p = GenericMachine__Processor(machine, n);
        if (!p) break;
        for (uint32_t i = 0; i < p->num_threads; i++)
            schedules.push_back(ThreadSchedule{&p->threads[i], THREAD_NOT_QUEUED, THREAD_NOT_QUEUED, 0});
    }
    Machine_Thread_Schedules(machine, schedules.data(), schedules.size());
    std::vector<ThreadScheduleImage> images;
    for (const ThreadSchedule &s : schedules) {
        const MemoryClient *client = s.thread->memory_client;
        const bool reserved = client && __atomic_load_n(&client->reservation_valid, __ATOMIC_ACQUIRE);
        ThreadScheduleImage image{s.thread, {}};
        image.values[WAKE_TICK] = s.wake_tick;
        image.values[WAKE_PLACE] = s.place;
        image.values[HALT_WAITING] = s.halted;
        image.values[SMT_PRIORITY] = s.thread->x_smt_priority;
        image.values[SMT_INTERNAL_PRIORITY] = s.thread->x_smt_internal_priority;
        image.values[RESERVATION] = reserved ? 1 : 0;
        image.values[RESERVATION_ADDRESS] = reserved ? client->reservation_address : 0;
        image.values[RESERVATION_LENGTH] = reserved ? (uint32_t)client->reservation_length : 0;
        images.push_back(image);
    }
    return images;
}

bool write_run_state(GenericMachine *machine, const char *directory)
{
    checkpoint_file record{};
    if (!checkpoint_open(&record, directory, RUN_STATE_FILE, "w")) return false;
    for (const MachineValue &v : machine_values)
        put(record.file, MACHINE_WORD, v.name, 64, machine->*v.member);
    for (int32_t n = 0;; n++) {
        ProcessorState *p = GenericMachine__Processor(machine, n);
        if (!p) break;
        put(record.file, p->name, "run_state", 32, p->x_cpuState);
        for (uint32_t i = 0; i < p->num_threads; i++) {
            ThreadState *t = &p->threads[i];
            put(record.file, t->name, "run_state", 32, t->x_threadState);
            put(record.file, t->name, "stall_reason", 32, (uint32_t)t->stall_reason);
            put(record.file, t->name, "smt_enable", 32, t->x_smt_enable);
            put(record.file, t->name, "instruction_count", 64, t->Instruction_Number);
        }
    }
    const uint32_t unmapped = std::min(machine->unmapped_count, MAX_UNMAPPED_RANGES);
    const uint64_t trailing[] = {machine->tsim ? machine->tsim->now : 0, machine->break_floor,
                                 machine->stack_floor, unmapped};
    static_assert(std::size(trailing) == std::size(trailing_lines));
    for (size_t i = 0; i < std::size(trailing_lines); i++)
        put(record.file, MACHINE_WORD, trailing_lines[i].name, 64, trailing[i]);
    for (uint32_t i = 0; i < unmapped; i++) {
        put(record.file, MACHINE_WORD, UNMAPPED_START, 64, machine->unmapped[i].start);
        put(record.file, MACHINE_WORD, UNMAPPED_END, 64, machine->unmapped[i].end);
    }
    for (const ThreadScheduleImage &image : thread_schedules(machine))
        for (size_t i = 0; i < std::size(schedule_lines); i++)
            put(record.file, image.thread->name, schedule_lines[i].name, schedule_lines[i].width,
                image.values[i]);
    put(record.file, MACHINE_WORD, VERSION_WORD, 32, RUN_STATE_VERSION);
    const bool written = !ferror(record.file);
    return checkpoint_close(&record) && written;
}

// A "machine : <word> = 0x..." line; its value in *value.
bool machine_line(const char *line, const char *word, uint64_t *value)
{
    const char *s = after_prefix(line, MACHINE_WORD, word);
    return s && hex(&s, ~0ull, value) && !strcmp(s, "\n");
}

// A "<name> : <what> = 0x..." line of the width; its value in *value.
bool named_line(const char *line, const char *name, const char *what, int width, uint64_t *value)
{
    const char *s = after_prefix(line, name, what);
    return s && hex(&s, width_mask(width), value) && !strcmp(s, "\n");
}

// The first line of the threads' schedules.
bool starts_schedules(const char *line, const RunStateImage &image)
{
    uint64_t value = 0;
    return !image.threads.empty() && named_line(line, image.threads[0].thread->name, schedule_lines[0].name,
                                                schedule_lines[0].width, &value);
}

std::string lacks(const char *name, const char *what)
{
    return std::string("it lacks the line \"") + name + " : " + what + "\"";
}

// Reads the threads' schedules, the first line given; false at a line out of place (with `why`
// when it is the version line: the file lacks the lines from there on).
bool read_schedules(const char *line, LineReader &in, RunStateImage &image, std::string &why)
{
    for (const ThreadRunImage &thread : image.threads) {
        ThreadScheduleImage schedule{thread.thread, {}};
        for (size_t i = 0; i < std::size(schedule_lines); i++) {
            if (!line && !(line = in.next())) return false;
            uint64_t version = 0;
            if (machine_line(line, VERSION_WORD, &version)) {
                why = lacks(thread.thread->name, schedule_lines[i].name) + ", which a file of version " +
                      std::to_string(version) + " holds";
                return false;
            }
            if (!named_line(line, thread.thread->name, schedule_lines[i].name, schedule_lines[i].width,
                            &schedule.values[i]))
                return false;
            line = nullptr;
        }
        image.schedules.push_back(schedule);
    }
    image.has_schedules = true;
    return true;
}

std::string version_refusal(uint64_t version)
{
    return "version " + std::to_string(version) + ", not " + std::to_string(RUN_STATE_VERSION) +
           " (the lines it holds)";
}

// Reads the file's lines; false (with `why` when the reader can tell more than a line out of place)
// when they do not fit the machine.
bool read_run_state(GenericMachine *machine, LineReader &in, RunStateImage &image, std::string &why)
{
    for (size_t i = 0; i < std::size(machine_values); i++)
        if (!plain_line(in, MACHINE_WORD, machine_values[i].name, 64, &image.machine[i])) return false;
    for (int32_t n = 0;; n++) {
        ProcessorState *p = GenericMachine__Processor(machine, n);
        if (!p) break;
        uint64_t state = 0;
        if (!plain_line(in, p->name, "run_state", 32, &state)) return false;
        image.processors.emplace_back(p, state);
        for (uint32_t i = 0; i < p->num_threads; i++) {
            ThreadState *t = &p->threads[i];
            ThreadRunImage thread{t, 0, 0, 0, 0};
            if (!plain_line(in, t->name, "run_state", 32, &thread.state) ||
                !plain_line(in, t->name, "stall_reason", 32, &thread.stall_reason) ||
                !plain_line(in, t->name, "smt_enable", 32, &thread.smt_enable) ||
                !plain_line(in, t->name, "instruction_count", 64, &thread.instructions))
                return false;
            image.threads.push_back(thread);
        }
    }
    uint64_t version = 0;
    for (const TrailingLine &trailing : trailing_lines) {
        const char *line = in.next();
        if (!line) return !in.too_long(); // of older making: it ends before this line
        if (machine_line(line, VERSION_WORD, &version)) {
            why = std::string("it lacks the line \"") + MACHINE_WORD + " : " + trailing.name +
                  "\", which a file of version " + std::to_string(version) + " holds";
            return false;
        }
        if (!machine_line(line, trailing.name, &(image.*trailing.value))) {
            // A line that comes later in its place: this one is missing.
            uint64_t later = 0;
            for (const TrailingLine *next = &trailing + 1; next != std::end(trailing_lines); next++)
                if (machine_line(line, next->name, &later)) why = lacks(MACHINE_WORD, trailing.name);
            if (starts_schedules(line, image)) why = lacks(MACHINE_WORD, trailing.name);
            return false;
        }
        image.*trailing.present = true;
    }
    if (image.has_unmapped) {
        if (image.unmapped_count > MAX_UNMAPPED_RANGES) {
            why = std::string(MACHINE_WORD) + " unmapped_ranges = " + std::to_string(image.unmapped_count) +
                  ", more than the " + std::to_string(MAX_UNMAPPED_RANGES) + " a machine keeps";
            return false;
        }
        for (uint64_t i = 0; i < image.unmapped_count; i++) {
            AddressRange range{};
            const char *start = in.next();
            if (!start || !machine_line(start, UNMAPPED_START, &range.start)) return false;
            const char *end = in.next();
            if (!end || !machine_line(end, UNMAPPED_END, &range.end)) return false;
            image.unmapped.push_back(range);
        }
    }
    // A file written before the version line was kept ends here.
    const char *line = in.next();
    if (!line) return !in.too_long();
    if (machine_line(line, VERSION_WORD, &version)) {
        // One written before the schedules were kept ends with its version line here.
        if (version == UNSCHEDULED_VERSION || (version == RUN_STATE_VERSION && image.threads.empty()))
            return !in.next() && !in.too_long();
        why = version == RUN_STATE_VERSION
                  ? lacks(image.threads[0].thread->name, schedule_lines[0].name) +
                        ", which a file of version " + std::to_string(version) + " holds"
                  : version_refusal(version);
        return false;
    }
    if (!read_schedules(line, in, image, why)) return false;
    line = in.next();
    if (!line) return !in.too_long(); // without its version line
    if (!machine_line(line, VERSION_WORD, &version)) return false;
    if (version != RUN_STATE_VERSION) {
        why = version_refusal(version);
        return false;
    }
    // Nothing follows the version line.
    return !in.next() && !in.too_long();
}

// Reads the run-state file of the directory when there is one (a checkpoint written without it
// restores the registers alone); false when it is there but does not fit the machine.
bool load_run_state(GenericMachine *machine, const char *directory, RunStateImage &image, bool &present,
                    std::string &why)
{
    present = access(path_of(directory, RUN_STATE_FILE).c_str(), F_OK) == 0;
    if (!present) return true;
    checkpoint_file record{};
    if (!open_text(record, directory, RUN_STATE_FILE, why)) return false;
    LineReader in(record.file);
    const bool read = read_run_state(machine, in, image, why);
    checkpoint_close(&record);
    if (!read && why.empty()) why = reader_trouble(in);
    return read;
}

// The counts and the program's memory marks go first: the time registers restored after them
// (PURR, SPURR) measure from the thread's instruction count.
void apply_counts(GenericMachine *machine, const RunStateImage &image)
{
    for (size_t i = 0; i < std::size(machine_values); i++)
        machine->*machine_values[i].member = image.machine[i];
    if (image.has_break_floor) machine->break_floor = image.break_floor;
    if (image.has_stack_floor) machine->stack_floor = image.stack_floor;
    machine->unmapped_count = (uint32_t)image.unmapped.size();
    std::copy(image.unmapped.begin(), image.unmapped.end(), machine->unmapped);
    for (const ThreadRunImage &t : image.threads)
        t.thread->Instruction_Number = t.instructions;
}

// Puts every processor and thread into its saved run state, after the registers (a restored MSR
// or CTRL may change run states on its own): a processor runs before its threads are started, so
// that their jobs are scheduled.
void apply_run_states(const RunStateImage &image)
{
    for (const auto &[p, state] : image.processors)
        if (state == CPU_RUNNING && p->x_cpuState != CPU_RUNNING) CPU_RunState(p, "checkpoint restore");
    for (const ThreadRunImage &t : image.threads) {
        ThreadState *thread = t.thread;
        if (t.state == CPU_RUNNING && thread->x_threadState != CPU_RUNNING)
            Thread_RunState(thread);
        else if (t.state == CPU_STALLED && thread->x_threadState != CPU_STALLED)
            Thread_StallState(thread, "checkpoint restore", (int32_t)t.stall_reason);
        else if (t.state == CPU_WAIT && thread->x_threadState != CPU_WAIT)
            Thread_WaitState(thread, "checkpoint restore", (int32_t)t.stall_reason);
        thread->x_smt_enable = (uint32_t)t.smt_enable;
    }
    for (const auto &[p, state] : image.processors)
        if (state == CPU_STALLED && p->x_cpuState == CPU_RUNNING) CPU_StallState(p, "checkpoint restore");
}

// The timed models follow the machine's clock (refresh, arbitration and clock phases): a run
// resumed at another time than the one it was saved at takes other cycles. A machine whose clock is
// behind the checkpoint's (a fresh one) lets the time pass first, as the saved run did; the time
// registers restored after it then hold their saved values. Where a thread can run (a program
// loaded before the restore) the threads are held while it passes, so that none runs.
void catch_up_clock(GenericMachine *machine, const RunStateImage &image)
{
    if (!image.has_tick || !machine->tsim || machine->tsim->now >= image.tick) return;
    const uint64_t ticks = image.tick - machine->tsim->now;
    if (!Machine_Has_Runnable_Thread(machine))
        SimpleCPUTick(machine, ticks);
    else
        Machine_Pass_Time_Held(machine, ticks);
}

// The threads' priorities and reservations, and their places in the kernel's schedule, after
// their run states (which queue the jobs of the threads that run). The priorities are set as they
// were, without the halt that lowering one makes (the restored TSRL asked for one already).
void apply_schedules(GenericMachine *machine, const RunStateImage &image)
{
    if (!image.has_schedules) return;
    std::vector<ThreadSchedule> schedules;
    for (const ThreadScheduleImage &s : image.schedules) {
        ThreadState *thread = s.thread;
        thread->x_smt_priority = (uint8_t)s.values[SMT_PRIORITY];
        thread->x_smt_internal_priority = (uint8_t)s.values[SMT_INTERNAL_PRIORITY];
        CycleCore_set_smt_priority(thread, thread->x_smt_internal_priority);
        if (MemoryClient *client = thread->memory_client) {
            if (s.values[RESERVATION])
                create_reservation(client, s.values[RESERVATION_ADDRESS],
                                   (int32_t)s.values[RESERVATION_LENGTH]);
            else
                clear_reservation_bit(client);
        }
        thread->halt_served = 0;
        schedules.push_back(ThreadSchedule{thread, s.values[WAKE_TICK], s.values[WAKE_PLACE],
                                           (uint32_t)s.values[HALT_WAITING]});
    }
    const uint64_t saved_now = image.has_tick ? image.tick : machine->tsim ? machine->tsim->now : 0;
    Machine_Restore_Thread_Schedules(machine, schedules.data(), schedules.size(), saved_now);
}

// Applies what a restore read: the clock, counts, registers, run states, schedules.
void apply_processor_state(GenericMachine *machine, const std::vector<ProcessorImage> &registers,
                           const RunStateImage &run_state, bool has_run_state)
{
    if (has_run_state) catch_up_clock(machine, run_state);
    if (has_run_state) apply_counts(machine, run_state);
    apply_registers(registers);
    if (has_run_state) apply_run_states(run_state);
    if (has_run_state) apply_schedules(machine, run_state);
    if (has_run_state && machine->mode > MODE_NAMELESS) Cache_reservations_to_caches();
}

// ---- memory ----

// The image file must be a regular file of exactly the machine's memory: a shorter or longer one
// belongs to another machine or was cut off. Empty when it is; else what is wrong with it.
std::string memory_file_misfit(const char *directory, uint64_t length)
{
    struct stat info {
    };
    if (stat(path_of(directory, MEMORY_FILE).c_str(), &info) != 0) return strerror(errno);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if ((uint64_t)info.st_size != length)
        return std::to_string((uint64_t)info.st_size) + " bytes, not the machine's " + std::to_string(length);
    return "";
}

// Prints the refusal of a memory image that does not fit; true when it fits.
bool memory_file_fits(Tcl_Interp *interpreter, const char *directory, uint64_t length)
{
    const std::string why = memory_file_misfit(directory, length);
    if (why.empty()) return true;
    SIM_TCLPRINT(interpreter, "%s/%s not restored: %s", directory, MEMORY_FILE, why.c_str());
    return false;
}

// Writes or reads the memory image through an open checkpoint file.
bool transfer_memory(GenericMachine *machine, const char *directory, bool write)
{
    checkpoint_file record{};
    if (!checkpoint_open(&record, directory, MEMORY_FILE, write ? "w" : "r")) return false;
    const int fd = fileno(record.file);
    const bool ok = write ? Memory_Image_Write(machine, fd) : Memory_Image_Read(machine, fd);
    const bool closed = checkpoint_close(&record);
    // Code translated from the old bytes must not run over the new ones.
    if (!write) turbo_xlate_flush(machine);
    return ok && closed;
}

// ---- the handlers' common steps ----

const char *directory_word(int argc, char **argv)
{
    return argc > 1 ? argv[1] : DEFAULT_DIRECTORY;
}

// A fresh directory for a save; null after the message.
char *create_directory(Tcl_Interp *interpreter, const char *name)
{
    char *path = nullptr;
    if (checkpoint_create_dir(&path, name)) return path;
    SIM_TCLPRINT(interpreter, "Error opening save file: %s", path ? path : name);
    if (path) QUARN_FREE(path);
    return nullptr;
}

char *open_directory(Tcl_Interp *interpreter, const char *name)
{
    char *path = nullptr;
    if (checkpoint_open_dir(&path, name)) return path;
    SIM_TCLPRINT(interpreter, "Error opening save file: %s", name);
    return nullptr;
}

struct Directory {
    char *path;
    ~Directory()
    {
        if (path) QUARN_FREE(path);
    }
};

// ---- CYCLE mode ----

// A CYCLE run stops with instructions in flight: the threads' PCs are where fetch went, and
// committed stores may still wait in the store queues. A save first lets the core model drain, as
// it does at a mode switch: it flushes what has not committed (to be fetched again) and performs
// the committed stores. The drain is a switch from CYCLE mode to CYCLE mode, in a run that stops
// as soon as the switch is done; it takes simulated time but commits nothing.
const char *const DRAIN_ENTRY = "checkpoint drain";
GenericMachine *draining = nullptr;

void stop_after_drain(void *, GenericMachine *machine, uint32_t)
{
    if (machine && machine == draining) Stop_The_Simulation(STOP_USER_TCL);
}

// What a save records is where the run goes on: in CYCLE mode the drained pipeline; in SIMPLE
// mode the machine as it stopped (each thread's job where it stands in the kernel's schedule, which
// the file records), so that saving changes nothing of the run; in the other modes the time the
// threads' last instructions take, which passes first.
void settle_for_save(GenericMachine *machine)
{
    if (machine->mode == MODE_SIMPLE && !machine->pending_mode) return;
    if (machine->mode != MODE_CYCLE) {
        Machine_Settle(machine);
        // The file records the threads' reservations as the timed modes' caches hold them.
        if (machine->mode > MODE_NAMELESS) Cache_reservations_to_clients();
        return;
    }
    if (machine->pending_mode || !machine->tsim || machine->tsim->now == 0) return;
    Callback_Clear_function(DRAIN_ENTRY);
    Callback_register_switch_mode(0x7FFFFFFF, DRAIN_ENTRY,
                                  reinterpret_cast<CallbackFunction>(stop_after_drain), nullptr);
    draining = machine;
    machine->pending_mode = MODE_CYCLE;
    how_to_run(machine);
    draining = nullptr;
    Callback_Clear_function(DRAIN_ENTRY);
    // A run that ended before the switch (nothing ran) leaves it to the next run.
}

// The register file and the run-state file of a save.
bool write_processor_state(GenericMachine *machine, const char *directory)
{
    return write_registers(machine, directory) && write_run_state(machine, directory);
}

// ---- values a run cannot go on from ----

// The highest instruction count a run may go on from: counts are compared and printed as signed
// 64-bit numbers, and a run from it has as many instructions again before they reach the sign.
constexpr uint64_t MOST_INSTRUCTIONS = 1ull << 62;

std::string refusal(const char *name, const char *field, uint64_t value, const char *allowed)
{
    char text[384];
    snprintf(text, sizeof text, "%s %s = 0x%lX (%s)", name, field, (unsigned long)value, allowed);
    return text;
}

// The first value of the register file that a run cannot go on from, as the field, its value
// and what it may be; empty when there is none.
std::string refused_registers(const std::vector<ProcessorImage> &images)
{
    const size_t pc = (size_t)(find_row(thread_registers, "PC") - thread_registers);
    for (const ProcessorImage &processor : images)
        for (const ThreadImage &thread : processor.threads)
            if (pc < thread.named.size() && (thread.named[pc] & 3))
                return refusal(thread.thread->name, "PC", thread.named[pc], "a multiple of 4");
    return "";
}

uint64_t saved_value(const RunStateImage &image, uint64_t GenericMachine::*member)
{
    for (size_t i = 0; i < std::size(machine_values); i++)
        if (machine_values[i].member == member) return image.machine[i];
    return 0;
}

// The top of the memory the loader puts a standalone program's stack at.
uint64_t memory_top(const GenericMachine *machine)
{
    return machine->memory_region_count ? machine->memory_regions[0].end + 1 : machine->total_memory;
}

// Where a standalone program's stack ends: the top of memory, below 4 GiB for a program in 32-bit
// mode, as the saved MSR of its first thread says.
uint64_t stack_end(const GenericMachine *machine, const std::vector<ProcessorImage> &registers)
{
    const size_t msr = (size_t)(find_row(thread_registers, "MSR") - thread_registers);
    uint64_t value = MSR_SF;
    if (!registers.empty() && !registers[0].threads.empty() && msr < registers[0].threads[0].named.size())
        value = registers[0].threads[0].named[msr];
    return Elf_Stack_End(memory_top(machine), value);
}

// The floors a restore leaves: the file's, or (a file of older making) the machine's own.
uint64_t initial_break(const GenericMachine *machine, const RunStateImage &image)
{
    return image.has_break_floor ? image.break_floor : machine->break_floor;
}

// Whether the run state is a standalone program's: one that the loader gave an initial break, a
// high-memory mark and a stack reserve (a machine that loaded none has none of them). Outside
// standalone mode no system call reads them.
bool holds_program(const GenericMachine *machine, const RunStateImage &image)
{
    if (!standalone_mode) return false;
    if (initial_break(machine, image) || (image.has_stack_floor && image.stack_floor)) return true;
    for (const MachineValue &mark : machine_values)
        if (mark.member != &GenericMachine::instruction_count && saved_value(image, mark.member)) return true;
    return false;
}

// A file of older making lacks the stack floor's line: a standalone program then keeps the reserve
// its loader gives it, so that no break or mapping reaches its stack (the checks below then hold
// the file's marks to it).
void complete_run_state(const GenericMachine *machine, const std::vector<ProcessorImage> &registers,
                        RunStateImage &image)
{
    if (image.has_stack_floor || !holds_program(machine, image)) return;
    image.stack_floor = Elf_Stack_Floor(initial_break(machine, image), stack_end(machine, registers), Elf_Stack_Reserve(machine));
    image.has_stack_floor = true;
}

// A standalone program's memory marks as its loader, brk and mmap leave them, from the bottom up:
// the initial break, the high-memory mark (where mmap hands out memory; the break as the loader
// left it) and the break at or above it, the mappings above the break, and the bottom of the
// stack's reserve above them all, which lies where the loader puts it: no lower than the initial
// break and no higher than the loader's reserve below the stack's end. A mark below the initial
// break would have brk and mmap hand out the program's own code and data, one above the reserve's
// bottom its stack.
std::string refused_memory_marks(const GenericMachine *machine, const std::vector<ProcessorImage> &registers,
                                 const RunStateImage &image)
{
    if (!holds_program(machine, image)) return "";
    const uint64_t initial = initial_break(machine, image), end = stack_end(machine, registers);
    const uint64_t floor = image.has_stack_floor ? image.stack_floor : machine->stack_floor;
    char allowed[256];
    if (image.has_break_floor && (initial == 0 || initial >= end)) {
        snprintf(allowed, sizeof allowed,
                 "the program's initial break, above 0 and below the stack's end 0x%lX", (unsigned long)end);
        return refusal(MACHINE_WORD, "break_floor", initial, allowed);
    }
    const uint64_t highest = Elf_Stack_Floor(initial, end, Elf_Stack_Reserve(machine));
    if (floor == 0 || floor < initial || floor > highest) {
        snprintf(
            allowed, sizeof allowed,
            "from the program's initial break 0x%lX to 0x%lX, the bottom of the reserve the loader keeps "
            "below the stack's end 0x%lX",
            (unsigned long)initial, (unsigned long)highest, (unsigned long)end);
        return refusal(MACHINE_WORD, "stack_floor", floor, allowed);
    }
    const uint64_t high = saved_value(image, &GenericMachine::loader_high_memory);
    const struct {
        uint64_t GenericMachine::*member;
        const char *name;
        uint64_t most;
        const char *below;
    } marks[] = {
        {&GenericMachine::loader_high_memory, "loader_high_memory", floor, "stack_floor"},
        {&GenericMachine::program_break, "program_break", high, "loader_high_memory"},
        {&GenericMachine::mapping_floor, "mapping_floor", floor, "stack_floor"},
    };
    for (const auto &mark : marks) {
        const uint64_t value = saved_value(image, mark.member);
        // The break and the mapping floor are 0 until the program's first brk or mmap.
        const bool unset = value == 0 && mark.member != &GenericMachine::loader_high_memory;
        if (unset || (value >= initial && value <= mark.most)) continue;
        snprintf(allowed, sizeof allowed, "%sfrom the program's initial break 0x%lX to the %s 0x%lX",
                 mark.member == &GenericMachine::loader_high_memory ? "" : "0, or ", (unsigned long)initial,
                 mark.below, (unsigned long)mark.most);
        return refusal(MACHINE_WORD, mark.name, value, allowed);
    }
    return "";
}

// The ranges given back lie where munmap leaves them: whole pages, ascending and apart, above the
// program's initial break and below its high-memory mark, so that mmap never hands out the
// program's image, its heap or the stack's reserve.
std::string refused_unmapped(const RunStateImage &image)
{
    const uint64_t high = saved_value(image, &GenericMachine::loader_high_memory);
    uint64_t previous = image.break_floor;
    for (const AddressRange &range : image.unmapped) {
        char allowed[192];
        snprintf(allowed, sizeof allowed, "a page boundary from 0x%lX to the loader_high_memory 0x%lX",
                 (unsigned long)previous, (unsigned long)high);
        if ((range.start & 0xFFF) || range.start < previous || range.start >= high)
            return refusal(MACHINE_WORD, UNMAPPED_START, range.start, allowed);
        snprintf(allowed, sizeof allowed, "a page boundary above its start 0x%lX, at most 0x%lX",
                 (unsigned long)range.start, (unsigned long)high);
        if ((range.end & 0xFFF) || range.end <= range.start || range.end > high)
            return refusal(MACHINE_WORD, UNMAPPED_END, range.end, allowed);
        previous = range.end + 1;
    }
    return "";
}

// The furthest a thread's job is ever due ahead of the time: a pass of translated code is charged
// at once for its instructions (at most "turbo/maximum" of them), each of which may halt.
uint64_t longest_wait(const GenericMachine *machine, const ThreadState *thread)
{
    const uint64_t halt = SimBogusHalt_Longest_Ticks(thread);
    const uint64_t instructions = machine->turbo_maximum + 1;
    return instructions && halt > ~0ull / instructions ? ~0ull : halt * instructions;
}

// The threads' schedules: a thread due no earlier than the saved time and no further ahead of it
// than a thread ever waits (or waiting for something else), at a place in line below the count of
// threads, a halt only where a thread is due, the priorities the instructions set (1 to 7; 0 where
// a thread never asked) and whole reservations.
std::string refused_schedules(const GenericMachine *machine, const RunStateImage &image)
{
    char allowed[160];
    const uint64_t threads = image.schedules.size();
    for (const ThreadScheduleImage &s : image.schedules) {
        const char *name = s.thread->name;
        const uint64_t *v = s.values;
        const bool queued = v[WAKE_TICK] != THREAD_NOT_QUEUED;
        const uint64_t wait = longest_wait(machine, s.thread);
        const uint64_t latest = image.tick > ~0ull - 1 - wait ? ~0ull - 1 : image.tick + wait;
        if (queued && image.has_tick && (v[WAKE_TICK] < image.tick || v[WAKE_TICK] > latest)) {
            snprintf(allowed, sizeof allowed,
                     "from the machine's tick 0x%lX to 0x%lX, the longest a thread waits, or all ones",
                     (unsigned long)image.tick, (unsigned long)latest);
            return refusal(name, schedule_lines[WAKE_TICK].name, v[WAKE_TICK], allowed);
        }
        if (queued ? v[WAKE_PLACE] >= threads : v[WAKE_PLACE] != THREAD_NOT_QUEUED) {
            snprintf(allowed, sizeof allowed,
                     "below the machine's %lu threads where the wake tick is set, else all ones",
                     (unsigned long)threads);
            return refusal(name, schedule_lines[WAKE_PLACE].name, v[WAKE_PLACE], allowed);
        }
        if (v[HALT_WAITING] > (queued ? 1u : 0u))
            return refusal(name, schedule_lines[HALT_WAITING].name, v[HALT_WAITING],
                           "0, or 1 where the wake tick is set");
        for (ScheduleValue priority : {SMT_PRIORITY, SMT_INTERNAL_PRIORITY})
            if (v[priority] > HIGHEST_PRIORITY)
                return refusal(name, schedule_lines[priority].name, v[priority], "at most 7");
        if (v[RESERVATION] > 1)
            return refusal(name, schedule_lines[RESERVATION].name, v[RESERVATION], "0 or 1");
        if (v[RESERVATION_LENGTH] > (v[RESERVATION] ? LONGEST_RESERVATION : 0))
            return refusal(name, schedule_lines[RESERVATION_LENGTH].name, v[RESERVATION_LENGTH],
                           "at most 0x1000 where a reservation is held, else 0");
    }
    return "";
}

// The same for the run-state file.
std::string refused_run_state(const GenericMachine *machine, const std::vector<ProcessorImage> &registers,
                              const RunStateImage &image)
{
    char most[64];
    snprintf(most, sizeof most, "at most 0x%lX", (unsigned long)MOST_INSTRUCTIONS);
    for (size_t i = 0; i < std::size(machine_values); i++)
        if (machine_values[i].member == &GenericMachine::instruction_count &&
            image.machine[i] > MOST_INSTRUCTIONS)
            return refusal(MACHINE_WORD, machine_values[i].name, image.machine[i], most);
    for (const auto &[p, state] : image.processors)
        if (state > CPU_WAIT) return refusal(p->name, "run_state", state, "at most 4");
    for (const ThreadRunImage &t : image.threads) {
        const char *name = t.thread->name;
        if (t.state > CPU_WAIT) return refusal(name, "run_state", t.state, "at most 4");
        if (t.smt_enable > 1) return refusal(name, "smt_enable", t.smt_enable, "0 or 1");
        if (t.instructions > MOST_INSTRUCTIONS)
            return refusal(name, "instruction_count", t.instructions, most);
    }
    std::string why = refused_schedules(machine, image);
    if (!why.empty()) return why;
    why = refused_memory_marks(machine, registers, image);
    return why.empty() ? refused_unmapped(image) : why;
}

// Reads both files of the processors' state; prints which of them does not fit, with the value
// that a run could not go on from.
bool load_processor_state(Tcl_Interp *interpreter, GenericMachine *machine, const char *directory,
                          std::vector<ProcessorImage> &registers, RunStateImage &run_state,
                          bool &has_run_state)
{
    std::string why;
    if (!load_registers(machine, directory, registers, why) ||
        !(why = refused_registers(registers)).empty()) {
        SIM_TCLPRINT(interpreter, "%s/%s not restored%s%s", directory, REGISTERS_FILE,
                     why.empty() ? "" : ": ", why.c_str());
        return false;
    }
    const bool read = load_run_state(machine, directory, run_state, has_run_state, why);
    if (read && has_run_state) complete_run_state(machine, registers, run_state);
    if (!read || (has_run_state && !(why = refused_run_state(machine, registers, run_state)).empty())) {
        SIM_TCLPRINT(interpreter, "%s/%s not restored%s%s", directory, RUN_STATE_FILE,
                     why.empty() ? "" : ": ", why.c_str());
        return false;
    }
    return true;
}

} // namespace

int saveRegistersCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    Directory dir{create_directory(interpreter, directory_word(argc, argv))};
    if (!dir.path) return 1;
    settle_for_save(machine);
    if (!write_processor_state(machine, dir.path)) {
        SIM_TCLPRINT(interpreter, "%s/%s not written", dir.path, REGISTERS_FILE);
        return 1;
    }
    SIM_TCLPRINT(interpreter, "%s/%s written", dir.path, REGISTERS_FILE);
    return 0;
}

int saveMemoryCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    Directory dir{create_directory(interpreter, directory_word(argc, argv))};
    if (!dir.path) return 1;
    settle_for_save(machine);
    if (!transfer_memory(machine, dir.path, true)) return 1;
    SIM_TCLPRINT(interpreter, "%s/%s written", dir.path, MEMORY_FILE);
    return 0;
}

int saveBothCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    Directory dir{create_directory(interpreter, directory_word(argc, argv))};
    if (!dir.path) return 1;
    settle_for_save(machine);
    if (!write_processor_state(machine, dir.path)) return 1;
    if (!transfer_memory(machine, dir.path, true)) return 1;
    SIM_TCLPRINT(interpreter, "%s written", dir.path);
    return 0;
}

int ramRegistersCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    Directory dir{open_directory(interpreter, directory_word(argc, argv))};
    if (!dir.path) return 1;
    std::vector<ProcessorImage> images;
    RunStateImage run_state;
    bool has_run_state = false;
    if (!load_processor_state(interpreter, machine, dir.path, images, run_state, has_run_state)) return 1;
    apply_processor_state(machine, images, run_state, has_run_state);
    SIM_TCLPRINT(interpreter, "%s/%s restored", dir.path, REGISTERS_FILE);
    return 0;
}

int ramMemoryCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    Directory dir{open_directory(interpreter, directory_word(argc, argv))};
    if (!dir.path) return 1;
    if (!memory_file_fits(interpreter, dir.path, Memory_Image_Length(machine))) return 1;
    if (!transfer_memory(machine, dir.path, false)) return 1;
    SIM_TCLPRINT(interpreter, "%s/%s restored", dir.path, MEMORY_FILE);
    return 0;
}

int ramBothCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    Directory dir{open_directory(interpreter, directory_word(argc, argv))};
    if (!dir.path) return 1;
    // Every file is checked before any is applied.
    std::vector<ProcessorImage> images;
    RunStateImage run_state;
    bool has_run_state = false;
    if (!load_processor_state(interpreter, machine, dir.path, images, run_state, has_run_state)) return 1;
    if (!memory_file_fits(interpreter, dir.path, Memory_Image_Length(machine))) return 1;
    if (!transfer_memory(machine, dir.path, false)) return 1;
    apply_processor_state(machine, images, run_state, has_run_state);
    SIM_TCLPRINT(interpreter, "%s restored", dir.path);
    return 0;
}

// ---- the interrupt controller ----

namespace
{

int32_t number_word(const char *word)
{
    int ok = 0;
    return (int32_t)STRING2INT_rc(word, &ok);
}

bool field_is(const char *field, const char *name)
{
    return !strncasecmp(field, name, strlen(name));
}

bool thread_in_range(int32_t t)
{
    return t >= 0 && t < PPCIC_MAX_THREADS;
}

bool priority_in_range(int32_t p)
{
    return p >= 0 && p < PPCIC_PRIORITIES;
}

} // namespace

int pic_checkpointCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    PPCIC_s *pic = PPCIC_Of_Chip(select_mcm(selector));
    if (!pic) {
        SIM_TCLPRINT(interpreter, "PIC: uninitialized, skipping...");
        return 0;
    }
    if (argc < 2) return 0;
    const char *field = argv[1];
    const int32_t t = argc > 2 ? number_word(argv[2]) : 0;
    const int32_t p = argc > 3 ? number_word(argv[3]) : 0;
    const int32_t index = argc > 4 ? number_word(argv[4]) : 0;
    // Thread and priority numbers outside the controller's tables read nothing.
    PPCIC_Thread_s *entry = thread_in_range(t) ? &pic->threads[t] : nullptr;
    PIR_s *queue = entry && priority_in_range(p) ? entry->queues[p] : nullptr;
    if (field_is(field, "top")) {
        SIM_TCLPRINT(interpreter, "%u,%u", (unsigned)pic->initialized, (unsigned)pic->num_pages);
    } else if (field_is(field, "mfrr")) {
        if (entry) SIM_TCLPRINT(interpreter, "%u", entry->mfrr);
    } else if (field_is(field, "pIndex")) {
        if (entry) SIM_TCLPRINT(interpreter, "%u", (unsigned)entry->server);
    } else if (field_is(field, "cprr")) {
        if (entry) SIM_TCLPRINT(interpreter, "%u", entry->cppr);
    } else if (field_is(field, "ic_pending")) {
        PIR_s *request = queue;
        for (int32_t i = 0; request && i < index; i++)
            request = request->next;
        if (request && index >= 0)
            SIM_TCLPRINT(interpreter, "%u,%u,%u", request->server, request->priority, (unsigned)request->irq);
        else if (entry)
            SIM_TCLPRINT(interpreter, "null");
    } else if (field_is(field, "ic_src")) {
        PPC_Int_Source_s *source = t >= 0 ? pic->sources : nullptr;
        for (int32_t i = 0; source && i < t; i++)
            source = source->next;
        if (source)
            SIM_TCLPRINT(interpreter, "%u,%u,%u,%u", source->server, source->priority,
                         (unsigned)source->enabled, (unsigned)source->irq);
        else
            SIM_TCLPRINT(interpreter, "null");
    } else if (field_is(field, "num_ic_pending")) {
        unsigned count = 0;
        for (PIR_s *request = queue; request; request = request->next)
            count++;
        if (entry) SIM_TCLPRINT(interpreter, "%u\n", count);
    }
    if (entry && entry->presented)
        SIM_TCLPRINT(interpreter, "UH OH, ic_active_interrupt != NULL when taking checkpoint");
    return 0;
}

int pic_restartCmd(Selector *selector, Tcl_Interp *, int argc, char **argv)
{
    PPCIC_s *pic = PPCIC_Of_Chip(select_mcm(selector));
    if (!pic || argc < 4) return 0;
    const char *field = argv[1];
    const int32_t t = number_word(argv[2]);
    const char *text = argv[3];
    const int32_t p = argc > 4 ? number_word(argv[4]) : 0;
    PPCIC_Thread_s *entry = thread_in_range(t) ? &pic->threads[t] : nullptr;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (field_is(field, "top")) {
        if (sscanf(text, "%u,%u", &a, &b) == 2) {
            pic->initialized = (int32_t)a;
            pic->num_pages = (int32_t)b;
        }
    } else if (field_is(field, "mfrr")) {
        if (entry && sscanf(text, "%u", &a) == 1) entry->mfrr = a;
    } else if (field_is(field, "pIndex")) {
        if (entry && sscanf(text, "%u", &a) == 1) entry->server = (int32_t)a;
    } else if (field_is(field, "cprr")) {
        if (entry && sscanf(text, "%u", &a) == 1) entry->cppr = a;
    } else if (field_is(field, "ic_pending")) {
        if (!entry || !priority_in_range(p)) return 0;
        PIR_s *&head = entry->queues[p];
        if (!head) head = ireq_new(0, 0, 0, 0, 0);
        if (head && sscanf(text, "%u,%u,%u", &a, &b, &c) == 3) {
            head->server = a;
            head->priority = b;
            head->irq = (int32_t)c;
        }
    } else if (field_is(field, "ic_src")) {
        if (sscanf(text, "%u,%u,%u,%u", &a, &b, &c, &d) == 4) {
            PPC_Int_Source_s *source = int_source_new((int32_t)d);
            if (!source) return 0;
            source->server = a;
            source->priority = b;
            source->enabled = (int32_t)c;
            source->next = pic->sources;
            pic->sources = source;
        }
    }
    return 0;
}

int pic_displayCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    PPCIC_s *pic = PPCIC_Of_Chip(select_mcm(selector));
    const char *field = argc > 1 ? argv[1] : "";
    int value = 0;
    if (!strcasecmp(field, "max_proc"))
        value = PPCIC_MAX_THREADS;
    else if (!strcasecmp(field, "max_prio"))
        value = PPCIC_PRIORITIES - 1;
    else if (!strcasecmp(field, "type"))
        value = 1;
    else if (!strcasecmp(field, "ic_src_num"))
        for (PPC_Int_Source_s *source = pic ? pic->sources : nullptr; source; source = source->next)
            value++;
    SIM_TCLPRINT(interpreter, "%d", value);
    return 0;
}

SimCmdTable *build_saveCmd_table(void *)
{
    SimCmdTable *t = Init_SimCmdTable("save");
    add_simcommand(t, "registers", saveRegistersCmd, "saveRegistersCmd", -1, 0, "[name]");
    add_simcommand(t, "memory", saveMemoryCmd, "saveMemoryCmd", -1, 0, "[name]");
    add_simcommand(t, "both", saveBothCmd, "saveBothCmd", -1, 0, "[name]");
    return t;
}

SimCmdTable *build_ramCmd_table(void *)
{
    SimCmdTable *t = Init_SimCmdTable("ram");
    add_simcommand(t, "registers", ramRegistersCmd, "ramRegistersCmd", -1, 0, "[name]");
    add_simcommand(t, "memory", ramMemoryCmd, "ramMemoryCmd", -1, 0, "[name]");
    add_simcommand(t, "both", ramBothCmd, "ramBothCmd", -1, 0, "[name]");
    return t;
}
