// The programmable AFU's service-layer view: tags, gathering, delays and dispatch.
#include <gtest/gtest.h>

#include "accel/quezil_afu/psl.h"
#include "afu_harness.h"
#include "support/sink_capture.h"

namespace
{

using AfuPsl = AfuHarness;

// Tags come from a queue of free ones. With 0 and 1 taken and 0 given back, the next is 2, because
// 0 now waits behind 255.
TEST_F(AfuPsl, TagsAreReusedFirstInFirstOutAndDoubleReleaseIsRefused)
{
    uint8_t a, b, c;
    ASSERT_TRUE(psl_get_tag(psl, &a));
    ASSERT_TRUE(psl_get_tag(psl, &b));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    psl_release_tag(psl, a);
    ASSERT_TRUE(psl_get_tag(psl, &c));
    EXPECT_EQ(c, 2) << "a freed tag goes behind every other free tag";
    {
        SinkCapture sink;
        psl_release_tag(psl, b);
        // The tail has no free tag behind it, so a check that just looked for a following entry
        // would take it for one still in use.
        psl_release_tag(psl, b); // b is now the tail of the free list
        psl_release_tag(psl, 200);
        EXPECT_NE(sink.text().find("AFU attempting to release tag 1 but tag is not checked out!"),
                  std::string::npos);
        EXPECT_NE(sink.text().find("AFU attempting to release tag 200 but tag is not checked out!"),
                  std::string::npos);
    }
    // Tag 2 alone is still out. The two refused releases must not raise the count, or the list
    // would later hand out a tag twice.
    EXPECT_EQ(psl->free_count, 255u);
    // Draining the list gives each free tag exactly once.
    bool seen[256] = {};
    uint8_t t;
    for (int i = 0; i < 255; i++) {
        ASSERT_TRUE(psl_get_tag(psl, &t));
        EXPECT_FALSE(seen[t]);
        seen[t] = true;
    }
    EXPECT_FALSE(psl_get_tag(psl, &t));
}

// The loads lie 0x1000 apart and cannot merge, so each takes a tag of its own and 256 of them
// empty the pool. After that, gathers and fetches alike return null.
TEST_F(AfuPsl, The257thCommandGetsNoTagAndResetFreesEveryTag)
{
    for (uint64_t i = 0; i < 256; i++)
        ASSERT_NE(psl_gather(afu.get(), GATHER_LOAD, i * 0x1000, 8, 0, 0, 0), nullptr);
    EXPECT_EQ(psl_gather(afu.get(), GATHER_LOAD, 0x100000, 8, 0, 0, 0), nullptr);
    EXPECT_EQ(psl_fetch(afu.get(), 0x200000), nullptr);
    EXPECT_EQ(psl_gather(afu.get(), GATHER_NONE, 0x300000, 8, 0, 0, 0), nullptr);
    countdown(1);
    // Moves one group to the dispatched queue, so that reset has to empty both queues and recover
    // the tags held in each.
    ASSERT_NE(psl_attempt_dispatch(afu.get()), nullptr);
    psl->reset();
    EXPECT_EQ(psl->gather_queue, nullptr);
    EXPECT_EQ(psl->dispatched_queue, nullptr);
    EXPECT_EQ(psl->free_count, 256u);
}

TEST_F(AfuPsl, GatheredStoresDispatchAsOneCommandOnceAllDataIsWritten)
{
    psl_types_snop(afu->PSL_TYPES, 19); // store gathering on
    const uint8_t w1[4] = {1, 2, 3, 4}, w2[4] = {5, 6, 7, 8};
    Gather_Group *g = psl_gather(afu.get(), GATHER_STORE, 0x5010, 4, 15, 0, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(psl_write_bytes(psl, g, 0x5010, w1, 4), 4u);
    EXPECT_TRUE(g->flags & GG_DATA_COMPLETE);
    EXPECT_EQ(psl_gather(afu.get(), GATHER_STORE, 0x5014, 4, 15, 0, 0), g) << "merged";
    EXPECT_EQ(g->length, 8u);
    // Merging reserves four more bytes that have not been written, so a group that was complete
    // becomes incomplete again. The group is held for its data even after its delay has run out.
    EXPECT_FALSE(g->flags & GG_DATA_COMPLETE) << "the merged word is still to come";
    countdown(20);
    EXPECT_EQ(psl_attempt_dispatch(afu.get()), nullptr) << "second word not written yet";
    psl_write_bytes(psl, g, 0x5014, w2, 4);
    EXPECT_TRUE(g->flags & GG_DATA_COMPLETE);
    EXPECT_EQ(psl_attempt_dispatch(afu.get()), g);
    PostedCommand c;
    ASSERT_TRUE(take_command(&c));
    EXPECT_EQ(c.address, 0x5010u);
    EXPECT_EQ(c.size, 8u);
    EXPECT_EQ(c.tag, g->tag);
    // Data is kept at its offset within the 128-byte line: 0x5010 maps to index 0x10, and the last
    // byte of the second word, at 0x5017, to 0x17.
    EXPECT_EQ(g->buffer[0x10], 1);
    EXPECT_EQ(g->buffer[0x17], 8);
    EXPECT_EQ(psl_write_bytes(psl, g, 0x5010, w1, 4), 0u) << "a dispatched group takes no data";
    EXPECT_FALSE(take_command(&c)) << "sent once";
}

TEST_F(AfuPsl, NonContiguousOrDifferentKindsDoNotMerge)
{
    // Loads and stores may both merge here, so it is the gap and the change of kind that keep the
    // groups apart. The first load ends at 0x6003, so only 0x6004 would have continued it.
    psl_types_snop(afu->PSL_TYPES, 17);
    psl_types_snop(afu->PSL_TYPES, 19);
    Gather_Group *a = psl_gather(afu.get(), GATHER_LOAD, 0x6000, 4, 0, 0, 0);
    Gather_Group *b = psl_gather(afu.get(), GATHER_LOAD, 0x6008, 4, 0, 0, 0); // gap
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->flags & GG_CLOSED);
    EXPECT_TRUE(b->flags & GG_BLOCKED);
    Gather_Group *c = psl_gather(afu.get(), GATHER_STORE, 0x600C, 4, 0, 0, 0); // other kind
    EXPECT_NE(b, c);
    EXPECT_TRUE(b->flags & GG_CLOSED);
    // Kinds 3-10 never merge and are never blocked.
    Gather_Group *r = psl_gather(afu.get(), GATHER_LOAD_RESERVE, 0x6010, 4, 0, 0, 0);
    EXPECT_FALSE(r->flags & GG_BLOCKED);
    EXPECT_EQ(r->command_code, AFU_CMD_READ_CL_RES);
    // Dispatching a unblocks the next group of its line.
    countdown(1);
    EXPECT_EQ(psl_attempt_dispatch(afu.get()), a);
    // A blocked group waits for the earlier group of its line to be sent, not for its response.
    EXPECT_FALSE(b->flags & GG_BLOCKED);
}

// The load at 0x7040 and the store at 0x7000 do not overlap, but they share the 128-byte line from
// 0x7000 to 0x707F. That is enough to hold the load until the store's entry is deleted.
TEST_F(AfuPsl, LoadWaitsBehindDispatchedStoreToItsLine)
{
    const uint8_t w[4] = {};
    Gather_Group *s = psl_gather(afu.get(), GATHER_STORE, 0x7000, 4, 0, 0, 0);
    psl_write_bytes(psl, s, 0x7000, w, 4);
    countdown(1);
    ASSERT_EQ(psl_attempt_dispatch(afu.get()), s);
    PostedCommand c;
    ASSERT_TRUE(take_command(&c));
    Gather_Group *l = psl_gather(afu.get(), GATHER_LOAD, 0x7040, 4, 0, 0, 0);
    Gather_Group *other = psl_gather(afu.get(), GATHER_LOAD, 0x8000 + 0x100, 4, 0, 0, 0);
    countdown(1);
    EXPECT_EQ(psl_attempt_dispatch(afu.get()), other) << "a load of another line passes";
    ASSERT_TRUE(take_command(&c));
    EXPECT_EQ(psl_attempt_dispatch(afu.get()), nullptr);
    // Takes the address of the pointer and sets it to null, so the caller is not left holding a
    // deleted group.
    psl_delete_entry(psl, &s, 0); // the store's response deletes it
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(psl_attempt_dispatch(afu.get()), l);
}

// The command slot holds one command. A refused group stays ready in the gather queue and goes out
// on the next attempt without another countdown.
TEST_F(AfuPsl, ARefusedCommandIsRetried)
{
    Gather_Group *a = psl_gather(afu.get(), GATHER_LOAD, 0x1000, 8, 0, 0, 0);
    Gather_Group *b = psl_gather(afu.get(), GATHER_LOAD, 0x2000, 8, 0, 0, 0);
    countdown(1);
    EXPECT_EQ(psl_attempt_dispatch(afu.get()), a);
    EXPECT_EQ(psl_attempt_dispatch(afu.get()), nullptr) << "command slot full";
    EXPECT_EQ(psl->gather_queue, b);
    PostedCommand c;
    take_command(&c);
    EXPECT_EQ(psl_attempt_dispatch(afu.get()), b);
}

// A delay of n makes the group ready on countdown n + 1, so even 0 needs one. Larger values are
// capped at 15, which is why 40 is ready on countdown 16.
TEST_F(AfuPsl, DelayMakesGroupReadyOnTheFollowingCountdown)
{
    const struct {
        uint32_t delay, ready_on;
    } rows[] = {{0, 1}, {3, 4}, {15, 16}, {40, 16}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.delay);
        psl->reset();
        Gather_Group *g = psl_gather(afu.get(), GATHER_LOAD, 0x9000, 8, row.delay, 0, 0);
        countdown(static_cast<int>(row.ready_on - 1));
        // This call just looks for a ready group and sends nothing, so it can be repeated after
        // the last countdown.
        EXPECT_EQ(gather_group_find_dispatch(afu.get(), psl->gather_queue), nullptr);
        countdown(1);
        EXPECT_EQ(gather_group_find_dispatch(afu.get(), psl->gather_queue), g);
    }
    EXPECT_EQ(gather_group_decrement_delays(nullptr), 0xFFFFFFFFu);
}

