// Cache arrays: creation, look-ups, replacement and victims, port booking, slice hash and dumps.
#include "cache/cache_basic.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#include "cache/shared/cmiss_classifier.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "memory/memory_region.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

// Models the directory of a set-associative cache: finding, victimising and marking lines, and
// booking the ports that make accesses take time. Cache_core_new sizes the arrays from a
// CacheCoreConfig, but line records come into being chunk by chunk, through Cache_fill_chunk, when
// Cache_take_record first needs one. A typical access searches a set, asks for a victim on a miss,
// then marks the line installed or used; the marks update the use stamps or the set's replacement
// bits that the next victim choice reads. Port times are ticks of the current machine's clock,
// taken from Cache_now. Cache_core_delete releases what the core holds but still needs its config.
const IDNamePair cacheReplaceAlgName[] = {
    {1, "FIFO"},     {2, "RANDOM"},       {3, "PSEUDO_LRU"}, {4, "TREE_LRU"}, {5, "PERFECT_LRU"},
    {5, "TRUE_LRU"}, {6, "ZOLT_SPECIAL"}, {4, "LRU"},        {0, nullptr},
};

// Id 0 is a real entry here, so the end of the list shows only in the null name, not in the
// number.
const IDNamePair hashBaseName[] = {{0, "AKRP"}, {1, "BOSK"}, {0, nullptr}};

namespace
{

// Line-state names for the contents dump.
const char *const line_state_names[] = {"I ", "In", "Ig", "S ", "Sl", "TE",
                                        "Te", "Tn", "T ", "M ", "Me", "Mu"};

const char *line_state_name(uint8_t state)
{
    return state < sizeof line_state_names / sizeof line_state_names[0] ? line_state_names[state] : "??";
}

inline bool is_busy(const CacheLine *line)
{
    // The field also carries CLINE_SECOND_MRU, so it must be tested by bit: a nonzero busy field
    // alone does not mean the line is busy.
    return (line->busy & CLINE_BUSY) != 0;
}

inline uint64_t line_address(const CacheCore *core, const CacheLine *line)
{
    // The reverse of the look-ups' shift: tags are addresses shifted right by tag_shift, so the
    // result has its low tag_shift bits zero.
    return line->tag << core->config->tag_shift;
}

// The 4-bit field of half h that remembers the most recent tree way of the requesting side.
inline uint32_t zolt_field(uint16_t bits, uint32_t h)
{
    // Half 0 uses bits 8 to 11 and half 1 bits 12 to 15, above the tree bits in the low byte.
    return (bits >> (8 + 4 * h)) & 0xF;
}

// Walks a tree whose node k is bit (k - 1 + bit_base) of bits; returns the leaf's way.
uint32_t tree_walk(uint16_t bits, uint32_t depth, uint32_t leaf_size, uint32_t bit_base)
{
    // Nodes are numbered like a heap: the root is 1 and node k has children 2k and 2k + 1. A 0 bit
    // leads to the lower child, a 1 bit to the upper. With depth 3 and bits 0x01 the walk goes
    // from node 1 to 3 to 6, reading digits 1, 0, 0, and returns way 4.
    uint32_t node = 1, leaf = 0;
    for (uint32_t i = 0; i < depth; i++) {
        uint32_t digit = (bits >> (node - 1 + bit_base)) & 1;
        leaf = (leaf << 1) | digit;
        node = 2 * node + digit;
    }
    if (leaf_size == 1) return leaf;
    // Each three-way leaf keeps three bits after the node bits, one per pair: bit 0 says way 0 was
    // used after way 1, bit 1 that way 0 was used after way 2, bit 2 that way 1 was used after way
    // 2. For v = 3, way 0 is newer than both others and way 2 newer than way 1, so way 1 is
    // picked; v = 6 picks way 2.
    uint32_t v = (bits >> (bit_base + (1u << depth) - 1 + 3 * leaf)) & 7;
    return 3 * leaf + (v > 4 ? 2 : (v & 1));
}

void bank_init(CacheBank *bank, uint32_t ports, uint32_t write_port, uint64_t latency, uint64_t repeat,
               bool perfect)
{
    // A bank without ports keeps first and last null; the booking functions take that as a bank
    // that imposes no wait.
    bank->ports = nullptr;
    bank->first = bank->last = bank->write = nullptr;
    if (ports) {
        bank->ports = QUARN_ZALLOC(ports, CachePort);
        for (uint32_t p = 0; p < ports; p++) {
            // In a perfect array port 0 alone keeps its latency and repeat; the other ports and
            // the write port cost nothing. A perfect bank with several ports therefore has a free
            // last port, which is the one snoops book.
            bool full = p == 0 || !perfect;
            Cache_port_init(&bank->ports[p], full ? latency : 0, full ? repeat : 0);
        }
        bank->first = &bank->ports[0];
        bank->last = &bank->ports[ports - 1];
    }
    if (write_port) {
        bank->write = QUARN_ZALLOC(1, CachePort);
        Cache_port_init(bank->write, perfect ? 0 : latency, perfect ? 0 : repeat);
    }
}

void bank_cleanup(CacheBank *bank)
{
    if (bank->ports) {
        // The range includes last, which is sound because ports is only set when the bank has at
        // least one port.
        for (CachePort *p = bank->first; p <= bank->last; p++)
            Cache_port_cleanup(p);
        QUARN_FREE(bank->ports);
    }
    if (bank->write) {
        Cache_port_cleanup(bank->write);
        QUARN_FREE(bank->write);
    }
}

CacheBank *banks_new(uint32_t banks, uint32_t ports, uint32_t write_port, uint64_t latency, uint64_t repeat,
                     bool perfect)
{
    CacheBank *array = QUARN_ZALLOC(banks, CacheBank);
    for (uint32_t b = 0; b < banks; b++)
        bank_init(&array[b], ports, write_port, latency, repeat, perfect);
    return array;
}

// The first way from `from` on (count ways) that is not valid and not busy, or null.
CacheLine *first_free_way(CacheSetWays &ways, uint32_t from, uint32_t count)
{
    // States 0 and 1 count as free. The ways are examined with peek, and only the one that is
    // returned is taken.
    for (uint32_t w = from; w < from + count; w++) {
        const CacheLine &line = ways.peek(w);
        if (line.state < 2 && !is_busy(&line)) return ways.take(w);
    }
    return nullptr;
}

// Host bytes of a line in the machine's memory, or null outside its memory ranges.
uint8_t *memory_bytes(GenericMachine *machine, uint64_t address, uint64_t length)
{
    if (!machine || !VALID_SYSTEM_PA_ADDRESS(machine, address)) return nullptr;
    // The region number is checked against the count before the tables are indexed with it.
    uint32_t region = (uint32_t)(address >> machine->memory_region_id_shift);
    if (region >= machine->memory_region_count) return nullptr;
    const MemoryRegionDesc &desc = machine->memory_regions[region];
    void *instance = machine->region_instances ? machine->region_instances[region] : nullptr;
    // The region's end is inclusive. A line that starts inside the region but runs past its end is
    // refused, so a caller never gets bytes beyond it.
    if (!instance || address + length - 1 > desc.end) return nullptr;
    return MEM_PA_OFFSET_TO_SIM_MEMORY(machine, instance, address - desc.start, length);
}

} // namespace

