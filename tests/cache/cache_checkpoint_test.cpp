// The cache-state checkpoint file: the set records of one array (text, packing, what a restore
// keeps, malformed records), and whole hierarchies written and read back through the
// "checkpoint" and "restart" commands.
#include <gtest/gtest.h>
#include <tcl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cache/cache_checkpoint.h"
#include "cache/coherence.h"
#include "cache/cache_services.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l4cache.h"
#include "cache_fixture.h"
#include "command/cache_checkpoint_commands.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "fabric/bus.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "l3_rig.h"
#include "mmu/hooks/cache_data_path.h"
#include "support/sink_capture.h"
#include "support/file_text.h"

namespace
{

constexpr uint64_t BUFFER = 0x200000;

// A compressed file's text, and a text written compressed.
std::string gunzipped(const char *path)
{
    std::string text;
    gzFile in = gzopen(path, "rb");
    char buffer[65536];
    int n;
    while (in && (n = gzread(in, buffer, sizeof buffer)) > 0)
        text.append(buffer, (size_t)n);
    if (in) gzclose(in);
    return text;
}
void write_gzipped(const char *path, const std::string &text)
{
    gzFile out = gzopen(path, "wb");
    ASSERT_NE(out, nullptr);
    if (!text.empty()) {
        ASSERT_EQ(gzwrite(out, text.data(), (unsigned)text.size()), (int)text.size());
    }
    ASSERT_EQ(gzclose(out), Z_OK);
}

// An array built from a configuration it owns.
struct Array {
    explicit Array(const CacheCoreConfig &c, bool dataless) : config(c)
    {
        core = Cache_core_new(&config, nullptr, nullptr,
                              (dataless ? CACHE_CORE_DATALESS : 0u) | CACHE_CORE_LEVEL(3));
    }
    ~Array() { Cache_core_delete(core); }
    Array(const Array &) = delete;
    Array &operator=(const Array &) = delete;
    CacheLine *line(uint64_t set, uint32_t way) { return Cache_set_records(core, set) + way; }

    CacheCoreConfig config;
    CacheCore *core;
};

// The checkpoint of an array as text.
std::string checkpoint_text(CacheCore *core, int dataless)
{
    char *bytes = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&bytes, &size);
    Cache_core_checkpoint(core, dataless, f);
    fclose(f);
    std::string text(bytes, size);
    free(bytes);
    return text;
}

// Restores an array from text; the number of sets read.
uint64_t restart_text(CacheCore *core, int dataless, const std::string &text)
{
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
    if (text.empty()) f = fopen("/dev/null", "rb");
    uint64_t sets = Cache_core_restart(core, dataless, f);
    fclose(f);
    return sets;
}

// The fields a set record carries, as one comparable text.
std::string set_fields(Array &a, uint64_t i)
{
    std::ostringstream s;
    s << a.core->sets[i].bits << '/' << (int)a.core->sets[i].flag << ':';
    for (uint32_t w = 0; w < a.config.assoc; w++) {
        const CacheLine *l = a.line(i, w);
        s << ' ' << (int)l->state << ',' << (int)(l->busy & 0xC7) << ',' << l->tag << ',' << l->line_ea << ','
          << (int)l->prefetched << ',' << (int)l->pref_aux << ',' << (int)l->valid_sectors << ','
          << l->pref_addr << ',' << l->stamp;
        if (l->data) s << ',' << std::string((const char *)l->data, a.config.line_size);
    }
    return s.str();
}

std::string saved_fields(Array &a)
{
    std::string all;
    for (uint64_t i = 0; i < Cache_core_checkpoint_sets(a.core); i++)
        all += set_fields(a, i) + "\n";
    return all;
}

// Every saved field of every way given a distinct value; the line bytes run through every byte
// value, newline and comma included.
void scribble(Array &a, uint32_t seed)
{
    uint64_t sets = Cache_core_checkpoint_sets(a.core);
    for (uint64_t i = 0; i < sets; i++) {
        a.core->sets[i].bits = (uint16_t)(seed * 7 + i);
        a.core->sets[i].flag = (uint8_t)(i & 1);
        for (uint32_t w = 0; w < a.config.assoc; w++) {
            uint32_t k = seed + (uint32_t)i * 16 + w;
            CacheLine *l = a.line(i, w);
            l->state = (uint8_t)(k % 12);
            l->busy = (uint8_t)(k * 37);
            // A tag of this set, as the arrays hold them (the restore checks it).
            const CacheCoreConfig *c = a.core->config;
            l->tag = ((0xABC00000ull + k) * ((uint64_t)c->set_mask + 1) + i)
                     << (c->index_shift - c->tag_shift);
            l->line_ea = (0xC000000000000000ull | k) << 7;
            l->prefetched = (uint8_t)(k % 3);
            l->pref_aux = (uint8_t)(k % 5);
            l->valid_sectors = (uint8_t)(k * 11);
            l->pref_addr = k & 1 ? ~0ull : k;
            l->stamp = 0xFFFFFFF0u + k % 16;
            for (uint32_t b = 0; l->data && b < a.config.line_size; b++)
                l->data[b] = (uint8_t)(k * 3 + b * 5);
        }
    }
}

// Sets whose records were never written are saved as written ones would be, without writing them.
TEST(CacheCheckpointArray, UnwrittenSetsSaveAsWrittenOnes)
{
    for (bool dataless : {true, false}) {
        Array fresh(array_config(1024, 4, CACHE_REP_TREE_LRU), dataless);
        Array touched(fresh.config, dataless);
        for (uint64_t s = 0; s < 1024; s++)
            touched.line(s, 0);
        std::string text = checkpoint_text(fresh.core, dataless);
        EXPECT_EQ(text, checkpoint_text(touched.core, dataless)) << dataless;
        EXPECT_FALSE(Cache_set_written(fresh.core, 0));
        EXPECT_FALSE(Cache_set_written(fresh.core, 1023));
    }
}

