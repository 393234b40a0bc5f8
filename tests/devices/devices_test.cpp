// ROM, real-time clock, NVRAM image and RTAS console window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "devices/nvram.h"
#include "devices/rom.h"
#include "devices/rtc.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/mcm.h"
#include "runtime/hooks/console_output.h"
#include "support/built_machine.h"
#include "support/sink_capture.h"

namespace
{

// Follows the first MCM to its bus without null checks, so each caller first asserts that the
// machine was built.
MemoryMap *chip_map(GenericMachine *machine)
{
    return machine->mcms[0]->mbus->memory_map;
}

TEST(Rom, BuiltInStubFillsOneCoherenceBlock)
{
    BuiltMachine m("rom");
    ASSERT_NE(m.machine, nullptr);
    MapListElement *rom = MemMap_SearchByName(chip_map(m.machine), "ROM");
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(rom->start, 0xF0000000u);
    EXPECT_EQ(rom->end, 0xF000007Fu);
    MemoryClient *client = MemoryClientCreate(m.machine, m.machine->mcms[0], "rom-reader", 0);
    // Word i sits at 0xF0000000 + 4 * i, so the fourth word, at 0xF000000C, is the last nonzero
    // one checked and the two after it show the zero fill.
    const uint32_t expected[] = {0x7C641B78, 0x38600063, 0x000EAEB0, 0x4E800020, 0, 0};
    for (int i = 0; i < 6; i++) {
        // Seeded with 1 so that the expected zero words show that the read really stored a result.
        uint64_t value = 1;
        EXPECT_EQ(Read_Mapped_Memory_Reg(client, 0xF0000000 + 4 * i, 4, &value, 0, 1), 1);
        EXPECT_EQ(value, expected[i]) << i;
    }
    // 0x7C is the last aligned word of the 128-byte block, as 0x7C + 3 = 0x7F, the end offset
    // checked above.
    uint64_t last = 1;
    EXPECT_EQ(Read_Mapped_Memory_Reg(client, 0xF000007C, 4, &last, 0, 1), 1);
    EXPECT_EQ(last, 0u);

    SinkCapture sink;
    EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0xF0000000, 4, 0, 0), 0);
    // The report carries the name given to MemoryClientCreate, which ties the refused write to
    // this client.
    EXPECT_NE(sink.text().find("Client rom-reader: ROM_Write: unsupported operation"), std::string::npos);
    uint64_t beyond = 7;
    // Four bytes at 0x7E would run to 0x81, past the last offset 0x7F, so the read fails and also
    // clears the result from 7 to 0.
    EXPECT_EQ(ROM_READ_MMAPI_FUNCTION(nullptr, rom->instance, 0x7E, &beyond, 4), 0);
    EXPECT_EQ(beyond, 0u);
    MemoryClientDelete(m.machine->mcms[0], client);
    Start_The_Simulation();
}

TEST(Rom, SizeFromAnImageFileOrNone)
{
    // Without a file name the first argument is returned as the size, except that 0 gives 16. A
    // file that can't be found gives 0, and the last machine of this test shows that such a ROM
    // gets no map element.
    EXPECT_EQ(ROM_DetectSize(128, nullptr), 128u);
    EXPECT_EQ(ROM_DetectSize(0, nullptr), 16u);
    EXPECT_EQ(ROM_DetectSize(128, "no-such-rom-image"), 0u);
    FILE *image = fopen("rom-image.bin", "wb");
    ASSERT_NE(image, nullptr);
    fwrite("\x01\x02\x03", 1, 3, image);
    fclose(image);
    // The size is not the file length: a three-byte image still takes up the full 128 bytes.
    EXPECT_EQ(ROM_DetectSize(128, "rom-image.bin"), 128u);
    {
        BuiltMachine m("romfile", [](BuiltMachine &b) { b.set("ROM/file_name", "rom-image.bin"); });
        ASSERT_NE(m.machine, nullptr);
        MapListElement *rom = MemMap_SearchByName(chip_map(m.machine), "ROM");
        ASSERT_NE(rom, nullptr);
        uint64_t value = 0;
        EXPECT_EQ(ROM_READ_MMAPI_FUNCTION(nullptr, rom->instance, 0, &value, 4), 1);
        // The file's bytes 01 02 03 are followed by a zero byte and read in big-endian order,
        // which makes 0x01020300.
        EXPECT_EQ(value, 0x01020300u);
    }
    BuiltMachine none("romless", [](BuiltMachine &b) { b.set("ROM/file_name", "no-such-rom-image"); });
    ASSERT_NE(none.machine, nullptr);
    EXPECT_EQ(MemMap_SearchByName(chip_map(none.machine), "ROM"), nullptr);
    // Removed last, because the machine built in the inner scope needs the file.
    unlink("rom-image.bin");
}

