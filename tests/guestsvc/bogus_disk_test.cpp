// The paravirtual disk: the copy-on-write overlay and its table file, the disk's set-up, and the
// sim-support codes 116 (read), 117 (write) and 118 (information).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "guest/bogus_disk.h"
#include "guest/cow_overlay.h"
#include "guestsvc/guest_call.h"
#include "runtime/device_manager.h"

namespace
{

// A path that cannot be opened gives the empty string, the same answer as an empty file. A check
// that must tell the two apart needs exists or file_size as well.
std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A missing file answers -1, so an expected size of 0 also proves that the file is there.
long file_size(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long)info.st_size : -1;
}

// An image of blocks 512-byte blocks, block b filled with the byte 'A' + b % 26.
void make_image(const std::string &path, int blocks, long extra = 0)
{
    // Opening for output truncates, so a test gets a fresh image even when an earlier one left a
    // file of the same name.
    std::ofstream out(path, std::ios::binary);
    for (int b = 0; b < blocks; b++)
        out << std::string(512, (char)('A' + b % 26));
    // The extra bytes make a size that is no multiple of 512: 19 blocks and 272 more give 9728 +
    // 272 = 10000 bytes.
    out << std::string((size_t)extra, 'z');
}

// Scans the working directory only and returns every entry whose name contains the part. The tests
// use it to prove that no overlay with a made-up name is left behind. A directory that cannot be
// opened also gives an empty list.
std::vector<std::string> names_containing(const std::string &part)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(".")) {
        while (dirent *entry = readdir(dir))
            if (std::string(entry->d_name).find(part) != std::string::npos) names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

BogusDiskSpec spec(const char *path, const char *mode, const char *cow_path = "", int hash = 0)
{
    // The fields not set below stay zero. snprintf cuts a text that is too long and still
    // terminates it, so an unterminated path has to be built by hand, as RefusedSetUps does.
    BogusDiskSpec s{};
    snprintf(s.path, sizeof s.path, "%s", path);
    snprintf(s.mode, sizeof s.mode, "%s", mode);
    snprintf(s.cow_path, sizeof s.cow_path, "%s", cow_path);
    s.hash_size = hash;
    return s;
}

// Turns block numbers into byte offsets, so block 6 starts at byte 3072. A short read is reported
// here but does not stop the test, because a gtest ASSERT cannot be used in a function that
// returns a value.
std::string read_blocks(BogusDisk *disk, uint64_t first, uint64_t count)
{
    std::string data(count * 512, '\0');
    EXPECT_EQ(read_from_BogusDisk_to_buffer(disk, data.data(), first * 512, data.size()),
              (int64_t)data.size());
    return data;
}

} // namespace