TEST(CacheCheckpointArray, SetRecordsAreTheWrittenText)
{
    Array a(array_config(2, 2, CACHE_REP_TREE_LRU), true);
    a.core->sets[0].bits = 5;
    a.core->sets[0].flag = 1;
    a.core->sets[0].miss_pending = 1; // working state: not saved
    CacheLine *l = a.line(0, 0);
    l->state = 9;
    l->busy = 0x4F; // bits 0-2 and 6 saved, bit 3 not
    l->tag = 0x1234;
    l->line_ea = 0xC00000000091A00ull;
    l->prefetched = 1;
    l->pref_aux = 2;
    l->valid_sectors = 1;
    l->pref_addr = ~0ull;
    l->stamp = 77;
    EXPECT_EQ(checkpoint_text(a.core, 1),
              "5,1,2327,0x1234,0xC00000000091A00,16908289,0xFFFFFFFFFFFFFFFF,77,"
              "0,0xFFFFFFFFFFFFFFFF,0x0,0,0x0,0,\n"
              "0,0,0,0xFFFFFFFFFFFFFFFF,0x0,0,0x0,0,0,0xFFFFFFFFFFFFFFFF,0x0,0,0x0,0,\n");

    // Read back into a fresh array whose line has flag bit 4 and whose set has a pending miss:
    // both stay, everything saved comes back.
    Array b(a.config, true);
    b.line(0, 0)->busy = 0x10;
    b.core->sets[0].miss_pending = 3;
    EXPECT_EQ(restart_text(b.core, 1, checkpoint_text(a.core, 1)), 2u);
    EXPECT_EQ(b.line(0, 0)->busy, 0x57);
    EXPECT_EQ(b.core->sets[0].miss_pending, 3);
    l->busy = 0x47;
    EXPECT_EQ(saved_fields(b), saved_fields(a));
}

// Line bytes are counted, not scanned: bytes holding newlines, commas and digits come back, and
// every way is followed by exactly a line's worth of them.
TEST(CacheCheckpointArray, LineBytesOfEveryValueRoundTrip)
{
    Array a(array_config(8, 4, CACHE_REP_PERFECT_LRU), false);
    scribble(a, 3);
    std::string text = checkpoint_text(a.core, 0);
    EXPECT_EQ(text.size() - checkpoint_text(a.core, 1).size(), 8u * 4 * 128);
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 8); // more than the records' own
    Array b(a.config, false);
    EXPECT_EQ(restart_text(b.core, 0, text), 8u);
    EXPECT_EQ(saved_fields(b), saved_fields(a));
    EXPECT_EQ(memcmp(b.core->data_block, a.core->data_block, 8 * 4 * 128), 0);
}