uint64_t Cache_now(void)
{
    // Without a current machine and its tsim the time reads as 0 after an error message, so a port
    // booked then starts at its own busy_until.
    if (!currentMachine || !currentMachine->tsim) {
        sim_error("tsim in machine is NULL!!!!");
        return 0;
    }
    return currentMachine->tsim->now;
}

void Cache_build_tree(CacheCoreConfig *c, uint32_t n)
{
    // Ways outside the tree get masks that change nothing, so applying them for ways 8 and up
    // leaves the set's bits as they were.
    for (uint32_t w = 0; w < 16; w++) {
        c->tree_set[w] = 0;
        c->tree_keep[w] = 0xFFFF;
    }
    uint32_t depth, leaf;
    // The shapes accepted are 1, 2, 4, 8 and 16 ways with single-way leaves, and 3, 6 and 12 ways
    // with three-way leaves. The largest of both kinds need 15 bits, 12 ways taking 3 node bits
    // and 4 times 3 leaf bits, so a tree fits the set's 16-bit word.
    if (n >= 1 && n <= 16 && (n & (n - 1)) == 0) {
        depth = (uint32_t)Log_2(n);
        leaf = 1;
    } else if (n % 3 == 0 && n <= 12 && ((n / 3) & (n / 3 - 1)) == 0) {
        depth = (uint32_t)Log_2(n / 3);
        leaf = 3;
    } else {
        sim_panic("Cache: no support for %d-way tree LRU.", n);
    }
    // For each way, left collects the bits to set and right the bits to clear on a use, so that
    // each node on its path then points to the other child. Way 5 of 8 has digits 1, 0, 1 through
    // nodes 1, 3 and 6: tree_set becomes 0x04 and tree_keep 0xFFDE, the complement of 0x21.
    for (uint32_t w = 0; w < n; w++) {
        uint32_t g = w / leaf, node = 1;
        uint32_t left = 0, right = 0;
        for (int32_t i = (int32_t)depth - 1; i >= 0; i--) {
            uint32_t digit = (g >> i) & 1;
            if (digit)
                right |= 1u << (node - 1);
            else
                left |= 1u << (node - 1);
            node = 2 * node + digit;
        }
        if (leaf == 3) {
            // The leaf's three pair bits follow the node bits. Using way 0 sets the two bits that
            // put it ahead of ways 1 and 2, way 1 clears the first and sets the third, and way 2
            // clears the second and third. tree_walk reads them in the same layout, so the two
            // must change together.
            uint32_t base = (1u << depth) - 1 + 3 * g;
            switch (w % 3) {
            case 0:
                left |= 3u << base;
                break;
            case 1:
                right |= 1u << base;
                left |= 4u << base;
                break;
            default:
                right |= 6u << base;
                break;
            }
        }
        c->tree_set[w] = (uint16_t)left;
        c->tree_keep[w] = (uint16_t)~right;
    }
    c->tree_depth = (uint8_t)depth;
    c->tree_leaf = (uint8_t)leaf;
}

namespace
{

// The blocks that hold the written chunks' records, each taken when the last is full.
constexpr uint64_t RECORD_BLOCK_BYTES = 1u << 20;

} // namespace

// Blocks form a list with the newest first, and only the newest is handed out from. Records never
// move once handed out, so pointers into a block hold until Cache_core_delete frees the list.
struct CacheRecordBlocks {
    CacheRecordBlocks *next;
    uint64_t used;     // records handed out
    uint64_t capacity; // records the block holds
    CacheLine records[];
};

namespace
{

// Room for `count` records: in the newest block, else in a new one (a block's bytes, or the
// whole array's records when they take less). Only the records written make the host's pages
// resident.
CacheLine *take_records(CacheRecordBlocks *&blocks, uint64_t count, uint64_t array_records)
{
    // When the newest block has too little room left, its remainder is abandoned and a new block
    // is put in front. The records of one request are thus always contiguous.
    if (!blocks || blocks->capacity - blocks->used < count) {
        uint64_t capacity = RECORD_BLOCK_BYTES / sizeof(CacheLine);
        // The order of the two limits matters: a small array does not take a full-sized block, but
        // the block is then raised again to hold at least the chunk asked for.
        if (capacity > array_records) capacity = array_records;
        if (capacity < count) capacity = count;
        auto *block = static_cast<CacheRecordBlocks *>(quarn_malloc(
            sizeof(CacheRecordBlocks) + capacity * sizeof(CacheLine), sizeof(CacheLine), "CacheLine", __FILE__,
            __LINE__));
        if (!block) return nullptr;
        block->next = blocks;
        block->used = 0;
        block->capacity = capacity;
        blocks = block;
    }
    CacheLine *records = blocks->records + blocks->used;
    blocks->used += count;
    return records;
}

// Writes the records of ways [way, way + ways) of sets [first, first + count), in set, way, sector
// order: never filled (tag all ones), their set and way, their slice of the data block,
// everything else zero. The data block is laid out way after way (way w of every set, then way
// w + 1), a way's sectors contiguous: the sets a program touches mostly fill their first ways, so
// their bytes share host pages instead of each set spreading a page's worth of empty ways.
void fill_sets(CacheLine *line, uint64_t first, uint64_t count, uint64_t sets, uint32_t way, uint32_t ways,
               uint32_t sectors, uint8_t *data, uint32_t sector_size)
{
    CacheLine blank{};
    // The tag has to be all ones and not zero because Cache_find_coh_miss accepts lines in state 0
    // on their tag alone: a zero tag would make an unused record match an address whose shifted
    // tag is 0.
    blank.tag = ~0ull;
    // With 128 sets and one 128-byte sector per way, way_stride is 16384, so the bytes of way 2 in
    // set 3 start at 2 * 16384 + 3 * 128 = 33152.
    const uint64_t way_bytes = (uint64_t)sectors * sector_size, way_stride = sets * way_bytes;
    for (uint64_t s = first; s < first + count; s++) {
        blank.set = (uint32_t)s;
        for (uint32_t w = way; w < way + ways; w++) {
            blank.way = (uint16_t)w;
            // An array without a data block keeps the null data pointer of the blank record, which
            // the contents dump checks before it prints bytes.
            uint8_t *way_data = data ? data + w * way_stride + s * way_bytes : nullptr;
            for (uint32_t k = 0; k < sectors; k++, line++) {
                *line = blank;
                if (data) line->data = way_data + (uint64_t)k * sector_size;
            }
        }
    }
}

// Arrays whose records take more than this keep each way in chunks of their own.
constexpr uint64_t WAY_CHUNKS_FROM_BYTES = 32ull << 20;

} // namespace

