// Engine data movement: direct and list DDEs, target exhaustion, nested lists, AT clear, memory
// faults and the per-byte trace.
#include <gtest/gtest.h>

#include "coproc/pbic_mmu_pa.h"
#include "engine_fixture.h"
#include "memory/memory_bus.h"
#include "processor/records/mcm.h"
#include "runtime/alloc.h"
#include "runtime/debug.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

using Movers = EngineTest;

// The size check comes before both the AT check and the first write, so the two passes end alike:
// 17 bytes against 16 give 0 and the exhausted status, and even the first 16 bytes stay unwritten.
// A list target behaves differently, as the next test shows.
TEST_F(Movers, DirectTargetTooSmallWritesNothingEvenWithAtClear)
{
    const Bytes data(17, 0x5A);
    for (uint8_t at : {1, 0}) {
        SCOPED_TRACE(at);
        crb.AT = at;
        // Without the reset, the AT 0 pass could succeed on the status left by the AT 1 pass.
        csb = {};
        const DDE_s target = direct(TARGET_AT, 16);
        EXPECT_EQ(DDE_copy_buffer_to_memory(pbic, &crb, &target, data.data(), data.size()), 0);
        EXPECT_EQ(csb.CC, CSB_CC_TARGET_EXHAUSTED);
        EXPECT_EQ(csb.V, 1);
        EXPECT_EQ(get(TARGET_AT, 17), Bytes(17, 0));
    }
}

// A list target is filled as far as it goes before exhaustion is reported. Its two areas hold 8 +
// 8 = 16 bytes: 12 bytes split into 8 and 4 and succeed, while 20 bytes leave the first 16 in
// memory and then fail.
TEST_F(Movers, TargetListIsFilledInOrderAndReportsExhaustion)
{
    Bytes data(20);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i + 1);
    const DDE_s target = list({direct(TARGET_AT, 8), direct(TARGET_AT + 0x100, 8)});

    EXPECT_EQ(DDE_copy_buffer_to_memory(pbic, &crb, &target, data.data(), 12), 1);
    EXPECT_EQ(csb.V, 0);
    // One byte more than the area is read back, so that a write running past its 8 bytes would
    // show in the ninth.
    EXPECT_EQ(get(TARGET_AT, 9), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 0}));
    EXPECT_EQ(get(TARGET_AT + 0x100, 5), Bytes({9, 10, 11, 12, 0}));

    EXPECT_EQ(DDE_copy_buffer_to_memory(pbic, &crb, &target, data.data(), 20), 0);
    EXPECT_EQ(csb.CC, CSB_CC_TARGET_EXHAUSTED);
    EXPECT_EQ(get(TARGET_AT + 0x100, 9), Bytes({9, 10, 11, 12, 13, 14, 15, 16, 0}));
}

