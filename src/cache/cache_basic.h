// Cache arrays (CacheCore): set-associative arrays of CacheLine records with one CacheSet of
// replacement state per set and banks of directory and data ports; look-ups, replacement and
// victim choice, port booking, the slice hash of sliced levels and the dumps.
#pragma once

#include <cstdint>
#include <functional>

#include "cache/cache_config.h"
#include "runtime/utils.h"

struct CMissClassifier;
struct GenericMachine;

// cacheReplaceAlgName ids.
enum : uint8_t {
    CACHE_REP_FIFO = 1,
    CACHE_REP_RANDOM = 2,
    CACHE_REP_PSEUDO_LRU = 3,
    CACHE_REP_TREE_LRU = 4,
    CACHE_REP_PERFECT_LRU = 5,
    CACHE_REP_ZOLT_SPECIAL = 6,
};

// Cache_core_new flags: bit 0 dataless, bit 1 detect coherence misses, bits 2-5 the level.
enum : uint32_t {
    CACHE_CORE_DATALESS = 0x01,
    CACHE_CORE_DETECT_COH = 0x02,
};
#define CACHE_CORE_LEVEL(level) ((uint32_t)(level) << 2)

// CacheLine.busy bits.
enum : uint8_t {
    CLINE_BUSY_A = 0x02,
    CLINE_BUSY_B = 0x04,
    CLINE_BUSY = CLINE_BUSY_A | CLINE_BUSY_B, // in use by a machine: no victim, no purge
    CLINE_SECOND_MRU = 0x10,
};

struct CacheLine {
    uint64_t tag; // address >> tag_shift; all ones when never filled
    uint64_t line_ea;
    uint8_t *data; // sector_size bytes in the data block; null when dataless
    uint32_t stamp;
    uint32_t aux;
    uint32_t set;
    uint16_t way;
    uint16_t aux2;
    uint8_t valid_sectors;
    uint8_t aux3;
    uint8_t state; // below 2 not valid, 2 and above a valid tag, above 2 valid data
    uint8_t busy;
    uint8_t prefetched;
    uint8_t pref_aux;
    uint8_t pref_aux2[2];
    uint64_t pref_addr;
};
static_assert(sizeof(CacheLine) == 56, "CacheLine is laid out without padding");

struct CacheSet {
    uint16_t bits; // replacement state
    uint8_t miss_pending;
    uint8_t flag;
};

struct CachePort {
    uint64_t latency;
    uint64_t repeat;
    uint64_t busy_until;
};

struct CacheBank {
    CachePort *first;
    CachePort *last;
    CachePort *write;
    CachePort *ports;
};

struct CacheCore {
    CacheCoreConfig *config;
    time_domain *domain;
    void *owner;
    uint32_t level;
    uint32_t use_clock;
    CacheSet *sets;
    CacheBank *dir_bank_array;
    CacheBank *data_bank_array;
    CMissClassifier *classifier;
    uint8_t *data_block; // null for a dataless array
    // The line records are written on first use, a chunk at a time, into blocks taken in the order
    // of first use: a large array costs memory for the sets a program touches, however far apart
    // they lie. A chunk holds the records of 1 << chunk_shift sets and group_ways of their ways;
    // the ways of a set fall into `groups` groups (one, whole sets, unless the array is large; a
    // large array keeps each way in chunks of its own, so that a set holding one line costs one
    // way's records). chunk_records[set chunk * groups + group] is null until written; an
    // unwritten record reads as a written one never filled would.
    CacheLine **chunk_records;
    uint32_t chunk_shift;
    uint32_t group_ways;
    uint32_t groups;
    uint32_t group_records; // the records of one set in one group (group_ways x sectors)
    uint64_t set_chunks;
    struct CacheRecordBlocks *record_blocks;
};

extern const IDNamePair cacheReplaceAlgName[];
extern const IDNamePair hashBaseName[];

