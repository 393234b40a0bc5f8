// The external core-model driver: the translation of the core's requests and the nest's replies,
// start-up and its refusals, a lock-step run with the test wrapper, and the failures of the
// exchange.
#include "trace/perfcore/tovel_driver.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "trace/perfcore/tovel_block.h"
#include "trace/scratch_area.h"
#include "tovel_support.h"

namespace
{
using Args = std::map<std::string, std::string>;

// A driver wired to a block in plain memory: the signal translation without a wrapper.
struct Wired {
    // Stands in for init(): the tests here set by hand just the callback, the block and the trace
    // switch. With ormoTrace at 1 a request or reload also prints an "@T" line, which the tests
    // compare.
    Wired()
    {
        d.mCB = &cb;
        d.ss = block.get();
        d.ormoTrace = 1;
    }
    // The half of the block that the core fills and read_core_signals_L3() reads; replies travel
    // in the other half, L3fab_to_tovel, written by set_nest_signals_L3().
    TovelCoreRecord &core() { return block->tovel_to_L3fab; }
    TovelTestCB cb;
    std::unique_ptr<TovelSharedBlock> block{new TovelSharedBlock()};
    Tovel_Driver d;
};

// Inherits the scratch directory, so scripts, results and wrappers written under relative names
// vanish after the test.
class TovelDriver : public TovelDir
{
};

TEST_F(TovelDriver, UnexpectedL3CommandsAreFatal)
{
    // A new Wired per pass keeps the count of fatals at one for the command under test.
    for (uint32_t cmd : {0u, 8u}) {
        Wired w;
        w.core().L2_L3_valid = 1;
        w.core().L2_L3_cmd = cmd;
        testing::internal::CaptureStdout();
        w.d.read_core_signals_L3();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(w.cb.fatals.size(), 1u) << cmd;
        EXPECT_EQ(w.cb.fatals[0],
                  "Tovel_Driver::read_core_signals_L3: unexpected L2_L3_cmd " + std::to_string(cmd));
        // The trace line is printed even for a refused command, with NONE in place of a name.
        EXPECT_NE(out.find(" NONE A0x"), std::string::npos) << out;
    }
}

TEST_F(TovelDriver, FabricCommandsGiveTheirKindsAndNames)
{
    // The kinds do not follow the order of the commands: command 3 becomes kind 10 and command 4
    // becomes kind 9, so the translation can't be a fixed offset.
    struct {
        uint32_t cmd, kind;
        const char *name;
    } rows[] = {{1, 3, "FBDF"}, {2, 8, "FBDZ"}, {3, 10, "FBBK"}, {4, 9, "FBDC"}};
    for (const auto &r : rows) {
        Wired w;
        w.core().L2_FB_valid = 1;
        w.core().L2_FB_cmd = r.cmd;
        // The address comes in two 32-bit halves: 1 in the high one and 0x2000 in the low one join
        // to 0x100002000.
        w.core().L2_FB_addr_lo = 0x2000;
        w.core().L2_FB_addr_hi = 1;
        w.core().L2_FB_RCid = 4;
        w.core().L2_FB_STQid = 6;
        testing::internal::CaptureStdout();
        w.d.read_core_signals_L3();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(w.cb.mFabReq.mCmd, r.kind) << r.name;
        EXPECT_EQ(w.cb.mFabReq.mAddr, 0x100002000ul);
        EXPECT_EQ(w.cb.mFabReq.mRCid, 4u);
        EXPECT_EQ(w.cb.mFabReq.mSTQid, 6u);
        EXPECT_EQ(out, std::string("@T       0.0 ") + r.name + " A0x0000000100002000 I       0 RC4\n");
        // A fabric request is remembered under its RC machine in the same table as an L3 read,
        // which is where a later reload line finds its address.
        EXPECT_EQ(w.d.reqAddrByRC[4], 0x100002000ul);
        EXPECT_TRUE(w.cb.fatals.empty());
    }
    Wired w;
    w.core().L2_FB_valid = 1;
    w.core().L2_FB_cmd = 7;
    testing::internal::CaptureStdout();
    w.d.read_core_signals_L3();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(w.cb.fatals.size(), 1u);
    EXPECT_EQ(w.cb.fatals[0], "Tovel_Driver::read_core_signals_L3: unexpected L2_FB_cmd 7");
    // The refused command leaves the request's kind at 0, so nothing is passed to the nest as a
    // known fabric command.
    EXPECT_EQ(w.cb.mFabReq.mCmd, 0u);
}

TEST_F(TovelDriver, ModifiedCastoutCarriesBit8)
{
    Wired w;
    TovelCoreRecord &c = w.core();
    c.L2_CO_valid = 1;
    c.L2_CO_cmd = 2;
    c.L2_CO_addr_lo = 0x3000;
    c.L2_CO_RCid = 1;
    c.L2_CO_state = 5;
    // The modified flag is folded into the state handed to the nest: 5 | 0x100 = 0x105. The trace
    // line shows the bare state, st5.
    c.L2_CO_modified = 1;
    testing::internal::CaptureStdout();
    w.d.read_core_signals_L3();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(w.cb.mL2COReq.mCOstate, 0x105u);
    EXPECT_EQ(w.cb.mL2COReq.mAddr, 0x3000u);
    EXPECT_EQ(out, "@T       0.0 COUT A0x0000000000003000 I       0 RC1 st5\n");
    // Castout addresses have their own table per machine, so a castout by machine 1 doesn't
    // disturb the address its reload will print.
    EXPECT_EQ(w.d.coAddrByRC[1], 0x3000u);
}

TEST_F(TovelDriver, ReloadLinesTakeTheAddressOfTheMachinesLastRequest)
{
    Wired w;
    TovelCoreRecord &c = w.core();
    // The valid flag stays set in the record, so the second read_core_signals_L3() below takes the
    // changed fields as a new request.
    c.L2_L3_valid = 1;
    c.L2_L3_cmd = 3;
    c.L2_L3_addr_lo = 0x1000;
    c.L2_L3_RCid = 2;
    c.L2_L3_STQid = 9;
    testing::internal::CaptureStdout();
    w.d.read_core_signals_L3();
    // A data prefetch on the same machine leaves its address alone.
    c.L2_L3_cmd = 5;
    c.L2_L3_addr_lo = 0x5000;
    w.d.read_core_signals_L3();
    // The prefetch itself still reaches the nest with its own address; just the remembered address
    // for machine 2 stays at 0x1000.
    EXPECT_EQ(w.cb.mL3ReadReq.mCmd, 5u);
    EXPECT_EQ(w.cb.mL3ReadReq.mAddr, 0x5000u);
    EXPECT_EQ(w.cb.mL3ReadReq.mSTQid, 9u);
    EXPECT_EQ(w.d.reqAddrByRC[2], 0x1000u);
    // The first two values are the valid flag and the RC machine, here machine 2, whose remembered
    // address 0x1000 must appear in the RLOD line.
    w.cb.mL3Resp = {1, 2, 1, 3, 13};
    w.cb.mCycle = 7;
    w.d.set_nest_signals_L3();
    // A machine that never asked prints address 0.
    w.cb.mL3Resp = {1, 6, 0, 0, 1};
    w.d.set_nest_signals_L3();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "@T       0.0 DFCH A0x0000000000001000 I       0 RC2\n"
                   "@T       0.0 DPFH A0x0000000000005000 I       0 RC2\n"
                   "@T       7.0 RLOD A0x0000000000001000 I       0 RC2\n"
                   "@T       7.0 RLOD A0x0000000000000000 I       0 RC6\n");
    const TovelNestRecord &n = w.block->L3fab_to_tovel;
    // The record holds one reply at a time: the second call has overwritten machine 2's reply with
    // machine 6's.
    EXPECT_EQ(n.L3_L2_valid, 1u);
    EXPECT_EQ(n.L3_L2_RCid, 6u);
    EXPECT_EQ(n.L3_L2_modified, 0u);
    // Passing a reply on clears its valid flag in the callback, so that one reply isn't delivered
    // again in the next cycle.
    EXPECT_EQ(w.cb.mL3Resp.mValid, 0u);
}

