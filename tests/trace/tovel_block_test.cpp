// The block shared with the external core model: encodings, semaphore start-up, the debug-text
// drain, the version check, the header and the end request.
#include "trace/perfcore/tovel_block.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "trace/scratch_area.h"

namespace
{
// A block with its semaphore set, removed at the end of the test.
struct Block {
    // The pid in the name keeps test processes running side by side apart. The area is not checked
    // here, so a test looks at area->valid before it touches b.
    Block()
    {
        std::string p = "/tmp/tovel_block_test." + std::to_string(getpid());
        std::vector<char> name(p.begin(), p.end());
        name.push_back(0);
        area = std::make_unique<shmArea>(name.data(), (int)TOVEL_BLOCK_SIZE, TOVEL_SEMAPHORES);
        b = static_cast<TovelSharedBlock *>(area->area);
    }
    // Owns the memory that b points into, so b is good only while area lives.
    std::unique_ptr<shmArea> area;
    TovelSharedBlock *b;
};

TEST(TovelBlock, CommandEncodings)
{
    EXPECT_EQ(Tovel_L3_cmd_name(0, 0), nullptr);
    EXPECT_EQ(Tovel_L3_cmd_name(8, 0), nullptr);
    const char *const l3[8] = {nullptr, "IFCH", "IPFH", "DFCH", "STMS", "DPFH", "LARX", "XLAT"};
    for (uint32_t c = 1; c <= 7; c++)
        EXPECT_STREQ(Tovel_L3_cmd_name(c, 0), l3[c]) << c;
    // For command 3 the second argument picks the name: 0 is DFCH, 1 is L1PF, 3 is L1PM, and 2 has
    // no name of its own.
    EXPECT_STREQ(Tovel_L3_cmd_name(3, 1), "L1PF");
    EXPECT_STREQ(Tovel_L3_cmd_name(3, 3), "L1PM");
    EXPECT_STREQ(Tovel_L3_cmd_name(3, 2), "NONE");
    EXPECT_STREQ(Tovel_L3_cmd_name(1, 3), "IFCH"); // pf only names data fetches

    // Unknown commands give kind -1 and the text "NONE" here, whereas Tovel_L3_cmd_name returns a
    // null pointer for 0 and 8, which a caller must check before printing.
    struct {
        uint32_t cmd;
        int kind;
        const char *name;
    } fab[] = {{1, 3, "FBDF"},  {2, 8, "FBDZ"},  {3, 10, "FBBK"},         {4, 9, "FBDC"},
               {0, -1, "NONE"}, {5, -1, "NONE"}, {0xFFFFFFFF, -1, "NONE"}};
    for (const auto &f : fab) {
        EXPECT_EQ(Tovel_FB_cmd_kind(f.cmd), f.kind) << f.cmd;
        EXPECT_STREQ(Tovel_FB_cmd_name(f.cmd), f.name) << f.cmd;
    }
    EXPECT_STREQ(Tovel_CO_cmd_name(1), "COQY");
    EXPECT_STREQ(Tovel_CO_cmd_name(2), "COUT");
    EXPECT_STREQ(Tovel_CO_cmd_name(3), "NONE");
}

TEST(TovelBlock, SemaphoresStartWhateverTheyHeld)
{
    Block k;
    ASSERT_EQ(k.area->valid, 1);
    for (int i = 0; i < TOVEL_SEMAPHORES; i++)
        k.area->semSet(i, 5);
    ASSERT_TRUE(Tovel_start_semaphores(*k.area));
    // A semaphore that starts at 1 lets its first semDec through at once; one at 0 makes it wait
    // for a semInc. Having held 5 before, each must be set outright, not raised.
    const int expected[TOVEL_SEMAPHORES] = {0, 1, 1, 0, 0, 0, 1};
    for (int i = 0; i < TOVEL_SEMAPHORES; i++)
        EXPECT_EQ(k.area->semGet(i), expected[i]) << tovelSemaName[i];
}

TEST(TovelBlock, HeaderOfAFreshBlock)
{
    Block k;
    ASSERT_EQ(k.area->valid, 1);
    Tovel_init_header(k.b, 1234, 3, 2, -7, 0, 0, 0);
    // The text buffer begins at byte 984 and its 0x100000 bytes end at 1049560, inside the block's
    // 1056768.
    EXPECT_EQ(k.b->debugbufOffset, 984u);
    EXPECT_EQ(k.b->blockSize, 0x102000u);
    EXPECT_EQ(k.b->debugbufsize, 0x100000u);
    EXPECT_EQ(k.b->parent_pid, 1234);
    EXPECT_EQ(k.b->myid, 3);
    EXPECT_EQ(k.b->debug, 2);
    EXPECT_EQ(k.b->debugAfter, 0); // negative stored as 0
    EXPECT_EQ(k.b->interface, 0u);
    // Everything past the header is still zero.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(k.b) + 88;
    bool zero = true;
    for (size_t i = 0; i < TOVEL_BLOCK_SIZE - 88; i++)
        zero = zero && p[i] == 0;
    EXPECT_TRUE(zero);
}

TEST(TovelBlock, DebugDrainCopiesPendingTextAndReleasesTheLock)
{
    Block k;
    ASSERT_EQ(k.area->valid, 1);
    // The drain takes sema_debug_buf and gives it back, so it needs the 1 that start-up puts
    // there.
    ASSERT_TRUE(Tovel_start_semaphores(*k.area));
    std::ostringstream out;
    // Nothing pending: nothing written.
    ASSERT_TRUE(Tovel_unload_debug_buf(*k.area, k.b, out));
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(k.b->debugbuf_ix, 0u);

    const char text[] = "one\0two\n"; // passed on unchanged, NUL included
    memcpy(k.b->debugbuf, text, 8);
    k.b->debugbuf_ix = 8;
    ASSERT_TRUE(Tovel_unload_debug_buf(*k.area, k.b, out));
    // The explicit length matters: built from text alone, the string would stop at the NUL after
    // "one".
    EXPECT_EQ(out.str(), std::string(text, 8));
    EXPECT_EQ(k.b->debugbuf_ix, 0u);
    EXPECT_EQ(k.area->semGet(sema_debug_buf), 1);

    // A count beyond the buffer is clipped to it.
    out.str("");
    // Unclipped, the copy would run 100 bytes past the end of debugbuf.
    k.b->debugbuf_ix = TOVEL_DEBUGBUF_SIZE + 100;
    ASSERT_TRUE(Tovel_unload_debug_buf(*k.area, k.b, out));
    EXPECT_EQ(out.str().size(), (size_t)TOVEL_DEBUGBUF_SIZE);
}

TEST(TovelBlock, VersionsMustMatchInBothHalves)
{
    // Value-initialised, so the driver's own version halves stay 0 and 0.0 is the one match. The
    // block holds over a megabyte, too much to put on the stack lightly.
    TovelSharedBlock *b = new TovelSharedBlock{};
    struct {
        uint32_t wMajor, wMinor;
        bool match;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}, {1, 1, false}};
    for (const auto &c : cases) {
        b->wrapperMajor = c.wMajor;
        b->wrapperMinor = c.wMinor;
        EXPECT_EQ(Tovel_versions_match(b), c.match) << c.wMajor << "." << c.wMinor;
    }
    delete b;
}

