// The cache-state checkpoint file. A set record is "bits,flag," then per way
// "state,0xTAG,0xEA,marks,0xREPLACED,stamp," followed, unless the level is data-less, by the line's
// raw bytes, and a newline after the last way. A compressed file writes each run of sets that hold
// nothing (every way never filled) with the same two fields as one line "*count,bits,flag,": the
// empty ways of a large cache would otherwise be hundreds of megabytes of text to inflate and read
// at every restore. The reader takes either form (files written before runs existed hold none),
// takes the geometry from the arrays, counts the line bytes rather than scanning them, and checks
// every field.
#include "cache/cache_checkpoint.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/coherence.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/l4cache.h"
#include "runtime/crc32_fast.h"

namespace
{

// Highest coherence state id (Mu); the coherence tables have one column per state.
constexpr uint32_t MAX_STATE = 11;
// Bits a packed state word may carry: line flags 0-2, flags 6-7 at 4-5, the state at 8-15.
constexpr uint64_t STATE_WORD_BITS = 0xFF37;
// Bits a packed mark word may carry: the mark, the replaced line's mark, the sector mask.
constexpr uint64_t MARK_WORD_BITS = 0xFFFF00FF;
// A large stdio buffer: the default hierarchy writes hundreds of megabytes.
constexpr size_t FILE_BUFFER = 4u << 20;

uint32_t pack_state(const CacheLine *line)
{
    return (line->busy & 0x07u) | ((uint32_t)(line->busy & 0xC0u) >> 2) | ((uint32_t)line->state << 8);
}

uint32_t pack_marks(const CacheLine *line)
{
    return line->prefetched | ((uint32_t)line->pref_aux << 16) | ((uint32_t)line->valid_sectors << 24);
}

char *put_decimal(char *p, uint64_t v)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        *p++ = digits[--n];
    *p++ = ',';
    return p;
}

char *put_hex(char *p, uint64_t v)
{
    static const char hex[] = "0123456789ABCDEF";
    char digits[16];
    int n = 0;
    do {
        digits[n++] = hex[v & 15];
        v >>= 4;
    } while (v);
    *p++ = '0';
    *p++ = 'x';
    while (n)
        *p++ = digits[--n];
    *p++ = ',';
    return p;
}

// The first record of way w of a set: a way holds `sectors` records, and its line bytes are the
// contiguous data of those records.
CacheLine *way_line(CacheCore *array, uint64_t set, uint32_t w)
{
    const CacheCoreConfig *c = array->config;
    uint32_t sectors = c->sectors ? c->sectors : 1;
    return Cache_take_record(array, set, w * sectors);
}

// A field reader over the file that accepts exactly what the writer writes.
struct FieldReader {
    FILE *file;

    // Decimal digits up to `max`, then a comma.
    bool decimal(uint64_t max, uint64_t *value)
    {
        uint64_t v = 0;
        int n = 0, c;
        while ((c = getc_unlocked(file)) >= '0' && c <= '9') {
            v = v * 10 + (uint64_t)(c - '0');
            if (++n > 20 || v > max) return false;
        }
        *value = v;
        return n > 0 && c == ',';
    }
    // Up to 16 hexadecimal digits after an optional "0x", then a comma.
    bool hexadecimal(uint64_t *value)
    {
        uint64_t v = 0;
        int n = 0;
        int c = getc_unlocked(file);
        if (c == '0') {
            c = getc_unlocked(file);
            if (c == 'x' || c == 'X')
                c = getc_unlocked(file);
            else
                n = 1;
        }
        for (;; c = getc_unlocked(file)) {
            // The writer writes no leading zeros; a run of them is not a checkpoint's.
            if (n > 32) return false;
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else
                break;
            if (v >> 60) return false;
            v = v << 4 | (uint64_t)d;
            n++;
        }
        *value = v;
        return n > 0 && c == ',';
    }
    // White space, then the character after it, taken (EOF at the end of the file).
    int after_space()
    {
        int c;
        while ((c = getc_unlocked(file)) == '\n' || c == ' ' || c == '\r' || c == '\t') {
        }
        return c;
    }
    // White space; false at the end of the file.
    bool skip_space()
    {
        const int c = after_space();
        if (c == EOF) return false;
        ungetc(c, file);
        return true;
    }
};

