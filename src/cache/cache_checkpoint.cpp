// The cache-state checkpoint file. A set record is "bits,flag," then per way
// "state,0xTAG,0xEA,marks,0xREPLACED,stamp," followed, unless the level is data-less, by the line's
// raw bytes, and a newline after the last way. The reader takes the geometry from the arrays, counts
// the line bytes rather than scanning them, and checks every field.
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
    // White space; false at the end of the file.
    bool skip_space()
    {
        int c;
        while ((c = getc_unlocked(file)) == '\n' || c == ' ' || c == '\r' || c == '\t') {
        }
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

FILE *open_compressed(const char *name, const char *mode)
{
    gzFile z = gzopen(name, mode);
    if (!z) return nullptr;
    cookie_io_functions_t io{};
    io.read = [](void *c, char *buffer, size_t size) -> ssize_t {
        return gzread(static_cast<gzFile>(c), buffer, (unsigned)std::min<size_t>(size, 1u << 30));
    };
    io.write = [](void *c, const char *buffer, size_t size) -> ssize_t {
        // zlib takes at most UINT_MAX bytes a call, and stdio hands over at most its buffer.
        const int n = gzwrite(static_cast<gzFile>(c), buffer, (unsigned)std::min<size_t>(size, 1u << 30));
        return n > 0 ? n : -1;
    };
    io.seek = [](void *c, off64_t *offset, int whence) -> int {
        const z_off_t at = gzseek(static_cast<gzFile>(c), (z_off_t)*offset, whence);
        if (at < 0) return -1;
        *offset = at;
        return 0;
    };
    io.close = [](void *c) -> int { return gzclose(static_cast<gzFile>(c)) == Z_OK ? 0 : -1; };
    FILE *file = fopencookie(z, mode, io);
    if (!file) gzclose(z);
    return file;
}

// A file with a large buffer, closed (and its buffer released) on scope exit. A file to read must
// be a regular file (a device or a pipe in its place would be read without end, or block).
struct CheckpointFile {
    FILE *file = nullptr;
    bool not_regular = false;
    std::unique_ptr<char[]> buffer;

    CheckpointFile(const char *name, const char *mode)
    {
        if (!name) return;
        struct stat info {
        };
        if (mode[0] == 'r' && stat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
            not_regular = true;
            return;
        }
        file = compressed_name(name) ? open_compressed(name, mode) : fopen(name, mode);
        if (!file) return;
        buffer.reset(new char[FILE_BUFFER]);
        setvbuf(file, buffer.get(), _IOFBF, FILE_BUFFER);
    }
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
// A set's ways as the file gives them are a set the arrays can hold: no two lines that hold data
// with one tag (a look-up would find the one and a store change the other), and each such line in
// the set its address selects (by its real or its effective address, as the array is indexed). The
// instruction cache, which no store writes, may hold one line twice: two fetch misses of a line in
// flight together both reload it, and a checkpoint keeps the array as it is.
template <typename Way>
bool consistent_set(const CacheCore *array, uint64_t set, const std::vector<Way> &ways, bool instructions)
{
    const CacheCoreConfig *c = array->config;
    for (size_t w = 0; w < ways.size(); w++) {
        if ((ways[w].state >> 8) < CSTATE_S) continue;
        const uint64_t tag = ways[w].tag;
        if (Cache_set_index(array, tag << c->tag_shift) != set && Cache_set_index(array, ways[w].ea) != set)
            return false;
        for (size_t v = 0; v < w && !instructions; v++)
            if ((ways[v].state >> 8) >= CSTATE_S && ways[v].tag == tag) return false;
    }
    return true;
}

// Reads one array's set records; with store false only checks them. The number of sets read whole
// and consistent.
uint64_t restart_array(CacheCore *array, int dataless, FILE *file, bool store, bool instructions)
{
    const CacheCoreConfig *c = array->config;
    uint64_t sets = Cache_core_checkpoint_sets(array);
    uint32_t bytes = dataless ? 0 : c->line_size;
    FieldReader in{file};
    // A set is read whole before it is stored, so a failure leaves the set as it was.
    struct Way {
        uint64_t state, tag, ea, marks, replaced, stamp;
    };
    std::vector<Way> ways(c->assoc);
    std::vector<uint8_t> data((size_t)c->assoc * bytes);
    for (uint64_t i = 0; i < sets; i++) {
        uint64_t bits = 0, flag = 0;
        if (!in.skip_space() || !in.decimal(0xFFFF, &bits) || !in.decimal(0xFFFF, &flag)) return i;
        for (uint32_t w = 0; w < c->assoc; w++) {
            Way &way = ways[w];
            if (!in.decimal(STATE_WORD_BITS, &way.state) || (way.state & ~STATE_WORD_BITS) ||
                (way.state >> 8) > MAX_STATE || !in.hexadecimal(&way.tag) || !in.hexadecimal(&way.ea) ||
                !in.decimal(0xFFFFFFFF, &way.marks) || (way.marks & ~MARK_WORD_BITS) ||
                !in.hexadecimal(&way.replaced) || !in.decimal(0xFFFFFFFF, &way.stamp))
                return i;
            if (bytes && fread(data.data() + (size_t)w * bytes, 1, bytes, file) != bytes) return i;
        }
        if (!consistent_set(array, i, ways, instructions)) return i;
        if (!store) continue;
        CacheSet *set = array->sets + i;
        set->bits = (uint16_t)bits;
        set->flag = (uint8_t)flag;
        for (uint32_t w = 0; w < c->assoc; w++) {
            const Way &way = ways[w];
            CacheLine *line = way_line(array, i, w);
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
            if (bytes && line->data) memcpy(line->data, data.data() + (size_t)w * bytes, bytes);
        }
    }
    return sets;
}
} // namespace

uint64_t Cache_core_restart(CacheCore *array, int dataless, FILE *file)
{
    return restart_array(array, dataless, file, true, false);
}

int Cache_checkpoint_save(GenericMachine *machine, const char *name)
{
    CheckpointFile out(name, "wb");
    if (!out.file) return CACHE_CKPT_NO_FILE;
    bool built = hierarchy_built();
    fprintf(out.file, "%d\n", built ? 1 : 0);
    if (built) {
        each_array([&](CacheCore *array, int dataless, bool) {
            Cache_core_checkpoint(array, dataless, out.file);
            return true;
        });
        L4Cache_checkpoint(machine, out.file);
    }
    return out.close() == 0 ? CACHE_CKPT_OK : CACHE_CKPT_BAD;
}

namespace
{

char load_refusal[512];

} // namespace

const char *Cache_checkpoint_refusal(void)
{
    return load_refusal;
}

int Cache_checkpoint_load(GenericMachine *machine, const char *name)
{
    CheckpointFile in(name, "rb");
    if (in.not_regular) return CACHE_CKPT_NOT_REGULAR;
    if (!in.file) return CACHE_CKPT_NO_FILE;
    // The first line: 1 when the writer's hierarchy was built, else 0 and nothing more.
    int first = getc_unlocked(in.file);
    if ((first != '0' && first != '1') || getc_unlocked(in.file) != '\n') return CACHE_CKPT_BAD;
    if (first == '0') return FieldReader{in.file}.skip_space() ? CACHE_CKPT_BAD : CACHE_CKPT_OK;
    if (!hierarchy_built() && machine && !Cache_build(machine, load_refusal, sizeof load_refusal))
        return CACHE_CKPT_REFUSED;
    if (!hierarchy_built()) return CACHE_CKPT_BAD;
    // The arrays are checked whole before any is changed: a file refused leaves the caches as they
    // were.
    const long arrays_at = ftell(in.file);
    bool whole = each_array([&](CacheCore *array, int dataless, bool instructions) {
        return restart_array(array, dataless, in.file, false, instructions) == Cache_core_checkpoint_sets(array);
    });
    if (!whole || arrays_at < 0 || fseek(in.file, arrays_at, SEEK_SET) != 0) return CACHE_CKPT_BAD;
    whole = each_array([&](CacheCore *array, int dataless, bool instructions) {
        return restart_array(array, dataless, in.file, true, instructions) == Cache_core_checkpoint_sets(array);
    });
    if (!whole || L4Cache_restart(machine, in.file) != 0) return CACHE_CKPT_BAD;
    // Anything after the last array was written for other arrays than these.
    return FieldReader{in.file}.skip_space() ? CACHE_CKPT_BAD : CACHE_CKPT_OK;
}