// Builds a machine with a clock mapped at 0xF1000000 for each test. The sink must exist before the
// machine, because the clock reports its start time while the machine is being built, and it is
// deleted only after the machine.
struct ClockFixture : ::testing::Test {
    void SetUp() override
    {
        sink = new SinkCapture;
        m = new BuiltMachine("clock", [](BuiltMachine &b) { b.set("rtc/start", "0xF1000000"); });
        ASSERT_NE(m->machine, nullptr);
        rtc = m->machine->rtc;
        ASSERT_NE(rtc, nullptr);
    }
    void TearDown() override
    {
        delete m;
        delete sink;
    }
    // Reads one register byte and expects success, so a test of a refused offset has to call the
    // access function directly.
    uint64_t read(uint64_t offset)
    {
        uint64_t value = 0;
        EXPECT_EQ(RTC_READ_MMAPI_FUNCTION(nullptr, rtc, offset, &value, 1), 1);
        return value;
    }
    void write(uint64_t offset, uint64_t value) { RTC_WRITE_MMAPI_FUNCTION(nullptr, rtc, offset, value, 1); }
    SinkCapture *sink = nullptr;
    BuiltMachine *m = nullptr;
    RTC *rtc = nullptr;
};

TEST_F(ClockFixture, StartsAtTheMachinesClockBaseInBcd)
{
    EXPECT_EQ(sink->text(), "Set RTC to 22:26:59 of 6/13/2002\n");
    MapListElement *element = MemMap_SearchByName(chip_map(m->machine), "RTC");
    ASSERT_NE(element, nullptr);
    // The window holds eight one-byte registers, offsets 0 to 7, which is why the read at offset 8
    // below fails.
    EXPECT_EQ(element->end, 0xF1000007u);
    // In BCD each decimal digit takes four bits, so 22 hours reads as 0x22 and not as 0x16.
    EXPECT_EQ(read(3), 0x22u);
    EXPECT_EQ(read(2), 0x26u);
    EXPECT_EQ(read(1), 0x59u);
    EXPECT_EQ(read(6), 0x06u);
    EXPECT_EQ(read(5), 0x13u);
    EXPECT_EQ(read(7), 0x02u);
    EXPECT_EQ(read(0), 0x20u);
    EXPECT_EQ(read(4), 0x85u); // Thursday (4) + 1, with bit 7
    uint64_t value = 0;
    EXPECT_EQ(RTC_READ_MMAPI_FUNCTION(nullptr, rtc, 8, &value, 1), 0);
}

TEST_F(ClockFixture, WritesNeedTheControlByte)
{
    write(1, 0x30); // control is not 0x80: ignored
    EXPECT_EQ(read(1), 0x59u);
    // Offset 0 is shared by the century and the control bits. Writing 0x80 here unlocks the other
    // registers, so the same write that was ignored above now takes effect.
    write(0, 0x80);
    write(1, 0x30);
    EXPECT_EQ(read(1), 0x30u);
    write(0, 0x20); // century from the value, then control := 0x20 AND 0xC0
    EXPECT_EQ(rtc->century, 20);
    EXPECT_EQ(rtc->control, 0);
    rtc->mode = 0x4; // binary registers
    // In binary mode the same hour reads as plain 22, which is 0x16.
    EXPECT_EQ(read(3), 22u);
}