// Every array of the hierarchy in file order, the L4's excepted.
template <typename Visit> bool each_array(Visit visit)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    auto *ics = static_cast<ICache *>(cacheArrays[CACHE_ARRAY_ICACHES]);
    auto *l1s = static_cast<L1Cache *>(cacheArrays[CACHE_ARRAY_L1S]);
    for (uint32_t u = 0; u < g.num_l1s; u++) {
        if (ics && ics[u].array && !visit(ics[u].array, l1cache_dataless, true)) return false;
        if (l1s && l1s[u].array && !visit(l1s[u].array, l1cache_dataless, false)) return false;
    }
    if (auto *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]))
        for (uint32_t k = 0; k < g.num_l2s; k++)
            for (uint32_t s = 0; s < l2s[k].config->num_slices; s++)
                if (!visit(l2s[k].slices[s].array, l2cache_dataless, false)) return false;
    if (auto *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]))
        for (uint32_t j = 0; j < g.num_l3s; j++)
            for (uint32_t s = 0; s < l3s[j].config->num_slices; s++)
                if (!visit(l3s[j].slices[s].array, l2cache_dataless, false)) return false;
    return true;
}

bool hierarchy_built()
{
    return cacheArrays[CACHE_ARRAY_L2S] != nullptr;
}

// A name ending in ".gz" is written and read through zlib, as a stream of the same text: the arrays
// of ways that were never filled, most of a large cache after a short run, shrink to almost nothing.
bool compressed_name(const char *name)
{
    const size_t n = strlen(name);
    return n > 3 && !strcmp(name + n - 3, ".gz");
}

FILE *open_compressed_for_write(const char *name)
{
    gzFile z = gzopen(name, "wb");
    if (!z) return nullptr;
    cookie_io_functions_t io{};
    io.write = [](void *c, const char *buffer, size_t size) -> ssize_t {
        // zlib takes at most UINT_MAX bytes a call, and stdio hands over at most its buffer.
        const int n = gzwrite(static_cast<gzFile>(c), buffer, (unsigned)std::min<size_t>(size, 1u << 30));
        return n > 0 ? n : -1;
    };
    io.close = [](void *c) -> int { return gzclose(static_cast<gzFile>(c)) == Z_OK ? 0 : -1; };
    FILE *file = fopencookie(z, "wb", io);
    if (!file) gzclose(z);
    return file;
}

// The reading side of a file named ".gz": the gzip members inflated, or the bytes as they are when
// the file does not start as gzip data. A stream that ends before its trailer, fails its check
// or inflates past the bound set for it reads as an error, never as a shorter file: a cut file is
// not a whole checkpoint, and a small file must not inflate without end. Each member's check (its
// CRC and length) is computed here, with the host's carry-less multiplication, rather than by
// zlib's own byte tables: the text of a large cache runs to hundreds of megabytes, and the check
// took as long as the inflating.
struct InflatingInput {
    FILE *raw = nullptr;
    z_stream stream{};
    bool gzip = false, initialised = false, inflating = false, failed = false;
    uint64_t produced = 0;
    uint64_t limit = UINT64_MAX;
    // The member's check so far, and the last input bytes taken (its trailer at its end).
    uint32_t member_crc = 0;
    uint64_t member_length = 0;
    unsigned char tail[8] = {};
    size_t tail_length = 0;
    unsigned char in[1u << 16];

