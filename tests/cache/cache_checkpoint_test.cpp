// The cache-state checkpoint file: the set records of one array (text, packing, what a restore
// keeps, malformed records), and whole hierarchies written and read back through the
// "checkpoint" and "restart" commands.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cache/cache_checkpoint.h"
#include "cache/cache_debug.h"
#include "cache/l4cache.h"
#include "cache_fixture.h"
#include "command/cache_checkpoint_commands.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "fabric/bus.h"
#include "l3_rig.h"
#include "mmu/hooks/cache_data_path.h"
#include "support/sink_capture.h"

namespace
{

constexpr uint64_t BUFFER = 0x200000;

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
    CacheLine *line(uint64_t set, uint32_t way) { return core->lines + set * config.set_lines + way; }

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
            l->tag = 0xABC00000ull + k;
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

} // namespace