// Three 4-byte loads merge into 12 bytes, which is not a power of two. By default this sets STATUS
// bit 52 and the command still goes out.
TEST_F(AfuPsl, OddSizedGroupSetsSizeErrorAndWithMachineCheckIsNeverSent)
{
    psl_types_snop(afu->PSL_TYPES, 17);
    for (uint64_t a = 0xA000; a < 0xA00C; a += 4)
        psl_gather(afu.get(), GATHER_LOAD, a, 4, 0, 0, 0);
    ASSERT_EQ(length(psl->gather_queue), 1u);
    countdown(1);
    Gather_Group *g = psl_attempt_dispatch(afu.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->length, 12u);
    EXPECT_EQ(reg_get_bit(afu->STATUS, 52), 1);
    PostedCommand c;
    take_command(&c);
    EXPECT_EQ(afu->flush_flag, 0);

    // With the size-error machine check on, the group is deleted, not sent.
    reg_set_bit(afu->AFU_CONFIG, 59, 0);
    for (uint64_t a = 0xB000; a < 0xB00C; a += 4)
        psl_gather(afu.get(), GATHER_LOAD, a, 4, 0, 0, 0);
    countdown(1);
    int size_error = 0;
    SinkCapture sink;
    EXPECT_EQ(psl_attempt_dispatch(afu.get(), &size_error), nullptr);
    EXPECT_EQ(size_error, 1);
    EXPECT_EQ(afu->flush_flag, 1);
    EXPECT_FALSE(take_command(&c));
    EXPECT_EQ(psl->gather_queue, nullptr);
    EXPECT_EQ(reg_get_uint64(afu->IRC), 0x20200u);
    EXPECT_EQ(afu->error, 1u);
    EXPECT_EQ(psl->free_count, 255u) << "only the dispatched group holds a tag";
}