// Builds the replacement tree of n ways (1-way leaves for powers of two up to 16, 3-way leaves
// for 3, 6 and 12 ways) into the configuration's tree masks.
void Cache_build_tree(CacheCoreConfig *config, uint32_t ways);

CacheCore *Cache_core_new(CacheCoreConfig *config, void *owner, time_domain *domain, uint32_t flags);
void Cache_core_delete(CacheCore *core);
void Cache_port_init(CachePort *port, uint64_t latency, uint64_t repeat);
void Cache_port_cleanup(CachePort *port);

// The set of an index address and its first record.
inline uint32_t Cache_set_index(const CacheCore *core, uint64_t index)
{
    return (uint32_t)(index >> core->config->index_shift) & core->config->set_mask;
}
// Writes the records of one chunk (never filled, their set, way and data) and returns its first
// record.
CacheLine *Cache_fill_chunk(const CacheCore *core, uint64_t chunk);
// Record r of a set (way r / sectors, sector r % sectors): its chunk written first when it has
// not been (take), or the shared record never filled when it has not (peek; never written to).
CacheLine *Cache_take_record(const CacheCore *core, uint64_t set, uint32_t r);
const CacheLine *Cache_peek_record(const CacheCore *core, uint64_t set, uint32_t r);
// The records of a set in (way, sector) order, for arrays whose chunks hold whole sets (one
// group), the set's chunk written first when it has not been. Arrays of several groups have no
// such run of records: a fatal error.
CacheLine *Cache_whole_set_records(const CacheCore *core, uint64_t set);
inline CacheLine *Cache_set_records(const CacheCore *core, uint64_t set)
{
    if (__builtin_expect(core->groups != 1, 0)) return Cache_whole_set_records(core, set);
    uint64_t chunk = set >> core->chunk_shift;
    CacheLine *records = core->chunk_records[chunk];
    if (__builtin_expect(!records, 0)) records = Cache_fill_chunk(core, chunk);
    return records + (set & ((1ull << core->chunk_shift) - 1)) * core->config->set_lines;
}
// Whether any record of a set has been written (an unwritten set holds no line).
bool Cache_set_written(const CacheCore *core, uint64_t set);
inline CacheLine *Cache_set_lines(const CacheCore *core, uint64_t index)
{
    return Cache_set_records(core, Cache_set_index(core, index));
}

// The record every unwritten record reads as (never filled).
extern const CacheLine Cache_never_filled;

// The records of one set, by record number (way * sectors + sector). An array of whole-set chunks
// gives them in place, its set's chunk written first when `write`; otherwise `peek` reads an
// unwritten record as the shared one never filled, and `take` writes its chunk first. Records
// handed on to callers come from `take`.
struct CacheSetWays {
    const CacheCore *core;
    uint64_t set;
    CacheLine *base; // the set's records in place, or null
    // Without `base`: the chunks of the set's groups and the set's first record in each.
    CacheLine *const *chunks = nullptr;
    uint64_t in_chunk = 0;

    CacheSetWays(const CacheCore *array, uint64_t set_number, bool write = true)
        : core(array), set(set_number), base(nullptr)
    {
        if (array->groups == 1 && (write || Cache_set_written(array, set_number))) {
            base = Cache_set_records(array, set_number);
            return;
        }
        chunks = array->chunk_records + (set_number >> array->chunk_shift) * array->groups;
        in_chunk = (set_number & ((1ull << array->chunk_shift) - 1)) * array->group_records;
    }
    const CacheLine &peek(uint32_t r) const
    {
        if (base) return base[r];
        // Record r is record r % group_records of group r / group_records.
        const uint32_t n = core->group_records;
        const CacheLine *records = chunks[n == 1 ? r : r / n];
        return records ? records[in_chunk + (n == 1 ? 0 : r % n)] : Cache_never_filled;
    }
    CacheLine *take(uint32_t r) { return base ? base + r : Cache_take_record(core, set, r); }
};
inline CacheSetWays Cache_set_ways(const CacheCore *core, uint64_t index, bool write = true)
{
    return CacheSetWays(core, Cache_set_index(core, index), write);
}
inline CacheSet *Cache_set_of(const CacheCore *core, uint64_t index)
{
    return core->sets + Cache_set_index(core, index);
}

