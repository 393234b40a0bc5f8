// The request-file driver against a test callback: tokens and numbers, syntax errors, request
// records, the cache-initialisation file and the issue, drive and reload rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "trace/perfcore/perfcore_file_input.h"

// Hands out the driver's queues, tables and credit counts so that tests can check state that no
// output line shows. It stands outside the unnamed namespace because a type in there is local to
// this file and no header could name it. Tables are indexed by thread, then by entry, with no
// range check here.
struct FileInputTestAccess {
    static std::deque<Request> &issueQueue(PerfCoreFileInput &d) { return d.issueQueue; }
    static std::deque<Request> &nextCycleQueue(PerfCoreFileInput &d) { return d.nextCycleQueue; }
    static LMQent &dLMQ(PerfCoreFileInput &d, int thread, int i) { return d.dLMQ[thread][i]; }
    static LMQent &iLMQ(PerfCoreFileInput &d, int thread, int i) { return d.iLMQ[thread][i]; }
    static int sqeCredits(PerfCoreFileInput &d) { return d.sqeCredits; }
    static int ncCredits(PerfCoreFileInput &d) { return d.ncCredits; }
    static int ncuBusy(PerfCoreFileInput &d, int thread) { return d.ncu_busy[thread]; }
};
using A = FileInputTestAccess;

namespace
{
namespace fs = std::filesystem;

// Records the cache loads, results and fatal errors of a driver.
class TestCB : public PerfCoreCB
{
  public:
    std::vector<std::string> loads, results, fatals;
    bool probeL2(unsigned, unsigned, unsigned, unsigned long, eL2_States, unsigned) override { return false; }
    bool probeL3(unsigned, unsigned, unsigned, unsigned long, eL3_States) override { return false; }
    // Keeps each load as one line of text, in the order of the calls, so a test can compare the
    // whole list at once. The vector argument is dropped: a difference there would go unnoticed.
    bool loadL2(unsigned node, unsigned chip, unsigned core, unsigned long addr, eL2_States state,
                unsigned incl, std::vector<unsigned long>, unsigned char lru) override
    {
        char text[128];
        snprintf(text, sizeof text, "L2 %u %u %u 0x%lx %d %u %u", node, chip, core, addr, (int)state, incl,
                 lru);
        loads.push_back(text);
        return true;
    }
    bool loadL3(unsigned node, unsigned chip, unsigned core, unsigned long addr, eL3_States state,
                std::vector<unsigned long>, unsigned char lru) override
    {
        char text[128];
        snprintf(text, sizeof text, "L3 %u %u %u 0x%lx %d %u", node, chip, core, addr, (int)state, lru);
        loads.push_back(text);
        return true;
    }
    bool canPurgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    bool purgeL2CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    bool canPurgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    bool purgeL3CongClass(unsigned, unsigned, unsigned, unsigned long) override { return false; }
    void outputResult(const std::string &key, const std::string &value) override
    {
        // The test name goes in front, so a result also shows that the TestName argument reached
        // the callback.
        results.push_back(mTestName + ":" + key + ":" + value);
    }
    // Only records the text and returns, so the driver carries on after a fatal error. Tests rely
    // on this to count the errors and to look at the driver's state afterwards.
    void fatalError(const std::string &text) override { fatals.push_back(text); }
};

using Args = std::map<std::string, std::string>;

// Gives each test a folder of its own as the current directory, a fresh callback and a fresh
// driver. Tests that loop over cases call TearDown and then SetUp themselves at the top of each
// round: the framework has already done the first SetUp, and its own TearDown answers the last
// one. The stream out is not renewed in between, so its text carries over from case to case until
// lines() clears it.
class FileInput : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Saved before the change of directory, as TearDown has to go back there before it removes
        // the folder.
        old_ = fs::current_path();
        char templ[] = "/tmp/perfcore_file_input.XXXXXX";
        dir_ = mkdtemp(templ);
        fs::current_path(dir_);
        cb = std::make_unique<TestCB>();
        d = std::make_unique<PerfCoreFileInput>();
    }
    void TearDown() override
    {
        // The driver goes first because init gave it a plain pointer to the callback, which must
        // outlive it.
        d.reset();
        cb.reset();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static void write(const std::string &name, const std::string &text) { std::ofstream(name) << text; }
    // Starts the driver on a request file "f" holding text.
    void load(const std::string &text, Args args = {})
    {
        // args is a copy, and "file" is set after the caller's entries, so the request file is "f"
        // whatever the caller passed. Syntax errors show up during this call, before any cycle has
        // run.
        write("f", text);
        args["file"] = "f";
        d->init(cb.get(), &out, args);
    }
    // One cycle of the driver, then the next cycle number.
    void step()
    {
        // Inputs that a test sets on the callback before a step are what the driver sees in that
        // cycle. They stay set until the test clears them, so a pulse of one cycle needs a step
        // and then a reset.
        d->cycle();
        cb->mCycle++;
    }
    // Runs cycles until the cycle number reaches c.
    void run_to(uint32_t c)
    {
        // Cycle c itself is not run: from a new driver, run_to(6) runs cycles 0 to 5. If c has
        // already been reached, nothing happens.
        while (cb->mCycle < c)
            step();
    }
    // The lines written so far, then forgotten.
    std::vector<std::string> lines()
    {
        std::vector<std::string> v;
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);)
            v.push_back(l);
        // Clearing the text makes each call return only what was written since the call before, so
        // a test can check one phase at a time. It also means that a second call straight after
        // the first finds nothing.
        out.str("");
        return v;
    }
    std::string last_line()
    {
        auto v = lines();
        return v.empty() ? "" : v.back();
    }
    // Cycles of the lines that drive a request whose printed form contains text.
    std::vector<uint32_t> driven(const std::vector<std::string> &v, const std::string &text)
    {
        std::vector<uint32_t> c;
        for (const auto &l : v)
            if (l.find("nextCycle request") != std::string::npos && l.find(text) != std::string::npos)
                c.push_back((uint32_t)std::stoul(l));
        return c;
    }
    void beat(unsigned thread, unsigned tag, unsigned b, unsigned kind = 0)
    {
        // Starts from an empty record so that nothing is left from an earlier beat, then masks
        // each value to the range given here: 4 bits for thread and tag, 2 for the beat, 3 for the
        // kind. The record stays valid until the test empties it, and another step before then
        // delivers the same beat again.
        cb->mLoadReloadPlus3 = {};
        cb->mLoadReloadPlus3.mDataValid = 1;
        cb->mLoadReloadPlus3.mThread = thread & 0xF;
        cb->mLoadReloadPlus3.mTag = tag & 0xF;
        cb->mLoadReloadPlus3.mBeat = b & 3;
        cb->mLoadReloadPlus3.mKind = kind & 7;
    }

    std::unique_ptr<TestCB> cb;
    std::unique_ptr<PerfCoreFileInput> d;
    std::ostringstream out;

  private:
    fs::path old_;
    std::string dir_;
};