// A record that does not convert stops the restore at its set: the sets before it are restored,
// the failing set and the later ones keep what they held.
TEST(CacheCheckpointArray, MalformedRecordsStopAtTheirSet)
{
    const CacheCoreConfig config = array_config(4, 2, CACHE_REP_TREE_LRU);
    Array plain(config, true), full(config, false);
    scribble(plain, 1);
    scribble(full, 1);
    const std::string good = checkpoint_text(plain.core, 1), with_data = checkpoint_text(full.core, 0);
    // Set 2's record, and its second way's state word after the set's 2 and the first way's 6 fields.
    size_t set2 = good.find('\n', good.find('\n') + 1) + 1;
    size_t way1 = set2;
    for (int commas = 0; commas < 8; way1++)
        commas += good[way1] == ',';
    const std::string head = good.substr(0, set2), at_way1 = good.substr(0, way1);
    auto after = [&](size_t at) { return good.substr(good.find(',', at) + 1); };
    // The second way's tag, its digits behind "0x" padded with leading zeros to `digits` in all.
    const size_t tag = good.find(',', way1) + 3;
    const size_t tag_digits = good.find(',', tag) - tag;
    auto padded_tag = [&](size_t digits) {
        return good.substr(0, tag) + std::string(digits - tag_digits, '0') + good.substr(tag);
    };

    struct Case {
        const char *what;
        std::string text;
        int dataless;
        uint64_t sets; // read in full
    } cases[] = {
        {"whole", good, 1, 4},
        {"whole with data", with_data, 0, 4},
        {"empty", "", 1, 0},
        {"cut inside line bytes", with_data.substr(0, with_data.size() - 40), 0, 3},
        {"cut after a number", good.substr(0, set2 + 3), 1, 2},
        {"state 12", at_way1 + "3072," + after(way1), 1, 2},
        {"state 11 with a foreign bit", at_way1 + "2824," + after(way1), 1, 2},
        {"negative", head + "-" + good.substr(set2), 1, 2},
        {"no comma", at_way1 + "5;" + after(way1), 1, 2},
        {"tag of 17 digits", at_way1 + "5,0x10000000000000000," + after(way1 + 2), 1, 2},
        {"tag without digits", at_way1 + "5,0x," + after(way1 + 2), 1, 2},
        // The writer writes no leading zeros: a field of up to 32 digits is read, a longer run of
        // zeros is refused.
        {"tag of 32 digits, leading zeros", padded_tag(32), 1, 4},
        {"tag of 33 digits, leading zeros", padded_tag(33), 1, 2},
        {"tag behind a million zeros", padded_tag(1 << 20), 1, 2},
        {"set field above 16 bits", head + "65536," + after(set2), 1, 2},
        {"data-less file read as one with data", good, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Array &source = c.dataless ? plain : full;
        Array target(config, c.dataless), before(config, c.dataless);
        scribble(target, 50);
        scribble(before, 50);
        EXPECT_EQ(restart_text(target.core, c.dataless, c.text), c.sets);
        for (uint64_t set = 0; set < 4; set++)
            EXPECT_EQ(set_fields(target, set), set_fields(set < c.sets ? source : before, set))
                << "set " << set;
    }
}

// Well-formed records of sets the arrays cannot hold are refused at their set: a tag held twice
// in a set, or a line in a set its address does not select. Lines without data are not lines.
TEST(CacheCheckpointArray, InconsistentSetsAreRefused)
{
    const CacheCoreConfig config = array_config(4, 2, CACHE_REP_TREE_LRU);
    struct Case {
        const char *what;
        std::function<void(Array &)> spoil;
        uint64_t sets;
    } cases[] = {
        {"a tag twice in a set",
         [](Array &a) {
             a.line(2, 1)->tag = a.line(2, 0)->tag;
             a.line(2, 0)->state = CSTATE_S;
             a.line(2, 1)->state = CSTATE_M;
         },
         2},
        {"a line of another set",
         [](Array &a) {
             a.line(2, 0)->tag = a.line(1, 0)->tag;
             a.line(2, 0)->line_ea = a.line(1, 0)->tag << a.config.tag_shift;
             a.line(2, 0)->state = CSTATE_Me;
         },
         2},
        {"a tag twice without data",
         [](Array &a) {
             a.line(2, 1)->tag = a.line(2, 0)->tag;
             a.line(2, 0)->state = CSTATE_I;
             a.line(2, 1)->state = CSTATE_Ig;
         },
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Array source(config, true), target(config, true);
        scribble(source, 1);
        c.spoil(source);
        EXPECT_EQ(restart_text(target.core, 1, checkpoint_text(source.core, 1)), c.sets);
    }
}

// Every way of a set as one never filled: the fields an unwritten way reads as, its bytes zeros.
void empty_set(Array &a, uint64_t set)
{
    const CacheLine &never = Cache_never_filled;
    for (uint32_t w = 0; w < a.config.assoc; w++) {
        CacheLine *l = a.line(set, w);
        l->state = never.state;
        l->busy = never.busy;
        l->tag = never.tag;
        l->line_ea = never.line_ea;
        l->prefetched = never.prefetched;
        l->pref_aux = never.pref_aux;
        l->valid_sectors = never.valid_sectors;
        l->pref_addr = never.pref_addr;
        l->stamp = never.stamp;
        if (l->data) memset(l->data, 0, a.config.line_size);
    }
}

// A compressed file writes a run of sets that hold nothing as one line "*count,bits,flag,": read
// into an array that holds lines there, it restores what the run's records would. A run that does
// not convert, is empty or reaches past the array's last set stops the restore at its first set.
TEST(CacheCheckpointArray, RunsOfEmptySetsReadAsTheirRecords)
{
    const CacheCoreConfig config = array_config(8, 2, CACHE_REP_TREE_LRU);
    Array source(config, true);
    scribble(source, 1);
    // Sets 2-4 and 7 hold nothing; 2-4 share their fields, 7's differ.
    for (uint64_t set : {2, 3, 4, 7}) {
        empty_set(source, set);
        source.core->sets[set].bits = set == 7 ? 0 : 9;
        source.core->sets[set].flag = set == 7 ? 0 : 1;
    }
    // The plain records, one a line (the array holds no line bytes).
    const std::string plain = checkpoint_text(source.core, 1);
    std::vector<std::string> records;
    for (size_t at = 0, end; at < plain.size(); at = end + 1) {
        end = plain.find('\n', at);
        records.push_back(plain.substr(at, end + 1 - at));
    }
    ASSERT_EQ(records.size(), 8u);
    auto join = [&](size_t from, size_t to) {
        std::string text;
        for (size_t k = from; k < to; k++)
            text += records[k];
        return text;
    };
    const std::string runs = join(0, 2) + "*3,9,1,\n" + join(5, 7) + "*1,0,0,";
    Array fresh(config, true);
    struct Case {
        const char *what;
        std::string text;
        uint64_t sets; // read in full
        Array *expected;
    } cases[] = {
        {"records and runs", runs, 8, &source},
        {"the runs as records", plain, 8, &source},
        {"one run of every set", "*8,0,0,\n", 8, &fresh},
        {"runs one set long", "*1,0,0,*1,0,0,\n*6,0,0,", 8, &fresh},
        {"a run of no set", join(0, 2) + "*0,9,1,\n" + join(2, 8), 2, &source},
        {"a run past the last set", join(0, 2) + "*7,9,1,\n", 2, &source},
        {"a run without its fields", join(0, 2) + "*3,9,\n" + join(5, 8), 2, &source},
        {"a run's field above 16 bits", join(0, 2) + "*3,65536,1,\n" + join(5, 8), 2, &source},
        {"a run without a count", join(0, 2) + "*,9,1,\n" + join(5, 8), 2, &source},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Array target(config, true), before(config, true);
        scribble(target, 50);
        scribble(before, 50);
        EXPECT_EQ(restart_text(target.core, 1, c.text), c.sets);
        for (uint64_t set = 0; set < 8; set++)
            EXPECT_EQ(set_fields(target, set), set_fields(set < c.sets ? *c.expected : before, set))
                << "set " << set;
    }
}

// ---- whole hierarchies through the commands ----

// The bus, memory unit and L4 callbacks, registered as the start-up registers them.
struct NestRegistration {
    NestRegistration() { Callbacks_register_l4cache(); }
    ~NestRegistration() { Callback_Clear_function("L4Cache"); }
    BusRegistration bus;
};

CacheRig::Keys nest_keys(CacheRig::Keys extra)
{
    CacheRig::Keys all{
        {"cache/prefetch", "OFF"},       {"memory_size", "67108864"},     {"cache/l2/size", "64K"},
        {"cache/l2/num_slices", "1"},    {"cache/l2/associativity", "8"}, {"cache/l2/rep_mode", "TREE_LRU"},
        {"cache/l3s_per_chip", "1"},     {"cache/l3/size", "256K"},       {"cache/l3/num_slices", "1"},
        {"cache/l3/associativity", "8"}, {"cache/l4s_per_chip", "1"},     {"cache/l4/num_slices", "2"},
        {"cache/l4/size", "1M"},         {"cache/l4/associativity", "8"}, {"cache/l2_dataless", "false"}};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// A machine with L2, L3 and L4 on its bus (its hierarchy not built until a cached mode or a
// restore), and a "cache" table holding the two commands, dispatched with the machine selected.
struct Nest {
    explicit Nest(const CacheRig::Keys &extra = {}) : rig(nest_keys(extra))
    {
        interp = Tcl_CreateInterp();
        root = Init_SimCmdTable("m");
        SimCmdTable *cache = Init_SimCmdTable("cache");
        Cache_add_checkpoint_cmds(cache);
        connect_subtable(root, "cache", cache, 0, nullptr);
    }
    ~Nest()
    {
        Quit_SimCmdTable(root);
        Tcl_DeleteInterp(interp);
    }
    // Dispatches the words ("m" and the path below it) with the machine selected; the result
    // text goes to `out`.
    int run(std::vector<std::string> words)
    {
        Tcl_ResetResult(interp);
        Selector selector;
        Initialize_Selector(&selector);
        Define_Selected_Machine(&selector, rig.machine());
        std::vector<char *> vector;
        for (std::string &w : words)
            vector.push_back(w.data());
        int rc = Select_SimCmdTable(root, (int)vector.size(), vector.data(), &selector, interp,
                                    (int)vector.size(), vector.data());
        out = Tcl_GetStringResult(interp);
        return rc;
    }
    // Runs the body in a job of the machine's kernel, then until the caches and the bus are idle.
    void in_job(const std::function<void()> &body)
    {
        struct Call {
            const std::function<void()> *body;
            volatile uint32_t stop;
        } call{&body, 0};
        job_new(
            rig.machine()->tsim, "driver",
            [](void *a) {
                auto *c = static_cast<Call *>(a);
                (*c->body)();
                auto *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
                L2Cache *l2 = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]);
                for (int i = 0; i < 5000 && (L2Cache_alive_trans(l2) || L3Cache_alive_trans(l3) ||
                                             L4Cache_alive_trans() || Bus_alive_trans(l2->bus));
                     i++)
                    current_delay_ticks(100);
                c->stop = 1;
            },
            &call);
        tsim_run(rig.machine()->tsim, &call.stop);
    }
    std::string dump()
    {
        SinkCapture capture;
        Cache_dump_contents(rig.machine(), 0x1F, 1);
        return capture.text();
    }

    NestRegistration registration;
    CacheRig rig;
    Tcl_Interp *interp = nullptr;
    SimCmdTable *root = nullptr;
    std::string out;
};

// Every array of the built hierarchy in file order with its data-less setting.
std::vector<std::pair<CacheCore *, int>> arrays_in_file_order()
{
    std::vector<std::pair<CacheCore *, int>> all;
    auto *l1s = static_cast<L1Cache *>(cacheArrays[CACHE_ARRAY_L1S]);
    auto *ics = static_cast<ICache *>(cacheArrays[CACHE_ARRAY_ICACHES]);
    for (uint32_t u = 0; u < cacheGlobalConfig.num_l1s; u++) {
        all.push_back({ics[u].array, l1cache_dataless});
        all.push_back({l1s[u].array, l1cache_dataless});
    }
    auto *l2 = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]);
    for (uint32_t s = 0; s < l2->config->num_slices; s++)
        all.push_back({l2->slices[s].array, l2cache_dataless});
    auto *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    for (uint32_t s = 0; s < l3->config->num_slices; s++)
        all.push_back({l3->slices[s].array, l2cache_dataless});
    for (uint32_t s = 0; l4cacheArray && s < l4cacheArray->config->num_slices; s++)
        all.push_back({l4cacheArray->slices[s].core, l2cache_dataless});
    return all;
}

