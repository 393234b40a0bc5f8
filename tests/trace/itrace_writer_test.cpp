// The instruction-trace library (quarn_itrace.so), fed its methods directly: every kind of jump the
// simulator reports (sequential flow, taken and fall-through conditional branches, a branch to the
// link register, an unconditional branch, a system call to its vector and the return from it)
// reads back at the addresses it ran at; a data access goes with the instruction after it; each
// hardware thread has its own file. A write that fails as the trace is finished cuts the trace
// short without asking a run to stop; a file that cannot be opened stops the run.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/stop.h"
#include "trace/itrace_file.h"

namespace
{

using LoadFn = uint64_t (*)(int32_t, void *);
using EventFn = void (*)(uint64_t);
using SmtFn = uint64_t (*)(uint64_t, uint64_t, uint64_t *);
using SlotFn = void (*)(uint64_t, uint64_t *, uint64_t *);
using CmdFn = int32_t (*)(uint64_t, int32_t, void *);

// The library's methods the tests call.
struct Methods {
    LoadFn load;
    EventFn unload;
    SmtFn smt;
    SlotFn ins, mem;
    CmdFn cmd;
};

struct Library {
    void *handle = dlopen(QUARN_ITRACE_LIB, RTLD_NOW);
    template <typename F> F get(const char *name) { return reinterpret_cast<F>(dlsym(handle, name)); }
    Methods methods()
    {
        return {get<LoadFn>("evt_load"), get<EventFn>("evt_unload"), get<SmtFn>("evt_smt"),
                get<SlotFn>("trc_ins"),  get<SlotFn>("trc_mem"),     get<CmdFn>("evt_cmd")};
    }
    ~Library()
    {
        if (handle) dlclose(handle);
    }
};

struct Step {
    uint32_t word;
    uint64_t ea;
};

// Reads a file back: the header's first address and every record's (address, word, data address).
std::vector<std::pair<uint64_t, uint32_t>> read_back(const std::string &path, uint64_t *start,
                                                     std::vector<uint64_t> *data = nullptr)
{
    std::vector<std::pair<uint64_t, uint32_t>> out;
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    if (LUMO_Open(name.data(), LUMO_READ, 0) != 0) return out;
    auto r = std::unique_ptr<LUMO_RECORD>(new LUMO_RECORD{});
    while (LUMO_FnextRecord(0, r.get()) == 0) {
        if (r->extender & LUMO_X_FILE_HEADER) {
            *start = r->header->start_ea;
            continue;
        }
        out.emplace_back(r->ea, r->instruction);
        if (data) data->push_back(r->control & LUMO_C_DATA_EA ? r->data_ea : 0);
    }
    LUMO_Close(0);
    return out;
}

TEST(InstructionTraceLibrary, EveryJumpReadsBackAtItsAddress)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const auto [load, unload, smt, ins, mem, cmd] = lib.methods();
    ASSERT_TRUE(load && unload && smt && ins && mem && cmd);

    char scratch[] = "/tmp/quarn_itrace_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::string base = std::string(scratch) + "/run.itr";
    char *argv[] = {const_cast<char *>("quarn_itrace.so"), const_cast<char *>(base.c_str()), nullptr};
    const uint64_t data = load(2, argv);

    const Step run[] = {
        {0x38600001, 0x1000}, // li
        {0x2C030000, 0x1004}, // cmpwi
        {0x41820010, 0x1008}, // beq +16, taken
        {0x48000100, 0x1018}, // b +0x100
        {0x40820008, 0x1118}, // bne +8, not taken
        {0x4E800020, 0x111C}, // blr, to 0x2000
        {0xE8610008, 0x2000}, // ld, with a data access
        {0x44000002, 0x2004}, // sc, to its vector
        {0x7C0802A6, 0xC00},  // mflr
        {0x4C000024, 0xC04},  // rfid, back after the sc
        {0x60000000, 0x2008}, // nop, the last record: no successor
    };
    uint64_t smt_record[2] = {7, 0}; // thread 0's records
    smt(data, 0, smt_record);
    for (const Step &s : run) {
        if (s.ea == 0x2000) {
            uint64_t access[3] = {17, 0x8008, 0};
            mem(data, access, nullptr);
        }
        uint64_t record[4] = {18, s.word | (1ull << 32), s.ea, 0};
        ins(data, record, nullptr);
    }
    // Thread 3 runs two instructions into a file of its own.
    smt_record[1] = 3;
    smt(data, 0, smt_record);
    for (uint64_t ea : {0x5000u, 0x5004u}) {
        uint64_t record[4] = {18, 0x60000000, ea, 0};
        ins(data, record, nullptr);
    }
    char close_word[] = "close";
    char *words[] = {close_word};
    EXPECT_EQ(cmd(data, 1, words), 0);
    char bad_word[] = "flush";
    char *bad[] = {bad_word};
    EXPECT_EQ(cmd(data, 1, bad), 1);