TEST_F(TovelDriver, TracePointsWaitForDebugAfter)
{
    Wired w;
    // With ormoTrace off there are no "@T" lines, and the captured text is made up of debug output
    // and the failure message.
    w.d.ormoTrace = 0;
    w.d.Debug = 1;
    w.d.DebugAfter = 100;
    w.core().L2_L3_valid = 1;
    w.core().L2_L3_cmd = 4;
    std::vector<std::string> outs;
    // The comparison is strict: with DebugAfter at 100, cycle 100 is still silent and cycle 101 is
    // the first to print trace points.
    for (uint32_t cycle : {100u, 101u}) {
        w.cb.mCycle = cycle;
        w.d.ss = w.block.get(); // the failure forgets the block
        testing::internal::CaptureStdout();
        w.d.read_core_signals_L3();
        w.d.TovelFAIL("test"); // always written
        outs.push_back(testing::internal::GetCapturedStdout());
    }
    // Comparing the whole text proves that no request trace point came before the failure message.
    EXPECT_EQ(outs[0], "dravo/drivers/Tovel_Driver:1338: t:   100.00 cid:     0         "
                       "Tovel failed to respond (test).\n");
    // A find() result of 0 means that the output starts with the request's trace point.
    EXPECT_EQ(
        outs[1].find("dravo/drivers/Tovel_Driver:1056: t:   101.00 cid:     0         L2->L3 req cmd=4 "), 0u)
        << outs[1];
}