TEST_F(ClockFixture, AdvancingRollsOverIntoTheNextYear)
{
    // Month, day and weekday count from 0 in these fields: month 11 is December, day 30 is the
    // 31st and weekday 6 is the last of the week. One second therefore has to carry through every
    // field.
    rtc->year = 2;
    rtc->month = 11;
    rtc->day = 30;
    rtc->hours = 23;
    rtc->minutes = 59;
    rtc->seconds = 59;
    rtc->weekday = 6;
    RTC_Body(rtc, 1);
    EXPECT_EQ(rtc->seconds, 0);
    EXPECT_EQ(rtc->minutes, 0);
    EXPECT_EQ(rtc->hours, 0);
    EXPECT_EQ(rtc->day, 0);
    EXPECT_EQ(rtc->month, 0);
    EXPECT_EQ(rtc->year, 3);
    EXPECT_EQ(rtc->weekday, 0);
    // February of a leap year has 29 days.
    rtc->year = 4;
    rtc->month = 1;
    // Index 27 is 28 February. An hour from 23:00 crosses midnight to index 28, the 29th, and the
    // month stays at 1.
    rtc->day = 27;
    rtc->hours = 23;
    RTC_Body(rtc, 3600);
    EXPECT_EQ(rtc->month, 1);
    EXPECT_EQ(rtc->day, 28);
}

TEST(Nvram, FreshImageLayout)
{
    const char *name = "nvram-test.bin";
    // A file left by an earlier run would be loaded in place of the fresh layout checked here.
    unlink(name);
    halvo_nvram *nvram = halvo_nvram_open(name, 0x1E000);
    ASSERT_NE(nvram, nullptr);
    const uint8_t *image = nvram->image;
    EXPECT_EQ(image[0], 0x70);
    EXPECT_EQ(image[1], nvram_header_checksum(image));
    // Lengths count 16-byte units, high byte first: 0x0017 is 23, and 23 * 16 = 368 is where the
    // next header starts. That one has 0x1DE9 = 7657 units, or 122512 bytes, and 368 + 122512 =
    // 0x1E000 fills the image exactly.
    EXPECT_EQ(image[2], 0x00);
    EXPECT_EQ(image[3], 0x17);
    EXPECT_STREQ((const char *)image + 4, "common");
    EXPECT_STREQ((const char *)image + 16, "auto-boot?=true");
    EXPECT_EQ(image[368], 0x7F);
    EXPECT_EQ(image[369], nvram_header_checksum(image + 368));
    EXPECT_EQ(image[370], 0x1D);
    EXPECT_EQ(image[371], 0xE9);
    // The name fills all twelve bytes with no terminator, so it is compared by length and not as a
    // C string.
    EXPECT_EQ(std::string((const char *)image + 372, 12), std::string(12, 'w'));
    EXPECT_EQ(image[362], 0); // "reboot-command=" ends at 361, one more zero follows

    uint8_t byte = 9;
    // The first offset past the image fails and clears the byte. The write below uses the last
    // valid offset.
    EXPECT_EQ(halvo_nvram_read(nvram, &byte, 0x1E000), 0);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(halvo_nvram_write(nvram, 0x55, 0x1E000 - 1), 1);
    EXPECT_EQ(halvo_nvram_read(nvram, &byte, 0x1E000 - 1), 1);
    EXPECT_EQ(byte, 0x55);
    halvo_nvram_close(nvram);
    EXPECT_NE(access(name, F_OK), 0);
}