TEST_F(AfuPsl, FetchFindsOrGathersTheLineAndReadsInstructionWords)
{
    // Set beforehand so that the check below shows psl_fetch clearing it.
    reg_set_bit(afu->STATUS, 53, 0);
    Gather_Group *f = psl_fetch(afu.get(), 0x4008);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->address, 0x4000u);
    EXPECT_EQ(f->length, 128u);
    EXPECT_EQ(f->hint, 6u);
    EXPECT_EQ(f->command_code, AFU_CMD_READ_LS);
    EXPECT_EQ(reg_get_bit(afu->STATUS, 53), 0);
    // 0x407C is the last word of the line that starts at 0x4000, so the existing group is returned
    // and no second tag is used.
    EXPECT_EQ(psl_fetch(afu.get(), 0x407C), f);
    EXPECT_EQ(psl_attempt_dispatch(afu.get()), f) << "fetch groups are created ready";
    EXPECT_EQ(psl_fetch(afu.get(), 0x4000), f);

    uint8_t line[128] = {};
    line[8] = 0x38;
    line[9] = 0x60;
    line[10] = 0x00;
    line[11] = 0x05;
    afu->fetch_group = f;
    // The word is taken from the line at the offset of the fetch address, here 8, where the four
    // bytes were placed.
    psl->fetch_address = 0x4008;
    uint32_t word = 0;
    EXPECT_EQ(afu->psl_get_instruction(&word), 0) << "no data yet";
    deliver(f, line);
    EXPECT_EQ(afu->psl_get_instruction(&word), 4);
    EXPECT_EQ(word, 0x38600005u);
    reg_set_bit(afu->AFU_CONFIG, 0, 0);
    afu->psl_get_instruction(&word);
    // With AFU_CONFIG bit 0 set, the bytes 38 60 00 05 are read in reverse order.
    EXPECT_EQ(word, 0x05006038u);
}