// One shared record answers reads of chunks that do not exist yet. It must never be written, and
// its set and way are 0 whatever place was asked for, so they say nothing about where the reader
// was looking.
const CacheLine Cache_never_filled = [] {
    CacheLine blank{};
    blank.tag = ~0ull;
    return blank;
}();

CacheCore *Cache_core_new(CacheCoreConfig *config, void *owner, time_domain *domain, uint32_t flags)
{
    // The zeroed allocation matters below: chunk_shift is counted up from 0, and the data block,
    // data banks and classifier stay null unless they are created.
    CacheCore *core = QUARN_ZALLOC(1, CacheCore);
    core->config = config;
    core->domain = domain;
    core->owner = owner;
    // The level travels in bits 2 to 5 of flags, next to the option bits tested below.
    core->level = (flags >> 2) & 0xF;
    core->use_clock = 0;

    // An array of size 0 (a level configured away) has no sets.
    uint64_t sets = config->size ? (uint64_t)config->set_mask + 1 : 0;
    bool dataless = flags & CACHE_CORE_DATALESS;
    if (!dataless && config->size) core->data_block = QUARN_ZALLOC(config->size, uint8_t);
    // The records stay unwritten (and take no memory) until a set of their chunk is used. A chunk
    // holds whole sets, at most 1 KB of records (one set of a large array), so that the sets a
    // program scatters its lines over cost little more than the records they use; an array whose
    // records would take more than WAY_CHUNKS_FROM_BYTES keeps each way in chunks of at most 256
    // bytes, so that a set with one line costs that way's records only.
    uint32_t sectors = config->sectors ? config->sectors : 1;
    uint64_t set_bytes = (uint64_t)config->set_lines * sizeof(CacheLine);
    // A group is the part of a set that shares a chunk: the whole set normally, a single way in a
    // by-way array. In both cases a way's sectors stay in one group, so code holding a way's first
    // record may index the others from it.
    bool by_way = config->assoc > 1 && sets * set_bytes > WAY_CHUNKS_FROM_BYTES;
    core->group_ways = by_way ? 1 : config->assoc;
    core->groups = by_way ? config->assoc : 1;
    core->group_records = core->group_ways * sectors;
    uint64_t unit = (uint64_t)core->group_ways * sectors * sizeof(CacheLine), most = by_way ? 256 : 1024;
    // Doubles the sets per chunk while the chunk stays within the byte limit and within the array.
    // If records took 64 bytes, a 4-way unsectored set would be a unit of 256 bytes and
    // chunk_shift would stop at 2, four sets to a chunk. A unit already above the limit keeps one
    // set per chunk.
    while (unit && (unit << (core->chunk_shift + 1)) <= most && (2ull << core->chunk_shift) <= sets)
        core->chunk_shift++;
    core->set_chunks = sets >> core->chunk_shift;
    // Chunk numbers run through the groups of one run of sets before going on to the next run;
    // place_of, Cache_fill_chunk, Cache_set_written and Cache_for_each_written all rely on this
    // order.
    uint64_t chunks = core->set_chunks * core->groups;
    // An array without sets has one chunk, never written, that no look-up reaches.
    core->chunk_records = QUARN_ZALLOC(chunks ? chunks : 1, CacheLine *);
    // A fresh CacheSet is all zeros (CacheSet_new).
    core->sets = QUARN_ZALLOC(sets, CacheSet);

    bool perfect = config->options & CCORE_PERFECT;
    core->dir_bank_array = banks_new(config->dir_banks, config->dir_ports, config->dir_write_port,
                                     config->dir_latency, config->dir_repeat_rate, perfect);
    if (config->data_banks)
        core->data_bank_array = banks_new(config->data_banks, config->data_ports, config->data_write_port,
                                          config->data_latency, config->data_repeat_rate, perfect);
    // Arrays above level 2 or of size 0 have no classifier. The mark functions pass the pointer on
    // without a test, so the classifier's touch functions get null for them.
    if (core->level <= 2 && config->size)
        core->classifier = CMissClassifier_new(config, (flags & CACHE_CORE_DETECT_COH) != 0);
    return core;
}

void Cache_core_delete(CacheCore *core)
{
    // Null is accepted. The config is read for the bank and set counts and is not freed here, so
    // it must outlive the core.
    if (!core) return;
    CacheCoreConfig *config = core->config;
    if (core->classifier) CMissClassifier_delete(core->classifier);
    for (uint32_t b = 0; b < config->dir_banks; b++)
        bank_cleanup(&core->dir_bank_array[b]);
    QUARN_FREE(core->dir_bank_array);
    if (core->data_bank_array) {
        for (uint32_t b = 0; b < config->data_banks; b++)
            bank_cleanup(&core->data_bank_array[b]);
        QUARN_FREE(core->data_bank_array);
    }
    // Records are freed by block, since a chunk's pointer usually points into the middle of one.
    // The next link is read before its block goes.
    for (CacheRecordBlocks *block = core->record_blocks, *next; block; block = next) {
        next = block->next;
        QUARN_FREE(block);
    }
    QUARN_FREE(core->chunk_records);
    if (core->data_block) QUARN_FREE(core->data_block);
    uint64_t sets = (uint64_t)config->set_mask + 1;
    for (uint64_t s = 0; s < sets; s++)
        CacheSet_delete(&core->sets[s]);
    QUARN_FREE(core->sets);
    QUARN_FREE(core);
}