TEST_F(TovelDriver, NestRecordOfResponses)
{
    Wired w;
    w.d.ormoTrace = 0;
    w.cb.mPrefetchRetired = {1, 4};
    w.cb.mCresp = 5;
    w.cb.mL3CastinBusy = 3;
    // The valid field is copied as a number and not reduced to a flag: 2 arrives as L3_L2C_valid
    // 2, next to hit 1 and tag 77.
    w.cb.mL2COResp = {2, 1, 77, 5};
    w.cb.mFabResp = {1, 2, 12, 3, 1, 7};
    w.d.set_nest_signals_L3();
    const TovelNestRecord &n = w.block->L3fab_to_tovel;
    EXPECT_EQ(n.L2_PF_retired, 1u);
    EXPECT_EQ(n.L2_PF_retired_tag, 4u);
    EXPECT_EQ(n.L2_cresp_tag, 5u);
    EXPECT_EQ(n.L3_queue_full, 3u);
    EXPECT_EQ(n.L3_L2C_valid, 2u);
    EXPECT_EQ(n.L3_L2C_tag, 77u);
    EXPECT_EQ(n.L3_L2C_hit, 1u);
    EXPECT_EQ(n.FB_L2_valid, 1u);
    EXPECT_EQ(n.FB_L2_modified, 1u);
    EXPECT_EQ(n.FB_L2_cmd, 2u);
    EXPECT_EQ(n.FB_L2_source, 7u);
    // Values that stand for a single event are cleared in the callback once written to the block,
    // or the next cycle would report them again.
    EXPECT_EQ(w.cb.mCresp, 0u);
    EXPECT_EQ(w.cb.mPrefetchRetired.mValid, 0u);
    EXPECT_EQ(w.cb.mL2COResp.mValid, 0u);
    EXPECT_EQ(w.cb.mFabResp.mValid, 0u);
    EXPECT_EQ(w.cb.mFabResp.mSource, 7u); // the source is left
    // Responses that are not valid leave the block's last values.
    w.d.set_nest_signals_L3();
    // The valid fields are rewritten on each call, but the fields that go with them only when the
    // response is valid. A reader must therefore look at the valid field first.
    EXPECT_EQ(n.FB_L2_valid, 0u);
    EXPECT_EQ(n.FB_L2_cmd, 2u);
    EXPECT_EQ(n.L3_L2C_tag, 77u);
}

