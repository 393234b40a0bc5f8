// The instruction-trace library: loaded with "trc load", it writes every instruction the traced
// threads execute into an instruction-trace file (trace/itrace_file.h), one file per hardware
// thread, so that the file's reader gives back each instruction's address and word:
//
//   m trc load <build>/plugins/quarn_itrace.so FILE     (answers the library's number N)
//   m trc on ... m trc off
//   m trc unload N                                     (or "m trc cmd N close")
//
// Thread 0 writes FILE, thread n FILE.n (a name ending in ".gz" is compressed). A file starts with a
// header naming the first instruction's address; a record whose successor does not follow it in
// memory carries the successor's address, marked so that the reader's address reconstruction takes
// it (a taken conditional branch saves the fall-through address in node 0, any other jump ends at
// once in node 0). A record carries the effective address of the instruction's first data access.
// Files are complete once the library is unloaded, closed by command, or the program ends: the
// header announces, and the file then ends with, the end record that counts its instructions, so
// that a reader tells a file cut short from a whole one.
//
// A file that cannot be opened or written (a directory, a full disk) stops the run, with a message
// naming it, rather than leave a trace cut short; "close" then answers 1, as it does when the last
// bytes could not be written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/stop.h"
#include "trace/itrace_file.h"

namespace
{

// One hardware thread's file and the record that waits for its successor.
struct Stream {
    int handle = -1; // -1 not opened yet, -2 could not be opened
    bool pending = false;
    uint32_t word = 0;
    uint64_t ea = 0;
    bool has_data = false;
    uint64_t data_ea = 0;
    bool next_has_data = false; // a data access recorded before its instruction's record
    uint64_t next_data_ea = 0;
    uint64_t written = 0;
};

struct Writer {
    std::string base;
    bool failed = false; // a file could not be opened or written since the last close
    std::vector<Stream> streams;
    uint64_t current = 0; // the thread whose records arrive
    LUMO_RECORD record;   // reused: only the fields its control word names are read
    Writer() { memset(&record, 0, sizeof record); }
};

// The loaded instances, for the end of the program (a plain table: it must outlive the library's
// static objects).
constexpr int MAX_WRITERS = 8;
Writer *writers[MAX_WRITERS];

bool conditional_branch(uint32_t word)
{
    return (word >> 26) == 16 || (word & 0xFC000FFEu) == 0x4C000020u || (word & 0xFC000FFEu) == 0x4C000420u;
}

Stream &stream_of(Writer *w)
{
    if (w->current >= w->streams.size()) w->streams.resize(w->current + 1);
    return w->streams[w->current];
}

std::string file_name(const Writer *w, uint64_t thread)
{
    return thread == 0 ? w->base : w->base + "." + std::to_string(thread);
}

// Whether the run that made the records is still going: nothing has asked it to stop yet. The
// records arrive in batches, the last ones once the run has ended (its stop cause set then).
bool run_going()
{
    return __atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST) == 0;
}

// Gives up the thread's file: says why and, for a record of a run that goes on, asks the run to stop
// (the records may arrive on another thread than the interpreter's, so the stop is asked as a
// signal handler would). Records taken in after the run ended (the program ran to its exit) and
// the close stop nothing, and the text says only that the trace is cut short.
void give_up(Writer *w, Stream &s, uint64_t thread, const char *what, int error, bool record)
{
    const bool going = record && run_going();
    fprintf(stderr, "quarn_itrace: %s %s failed (%s): its trace is cut short%s\n", what,
            file_name(w, thread).c_str(), strerror(error ? error : EIO),
            going ? "; the run is asked to stop" : "");
    if (s.handle >= 0) LUMO_Fclose(s.handle);
    s.handle = -2;
    s.pending = false;
    w->failed = true;
    if (going) Stop_The_Simulation_From_Signal(STOP_QUARN_ERROR);
}

// Opens the thread's file and writes its header, at the thread's first instruction.
bool open_stream(Writer *w, uint64_t thread, Stream &s, uint64_t first_ea)
{
    if (s.handle == -2) return false;
    if (s.handle >= 0) return true;
    std::string name = file_name(w, thread);
    errno = 0;
    s.handle = LUMO_Fopen(name.data(), LUMO_WRITE);
    if (s.handle < 0) {
        give_up(w, s, thread, "opening", errno, true);
        return false;
    }
    std::string comment = "quarn instruction trace, thread " + std::to_string(thread);
    LUMO_FILE_HEADER header{};
    header.flags = LUMO_H_VALUE32 | LUMO_H_VERSION | LUMO_H_START_EA | LUMO_H_COMMENT;
    header.value32 = LUMO_ENDS_WITH_COUNT;
    header.version = LUMO_VERSION_WRITTEN;
    header.start_ea = first_ea;
    header.comment_length = (uint16_t)comment.size();
    header.comment = comment.data();
    LUMO_FwriteFileHeader(s.handle, &header);
    return true;
}