TEST(TovelBlock, EndRequestWakesTheWrapper)
{
    Block k;
    ASSERT_EQ(k.area->valid, 1);
    ASSERT_TRUE(Tovel_start_semaphores(*k.area));
    ASSERT_TRUE(Tovel_request_end(*k.area, k.b));
    EXPECT_EQ(k.b->endRequest, 1u);
    // The wrapper may be blocked on any of these three, so each must be up for it to wake and see
    // endRequest. sema_core_done stays 0 because raising it is the wrapper's answer.
    EXPECT_EQ(k.area->semGet(sema_nest_set), 1);
    EXPECT_EQ(k.area->semGet(sema_core_read), 1);
    EXPECT_EQ(k.area->semGet(sema_core_stats), 1);
    EXPECT_EQ(k.area->semGet(sema_core_done), 0);
}

// What the driver side saw of a lock-step run against the test wrapper.
struct LockStepRun {
    std::vector<TovelCoreRecord> core; // the core record read in each driver cycle, from cycle 1
    std::string debug;                 // the drained debug text
    std::string stdoutText;            // the wrapper's standard output
    uint64_t instructions = 0;
    // Taken in cycle 2; stays false if the run ends earlier.
    bool versionsMatch = false;
    // The raw waitpid status, to be decoded with WIFEXITED and WEXITSTATUS.
    int status = -1;
};