TEST(CowOverlay, WritesAppendOnceThenOverwriteAndReadsMixBaseAndOverlay)
{
    make_image("base.img", 10);
    BogusDiskSpec s = spec("base.img", "cow", "my.cow", 64);
    BogusDisk *disk = BogusDiskInit("minor 1", &s);
    ASSERT_NE(disk, nullptr);
    std::string first(512, '1'), second(512, '2');
    // The first write to block 7 appends it to the empty overlay as overlay block 0, so the file
    // grows from 0 to 512 bytes whatever the disk block's number is.
    EXPECT_EQ(write_to_BogusDisk_from_buffer(disk, first.data(), 7 * 512, 512), 512);
    EXPECT_EQ(file_size("my.cow"), 512);
    EXPECT_EQ(write_to_BogusDisk_from_buffer(disk, second.data(), 7 * 512, 512), 512);
    EXPECT_EQ(file_size("my.cow"), 512); // overwritten in place
    EXPECT_EQ(COW_Lookup(disk->cow, 7), 0u);
    // Blocks 6 and 8 have no mapping and come from the base image ('A' + 6 is 'G', 'A' + 8 is
    // 'I'), while block 7 comes from the overlay, all in one read.
    EXPECT_EQ(read_blocks(disk, 6, 3), std::string(512, 'G') + second + std::string(512, 'I'));
    // A partial block is ignored; the base image is never written.
    EXPECT_EQ(write_to_BogusDisk_from_buffer(disk, first.data(), 2 * 512, 300), 0);
    EXPECT_EQ(file_text("base.img").substr(7 * 512, 512), std::string(512, 'H'));
    // The sync brings the mapping to the table file as one line per block, disk block first and
    // overlay block second.
    ASSERT_EQ(BogusDisk_Sync(disk), 1);
    EXPECT_EQ(file_text("my.cow.table"), "7=0\n");

    // Reopened as plain "cow", the table brings the mapping back; "newcow" starts empty.
    BogusDisk_Quit(disk);
    EXPECT_TRUE(exists("my.cow") && exists("my.cow.table")); // named overlays stay
    s = spec("base.img", "cow", "my.cow");
    disk = BogusDiskInit("minor 1", &s);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(read_blocks(disk, 7, 1), second);
    BogusDisk_Quit(disk);
    // The same overlay name under "newcow" drops the data and the table of the earlier session, so
    // block 7 shows the base image's 'H' again.
    s = spec("base.img", "newcow", "my.cow");
    disk = BogusDiskInit("minor 1", &s);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(file_size("my.cow"), 0);
    EXPECT_EQ(file_text("my.cow.table"), "");
    EXPECT_EQ(read_blocks(disk, 7, 1), std::string(512, 'H'));
    BogusDisk_Quit(disk);
}