CacheLine *Cache_fill_chunk(const CacheCore *core, uint64_t chunk)
{
    // Call this only for a chunk that is still null: a second call would point the chunk at fresh
    // blank records and lose the state of the lines in the first ones.
    const CacheCoreConfig *c = core->config;
    uint32_t sectors = c->sectors ? c->sectors : 1;
    uint64_t sets = (uint64_t)c->set_mask + 1;
    uint64_t per_chunk = (uint64_t)core->group_records << core->chunk_shift;
    // Undoes the chunk numbering. With 8 groups and chunk_shift 2, chunk 43 is group 3 of run 5,
    // so it covers sets 20 to 23.
    uint64_t group = chunk % core->groups, first = (chunk / core->groups) << core->chunk_shift;
    // A look-up through a const array may still write a chunk: the blocks are the array's store,
    // not its state.
    CacheLine *records =
        take_records(const_cast<CacheCore *>(core)->record_blocks, per_chunk, sets * c->set_lines);
    fill_sets(records, first, 1ull << core->chunk_shift, sets, (uint32_t)group * core->group_ways, core->group_ways,
              sectors, core->data_block, c->sector_size);
    // Entered only after the records are filled, because a non-null pointer is what tells the
    // readers that the chunk can be used.
    core->chunk_records[chunk] = records;
    return records;
}

namespace
{

// Where record r of a set lives: its chunk's number and its place in the chunk.
struct RecordPlace {
    uint64_t chunk;
    uint64_t offset;
};
inline RecordPlace place_of(const CacheCore *core, uint64_t set, uint32_t r)
{
    // Splits r into group and place in the group, and the set into run and place in the run. With
    // 8 groups of one record and chunk_shift 2, record 3 of set 21 lies in chunk 5 * 8 + 3 = 43 at
    // offset 1.
    uint32_t group_records = core->group_records;
    uint32_t group = r / group_records;
    uint64_t in_chunk = set & ((1ull << core->chunk_shift) - 1);
    return {(set >> core->chunk_shift) * core->groups + group, in_chunk * group_records + r % group_records};
}

} // namespace

CacheLine *Cache_take_record(const CacheCore *core, uint64_t set, uint32_t r)
{
    // The first use of any record writes its whole chunk, neighbouring sets included. The pointer
    // returned may be written through and stays good for the life of the core.
    RecordPlace at = place_of(core, set, r);
    CacheLine *records = core->chunk_records[at.chunk];
    if (!records) records = Cache_fill_chunk(core, at.chunk);
    return records + at.offset;
}

const CacheLine *Cache_peek_record(const CacheCore *core, uint64_t set, uint32_t r)
{
    RecordPlace at = place_of(core, set, r);
    // Reading never creates a chunk, so scans over a large, mostly empty array do not make its
    // records resident.
    const CacheLine *records = core->chunk_records[at.chunk];
    return records ? records + at.offset : &Cache_never_filled;
}

CacheLine *Cache_whole_set_records(const CacheCore *core, uint64_t set)
{
    // Only with a single group are a set's records contiguous, so that one pointer can stand for
    // all of them. By-way arrays stop here rather than let a caller run into another set's
    // records.
    if (core->groups != 1)
        sim_panic("Cache: the records of set %llu lie in %u chunks; read them way by way.", (unsigned long long)set,
                  core->groups);
    return Cache_set_records(core, set);
}

bool Cache_set_written(const CacheCore *core, uint64_t set)
{
    // Answers for the chunk, not the set alone: it is also true when only another set of the same
    // chunk has been used.
    for (uint32_t g = 0; g < core->groups; g++)
        if (core->chunk_records[(set >> core->chunk_shift) * core->groups + g]) return true;
    return false;
}

void Cache_port_init(CachePort *port, uint64_t latency, uint64_t repeat)
{
    port->latency = latency;
    port->repeat = repeat;
    // A port that is busy until tick 0 can start a booking at once.
    port->busy_until = 0;
}

void Cache_port_cleanup(CachePort *) {}

// Unsectored look-ups.

CacheLine *Cache_search_tag(CacheCore *core, uint64_t index, uint64_t tag)
{
    // Both index and tag are given unshifted: index selects the set, and tag is shifted here
    // before the comparison. Lines in states 1 and 2 still count as found.
    CacheSetWays ways = Cache_set_ways(core, index);
    uint64_t t = tag >> core->config->tag_shift;
    for (uint32_t w = 0, n = core->config->assoc; w < n; w++)
        if (const CacheLine &line = ways.peek(w); line.tag == t && line.state != 0) return ways.take(w);
    return nullptr;
}

CacheLine *Cache_search_data(CacheCore *core, uint64_t index, uint64_t tag)
{
    CacheSetWays ways = Cache_set_ways(core, index);
    uint64_t t = tag >> core->config->tag_shift;
    // Stricter than Cache_search_tag: the line must be above state 2, so a match in state 1 or 2
    // is passed over.
    for (uint32_t w = 0, n = core->config->assoc; w < n; w++)
        if (const CacheLine &line = ways.peek(w); line.tag == t && line.state > 2) return ways.take(w);
    return nullptr;
}

CacheLine *Cache_invalidate(CacheCore *core, uint64_t index, uint64_t tag)
{
    CacheLine *line = Cache_search_tag(core, index, tag);
    // Only the state is cleared. The tag stays, which lets Cache_find_coh_miss recognise the line
    // later as one that was here and was lost.
    if (line) line->state = 0;
    return line;
}

CacheLine *Cache_find_coh_miss(CacheCore *core, uint64_t index, uint64_t tag)
{
    CacheSetWays ways = Cache_set_ways(core, index);
    uint64_t t = tag >> core->config->tag_shift;
    for (uint32_t w = 0, n = core->config->assoc; w < n; w++) {
        const CacheLine &line = ways.peek(w);
        // Looks for a line that kept its tag but fell to state 0 or 1. A busy one is left out.
        if (line.tag == t && line.state < 2 && !is_busy(&line)) return ways.take(w);
    }
    return nullptr;
}

int Cache_set_is_full(CacheCore *core, uint64_t address)
{
    CacheSetWays ways = Cache_set_ways(core, address);
    // A busy way in state 0 or 1 still makes the set count as not full, so a 0 here does not
    // promise that Cache_find_victim returns a line.
    for (uint32_t w = 0, n = core->config->assoc; w < n; w++)
        if (ways.peek(w).state < 2) return 0;
    return 1;
}

int Cache_can_purge_set(CacheCore *core, uint64_t address)
{
    CacheSetWays ways = Cache_set_ways(core, address);
    // This is the question to ask before Cache_purge_set, which clears states without looking at
    // the busy bit.
    for (uint32_t w = 0, n = core->config->assoc; w < n; w++)
        if (ways.peek(w).state != 0 && is_busy(&ways.peek(w))) return 0;
    return 1;
}