    ~InflatingInput()
    {
        if (initialised) inflateEnd(&stream);
        if (raw) fclose(raw);
    }
    bool open(const char *name)
    {
        raw = fopen(name, "rb");
        if (!raw) return false;
        stream.avail_in = (uInt)fread(in, 1, sizeof in, raw);
        stream.next_in = in;
        gzip = stream.avail_in >= 2 && in[0] == 0x1F && in[1] == 0x8B;
        // 16 + 15: gzip framing, the largest window.
        if (gzip && inflateInit2(&stream, 16 + 15) != Z_OK) return false;
        initialised = inflating = gzip;
        return !gzip || start_member();
    }
    // A member begins: zlib leaves its check to this reader.
    bool start_member()
    {
        member_crc = 0;
        member_length = 0;
        tail_length = 0;
        return inflateValidate(&stream, 0) == Z_OK;
    }
    void took(const unsigned char *from, size_t n)
    {
        if (n >= sizeof tail) {
            memcpy(tail, from + n - sizeof tail, sizeof tail);
            tail_length = sizeof tail;
            return;
        }
        const size_t keep = std::min(tail_length, sizeof tail - n);
        memmove(tail, tail + tail_length - keep, keep);
        memcpy(tail + keep, from, n);
        tail_length = keep + n;
    }
    // The member's trailer: its CRC and its length modulo 2^32, little-endian.
    bool trailer_holds() const
    {
        auto word = [&](size_t at) {
            return (uint32_t)tail[at] | (uint32_t)tail[at + 1] << 8 | (uint32_t)tail[at + 2] << 16 |
                   (uint32_t)tail[at + 3] << 24;
        };
        return tail_length == sizeof tail && word(0) == member_crc && word(4) == (uint32_t)member_length;
    }
    bool refill()
    {
        if (stream.avail_in) return true;
        stream.avail_in = (uInt)fread(in, 1, sizeof in, raw);
        stream.next_in = in;
        return stream.avail_in > 0;
    }
    // Up to size bytes; 0 at the true end, -1 on damage or past the bound.
    ssize_t read(char *buffer, size_t size)
    {
        if (failed) return -1;
        // One byte past the bound is read, to tell a file that ends there from one that goes on.
        const uint64_t room = limit - std::min(limit, produced);
        if (room < size) size = (size_t)room + 1;
        size_t got = 0;
        if (!gzip) {
            if (stream.avail_in) {
                got = std::min<size_t>(size, stream.avail_in);
                memcpy(buffer, stream.next_in, got);
                stream.next_in += got;
                stream.avail_in -= (uInt)got;
            }
            got += fread(buffer + got, 1, size - got, raw);
        } else {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = (uInt)std::min<size_t>(size, 1u << 30);
            while (stream.avail_out) {
                if (!inflating) {
                    // After a member's trailer: the end of the file, or another member.
                    if (!refill()) break;
                    if (inflateReset(&stream) != Z_OK || !start_member()) return fail();
                    inflating = true;
                }
                // Without input inflate may still give what it holds; with neither, the member was
                // cut before its trailer.
                const bool more = refill();
                const uInt room = stream.avail_out;
                const unsigned char *taken = stream.next_in;
                const unsigned char *given = stream.next_out;
                const int rc = inflate(&stream, Z_NO_FLUSH);
                const size_t made = (size_t)(stream.next_out - given);
                member_crc = CRC32_Fast(member_crc, given, made);
                member_length += made;
                took(taken, (size_t)(stream.next_in - taken));
                if (rc == Z_STREAM_END) {
                    inflating = false;
                    if (!trailer_holds()) return fail();
                } else if (rc == Z_BUF_ERROR ? !more && stream.avail_out == room : rc != Z_OK)
                    return fail();
            }
            got = (size_t)(reinterpret_cast<char *>(stream.next_out) - buffer);
        }
        if (ferror(raw)) return fail();
        produced += got;
        if (produced > limit) return fail();
        return (ssize_t)got;
    }
    ssize_t fail()
    {
        failed = true;
        return -1;
    }
};

FILE *open_compressed_for_read(const char *name, InflatingInput **input)
{
    auto *source = new InflatingInput;
    if (!source->open(name)) {
        delete source;
        return nullptr;
    }
    cookie_io_functions_t io{};
    io.read = [](void *c, char *buffer, size_t size) -> ssize_t {
        return static_cast<InflatingInput *>(c)->read(buffer, size);
    };
    io.close = [](void *c) -> int {
        const bool whole = !static_cast<InflatingInput *>(c)->failed;
        delete static_cast<InflatingInput *>(c);
        return whole ? 0 : -1;
    };
    FILE *file = fopencookie(source, "rb", io);
    if (!file) {
        delete source;
        return nullptr;
    }
    *input = source;
    return file;
}

// A file with a large buffer, closed (and its buffer released) on scope exit. A file to read must
// be a regular file (a device or a pipe in its place would be read without end, or block).
struct CheckpointFile {
    FILE *file = nullptr;
    bool not_regular = false;
    InflatingInput *input = nullptr; // the inflating reader of a ".gz" file
    std::unique_ptr<char[]> buffer;