uint32_t valid_lines(CacheCore *core)
{
    uint32_t n = 0;
    for (uint64_t i = 0; i < core->config->size / core->config->sector_size; i++)
        n += record_of(core, i)->state > 2;
    return n;
}

// A machine that ran loads and stores over more than its L2 and L3 hold in FULL mode, with lines
// put into its L4, is written; a fresh machine restored from the file shows the same contents,
// line bytes included. The configuration makes a data-less L1 force a data-less L2; the mixed
// case (L1 records without bytes, every L2, L3 and L4 way followed by a line of bytes that hold
// newlines and commas) takes the L1's setting away after the build, in both machines.
TEST(CacheCheckpointFile, FullModeHierarchyRestoresIntoAFreshMachine)
{
    struct Case {
        const char *what;
        const char *l1_dataless;
        bool mixed;
    } cases[] = {
        {"all data-less", "true", false}, {"all hold data", "false", false}, {"L1 data-less", "false", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CacheRig::Keys keys{{"cache/l1_dataless", c.l1_dataless}};
        std::string written, contents;
        std::vector<uint8_t> memory;
        {
            Nest first(keys);
            first.rig.mode(MODE_FULL);
            uint8_t *bytes = first.rig.memory(BUFFER, 512 * 1024);
            for (uint32_t i = 0; i < 512 * 1024; i++)
                bytes[i] = (uint8_t)(i * 7 + i / 128);
            first.in_job([&] {
                for (uint64_t offset = 0; offset < 384 * 1024; offset += 128) {
                    AXD a = CacheRig::axd(BUFFER + offset, 8);
                    uint64_t value = 0;
                    Cache_PA_Read_Memory_Data(first.rig.client(), &a, &value, 1, 1);
                    if (offset % 1024 == 0) {
                        AXD w = CacheRig::axd(BUFFER + offset + 8, 8, AXD_KIND_STORE);
                        Cache_PA_Write_Memory_Reg(first.rig.client(), &w, 0x0A2C0A2C00000000ull + offset, 1);
                    }
                }
            });
            // Lines of both L4 slices, as the L4's own machines install them.
            for (uint64_t pa = BUFFER; pa < BUFFER + 16 * 128; pa += 128) {
                L4CSlice *slice = L4Cache_slice_of(l4cacheArray, pa);
                int hit = 0;
                CacheLine *line = Cache_sector_find_victim(slice->core, pa, &hit);
                ASSERT_NE(line, nullptr);
                line->tag = pa >> slice->core->config->tag_shift;
                line->state = CSTATE_M;
                line->valid_sectors = 1;
                if (!line->data) continue;
                memset(line->data, ',', 64);
                memset(line->data + 64, '\n', 64);
            }
            if (c.mixed) l1cache_dataless = 1;
            const auto arrays = arrays_in_file_order();
            ASSERT_EQ(arrays.size(), 2u + 1 + 1 + 2);
            for (size_t n = 2; n < arrays.size(); n++)
                EXPECT_GT(valid_lines(arrays[n].first), 0u) << "array " << n;

            ASSERT_EQ(first.run({"m", "cache", "checkpoint", "states"}), SIMCMD_OK);
            EXPECT_EQ(first.out, "Write cache states to states");
            // The first line, then the set records of every array in order, line bytes where the
            // level holds data.
            std::string expected = "1\n";
            for (const auto &[core, dataless] : arrays)
                expected += checkpoint_text(core, dataless);
            written = slurp("states");
            EXPECT_TRUE(written == expected)
                << written.size() << " bytes written, " << expected.size() << " expected";
            // A name ending in ".gz" holds the same text compressed, each run of empty sets as
            // one line; restored below, it gives the same contents.
            ASSERT_EQ(first.run({"m", "cache", "checkpoint", "states.gz"}), SIMCMD_OK);
            EXPECT_EQ(slurp("states.gz").substr(0, 2), "\x1f\x8b");
            EXPECT_LT(slurp("states.gz").size(), written.size() / 4);
            EXPECT_LT(gunzipped("states.gz").size(), written.size() / 2);
            uint64_t with_bytes = 0;
            for (const auto &[core, dataless] : arrays)
                with_bytes += dataless ? 0 : core->config->size;
            // Bytes of the L1 instruction and data caches, and of the L2, L3 and L4.
            const uint64_t l1_bytes = 32 * 1024 + 32 * 1024,
                           l2_up_bytes = 64 * 1024 + 256 * 1024 + 1024 * 1024;
            EXPECT_EQ(with_bytes, l2cache_dataless ? 0 : l2_up_bytes + (l1cache_dataless ? 0 : l1_bytes));
            EXPECT_EQ(l2cache_dataless, !strcmp(c.l1_dataless, "true"));
            contents = first.dump();
            // The dump shows memory's bytes for data-less levels: the next machine gets the same.
            const uint8_t *ram = first.rig.memory(BUFFER, 512 * 1024);
            memory.assign(ram, ram + 512 * 1024);
        }
        Nest second(keys);
        ASSERT_EQ(cacheArrays[CACHE_ARRAY_L2S], nullptr);
        memcpy(second.rig.memory(BUFFER, 512 * 1024), memory.data(), memory.size());
        if (c.mixed) {
            // The restore into a built hierarchy.
            second.rig.mode(MODE_FULL);
            l1cache_dataless = 1;
        }
        // The compressed file restores as the plain one does.
        const std::string file = !strcmp(c.l1_dataless, "true") ? "states" : "states.gz";
        ASSERT_EQ(second.run({"m", "cache", "restart", file}), SIMCMD_OK);
        EXPECT_EQ(second.out, "Restore cache states from " + file);
        ASSERT_NE(l4cacheArray, nullptr);
        EXPECT_TRUE(second.dump() == contents) << "contents differ after the restore";
        EXPECT_EQ(second.run({"m", "cache", "checkpoint", "again"}), SIMCMD_OK);
        EXPECT_TRUE(slurp("again") == written);
    }
}

// Before the first cached mode the file is the single line "0"; restoring it builds nothing.
TEST(CacheCheckpointFile, UnbuiltHierarchyIsTheLineZero)
{
    {
        Nest first;
        ASSERT_EQ(first.run({"m", "cache", "checkpoint", "cold"}), SIMCMD_OK);
        EXPECT_EQ(first.out, "Write cache states to cold");
    }
    EXPECT_EQ(slurp("cold"), "0\n");
    Nest second;
    ASSERT_EQ(second.run({"m", "cache", "restart", "cold"}), SIMCMD_OK);
    EXPECT_EQ(second.out, "Restore cache states from cold");
    EXPECT_EQ(cacheArrays[CACHE_ARRAY_L2S], nullptr);
    EXPECT_EQ(l4cacheArray, nullptr);
}

// Files that cannot be opened, and files that are short, malformed or written for other arrays,
// fail with a message naming the file.
TEST(CacheCheckpointFile, UnreadableFilesFailNamingTheFile)
{
    std::string good;
    {
        Nest source;
        source.rig.mode(MODE_FULL);
        ASSERT_EQ(source.run({"m", "cache", "checkpoint", "good"}), SIMCMD_OK);
        good = slurp("good");
        EXPECT_EQ(source.run({"m", "cache", "checkpoint", "no/such/dir"}), SIMCMD_FAILED);
        EXPECT_EQ(source.out, "Could not open no/such/dir for write");
        EXPECT_EQ(source.run({"m", "cache", "restart", "nosuch"}), SIMCMD_FAILED);
        EXPECT_EQ(source.out, "Could not open nosuch for read");
        // One file name, no more and no fewer.
        EXPECT_EQ(source.run({"m", "cache", "checkpoint"}), SIMCMD_FAILED);
        EXPECT_NE(source.out.find("{filename}"), std::string::npos) << source.out;
        EXPECT_EQ(source.run({"m", "cache", "restart", "good", "more"}), SIMCMD_FAILED);
        EXPECT_NE(source.out.find("{filename}"), std::string::npos) << source.out;
    }
    struct Case {
        const char *what;
        std::string text;
        const char *l4s; // L4 units per chip of the restoring machine
    } cases[] = {
        {"empty", "", "1"},
        {"first line 2", "2\n", "1"},
        {"no arrays", "1\n", "1"},
        {"cut inside the last record", good.substr(0, good.size() - 2), "1"},
        {"trailing record", good + "0,0,", "1"},
        {"after the line 0", "0\n0,", "1"},
        {"without the L4's arrays", good.substr(0, good.size() * 3 / 4), "1"},
        {"for a machine without L4", good, "0"},
        // The first hexadecimal field (a tag) behind a million leading zeros.
        {"a field of a million leading zeros",
         good.substr(0, good.find(",0x") + 3) + std::string(1 << 20, '0') + good.substr(good.find(",0x") + 3),
         "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        spit("bad", c.text);
        Nest target(CacheRig::Keys{{"cache/l4s_per_chip", c.l4s}});
        EXPECT_EQ(target.run({"m", "cache", "restart", "bad"}), SIMCMD_FAILED);
        EXPECT_EQ(target.out, "Could not read cache states from bad");
        // The same text compressed, and cut short inside the compressed stream.
        write_gzipped("bad.gz", c.text);
        EXPECT_EQ(target.run({"m", "cache", "restart", "bad.gz"}), SIMCMD_FAILED);
        EXPECT_EQ(target.out, "Could not read cache states from bad.gz");
    }
    // Compressed files damaged only as compressed streams: the text inside is whole and good, so
    // each is refused only by a reader that decompresses and checks the stream. The good file
    // restores first, from the same machine, so that a reader that took the compressed bytes as
    // text (and so refused every case below as malformed) fails here.
    write_gzipped("good.gz", good);
    const std::string compressed = slurp("good.gz");
    std::string bad_check = compressed;
    bad_check[bad_check.size() - 8] ^= 1; // the CRC-32 of the trailer
    std::string bad_size = compressed;
    bad_size[bad_size.size() - 4] ^= 1; // the length of the trailer
    const struct {
        const char *what, *name;
        std::string bytes;
    } streams[] = {
        {"cut in the middle", "cut.gz", compressed.substr(0, compressed.size() / 2)},
        {"without the trailer", "untrailed.gz", compressed.substr(0, compressed.size() - 8)},
        {"a wrong check value", "check.gz", bad_check},
        {"a wrong length", "length.gz", bad_size},
    };
    {
        Nest target;
        ASSERT_EQ(target.run({"m", "cache", "restart", "good.gz"}), SIMCMD_OK) << target.out;
        EXPECT_EQ(target.out, "Restore cache states from good.gz");
        for (const auto &c : streams) {
            SCOPED_TRACE(c.what);
            spit(c.name, c.bytes);
            EXPECT_EQ(target.run({"m", "cache", "restart", c.name}), SIMCMD_FAILED);
            EXPECT_EQ(target.out, std::string("Could not read cache states from ") + c.name);
        }
    }
    // A directory, or a device that reads without end, in the file's place is not read at all.
    std::filesystem::create_directory("folder");
    std::filesystem::create_symlink("/dev/zero", "zeros");
    Nest target;
    for (const std::string name : {"folder", "zeros"}) {
        EXPECT_EQ(target.run({"m", "cache", "restart", name}), SIMCMD_FAILED);
        EXPECT_EQ(target.out, "Could not open " + name + " for read: not a regular file");
    }
    EXPECT_EQ(cacheArrays[CACHE_ARRAY_L2S], nullptr);
}

// Chunks of records an array has written (each holds the records of a run of sets).
uint64_t written_chunks(const CacheCore *core)
{
    uint64_t n = 0;
    for (uint64_t k = 0; k < core->set_chunks * core->groups; k++)
        n += core->chunk_records[k] != nullptr;
    return n;
}

// A restore writes only the sets that hold something, in the file or in the caches it goes into:
// into a fresh machine the arrays take records for the few lines a short run filled, not for every
// set (a large cache restored whole would take its full size in memory); into a machine whose
// caches hold other lines those are cleared, as the file says the sets are empty. The compressed
// file writes the runs of empty sets as a line each; a file of the older making, a record for
// every set, restores the same.
TEST(CacheCheckpointFile, RestoreWritesOnlyTheSetsThatHoldLines)
{
    std::string contents, plain;
    std::vector<uint8_t> memory;
    // The file's plain text as a machine's caches hold it now.
    const auto plain_text = [](Nest &nest) {
        EXPECT_EQ(nest.run({"m", "cache", "checkpoint", "plain"}), SIMCMD_OK);
        return slurp("plain");
    };
    {
        Nest first;
        first.rig.mode(MODE_FULL);
        uint8_t *bytes = first.rig.memory(BUFFER, 4096);
        for (uint32_t i = 0; i < 4096; i++)
            bytes[i] = (uint8_t)(i * 13);
        first.in_job([&] {
            for (uint64_t offset = 0; offset < 4096; offset += 128) {
                AXD a = CacheRig::axd(BUFFER + offset, 8);
                uint64_t value = 0;
                Cache_PA_Read_Memory_Data(first.rig.client(), &a, &value, 1, 1);
            }
        });
        ASSERT_EQ(first.run({"m", "cache", "checkpoint", "few.gz"}), SIMCMD_OK);
        contents = first.dump();
        plain = plain_text(first);
        memory.assign(bytes, bytes + 4096);
    }
    const std::string text = gunzipped("few.gz");
    EXPECT_LT(text.size(), plain.size() / 20);
    EXPECT_NE(text.find("\n*"), std::string::npos);
    write_gzipped("older.gz", plain);
    for (const char *file : {"few.gz", "older.gz"}) {
        SCOPED_TRACE(file);
        Nest fresh;
        memcpy(fresh.rig.memory(BUFFER, 4096), memory.data(), memory.size());
        ASSERT_EQ(fresh.run({"m", "cache", "restart", file}), SIMCMD_OK);
        // 32 lines: at most 32 sets, so at most 32 chunks of each group of an array's records; the
        // L2, L3 and L4 have many more.
        uint64_t chunks = 0, written = 0;
        for (const auto &[core, dataless] : arrays_in_file_order()) {
            EXPECT_LE(written_chunks(core), 32u * core->groups) << "level " << core->level;
            chunks += core->set_chunks * core->groups;
            written += written_chunks(core);
        }
        EXPECT_GT(chunks, 4 * written);
        EXPECT_TRUE(fresh.dump() == contents);
        EXPECT_TRUE(plain_text(fresh) == plain);
    }
    Nest warm;
    warm.rig.mode(MODE_FULL);
    memcpy(warm.rig.memory(BUFFER, 4096), memory.data(), memory.size());
    // Lines elsewhere, in sets the file holds empty.
    warm.in_job([&] {
        for (uint64_t offset = 0x100000; offset < 0x100000 + 64 * 1024; offset += 128) {
            AXD a = CacheRig::axd(BUFFER + offset, 8);
            uint64_t value = 0;
            Cache_PA_Read_Memory_Data(warm.rig.client(), &a, &value, 1, 1);
        }
    });
    ASSERT_FALSE(warm.dump() == contents);
    ASSERT_EQ(warm.run({"m", "cache", "restart", "few.gz"}), SIMCMD_OK);
    EXPECT_TRUE(warm.dump() == contents) << "lines the file does not hold are left";
    EXPECT_TRUE(plain_text(warm) == plain);
}

// A run of sets that hold nothing ends where the sets' replacement bits or flag change: each set
// is restored with its own fields, as the plain file holds them.
TEST(CacheCheckpointFile, RunsOfEmptySetsEndWhereTheirFieldsChange)
{
    std::string plain;
    {
        Nest first;
        first.rig.mode(MODE_FULL);
        // Every set empty; the bits change every third set, the flag every fifth.
        for (const auto &[core, dataless] : arrays_in_file_order())
            for (uint64_t i = 0; i < Cache_core_checkpoint_sets(core); i++) {
                core->sets[i].bits = (uint16_t)(i / 3 % 4);
                core->sets[i].flag = (uint8_t)(i / 5 % 2);
            }
        ASSERT_EQ(first.run({"m", "cache", "checkpoint", "fields.gz"}), SIMCMD_OK);
        ASSERT_EQ(first.run({"m", "cache", "checkpoint", "plain"}), SIMCMD_OK);
        plain = slurp("plain");
    }
    // Sets 0-2: bits 0, flag 0; 3-4: bits 1, flag 0; 5: bits 1, flag 1; 6-8: bits 2, flag 1.
    EXPECT_EQ(gunzipped("fields.gz").substr(0, 34), "1\n*3,0,0,\n*2,1,0,\n*1,1,1,\n*3,2,1,\n");
    Nest fresh;
    ASSERT_EQ(fresh.run({"m", "cache", "restart", "fields.gz"}), SIMCMD_OK);
    ASSERT_EQ(fresh.run({"m", "cache", "checkpoint", "again"}), SIMCMD_OK);
    EXPECT_TRUE(slurp("again") == plain) << "the sets' fields differ after the restore";
}

// An L3 large enough to keep each way in chunks of its own (as the default 576 MB one does) takes,
// when restored, records and line bytes for the lines the file holds: not for every way of each
// set that holds one. The lines go into the L3 as the L2 casts them out, mostly one a set; the
// caches hold line bytes here.
TEST(CacheCheckpointFile, RestoreOfALargeArrayTakesMemoryForItsLinesAlone)
{
    const CacheRig::Keys large{{"cache/l3/size", "128M"}, {"cache/l1_dataless", "false"}};
    // The L3's valid lines: set, way, tag, state and bytes.
    const auto l3_lines = [] {
        const CacheCore *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S])->slices[0].array;
        std::vector<std::string> lines;
        for (uint64_t set = 0; set < Cache_core_checkpoint_sets(l3); set++)
            for (uint32_t w = 0; w < l3->config->assoc; w++) {
                const CacheLine *line = Cache_peek_record(l3, set, w);
                if (line->state <= 2) continue;
                std::ostringstream text;
                text << set << ' ' << w << ' ' << line->tag << ' ' << (int)line->state << ' '
                     << std::string(reinterpret_cast<const char *>(line->data), l3->config->line_size);
                lines.push_back(text.str());
            }
        return lines;
    };
    std::vector<std::string> before;
    std::vector<uint8_t> memory(512 * 1024);
    {
        Nest first(large);
        first.rig.mode(MODE_FULL);
        uint8_t *bytes = first.rig.memory(BUFFER, memory.size());
        for (size_t i = 0; i < memory.size(); i++)
            bytes[i] = (uint8_t)(i * 13 + 1);
        first.in_job([&] {
            for (uint64_t offset = 0; offset < memory.size(); offset += 128) {
                AXD a = CacheRig::axd(BUFFER + offset, 8);
                uint64_t value = 0;
                Cache_PA_Read_Memory_Data(first.rig.client(), &a, &value, 1, 1);
            }
        });
        ASSERT_EQ(first.run({"m", "cache", "checkpoint", "large.gz"}), SIMCMD_OK);
        before = l3_lines();
        memcpy(memory.data(), bytes, memory.size());
    }
    ASSERT_GT(before.size(), 1000u);
    Nest fresh(large);
    memcpy(fresh.rig.memory(BUFFER, memory.size()), memory.data(), memory.size());
    ASSERT_EQ(fresh.run({"m", "cache", "restart", "large.gz"}), SIMCMD_OK);
    const CacheCore *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S])->slices[0].array;
    ASSERT_GT(l3->groups, 1u);
    // A chunk holds one way of a few sets: at most one a line.
    EXPECT_LE(written_chunks(l3), before.size());
    // The line bytes resident in the host: the lines' pages (consecutive sets share one), not a
    // page for each way of their sets.
    ASSERT_NE(l3->data_block, nullptr);
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t start = (uintptr_t)l3->data_block & ~(page - 1);
    const size_t pages = ((uintptr_t)l3->data_block + l3->config->size - start + page - 1) / page;
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(reinterpret_cast<void *>(start), pages * page, resident.data()), 0) << strerror(errno);
    size_t in_memory = 0;
    for (unsigned char r : resident)
        in_memory += r & 1;
    EXPECT_LE(in_memory, 2 * before.size() * l3->config->line_size / page + 16);
    EXPECT_EQ(l3_lines(), before);
}