// A driver started on the test wrapper, and the text the run wrote to standard output.
struct DriverRun {
    // Entries in extra replace defaults with the same key, so a test names just what differs. The
    // workload in watt_arg is a relative name: a test that needs the wrapper to play a script
    // writes s.txt before go().
    explicit DriverRun(Args extra)
    {
        args = {{"Tovelinterface", "L3"},
                {"wrapTovel", WRAPTOVEL},
                {"ormoTrace", "1"},
                {"Debug", "1"},
                {"watt_arg", "  --WORKLOAD -name s.txt --DRIVER -name dravo  "}};
        for (auto &e : extra)
            args[e.first] = e.second;
    }
    // Starts the driver and clocks it until it finishes (or `cycles` pass), answering every L3
    // read with a miss; then reports and ends it.
    void go(int cycles = 200)
    {
        // The capture redirects the process's standard output itself, so a wrapper started by
        // init() inherits it and its lines land in out among the driver's.
        testing::internal::CaptureStdout();
        d.init(&cb, &std::cout, args);
        // The names are copied while the shared area is attached, because blockGone() needs them
        // after end(). The check covers a start-up that was refused before there was an area.
        if (d.shm) {
            blockFile = d.shm->path;
            semSet = d.shm->semaphoreSet;
        }
        for (int i = 0; i < cycles && !cb.mDone; i++) {
            cb.mCycle = (uint32_t)i;
            d.cycle();
            // The request is cleared after it is noted, so one read counts once. The reply waits
            // in the callback for a later cycle() to deliver it, with the machine number echoed so
            // that the core can match it.
            if (cb.mL3ReadReq.mRequest) {
                reads.push_back(cb.mL3ReadReq);
                cb.mL3Resp = {1, cb.mL3ReadReq.mRCid, 0, 0, 1};
                cb.mL3ReadReq = L3ReadReq{};
            }
        }
        d.report(std::cout);
        d.end();
        out = testing::internal::GetCapturedStdout();
    }
    // Both halves of the clean-up have to show: the block's file can't be found, and the semaphore
    // set no longer answers IPC_STAT. Meaningful only after go() has noted the names.
    bool blockGone() const
    {
        struct stat st;
        struct semid_ds ds;
        return stat(blockFile.c_str(), &st) != 0 && semctl(semSet, 0, IPC_STAT, &ds) != 0;
    }
    Args args;
    TovelTestCB cb;
    Tovel_Driver d;
    std::vector<L3ReadReq> reads;
    std::string out, blockFile;
    int semSet = -1;
};

// Lines of text in order (each a substring of a later line than the one before).
void expectInOrder(const std::string &out, const std::vector<std::string> &parts)
{
    // The search resumes behind the last match, so two equal parts need two separate occurrences.
    size_t at = 0;
    for (const std::string &p : parts) {
        size_t found = out.find(p, at);
        // A failed ASSERT leaves just this helper; the calling test carries on with its later
        // checks.
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << p << "\n" << out;
        at = found + p.size();
    }
}

