// Instruction-trace files: handles with their file operations (stdio, zlib, bzip2 through a
// temporary copy), the record and file-header layouts, the writer's consistency checks, and the
// reader's address reconstruction with node contexts.
#include "trace/itrace_file.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The common interface over stdio and zlib. read and write return non-zero only when the whole n
// bytes were moved, and close returns 0 on success. The stream pointer is untyped, so it must be
// used with the row chosen when it was opened.
struct FileOps {
    int (*read)(void *stream, void *buffer, unsigned n);
    int (*write)(void *stream, const void *buffer, unsigned n);
    long (*tell)(void *stream);
    int (*eof)(void *stream);
    int (*close)(void *stream);
};

int stdio_read(void *s, void *b, unsigned n)
{
    // A request for zero bytes succeeds here, since fread returns 0 for a zero size and would look
    // like a failure.
    return n == 0 || fread(b, n, 1, static_cast<FILE *>(s)) == 1;
}
int stdio_write(void *s, const void *b, unsigned n)
{
    return n == 0 || fwrite(b, n, 1, static_cast<FILE *>(s)) == 1;
}
long stdio_tell(void *s)
{
    return ftell(static_cast<FILE *>(s));
}
int stdio_eof(void *s)
{
    return feof(static_cast<FILE *>(s));
}
int stdio_close(void *s)
{
    FILE *f = static_cast<FILE *>(s);
    // The standard streams do not belong to the handle, so they are flushed and left open.
    return f == stdin || f == stdout ? fflush(f) : fclose(f);
}
int gz_read(void *s, void *b, unsigned n)
{
    // A short read counts as a failure; the bytes that did arrive are not reported.
    return gzread(static_cast<gzFile>(s), b, n) == (int)n;
}
int gz_write(void *s, const void *b, unsigned n)
{
    return n == 0 || gzwrite(static_cast<gzFile>(s), b, n) == (int)n;
}
long gz_tell(void *s)
{
    return (long)gztell(static_cast<gzFile>(s));
}
int gz_eof(void *s)
{
    return gzeof(static_cast<gzFile>(s));
}
int gz_close(void *s)
{
    return gzclose(static_cast<gzFile>(s));
}

const FileOps stdioOps = {stdio_read, stdio_write, stdio_tell, stdio_eof, stdio_close};
const FileOps gzOps = {gz_read, gz_write, gz_tell, gz_eof, gz_close};

// Where execution stands: an instruction address, with the real address and page number that apply
// if their valid marks are set. ra keeps the seven bytes in file order.
struct Context {
    uint64_t ea;
    uint8_t ra[7];
    uint8_t raValid;
    uint32_t rpn;
    uint8_t rpnValid;
};

// The state of one trace file, reset as a whole by LUMO_Open. The counters serve both directions;
// current, nodes and the end-of-trace members are used by the reader.
struct Handle {
    void *stream;
    bool temporary;
    std::string temporaryPath;
    uint32_t records;
    // Besides the bytes moved, six are added per instruction record, by the writer and the reader
    // alike.
    uint32_t bytes;
    // A record's data pointer refers to this buffer, so the next record with data on the same
    // handle overwrites it.
    uint8_t data[LUMO_DATA_BUFFER];
    // The address that the next instruction record will be given, since records do not store their
    // own.
    Context current;
    // Contexts saved under a node number, to be resumed by a later termination record that names
    // the node.
    Context nodes[LUMO_MAX_NODES];
    bool nodeFlag;
    uint64_t instructions; // instruction records written or read whole, without a bound
    bool endAnnounced;     // the file header announced an end record
    bool ended;            // the end record was read: nothing more is
    bool started;          // a byte was read
    uint64_t endCount;     // its count
    int cut;               // LUMO_WHOLE, or how the reading met a cut
};

// The operation row of every handle.
FileOps PTRACE_FILE_FUNCS[LUMO_MAX_HANDLES];

// The handles, made on first use: the table is large, and a run that opens no trace file should not
// touch its pages (a static table's strings would be built at start-up).
Handle &handle_at(int handle)
{
    // The parentheses zero the counters, flags and stream pointers, so an unopened handle has a
    // null stream. The index is not checked here, so callers test it with valid_handle first.
    static Handle *table = new Handle[LUMO_MAX_HANDLES]();
    return table[handle];
}
// Numbers handed out by LUMO_Fopen. It only grows, so closing a handle does not make its number
// available to that function again.
int nextHandle = 0;

// The last header read, shared by all handles, with its reused comment and application buffers.
LUMO_FILE_HEADER sharedHeader;
// The version from the last header that carried one, whichever handle it was read from. It stays
// in force until another replaces it and decides the register-count layout in read_registers.
uint32_t versionInForce = 0;
std::vector<char> commentBuffer;
std::vector<uint8_t> applicationBuffer;