    uint64_t start = 0;
    std::vector<uint64_t> accesses;
    auto got = read_back(base, &start, &accesses);
    EXPECT_EQ(start, 0x1000u);
    ASSERT_EQ(got.size(), std::size(run));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].first, run[i].ea) << i;
        EXPECT_EQ(got[i].second, run[i].word) << i;
        EXPECT_EQ(accesses[i], run[i].ea == 0x2000 ? 0x8008u : 0u) << i;
    }
    auto other = read_back(base + ".3", &start);
    EXPECT_EQ(start, 0x5000u);
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[1].first, 0x5004u);

    unload(data);
    std::string remove = std::string("rm -rf ") + scratch;
    EXPECT_EQ(system(remove.c_str()), 0);
}

// Thread 0 runs `count` instructions into /dev/full and the trace is closed. /dev/full takes bytes
// until the stream's buffer is flushed: the record whose bytes do not fit fails. Answers where the
// first failure came ('r' during the records, 'c' at the close's last record, 'n' none but the
// close's flush), with what the close said and its answer.
struct FullTrace {
    char where;
    std::string said;
    int32_t closed;
};

FullTrace trace_into_full_device(Library &lib, uint64_t count)
{
    const auto [load, unload, smt, ins, mem, cmd] = lib.methods();
    char full[] = "/dev/full", name[] = "quarn_itrace.so", close_word[] = "close";
    char *argv[] = {name, full, nullptr};
    char *words[] = {close_word};
    const uint64_t data = load(2, argv);
    uint64_t smt_record[2] = {7, 0};
    smt(data, 0, smt_record);
    // One capture for both parts, split by a line between them: ending a capture flushes every
    // stream, the trace's too, which would fail its buffered records out of turn.
    testing::internal::CaptureStderr();
    for (uint64_t i = 0; i < count; i++) {
        uint64_t record[4] = {18, 0x60000000, 0x1000 + 4 * i, 0};
        ins(data, record, nullptr);
    }
    fputs("-- close\n", stderr);
    const int32_t closed = cmd(data, 1, words);
    const std::string text = testing::internal::GetCapturedStderr();
    const size_t mark = text.find("-- close\n");
    const std::string during = text.substr(0, mark);
    FullTrace result{'n', text.substr(mark + 9), closed};
    unload(data);
    if (!during.empty())
        result.where = 'r';
    else if (result.said.find("writing /dev/full failed") != std::string::npos)
        result.where = 'c';
    return result;
}

TEST(InstructionTraceLibrary, AWriteThatFailsAtTheCloseStopsNoRun)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // The fewest instructions whose records fail during the run, searched for: with one fewer,
    // the last record (written by the close, after the run) is the first that fails.
    uint64_t low = 1, high = 1 << 16;
    ASSERT_EQ(trace_into_full_device(lib, high).where, 'r');
    while (high - low > 1) {
        const uint64_t middle = (low + high) / 2;
        (trace_into_full_device(lib, middle).where == 'r' ? high : low) = middle;
    }
    __atomic_store_n(&stop_simulation, 0, __ATOMIC_SEQ_CST);
    const FullTrace last = trace_into_full_device(lib, low);
    ASSERT_EQ(last.where, 'c') << low << " instructions: " << last.said;
    EXPECT_EQ(last.said,
              "quarn_itrace: writing /dev/full failed (No space left on device): its trace is cut short\n");
    EXPECT_EQ(last.closed, 1);
    EXPECT_EQ(__atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST), 0u); // no stop asked
    __atomic_store_n(&stop_simulation, STOP_STARTUP, __ATOMIC_SEQ_CST);
}

TEST(InstructionTraceLibrary, AFileThatCannotBeOpenedStopsTheRun)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const auto [load, unload, smt, ins, mem, cmd] = lib.methods();
    char path[] = "/nonexistent-quarn-folder/trace", name[] = "quarn_itrace.so", close_word[] = "close";
    char *argv[] = {name, path, nullptr};
    char *words[] = {close_word};
    const uint64_t data = load(2, argv);
    uint64_t smt_record[2] = {7, 0};
    smt(data, 0, smt_record);
    __atomic_store_n(&stop_simulation, 0, __ATOMIC_SEQ_CST);
    testing::internal::CaptureStderr();
    uint64_t record[4] = {18, 0x60000000, 0x1000, 0};
    ins(data, record, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("quarn_itrace: opening /nonexistent-quarn-folder/trace failed (No such file or directory): "
                  "its trace is cut short; the run is asked to stop\n"),
        std::string::npos)
        << said;
    EXPECT_NE(__atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST), 0u); // the run is asked to stop
    EXPECT_EQ(cmd(data, 1, words), 1);                                  // and the close fails
    unload(data);
    __atomic_store_n(&stop_simulation, STOP_STARTUP, __ATOMIC_SEQ_CST);
}

} // namespace