TEST_F(TovelDriver, LockStepRunWithTheWrapper)
{
    // The L3 line gives command 3, address 0x10000, machine 1 and STQ id 5. The CO line gives
    // state 5 and modified 1, seen below as 0x105, and the DONE line gives the 10 instructions
    // that the results are based on.
    write("s.txt", "2 L3 3 0x10000 1 5 0\n4 CO 2 0x20000 3 5 1\n8 DONE 10\n");
    DriverRun r(Args{{"TestName", "s.txt"}});
    r.go();
    // The message is evaluated only if the assertion fails, so fatals[0] isn't touched when the
    // list is empty.
    ASSERT_TRUE(r.cb.fatals.empty()) << r.cb.fatals[0];
    ASSERT_EQ(r.reads.size(), 1u);
    EXPECT_EQ(r.reads[0].mAddr, 0x10000u);
    EXPECT_EQ(r.reads[0].mRCid, 1u);
    EXPECT_EQ(r.reads[0].mSTQid, 5u);
    EXPECT_EQ(r.cb.mL2COReq.mCOstate, 0x105u);
    // Driver and wrapper are two processes writing to one output; their lines have a fixed order
    // because they run in lock step.
    expectInOrder(r.out,
                  {"dravo/drivers/Tovel_Driver:0529: t:     0.00 cid:     0         "
                   "Tovel_Driver::init myid=0 mCore=0 mChip=0 mNode=0 debug=1",
                   "DFCH A0x0000000000010000 I       0 RC1", "RLOD A0x0000000000010000 I       0 RC1",
                   "wrapTovel: L3 reload RCid=1 hit=0 state=1", "COUT A0x0000000000020000",
                   "Tovel done reading trace.", "Tovel_Driver is not finished!", "<Tovel core 0 output>",
                   "wrapTovel stats: instructions=10", "</Tovel core 0 output>"});
    ASSERT_EQ(r.cb.results.size(), 2u);
    char cpi[64];
    // Cycles are cycleCount + 1, divided by the script's 10 instructions: a cycleCount of 19 would
    // give 20 / 10 = 2. The division is done in float and printed with %g, as in
    // TovelTestCB::outputResult(), so that the texts match digit for digit.
    snprintf(cpi, sizeof cpi, "cycles_per_instruction:%g", (float)(r.d.cycleCount + 1) / 10.0f);
    EXPECT_EQ(r.cb.results[0], cpi);
    EXPECT_EQ(r.cb.results[1], "arch_inst_count:10");
    std::ifstream results("PerfCoreCB.result");
    std::string first;
    std::getline(results, first);
    // rfind() with position 0 can match only at the start, so this checks that the line begins
    // with TestName.
    EXPECT_EQ(first.rfind("s.txt:cycles_per_instruction:", 0), 0u) << first;
    EXPECT_TRUE(r.blockGone());
    // At quit the driver is asked to end again: nothing more happens.
    testing::internal::CaptureStdout();
    r.d.end();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(TovelDriver, StartUpRefusals)
{
    {
        DriverRun r(Args{{"reloadDelay", "2"}});
        // No cycle is run, but report() and end() are still called after the refused init(), and
        // must cope without raising a second fatal error.
        r.go(0);
        ASSERT_EQ(r.cb.fatals.size(), 1u);
        EXPECT_EQ(r.cb.fatals[0], "reloadDelay can only be set to 0/1.");
    }
    {
        // A number with trailing text is rejected whole: "3x" gives the default 0, not 3.
        // /bin/true serves as a wrapper that starts and exits at once.
        DriverRun r(Args{{"Debug", "3x"}, {"Tovelinterface", "L2"}, {"wrapTovel", "/bin/true"}});
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        r.d.init(&r.cb, &std::cout, r.args);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Tovel_Driver arg Debug '3x' wasn't fully parsed, using default 0.\n"),
                  std::string::npos);
        EXPECT_EQ(r.d.Debug, 0);
        EXPECT_EQ(r.d.ss->interface, 1u);
        EXPECT_EQ(out.find("Tovelinterface=L2"), std::string::npos); // level 0 is off
        // The wrapper has gone: the first end finds it dead, the second removes the block.
        std::string file = r.d.shm->path;
        // Until it is reaped, an exited child keeps its process entry and could pass for a running
        // one; waiting here makes the first end() find it gone.
        waitpid(r.d.child_pid, nullptr, 0);
        testing::internal::CaptureStdout();
        r.d.end();
        r.d.end();
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Tovel has died."), std::string::npos);
        struct stat st;
        EXPECT_NE(stat(file.c_str(), &st), 0);
    }
}