TEST_F(FileInput, Numbers)
{
    load("start 1\n");
    const std::pair<const char *, int64_t> values[] = {{"0b101", 5}, {"017", 15}, {"0x1F", 31}, {"12", 12}};
    for (auto &[text, value] : values)
        EXPECT_EQ(d->string2int(text), value) << text;
    EXPECT_TRUE(cb->fatals.empty());
    d->string2int("0b102");
    EXPECT_EQ(last_line(),
              "PerfCoreFileInput: file: f line: 2 Malformed binary constant. Got token '0b102'.");
    EXPECT_EQ(cb->fatals.size(), 1u);
}

// Each file fails with one line: the message, the line counter and the offending token.
TEST_F(FileInput, SyntaxErrors)
{
    const std::pair<const char *, const char *> cases[] = {
        {"dfetch 0x10\n", "line: 1 File did not begin with a start statement. Got token 'dfetch'."},
        {"start x\n", "line: 1 Start statement should be followed by an integer time. Got token 'x'."},
        {"start 0b102\n", "line: 1 Malformed binary constant. Got token '0b102'."},
        {"start 08\n", "line: 1 Malformed decimal/hex/octal constant. Got token '08'."},
        {"start 1\r\n", "line: 1 Unrecognized input character. Got token '\r'."},
        // The comment swallowed the line end: the error is at the next keyword, counted after it.
        {"start 1\ndfetch 0x10 # c\ndfetch 0x20\n", "line: 3 Expected newline Got token 'dfetch'."},
        {"start 1\nDfetch 0x10\n", "line: 2 Unknown instruction. Got token 'Dfetch'."},
        {"start 1\nhwsync\n", "line: 2 Unknown instruction. Got token 'hwsync'."},
        {"start 1\ntlbie 0x10\n", "line: 2 Unknown instruction. Got token 'tlbie'."},
        {"start 1\ndfetch 0x1G\n", "line: 2 Expected newline Got token 'G'."},
        {"start 1\ndfetch 0x10 3 1\n", "line: 2 Expected newline Got token '1'."},
        {"start 1\nncload 0x10 2", "line: 2 Expected optional threadid or newline Got token ''."},
        {"start 1\nncstore 0x10 8\n", "line: 3 Expected ncstore data Got token '\n'."},
        {"start 1\nreset_stopwatch delay\n", "line: 2 Expected stopwatch tag here. Got token 'delay'."},
        {"start 1\nregister_stopwatch sw x\n",
         "line: 2 Expected stopwatch description string here. Got token 'x'."},
        // The line end has been counted when it is the offending token.
        {"start 1\ndelay\n", "line: 3 Expected delay time here. Got token '\n'."},
        {"start 1\nstart 2\n", "line: 2 Did not expect 'start' here. Got token 'start'."},
        {"start 1\n5\n", "line: 2 Did not expect int const here. Got token '5'."},
        {"start 1\n\"s\"\n", "line: 2 Did not expect string constant here. Got token 's'."},
        {"start 1\ndprefetch 0x10\n", "line: 3 Expected stream id here. Got token '\n'."},
        {"start 1\npreload L4 0\n", "line: 2 Expected L3 or L2 Got token 'L4'."},
        {"start 1\npreload L2 0 0 0x10 M\n",
         "line: 3 Expected preload inclbits integer here Got token '\n'."},
        {"start 1\nlmq_drain 4\n", "line: 2 Expected newline Got token '4'."},
        // Cycle counts are held in 32 bits: larger ones are refused, not wrapped to another cycle.
        {"start 4294967297\n", "line: 1 Start time out of range. Got token '4294967297'."},
        {"start 1\ndelay 0xFFFFFFFF\n", "line: 2 Delay time out of range. Got token '0xFFFFFFFF'."},
        {"start 1\ndelay 2147483648\n", "line: 2 Delay time out of range. Got token '2147483648'."},
        {"start 1\nwait 0x1FFFFFFFFFFFFFFFF\n",
         "line: 2 Malformed decimal/hex/octal constant. Got token '0x1FFFFFFFFFFFFFFFF'."},
    };
    for (auto &[text, message] : cases) {
        TearDown();
        SetUp();
        load(text);
        std::string all = out.str(), want = std::string("PerfCoreFileInput: file: f ") + message + "\n";
        // Compares the end of the output only, since out still holds the text of earlier cases.
        // The min keeps the start position from wrapping below zero when less was written than
        // wanted, so such a case fails as a comparison and does not throw.
        EXPECT_EQ(all.substr(all.size() - std::min(all.size(), want.size())), want) << text;
        // The callback gets the whole line, which names the file and the line.
        EXPECT_EQ(cb->fatals, std::vector<std::string>{want.substr(0, want.size() - 1)}) << text;
    }
}