TEST(Nvram, ChecksumAddsTheCarryBack)
{
    uint8_t header[16] = {0xFF, 0x00, 0x01};
    // 0xFF + 0x01 = 0x100: the carry comes back into bit 0.
    EXPECT_EQ(nvram_header_checksum(header), 0x01);
    uint8_t zero[16] = {};
    EXPECT_EQ(nvram_header_checksum(zero), 0x00);
}

TEST(Nvram, AnExistingFileIsMappedPrivately)
{
    const char *name = "nvram-existing.bin";
    FILE *file = fopen(name, "wb");
    ASSERT_NE(file, nullptr);
    std::string content(64, 'q');
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
    halvo_nvram *nvram = halvo_nvram_open(name, 64);
    ASSERT_NE(nvram, nullptr);
    EXPECT_EQ(nvram->image[0], 'q');
    halvo_nvram_write(nvram, 'z', 0);
    // A file shorter than the image is copied rather than mapped past its end.
    halvo_nvram *longer = halvo_nvram_open(name, 4096);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->image[0], 'q'); // the private change never reached the file
    // Offset 100 lies beyond the 64 bytes of the file, so the rest of the larger image reads as
    // zero.
    EXPECT_EQ(longer->image[100], 0);
    halvo_nvram_close(longer);
    halvo_nvram_close(nvram);
}

TEST(RtasConsole, AdvancingTheWordPrintsTheBytesBetween)
{
    BuiltMachine m("rtas", [](BuiltMachine &b) {
        // The window ends just below 0x38000000, or 896 MB, so 1 GB of memory is needed to back
        // it.
        b.set("memory_size", "1G");
        b.set("RTAS_CONSOLE_START", "0x37FFF000");
        b.set("RTAS_CONSOLE_END", "0x37FFFFFF");
    });
    ASSERT_NE(m.machine, nullptr);
    MapListElement *window = MemMap_SearchByName(chip_map(m.machine), "RTAS_CONSOLE");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(MemMap_SearchByAddr(chip_map(m.machine), 0x37FFF570), window);
    MemoryClient *client = MemoryClientCreate(m.machine, m.machine->mcms[0], "rtas", 0);
    const char text[] = "hi!";
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(Write_Mapped_Memory_Reg(client, 0x1000 + i, 1, (uint8_t)text[i], 0), 1);
    // Sets the starting position. The later step to 0x1003 then prints the bytes at 0x1000 to
    // 0x1002, which must already be in memory.
    ASSERT_EQ(Write_Mapped_Memory_Reg(client, 0x37FFF570, 4, 0x1000, 0), 1);
    SinkCapture sink;
    ASSERT_EQ(Write_Mapped_Memory_Reg(client, 0x37FFF570, 4, 0x1003, 0), 1);
    // The text has no newline, so the console is flushed before the output is compared.
    Console_Flush_All();
    EXPECT_EQ(sink.text(), "hi!");
    ASSERT_EQ(Write_Mapped_Memory_Reg(client, 0x37FFF570, 4, 0x1000, 0), 1); // decreasing: nothing
    Console_Flush_All();
    EXPECT_EQ(sink.text(), "hi!");
    uint64_t word = 0;
    ASSERT_EQ(Read_Mapped_Memory_Reg(client, 0x37FFF570, 4, &word, 0, 1), 1);
    EXPECT_EQ(word, 0x1000u); // the window writes through to RAM
    MemoryClientDelete(m.machine->mcms[0], client);
}

TEST(RtasConsole, NeedsOneBackingElement)
{
    BuiltMachine m("rtas2", [](BuiltMachine &b) {
        b.set("RTAS_CONSOLE_START", "0x03FFF000");
        // 64 MB ends at 0x03FFFFFF, so only the first half of this range has memory behind it. The
        // window is then left out, but the machine is still built.
        b.set("RTAS_CONSOLE_END", "0x04000FFF"); // past the end of the 64 MB region
    });
    ASSERT_NE(m.machine, nullptr);
    EXPECT_EQ(MemMap_SearchByName(chip_map(m.machine), "RTAS_CONSOLE"), nullptr);
}

} // namespace
