// Mutated files of the formats the simulator reads, each given to its reader in the process: every
// case must end in a message or a result, never a crash, a hang or growth past the bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cache/cache_basic.h"
#include "cache/cache_checkpoint.h"
#include "cache/cache_config.h"
#include "fuzz/fuzz_support.h"
#include "trace/itrace_file.h"
#include "trace/missrate_file.h"
#include "trace/perfcore/perfcore_file_input.h"

namespace
{
void write(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A callback that answers every cache call and keeps the fatal errors.
class QuietCB : public PerfCoreCB
{
  public:
    std::vector<std::string> fatals;
    bool probeL2(unsigned, unsigned, unsigned, unsigned long, eL2_States, unsigned) override { return false; }
    bool probeL3(unsigned, unsigned, unsigned, unsigned long, eL3_States) override { return false; }
    bool loadL2(unsigned, unsigned, unsigned, unsigned long, eL2_States, unsigned, std::vector<unsigned long>,
                unsigned char) override
    {
        return true;
    }
    bool loadL3(unsigned, unsigned, unsigned, unsigned long, eL3_States, std::vector<unsigned long>,
                unsigned char) override
    {
        return true;
    }
    bool canPurgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    bool purgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    bool canPurgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    bool purgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    void fatalError(const std::string &text) override { fatals.push_back(text); }
};

const char *const REQUEST_FILE = "start 3\n# every statement\nifetch 0x1000 1\niprefetch 0x1080\ndfetch 0x2000\n"
                                 "cancel 0x2000\ndcbt 0x2100\ndcbt_trans 0x2200 1\nlarx 0x2300\n"
                                 "dprefetch 0x3000 2\ndprefetch_trans 0x3100 3 1\nxlate 0x4000\nstcx 0x2300\n"
                                 "stcx_fail 0x2300\nstore 0x5000 1\nncstore 0x6000 4 0x1234\nncload 0x6100 2 1\n"
                                 "lwsync\nsync 1\neieio\ndcbz 0x7000\ndelay 5\nwait 0x2000\nwait_all 0x2100\n"
                                 "lmq_drain\nwait_stcxstatus\nwait_stq_empty\npreload L3 0 0 0x8000 M\n"
                                 "preload L2 0 0 0x8080 Tl 3 0\nreset_stopwatch a\nstart_stopwatch a\n"
                                 "stop_stopwatch a\nregister_stopwatch a \"first\"\n";
const char *const INIT_FILE = "format = ormo;\nCacheInitializer.CommandPort:InitL3CacheLine = {Node=0, Drawer=0, "
                              "MCM=0, Chip=0, Address=0x1000, State=9};\n"
                              "CacheInitializer.CommandPort:InitL2CacheLine = {Address=0x2000, State=3, "
                              "Iinclusivity=1, Dinclusivity=1};\n";

// Request files and cache-initialisation files: parsed, then run for a few hundred cycles with
// every entry and status wait bounded.
TEST(FuzzFiles, RequestAndCacheInitialisationFiles)
{
    fuzz::Mutator m(fuzz::seed());
    const long before = fuzz::peak_kb();
    const int n = fuzz::cases(150);
    for (int i = 0; i < n; i++) {
        write("r.req", m.mutate(REQUEST_FILE));
        write("r.init", m.below(2) ? m.mutate(INIT_FILE) : std::string(INIT_FILE));
        QuietCB cb;
        std::ostringstream out;
        PerfCoreFileInput driver;
        driver.init(&cb, &out,
                    {{"file", "r.req"}, {"preloadFile", "r.init"}, {"longestLatency", "40"}, {"ormoTrace", "1"}});
        for (int c = 0; c < 300 && cb.fatals.empty() && !cb.mDone; c++) {
            driver.cycle();
            cb.mCycle++;
        }
        driver.end();
    }
    EXPECT_LT(fuzz::peak_kb() - before, fuzz::GROWTH_BOUND_KB);
}

std::string miss_rate_file()
{
    std::string t = "<miss rate file>\n<cache>\n<cache specification>\n  L2 512K 8-way\n<index>\n1, 2, 4\n"
                    "</index>\n<body>\n";
    for (const char *row : {"dLdMissL2", "iLdMissL2", "StMissL2", "dLdMissHitL2Sx", "CastoutL2"})
        t += std::string(row) + " = 0.25, 0.5, 1e-3;\n";
    return t + "</body>\n</cache specification>\n</cache>\n</miss rate file>\n";
}

// Miss-rate files: read, then every row read in every column the index names.
TEST(FuzzFiles, MissRateFiles)
{
    fuzz::Mutator m(fuzz::seed() + 1);
    const long before = fuzz::peak_kb();
    const int n = fuzz::cases(300);
    const std::string good = miss_rate_file();
    for (int i = 0; i < n; i++) {
        write("m.mmr", m.mutate(good));
        char path[] = "m.mmr";
        MMRfile f(path);
        if (!f.error.empty()) {
            EXPECT_TRUE(f.data.empty());
            continue;
        }
        double v = 0;
        for (const std::string &name : f.names)
            for (int col = -1; col <= (int)f.index.size(); col++)
                f.rdMmr(v, name.c_str(), col);
    }
    EXPECT_LT(fuzz::peak_kb() - before, fuzz::GROWTH_BOUND_KB);
}

// Instruction traces: a valid trace with a header, records of every optional field and the end
// record, mutated and read record by record to its end; one cut short is never read as whole.
TEST(FuzzFiles, InstructionTraces)
{
    const int W = 210, R = 211;
    char good_path[] = "good.trc";
    ASSERT_EQ(LUMO_Open(good_path, LUMO_WRITE, W), 0);
    LUMO_FILE_HEADER h{};
    h.flags = LUMO_H_START_EA | LUMO_H_VERSION | LUMO_H_COMMENT | LUMO_H_APPLICATION;
    h.version = 0x12345678;
    h.start_ea = 0x10000000;
    h.comment_length = 5;
    h.comment = const_cast<char *>("fuzz!");
    uint8_t application[16] = {1, 2, 3};
    h.application_length = sizeof application;
    h.application_data = application;
    h.flags |= LUMO_H_VALUE32; // the end record is announced, and written last
    h.value32 = LUMO_ENDS_WITH_COUNT;
    ASSERT_EQ(LUMO_FwriteFileHeader(W, &h), 0);
    for (int i = 0; i < 20; i++) {
        LUMO_RECORD r{};
        r.instruction = 0x38600000u + (uint32_t)i;
        r.control = LUMO_C_NEXT_EA | (i % 3 ? LUMO_C_DATA_EA : 0);
        r.next_instruction_ea = 0x10000004u + 4u * (uint32_t)i;
        r.data_ea = 0x20000000u + 8u * (uint32_t)i;
        ASSERT_EQ(LUMO_FwriteRecord(W, &r), 0);
    }
    ASSERT_EQ(LUMO_FwriteEnd(W), 0);
    ASSERT_EQ(LUMO_Close(W), 0);
    std::ifstream in(good_path, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    fuzz::Mutator m(fuzz::seed() + 2);
    const long before = fuzz::peak_kb();
    const int n = fuzz::cases(300);
    for (int i = 0; i < n; i++) {
        const std::string text = m.mutate(good);
        write("m.trc", text);
        char path[] = "m.trc";
        ASSERT_EQ(LUMO_Open(path, LUMO_READ, R), 0);
        testing::internal::CaptureStderr();
        auto record = std::make_unique<LUMO_RECORD>();
        int read = 0;
        for (int k = 0; k < 1000 && (read = LUMO_FnextRecord(R, record.get())) == 0; k++)
            *record = LUMO_RECORD{};
        testing::internal::GetCapturedStderr();
        // A trace cut short is never taken for a whole one.
        const int cut = LUMO_FcutShort(R, nullptr);
        EXPECT_TRUE(cut >= LUMO_WHOLE && cut <= LUMO_CUT_COUNT_DIFFERS) << cut;
        if (read == 1 && text.size() < good.size() && good.compare(0, text.size(), text) == 0) {
            EXPECT_NE(cut, LUMO_WHOLE) << "cut after " << text.size() << " of " << good.size() << " bytes";
        }
        LUMO_Close(R);
    }
    EXPECT_LT(fuzz::peak_kb() - before, fuzz::GROWTH_BOUND_KB);
}

// Cache-state checkpoints of one array, with and without line bytes, with and without runs of
// empty sets: a mutated file is refused at a set or read whole; either way the array stays one the caches can use.
TEST(FuzzFiles, CacheCheckpoints)
{
    CacheCoreConfig config{};
    config.size = 8 * 4 * 128;
    config.assoc = 4;
    config.line_size = 128;
    config.sector_size = 128;
    config.dir_banks = config.data_banks = 1;
    config.dir_ports = 2;
    config.data_ports = 1;
    config.replacement = CACHE_REP_TREE_LRU;
    config.options = CCORE_RPLC_INV_FIRST;
    config.cycle = 1;
    CacheCore_config_fix(&config, nullptr);
    fuzz::Mutator m(fuzz::seed() + 3);
    const long before = fuzz::peak_kb();
    const int n = fuzz::cases(300);
    for (int dataless = 0; dataless < 2; dataless++) {
        CacheCore *source = Cache_core_new(&config, nullptr, nullptr,
                                           (dataless ? CACHE_CORE_DATALESS : 0u) | CACHE_CORE_LEVEL(3));
        for (uint64_t set = 0; set < 8; set++)
            for (uint32_t w = 0; w < 4; w++) {
                CacheLine *l = Cache_set_records(source, set) + w;
                l->state = (uint8_t)(3 + (set + w) % 9);
                l->tag = ((w + 1) * 8 + set) << (config.index_shift - config.tag_shift);
                l->stamp = (uint32_t)(set * 4 + w);
            }
        char *bytes = nullptr;
        size_t size = 0;
        FILE *f = open_memstream(&bytes, &size);
        Cache_core_checkpoint(source, dataless, f);
        fclose(f);
        const std::string good(bytes, size);
        free(bytes);
        // The compressed form's runs of empty sets, before and after whole records.
        const std::string runs = "*2,0,0,\n" + good.substr(0, good.size() / 2) + "*5,3,1,\n";
        for (int i = 0; i < n / 2; i++) {
            std::string text = m.mutate(i % 2 ? runs : good);
            CacheCore *target = Cache_core_new(&config, nullptr, nullptr,
                                               (dataless ? CACHE_CORE_DATALESS : 0u) | CACHE_CORE_LEVEL(3));
            FILE *in = text.empty() ? fopen("/dev/null", "rb") : fmemopen(text.data(), text.size(), "rb");
            EXPECT_LE(Cache_core_restart(target, dataless, in), 8u);
            fclose(in);
            Cache_core_delete(target);
        }
        Cache_core_delete(source);
    }
    EXPECT_LT(fuzz::peak_kb() - before, fuzz::GROWTH_BOUND_KB);
}
} // namespace