TEST_F(FileInput, UnknownPreloadStateAsserts)
{
    // The state letter is checked while the file is read: the message is there although no cycle
    // has run.
    load("start 1\npreload L2 0 0 0x1000 Q 0\n");
    EXPECT_EQ(last_line(), "0 Assert(st != -1) failed at dravo/drivers/fileInput line 778");
    ASSERT_EQ(cb->fatals.size(), 1u);
    EXPECT_EQ(cb->fatals[0], "0 Assert(st != -1) failed at dravo/drivers/fileInput line 778");
}

TEST_F(FileInput, MissingFiles)
{
    load("start 1\n", {{"preloadFile", "nothere"}});
    EXPECT_EQ(last_line(), "Can't open cache init file nothere for reading.");
    TearDown();
    SetUp();
    // Calls init directly, because load would write the file that has to be missing. The name is
    // in the fatal text but not in the output line.
    d->init(cb.get(), &out, {{"file", "nothere"}});
    EXPECT_EQ(last_line(), "PerfCoreFileInput: Cannot open file.");
    EXPECT_EQ(cb->fatals, std::vector<std::string>{"PerfCoreFileInput: Cannot open file:nothere"});
}

TEST_F(FileInput, RequestRecords)
{
    // The counter belongs to the process and earlier tests have moved it, so a test that checks
    // request ids sets it back first.
    nextReqId = 1;
    load("start 3\ndelay 0\ndelay 2\ndfetch 0x10 3\n# only a comment\n"
         "preload L3 1 2 0x80 S\npreload L2 0 0 0x100 Tl 3 7\n"
         "register_stopwatch sw \"a  b\" ncstore 0x8 4 0x55\ndprefetch 0x40 6\n",
         {{"procNo", "4"}});
    EXPECT_TRUE(cb->fatals.empty());
    auto &q = A::issueQueue(*d);
    // The eight are the start statement, the delay of 2, dfetch, two preloads, register_stopwatch,
    // ncstore and dprefetch. The comment line adds none.
    ASSERT_EQ(q.size(), 8u);
    EXPECT_EQ(q[0].op, PCop::delay);
    // "start 3" is kept as a delay that lasts to cycle 2, one less than the number written,
    // because a request is driven in the cycle after its issue.
    EXPECT_EQ(q[0].issue, 2);
    EXPECT_EQ(q[0].delay, 0);
    EXPECT_EQ(q[1].delay, 2); // a delay of 0 queues nothing
    // Thread 3 in the file is stored as thread 1.
    EXPECT_EQ(q[2].thread, 1);
    EXPECT_EQ(q[2].reqId, 1);
    EXPECT_EQ(q[3].core, 1); // processor 4 modulo 3
    // A preload takes no request id, so ncstore further down gets 2, the next one after the
    // dfetch.
    EXPECT_EQ(q[3].reqId, 0);
    EXPECT_EQ(q[4].state, 5);
    EXPECT_EQ(q[4].incBits, 3);
    // A core given in the file takes the place of the one worked out from procNo.
    EXPECT_EQ(q[4].core, 7);
    // Blanks inside the quotes are kept, and a request may follow the description on the same
    // line, as ncstore does here.
    EXPECT_EQ(*q[5].swDesc, "a  b");
    EXPECT_EQ(q[6].op, PCop::ncstore);
    EXPECT_EQ(q[6].size, 4);
    EXPECT_EQ(q[6].data, 0x55u);
    EXPECT_EQ(q[6].reqId, 2);
    EXPECT_EQ(q[7].lmqtag, 6);
    // Printed names differ from those in the file: a preload of L3 prints as L2, one of L2 as L15,
    // and state Tl as T. An issue or delay of -1 stands for a value not set yet.
    const std::pair<int, const char *> printed[] = {
        {1, " delay 2"},
        {2, " Addr: 0x10 lsu dfetch tid: 1 issue: -1 delay: -1 lmqtag: -1"},
        {3, " Addr: 0x80 preload L2 node:1 chip:2 core:1 state:S incBits:0"},
        {4, " Addr: 0x100 preload L15 node:0 chip:0 core:7 state:T incBits:3"},
        {7, " Addr: 0x40 dpf dprefetch tid: 0 issue: -1 delay: -1 lmqtag: 6"},
    };
    for (auto &[i, text] : printed) {
        std::ostringstream s;
        q[(size_t)i].printme(s);
        EXPECT_EQ(s.str(), text);
    }

    // The request counter is shared by every driver of the process.
    PerfCoreFileInput other;
    write("g", "start 1\nstore 0x10\n");
    other.init(cb.get(), &out, {{"file", "g"}});
    // Ids 1 to 3 went to dfetch, ncstore and dprefetch of the first driver, so the store here gets
    // 4. It is entry 1, after the start statement.
    EXPECT_EQ(A::issueQueue(other)[1].reqId, 4);
}