    CheckpointFile(const char *name, const char *mode)
    {
        if (!name) return;
        struct stat info {
        };
        const bool reading = mode[0] == 'r';
        if (reading && stat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
            not_regular = true;
            return;
        }
        if (compressed_name(name))
            file = reading ? open_compressed_for_read(name, &input) : open_compressed_for_write(name);
        else
            file = fopen(name, mode);
        if (!file) return;
        buffer.reset(new char[FILE_BUFFER]);
        setvbuf(file, buffer.get(), _IOFBF, FILE_BUFFER);
    }
    // Bounds what a compressed file may inflate to from here on.
    void bound(uint64_t bytes)
    {
        if (input) input->limit = input->produced + bytes;
    }
    // Whether everything read so far came whole from the file (no damage, nothing past the bound).
    bool read_whole() const { return file && !ferror(file) && !(input && input->failed); }
    // 0 when every write reached the file.
    int close()
    {
        if (!file) return EOF;
        int bad = ferror(file);
        int rc = fclose(file);
        file = nullptr;
        return bad ? EOF : rc;
    }
    ~CheckpointFile()
    {
        if (file) fclose(file);
    }
};

} // namespace

uint64_t Cache_core_checkpoint_sets(const CacheCore *array)
{
    const CacheCoreConfig *c = array->config;
    uint64_t way_bytes = (uint64_t)c->line_size * c->assoc;
    return way_bytes ? c->size / way_bytes : 0;
}

namespace
{

// Whether the file being written by Cache_checkpoint_save writes runs of sets that hold nothing as
// one line each (a compressed file does; a plain one keeps a record for every set).
bool writing_runs = false;

// Whether a way is written as a never-filled one: its saved fields those of the record every
// unwritten way reads as, and its line bytes, if it has any, zeros.
bool never_filled_way(const CacheLine *line, uint32_t bytes)
{
    const CacheLine &never = Cache_never_filled;
    if (line == &never) return true;
    if (pack_state(line) != pack_state(&never) || line->tag != never.tag || line->line_ea != never.line_ea ||
        pack_marks(line) != pack_marks(&never) || line->pref_addr != never.pref_addr ||
        line->stamp != never.stamp)
        return false;
    for (uint32_t k = 0; bytes && line->data && k < bytes; k++)
        if (line->data[k]) return false;
    return true;
}

// Whether every way of a set is written as a never-filled one (a set never written always is).
bool set_holds_nothing(const CacheCore *array, uint64_t i, uint32_t bytes)
{
    if (!Cache_set_written(array, i)) return true;
    const CacheSetWays ways(array, i, false);
    const uint32_t sectors = array->config->sectors ? array->config->sectors : 1;
    for (uint32_t w = 0; w < array->config->assoc; w++)
        if (!never_filled_way(&ways.peek(w * sectors), bytes)) return false;
    return true;
}

} // namespace

void Cache_core_checkpoint(CacheCore *array, int dataless, FILE *file)
{
    const CacheCoreConfig *c = array->config;
    uint64_t sets = Cache_core_checkpoint_sets(array);
    uint32_t bytes = dataless ? 0 : c->line_size;
    // One write per set: the set's fields, every way's record and line bytes, the newline.
    std::vector<char> text(32 + (size_t)c->assoc * (96 + bytes));
    // A set whose records were never written is saved as its written records would be, never
    // filled with zero bytes, without writing them.
    for (uint64_t i = 0; i < sets; i++) {
        const CacheSet *set = array->sets + i;
        if (writing_runs && set_holds_nothing(array, i, bytes)) {
            uint64_t count = 1;
            while (i + count < sets && set[count].bits == set->bits && set[count].flag == set->flag &&
                   set_holds_nothing(array, i + count, bytes))
                count++;
            char *p = text.data();
            *p++ = '*';
            p = put_decimal(p, count);
            p = put_decimal(p, set->bits);
            p = put_decimal(p, set->flag);
            *p++ = '\n';
            fwrite(text.data(), 1, (size_t)(p - text.data()), file);
            i += count - 1;
            continue;
        }
        char *p = put_decimal(text.data(), set->bits);
        p = put_decimal(p, set->flag);
        const CacheSetWays ways(array, i, false);
        const uint32_t sectors = c->sectors ? c->sectors : 1;
        for (uint32_t w = 0; w < c->assoc; w++) {
            const CacheLine *line = &ways.peek(w * sectors);
            p = put_decimal(p, pack_state(line));
            p = put_hex(p, line->tag);
            p = put_hex(p, line->line_ea);
            p = put_decimal(p, pack_marks(line));
            p = put_hex(p, line->pref_addr);
            p = put_decimal(p, line->stamp);
            if (bytes) {
                // An array built without a data block still writes its line's worth of bytes, so
                // that the file keeps the layout the data-less setting gives it.
                if (line->data)
                    memcpy(p, line->data, bytes);
                else
                    memset(p, 0, bytes);
                p += bytes;
            }
        }
        *p++ = '\n';
        fwrite(text.data(), 1, (size_t)(p - text.data()), file);
    }
}