// Runs the driver's side of the exchange against wrapTovel playing script: each cycle waits for
// the core record, then writes the nest record (an L3 miss reload for RCid 1 in cycle 3), until
// the wrapper reports itself done; then the end handshake.
LockStepRun lockStep(const std::string &script, const char *version)
{
    LockStepRun r;
    {
        std::ofstream("s.txt") << script;
    }
    Block k;
    EXPECT_EQ(k.area->valid, 1);
    Tovel_init_header(k.b, getpid(), 0, 0, 0, 0, 0, 0);
    // Header and semaphores must be ready before the fork, as the wrapper may use them as soon as
    // it starts.
    EXPECT_TRUE(Tovel_start_semaphores(*k.area));
    std::vector<std::string> words = {WRAPTOVEL, "-shm", k.area->path, std::to_string(TOVEL_BLOCK_SIZE), "7"};
    if (version) words.insert(words.end(), {"--version", version});
    // Only s.txt is written here, so the wrapper must take the -name under --WORKLOAD and not the
    // later one under --DRIVER.
    words.insert(words.end(), {"--", "--WORKLOAD", "-name", "s.txt", "--DRIVER", "-name", "other.txt"});
    pid_t child = fork();
    if (child == 0) {
        int fd = open("wrap.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        // argv only points into words, whose strings must stay unchanged until execv.
        std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails; the exit code then shows up in status, and the child never
        // goes on into the test code.
        _exit(127);
    }
    EXPECT_GT(child, 0);
    // Lets semDec notice that the wrapper has died while the driver waits for it.
    k.area->setOtherPid(child);
    k.b->child_pid = child;
    std::ostringstream debug;
    // The bound stops a script without DONE after 19 cycles.
    for (int cycle = 1; cycle < 20; cycle++) {
        if (k.area->semDec(sema_core_set, 10) != 0) break;
        r.core.push_back(k.b->tovel_to_L3fab);
        // Copied before sema_core_read is raised, because from then on the wrapper may overwrite
        // the core's fields for its next step.
        uint32_t done = k.b->coreDone;
        r.instructions = k.b->instructions;
        k.area->semInc(sema_core_read);
        if (k.area->semDec(sema_nest_read, 10) != 0) break;
        // Clearing the whole record each cycle keeps the reload of cycle 3 from being seen again
        // in cycle 4.
        k.b->L3fab_to_tovel = TovelNestRecord{};
        if (cycle == 3) {
            k.b->L3fab_to_tovel.L3_L2_valid = 1;
            k.b->L3fab_to_tovel.L3_L2_RCid = 1;
            k.b->L3fab_to_tovel.L3_L2_state = 1;
        }
        k.area->semInc(sema_nest_set);
        Tovel_unload_debug_buf(*k.area, k.b, debug);
        if (cycle == 2) r.versionsMatch = Tovel_versions_match(k.b);
        // Tested only after sema_nest_set has been raised, so the wrapper gets its nest record for
        // the last cycle too.
        if (done) break;
    }
    if (Tovel_request_end(*k.area, k.b)) k.area->semDec(sema_core_done, 10);
    // Picks up text the wrapper wrote after the drain in the last cycle.
    Tovel_unload_debug_buf(*k.area, k.b, debug);
    waitpid(child, &r.status, 0);
    r.debug = debug.str();
    std::ifstream in("wrap.out");
    // With NUL as the delimiter, getline takes the whole output, newlines included.
    std::getline(in, r.stdoutText, '\0');
    return r;
}

TEST(TovelBlock, LockStepWithTheTestWrapper)
{
    // Step n is read in cycle n + 1, which is index n of core: the L3 line of step 2 is core[2].
    // DONE in step 5 is read in cycle 6, hence six records.
    LockStepRun r = lockStep("2 L3 3 0x10000 1 5 0\n"
                             "3 FB 1 0x100002000 2 6\n"
                             "4 CO 2 0x3000 4 5 1\n"
                             "5 DONE 10\n",
                             nullptr);
    // Driver cycle 1 reads the zeroed record; the wrapper's step n is read in cycle n + 1.
    ASSERT_EQ(r.core.size(), 6u);
    EXPECT_EQ(r.core[0].L2_L3_valid, 0u);
    const TovelCoreRecord &l3 = r.core[2];
    EXPECT_EQ(l3.L2_L3_valid, 1u);
    EXPECT_EQ(l3.L2_L3_cmd, 3u);
    EXPECT_EQ(l3.L2_L3_addr_lo, 0x10000u);
    EXPECT_EQ(l3.L2_L3_RCid, 1u);
    EXPECT_EQ(l3.L2_L3_STQid, 5u);
    const TovelCoreRecord &fb = r.core[3];
    EXPECT_EQ(fb.L2_L3_valid, 0u); // valid words are rewritten every step
    EXPECT_EQ(fb.L2_FB_valid, 1u);
    // The address 0x100002000 is split into 32-bit halves: 0x2000 low and 1 high.
    EXPECT_EQ(fb.L2_FB_addr_lo, 0x2000u);
    EXPECT_EQ(fb.L2_FB_addr_hi, 1u);
    EXPECT_EQ(fb.L2_FB_RCid, 2u);
    const TovelCoreRecord &co = r.core[4];
    EXPECT_EQ(co.L2_CO_valid, 1u);
    EXPECT_EQ(co.L2_CO_cmd, 2u);
    EXPECT_EQ(co.L2_CO_state, 5u);
    EXPECT_EQ(co.L2_CO_modified, 1u);
    EXPECT_EQ(r.instructions, 10u);
    EXPECT_TRUE(r.versionsMatch);
    // RCid and state are the values lockStep sent in cycle 3; the zeros come from the cleared
    // record.
    EXPECT_NE(r.debug.find("wrapTovel: L3 reload RCid=1 hit=0 state=1 sector=0\n"), std::string::npos)
        << r.debug;
    EXPECT_EQ(r.stdoutText, "wrapTovel stats: instructions=10\n");
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
}

TEST(TovelBlock, WrapperOfAnotherVersionIsSeenAfterTheSecondCycle)
{
    // DONE in step 2 is read in cycle 3, so the version check of cycle 2 has been made by then.
    // The stats line shows that a mismatch does not stop the wrapper from finishing.
    LockStepRun r = lockStep("2 DONE 1\n", "1.0");
    EXPECT_FALSE(r.versionsMatch);
    EXPECT_EQ(r.stdoutText, "wrapTovel stats: instructions=1\n");
}
} // namespace