TEST_F(AfuPsl, ReadBytesConsumesAndDeletesARespondedLoad)
{
    Gather_Group *g = psl_gather(afu.get(), GATHER_LOAD, 0xC004, 8, 0, 0, 0);
    uint8_t out[8] = {};
    EXPECT_EQ(psl_read_bytes(psl, &g, 0xC004, out, 8), 0u) << "not dispatched";
    countdown(1);
    psl_attempt_dispatch(afu.get());
    uint8_t line[128] = {};
    line[4] = 0xAB;
    line[11] = 0xCD;
    deliver(g, line);
    // The eight bytes come from line offsets 4 to 11, so line[11] ends up in out[7]. Reading the
    // whole group consumes it: the entry is deleted, the pointer is cleared and the tag is freed.
    EXPECT_EQ(psl_read_bytes(psl, &g, 0xC004, out, 8), 8u);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[7], 0xCD);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(psl->dispatched_queue, nullptr);
    EXPECT_EQ(psl->free_count, 256u);
}

TEST_F(AfuPsl, FlushDropsGatheredGroupsAndMarksDispatchedLoadsConsumed)
{
    Gather_Group *l = psl_gather(afu.get(), GATHER_LOAD, 0xD000, 8, 0, 0, 0);
    countdown(1);
    psl_attempt_dispatch(afu.get());
    psl_gather(afu.get(), GATHER_LOAD, 0xE000, 8, 0, 0, 0);
    // The group not yet sent can be dropped together with its tag. The dispatched load must keep
    // its tag and stay findable until its response arrives, so it is just marked as no longer
    // wanted.
    psl->flush();
    EXPECT_EQ(psl->gather_queue, nullptr);
    EXPECT_EQ(psl->dispatched_queue, l);
    EXPECT_TRUE(l->flags & GG_CONSUMED);
    EXPECT_EQ(psl_find_tag_group(psl, l->tag), l);
    EXPECT_EQ(psl->free_count, 255u);
}

} // namespace