void Cache_purge_set(CacheCore *core, uint64_t address)
{
    // Unwritten records hold no state already.
    CacheSetWays ways = Cache_set_ways(core, address);
    for (uint32_t r = 0, n = core->config->set_lines; r < n; r++)
        if (ways.peek(r).state != 0) ways.take(r)->state = 0;
}

// Sectored look-ups.

CacheLine *Cache_sector_search(CacheCore *core, uint64_t address)
{
    const CacheCoreConfig *c = core->config;
    CacheSetWays ways = Cache_set_ways(core, address);
    uint64_t t = address >> c->tag_shift;
    for (uint32_t w = 0; w < c->assoc; w++) {
        // The tag and the valid-sector mask live in a way's first record only. That record is
        // returned even when the address falls in another sector, so the caller has to check the
        // sector itself.
        const CacheLine &first = ways.peek(w * c->sectors);
        if (first.tag == t && first.valid_sectors) return ways.take(w * c->sectors);
    }
    return nullptr;
}

void Cache_sector_invalidate(CacheCore *core, uint64_t address)
{
    const CacheCoreConfig *c = core->config;
    CacheSetWays ways = Cache_set_ways(core, address);
    uint64_t t = address >> c->tag_shift;
    // The sector's index in its line from the sector count: the L3 keeps a byte mask in sector_mask.
    uint32_t sector = (uint32_t)(address >> c->sector_shift) & (uint32_t)(c->sectors - 1);
    for (uint32_t w = 0; w < c->assoc; w++) {
        const CacheLine &peeked = ways.peek(w * c->sectors);
        if (peeked.tag != t || !peeked.valid_sectors) continue;
        CacheLine *first = ways.take(w * c->sectors);
        // The sector's own record and its bit in the first record are cleared together. When the
        // last bit goes, Cache_sector_search no longer finds the way and its tag stops mattering.
        first[sector].state = 0;
        first->valid_sectors &= (uint8_t) ~(1u << sector);
    }
}

// Replacement.

void CacheSet_new(CacheSet *set)
{
    // Cache_core_new relies on zeroed memory instead of calling this, so a field that had to start
    // at another value would need a change there too.
    set->bits = 0;
    set->miss_pending = 0;
    set->flag = 0;
}

void CacheSet_delete(CacheSet *) {}

void CacheSet_mark_MRU(CacheSet *set, const CacheCoreConfig *c, uint32_t way, uint32_t side)
{
    // With one or two ways the bits simply hold the last way used, whatever the policy;
    // CacheSet_find_victim then returns the other one.
    if (c->assoc <= 2) {
        set->bits = (uint16_t)way;
        return;
    }
    if (c->replacement == CACHE_REP_TREE_LRU) {
        // Turns each node on the way's path to the other side. From bits 0, using way 5 of 8 gives
        // 0x04, and the next walk ends at way 0.
        set->bits = (uint16_t)((set->bits | c->tree_set[way]) & c->tree_keep[way]);
        return;
    }
    if (c->replacement != CACHE_REP_ZOLT_SPECIAL) return;
    // This layout has tree ways 0 to 7 plus ways 8 and 9. Bit 1 of side picks the half h; bit 0
    // marks the requests that go to ways 8 and 9 when the array is split, and whose last way is
    // remembered when it is not.
    bool split = c->options & CCORE_SPLIT_I_D, semi = c->options & CCORE_SEMI_PRIVATE;
    uint32_t h = (side >> 1) & 1;
    uint32_t field_shift = 8 + 4 * h;
    auto set_field = [&](uint32_t value) {
        set->bits = (uint16_t)((set->bits & ~(0xFu << field_shift)) | (value << field_shift));
    };
    if (way >= 8) {
        if (split) {
            // Bit 7, just above the seven bits of an eight-way tree, remembers which of ways 8 and
            // 9 was used last.
            if (!semi) set->bits = (uint16_t)((set->bits & ~0x80u) | ((way & 1) << 7));
        } else if (!semi || h == (way & 1)) {
            // A field value of 8 or 9 can equal no tree way, so the next victim choice for this
            // half is not diverted.
            set_field(way);
        }
        return;
    }
    set->bits = (uint16_t)((set->bits | c->tree_set[way]) & c->tree_keep[way]);
    // Remembers the tree way this half used last, so that CacheSet_find_victim can spare it. In
    // semi-private mode half h counts only its own four ways, 4h to 4h + 3.
    if ((side & 1) && !split && (!semi || h == (way >> 2))) set_field(way);
}

void CacheSet_mark_LRU(CacheSet *set, const CacheCoreConfig *c, uint32_t way)
{
    if (c->assoc < 3) {
        // CacheSet_find_victim returns 1 minus this bit, which is the given way.
        set->bits = (uint16_t)(1 - way);
        return;
    }
    // The reverse of a use: the path's nodes are turned towards the way. For way 5 of 8, bit 2 is
    // cleared and bits 0 and 5 are set, and the walk then reads 1, 0, 1 and ends at 5.
    if (c->replacement == CACHE_REP_TREE_LRU || c->replacement == CACHE_REP_ZOLT_SPECIAL)
        set->bits = (uint16_t)((set->bits & ~c->tree_set[way]) | (uint16_t)~c->tree_keep[way]);
}

uint32_t CacheSet_find_victim(CacheSet *set, const CacheCoreConfig *c, uint32_t side)
{
    // Only chooses: the bits are unchanged, so asking again without marking a line in between
    // gives the same way, except under the random choice at the end. Busy lines are for the caller
    // to handle.
    if (c->assoc == 1) return 0;
    if (c->assoc == 2) return 1 - (set->bits & 1);
    if (c->replacement == CACHE_REP_TREE_LRU) return tree_walk(set->bits, c->tree_depth, c->tree_leaf, 0);
    if (c->replacement == CACHE_REP_ZOLT_SPECIAL) {
        bool split = c->options & CCORE_SPLIT_I_D, semi = c->options & CCORE_SEMI_PRIVATE;
        uint32_t h = (side >> 1) & 1;
        // Split arrays serve these requests from ways 8 and 9 only: a fixed way per half when
        // semi-private, otherwise the one that bit 7 does not name.
        if ((side & 1) && split) return semi ? 8 + h : 9 - ((set->bits >> 7) & 1);
        uint32_t way = semi ? 4 * h + tree_walk(set->bits, c->tree_depth, 1, 4 * h)
                            : tree_walk(set->bits, c->tree_depth, 1, 0);
        // If the tree points at the way this half remembers, way 8 + h is given up instead. With h
        // = 0, a field of 5 and a walk ending at 5, the victim is way 8.
        if (!split && way == zolt_field(set->bits, h)) return 8 + h;
        return way;
    }
    // Policies that keep no order in the set's bits get a random way. Perfect LRU is settled by
    // stamp in the callers and does not come here from them.
    return (uint32_t)(random() % c->assoc);
}