bool valid_handle(int handle)
{
    return handle >= 0 && handle < LUMO_MAX_HANDLES;
}

// Big-endian byte builder of one record.
struct Out {
    std::vector<uint8_t> bytes;
    // Appends the low size bytes, most significant first: 0x1234 with size 2 gives 0x12, 0x34.
    // Higher bytes are dropped, so a 7-byte address loses its top byte.
    void number(uint64_t value, int size)
    {
        for (int i = size - 1; i >= 0; i--)
            bytes.push_back((uint8_t)(value >> (8 * i)));
    }
    void raw(const uint8_t *p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

// Reads of one record from a handle, counting the bytes that arrived.
struct In {
    Handle &h;
    const FileOps &ops;
    // Stays false after the first short read, and later reads then do nothing. This lets
    // LUMO_FnextRecord read a series of optional fields and test the result once at the end.
    bool ok = true;
    bool get(void *into, unsigned n)
    {
        if (!ok) return false;
        if (!ops.read(h.stream, into, n)) return ok = false;
        h.bytes += n;
        return true;
    }
    // Reads a big-endian number of up to 8 bytes. When the read fails, the target keeps its
    // previous value.
    template <typename T> bool number(T &into, int size)
    {
        uint8_t b[8];
        if (!get(b, (unsigned)size)) return false;
        uint64_t v = 0;
        for (int i = 0; i < size; i++)
            v = v << 8 | b[i];
        into = (T)v;
        return true;
    }
};

// The register groups: number size and value size of an entry.
const int regNumberSize[8] = {1, 1, 2, 2, 1, 1, 2, 2};
// Both tables are indexed by group number less one. The 16-byte values of groups 3 and 7 are read
// as two 8-byte halves, value and value_low.
const int regValueSize[8] = {8, 8, 16, 8, 8, 8, 16, 8};

void put_data(Out &out, const uint8_t *data, unsigned length)
{
    // Missing data is written as zeros of the stated length, so that the fields after it stay
    // where the reader expects them.
    if (!data) {
        out.bytes.insert(out.bytes.end(), length, 0);
        return;
    }
    // A 2-, 4-, 8- or 16-byte field is a host-order number, written most significant byte first.
    bool number = length == 2 || length == 4 || length == 8 || length == 16;
    if (!number || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
        out.raw(data, length);
        return;
    }
    // On a little-endian host the bytes are reversed: 0x11223344 lies in memory as 44 33 22 11 and
    // goes out as 11 22 33 44. Other lengths, such as 3, are copied in order.
    for (unsigned i = length; i > 0; i--)
        out.bytes.push_back(data[i - 1]);
}

// Returns the text of the first broken rule, or null. Most rules keep dependent fields together: a
// real address or page needs its effective address, and data needs a length.
const char *consistency_error(const LUMO_RECORD *r)
{
    uint16_t c = r->control, x = r->extender;
    if (c & LUMO_C_RESERVED) return "control bit 0x0002 is reserved";
    if (x & (LUMO_X_RESERVED | LUMO_X_SECONDARY_EXTENDER)) return "extender bits 0x00FD are reserved";
    // The reader needs the next address to fill the node, and this bit chooses which of the
    // branch's two ways the node receives.
    if ((c & LUMO_C_BRANCH_TAKEN_NODE) && (!(c & LUMO_C_NODE) || !(c & LUMO_C_NEXT_EA)))
        return "control bit 0x8000 needs a node and a next-instruction address";
    if ((c & LUMO_C_DATA) && !(c & LUMO_C_LENGTH)) return "data without a length";
    if ((c & LUMO_C_TERMINATION) && r->termination_code == 0) return "a termination without a code";
    if ((c & LUMO_C_NODE) && !(c & LUMO_C_TERMINATION) && !(c & LUMO_C_NEXT_EA))
        return "a node without a next-instruction address";
    if ((c & (LUMO_C_DATA_RA | LUMO_C_DATA_RPN)) && !(c & LUMO_C_DATA_EA))
        return "a data real address or page without a data address";
    if ((c & (LUMO_C_NEXT_RA | LUMO_C_INSTRUCTION_RPN)) && !(c & LUMO_C_NEXT_EA))
        return "a next-instruction real address or page without a next-instruction address";
    // The reader uses node numbers as indexes into Handle::nodes, so a larger one must not reach
    // the file.
    if ((c & LUMO_C_NODE) && r->node >= LUMO_MAX_NODES) return "a node number beyond 63";
    if ((c & LUMO_C_TERMINATION) && r->termination_node >= LUMO_MAX_NODES)
        return "a termination node beyond 63";
    return nullptr;
}

// True for opcode 16, and for opcode 19 with extended opcode 16 or 528. The mask keeps the opcode
// and bits 1-11, so the register fields above them and the link bit make no difference.
bool is_conditional_branch(uint32_t word)
{
    uint32_t masked = word & 0xFC000FFEu;
    return (word >> 26) == 16 || masked == 0x4C000020u || masked == 0x4C000420u;
}

// Builds the context a record leads to. The real address and page are copied whether or not the
// record carried them, so the valid marks must be consulted before they are used.
Context next_context(const LUMO_RECORD *r)
{
    Context c{};
    c.ea = r->next_instruction_ea;
    memcpy(c.ra, r->next_instruction_ra_bytes, 7);
    c.raValid = (r->control & LUMO_C_NEXT_RA) != 0;
    c.rpn = r->instruction_rpn;
    c.rpnValid = (r->control & LUMO_C_INSTRUCTION_RPN) != 0;
    return c;
}

// Returns 0 with r->header set for an ordinary header, and 1 both for a cut header and for the end
// record; the caller tells these apart by state.ended. The fields must be read in the order in
// which LUMO_FwriteFileHeader writes them. The header and its buffers are shared, so the next
// header read on any handle replaces them.
int read_header(int handle, LUMO_RECORD *r, In &in)
{
    LUMO_FILE_HEADER &h = sharedHeader;
    Handle &state = handle_at(handle);
    h = LUMO_FILE_HEADER{};
    if (!in.number(h.flags, 2)) return 1;
    if ((h.flags & LUMO_H_VALUE32) && !in.number(h.value32, 4)) return 1;
    if (h.flags & LUMO_H_VERSION) {
        if (!in.number(h.version, 4)) return 1;
        versionInForce = h.version;
    }
    if (h.flags & LUMO_H_START_EA) {
        if (!in.number(h.start_ea, 8)) return 1;
        // Sets the address that the first instruction record after this header will receive.
        state.current.ea = h.start_ea;
    }
    if (h.flags & LUMO_H_START_RA) {
        if (!in.get(state.current.ra, 7)) return 1;
        // Folds the seven bytes, most significant first, into a number; h was reset above, so the
        // sum starts from 0.
        for (uint8_t b : state.current.ra)
            h.start_ra = h.start_ra << 8 | b;
        state.current.raValid = 1;
    }
    if (h.flags & LUMO_H_START_RPN) {
        if (!in.number(h.start_rpn, 4)) return 1;
        state.current.rpn = h.start_rpn;
        state.current.rpnValid = 1;
    }
    if ((h.flags & LUMO_H_VALUE64A) && !in.number(h.value64a, 8)) return 1;
    if ((h.flags & LUMO_H_VALUE64B) && !in.number(h.value64b, 8)) return 1;
    const bool marked = (h.flags & LUMO_H_VALUE32) != 0;
    // From here on, reaching the end of the file without an end record is reported as a cut.
    if (marked && h.value32 == LUMO_ENDS_WITH_COUNT) state.endAnnounced = true;
    if (h.flags & LUMO_H_COMMENT) {
        if (!in.number(h.comment_length, 2)) return 1;
        // One byte more than the length makes room for the terminating zero added below, as the
        // text in the file has none. The buffer grows when needed and is then reused.
        if (commentBuffer.size() < (size_t)h.comment_length + 1) commentBuffer.resize(h.comment_length + 1);
        if (!in.get(commentBuffer.data(), h.comment_length)) return 1;
        commentBuffer[h.comment_length] = 0;
        h.comment = commentBuffer.data();
    }
    if (h.flags & LUMO_H_APPLICATION) {
        if (!in.number(h.application_length, 4)) return 1;
        // The length is the file's word: the buffer grows with the bytes that actually come, so a
        // short file claiming gigabytes fails at its end instead of allocating them first.
        constexpr uint32_t CHUNK = 1u << 20;
        // A length of 2.5 MiB is read as 1, 1 and 0.5 MiB, and an early end of the file stops the
        // growth at the piece being read.
        for (uint32_t have = 0; have < h.application_length;) {
            uint32_t n = std::min(CHUNK, h.application_length - have);
            if (applicationBuffer.size() < (size_t)have + n) applicationBuffer.resize((size_t)have + n);
            if (!in.get(applicationBuffer.data() + have, n)) return 1;
            have += n;
        }
        // Taken after the loop, because each resize may move the buffer.
        h.application_data = applicationBuffer.data();
    }
    // The end record is consumed here and not handed to the caller. Its count is compared with the
    // instruction records read so far; a difference is noted in cut, while the return value is the
    // same as for a matching end.
    if (marked && h.value32 == LUMO_END_OF_TRACE && (h.flags & LUMO_H_VALUE64A)) {
        state.ended = true;
        state.endCount = h.value64a;
        if (state.endCount != state.instructions) state.cut = LUMO_CUT_COUNT_DIFFERS;
        return 1;
    }
    r->header = &h;
    return 0;
}

int read_registers(LUMO_RECORD *r, In &in)
{
    // Files from that version on store one count byte for each of the eight groups; older ones
    // store six bytes, which are mapped by hand below.
    bool wide = versionInForce >= LUMO_VERSION_8BYTE_COUNTS;
    if (wide) {
        for (int g = 0; g < 8; g++)
            if (!in.number(r->reg_counts[g], 1)) return 1;
    } else {
        // Groups 8, (unused), 6, 5, 4, (unused); the caller supplies groups 1 and 2.
        uint8_t b[6];
        if (!in.get(b, 6)) return 1;
        r->reg_counts[7] = b[0];
        r->reg_counts[5] = b[2];
        r->reg_counts[4] = b[3];
        r->reg_counts[3] = b[4];
        // Groups 3 and 7 have no count in the older layout, so a value left from an earlier record
        // must not be taken for one.
        r->reg_counts[2] = r->reg_counts[6] = 0;
    }
    // All counts are checked before any entry is read, since a larger one would run past the
    // group's array in the record. This also covers the counts supplied by the caller.
    for (int g = 0; g < 8; g++) {
        if (r->reg_counts[g] > LUMO_GROUP_CAPACITY) {
            fprintf(stderr, "ERROR: register group %d holds %d entries, more than %d\n", g + 1,
                    r->reg_counts[g], LUMO_GROUP_CAPACITY);
            return -1;
        }
    }
    for (int g = 0; g < 8; g++) {
        for (int i = 0; i < r->reg_counts[g]; i++) {
            LUMO_REG &e = r->regs[g][i];
            if (!in.number(e.number, regNumberSize[g]) || !in.number(e.value, 8)) return 1;
            // Clears what an earlier record may have left, for the groups whose values are only 8
            // bytes wide.
            e.value_low = 0;
            if (regValueSize[g] == 16 && !in.number(e.value_low, 8)) return 1;
        }
    }
    return 0;
}
} // namespace

extern "C" {

// Prepares a handle chosen by the caller and opens the file by its suffix. The previous stream
// pointer is overwritten, so a handle in use must be closed first. Returns -1 with a message when
// the file cannot be opened, and -1 without one for bad arguments.
int LUMO_Open(char *path, int mode, int handle)
{
    if (!valid_handle(handle) || !path || (mode != LUMO_READ && mode != LUMO_WRITE)) return -1;
    Handle &h = handle_at(handle);
    h.records = h.bytes = 0;
    h.temporary = false;
    h.temporaryPath.clear();
    h.current = Context{};
    memset(h.nodes, 0, sizeof h.nodes);
    h.nodeFlag = false;
    h.instructions = 0;
    h.endAnnounced = h.ended = h.started = false;
    h.endCount = 0;
    h.cut = LUMO_WHOLE;
    h.stream = nullptr;
    // The default row, which also serves "-" and the decompressed copy; the .gz branch replaces
    // it.
    PTRACE_FILE_FUNCS[handle] = stdioOps;
    const char *how = mode == LUMO_READ ? "r" : "w";
    std::string name = path;
    size_t dot = name.rfind('.');
    // Runs from the last dot to the end of the path: "run.trc.gz" gives ".gz". A dot in a
    // directory name gives something like ".d/run", which matches neither suffix and is opened as
    // a plain file.
    std::string suffix = dot == std::string::npos ? "" : name.substr(dot);
    // Cleared so that the message below does not show an old error; if the open leaves it at 0,
    // ENOENT is shown instead.
    errno = 0;
    if (name == "-") {
        h.stream = mode == LUMO_READ ? stdin : stdout;
    } else if (suffix == ".bz2") {
        // Decompressed into a temporary copy by bzip2 run directly, with no shell to read the path.
        std::string base = name.substr(0, dot);
        size_t slash = base.rfind('/');
        if (slash != std::string::npos) base = base.substr(slash + 1);
        // The copy keeps the base name without its directory or suffix: "/data/run.trc.bz2"
        // becomes "/tmp/run.trc." followed by six generated characters.
        std::string pattern = "/tmp/" + base + ".XXXXXX";
        // mkstemp writes the generated name into its argument, so it needs a writable,
        // zero-terminated copy.
        std::vector<char> temp(pattern.begin(), pattern.end());
        temp.push_back(0);
        int fd = mkstemp(temp.data());
        if (fd >= 0) {
            pid_t child = fork();
            if (child == 0) {
                // Makes the temporary file the child's standard output, which is where bzip2 -c
                // writes.
                dup2(fd, 1);
                execlp("bzip2", "bzip2", "-d", "-c", path, (char *)nullptr);
                // Reached when bzip2 could not be started. _exit leaves the stdio buffers
                // inherited from the parent unflushed, so nothing is written twice, and the
                // non-zero status makes the parent treat the copy as failed.
                _exit(127);
            }
            int status = 0;
            // The copy is complete only once the child has ended, so it must not be opened
            // earlier.
            if (child > 0) waitpid(child, &status, 0);
            close(fd);
            h.temporary = true;
            h.temporaryPath = temp.data();
            if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                h.stream = fopen(temp.data(), how);
            } else {
                errno = EIO;
            }
            if (!h.stream) {
                // The copy is removed at once, because a failed open leaves no stream for
                // LUMO_Close to act on.
                unlink(temp.data());
                h.temporary = false;
            }
        }
    } else if (suffix == ".gz") {
        h.stream = gzopen(path, how);
        PTRACE_FILE_FUNCS[handle] = gzOps;
    } else {
        h.stream = fopen(path, how);
    }
    if (!h.stream) {
        fprintf(stderr, "ERROR: could not open file %s for %s (%s)\n", path,
                mode == LUMO_READ ? "reading" : "writing", strerror(errno ? errno : ENOENT));
        return -1;
    }
    return 0;
}

// Opens on the next unused number and returns it, or -1. A failed open does not use up the number,
// so the next call tries the same one.
int LUMO_Fopen(char *path, int mode)
{
    if (nextHandle >= LUMO_MAX_HANDLES) return -1;
    if (LUMO_Open(path, mode, nextHandle) != 0) return -1;
    return nextHandle++;
}

// A null stream marks the handle as closed, so a second close returns -1. The counters are left
// alone and can still be asked for until the handle is opened again.
int LUMO_Close(int handle)
{
    if (!valid_handle(handle) || !handle_at(handle).stream) return -1;
    Handle &h = handle_at(handle);
    // A close that fails (the last buffered bytes could not be written) is reported: the file is
    // incomplete.
    int status = PTRACE_FILE_FUNCS[handle].close(h.stream) == 0 ? 0 : -1;
    h.stream = nullptr;
    if (h.temporary) {
        // Removed after the stream is closed. A failure to remove it is reported only if the close
        // itself went well.
        const int removed = unlink(h.temporaryPath.c_str());
        if (status == 0) status = removed;
        h.temporary = false;
    }
    return status;
}

int LUMO_Fclose(int handle)
{
    return LUMO_Close(handle);
}

int LUMO_FwriteFileHeader(int handle, LUMO_FILE_HEADER *header)
{
    if (!valid_handle(handle) || !handle_at(handle).stream || !header) return -1;
    Handle &h = handle_at(handle);
    const FileOps &ops = PTRACE_FILE_FUNCS[handle];
    auto put = [&](uint64_t value, int size) {
        Out out;
        out.number(value, size);
        if (ops.write(h.stream, out.bytes.data(), (unsigned)size)) h.bytes += (uint32_t)size;
    };
    auto put_bytes = [&](const void *p, unsigned n) {
        Out out;
        put_data(out, static_cast<const uint8_t *>(p), n);
        if (ops.write(h.stream, out.bytes.data(), n)) h.bytes += n;
    };
    uint16_t f = header->flags;
    put(0, 4);
    put(LUMO_C_EXTENDER, 2);
    put(LUMO_X_FILE_HEADER, 2);
    put(f, 2);
    if (f & LUMO_H_VALUE32) put(header->value32, 4);
    // The version written is the one this code produces, whatever header->version holds.
    if (f & LUMO_H_VERSION) put(LUMO_VERSION_WRITTEN, 4);
    if (f & LUMO_H_START_EA) put(header->start_ea, 8);
    if (f & LUMO_H_START_RA) put(header->start_ra, 7);
    if (f & LUMO_H_START_RPN) put(header->start_rpn, 4);
    if (f & LUMO_H_VALUE64A) put(header->value64a, 8);
    if (f & LUMO_H_VALUE64B) put(header->value64b, 8);
    if (f & LUMO_H_COMMENT) {
        put(header->comment_length, 2);
        // A comment is text: its bytes go out in order, whatever its length.
        if (!header->comment)
            put_bytes(nullptr, header->comment_length);
        else if (header->comment_length && ops.write(h.stream, header->comment, header->comment_length))
            h.bytes += header->comment_length;
    }
    if (f & LUMO_H_APPLICATION) {
        put(header->application_length, 4);
        put_bytes(header->application_data, header->application_length);
    }
    return 0;
}

int LUMO_WriteFileHeader(LUMO_FILE_HEADER *header)
{
    return LUMO_FwriteFileHeader(0, header);
}

// Writes one record, or a header if the extender says so. The caller's record may be changed: the
// long-data and extender bits are set from its length and extender before anything is checked or
// written.
int LUMO_FwriteRecord(int handle, LUMO_RECORD *r)
{
    if (!valid_handle(handle) || !handle_at(handle).stream || !r) return -1;
    // The length has one byte in the file and this bit stands for 256 more: 300 is written as 44
    // with the bit set, and the reader adds 256 again.
    if ((r->control & LUMO_C_LENGTH) && r->len >= 256) r->extender |= LUMO_X_LONG_DATA;
    if (r->extender & 0xFF03) r->control |= LUMO_C_EXTENDER;
    if (r->extender & LUMO_X_FILE_HEADER) return LUMO_FwriteFileHeader(handle, r->header);
    if (const char *problem = consistency_error(r)) {
        fprintf(stderr, "ERROR: inconsistent trace record (instruction 0x%08x): %s\n", r->instruction,
                problem);
        return -1;
    }
    // One byte and one extra bit reach 511 at most, so a length of 512 would be read back as
    // another value.
    if ((r->control & LUMO_C_LENGTH) && r->len >= 512) {
        fprintf(stderr, "ERROR: inconsistent trace record (instruction 0x%08x): data length %d beyond 511\n",
                r->instruction, r->len);
        return -1;
    }
    uint16_t c = r->control, x = r->extender;
    // The record is gathered in memory and handed over in one write, so that it is counted as a
    // whole or not at all. The order of the fields below must stay that of LUMO_FnextRecord, as
    // the control and extender bits give presence but not position.
    Out out;
    out.number(r->instruction, 4);
    out.number(c, 2);
    if (c & LUMO_C_EXTENDER) out.number(x, 2);
    if (c & LUMO_C_NODE) out.number(r->node, 1);
    if (c & LUMO_C_TERMINATION) {
        out.number(r->termination_node, 1);
        out.number(r->termination_code, 1);
    }
    if (c & LUMO_C_PROCESSOR) out.number(r->processor, 1);
    if (c & LUMO_C_DATA_EA) out.number(r->data_ea, 8);
    if (c & LUMO_C_DATA_RA) out.number(r->data_ra, 7);
    if (c & LUMO_C_DATA_RPN) out.number(r->data_rpn, 4);
    if (c & LUMO_C_LENGTH) out.number(r->len & 0xff, 1);
    if (c & LUMO_C_DATA) put_data(out, r->data, (c & LUMO_C_LENGTH) ? r->len : 0);
    if (c & LUMO_C_NEXT_EA) out.number(r->next_instruction_ea, 8);
    if (c & LUMO_C_NEXT_RA) out.number(r->next_instruction_ra, 7);
    if (c & LUMO_C_INSTRUCTION_RPN) out.number(r->instruction_rpn, 4);
    if (c & LUMO_C_REGS) {
        // The 6-byte count layout: groups 8, 7, 6, 5, 4 and 3; then groups 1, 2, 4, 5, 6 and 8.
        for (int g : {7, 6, 5, 4, 3, 2})
            out.number(r->reg_counts[g], 1);
        for (int g : {0, 1, 3, 4, 5, 7}) {
            int count =
                r->reg_counts[g] < (int)LUMO_GROUP_CAPACITY ? r->reg_counts[g] : (int)LUMO_GROUP_CAPACITY;
            for (int i = 0; i < count; i++) {
                // Numbers with a one-byte field are cut to their low eight bits.
                out.number(regNumberSize[g] == 1 ? r->regs[g][i].number & 0xff : r->regs[g][i].number,
                           regNumberSize[g]);
                out.number(r->regs[g][i].value, 8);
            }
        }
    }
    if (c & LUMO_C_EXTENDER) {
        if (x & LUMO_X_SECONDARY_DATA_RPN) out.number(r->secondary_data_rpn, 4);
        if (x & LUMO_X_SECONDARY_INSTRUCTION_RPN) out.number(r->secondary_instruction_rpn, 4);
        if (x & LUMO_X_EXCEPTION) out.number(r->exception_code, 1);
        if (x & LUMO_X_EXCEPTION2) out.number(r->exception_code2, 1);
        if (x & LUMO_X_TRACE_ALTERATION) out.number(r->trace_alteration_code, 1);
        if (x & LUMO_X_NEXT_PAGE_SIZE) out.number(r->next_instruction_page_size, 1);
        if (x & LUMO_X_DATA_PAGE_SIZE) out.number(r->data_page_size, 1);
    }
    Handle &h = handle_at(handle);
    // The counters move only when the write succeeded, so the count in the end record covers the
    // records that were accepted.
    if (PTRACE_FILE_FUNCS[handle].write(h.stream, out.bytes.data(), (unsigned)out.bytes.size())) {
        h.records++;
        h.instructions++;
        h.bytes += (uint32_t)out.bytes.size() + 6;
    }
    return 0;
}

// Closes a trace with a header record carrying the number of instruction records written, which
// read_header compares with its own count. It should be the last record, because the reader stops
// there.
int LUMO_FwriteEnd(int handle)
{
    if (!valid_handle(handle) || !handle_at(handle).stream) return -1;
    Handle &h = handle_at(handle);
    LUMO_FILE_HEADER end{};
    end.flags = LUMO_H_VALUE32 | LUMO_H_VALUE64A;
    end.value32 = LUMO_END_OF_TRACE;
    end.value64a = h.instructions;
    // The header writer counts the bytes that reached the file: instruction word, control,
    // extender, flags, the two values.
    const uint32_t before = h.bytes;
    LUMO_FwriteFileHeader(handle, &end);
    // The full record is 22 bytes. A smaller difference means that some field was not written, and
    // gives -1.
    return h.bytes - before == 4 + 2 + 2 + 2 + 4 + 8 ? 0 : -1;
}

int LUMO_WriteRecord(LUMO_RECORD *record)
{
    return LUMO_FwriteRecord(0, record);
}

// Returns 0 for a record or header, 1 at the end or at a cut (LUMO_FcutShort tells which), and -1
// for a record that cannot be accepted. r->header is non-null only for a header. Optional fields
// missing from the record keep their old contents in r, so control and extender must be consulted
// before using them.
int LUMO_FnextRecord(int handle, LUMO_RECORD *r)
{
    if (!valid_handle(handle) || !handle_at(handle).stream || !r) return 1;
    Handle &h = handle_at(handle);
    const FileOps &ops = PTRACE_FILE_FUNCS[handle];
    In in{h, ops};
    // Taken before the first byte is read, so that r->position is where the record starts.
    int64_t position = ops.tell(h.stream);
    r->header = nullptr;
    // Whatever follows the end record is left unread.
    if (h.ended) return 1;
    // No byte at all: the end of the file, between records; a byte or more: a record, whole or cut.
    uint8_t first = 0;
    if (!in.get(&first, 1)) {
        // Running out between records is a normal end, unless an end record was announced or the
        // file held no byte at all.
        if (h.endAnnounced || !h.started) h.cut = LUMO_CUT_BEFORE_END;
        return 1;
    }
    h.started = true;
    auto cut_inside = [&h]() {
        h.cut = LUMO_CUT_INSIDE_RECORD;
        return 1;
    };
    uint32_t low = 0;
    if (!in.number(low, 3) || !in.number(r->control, 2)) return cut_inside();
    // The first byte was read on its own to detect the end of the file, so the word is put
    // together from it and the other three.
    r->instruction = (uint32_t)first << 24 | low;
    uint16_t c = r->control;
    // The tests below look at the extender even when the record has none, so a value from the
    // previous record must not remain.
    r->extender = 0;
    if ((c & LUMO_C_EXTENDER) && !in.number(r->extender, 2)) return cut_inside();
    uint16_t x = r->extender;
    if (x & LUMO_X_FILE_HEADER) {
        const int result = read_header(handle, r, in);
        // A result of 1 without the end record having been reached means that the file stopped
        // within the header.
        return result == 1 && !h.ended ? cut_inside() : result;
    }
    if (x & LUMO_X_SECONDARY_EXTENDER) {
        fprintf(stderr, "ERROR: trace record with a secondary extender (not supported)\n");
        return -1;
    }
    // The results of these reads are not tested one by one: after a short read the others do
    // nothing, and in.ok is examined once after the last field.
    if (c & LUMO_C_NODE) in.number(r->node, 1);
    if (c & LUMO_C_TERMINATION) {
        in.number(r->termination_node, 1);
        in.number(r->termination_code, 1);
    }
    if (c & LUMO_C_PROCESSOR) in.number(r->processor, 1);
    if (c & LUMO_C_DATA_EA) in.number(r->data_ea, 8);
    if (c & LUMO_C_DATA_RA) in.get(r->data_ra_bytes, 7);
    if (c & LUMO_C_DATA_RPN) in.number(r->data_rpn, 4);
    if (c & LUMO_C_LENGTH) {
        in.number(r->len, 1);
        if (x & LUMO_X_LONG_DATA) r->len = (uint16_t)(r->len + 256);
    }
    if (c & LUMO_C_DATA) {
        if (r->len > LUMO_DATA_BUFFER) {
            fprintf(stderr, "FATAL ERROR: not enough buffer space for data\n");
            return -1;
        }
        // The bytes are handed over in file order. The length was compared with the buffer size
        // just above, so the read stays within it.
        in.get(h.data, r->len);
        r->data = h.data;
    }
    if (c & LUMO_C_NEXT_EA) in.number(r->next_instruction_ea, 8);
    if (c & LUMO_C_NEXT_RA) in.get(r->next_instruction_ra_bytes, 7);
    if (c & LUMO_C_INSTRUCTION_RPN) in.number(r->instruction_rpn, 4);
    if ((c & LUMO_C_REGS) && in.ok) {
        int result = read_registers(r, in);
        if (result == 1) return cut_inside();
        if (result) return result;
    }
    if (x & LUMO_X_SECONDARY_DATA_RPN) in.number(r->secondary_data_rpn, 4);
    if (x & LUMO_X_SECONDARY_INSTRUCTION_RPN) in.number(r->secondary_instruction_rpn, 4);
    if (x & LUMO_X_EXCEPTION) in.number(r->exception_code, 1);
    if (x & LUMO_X_EXCEPTION2) in.number(r->exception_code2, 1);
    if (x & LUMO_X_TRACE_ALTERATION) in.number(r->trace_alteration_code, 1);
    if (x & LUMO_X_NEXT_PAGE_SIZE) in.number(r->next_instruction_page_size, 1);
    if (x & LUMO_X_DATA_PAGE_SIZE) in.number(r->data_page_size, 1);
    if (!in.ok) return cut_inside();
    // Tested before the counters and contexts are touched, so a refused record neither counts nor
    // indexes the nodes.
    if (((c & LUMO_C_NODE) && r->node >= LUMO_MAX_NODES) ||
        ((c & LUMO_C_TERMINATION) && r->termination_node >= LUMO_MAX_NODES)) {
        fprintf(stderr, "ERROR: trace record names a node beyond %d\n", LUMO_MAX_NODES - 1);
        return -1;
    }
    h.records++;
    h.instructions++;
    h.bytes += 6;

    // The record gets the address left by the records before it; its own next-instruction fields
    // affect only what follows.
    r->ea = h.current.ea;
    memcpy(r->ra, h.current.ra, 7);
    r->rpn = h.current.rpn;
    // Bit 0 is set for every record, 2 stands for a valid real address and 4 for a valid page
    // number; with both present the value is 7.
    r->valid = (uint8_t)(1 | (h.current.raValid ? 2 : 0) | (h.current.rpnValid ? 4 : 0));
    r->previous_node = h.nodeFlag;
    r->position = position;
    if (!(c & LUMO_C_NODE)) {
        r->branch_kind = 0;
        // Without a node, execution goes on to the next word; the real address and page number are
        // carried along unchanged.
        h.current.ea += 4;
    } else {
        Context next = next_context(r);
        Context &node = h.nodes[r->node];
        if (is_conditional_branch(r->instruction)) {
            r->branch_kind = 1;
            // One way of the branch is followed and the other is saved in the node. For a branch
            // at 0x1000 with next address 0x2000, the bit set saves 0x2000 and goes on at 0x1004;
            // the bit clear saves 0x1004 and goes on at 0x2000.
            if (c & LUMO_C_BRANCH_TAKEN_NODE) {
                node = next;
                h.current.ea += 4;
            } else {
                node = h.current;
                node.ea += 4;
                h.current = next;
            }
        } else if ((r->instruction >> 26) == 18) {
            r->branch_kind = 2;
            // An unconditional branch has a single way on, so the node and the current context
            // both take it.
            h.current = node = next;
        } else {
            r->branch_kind = 3;
            // For any other instruction the given address is just saved, and reading goes on at
            // the following word.
            node = next;
            h.current.ea += 4;
        }
        h.nodeFlag = true;
    }
    // Resumes the context saved under the named node. This comes after the node update, so a
    // record that sets and terminates the same node resumes what it has just stored.
    if (c & LUMO_C_TERMINATION) {
        h.current = h.nodes[r->termination_node];
        // Ending node 0 clears the mark that the next records report as previous_node.
        if (r->termination_node == 0) h.nodeFlag = false;
    }
    return 0;
}

// Gives the record count and then the byte count, including the six extra bytes per record. For an
// invalid handle out is left untouched.
void LUMO_FgetStats(int handle, unsigned out[2])
{
    if (!valid_handle(handle)) return;
    out[0] = handle_at(handle).records;
    out[1] = handle_at(handle).bytes;
}

// Tells how reading ended. counted receives the end record's own count once that was read, and
// until then the number of whole records so far, so after LUMO_CUT_COUNT_DIFFERS it holds the
// count claimed by the file.
int LUMO_FcutShort(int handle, uint64_t *counted)
{
    if (!valid_handle(handle)) return LUMO_WHOLE;
    const Handle &h = handle_at(handle);
    if (counted) *counted = h.ended ? h.endCount : h.instructions;
    return h.cut;
}

// Sets the address for the next record read on handle 0. It has to follow LUMO_Open, which clears
// the context, and a start address in a file header read later replaces it.
void LUMO_SetIAR(uint64_t *address)
{
    if (address) handle_at(0).current.ea = *address;
}
}