namespace
{

// One way's record as the file gives it.
struct WayRecord {
    uint64_t state, tag, ea, marks, replaced, stamp;
};

// A set's ways as the file gives them are a set the arrays can hold: no two lines that hold data
// with one tag (a look-up would find the one and a store change the other), and each such line in
// the set its address selects (by its real or its effective address, as the array is indexed). The
// instruction cache, which no store writes, may hold one line twice: two fetch misses of a line in
// flight together both reload it, and a checkpoint keeps the array as it is.
bool consistent_set(const CacheCore *array, uint64_t set, const WayRecord *ways, uint32_t count,
                    bool instructions)
{
    const CacheCoreConfig *c = array->config;
    for (uint32_t w = 0; w < count; w++) {
        if ((ways[w].state >> 8) < CSTATE_S) continue;
        const uint64_t tag = ways[w].tag;
        if (Cache_set_index(array, tag << c->tag_shift) != set && Cache_set_index(array, ways[w].ea) != set)
            return false;
        for (uint32_t v = 0; v < w && !instructions; v++)
            if ((ways[v].state >> 8) >= CSTATE_S && ways[v].tag == tag) return false;
    }
    return true;
}

// Whether a set's record is the one an untouched set of the array is written as: every way never
// filled (no state, the blank tag, nothing else, zero bytes) and the set's fields as they stand.
// The ways taken whole as blank text (`blank`) are so already.
bool untouched_record(const CacheCore *array, uint64_t set, uint64_t bits, uint64_t flag,
                      const WayRecord *ways, const uint8_t *data, const char *blank, uint32_t bytes)
{
    const CacheSet &fields = array->sets[set];
    if (bits != fields.bits || flag != fields.flag) return false;
    const CacheLine &never = Cache_never_filled;
    for (uint32_t w = 0; w < array->config->assoc; w++) {
        if (blank[w]) continue;
        const WayRecord &way = ways[w];
        if (way.state != pack_state(&never) || way.tag != never.tag || way.ea != never.line_ea ||
            way.marks != pack_marks(&never) || way.replaced != never.pref_addr || way.stamp != never.stamp)
            return false;
        for (uint32_t k = 0; k < bytes; k++)
            if (data[(size_t)w * bytes + k]) return false;
    }
    return true;
}

// Whether the array's record of way w of a set was never written: it reads as never filled, and
// its line bytes are zeros.
bool way_unwritten(const CacheCore *array, uint64_t set, uint32_t w)
{
    const uint32_t sectors = array->config->sectors ? array->config->sectors : 1;
    return Cache_peek_record(array, set, w * sectors) == &Cache_never_filled;
}

// Writes one way read from the file into the array; `data` null for a line of zero bytes.
void store_way(CacheCore *array, uint64_t set, uint32_t w, const WayRecord &way, const uint8_t *data,
               uint32_t bytes)
{
    CacheLine *line = way_line(array, set, w);
    // Flag bits 3-5 are not saved: they keep their present values.
    line->busy = (uint8_t)((line->busy & 0x38u) | (way.state & 0x07u) | ((way.state & 0x30u) << 2));
    line->state = (uint8_t)(way.state >> 8);
    line->tag = way.tag;
    line->line_ea = way.ea;
    line->prefetched = (uint8_t)way.marks;
    line->pref_aux = (uint8_t)(way.marks >> 16);
    line->valid_sectors = (uint8_t)(way.marks >> 24);
    line->pref_addr = way.replaced;
    line->stamp = (uint32_t)way.stamp;
    if (!bytes || !line->data) return;
    if (data)
        memcpy(line->data, data, bytes);
    else
        memset(line->data, 0, bytes);
}

// Writes a set read from the file into the array. A way the file gives never filled goes only into
// a record that was written: an unwritten one already reads as never filled, and writing it would
// take records and line bytes for nothing (a large array's ways each lie in chunks of their own).
void store_set(CacheCore *array, uint64_t i, uint64_t bits, uint64_t flag, const WayRecord *ways,
               const uint8_t *data, const char *blank, uint32_t bytes)
{
    CacheSet *set = array->sets + i;
    set->bits = (uint16_t)bits;
    set->flag = (uint8_t)flag;
    for (uint32_t w = 0; w < array->config->assoc; w++) {
        if (blank[w] && way_unwritten(array, i, w)) continue;
        store_way(array, i, w, ways[w], blank[w] ? nullptr : data + (size_t)w * bytes, bytes);
    }
}

// A run of plain records that grows by realloc: the C library moves a large block by remapping
// its pages, never by copying it, and never holds two copies at once.
template <typename T> struct GrowingRun {
    T *items = nullptr;
    size_t count = 0, capacity = 0;

    GrowingRun() = default;
    GrowingRun(GrowingRun &&other) noexcept : items(other.items), count(other.count), capacity(other.capacity)
    {
        other.items = nullptr;
        other.count = other.capacity = 0;
    }
    GrowingRun(const GrowingRun &) = delete;
    GrowingRun &operator=(const GrowingRun &) = delete;
    ~GrowingRun() { free(items); }
    // Room for n more items at the end, or null when memory runs out.
    T *extend(size_t n)
    {
        if (count + n > capacity) {
            size_t grown = std::max<size_t>({capacity * 2, count + n, 4096 / sizeof(T)});
            T *moved = static_cast<T *>(realloc(items, grown * sizeof(T)));
            if (!moved) return nullptr;
            items = moved;
            capacity = grown;
        }
        T *at = items + count;
        count += n;
        return at;
    }
};

// The ways of one array read from the file that must be written into it: those that hold
// something, and those the array holds something in that the file clears. The rest of a kept set
// (most ways of a large cache after a short run) is passed over, so that a restore writes, and
// takes memory for, only what the caches held.
struct StagedArray {
    struct Set {
        uint64_t set, bits, flag;
        uint32_t first_way, ways; // its staged ways
    };
    struct Way {
        WayRecord record;
        uint64_t data; // offset of its line bytes, or NO_DATA for zeros
        uint32_t way;
    };
    static constexpr uint64_t NO_DATA = ~0ull;