CacheLine *Cache_find_victim(CacheCore *core, uint64_t index, uint32_t side)
{
    // Three steps: a free way if the options ask for one first, then the policy's choice, then a
    // way round busy lines. A null result means no way can be given up now, and the caller must
    // cope with it.
    const CacheCoreConfig *c = core->config;
    CacheSetWays ways = Cache_set_ways(core, index);
    CacheSet *set = Cache_set_of(core, index);
    uint32_t way = 0;
    bool chosen = false;

    if (c->options & CCORE_RPLC_INV_FIRST) {
        if (c->replacement != CACHE_REP_ZOLT_SPECIAL) {
            if (CacheLine *line = first_free_way(ways, 0, c->assoc)) return line;
        } else {
            bool split = c->options & CCORE_SPLIT_I_D, semi = c->options & CCORE_SEMI_PRIVATE;
            uint32_t h = (side >> 1) & 1;
            uint32_t tree_ways = 1u << c->tree_depth;
            if (split && (side & 1)) {
                // Only the way named by bit 7 has to be checked for being free: the other of the
                // pair is what CacheSet_find_victim returns next in any case.
                if (!semi)
                    if (CacheLine *line = first_free_way(ways, 8 + ((set->bits >> 7) & 1), 1)) return line;
                way = CacheSet_find_victim(set, c, side);
                chosen = true;
            } else {
                if (!split)
                    if (CacheLine *line = first_free_way(ways, 8 + h, 1)) return line;
                // Semi-private arrays search only the half's own tree ways, starting at 4h;
                // otherwise the search covers the whole tree.
                if (CacheLine *line = first_free_way(ways, semi ? 4 * h : 0, tree_ways)) return line;
            }
        }
    }
    if (!chosen) {
        if (c->replacement == CACHE_REP_PERFECT_LRU) {
            bool second_mru = c->options & CCORE_HAS_SECOND_MRU;
            way = 0;
            // The oldest stamp wins, and a tie keeps the lower way. Once the candidate carries the
            // second-MRU mark, unmarked ways can no longer replace it, however old: with way 0
            // marked at stamp 9 and way 1 unmarked at stamp 4, way 0 stays.
            uint8_t mark = ways.peek(0).busy & CLINE_SECOND_MRU;
            for (uint32_t w = 1; w < c->assoc; w++) {
                if (second_mru && mark && !(ways.peek(w).busy & CLINE_SECOND_MRU)) continue;
                if (ways.peek(w).stamp < ways.peek(way).stamp) {
                    way = w;
                    mark = ways.peek(w).busy & CLINE_SECOND_MRU;
                }
            }
        } else {
            way = CacheSet_find_victim(set, c, side);
        }
    }
    if (!is_busy(&ways.peek(way))) return ways.take(way);
    if (!(c->options & CCORE_RPLC_TRY_ALL)) return nullptr;
    // Goes once round the other ways from the one after the choice: for way 6 of 8 the order is 7,
    // 0, 1 up to 5. Null is left for a set whose ways are all busy.
    for (uint32_t k = 1, w = way; k < c->assoc; k++) {
        if (++w == c->assoc) w = 0;
        if (!is_busy(&ways.peek(w))) return ways.take(w);
    }
    return nullptr;
}

CacheLine *Cache_sector_find_victim(CacheCore *core, uint64_t address, int *hit)
{
    const CacheCoreConfig *c = core->config;
    CacheSetWays ways = Cache_set_ways(core, address);
    uint64_t t = address >> c->tag_shift;
    *hit = 0;
    // A way that already holds the line is returned first, with hit set, so that a new sector
    // joins it and the line does not get a second way.
    for (uint32_t w = 0; w < c->assoc; w++) {
        const CacheLine &first = ways.peek(w * c->sectors);
        if (first.tag == t && first.valid_sectors) {
            *hit = 1;
            return ways.take(w * c->sectors);
        }
    }
    if (c->options & CCORE_RPLC_INV_FIRST) {
        for (uint32_t w = 0; w < c->assoc; w++) {
            const CacheLine &first = ways.peek(w * c->sectors);
            // A way is free here when none of its sectors is valid, judged like its busy bit from
            // the first record.
            if (!first.valid_sectors && !is_busy(&first)) return ways.take(w * c->sectors);
        }
    }
    uint32_t way;
    if (c->replacement == CACHE_REP_PERFECT_LRU) {
        way = 0;
        for (uint32_t i = 1; i < c->assoc; i++)
            if (ways.peek(i).stamp < ways.peek(way).stamp) way = i;
    } else {
        // The sectored path does not know the requesting side and always asks as side 0.
        way = CacheSet_find_victim(Cache_set_of(core, address), c, 0);
    }
    if (!is_busy(&ways.peek(way * c->sectors))) return ways.take(way * c->sectors);
    if (!(c->options & CCORE_RPLC_TRY_ALL)) return nullptr;
    for (uint32_t k = 1; k < c->assoc; k++) {
        uint32_t r = ((way + k) & (c->assoc - 1)) * c->sectors;
        if (!is_busy(&ways.peek(r))) return ways.take(r);
    }
    return nullptr;
}

CacheLine *Cache_find_victim_for_snarf(CacheCore *core, uint64_t address, int option)
{
    // Option 0 is the ordinary choice. The others take a free way first, searching from the
    // highest way down, and only then displace a line according to its state.
    if (option == 0) return Cache_find_victim(core, address, 0);
    const CacheCoreConfig *c = core->config;
    CacheSetWays ways = Cache_set_ways(core, address);
    for (int32_t w = (int32_t)c->assoc - 1; w >= 0; w--)
        if (ways.peek(w).state < 2 && !is_busy(&ways.peek(w))) return ways.take(w);
    if (option < 1 || option > 4) return nullptr;
    // Reached only when no free way was found, so an array with another policy can pass through
    // here unnoticed until a set fills up.
    if (c->replacement != CACHE_REP_PERFECT_LRU)
        sim_panic("Cache_find_victim_for_snarf: works only with perfect LRU.");
    // Takes the first suitable line from the highest way down, without comparing stamps. Option 1
    // spares states 7, 8, 9 and 11, option 2 wants state 3, option 3 takes any line that is not
    // busy, and option 4 wants state 10.
    for (int32_t w = (int32_t)c->assoc - 1; w >= 0; w--) {
        const CacheLine *line = &ways.peek(w);
        if (is_busy(line)) continue;
        uint8_t s = line->state;
        bool chosen = false;
        switch (option) {
        case 1:
            chosen = s != 7 && s != 8 && s != 9 && s != 11;
            break;
        case 2:
            chosen = s == 3;
            break;
        case 3:
            chosen = true;
            break;
        default:
            chosen = s == 10;
            break;
        }
        if (chosen) return ways.take(w);
    }
    return nullptr;
}