// Look-ups of unsectored arrays: the first way (from 0) that matches, or null.
CacheLine *Cache_search_tag(CacheCore *core, uint64_t index, uint64_t tag);
CacheLine *Cache_search_data(CacheCore *core, uint64_t index, uint64_t tag);
CacheLine *Cache_invalidate(CacheCore *core, uint64_t index, uint64_t tag);
CacheLine *Cache_find_coh_miss(CacheCore *core, uint64_t index, uint64_t tag);
int Cache_set_is_full(CacheCore *core, uint64_t address);
int Cache_can_purge_set(CacheCore *core, uint64_t address);
void Cache_purge_set(CacheCore *core, uint64_t address);

// Sectored look-ups.
CacheLine *Cache_sector_search(CacheCore *core, uint64_t address);
void Cache_sector_invalidate(CacheCore *core, uint64_t address);

// Replacement.
void CacheSet_new(CacheSet *set);
void CacheSet_delete(CacheSet *set);
void CacheSet_mark_MRU(CacheSet *set, const CacheCoreConfig *config, uint32_t way, uint32_t side);
void CacheSet_mark_LRU(CacheSet *set, const CacheCoreConfig *config, uint32_t way);
uint32_t CacheSet_find_victim(CacheSet *set, const CacheCoreConfig *config, uint32_t side);
CacheLine *Cache_find_victim(CacheCore *core, uint64_t index, uint32_t side);
CacheLine *Cache_sector_find_victim(CacheCore *core, uint64_t address, int *hit);
CacheLine *Cache_find_victim_for_snarf(CacheCore *core, uint64_t address, int option);
// Marking a line used (every use of a line by a level), and the same with a make-victim choice;
// both touch the miss classifier with the line's address.
void Cache_mark_used(CacheCore *core, CacheLine *line);
void Cache_mark_used_or_victim(CacheCore *core, CacheLine *line, uint32_t side, int make_victim);
// Marks a newly installed line used (unless skip) and returns its miss class.
int Cache_mark_installed(CacheCore *core, CacheLine *line, int skip, uint32_t side);

// Ports. Ticks are those of the current machine's event kernel.
struct CachePortBooking {
    uint64_t start;
    uint64_t end;
};
CachePortBooking Cache_port_read_nodelay(CachePort *port, time_domain *domain);
uint64_t Cache_port_write_nodelay(CacheBank *bank, int n, time_domain *domain);
// Books the snoop port of the address's directory bank unless it is busy for longer than
// max_wait ticks; *tick receives the booked start, or the busy-until tick when refused.
int Cache_port_snoop_nodelay(CacheCore *core, uint64_t address, uint64_t max_wait, uint64_t *tick);
// The same booking from inside a job, which then waits until the result is ready; *wait
// receives the ticks the port is still busy when refused.
int Cache_port_snoop(CacheCore *core, uint64_t address, uint64_t max_wait, uint64_t *wait);
int Cache_port_busy(CacheCore *core);

// The slice (0 to 2) of an address under the hash of base 0 ("AKRP") or 1 ("BOSK").
uint32_t Cache_pa2slice_idx(uint64_t address, uint32_t line_shift, uint32_t base);

// Visits every written record with its number (set, way, sector order); unwritten records hold no
// line.
void Cache_for_each_written(const CacheCore *core, const std::function<void(uint64_t, CacheLine *)> &visit);
void Cache_flush_all(CacheCore *core);
void Cache_clear_all_pref_bit(CacheCore *core);

void Cache_core_dump(int level, CacheCore *core);
void Cache_core_dump_contents(GenericMachine *machine, CacheCore *core, int with_data, int from_memory);

// The current tick of the current machine's event kernel (0, after the fatal error "tsim in
// machine is NULL!!!!", without one).
uint64_t Cache_now(void);
