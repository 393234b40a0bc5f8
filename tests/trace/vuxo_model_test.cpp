// The trace-driven traffic model's request stream: start, steps and opmask, dropped records,
// L2-level alignment, the text reader's short lines, the queue elements' refusals and the
// refused queue depth.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cache/cache_fixture.h"
#include "trace/tracefile_format.h"
#include "trace/vuxo_model.h"

namespace vuxo_model_test
{

namespace
{
// Brace lists in the tests follow this member order. write_trace narrows core, type and length to
// 8 bits and dTime to 16, so larger values would be cut.
struct Rec {
    int core, type, length, dTime;
    uint64_t address;
};

// A binary trace of sixteen processors (13-byte records: 8-bit bus id, type and length).
void write_trace(const char *path, const std::vector<Rec> &records)
{
    FILE *f = fopen(path, "w+");
    ASSERT_NE(f, nullptr);
    VuxoFormat format;
    format.file = f;
    auto *h = static_cast<VuxoHeader *>(format.newHeader());
    // Sixteen processors against the fixture's eight cores let a test record core 9, which the
    // model then has to drop.
    h->minimal(16, nullptr, 0, 0, 1, 1);
    h->write(f, 0);
    for (const Rec &r : records) {
        TraceRecord t{};
        t.processor = (uint8_t)r.core;
        t.validFlags = TREC_PROCESSOR_VALID;
        t.type = (uint8_t)r.type;
        t.length = (uint8_t)r.length;
        t.dTime = (uint16_t)r.dTime;
        t.address = r.address;
        format.writeRecord(t);
    }
    // Closing flushes the buffered records, so it has to come before a test loads the same path.
    fclose(f);
    delete h;
}

class VuxoStream : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The configuration, file table and request count are globals, so they are cleared before
        // each test as well as after it.
        reset();
        vuxoGlobalConfig.enabled = 1;
        vuxoGlobalConfig.format = VUXO_FORMAT_COMPRESSED;
        vuxoGlobalConfig.type = VUXO_TYPE_L1C;
        // Bit n admits request type n. Bits 0 to 19 are set, so a record of type 19 passes the
        // mask and has to be dropped for another reason.
        vuxoGlobalConfig.opmask = 0xfffff;
        vuxoGlobalConfig.steps = ~0u;
        vuxoGlobalConfig.cores = 8;
    }
    void TearDown() override { reset(); }
    static void reset()
    {
        Vuxoz_close_traces();
        for (int i = 0; i < vuxoNumFiles; i++)
            fclose(vuxoFp[i]);
        // The count bounds the loop above, so it is cleared only after the streams are closed.
        vuxoNumFiles = 0;
        vuxo_requests = 0;
        vuxoGlobalConfig = vuxoGlobalConfig_s{};
    }
    void load(const char *path)
    {
        int slot = -1;
        ASSERT_EQ(Vuxoz_load_file(path, &slot), 1);
    }
    // The addresses handed out from a file, from its first record.
    std::vector<uint64_t> replay(int file)
    {
        // One position serves whichever file is replayed, so without this replay(1) would begin at
        // the count replay(0) left.
        vuxo_line_no = 0;
        std::vector<uint64_t> out;
        uint64_t address;
        int length, type, core, delay;
        while (vuxo_next_request(&address, &length, &type, &core, &delay, file))
            out.push_back(address);
        return out;
    }
};

std::vector<Rec> loads(int n, uint64_t base)
{
    std::vector<Rec> out;
    for (int i = 0; i < n; i++)
        out.push_back({0, 2, 8, 1, base + (uint64_t)i * 0x80});
    return out;
}

TEST_F(VuxoStream, StartSkipsRecordsOfTheFirstFileOnly)
{
    write_trace("a.vx", loads(8, 0x1000));
    write_trace("b.vx", loads(2, 0x9000));
    load("a.vx");
    load("b.vx");
    // File a holds 0x1000 to 0x1380 in steps of 0x80. Skipping five records leaves 0x1280 as the
    // first address, while file b still begins at its own first record.
    vuxoGlobalConfig.start = 5;
    EXPECT_EQ(replay(0), (std::vector<uint64_t>{0x1280, 0x1300, 0x1380}));
    EXPECT_EQ(replay(1), (std::vector<uint64_t>{0x9000, 0x9080}));
    // The five skipped records count as requests too.
    EXPECT_EQ(vuxo_requests, 5u + 3 + 2);
}

TEST_F(VuxoStream, StepsBoundEachFileCountingFilteredRecords)
{
    std::vector<Rec> records = loads(12, 0x1000);
    records[1].type = 3; // filtered out by the opmask, still a step
    write_trace("a.vx", records);
    write_trace("b.vx", loads(12, 0x8000));
    load("a.vx");
    load("b.vx");
    // Ten of the twelve records are consumed per file. In a.vx one of those ten has type 3 and is
    // masked out, which leaves 9, and b.vx gets a fresh ten.
    vuxoGlobalConfig.steps = 10;
    vuxoGlobalConfig.opmask = 1u << 2;
    EXPECT_EQ(replay(0).size(), 9u);
    EXPECT_EQ(replay(1).size(), 10u);
}