void Cache_mark_used(CacheCore *core, CacheLine *line)
{
    const CacheCoreConfig *c = core->config;
    // The clock is raised before it is copied, so a used line's stamp is at least 1 and stays
    // newer than the 0 of an unused or demoted one. Under FIFO a use leaves the order alone.
    if (c->replacement == CACHE_REP_PERFECT_LRU)
        line->stamp = ++core->use_clock;
    else if (c->replacement != CACHE_REP_FIFO)
        CacheSet_mark_MRU(&core->sets[line->set], c, line->way, 0);
    CMissClassifier_touch(core->classifier, line_address(core, line), 0);
}

void Cache_mark_used_or_victim(CacheCore *core, CacheLine *line, uint32_t side, int make_victim)
{
    const CacheCoreConfig *c = core->config;
    if (c->replacement != CACHE_REP_FIFO) {
        // A stamp of 0 is older than any the clock hands out, so the line becomes the next
        // candidate by age. FIFO ignores the request, but the classifier is told of the access all
        // the same.
        if (make_victim) {
            if (c->replacement == CACHE_REP_PERFECT_LRU)
                line->stamp = 0;
            else
                CacheSet_mark_LRU(&core->sets[line->set], c, line->way);
        } else if (c->replacement == CACHE_REP_PERFECT_LRU) {
            line->stamp = ++core->use_clock;
        } else {
            CacheSet_mark_MRU(&core->sets[line->set], c, line->way, side);
        }
    }
    CMissClassifier_touch(core->classifier, line_address(core, line), side);
}

int Cache_mark_installed(CacheCore *core, CacheLine *line, int skip, uint32_t side)
{
    const CacheCoreConfig *c = core->config;
    // With skip set the new line keeps its place in the order; the classifier still records the
    // touch and its answer is returned. Unlike the use marks, FIFO is not left out here: in a
    // two-way set the bit then holds the last installed way, and the victim is the older one.
    if (!skip) {
        if (c->replacement == CACHE_REP_PERFECT_LRU)
            line->stamp = ++core->use_clock;
        else
            CacheSet_mark_MRU(&core->sets[line->set], c, line->way, side);
    }
    return CMissClassifier_first_touch(core->classifier, line_address(core, line), side);
}

// Ports.

CachePortBooking Cache_port_read_nodelay(CachePort *port, time_domain *)
{
    uint64_t now = Cache_now();
    // A booking starts now or when the port frees, whichever is later. At tick 100 with the port
    // busy until 104 and a repeat of 2, it starts at 104 and holds the port until 106. Latency is
    // not included and nobody is delayed; both are left to the caller.
    uint64_t start = port->busy_until > now ? port->busy_until : now;
    port->busy_until = start + port->repeat;
    return {start, port->busy_until};
}

uint64_t Cache_port_write_nodelay(CacheBank *bank, int n, time_domain *)
{
    uint64_t now = Cache_now();
    // A dedicated write port takes the write alone, whatever n says, and leaves the read ports
    // untouched.
    if (bank->write) {
        uint64_t start = bank->write->busy_until > now ? bank->write->busy_until : now;
        bank->write->busy_until = start + bank->write->repeat;
        return start;
    }
    if (!bank->first) return now;
    // Never more ports than the bank has.
    int ports = (int)(bank->last - bank->first) + 1;
    if (n > ports) n = ports;
    // Without a write port, n read ports are held together, so the write starts when the last of
    // them is free. At tick 50, with two ports busy until 40 and 56 and a repeat of 4, it starts
    // at 56 and both stay busy until 60.
    uint64_t start = now;
    for (int p = 0; p < n; p++)
        if (bank->first[p].busy_until > start) start = bank->first[p].busy_until;
    for (int p = 0; p < n; p++)
        bank->first[p].busy_until = start + bank->last->repeat;
    return start;
}

namespace
{

CachePort *snoop_port(CacheCore *core, uint64_t address)
{
    const CacheCoreConfig *c = core->config;
    // The bank comes from the address bits above bank_shift, with a mask that fits bank counts
    // that are powers of two. Snoops use the bank's last port, which is null when the bank has
    // none.
    uint32_t bank = (uint32_t)(address >> c->bank_shift) & (uint32_t)(c->dir_banks - 1);
    return core->dir_bank_array[bank].last;
}

} // namespace

int Cache_port_snoop_nodelay(CacheCore *core, uint64_t address, uint64_t max_wait, uint64_t *tick)
{
    uint64_t now = Cache_now();
    CachePort *port = snoop_port(core, address);
    if (!port) {
        *tick = now;
        return 1;
    }
    // The first test keeps the unsigned subtraction from wrapping when the port is already free. A
    // refusal books nothing and reports when the port frees: at tick 100 with the port busy until
    // 110, a max_wait of 8 is refused with tick 110, while 10 is accepted.
    if (port->busy_until > now && port->busy_until - now > max_wait) {
        *tick = port->busy_until;
        return 0;
    }
    uint64_t start = port->busy_until > now ? port->busy_until : now;
    port->busy_until = start + port->repeat;
    *tick = start;
    return 1;
}

int Cache_port_snoop(CacheCore *core, uint64_t address, uint64_t max_wait, uint64_t *wait)
{
    uint64_t now = Cache_now();
    uint64_t start;
    // On refusal the tick is turned into a distance from now, which the caller can wait before
    // trying again.
    if (!Cache_port_snoop_nodelay(core, address, max_wait, &start)) {
        *wait = start - now;
        return 0;
    }
    CachePort *port = snoop_port(core, address);
    *wait = 0;
    // The port is booked before the delay, so other requests that arrive meanwhile queue behind
    // this one.
    current_delay_to_tick(start + (port ? port->latency : 0));
    return 1;
}