// Writes the waiting record; `next` is its successor's address, or null at the end of the trace
// (the run is over then). The file's record count grows only with a record written whole.
void write_pending(Writer *w, Stream &s, uint64_t thread, const uint64_t *next)
{
    if (!s.pending || s.handle < 0) return;
    LUMO_RECORD &r = w->record;
    r.instruction = s.word;
    r.extender = 0;
    r.control = 0;
    if (s.has_data) {
        r.control |= LUMO_C_DATA_EA;
        r.data_ea = s.data_ea;
    }
    if (next && *next != s.ea + 4) {
        r.control |= LUMO_C_NODE | LUMO_C_NEXT_EA;
        r.node = 0;
        r.next_instruction_ea = *next;
        // A reader continues at the successor after a taken conditional branch (its fall-through
        // saved in the node) and after a b; any other jump ends in the node it was just saved to.
        if (!conditional_branch(s.word) && (s.word >> 26) != 18) {
            r.control |= LUMO_C_TERMINATION;
            r.termination_node = 0;
            r.termination_code = 1;
        }
    }
    errno = 0;
    LUMO_FwriteRecord(s.handle, &r);
    s.written++;
    s.pending = false;
    unsigned counts[2] = {0, 0};
    LUMO_FgetStats(s.handle, counts);
    if (counts[0] != (unsigned)s.written) give_up(w, s, thread, "writing", errno, next != nullptr);
}

// Finishes every file; false when one of them could not be written whole since the last close.
bool close_all(Writer *w)
{
    bool whole = !w->failed;
    for (uint64_t thread = 0; thread < w->streams.size(); thread++) {
        Stream &s = w->streams[thread];
        write_pending(w, s, thread, nullptr);
        errno = 0;
        if (s.handle >= 0) {
            // The end record first; the file is closed either way.
            const bool ended = LUMO_FwriteEnd(s.handle) == 0;
            if (LUMO_Fclose(s.handle) != 0 || !ended) {
                fprintf(stderr, "quarn_itrace: closing %s failed (%s): its trace is cut short\n",
                        file_name(w, thread).c_str(), strerror(errno ? errno : EIO));
                whole = false;
            }
        }
        if (s.handle == -2) whole = false;
        s = Stream{};
    }
    w->failed = false;
    return whole;
}

} // namespace

extern "C" {

uint64_t evt_load(int32_t argc, void *pointer)
{
    char **argv = static_cast<char **>(pointer);
    Writer *w = new Writer;
    w->base = argc > 1 && argv && argv[1] ? argv[1] : "itrace.out";
    for (Writer *&slot : writers)
        if (!slot) {
            slot = w;
            break;
        }
    return (uint64_t)(uintptr_t)w;
}

void evt_unload(uint64_t data)
{
    Writer *w = reinterpret_cast<Writer *>(data);
    if (!w) return;
    close_all(w);
    for (Writer *&slot : writers)
        if (slot == w) slot = nullptr;
    delete w;
}

// "close": finishes the files now (tracing on again starts them afresh); 1 when one of them could
// not be written whole.
int32_t evt_cmd(uint64_t data, int32_t argc, void *pointer)
{
    Writer *w = reinterpret_cast<Writer *>(data);
    char **argv = static_cast<char **>(pointer);
    if (!w || argc < 1 || !argv || !argv[0] || strcmp(argv[0], "close") != 0) {
        fprintf(stderr, "quarn_itrace: commands: close\n");
        return 1;
    }
    return close_all(w) ? 0 : 1;
}

uint64_t evt_smt(uint64_t data, uint64_t value, uint64_t *record)
{
    Writer *w = reinterpret_cast<Writer *>(data);
    if (w && record) w->current = record[1];
    return value;
}

void trc_mem(uint64_t data, uint64_t *record, uint64_t *)
{
    Writer *w = reinterpret_cast<Writer *>(data);
    if (!w) return;
    Stream &s = stream_of(w);
    if (!s.next_has_data) {
        s.next_has_data = true;
        s.next_data_ea = record[1];
    }
}

void trc_mem_read(uint64_t data, uint64_t *record)
{
    trc_mem(data, record, nullptr);
}

void trc_mem_write(uint64_t data, uint64_t *record)
{
    trc_mem(data, record, nullptr);
}

void trc_ins(uint64_t data, uint64_t *record, uint64_t *)
{
    Writer *w = reinterpret_cast<Writer *>(data);
    if (!w) return;
    const uint64_t thread = w->current;
    Stream &s = stream_of(w);
    const uint64_t ea = record[2];
    if (!open_stream(w, thread, s, ea)) return;
    write_pending(w, s, thread, &ea);
    if (s.handle < 0) return;
    s.pending = true;
    s.word = (uint32_t)record[1];
    s.ea = ea;
    s.has_data = s.next_has_data;
    s.data_ea = s.next_data_ea;
    s.next_has_data = false;
}

// At the program's end the files of libraries still loaded are finished.
__attribute__((destructor)) static void finish_at_exit(void)
{
    for (Writer *w : writers)
        if (w) close_all(w);
}
}