// A compressed file is read whole or refused: cut in its trailer, failing its check, or inflating
// past what the configured caches' records can take (a small file of endless white space). The
// gzip format lets a file hold several members one after another: such a file reads as their text.
TEST(CacheCheckpointFile, CompressedFilesAreReadWholeAndBounded)
{
    std::string good;
    {
        Nest source;
        source.rig.mode(MODE_FULL);
        ASSERT_EQ(source.run({"m", "cache", "checkpoint", "good"}), SIMCMD_OK);
        good = slurp("good");
    }
    write_gzipped("good.gz", good);
    const std::string compressed = slurp("good.gz");
    std::string bad_crc = compressed;
    bad_crc[bad_crc.size() - 6] ^= 0x40; // a byte of the CRC-32 in the trailer
    std::string bad_length = compressed;
    bad_length[bad_length.size() - 2] ^= 0x01; // a byte of the length in the trailer
    write_gzipped("one.gz", good.substr(0, good.size() / 2));
    write_gzipped("two.gz", good.substr(good.size() / 2));
    const std::string spaces(64u << 20, ' ');
    struct Case {
        const char *what;
        std::string file;
        bool whole;
    } cases[] = {
        {"whole", compressed, true},
        {"two members", slurp("one.gz") + slurp("two.gz"), true},
        {"trailer cut by 4 bytes", compressed.substr(0, compressed.size() - 4), false},
        {"trailer cut by 8 bytes", compressed.substr(0, compressed.size() - 8), false},
        {"bad check", bad_crc, false},
        {"bad length", bad_length, false},
        {"garbage after the member", compressed + "garbage", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        spit("case.gz", c.file);
        Nest target;
        EXPECT_EQ(target.run({"m", "cache", "restart", "case.gz"}), c.whole ? SIMCMD_OK : SIMCMD_FAILED);
        EXPECT_EQ(target.out,
                  std::string(c.whole ? "Restore" : "Could not read") + " cache states from case.gz");
    }
    // White space without end after the line 0, and after the last record: refused once the
    // inflated text passes what the arrays' records can take.
    struct Bomb {
        const char *what;
        std::string text;
    } bombs[] = {{"after the line 0", "0\n" + spaces}, {"after the records", good + spaces}};
    for (const Bomb &b : bombs) {
        SCOPED_TRACE(b.what);
        write_gzipped("bomb.gz", b.text);
        ASSERT_LT(slurp("bomb.gz").size(), 1u << 20);
        Nest target;
        EXPECT_EQ(target.run({"m", "cache", "restart", "bomb.gz"}), SIMCMD_FAILED);
        EXPECT_EQ(target.out, "Could not read cache states from bomb.gz");
    }
}

} // namespace