int Cache_port_busy(CacheCore *core)
{
    uint64_t now = Cache_now();
    const CacheCoreConfig *c = core->config;
    // A port that frees exactly at this tick still counts as busy, although a booking could start
    // on it at once. Write ports are not looked at.
    auto busy = [now](CacheBank *banks, uint32_t count) {
        for (uint32_t b = 0; b < count; b++)
            if (banks[b].first)
                for (CachePort *p = banks[b].first; p <= banks[b].last; p++)
                    if (p->busy_until >= now) return true;
        return false;
    };
    if (busy(core->dir_bank_array, c->dir_banks)) return 1;
    if (core->data_bank_array && busy(core->data_bank_array, c->data_banks)) return 1;
    return 0;
}

// Slice hash.

uint32_t Cache_pa2slice_idx(uint64_t address, uint32_t line_shift, uint32_t base)
{
    static const uint8_t S[32] = {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 1, 0, 1, 2, 0,
                                  0, 1, 2, 2, 0, 1, 2, 0, 0, 1, 2, 1, 0, 1, 2, 0};
    // Takes 20 bits from one above the line number's lowest bit, modulo 3: with line_shift 7,
    // address 0x500 gives 5 and slice 2.
    if (base == 1) return (uint32_t)(((address >> (line_shift + 1)) & 0xfffff) % 3);
    // Otherwise the low five bits of the line number are shifted round by a table value picked by
    // five higher address bits. With line_shift 7, address 0x280 gives r = 5 and k = S[0] = 0, so
    // slice 9 % 3 = 0.
    uint32_t r = (uint32_t)(address >> line_shift) & 31;
    uint32_t k = S[(address >> (line_shift + 9)) & 31];
    return (r + 4 - k) % 3; // (r + 1 - k) mod 3, kept non-negative
}

void Cache_for_each_written(const CacheCore *core, const std::function<void(uint64_t, CacheLine *)> &visit)
{
    // The number given to visit is the record's place in set, way, sector order and does not
    // depend on the chunk layout: set 2 of 8 records, group 3 of one record gives 19. By-way
    // arrays are not visited in rising order of it, and records of a written chunk are visited
    // even if they never held a line.
    const CacheCoreConfig *c = core->config;
    uint64_t sets = c->size ? (uint64_t)c->set_mask + 1 : 0;
    const uint64_t set_lines = c->set_lines, group_records = core->group_records;
    // By chunk and group first: the records of a large cache are mostly never written, and a
    // chunk that was not allocated is passed over whole.
    for (uint64_t chunk = 0; chunk < (sets >> core->chunk_shift); chunk++) {
        for (uint64_t g = 0; g < core->groups; g++) {
            CacheLine *records = core->chunk_records[chunk * core->groups + g];
            if (!records) continue;
            for (uint64_t k = 0; k < (1ull << core->chunk_shift); k++) {
                uint64_t set = (chunk << core->chunk_shift) + k;
                CacheLine *group = records + k * group_records;
                for (uint64_t r = 0; r < group_records; r++)
                    visit(set * set_lines + g * group_records + r, &group[r]);
            }
        }
    }
}

// Both leave unwritten records as they are: those hold no state, no sectors and no mark.
void Cache_flush_all(CacheCore *core)
{
    // Drops the contents without writing any data back. Tags, stamps, busy bits and the sets'
    // replacement bits stay as they are.
    Cache_for_each_written(core, [](uint64_t, CacheLine *line) {
        line->state = 0;
        line->valid_sectors = 0;
    });
}

void Cache_clear_all_pref_bit(CacheCore *core)
{
    Cache_for_each_written(core, [](uint64_t, CacheLine *line) { line->prefetched = 0; });
}

// Dumps.

void Cache_core_dump(int level, CacheCore *core)
{
    const CacheCoreConfig *c = core->config;
    for (uint32_t b = 0; b < c->dir_banks; b++) {
        Dump_print(level, "dir_port:bank-%d: ", b);
        for (uint32_t p = 0; p < c->dir_ports; p++)
            Dump_print(0, "%ld, ", (long)core->dir_bank_array[b].ports[p].busy_until);
        Dump_print(0, "\n");
    }
    // The data banks are dumped only when the config gave the core any; otherwise data_bank_array
    // is null.
    if (c->data_ports && c->data_banks && core->data_bank_array) {
        for (uint32_t b = 0; b < c->data_banks; b++) {
            Dump_print(level, "data_port:ban-%d: ", b);
            for (uint32_t p = 0; p < c->data_ports; p++)
                Dump_print(0, "%ld, ", (long)core->data_bank_array[b].ports[p].busy_until);
            Dump_print(0, "\n");
        }
    }
}

void Cache_core_dump_contents(GenericMachine *machine, CacheCore *core, int with_data, int from_memory)
{
    const CacheCoreConfig *c = core->config;
    uint64_t sets = (uint64_t)c->set_mask + 1;
    for (uint64_t i = 0; i < sets; i++) {
        CacheSetWays ways(core, i);
        for (uint32_t j = 0; j < c->set_lines; j++) {
            CacheLine *line = ways.take(j);
            // A record never filled has an all-ones tag, so with a tag_shift of 7 it shows as
            // 0xFFFFFFFFFFFFFF80.
            uint64_t address = line_address(core, line);
            Dump_print(0, " %d-%d: %s, 0x%016lX, 0x%016lX\n", (int)i, (int)j, line_state_name(line->state),
                       (unsigned long)line->line_ea, (unsigned long)address);
            if (!with_data) continue;
            // A record holds sector_size bytes of the data block (the whole line when unsectored).
            uint32_t length = from_memory ? c->line_size : c->sector_size;
            // The bytes come either from the machine's memory at the line's address or from the
            // cache's own copy. Either can be null, for an address outside memory or an array
            // without data, and then only the state line is printed.
            const uint8_t *bytes = from_memory ? memory_bytes(machine, address, length) : line->data;
            if (!bytes) continue;
            Dump_print(0, "  ");
            for (uint32_t b = 0; b < length; b++) {
                Dump_print(0, "%2.2x", bytes[b]);
                if ((b + 1) % 8 == 0) Dump_print(0, " ");
                // Rows hold 32 bytes, and the last full row ends without the indent of a next one.
                // A length of 48 breaks once here and gets its final newline from the test after
                // the loop.
                if ((b + 1) % 32 == 0) Dump_print(0, b + 1 < length ? "\n  " : "\n");
            }
            if (length % 32) Dump_print(0, "\n");
        }
    }
}