    CacheCore *array;
    uint32_t bytes;
    GrowingRun<Set> sets;
    GrowingRun<Way> ways;
    GrowingRun<uint8_t> data;

    // Keeps a set read whole and consistent; false when memory runs out.
    bool keep(uint64_t i, uint64_t bits, uint64_t flag, const WayRecord *records, const uint8_t *bytes_read,
              const char *blank)
    {
        Set *set = sets.extend(1);
        if (!set) return false;
        *set = Set{i, bits, flag, (uint32_t)ways.count, 0};
        for (uint32_t w = 0; w < array->config->assoc; w++) {
            if (blank[w] && way_unwritten(array, i, w)) continue;
            Way *way = ways.extend(1);
            if (!way) return false;
            *way = Way{records[w], NO_DATA, w};
            set->ways++;
            if (blank[w] || !bytes) continue;
            uint8_t *copy = data.extend(bytes);
            if (!copy) return false;
            way->data = (uint64_t)(copy - data.items);
            memcpy(copy, bytes_read + (size_t)w * bytes, bytes);
        }
        return true;
    }
    void apply() const
    {
        for (size_t k = 0; k < sets.count; k++) {
            const Set &set = sets.items[k];
            CacheSet *fields = array->sets + set.set;
            fields->bits = (uint16_t)set.bits;
            fields->flag = (uint8_t)set.flag;
            for (uint32_t n = 0; n < set.ways; n++) {
                const Way &way = ways.items[set.first_way + n];
                store_way(array, set.set, way.way, way.record,
                          way.data == NO_DATA ? nullptr : data.items + way.data, bytes);
            }
        }
    }
};

// Whether the stream's buffer holds, next, a never-filled way's fields followed by `bytes` zero
// bytes; if so they are taken. The buffer is the C library's read-ahead (what getc reads from).
bool buffered_blank(FILE *file, const char *fields, size_t length, uint32_t bytes)
{
    const char *ahead = file->_IO_read_ptr;
    const size_t held = (size_t)(file->_IO_read_end - ahead);
    if (held < length + bytes || memcmp(ahead, fields, length)) return false;
    static const char zeros[4096] = {};
    for (uint32_t k = 0; k < bytes; k += sizeof zeros)
        if (memcmp(ahead + length + k, zeros, std::min<size_t>(sizeof zeros, bytes - k))) return false;
    file->_IO_read_ptr += length + bytes;
    return true;
}

// Reads one array's set records, each checked whole before it is kept. Into `staged` when given
// (to be written once the whole file has been read), else straight into the array. The number of
// sets read whole and consistent.
uint64_t restart_array(CacheCore *array, int dataless, FILE *file, bool instructions, StagedArray *staged)
{
    const CacheCoreConfig *c = array->config;
    uint64_t sets = Cache_core_checkpoint_sets(array);
    uint32_t bytes = dataless ? 0 : c->line_size;
    FieldReader in{file};
    std::vector<WayRecord> ways(c->assoc);
    std::vector<uint8_t> data((size_t)c->assoc * bytes);
    std::vector<char> blank(c->assoc);
    // A way never filled is written as this text; most ways of a large cache are, and the reader
    // takes each such record whole from the stream's buffer instead of field by field.
    const CacheLine &never = Cache_never_filled;
    const WayRecord blank_way{pack_state(&never), never.tag,       never.line_ea,
                              pack_marks(&never), never.pref_addr, never.stamp};
    char blank_text[160];
    char *end = put_decimal(blank_text, blank_way.state);
    end = put_hex(end, blank_way.tag);
    end = put_hex(end, blank_way.ea);
    end = put_decimal(end, blank_way.marks);
    end = put_hex(end, blank_way.replaced);
    end = put_decimal(end, blank_way.stamp);
    const size_t blank_fields = (size_t)(end - blank_text);
    // A set read whole, its ways in `ways`, `data` and `blank`: kept, unless it is what the array
    // holds already; false when it cannot be held, or memory runs out.
    const auto take = [&](uint64_t i, uint64_t bits, uint64_t flag, bool all_blank) {
        if (all_blank && !Cache_set_written(array, i) && bits == array->sets[i].bits &&
            flag == array->sets[i].flag)
            return true;
        if (!consistent_set(array, i, ways.data(), c->assoc, instructions)) return false;
        if (!Cache_set_written(array, i) &&
            untouched_record(array, i, bits, flag, ways.data(), data.data(), blank.data(), bytes))
            return true;
        if (!staged) {
            store_set(array, i, bits, flag, ways.data(), data.data(), blank.data(), bytes);
            return true;
        }
        return staged->keep(i, bits, flag, ways.data(), data.data(), blank.data());
    };
    for (uint64_t i = 0; i < sets; i++) {
        uint64_t bits = 0, flag = 0;
        const int first = in.after_space();
        if (first == EOF) return i;
        if (first == '*') {
            // A run of sets that hold nothing: each read as its record of never-filled ways.
            uint64_t count = 0;
            if (!in.decimal(sets - i, &count) || !count || !in.decimal(0xFFFF, &bits) ||
                !in.decimal(0xFFFF, &flag))
                return i;
            std::fill(ways.begin(), ways.end(), blank_way);
            std::fill(blank.begin(), blank.end(), 1);
            for (const uint64_t last = i + count - 1;; i++) {
                if (!take(i, bits, flag, true)) return i;
                if (i == last) break;
            }
            continue;
        }
        ungetc(first, file);
        if (!in.decimal(0xFFFF, &bits) || !in.decimal(0xFFFF, &flag)) return i;
        bool all_blank = true;
        for (uint32_t w = 0; w < c->assoc; w++) {
            WayRecord &way = ways[w];
            uint8_t *line_bytes = data.data() + (size_t)w * bytes;
            // A blank way's bytes are zeros: they are not kept (a kept blank way is written as zeros).
            blank[w] = buffered_blank(file, blank_text, blank_fields, bytes);
            if (blank[w]) {
                way = blank_way;
                continue;
            }
            all_blank = false;
            if (!in.decimal(STATE_WORD_BITS, &way.state) || (way.state & ~STATE_WORD_BITS) ||
                (way.state >> 8) > MAX_STATE || !in.hexadecimal(&way.tag) || !in.hexadecimal(&way.ea) ||
                !in.decimal(0xFFFFFFFF, &way.marks) || (way.marks & ~MARK_WORD_BITS) ||
                !in.hexadecimal(&way.replaced) || !in.decimal(0xFFFFFFFF, &way.stamp))
                return i;
            if (bytes && fread(line_bytes, 1, bytes, file) != bytes) return i;
        }
        if (!take(i, bits, flag, all_blank)) return i;
    }
    return sets;
}

// The most bytes the file's record of an array can take: per set its two fields, per way six
// fields of at most 40 characters and the line's bytes, and a few characters of white space.
uint64_t record_bound(const CacheCore *array, int dataless)
{
    const CacheCoreConfig *c = array->config;
    const uint64_t bytes = dataless ? 0 : c->line_size;
    return Cache_core_checkpoint_sets(array) * (16 + (uint64_t)c->assoc * (6 * 40 + bytes));
}

} // namespace