TEST_F(FileInput, StartAtZeroHoldsNothing)
{
    load("start 0\ndfetch 0x10\n");
    auto &q = A::issueQueue(*d);
    ASSERT_EQ(q.size(), 2u);
    // One less than 0 gives -1, a time already past in cycle 0, so the load issues at once and is
    // driven in cycle 1, just as after "start 1".
    EXPECT_EQ(q[0].issue, -1);
    step();
    step();
    EXPECT_EQ(driven(lines(), "dfetch"), std::vector<uint32_t>{1});
}

// Gathering merges initializers of one line; errors name the file, line and token.
TEST_F(FileInput, CacheInitialisationFile)
{
    const char *header = "format = ormo;\n";
    const std::string l2 = "CacheInitializer.CommandPort:InitL2CacheLine = {";
    const std::string l3 = "CacheInitializer.CommandPort:InitL3CacheLine = {";
    struct Case {
        std::string text;
        std::vector<std::string> loads;
        std::string error;
    } cases[] = {
        {header, {}, "line 2: syntax error at '': Expected a word"},
        {header + l2 + "};", {}, "line 2: syntax error at '}': Expected a word"},
        {header + l2 + "MCM=1, Chip=2, Address=0x1000, State=9, Iinclusivity=1};\n" + l3 +
             "Address=0x2000, State=3};\n" + l2 +
             "Chip=2, MCM=1, Address=0x1010, State=5, Dinclusivity=1};\n",
         {"L3 0 0 0 0x2000 3 0", "L2 1 2 0 0x1000 5 2 0"},
         ""},
        {header + l3 + "Address=0x1000, State=9};\n" + l2 + "Address=0x1000, State=9};\n",
         {"L3 0 0 0 0x1000 9 0", "L2 0 0 0 0x1000 9 0 0"},
         ""},
        {header + l2 + "Address=0x1F, Dinclusivity=3, Iinclusivity=2, Drawer=4, Node=9};",
         {"L2 0 0 0 0x1f 0 2 0"},
         ""},
        {header + l2 + "Address=0b1};",
         {},
         "line 2: syntax error at '0b1': Unexpected character in int constant"},
        {header + l2 + "Address=12z };", {}, "line 2: syntax error at 'z': Expected '}'"},
        {header + l2 + "Addr=1};", {}, "line 2: syntax error at 'Addr': Unexpected initializer parameter"},
        {std::string(header) + "Cache.Other = {Address=1};",
         {},
         "line 2: syntax error at 'Cache.Other': unexpected initializer"},
        {"format = ormo;\n\n#", {}, "line 3: syntax error at '#': Expected a word"},
        {"format = lumo;", {}, "line 1: syntax error at 'lumo': Expected 'ormo'"},
        // A token of any length is read whole.
        {header + l2 + std::string(3000, 'x') + "=1};",
         {},
         "line 2: syntax error at '" + std::string(3000, 'x') + "': Unexpected initializer parameter"},
    };
    for (auto &c : cases) {
        TearDown();
        SetUp();
        write("init", c.text);
        // The lines are loaded during init, so they can be checked without running a cycle.
        load("start 1\n", {{"preloadFile", "init"}});
        EXPECT_EQ(cb->loads, c.loads) << c.text;
        if (c.error.empty()) {
            EXPECT_TRUE(cb->fatals.empty()) << c.text;
        } else {
            ASSERT_EQ(cb->fatals.size(), 1u) << c.text;
            EXPECT_EQ(cb->fatals[0], "ormo init file init " + c.error);
            EXPECT_EQ(last_line(), cb->fatals[0]);
        }
    }
}

