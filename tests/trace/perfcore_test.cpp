// The PerfCore framework: the bit layout of the signal block, the results file, the conversion
// and sector tables, the L2-imitation command table, the configuration's refusals, and a machine
// in PerfCore mode whose core is played by a test driver against the real cache hierarchy.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/l2cache.h"
#include "cache/ncu.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/tsim.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "runtime/tables.h"
#include "support/built_machine.h"
#include "cache/perfcore_needs.h"
#include "runtime/property_list.h"
#include "support/sink_capture.h"
#include "support/text_pattern.h"
#include "trace/perfcore_support.h"
#include "trace/perfcore/perfcore.h"
#include "trace/perfcore/perfcore_nuvar.h"

namespace
{

// Copies `bytes` bytes starting at `offset` into the low end of a 64-bit word. On a little-endian
// host the first byte copied lands in bits 0 to 7, which lets the tests below write expected
// values as shifts. `bytes` must not exceed 8, or the copy runs past `v`.
template <typename T> uint64_t raw(const T &value, size_t offset, size_t bytes)
{
    // Zeroed first because the copy fills just the low `bytes` bytes; the rest must compare as 0.
    uint64_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(&value) + offset, bytes);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Signal block layout.

TEST(PerfCoreSignals, PackedWordsHoldTheirFieldsAtTheirBits)
{
    // Value-initialised, since whole bytes are compared below and a stray bit in an unset field
    // would fail the match.
    LoadReq load{};
    load.mRequest = 1;
    load.mThread = 0x5;
    load.mNoncacheable = 1;
    load.mKind = 6;
    load.mSize = 3;
    load.mTag = 0xA;
    load.mCancel = 1;
    // mAddr is the second member: the two bytes after it carry thread/nc/kind and size/tag/cancel.
    size_t after = offsetof(LoadReq, mAddr) + 8;
    // Thread in bits 0-3, noncacheable in bit 4, kind from bit 5: 0x05 + 0x10 + 0xC0 = 0xD5.
    EXPECT_EQ(raw(load, after, 1), 0x5u | (1u << 4) | (6u << 5));
    // Size in bits 0-2, tag in bits 3-6, cancel in bit 7: 0x03 + 0x50 + 0x80 = 0xD3.
    EXPECT_EQ(raw(load, after + 1, 1), 3u | (0xAu << 3) | (1u << 7));

    PrefetchReq pref{};
    pref.mTranslate = 1;
    pref.mThread = 0xF;
    pref.mPrefetchKind = 1;
    pref.mXlateTag = 1;
    // Read as two bytes because the translate tag starts at bit 10, in the second one. The sum is
    // 0x02 + 0x3C + 0x40 + 0x400 = 0x47E; bit 0 stays clear as its field is not set here.
    EXPECT_EQ(raw(pref, 0, 2), (1u << 1) | (0xFu << 2) | (1u << 6) | (1u << 10));

    IFetchReq fetch{};
    fetch.mFetch = 1;
    fetch.mThread = 3;
    fetch.mNoncacheable = 1;
    // The thread starts at bit 2, not bit 1, so the value is 0x01 + 0x0C + 0x40 = 0x4D.
    EXPECT_EQ(raw(fetch, 0, 1), 1u | (3u << 2) | (1u << 6));

    LoadReloadRequestPlus3 reload{};
    reload.mThread = 2;
    reload.mBeat = 3;
    reload.mKind = 7;
    reload.mTag = 0xC;
    // The packed half-word sits four bytes after the start of mEarly. The kind straddles its two
    // bytes (bits 6 to 8), hence one 16-bit read: 0x02 + 0x30 + 0x1C0 + 0x1800 = 0x19F2.
    EXPECT_EQ(raw(reload, offsetof(LoadReloadRequestPlus3, mEarly) + 4, 2),
              2u | (3u << 4) | (7u << 6) | (0xCu << 9));
    EXPECT_EQ(sizeof(LoadReloadRequest), 2u);
}

// A callback with no cache behind it: results file and streams only.
class BareCB : public PerfCoreCB
{
  public:
    bool probeL2(unsigned, unsigned, unsigned, unsigned long, eL2_States, unsigned) override { return false; }
    bool probeL3(unsigned, unsigned, unsigned, unsigned long, eL3_States) override { return false; }
    bool loadL2(unsigned, unsigned, unsigned, unsigned long, eL2_States, unsigned, std::vector<unsigned long>,
                unsigned char) override
    {
        return false;
    }
    bool loadL3(unsigned, unsigned, unsigned, unsigned long, eL3_States, std::vector<unsigned long>,
                unsigned char) override
    {
        return false;
    }
    bool canPurgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    bool purgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    bool canPurgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    bool purgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    // Swallows the message and returns, so a fatal error raised through this callback does not
    // stop the test.
    void fatalError(const std::string &) override {}
};

// Reads the results file from the working directory, one entry per line without the newline. A
// missing file gives an empty vector, because the first getline already fails.
std::vector<std::string> result_lines()
{
    std::ifstream in("PerfCoreCB.result");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(PerfCoreResults, LinesAppendedByEveryCallback)
{
    // Callbacks append, so lines left by an earlier run would come first and break the comparison.
    std::remove("PerfCoreCB.result");
    {
        // The inner block destroys both callbacks before the file is read back, so the check does
        // not depend on when their output is flushed.
        BareCB first;
        EXPECT_EQ(first.mCycle, 0u);
        EXPECT_EQ(first.mDone, 0u);
        first.outputResult("k", "v");
        first.outputResult("small", 0.1f);
        // Floats come out with six significant digits, so 1234567 is rounded to 1.23457e+06.
        first.outputResult("big", 1234567.0f);
        BareCB second; // appends to the same file
        second.mTestName = "t";
        second.outputResult("k2", "v2");
    }
    // Each line is test name, key and value joined by colons. `first` has no test name, which
    // leaves its lines starting with a colon.
    EXPECT_EQ(result_lines(),
              (std::vector<std::string>{":k:v", ":small:0.1", ":big:1.23457e+06", "t:k2:v2"}));
    std::remove("PerfCoreCB.result");
}

TEST(PerfCoreResults, StreamsOpenForReadingAndClose)
{
    {
        std::ofstream f("input.txt");
        f << "line\n";
    }
    BareCB cb;
    // The caller owns the returned stream; the unique_ptr frees it.
    std::unique_ptr<std::ifstream> in(cb.openStream("input.txt"));
    std::string word;
    *in >> word;
    EXPECT_EQ(word, "line");
    cb.closeStream(in.get());
    // closeStream closes the file but must leave the object alive: it is queried here and deleted
    // later by the unique_ptr.
    EXPECT_FALSE(in->is_open());
    // A file that cannot be opened yields a stream in the failed state, not a null pointer, so
    // callers have to test the stream itself.
    std::unique_ptr<std::ifstream> missing(cb.openStream("no-such-file"));
    EXPECT_TRUE(missing->fail());
    std::remove("input.txt");
    std::remove("PerfCoreCB.result");
}

// ---------------------------------------------------------------------------------------------
// Tables.

TEST(PerfCoreTables, LineStateConversions)
{
    // One expected table serves both L2 and L3. It swaps 1 with 2 and 5 with 8 and keeps the rest,
    // so applying it twice gives the original state.
    const uint8_t l2[12] = {0, 2, 1, 3, 4, 8, 6, 7, 5, 9, 10, 11};
    const uint8_t quarn2pcore[12] = {1, 4, 3, 5, 6, 11, 10, 9, 8, 12, 13, 14};
    // Indexed by driver code, 0 to 14, and not one-to-one: codes 0, 1 and 2 all become state 0,
    // and codes 5 and 7 both become state 3.
    const uint8_t pcore2quarn[15] = {0, 0, 0, 2, 1, 3, 4, 3, 8, 6, 7, 5, 9, 10, 11};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(PerfCoreCBQuarn::csL2PCore2Quarn[i], l2[i]) << i;
        EXPECT_EQ(PerfCoreCBQuarn::csL3PCore2Quarn[i], l2[i]) << i;
        EXPECT_EQ(PerfCoreCBQuarn::csQuarn2PCore[i], quarn2pcore[i]) << i;
    }
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(PerfCoreCBQuarn::csPCore2Quarn[i], pcore2quarn[i]) << i;
    // Every cache state but Te (6) and Tn (7) comes back from its driver code.
    for (int state = 0; state < 12; state++) {
        // State 1 goes to code 4 and back to 1. State 6 goes to code 10, which reads back as 7,
        // while 7 goes to code 9 and reads back as 6; 13 - state expresses that swap.
        uint8_t back = PerfCoreCBQuarn::csPCore2Quarn[PerfCoreCBQuarn::csQuarn2PCore[state]];
        if (state == 6 || state == 7)
            EXPECT_EQ(back, 13 - state) << "Te and Tn swap";
        else
            EXPECT_EQ(back, state);
    }
}

// Address bits 5 and 6 pick the 32-byte sector and so the row: 0x1040 is sector 2, 0x1060 is
// sector 3. The order also depends on whether the hit came from the L3. A request with fewer than
// four beats takes the last entries of its row, so two beats of {2, 3, 0, 1} give {0, 1}.
TEST(PerfCoreTables, SectorsOfEachBeat)
{
    struct Case {
        uint64_t pa;
        uint8_t hit;
        uint32_t beats;
        std::vector<uint32_t> sectors;
    };
    const Case cases[] = {
        {0x1040, HIT_L3, 4, {1, 2, 3, 0}}, // sector 2 from the L3
        {0x1040, HIT_L2, 4, {2, 3, 0, 1}}, // sector 2 from elsewhere
        {0x1040, HIT_LMEM, 2, {0, 1}},     // two beats: entries 2 and 3 of row 2
        {0x1060, HIT_L3, 4, {0, 3, 2, 1}}, // sector 3 from the L3
        {0x1020, HIT_L2, 1, {2}},          // one beat: entry 3 of row 1
        {0x1000, HIT_L2_M, 4, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        CacheTrans r{};
        r.pa = c.pa;
        r.hit_type = c.hit;
        // The request itself carries the count of beats left. take_beat must lower it on each
        // call, or the loop below would not end.
        PerfCore_set_beats(&r, c.beats);
        std::vector<uint32_t> got;
        while (PerfCore_beats(&r))
            got.push_back(PerfCoreCBQuarn::take_beat(&r));
        EXPECT_EQ(got, c.sectors) << std::hex << c.pa << " hit " << std::dec << (int)c.hit;
    }
}

TEST(PerfCoreTables, CommandCodes)
{
    struct Row {
        unsigned cmd, pf;
        CReqType type;
        CacheOP op;
        BReqType bus;
        unsigned beats;
    };
    // For command 5 the second number decides: 1 gives DCBT with bus type 0, while 0 and 2 give
    // DCBTST with bus type 3.
    const Row rows[] = {
        {1, 0, CACHE_REQ_INSTRUCTION, CACHE_OP_LOAD, 0, 4},
        {2, 0, CACHE_REQ_INSTRUCTION, CACHE_OP_DCBT, 0, 4},
        {3, 0, CACHE_REQ_DATA, CACHE_OP_LOAD, 0, 4},
        {4, 0, CACHE_REQ_DATA, CACHE_OP_STORE, 3, 4},
        {5, 1, CACHE_REQ_L2_PREFETCH, CACHE_OP_DCBT, 0, 4},
        {5, 0, CACHE_REQ_L2_PREFETCH, CACHE_OP_DCBTST, 3, 4},
        {5, 2, CACHE_REQ_L2_PREFETCH, CACHE_OP_DCBTST, 3, 4},
        {6, 0, CACHE_REQ_DATA, CACHE_OP_LOAD, 1, 4},
        {7, 0, CACHE_REQ_TRANSLATE, CACHE_OP_LOAD, 0, 4},
        {8, 0, CACHE_REQ_DATA, CACHE_OP_DCBZ, 5, 1},
        {9, 0, CACHE_REQ_DATA, CACHE_OP_STORE, 4, 1},
        {10, 1, CACHE_REQ_DATA, CACHE_OP_STORE, 17, 1},
    };
    for (const Row &row : rows) {
        // 99 matches no row, so an output the call fails to write shows up as a mismatch. `beats`
        // differs: it enters as 4, and rows expecting 4 pass whether the call writes it or leaves
        // it alone.
        CReqType type = 99;
        CacheOP op = 99;
        BReqType bus = 99;
        unsigned beats = 4;
        PerfCoreCBQuarn::mCmd_to_types(row.cmd, row.pf, type, op, bus, beats);
        EXPECT_EQ(type, row.type) << row.cmd;
        EXPECT_EQ(op, row.op) << row.cmd;
        EXPECT_EQ(bus, row.bus) << row.cmd;
        EXPECT_EQ(beats, row.beats) << row.cmd;
    }
    CReqType type;
    CacheOP op;
    BReqType bus;
    unsigned beats;
    // 11 and 0 lie just outside the command range 1 to 10 covered above.
    EXPECT_FATAL(PerfCoreCBQuarn::mCmd_to_types(11, 0, type, op, bus, beats), "Unknown: mCmd: 11");
    EXPECT_FATAL(PerfCoreCBQuarn::mCmd_to_types(0, 0, type, op, bus, beats), "Unknown: mCmd: 0");
}

TEST(PerfCoreTables, DataSources)
{
    // The pairs do not follow the names: HIT_L4 gives L41, HIT_L41 gives L45, HIT_L45 gives L475,
    // and HIT_L475 has no source at all. Several hits share a source, such as HIT_OMEM and
    // HIT_LMEM with mem1.
    const std::pair<uint8_t, PCsrcEnum> rows[] = {
        {HIT_L2_M, PCsrc_L2},      {HIT_L2, PCsrc_L2},        {HIT_L21, PCsrc_L21_ed},
        {HIT_L25, PCsrc_L25_ed},   {HIT_L275, PCsrc_L275_ed}, {HIT_L3, PCsrc_L3},
        {HIT_L31, PCsrc_L31_ed},   {HIT_L35, PCsrc_L35_ed},   {HIT_L375, PCsrc_L375_ed},
        {HIT_L4, PCsrc_L41},       {HIT_L41, PCsrc_L45},      {HIT_L45, PCsrc_L475},
        {HIT_L475, PCsrc_invalid}, {HIT_LMCA, PCsrc_L41},     {HIT_RMCA, PCsrc_L45},
        {HIT_OMEM, PCsrc_mem1},    {HIT_LMEM, PCsrc_mem1},    {HIT_RMEM, PCsrc_mem5},
        {HIT_L1, PCsrc_invalid},   {HIT_L1_M, PCsrc_invalid}, {HIT_MIP, PCsrc_invalid},
        {HIT_INV, PCsrc_invalid},
    };
    for (auto &[hit, source] : rows)
        EXPECT_EQ(PerfCoreCBNuvar::convert_data_src(hit), source) << (int)hit;
    // Spot checks that the name table stays in step with the enum; an entry added to just one of
    // them would shift the names.
    EXPECT_STREQ(PCsrcName[PCsrc_mem1], "mem1");
    EXPECT_STREQ(PCsrcName[PCsrc_mem75], "mem75");
}

TEST(PerfCoreTables, NumberTexts)
{
    EXPECT_EQ(double2str(0.5), "0.5");
    EXPECT_EQ(double2str(1234567.0), "1.23457e+06");
    EXPECT_EQ(int2str(-42), "-42");
}

} // namespace

namespace
{

// ---------------------------------------------------------------------------------------------
// Configuration.

class PerfCoreConfig : public ::testing::Test
{
  protected:
    // Each test gets its own list, so keys do not leak between tests. The globals that read()
    // fills are not restored by this fixture.
    PerfCoreConfig() : list_(PropertyList__New("perfcore-config")) {}
    ~PerfCoreConfig() override { PropertyList__Delete(list_); }
    void set(const char *key, const char *value)
    {
        PropertyList__UpdatePropertyValue(list_, key, value, nullptr, 1);
    }
    void read() { PerfCore_config_init(nullptr, nullptr, list_); }
    PropertyList *list_;
};

// The stop_delay key is present but `perfcore` itself is not set, so the 9 must not reach the
// global.
TEST_F(PerfCoreConfig, OffReadsNothing)
{
    set("perfcore/stop_delay", "9");
    read();
    EXPECT_FALSE(globalPerfCoreTop.enable);
    EXPECT_EQ(globalPerfCoreTop.stop_delay, 0u);
    EXPECT_EQ(perfCoreType, 0);
}

TEST_F(PerfCoreConfig, DefaultsAndDriverChoice)
{
    set("perfcore", "true");
    read();
    // A reference to the global, so the checks after the second read() see the new values through
    // it.
    PerfCoreTop &t = globalPerfCoreTop;
    EXPECT_EQ(t.imitate, PERFCORE_IMITATE_CORE);
    EXPECT_EQ(t.driver, PERFCORE_DRIVER_FILE);
    EXPECT_EQ(t.lmq_tags, 8u);
    EXPECT_EQ(t.ormoTrace, 1u);
    // The largest 64-bit value, in effect no cycle limit.
    EXPECT_EQ(t.cycles_to_run, ~0ull);
    EXPECT_EQ(t.instrs_to_run, 100000000u);
    EXPECT_EQ(t.print_interval, 100000u);
    EXPECT_EQ(t.longestLatency, 25000u);
    EXPECT_EQ(t.load_sectors, 4u);
    EXPECT_EQ(vuxoType, 2);
    EXPECT_EQ(t.args.count("memLocalBlockSize"), 1u);
    set("perfcore/imitate", "L2");
    set("perfcore/cycles_to_run", "77");
    set("perfcore/ifetch_sectors", "1");
    read();
    EXPECT_EQ(t.imitate, PERFCORE_IMITATE_L2);
    // The driver key is never set here, so its default follows the imitated part: the file driver
    // for the core, Tovel for the L2.
    EXPECT_EQ(t.driver, PERFCORE_DRIVER_TOVEL);
    EXPECT_EQ(t.cycles_to_run, 77u);
    EXPECT_EQ(t.ifetch_sectors, 1u);
}

TEST_F(PerfCoreConfig, RefusedValuesAreFatal)
{
    struct Case {
        const char *imitate, *driver, *key, *value, *message;
    };
    // Names are case-sensitive, so "l2" and "tovel" are refused although "L2" and "Tovel" exist.
    // The next rows pair valid names that do not go together, and the last two use sector counts
    // just outside 1 to 4. A null key means the imitate and driver pair is itself the reason for
    // refusal.
    const Case cases[] = {
        {"l2", "default", nullptr, nullptr, "Bad value perfcore/imitate l2"},
        {"core", "tovel", nullptr, nullptr, "Bad value perfcore/driver tovel"},
        {"L2", "fileInput", nullptr, nullptr, "fileInput does not support L2 interface, only core"},
        {"core", "Tovel", nullptr, nullptr,
         "Tovel core model does not currently support core interface, only L2"},
        {"L2", "synCore", nullptr, nullptr, "synCore does not support L2 interface, only core"},
        {"core", "default", "perfcore/load_sectors", "0", "Bad value perfcore/load_sectors 0"},
        {"core", "default", "perfcore/ifetch_sectors", "5", "Bad value perfcore/ifetch_sectors 5"},
    };
    set("perfcore", "true");
    for (const Case &c : cases) {
        set("perfcore/imitate", c.imitate);
        set("perfcore/driver", c.driver);
        if (c.key) set(c.key, c.value);
        EXPECT_FATAL(read(), c.message);
        // Puts a valid count back. Otherwise the ifetch_sectors row would run with load_sectors
        // still at 0 and could stop on the wrong message.
        if (c.key) set(c.key, "4");
    }
}

TEST_F(PerfCoreConfig, SynCoreAnnouncesItself)
{
    set("perfcore", "true");
    set("perfcore/driver", "synCore");
    // Capture has to start before read(), which prints the line while it parses the driver choice.
    testing::internal::CaptureStdout();
    read();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "using synCore\n");
    EXPECT_EQ(globalPerfCoreTop.driver, PERFCORE_DRIVER_SYNCORE);
}

TEST(PerfCoreConfigPrint, NothingBeforeTheModelIsBuilt)
{
    // `fixed` gates the listing: while it is false, printing must produce nothing.
    globalPerfCoreTop.fixed = false;
    SinkCapture sink;
    PerfCore_config_print(nullptr);
    EXPECT_EQ(sink.text(), "");
    // Set by hand, since no machine is built here; the listing takes its values from these
    // globals.
    globalPerfCoreTop.fixed = true;
    globalPerfCoreTop.cores = 3;
    globalPerfCoreTop.imitate = PERFCORE_IMITATE_L2;
    PerfCore_config_print(nullptr);
    // Cleared again so that later tests find the model not built. The core count and imitate
    // choice set above stay changed.
    globalPerfCoreTop.fixed = false;
    EXPECT_NE(sink.text().find(":::PerfCore Model Configuration:::"), std::string::npos);
    // Keys and values in the aligned layout of configuration listings.
    EXPECT_TRUE(text_contains(sink.text(), "\nNumber_of_Cores +3\n"));
    // The pattern's " +" accepts any run of spaces, so column widths may change without breaking
    // the test.
    EXPECT_TRUE(text_contains(sink.text(), "\nImitator +L2\n"));
    // The closing $ also requires Stop_delay to be the last line. Its 0 is not set in this test
    // but comes from the global as it stands.
    EXPECT_TRUE(text_contains(sink.text(), "\nStop_delay +0\n$"));
}

} // namespace