uint64_t Cache_core_restart(CacheCore *array, int dataless, FILE *file)
{
    return restart_array(array, dataless, file, false, nullptr);
}

int Cache_checkpoint_save(GenericMachine *machine, const char *name)
{
    CheckpointFile out(name, "wb");
    if (!out.file) return CACHE_CKPT_NO_FILE;
    bool built = hierarchy_built();
    fprintf(out.file, "%d\n", built ? 1 : 0);
    if (built) {
        writing_runs = compressed_name(name);
        each_array([&](CacheCore *array, int dataless, bool) {
            Cache_core_checkpoint(array, dataless, out.file);
            return true;
        });
        L4Cache_checkpoint(machine, out.file);
        writing_runs = false;
    }
    return out.close() == 0 ? CACHE_CKPT_OK : CACHE_CKPT_BAD;
}

namespace
{

char load_refusal[512];

// White space the reader takes after the last record.
constexpr uint64_t TRAILING_SPACE = 4096;

} // namespace

const char *Cache_checkpoint_refusal(void)
{
    return load_refusal;
}

namespace
{

// The first line: '1' when the writer's hierarchy was built, else '0' (and nothing more follows);
// 0 for anything else.
int first_line(CheckpointFile &in)
{
    const int first = getc_unlocked(in.file);
    return (first == '0' || first == '1') && getc_unlocked(in.file) == '\n' ? first : 0;
}

} // namespace