TEST_F(FileInput, PortsAllowOneRequestPerCycle)
{
    load("start 2\ndfetch 0x100\ndfetch 0x200\nstore 0x300\nifetch 0x400\nxlate 0x500\n");
    run_to(6);
    auto v = lines();
    EXPECT_EQ(driven(v, "0x100"), std::vector<uint32_t>{2});
    // The second load waits a cycle; the store, fetch and translation go with it.
    for (const char *addr : {"0x200", "0x300", "0x400", "0x500"})
        EXPECT_EQ(driven(v, addr), std::vector<uint32_t>{3}) << addr;
    EXPECT_EQ(cb->mStoreRequest.mByteMask, 0xFFu);
    // beats holds one bit for each beat still to come, so 0xF means that all four are awaited. The
    // second load has taken entry 1, next to the first.
    EXPECT_EQ(A::dLMQ(*d, 0, 1).beats, 0xF);
}

TEST_F(FileInput, LoadMissQueueEntries)
{
    // With two tags the first two loads fill the table, and the third has to stay in the issue
    // queue.
    load("start 1\ndfetch 0x100\ndfetch 0x200\ndfetch 0x300\n", {{"NumLmqTags", "2"}});
    run_to(10);
    auto v = lines();
    EXPECT_TRUE(driven(v, "0x300").empty());
    // Three beats of the second load free nothing; the last one frees its entry in the same cycle.
    for (unsigned b = 0; b < 3; b++) {
        beat(0, 1, b);
        step();
    }
    // Without this the record would still be valid and beat 2 would be delivered again.
    cb->mLoadReloadPlus3 = {};
    step();
    EXPECT_TRUE(driven(lines(), "0x300").empty());
    beat(0, 1, 3);
    uint32_t freed = cb->mCycle;
    step();
    cb->mLoadReloadPlus3 = {};
    step();
    v = lines();
    // The third load issues in the cycle of the last beat and is driven one cycle later, with the
    // tag just given back.
    EXPECT_EQ(driven(v, "0x300"), std::vector<uint32_t>{freed + 1});
    EXPECT_NE(v[0].find("lmqtag: 1"), std::string::npos) << v[0];

    // A store completion in the reload record is no data beat.
    beat(0, 0, 0, 2);
    step();
    EXPECT_EQ(A::dLMQ(*d, 0, 0).beats, 0xF);
    // Reloads naming no entry of the tables are ignored.
    beat(9, 12, 0);
    step();
    cb->mLoadReloadPlus3 = {};
}