TEST_F(VuxoStream, RecordsOutsideTheTablesAreDropped)
{
    write_trace("a.vx", {{0, 2, 8, 1, 0x100},
                         {9, 2, 8, 1, 0x200},  // core beyond the machine's eight
                         {0, 2, 0, 1, 0x300},  // length 0: counted
                         {0, 19, 8, 1, 0x400}, // no such request type
                         {0, 3, 8, 1, 0x500},
                         {0, 2, 0, 1, 0x600}});
    load("a.vx");
    vuxoGlobalConfig.opmask = 0xfffff & ~(1u << 3);
    // The test compares the growth of this counter, so zero-length records counted earlier do not
    // matter. The two here are 0x300 and 0x600.
    uint32_t zeros = Vuxoz_zero_length_records();
    EXPECT_EQ(replay(0), (std::vector<uint64_t>{0x100}));
    EXPECT_EQ(Vuxoz_zero_length_records() - zeros, 2u);
}

TEST_F(VuxoStream, L2LevelAlignsAddressesToTheLine)
{
    write_trace("a.vx", {{1, 2, 100, 1, 0x1234}, {2, 7, 8, 1, 0x12ff}});
    load("a.vx");
    vuxoGlobalConfig.type = VUXO_TYPE_L2C;
    // A shift of 7 means 128-byte lines: 0x1234 becomes 0x1200 and 0x12ff becomes 0x1280. The
    // first record runs past its line end, yet gives one address.
    vuxoGlobalConfig.addrShift = 7;
    EXPECT_EQ(replay(0), (std::vector<uint64_t>{0x1200, 0x1280}));
    EXPECT_STREQ(vuxoReq2Breq[2], "READ");
    EXPECT_STREQ(vuxoReq2Breq[7], "WR_FLUSH");
    EXPECT_STREQ(vuxoReq2Breq[3], "CASTOUT");
}

TEST_F(VuxoStream, TextLinesShorterThanTheCoreColumnKeepThePreviousValues)
{
    {
        // The enclosing block closes the stream, so the text is on disk before load reads it.
        std::ofstream text("t.txt");
        text << "Vuxo Header:\nEnd Vuxo Header.\n"
             << "A: 0x0000000000001000 Len:   8 TType:  2\n"
             << "A: 0x0000000000002000 Len:   8 TType:  2 (V_D_LOAD        ) Proc:  3 Dt:    42\n"
             << "not a record\n"
             << "A: 3000 Len:  16 TType:  3\n";
    }
    vuxoGlobalConfig.format = VUXO_FORMAT_TEXT;
    load("t.txt");
    const struct {
        uint64_t address;
        // The third row takes 3 and 42 from the line before it, and "not a record" yields no row.
        int length, type, core, delay;
    } want[] = {{0x1000, 8, 2, 0, 0}, {0x2000, 8, 2, 3, 42}, {0x3000, 16, 3, 3, 42}};
    for (const auto &w : want) {
        uint64_t address;
        int length, type, core, delay;
        ASSERT_EQ(vuxo_read_record(&address, &length, &type, &core, &delay, 0), 1);
        EXPECT_EQ(address, w.address);
        EXPECT_EQ(length, w.length);
        EXPECT_EQ(type, w.type);
        EXPECT_EQ(core, w.core);
        EXPECT_EQ(delay, w.delay);
    }
    uint64_t address;
    int length, type, core, delay;
    EXPECT_EQ(vuxo_read_record(&address, &length, &type, &core, &delay, 0), 0);
}

TEST(VuxoQueues, ElementsAndDepthsAreChecked)
{
    VuxozQElm elements[2] = {};
    VuxozReqQ q{};
    q.depth = 2;
    q.elements = elements;
    elements[0].queue = elements[1].queue = &q;
    elements[0].next = &elements[1];
    // The free list is linked by hand as elements[0], then elements[1], then null. Starting a
    // request takes the head and ending one puts it back there.
    q.free = &elements[0];
    VuxozQElm *a = Vuxoz_start_a_req(&q);
    VuxozQElm *b = Vuxoz_start_a_req(&q);
    EXPECT_EQ(a, &elements[0]);
    EXPECT_EQ(b, &elements[1]);
    EXPECT_EQ(q.free, nullptr);
    Vuxoz_end_a_req(&q, b);
    EXPECT_EQ(q.free, b);
    EXPECT_FATAL(Vuxoz_end_a_req(&q, b), "Vuxoz_end_a_req: Not a valid request.");
    // This empties the free list again. With a waiter already set, the next start would have to
    // suspend a second job, which is refused.
    Vuxoz_start_a_req(&q);
    q.waiter = reinterpret_cast<job_s *>(&q);
    EXPECT_FATAL(Vuxoz_start_a_req(&q), "Vuxoz_start_a_req: two suspended jobs.");

    vuxoGlobalConfig = vuxoGlobalConfig_s{};
    vuxoGlobalConfig.enabled = 1;
    vuxoGlobalConfig.loads = 2;
    // Loads and ncs are valid, so stores is the setting the message must name.
    vuxoGlobalConfig.stores = 0;
    vuxoGlobalConfig.ncs = 2;
    EXPECT_FATAL(Vuxoz_fix(nullptr, nullptr), "vuxo/stores must be at least 1");
    vuxoGlobalConfig = vuxoGlobalConfig_s{};
}
} // namespace

} // namespace vuxo_model_test