TEST_F(Movers, SourceListReadsFromAnOffset)
{
    put(SOURCE_AT, {1, 2, 3, 4});
    put(SOURCE_AT + 0x100, {11, 12, 13, 14, 15, 16, 17, 18});
    const DDE_s source = list({direct(SOURCE_AT, 4), direct(SOURCE_AT + 0x100, 8)});
    EXPECT_EQ(GetDDE_size(pbic, &crb, &source), 12u);

    Bytes out(12);
    EXPECT_EQ(DDE_copy_src_from_memory(pbic, &crb, &source, out.data(), 0, 12), 1);
    EXPECT_EQ(out, Bytes({1, 2, 3, 4, 11, 12, 13, 14, 15, 16, 17, 18}));
    Bytes part(4);
    // The offset counts over the areas joined together: 6 skips the 4 bytes of the first area and
    // 2 of the second, so the copy starts at 13.
    EXPECT_EQ(DDE_copy_src_from_memory(pbic, &crb, &source, part.data(), 6, 4), 1);
    EXPECT_EQ(part, Bytes({13, 14, 15, 16}));

    // The gathered buffer carries one zero byte after the data.
    uint8_t *buffer = nullptr;
    uint64_t length = 0;
    // The last argument permits list sources. On success the caller owns the buffer and has to
    // release it with QUARN_FREE; the length leaves out the extra zero byte, hence 12 for 13
    // readable bytes.
    ASSERT_EQ(DDE_malloc_buffer_and_read_from_memory(pbic, &crb, &source, &buffer, &length, 1), 1);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(Bytes(buffer, buffer + 13), Bytes({1, 2, 3, 4, 11, 12, 13, 14, 15, 16, 17, 18, 0}));
    QUARN_FREE(buffer);
    // Lists are refused where the caller does not allow them.
    EXPECT_EQ(DDE_malloc_buffer_and_read_from_memory(pbic, &crb, &source, &buffer, &length, 0), 0);
    // The pointer still held the freed address before this call, so the refusal itself has to set
    // it to null. Callers can rely on that instead of clearing it first.
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(Movers, ListInsideAListGivesCode31)
{
    DDE_s inner = direct(SOURCE_AT, 4);
    // A non-zero count makes the movers treat this entry as a list of its own. The entry before it
    // is an ordinary area, so the failure comes from the second one.
    inner.count = 1;
    const DDE_s source = list({direct(SOURCE_AT, 4), inner});
    // A marker value: reporting the nested list must leave RBC as it was.
    csb.RBC = 77;
    uint8_t *buffer = nullptr;
    EXPECT_EQ(DDE_malloc_buffer_and_read_from_memory(pbic, &crb, &source, &buffer, nullptr, 1), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(csb.CC, CSB_CC_NESTED_LIST);
    EXPECT_EQ(csb.RBC, 77u);
    csb = {};
    const Bytes data(4, 1);
    EXPECT_EQ(DDE_copy_buffer_to_memory(pbic, &crb, &source, data.data(), data.size()), 0);
    EXPECT_EQ(csb.CC, CSB_CC_NESTED_LIST);
}

// With AT clear the movers answer 0 and leave csb alone, so a caller learns of the failure from
// the return value and has to set any status itself. The areas are large enough here; a direct
// target that is too small would report exhaustion first.
TEST_F(Movers, AtClearFailsWithoutTouchingTheStatus)
{
    put(SOURCE_AT, {1, 2, 3, 4});
    const DDE_s area = direct(SOURCE_AT, 4);
    const DDE_s areas = list({area});
    crb.AT = 0;
    uint8_t *buffer = nullptr;
    Bytes out(4);
    EXPECT_EQ(DDE_malloc_buffer_and_read_from_memory(pbic, &crb, &area, &buffer, nullptr, 1), 0);
    EXPECT_EQ(DDE_copy_src_from_memory(pbic, &crb, &areas, out.data(), 0, 4), 0);
    EXPECT_EQ(DDE_copy_buffer_to_memory(pbic, &crb, &areas, out.data(), 4), 0);
    EXPECT_EQ(DDE_copy_buffer_to_memory(pbic, &crb, &area, out.data(), 4), 0);
    // The size of the list comes out as 0 as well, not as the 4 bytes of its entry.
    EXPECT_EQ(GetDDE_size(pbic, &crb, &areas), 0u);
    EXPECT_EQ(csb.V, 0);
    EXPECT_EQ(csb.CC, 0u);
}

TEST_F(Movers, FailingByteGivesCode8WithItsAddress)
{
    // The 16 bytes from a run 5 bytes past the end of memory.
    const uint64_t a = ram_end(pbic) - 5;
    SinkCapture sink;
    Bytes out(16);
    EXPECT_EQ(PBIC_PA_copy_buffer_from_memory(pbic, &crb, a, out.data(), out.size()), 0);
    EXPECT_EQ(csb.CC, CSB_CC_MEMORY_FAULT);
    // Bytes a to a + 4 lie in memory and a + 5 is the first one beyond it, so AD names the failing
    // byte and not the start of the run.
    EXPECT_EQ(csb.AD, a + 5);
    EXPECT_NE(sink.text().find("PBIC_PA_Read_Memory Error"), std::string::npos);
    // Cleared so that the second AD check can only be met by the write.
    csb = {};
    EXPECT_EQ(PBIC_PA_copy_buffer_to_memory(pbic, &crb, a, out.data(), out.size()), 0);
    EXPECT_EQ(csb.AD, a + 5);
    // The search text follows the emitted message letter for letter, so the two have to change
    // together.
    EXPECT_NE(sink.text().find("PBIC_PA_Wtire_Memory Error"), std::string::npos);
}

// The external-engine proxy's movers have no request: a failing byte is a silent warning, the
// status stays as it was, the run is not stopped, and the bytes before it are moved.
TEST_F(Movers, ProxyMoversAnswerZeroWithoutRecordingOrStopping)
{
    const uint64_t a = ram_end(pbic) - 5;
    // Compared with its value on entry, so the test does not depend on what it held before.
    const uint32_t stops = stop_simulation;
    SinkCapture sink;
    Bytes out(16, 0xEE);
    put(a, {1, 2, 3, 4, 5});
    EXPECT_EQ(PBIC_PA_copy_buffer_from_memory_nocrb(pbic, a, out.data(), out.size()), 0);
    const Bytes data(16, 0x77);
    EXPECT_EQ(PBIC_PA_copy_buffer_to_memory_nocrb(pbic, a, data.data(), data.size()), 0);
    EXPECT_EQ(get(a, 5), Bytes(5, 0x77));
    EXPECT_EQ(csb.V, 0);
    EXPECT_EQ(csb.CC, 0u);
    EXPECT_EQ(stop_simulation, stops);
    EXPECT_EQ(sink.text(), "");
    // Within memory both move every byte.
    EXPECT_EQ(PBIC_PA_copy_buffer_to_memory_nocrb(pbic, 0x1000, data.data(), 4), 1);
    Bytes back(4);
    EXPECT_EQ(PBIC_PA_copy_buffer_from_memory_nocrb(pbic, 0x1000, back.data(), 4), 1);
    EXPECT_EQ(back, Bytes(4, 0x77));
}

TEST_F(Movers, MemRefsTraceOneLinePerByte)
{
    // The flag outlives the test, so its old value is put back once the traced accesses are done.
    const int saved = get_debug_flag(DEBUG_MEM_REFS);
    set_debug_flag(DEBUG_MEM_REFS, 1);
    // Declared outside the inner block because the text is checked after the capture has ended.
    std::string text;
    {
        SinkCapture sink;
        const uint8_t bytes[2] = {0xAB, 0xCD};
        EXPECT_EQ(PBIC_PA_copy_buffer_to_memory(pbic, &crb, 0x1000, bytes, 2), 1);
        uint8_t back = 0;
        EXPECT_EQ(PBIC_PA_copy_buffer_from_memory(pbic, &crb, 0x1001, &back, 1), 1);
        EXPECT_EQ(back, 0xCD);
        text = sink.text();
    }
    set_debug_flag(DEBUG_MEM_REFS, saved);
    EXPECT_NE(text.find("PBIC_0_5: W/0x0000000000001000/0x0000000000001000 w=0x2 s=1 v=0x00000000000000AB"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("PBIC_0_5: W/0x0000000000001001/0x0000000000001001 w=0x2 s=1 v=0x00000000000000CD"),
              std::string::npos);
    EXPECT_NE(text.find("PBIC_0_5: R/0x0000000000001001/0x0000000000001001 w=0x2 s=1 v=0x00000000000000CD"),
              std::string::npos);
}