// The first request of "start 1" issues in cycle 0 and is driven in cycle 1.
TEST_F(FileInput, CancelAndTransientTouch)
{
    nextReqId = 1;
    load("start 1\ncancel 0x100\ndcbt_trans 0x200\n");
    step(); // cycle 0: the cancel takes entry 0
    EXPECT_EQ(A::dLMQ(*d, 0, 0).beats, 0xF);
    EXPECT_EQ(A::dLMQ(*d, 0, 0).cancel, 1);
    step(); // cycle 1: the entry counts as busy, is emptied, and the transient touch takes its tag
    EXPECT_EQ(cb->mDone, 0u);
    // A transient touch waits for no data: the entry shows its request id but has no beats
    // outstanding.
    EXPECT_EQ(A::dLMQ(*d, 0, 0).beats, 0);
    EXPECT_EQ(A::dLMQ(*d, 0, 0).reqId, 2);
    step(); // cycle 2: the touch is driven
    EXPECT_EQ(cb->mDone, 0u);
    step();
    EXPECT_EQ(cb->mDone, 1u);
    auto v = lines();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1], "1 nextCycle request  Addr: 0x100 lsu cancel tid: 0 issue: 1 delay: -1 lmqtag: 0");
    EXPECT_EQ(v[2],
              "2 nextCycle request  Addr: 0x200 lsu dcbt_transient tid: 0 issue: 2 delay: -1 lmqtag: 0");
    EXPECT_EQ(cb->mLoadReq[0].mKind, 5);
}

TEST_F(FileInput, StoreCredits)
{
    std::string text = "start 1\n";
    // Each store goes to an address of its own, from 0x000 to 0x1600. There are 17 for 16 credits,
    // so the last one has to wait.
    for (int i = 0; i < 17; i++)
        text += "store 0x" + std::to_string(i) + "00\n";
    text += "wait_stq_empty\ndfetch 0x9000\n";
    load(text);
    run_to(30);
    auto v = lines();
    EXPECT_EQ(driven(v, "store").size(), 16u);
    EXPECT_EQ(A::sqeCredits(*d), 0);
    cb->mCacheableStorePopThisCycle = 1;
    uint32_t popped = cb->mCycle;
    step();
    cb->mCacheableStorePopThisCycle = 0;
    run_to(popped + 3);
    // The credit popped in one cycle lets the store issue in the next, and it is driven in the one
    // after that.
    EXPECT_EQ(driven(lines(), "store"), std::vector<uint32_t>{popped + 2});
    // The queue waits for all 16 credits back.
    for (int i = 0; i < 15; i++) {
        cb->mCacheableStoreGatherThisCycle = 1;
        step();
    }
    cb->mCacheableStoreGatherThisCycle = 0;
    step();
    EXPECT_TRUE(driven(lines(), "dfetch").empty());
    cb->mCacheableStorePopThisCycle = 1;
    step();
    cb->mCacheableStorePopThisCycle = 0;
    run_to(cb->mCycle + 3);
    EXPECT_EQ(driven(lines(), "dfetch").size(), 1u);
}