TEST(CowOverlay, RestoreWorksOnCopiesAndLeavesTheNamedFilesUnchanged)
{
    make_image("base.img", 10);
    BogusDiskSpec s = spec("base.img", "cow", "saved.cow");
    BogusDisk *disk = BogusDiskInit("minor 0", &s);
    ASSERT_NE(disk, nullptr);
    std::string data(512, 'x');
    ASSERT_EQ(write_to_BogusDisk_from_buffer(disk, data.data(), 3 * 512, 512), 512);
    // No sync is called here: closing the disk has to write the table by itself, or the expected
    // "3=0" below would be missing.
    BogusDisk_Quit(disk);
    const std::string saved = file_text("saved.cow"), saved_table = file_text("saved.cow.table");
    ASSERT_EQ(saved_table, "3=0\n");

    // "restcow" starts from the saved overlay but writes to a copy of it. The test needs a saved
    // mapping to restore, which is why block 3 was written and the disk closed first.
    s = spec("base.img", "restcow", "saved.cow");
    disk = BogusDiskInit("minor 0", &s);
    ASSERT_NE(disk, nullptr);
    // The copy's name is kept in a string of the test's own because the checks after the disk is
    // closed still need it.
    std::string copy = disk->cow->path;
    EXPECT_NE(copy, "saved.cow");
    // rfind with position 0 can match only at the start, so 0 means that the copy's name begins
    // with the saved name.
    EXPECT_EQ(copy.rfind("saved.cow", 0), 0u);
    struct stat info;
    ASSERT_EQ(stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(read_blocks(disk, 3, 1), data); // the restored mapping
    std::string more(512, 'y');
    // One write replaces the restored block 3 and the next adds block 4. Working on the originals
    // would therefore change both the saved data and the saved table, and the comparisons after
    // closing would show it.
    ASSERT_EQ(write_to_BogusDisk_from_buffer(disk, more.data(), 3 * 512, 512), 512);
    ASSERT_EQ(write_to_BogusDisk_from_buffer(disk, more.data(), 4 * 512, 512), 512);
    BogusDisk_Quit(disk);
    EXPECT_EQ(file_text("saved.cow"), saved);
    EXPECT_EQ(file_text("saved.cow.table"), saved_table);
    EXPECT_FALSE(exists(copy));
    EXPECT_FALSE(exists(copy + ".table"));
}

TEST(CowOverlay, MadeUpOverlayLivesInTheWorkingDirectoryUntilCleanUp)
{
    // The image sits in a subdirectory so that the test can tell where the overlay goes: its name
    // is built from the last path component alone and it lands in the working directory, not in
    // img.
    mkdir("img", 0755);
    make_image("img/root.disk", 4);
    BogusDiskSpec s = spec("img/root.disk", "", ""); // empty mode means "cow"
    BogusDisk *disk = BogusDiskInit("minor 0", &s);
    ASSERT_NE(disk, nullptr);
    EXPECT_STREQ(disk->mode, "cow");
    ASSERT_NE(disk->cow, nullptr);
    std::string made = disk->cow->path;
    // The last six characters differ from run to run, so only the length and the fixed prefix can
    // be compared.
    ASSERT_EQ(made.size(), std::string("root.disk.cow.XXXXXX").size());
    EXPECT_EQ(made.rfind("root.disk.cow.", 0), 0u);
    EXPECT_TRUE(exists(made) && exists(made + ".table"));
    BogusDisk_Quit(disk);
    EXPECT_TRUE(names_containing("root.disk.cow.").empty());
}

TEST(CowOverlay, RefusedSetUps)
{
    make_image("base.img", 2);
    {
        // The inner block closes the stream, which flushes the table to disk before the set-up
        // below reads it.
        std::ofstream bad("bad.cow.table");
        bad << "1=0\nnot a line\n";
    }
    struct Case {
        BogusDiskSpec s;
        const char *why;
    } cases[] = {
        {spec("base.img", "rwx"), "unknown mode"},
        {spec("missing.img", "r"), "no image"},
        {spec("base.img", "cow", "bad.cow"), "table line without two numbers"},
        {spec("base.img", "cow", "no/such/dir/x.cow"), "overlay cannot be created"},
    };
    for (Case &c : cases)
        EXPECT_EQ(BogusDiskInit("minor 0", &c.s), nullptr) << c.why;
    BogusDiskSpec long_path{};
    // Filling the whole array leaves no NUL within the path, and the two bytes copied into mode
    // are "r" with its terminator. The mode is thus valid and the path is the only reason to
    // refuse.
    memset(long_path.path, 'a', sizeof long_path.path); // no terminator at all
    memcpy(long_path.mode, "r", 2);
    EXPECT_EQ(BogusDiskInit("minor 0", &long_path), nullptr);
    EXPECT_EQ(COWinit(-1, "x.cow", 16, "cow", 0), nullptr);
    EXPECT_EQ(COWinit(0, "x.cow", 0, "cow", 0), nullptr);
    // A refused set-up must not leave a made-up overlay file behind either.
    EXPECT_TRUE(names_containing("base.img.cow").empty());
}

// A table the overlay cannot keep apart (two disk blocks on one overlay block, a disk block twice,
// an overlay block the overlay file does not hold) or that is not block numbers is refused, naming
// the table and the line; a sound one, its last line without a newline, maps what it says.
TEST(CowOverlay, TablesTheOverlayCannotKeepApartAreRefusedByLine)
{
    make_image("base.img", 10);
    {
        // Three blocks make 0 to 2 the only overlay block numbers a table may use, and the letters
        // x, y and z tell them apart when they are read back.
        std::ofstream overlay("t.cow", std::ios::binary);
        overlay << std::string(512, 'x') << std::string(512, 'y') << std::string(512, 'z');
    }
    // When a line repeats both numbers, as "7=1" twice does, the disk block is the one reported.
    // 18014398509481984 is 2^54: times 512 it is 2^63, one more than a signed 64-bit offset holds,
    // so it is refused as a block number. The last row has no newline and is still checked in
    // full.
    const struct {
        const char *table, *why;
    } cases[] = {
        {"7=0\n6=0\n8=0\n", "line 2: overlay block 0 holds disk block 7 already (line 1)"},
        {"7=0\n5=2\n6=2\n", "line 3: overlay block 2 holds disk block 5 already (line 2)"},
        {"7=0\n7=1\n", "line 2: disk block 7 is mapped a second time"},
        {"7=1\n7=1\n", "line 2: disk block 7 is mapped a second time"},
        {"7=3\n", "line 1: overlay block 3 lies beyond the 3 blocks of t.cow"},
        {"7=18446744073709551615\n", "line 1: not two block numbers"},
        {"18014398509481984=0\n", "line 1: not two block numbers"},
        {"-1=0\n", "line 1: not two block numbers"},
        {"7=0 \n", "line 1: not two block numbers"},
        {"7=0\nnot a line\n", "line 2: not two block numbers"},
        {"7=0\n1=2x", "line 2: not two block numbers"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        {
            // The unnamed stream is destroyed at the end of the statement, so the table is
            // complete on disk before the set-up opens it.
            std::ofstream("t.cow.table", std::ios::binary) << c.table;
        }
        BogusDiskSpec s = spec("base.img", "cow", "t.cow");
        EXPECT_EQ(BogusDiskInit("minor 0", &s), nullptr);
        EXPECT_EQ(BogusDisk_Refusal(), std::string("overlay refused: t.cow.table ") + c.why);
        EXPECT_EQ(file_text("t.cow.table"), c.table); // the named table stays as it was
    }
    std::ofstream("t.cow.table", std::ios::binary) << "7=0\n6=2\n9=1";
    BogusDiskSpec s = spec("base.img", "cow", "t.cow");
    BogusDisk *disk = BogusDiskInit("minor 0", &s);
    ASSERT_NE(disk, nullptr);
    // The table maps block 7 to overlay block 0 (x), 6 to 2 (z) and 9 to 1 (y). Blocks 5 and 8 are
    // not in it and show the base image's F and I.
    EXPECT_EQ(read_blocks(disk, 5, 5), std::string(512, 'F') + std::string(512, 'z') + std::string(512, 'x') +
                                           std::string(512, 'I') + std::string(512, 'y'));
    BogusDisk_Quit(disk);
}

TEST(DiskCalls, ReadWriteAndInformationThroughTheSupportCall)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    make_image("disk.img", 19, 272); // 10,000 bytes
    ASSERT_EQ(file_size("disk.img"), 10000);
    DeviceMgr *manager = g.m.machine->device_manager;
    BogusDiskSpec s = spec("disk.img", "cow", "d.cow", 8);
    ASSERT_EQ(init_bogusdisk(manager, 3, &s), 1);

    // GPR6 = 0x00080003: 8 blocks from disk 3, from block 2.
    ASSERT_EQ(g.call(116, 0x4000, 2, 0x00080003), 1);
    EXPECT_EQ(g.result(), 0);
    // One byte inside each block is enough, since a block holds a single letter: the eight blocks
    // from block 2 on read 'C' to 'J'.
    for (int b = 0; b < 8; b++)
        EXPECT_EQ(g.read(0x4000 + 512 * b + 100, 1), (uint64_t)('A' + 2 + b)) << b;
    // Write two blocks at block 5 from guest memory, read them back over blocks 4 to 7.
    for (int i = 0; i < 1024; i++)
        g.write(0x8000 + i, 1, 'w');
    ASSERT_EQ(g.call(117, 0x8000, 5, 0x00020003), 1);
    EXPECT_EQ(g.result(), 0);
    // The four blocks are base, overlay, overlay, base, so one call has to switch source twice.
    // The offsets checked below are the first byte of each run and the last byte of the second
    // written block.
    ASSERT_EQ(g.call(116, 0xA000, 4, 0x00040003), 1);
    EXPECT_EQ(g.read(0xA000, 1), (uint64_t)'E');
    EXPECT_EQ(g.read(0xA000 + 512, 1), (uint64_t)'w');
    EXPECT_EQ(g.read(0xA000 + 1024 + 511, 1), (uint64_t)'w');
    EXPECT_EQ(g.read(0xA000 + 1536, 1), (uint64_t)'H');
    BogusDisk *disk = BogusDisk_Find(manager, 3);
    ASSERT_NE(disk, nullptr);
    // Both reads count, 8 blocks and then 4, wherever the data came from. The write counts 2
    // blocks.
    EXPECT_EQ(disk->bytes_read, 4096u + 2048u);
    EXPECT_EQ(disk->bytes_written, 1024u);

    // Operation 3 answers 9 because 10000 bytes hold 9 whole units of 1024. An unknown operation
    // (5) and a minor without a disk (4) both answer -1.
    struct {
        uint64_t operation, minor;
        int64_t want;
    } info[] = {
        {0, 3, 0}, {1, 3, 1}, {2, 3, 4096}, {3, 3, 9}, {4, 3, 0}, {5, 3, -1}, {3, 4, -1},
    };
    for (auto &c : info) {
        ASSERT_EQ(g.call(118, c.operation, c.minor), 1);
        EXPECT_EQ(g.result(), c.want) << "operation " << c.operation << " minor " << c.minor;
    }
    EXPECT_EQ(file_text("d.cow.table"), "5=0\n6=1\n"); // bucket 5, then bucket 6

    // Refused transfers answer -1 and leave memory alone: no disk, past the end of the image,
    // a block number whose byte offset overflows, more blocks than one call moves.
    g.write(0xC000, 8, 0x1122334455667788ull);
    // Block 19 is refused because the image ends 272 bytes into it: 20 * 512 = 10240 is more than
    // 10000. ~0ull / 256 is 2^56 - 1, whose byte offset needs more than 64 bits and would wrap to
    // 2^64 - 512. The last word keeps disk 3 in its low 16 bits and asks for 0xFFFFFFFF blocks.
    struct {
        uint64_t code, first, word;
    } refused[] = {
        {116, 0, 0x00010007},           {117, 0, 0x00010007},           {116, 19, 0x00010003},
        {116, ~0ull / 256, 0x00010003}, {117, ~0ull / 256, 0x00010003}, {116, 0, 0xFFFFFFFF0003ull},
    };
    for (auto &c : refused) {
        ASSERT_EQ(g.call(c.code, 0xC000, c.first, c.word), 1);
        EXPECT_EQ(g.result(), -1) << c.code << " " << c.first << " " << std::hex << c.word;
    }
    EXPECT_EQ(g.read(0xC000, 8), 0x1122334455667788ull);
}

TEST(DiskCalls, ReadOnlyDiskRefusesWritesAndInitReplacesAMinor)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    make_image("ro.img", 4);
    DeviceMgr *manager = g.m.machine->device_manager;
    BogusDiskSpec s = spec("ro.img", "r");
    ASSERT_EQ(init_bogusdisk(manager, 0, &s), 1);
    // The word 0x00010000 means one block on disk 0. The refusal must leave the image as it was,
    // which its first byte shows below.
    ASSERT_EQ(g.call(117, 0x4000, 0, 0x00010000), 1);
    EXPECT_EQ(g.result(), -1);
    EXPECT_EQ(file_text("ro.img").substr(0, 1), "A");
    // Opened again under the same minor as read-write: the old disk is closed and replaced.
    s = spec("ro.img", "rw");
    ASSERT_EQ(init_bogusdisk(manager, 0, &s), 1);
    // A count of 1 shows that the second set-up took the place of the first disk instead of adding
    // another device.
    EXPECT_EQ(DeviceMgr__GetDeviceCount(manager, DeviceMgr__GetDeviceMajorNum(manager, "bogus_disk")), 1);
    for (int i = 0; i < 512; i++)
        g.write(0x4000 + i, 1, 'q');
    ASSERT_EQ(g.call(117, 0x4000, 1, 0x00010000), 1);
    EXPECT_EQ(g.result(), 0);
    // In mode "rw" there is no overlay: the data is in the image itself as soon as the call
    // returns, before the disk is closed.
    EXPECT_EQ(file_text("ro.img").substr(512, 512), std::string(512, 'q'));
    BogusDiskCleanup(manager);
    // After the clean-up the minor is unknown, so the operation that answered 1 for a present disk
    // now answers -1.
    ASSERT_EQ(g.call(118, 1, 0), 1);
    EXPECT_EQ(g.result(), -1);
}