TEST_F(TovelDriver, MissingInterfaceEndsTheProcess)
{
    // The statement runs in a child process, so the exit with code 1 doesn't stop the test
    // program. The text is matched against what that child writes to standard error.
    EXPECT_EXIT(
        {
            DriverRun r(Args{});
            r.args.erase("Tovelinterface");
            r.d.init(&r.cb, &std::cout, r.args);
        },
        testing::ExitedWithCode(1), "Unsupported Tovelinterface type \n");
}

// The failure tests shorten the scratch area's waits.
class TovelFailure : public TovelDriver
{
  protected:
    // limitScale is static and so shared by all tests in the process; the old value is kept here
    // and put back in TearDown(), or later tests would run with the short limits too.
    void SetUp() override
    {
        TovelDriver::SetUp();
        scale = shmArea::limitScale;
        shmArea::limitScale = 0.01;
    }
    void TearDown() override
    {
        shmArea::limitScale = scale;
        TovelDriver::TearDown();
    }
    double scale = 1;
};

TEST_F(TovelFailure, WrapperOfAnotherVersion)
{
    // The script puts --version 1.0 ahead of the driver's own arguments. Its exec replaces the
    // shell, so the process id the driver holds is that of the wrapper itself.
    write("wrap1.0", std::string("#!/bin/sh\nexec ") + WRAPTOVEL + " --version 1.0 \"$@\"\n");
    // write() creates a plain file; without the execute bit the driver couldn't start it.
    chmod("wrap1.0", 0755);
    write("s.txt", "50 DONE 1\n");
    DriverRun r(Args{{"wrapTovel", "./wrap1.0"}});
    r.go();
    ASSERT_EQ(r.cb.fatals.size(), 1u);
    EXPECT_EQ(r.cb.fatals[0], "Tovel failed to respond (interface version mismatch).");
    EXPECT_EQ(r.d.cycleCount, 2u);
    expectInOrder(r.out, {"interface version mismatch, Tovel_Driver at 0.0 and wrapTovel at 1.0",
                          "Tovel failed to respond (interface version mismatch)."});
    EXPECT_TRUE(r.blockGone());
}

TEST_F(TovelFailure, WrapperThatIsGoneFailsInTheSecondCycle)
{
    write("s.txt", "1 EXIT\n");
    struct {
        const char *wrapper;
        const char *childSays;
    } cases[] = {{WRAPTOVEL, nullptr}, {"./noSuchWrapper", "Tovel_Driver failed to exec ./noSuchWrapper"}};
    // The first wrapper starts and leaves through the EXIT script; the second can't be started at
    // all, and the forked child reports that on the captured standard output. Both must end in the
    // same kind of failure.
    for (const auto &c : cases) {
        DriverRun r(Args{{"wrapTovel", c.wrapper}});
        // Standard error is captured only to keep the test's output quiet; its text is dropped.
        testing::internal::CaptureStderr();
        r.go();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(r.cb.fatals.size(), 1u) << c.wrapper;
        // An unreaped child keeps its /proc entry: then the wait gives up instead.
        const std::string &f = r.cb.fatals[0];
        EXPECT_TRUE(f == "Tovel failed to respond (no pid)." ||
                    f == "Tovel failed to respond (sema_core_set).")
            << f;
        // The pid line belongs to just one of the two outcomes, so it is looked for only when the
        // driver noticed that the process was missing.
        if (f.find("no pid") != std::string::npos) {
            EXPECT_NE(r.out.find("Tovel pid "), std::string::npos);
        }
        EXPECT_EQ(r.d.cycleCount, 1u) << c.wrapper;
        if (c.childSays) {
            EXPECT_NE(r.out.find(c.childSays), std::string::npos) << r.out;
        }
        EXPECT_TRUE(r.blockGone());
    }
}

} // namespace