TEST_F(FileInput, NoncacheableStores)
{
    load("start 1\nncstore 0x1003 1 0xAB\nncstore 0x1000 2 0\nncstore 0x1004 4 0\nncstore 0x1008 8 0\n"
         "ncstore 0x1000 3 0\n");
    // The mask has 16 bits with the highest for byte 0 of a 16-byte block, shifted right by the
    // low address digit: one byte at 0x1003 is 0x8000 >> 3 = 0x1000, and four bytes at 0x1004 are
    // 0xF000 >> 4 = 0x0F00.
    const uint32_t masks[] = {0x8000 >> 3, 0xC000, 0xF000 >> 4, 0xFF00 >> 8};
    step(); // the start statement
    EXPECT_TRUE(driven(lines(), "ncstore").empty());
    // Nothing issues until the non-cacheable store queue is ready.
    step();
    step();
    EXPECT_TRUE(driven(lines(), "ncstore").empty());
    cb->mNoncacheableStoreReady = PERFCORE_NC_STORE_READY;
    // The first store issues in this cycle. Each step in the loop then drives one store and issues
    // the next.
    step();
    for (uint32_t mask : masks) {
        step();
        EXPECT_EQ(cb->mStoreRequest.mNoncacheable, 1u);
        EXPECT_EQ(cb->mStoreRequest.mByteMask, mask);
    }
    EXPECT_EQ(cb->mStoreRequest.mData[1], 0u);
    step();
    EXPECT_EQ(cb->fatals, std::vector<std::string>{"PerfCoreFileInput: illegal tsize for ncstore"});
    // The store with the refused size has used a credit like the other four: 8 - 5 = 3.
    EXPECT_EQ(A::ncCredits(*d), 3);
}

TEST_F(FileInput, ThreadOneNoncacheableCreditsAreLost)
{
    load("start 1\nsync 1\n");
    cb->mNoncacheableStoreReady = PERFCORE_NC_STORE_READY;
    run_to(3);
    // The sync of thread 1 takes one of the 8 credits, from a count that is not kept by thread.
    EXPECT_EQ(A::ncCredits(*d), 7);
    cb->mNoncacheableStorePopThisCycle[1] = 1;
    run_to(6);
    // Three cycles with a pop for thread 1 give nothing back; the pop for thread 0 below raises
    // the count to 8.
    EXPECT_EQ(A::ncCredits(*d), 7);
    cb->mNoncacheableStorePopThisCycle[1] = 0;
    cb->mNoncacheableStorePopThisCycle[0] = 1;
    step();
    cb->mNoncacheableStorePopThisCycle[0] = 0;
    step();
    EXPECT_EQ(A::ncCredits(*d), 8);
}

TEST_F(FileInput, WaitAndWaitAll)
{
    load("start 1\ndfetch 0x1000\nwait 0x1020\nstore 0x10\nwait_all 0x1000\nstore 0x20\n");
    run_to(4);
    // 0x1020 is 32 bytes into the line, in the second quarter of its 128 bytes, so beat 1 alone
    // ends the wait. wait_all needs the remaining beats as well, which the loop below brings.
    beat(0, 0, 1);
    step();
    cb->mLoadReloadPlus3 = {};
    step();
    auto v = lines();
    // The blank after 0x10 keeps the load of 0x1000 from matching.
    EXPECT_EQ(driven(v, "0x10 ").size(), 1u);
    EXPECT_TRUE(driven(v, "0x20 ").empty());
    for (unsigned b : {0u, 2u, 3u}) {
        beat(0, 0, b);
        step();
    }
    cb->mLoadReloadPlus3 = {};
    step();
    EXPECT_EQ(driven(lines(), "0x20 ").size(), 1u);
}

TEST_F(FileInput, Stopwatches)
{
    // a runs from cycle 10 to 15; b is started and stopped in cycle 15.
    load("start 11\nstart_stopwatch a\ndelay 5\nstop_stopwatch a\nregister_stopwatch a \"four\"\n"
         "start_stopwatch b\nstop_stopwatch b\nregister_stopwatch b \"zero\"\n"
         "start_stopwatch c\nregister_stopwatch c \"running\"\nstop_stopwatch d\n",
         {{"TestName", "t.req"}});
    run_to(20);
    // The result is the stop cycle less the start cycle less one: 15 - 10 - 1 = 4 for a. For b
    // that would be below zero, so it gives 0 and an error line. c is still running when it is
    // registered and also gives 0.
    EXPECT_EQ(cb->results, (std::vector<std::string>{"t.req:four:4", "t.req:zero:0", "t.req:running:0"}));
    auto v = lines();
    v.erase(v.begin());
    EXPECT_EQ(v,
              (std::vector<std::string>{
                  "ERROR stop_stopwatch b start time is greater than current time. Internal error possible.",
                  "WARNING register_stopwatch c \"running\" called while stopwatch is running.",
                  "ERROR stop_stopwatch d called but stopwatch is not running.",
              }));
}