int Cache_checkpoint_holds_arrays(const char *name, int *holds)
{
    CheckpointFile in(name, "rb");
    if (in.not_regular) return CACHE_CKPT_NOT_REGULAR;
    if (!in.file) return CACHE_CKPT_NO_FILE;
    const int first = first_line(in);
    if (!first || !in.read_whole()) return CACHE_CKPT_BAD;
    *holds = first == '1';
    return CACHE_CKPT_OK;
}

int Cache_checkpoint_load(GenericMachine *machine, const char *name)
{
    CheckpointFile in(name, "rb");
    if (in.not_regular) return CACHE_CKPT_NOT_REGULAR;
    if (!in.file) return CACHE_CKPT_NO_FILE;
    const int first = first_line(in);
    if (!first) return CACHE_CKPT_BAD;
    if (first == '0') {
        in.bound(TRAILING_SPACE);
        return !FieldReader{in.file}.skip_space() && in.read_whole() ? CACHE_CKPT_OK : CACHE_CKPT_BAD;
    }
    if (!hierarchy_built() && machine && !Cache_build(machine, load_refusal, sizeof load_refusal))
        return CACHE_CKPT_REFUSED;
    if (!hierarchy_built()) return CACHE_CKPT_BAD;
    // A restore builds what the first cached mode would have built, the L4 with the rest.
    if (!l4cacheArray && l4cGlobalConfig.count) L4Cache_fix(machine);
    // A compressed file inflates to at most what the records of these arrays can take.
    uint64_t bound = TRAILING_SPACE;
    each_array([&](CacheCore *array, int dataless, bool) {
        bound += record_bound(array, dataless);
        return true;
    });
    for (uint32_t n = 0; l4cacheArray && n < l4cGlobalConfig.count; n++)
        for (uint32_t s = 0; s < l4cacheArray[n].config->num_slices; s++)
            bound += record_bound(l4cacheArray[n].slices[s].core, l2cache_dataless);
    in.bound(bound);
    // The arrays are read whole before any is changed: a file refused leaves the caches as they
    // were. Only the ways that hold something (here or in the file) are kept to be written.
    std::vector<StagedArray> staged;
    bool whole = each_array([&](CacheCore *array, int dataless, bool instructions) {
        staged.push_back(StagedArray{array, dataless ? 0u : array->config->line_size, {}, {}, {}});
        return restart_array(array, dataless, in.file, instructions, &staged.back()) ==
               Cache_core_checkpoint_sets(array);
    });
    if (!whole || !in.read_whole()) return CACHE_CKPT_BAD;
    for (const StagedArray &array : staged)
        array.apply();
    if (L4Cache_restart(machine, in.file) != 0) return CACHE_CKPT_BAD;
    // Anything after the last array was written for other arrays than these.
    return !FieldReader{in.file}.skip_space() && in.read_whole() ? CACHE_CKPT_OK : CACHE_CKPT_BAD;
}