TEST_F(FileInput, ExpiredEntries)
{
    nextReqId = 1;
    load("start 1\ndfetch 0x1040\n", {{"longestLatency", "25"}});
    run_to(26); // issued in cycle 0, outstanding 25 cycles in cycle 25
    EXPECT_TRUE(cb->fatals.empty());
    // Cycle 26 is the first in which the load has waited more than 25 cycles; the limit itself is
    // still allowed. beats=15 says that none of the four beats has come.
    step();
    const char *text = "fileInput proc 0 cycle 26 waiting for data longer than 25 cycles. addr=0x1040 "
                       "R0000000001 beats=15 cancel=0 thread=0 ncload=0";
    EXPECT_EQ(cb->fatals, std::vector<std::string>{text});
    EXPECT_EQ(last_line(), text);
}

TEST_F(FileInput, SquashClearsRowZero)
{
    load("start 1\nifetch 0x100 1\nifetch 0x200\n");
    run_to(4);
    // Each thread has its own row in the table, so both fetches hold entry 0.
    EXPECT_EQ(A::iLMQ(*d, 1, 0).beats, 0xF);
    EXPECT_EQ(A::iLMQ(*d, 0, 0).beats, 0xF);
    cb->mIFetchSquashPlus1 = {1, 0, 1};
    step();
    EXPECT_EQ(A::iLMQ(*d, 0, 0).beats, 0);
    EXPECT_EQ(A::iLMQ(*d, 1, 0).beats, 0xF);
}

TEST_F(FileInput, NoFileIsDoneAtOnce)
{
    d->init(cb.get(), &out, {{"Debug", "1"}});
    step();
    EXPECT_EQ(cb->mDone, 1u);
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "PerfCoreFileInput init: filename =  preloadFile = '' procNo = 0 debug = 0"});
}

TEST_F(FileInput, NumLmqTagsOutsideTheTable)
{
    // Both values are refused once, while the file is loaded, with a message that names the
    // number.
    for (const char *n : {"0", "9"}) {
        TearDown();
        SetUp();
        load("start 1\ndfetch 0x10\n", {{"NumLmqTags", n}});
        ASSERT_EQ(cb->fatals.size(), 1u);
        EXPECT_NE(cb->fatals[0].find(std::string("NumLmqTags ") + n), std::string::npos);
    }
}

TEST_F(FileInput, Report)
{
    load("start 1\ndfetch 0x100\nncload 0x200 3\ndfetch 0x300\n");
    // Cycles 0 and 1 have run, which leaves one request at each stage: the first load waits for
    // data, the ncload has issued and is to be driven in cycle 2, and the last load has not
    // issued.
    run_to(2);
    std::ostringstream r;
    d->report(r);
    EXPECT_EQ(r.str(), "issue queue not empty:\n"
                       "   Addr: 0x300 lsu dfetch tid: 0 issue: -1 delay: -1 lmqtag: -1\n"
                       "next cycle queue not empty:\n"
                       "   Addr: 0x200 lsu ncload tid: 0 issue: 2 delay: -1 lmqtag: 1\n"
                       "lmq waiting for data\n");
    EXPECT_EQ(A::ncuBusy(*d, 0), 1);
    beat(0, 1, 0);
    step();
    // One beat is enough to free the non-cacheable unit, where an ordinary load needs four.
    EXPECT_EQ(A::ncuBusy(*d, 0), 0);
}
} // namespace

namespace
{
// A wait for a store-conditional status that nothing will report gives up after longestLatency
// cycles, as a load waiting for data does; a status that comes in time lets the queue go on.
TEST_F(FileInput, StcxStatusWaitIsBounded)
{
    load("start 1\nwait_stcxstatus\ndelay 1\n", {{"longestLatency", "10"}});
    run_to(11); // waiting since cycle 0: exactly 10 cycles is not too long
    EXPECT_TRUE(cb->fatals.empty());
    // Two more cycles run after the error in cycle 11, and the list still holds one message: the
    // wait is given up and not reported again in each cycle.
    run_to(14);
    EXPECT_EQ(cb->fatals,
              std::vector<std::string>{"fileInput proc 0 cycle 11 waiting for stcx status longer than 10 cycles."});

    TearDown();
    SetUp();
    load("start 1\nwait_stcxstatus\n", {{"longestLatency", "10"}});
    run_to(5);
    // The status comes in cycle 5, within the limit. Running on to cycle 30 shows that no late
    // timeout follows and that the driver finishes.
    cb->mStcxDone = 1;
    run_to(30);
    EXPECT_TRUE(cb->fatals.empty());
    EXPECT_EQ(cb->mDone, 1);
}
} // namespace
