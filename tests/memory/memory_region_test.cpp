/*
 * Drives the memory back ends of a simulated machine directly through their init, setup, read,
 * write, resolve and quit functions, and checks both the values returned and the records behind
 * them. Region tests make a record with make_region, touch offsets so that host chunks come into
 * being, then look at the chunk pointers, file descriptors and bytes. The RAM block, hole and
 * overflow agent follow the same path: init, setup where the test needs it, accesses, then quit or
 * teardown by the owner. Values are big-endian in memory throughout, so a test can predict a
 * partial read from the bytes of an earlier write. Several tests change process-wide state such as
 * memoryDataless, the umask, stop_simulation and the mapping counters, and put it back for the
 * tests that follow.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "memory/hole.h"
#include "memory/memory_bus.h"
#include "memory/memory_region.h"
#include "memory/overflow_agent.h"
#include "memory/ram_block.h"
#include "runtime/stop.h"
#include "runtime/utils_mmap.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

namespace
{

constexpr uint64_t MiB = 1024 * 1024;

// A region record set up as the machine does: init, then the chunking for region `number`.
sim_memory *make_region(GenericMachine *machine, uint64_t size, uint32_t number = 0, uint64_t start = 0)
{
    // The end address is inclusive, hence the minus one: 8192 bytes at start 0 run from 0 to 8191.
    // A size of 0 would wrap, so callers pass at least one byte.
    void *region = MEMORY_INIT_MMAPI_FUNCTION("MEMORY-REGION", nullptr, nullptr, start, start + size - 1);
    // The chunk layout depends on machine->memory_alloc_size at this moment, so a test sets that
    // field before calling make_region.
    MEMORY_SETUP_FUNCTION(machine, region, number);
    return static_cast<sim_memory *>(region);
}

// Each row gives a region size and a configured chunk size, then the layout expected from setup. A
// request of 100 MiB for a 1024 MiB region becomes 128 MiB, the next power of two, which gives 8
// chunks. A region no larger than the configured size gets one chunk.
TEST(MemoryRegions, ChunkingFollowsTheAllocationSize)
{
    const struct {
        uint64_t size;
        int64_t alloc;
        int64_t chunk_size;
        int32_t chunks;
        // With several chunks the shift is the base-two logarithm of the chunk size, and the index
        // mask covers the chunk count rounded up to a power of two. Three chunks of 256 MiB give
        // shift 28 and mask 3, so index 3 passes the mask although no such chunk exists. A single
        // chunk has 0 for both.
        uint32_t shift, index_mask;
        // For several chunks this is the chunk size less one. For a single chunk it is the region
        // size rounded up to a power of two, less one: 100 bytes give 127 and 96 MiB gives 128 MiB
        // - 1, so the mask alone doesn't prove that an offset is inside the region.
        uint64_t offset_mask;
    } cases[] = {
        {64 * MiB, 256 * MiB, 64 * MiB, 1, 0, 0, 64 * MiB - 1},
        {768 * MiB, 256 * MiB, 256 * MiB, 3, 28, 3, 256 * MiB - 1},
        {1024 * MiB, 100 * MiB, 128 * MiB, 8, 27, 7, 128 * MiB - 1},
        {96 * MiB, 48 * MiB, 96 * MiB, 1, 0, 0, 128 * MiB - 1}, // 48M is not a power of two
        {4096 * MiB, 256 * MiB, 256 * MiB, 16, 28, 15, 256 * MiB - 1},
        {64 * 1024, 1024, 4096, 16, 12, 15, 4095}, // raised to 4096
        {100, 0, 4096, 1, 0, 0, 127},
        {64 * MiB, 0, 64 * MiB, 1, 0, 0, 64 * MiB - 1}, // not configured
    };
    GenericMachine machine{};
    for (const auto &c : cases) {
        machine.memory_alloc_size = c.alloc;
        sim_memory *region = make_region(&machine, c.size);
        SCOPED_TRACE(std::to_string(c.size) + " / " + std::to_string(c.alloc));
        EXPECT_EQ(region->chunk_size, c.chunk_size);
        EXPECT_EQ(region->num_chunks, c.chunks);
        EXPECT_EQ(region->chunk_shift, c.shift);
        EXPECT_EQ(region->chunk_index_mask, c.index_mask);
        EXPECT_EQ(region->offset_mask, c.offset_mask);
        // Setup only lays out the tables; host memory and files come at the first touch. An unused
        // descriptor is -1 because 0 is a valid one.
        for (int32_t i = 0; i < region->num_chunks; i++) {
            EXPECT_EQ(region->chunks[i], nullptr);
            EXPECT_EQ(region->fds[i], -1);
        }
        MEMORY_QUIT_MMAPI_FUNCTION(region);
    }
    // Without data every region is one 4 KB chunk.
    memoryDataless = 1;
    machine.memory_alloc_size = 256 * MiB;
    sim_memory *region = make_region(&machine, 64 * MiB);
    EXPECT_EQ(region->chunk_size, 4096);
    EXPECT_EQ(region->num_chunks, 1);
    // The flag is global, so it must go back to 0 or later tests would get 4 KB regions too. The
    // checks above are EXPECT, not ASSERT, so a failure still reaches this line.
    memoryDataless = 0;
    MEMORY_QUIT_MMAPI_FUNCTION(region);
}

// The whole contents of a file.
std::string file_text(const std::string &path)
{
    std::string text;
    // If the open fails, fd is -1, the loop is never entered and the result is an empty string. A
    // missing file therefore looks like an empty one, which still fails a comparison with
    // non-empty text.
    int fd = open(path.c_str(), O_RDONLY);
    char buffer[256];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, (size_t)n);
    if (fd >= 0) close(fd);
    return text;
}

TEST(MemoryRegions, ChunkFilesArePrivateAndUnlinkedAtTheFirstTouch)
{
    // Another user could make files under the shared temporary folder's names beforehand: a file
    // kept open at the name of chunk 0 (readable and writable by all), and a link at the name of
    // chunk 1 to a file of theirs. Neither is opened, truncated or written.
    const std::string prefix = "/tmp/quarn_memory_" + std::to_string(getpid()) + "_0_";
    // The names are built from the process id, the region number and the chunk index. The 0 before
    // the last underscore has to match the number given to make_region below, or the planted names
    // would not be the ones the region tries.
    const std::string planted = prefix + "0", link_path = prefix + "1";
    char target_template[] = "/tmp/quarn_region_target_XXXXXX";
    // mkstemp replaces the X characters in the array itself, so the array must be writable and the
    // path is copied only afterwards.
    int target_fd = mkstemp(target_template);
    ASSERT_GE(target_fd, 0);
    const std::string target = target_template;
    ASSERT_EQ(write(target_fd, "target", 6), 6);
    close(target_fd);
    // Leftovers of an earlier process with the same id would make the exclusive open and the
    // symlink call below fail.
    unlink(planted.c_str());
    unlink(link_path.c_str());
    int watcher = open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(watcher, 0);
    // The mode passed to open is narrowed by the umask, whereas fchmod sets it exactly.
    fchmod(watcher, 0666);
    ASSERT_EQ(write(watcher, "planted", 7), 7);
    ASSERT_EQ(symlink(target.c_str(), link_path.c_str()), 0);

    GenericMachine machine{};
    machine.memory_alloc_size = 4 * MiB;
    sim_memory *region = make_region(&machine, 8 * MiB, 0);
    EXPECT_EQ(region->fds[0], -1);
    uint8_t *bytes = MEM_PA_OFFSET_TO_SIM_MEMORY(&machine, region, 0x1000, 8);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes, region->chunks[0] + 0x1000);
    ASSERT_NE(MEM_PA_OFFSET_TO_SIM_MEMORY(&machine, region, 4 * MiB + 0x1000, 8), nullptr);
    MMAPI_Access access{};
    // Offsets 0 and 4 MiB are the first bytes of chunks 0 and 1, just where the planted texts
    // begin. Had a chunk been backed by one of those files, these writes would have changed its
    // text.
    for (uint64_t offset : std::initializer_list<uint64_t>{0x1000, 4 * MiB + 0x1000, 0, 4 * MiB})
        EXPECT_EQ(MEMORY_WRITE_MMAPI_FUNCTION(&access, region, offset, 0x4755455354ull, 8), 1);

    for (int chunk = 0; chunk < 2; chunk++) {
        SCOPED_TRACE(chunk);
        int fd = region->fds[chunk];
        ASSERT_GE(fd, 0);
        struct stat info;
        ASSERT_EQ(fstat(fd, &info), 0);
        // The mask 07777 keeps the set-id and sticky bits along with the permissions, so none of
        // those may be set either.
        EXPECT_EQ(info.st_mode & 07777, 0600u); // only this user
        EXPECT_EQ(info.st_nlink, 0u);           // no name anywhere
        EXPECT_EQ((uint64_t)info.st_size, 4 * MiB);
        struct stat planted_info;
        ASSERT_EQ(fstat(watcher, &planted_info), 0);
        // An inode number is unique only within its device, so two files are the same only if both
        // numbers agree.
        EXPECT_FALSE(info.st_ino == planted_info.st_ino && info.st_dev == planted_info.st_dev);
        // The file was made in a directory of its own, under the chunk's name, and is gone.
        char link[PATH_MAX] = {};
        std::string fd_path = "/proc/self/fd/" + std::to_string(fd);
        // readlink does not end the text with a null byte. The zeroed array and the one byte held
        // back do that.
        ASSERT_GT(readlink(fd_path.c_str(), link, sizeof link - 1), 0);
        EXPECT_TRUE(std::string(link).starts_with("/tmp/quarn_memory_")) << link;
        // Linux adds " (deleted)" to the link text of an open file whose name is gone. Start and
        // end are checked separately because the name of the private directory between them is not
        // known here.
        EXPECT_TRUE(std::string(link).ends_with("/quarn_memory_" + std::to_string(getpid()) + "_0_" +
                                                std::to_string(chunk) + " (deleted)"))
            << link;
        // Close-on-exec keeps the guest's memory file from being inherited by a program that this
        // process starts.
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    // The planted file and the link's target hold what their owner wrote; the guest's bytes reached
    // neither, and the link is still there.
    struct stat info;
    ASSERT_EQ(fstat(watcher, &info), 0);
    EXPECT_EQ(info.st_size, 7);
    char held[16] = {};
    // pread takes its own offset. The watcher's file position is at 7 after the write above, so a
    // plain read would return nothing.
    EXPECT_EQ(pread(watcher, held, sizeof held, 0), 7);
    EXPECT_STREQ(held, "planted");
    EXPECT_EQ(file_text(target), "target");
    // lstat looks at the link itself; stat would follow it and report the target.
    EXPECT_EQ(lstat(link_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // The number is kept because the region record is not read again once it has been quit.
    int first = region->fds[0];
    MEMORY_QUIT_MMAPI_FUNCTION(region);
    // This check comes before anything else opens a file, since the kernel could hand the same
    // number out again.
    EXPECT_EQ(fcntl(first, F_GETFD), -1); // closed with the region
    close(watcher);
    unlink(planted.c_str());
    unlink(link_path.c_str());
    unlink(target.c_str());
}

TEST(MemoryRegions, ChunkFilesAtFreeNamesArePrivate)
{
    // The usual case: nothing stands at the chunks' names in the temporary folder. With no umask to
    // narrow it, a file made with any mode but 0600 shows it; the files are made at their own names,
    // not in a directory of their own, and are gone at once.
    const std::string prefix = "/tmp/quarn_memory_" + std::to_string(getpid()) + "_3_";
    // A leftover file at one of these names would turn this into the case of the test above, where
    // the names are taken.
    for (int chunk = 0; chunk < 2; chunk++)
        unlink((prefix + std::to_string(chunk)).c_str());
    // The umask belongs to the whole process. It stays 0 until the writes below have made the
    // files, and is then restored before the checks, so that a failed ASSERT cannot leave it
    // changed.
    mode_t saved = umask(0);
    GenericMachine machine{};
    machine.memory_alloc_size = 4 * MiB;
    sim_memory *region = make_region(&machine, 8 * MiB, 3);
    MMAPI_Access io{};
    for (uint64_t offset : std::initializer_list<uint64_t>{0x10, 4 * MiB + 0x10})
        EXPECT_EQ(MEMORY_WRITE_MMAPI_FUNCTION(&io, region, offset, 0x4755455354ull, 8), 1);
    umask(saved);
    for (int chunk = 0; chunk < 2; chunk++) {
        SCOPED_TRACE(chunk);
        int fd = region->fds[chunk];
        ASSERT_GE(fd, 0);
        struct stat info;
        ASSERT_EQ(fstat(fd, &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_nlink, 0u);
        EXPECT_EQ(info.st_uid, getuid());
        char link[PATH_MAX] = {};
        std::string fd_path = "/proc/self/fd/" + std::to_string(fd);
        ASSERT_GT(readlink(fd_path.c_str(), link, sizeof link - 1), 0);
        // The whole path is compared here, which also shows that no extra directory lies between
        // the temporary folder and the file.
        EXPECT_EQ(std::string(link), prefix + std::to_string(chunk) + " (deleted)");
        EXPECT_EQ(access((prefix + std::to_string(chunk)).c_str(), F_OK), -1);
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    MEMORY_QUIT_MMAPI_FUNCTION(region);
}

TEST(MemoryRegions, BytesAreBigEndianAndSpanChunks)
{
    GenericMachine machine{};
    machine.memory_alloc_size = 4096;
    sim_memory *region = make_region(&machine, 8192);
    // This has to be set before the first access, because that access is what makes the chunk.
    region->anonymous = 1;
    MMAPI_Access access{};
    EXPECT_EQ(MEMORY_WRITE_MMAPI_FUNCTION(&access, region, 0, 0x01020304, 4), 1);
    uint8_t *host = MEM_PA_OFFSET_TO_SIM_MEMORY(&machine, region, 0, 4);
    EXPECT_EQ(host[0], 0x01);
    EXPECT_EQ(host[3], 0x04);
    EXPECT_EQ(region->fds[0], -1); // anonymous chunks have no file
    uint64_t value = 0;
    // The bytes from offset 0 are 01 02 03 04, so two bytes from offset 1 read as 0x0203.
    MEMORY_READ_MMAPI_FUNCTION(&access, region, 1, &value, 2);
    EXPECT_EQ(value, 0x0203u);
    // Odd lengths: a write stores the low bytes, a read gives them back (as across chunks).
    MEMORY_WRITE_MMAPI_FUNCTION(&access, region, 8, 0xAABBCCDD, 3);
    // Only the low three bytes of 0xAABBCCDD are kept, highest first, so AA is dropped.
    EXPECT_EQ(memcmp(host + 8, "\xBB\xCC\xDD", 3), 0);
    MEMORY_READ_MMAPI_FUNCTION(&access, region, 8, &value, 3);
    EXPECT_EQ(value, 0xBBCCDDu);

    // Across the chunk boundary at 4096: served byte by byte, equal to two aligned reads.
    EXPECT_EQ(MEM_PA_OFFSET_TO_SIM_MEMORY(&machine, region, 4092, 8), nullptr);
    EXPECT_EQ(MEMORY_WRITE_MMAPI_FUNCTION(&access, region, 4092, 0x1122334455667788, 8), 1);
    uint64_t low = 0, high = 0, whole = 0;
    MEMORY_READ_MMAPI_FUNCTION(&access, region, 4092, &low, 4);
    MEMORY_READ_MMAPI_FUNCTION(&access, region, 4096, &high, 4);
    EXPECT_EQ(MEMORY_READ_MMAPI_FUNCTION(&access, region, 4092, &whole, 8), 1);
    // The four bytes at the lower offset are the upper half of the value: 0x11223344 shifted up by
    // 32 bits, joined with 0x55667788.
    EXPECT_EQ(whole, low << 32 | high);
    EXPECT_EQ(whole, 0x1122334455667788u);
    EXPECT_NE(region->chunks[1], nullptr);

    // Blocks: one copy, or byte by byte across chunks.
    uint8_t block[16];
    // The block covers 4088 to 4103, so the eight bytes written at 4092 begin at index 4 of the
    // buffer.
    EXPECT_EQ(MEMORY_BLOCK_READ_MMAPI_FUNCTION(&access, region, 4088, sizeof block, block), 1);
    EXPECT_EQ(memcmp(block + 4, "\x11\x22\x33\x44\x55\x66\x77\x88", 8), 0);
    EXPECT_EQ(MEMORY_BLOCK_WRITE_MMAPI_FUNCTION(&access, region, 16, 4, "\x0A\x0B\x0C\x0D"), 1);
    MEMORY_READ_MMAPI_FUNCTION(&access, region, 16, &value, 4);
    EXPECT_EQ(value, 0x0A0B0C0Du);
    // Resolve gives the host page; nothing lies beyond the region's chunks, and a lookup there is
    // an error naming the physical address (a range across two chunks is not).
    EXPECT_EQ(MEMORY_RESOLVE_MMAPI_FUNCTION(nullptr, region, 4096), region->chunks[1]);
    {
        SinkCapture sink;
        EXPECT_EQ(MEM_PA_OFFSET_TO_SIM_MEMORY(&machine, region, 4092, 8), nullptr);
        EXPECT_EQ(sink.text(), "");
        EXPECT_EQ(MEM_PA_OFFSET_TO_SIM_MEMORY(&machine, region, 8192, 1), nullptr);
        EXPECT_NE(sink.text().find("FATAL ERROR: MEM_PA_TO_SIM_MEMORY: unresolved addr 0x0000000000002000\n"),
                  std::string::npos)
            << sink.text();
        // Offset plus length wraps around to 1 here. A bounds check on that sum alone would let
        // the lookup through.
        EXPECT_EQ(MEM_PA_OFFSET_TO_SIM_MEMORY(&machine, region, UINT64_MAX, 2), nullptr);
        EXPECT_NE(sink.text().find("unresolved addr 0xFFFFFFFFFFFFFFFF"), std::string::npos) << sink.text();
    }
    // The range starts inside the region but ends at 8194, past its 8192 bytes, and the read as a
    // whole is refused.
    EXPECT_EQ(MEMORY_READ_MMAPI_FUNCTION(&access, region, 8190, &value, 4), 0);
    MEMORY_QUIT_MMAPI_FUNCTION(region);
}

// Eight threads race to touch the same 64 chunks. If two of them each made a chunk for one index,
// the loser would hold a pointer that differs from the one recorded in the region, and its writes
// would be lost to the others.
TEST(MemoryRegions, ConcurrentFirstTouchesMakeOneChunk)
{
    GenericMachine machine{};
    machine.memory_alloc_size = 4096;
    sim_memory *region = make_region(&machine, 64 * 4096, 3);
    region->anonymous = 1;
    constexpr int THREADS = 8;
    // Thread t writes only slots t * 64 to t * 64 + 63, so the table needs no lock. Its size is
    // fixed before the threads start.
    std::vector<uint8_t *> seen(THREADS * 64);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; t++) {
        // The thread number is captured by value because the loop goes on changing t. Everything
        // else is by reference, which holds because the threads are joined before these locals go
        // away.
        workers.emplace_back([&, t] {
            // Each thread counts itself in and then spins until all eight have done so, which
            // makes the first touches overlap as much as possible.
            ready++;
            while (ready < THREADS) {
            }
            for (int c = 0; c < 64; c++)
                seen[t * 64 + c] = MEM_PA_OFFSET_TO_SIM_MEMORY(&machine, region, (uint64_t)c * 4096, 8);
        });
    }
    for (std::thread &w : workers)
        w.join();
    for (int t = 0; t < THREADS; t++)
        for (int c = 0; c < 64; c++)
            ASSERT_EQ(seen[t * 64 + c], region->chunks[c]) << t << " " << c;
    MEMORY_QUIT_MMAPI_FUNCTION(region);
}

// The range 0x1000 to 0x2FFF holds 0x2000 bytes, so it splits into two chunks of 4096. Accesses
// take offsets from the region's start, not addresses.
TEST(MemoryRegions, FbarRegionsUseTheSameStore)
{
    GenericMachine machine{};
    machine.memory_alloc_size = 4096;
    void *fbar = FBAR_INIT_MMAPI_FUNCTION("FBAR-REGION-0", nullptr, nullptr, 0x1000, 0x2FFF);
    FBAR_SETUP_FUNCTION(&machine, fbar, 2);
    sim_memory *region = static_cast<sim_memory *>(fbar);
    EXPECT_EQ(region->number, 2u);
    EXPECT_EQ(region->num_chunks, 2);
    MMAPI_Access access{};
    EXPECT_EQ(FBAR_WRITE_MMAPI_FUNCTION(&access, fbar, 4094, 0xCAFE1234, 4), 1);
    uint64_t value = 0;
    EXPECT_EQ(FBAR_READ_MMAPI_FUNCTION(&access, fbar, 4094, &value, 4), 1);
    EXPECT_EQ(value, 0xCAFE1234u);
    // The write at 4094 put CA FE at the end of the first chunk and 12 34 at the start of the
    // second, so the byte at 4096 is 0x12.
    EXPECT_EQ(MEM_PA_OFFSET_TO_SIM_FBAR(&machine, fbar, 4096, 2)[0], 0x12);
    FBAR_QUIT_MMAPI_FUNCTION(fbar);
}

TEST(MemoryRegions, ValidSystemAddressesLieInsideRegions)
{
    TestMachine m("valid");
    m.machine.memory_alloc_size = 256 * MiB;
    m.machine.memory_region_count = 2;
    // With a shift of 32, each region number covers a 4 GiB window, so region 1 has to start at
    // 0x100000000 to match its place in the array.
    m.machine.memory_region_id_shift = 32;
    m.machine.region_instances = QUARN_ZALLOC(2, sim_memory *);
    m.machine.region_instances[0] = make_region(&m.machine, 64 * MiB, 0);
    m.machine.region_instances[1] = make_region(&m.machine, 64 * MiB, 1, 0x100000000);
    // 64 MiB is 0x4000000 bytes, which makes 0x3FFFFFF the last valid address and 0x4000000 the
    // first in the gap. 0x200000000 shifts down to 2, which is not below the region count.
    EXPECT_EQ(VALID_SYSTEM_PA_ADDRESS(&m.machine, 0x3FFFFFF), 1);
    EXPECT_EQ(VALID_SYSTEM_PA_ADDRESS(&m.machine, 0x4000000), 0);
    EXPECT_EQ(VALID_SYSTEM_PA_ADDRESS(&m.machine, 0x100000010), 1);
    EXPECT_EQ(VALID_SYSTEM_PA_ADDRESS(&m.machine, 0x200000000), 0);
    MEMORY_QUIT_MMAPI_FUNCTION(m.machine.region_instances[0]);
    MEMORY_QUIT_MMAPI_FUNCTION(m.machine.region_instances[1]);
}

TEST(RamBlock, BoundsAreCheckedByTheBlock)
{
    // Both ends are inclusive, so the block holds 0x10000 bytes. The accesses below use offsets
    // from its start.
    void *ram = RAM_INIT_MMAPI_FUNCTION("RAM", nullptr, nullptr, 0xFFFF0000, 0xFFFFFFFF);
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(static_cast<RAM_block *>(ram)->size, 0x10000u);
    MMAPI_Access access{};
    // Starting from 1 shows that the read really stored the zero.
    uint64_t value = 1;
    EXPECT_EQ(RAM_READ_MMAPI_FUNCTION(&access, ram, 0x10, &value, 8), 1);
    EXPECT_EQ(value, 0u); // zeroed
    // 0xFFF8 + 8 is exactly 0x10000, the last place where eight bytes fit.
    EXPECT_EQ(RAM_WRITE_MMAPI_FUNCTION(&access, ram, 0xFFF8, 0x0102030405060708, 8), 1);
    EXPECT_EQ(RAM_READ_MMAPI_FUNCTION(&access, ram, 0xFFFC, &value, 4), 1);
    EXPECT_EQ(value, 0x05060708u);
    RAM_WRITE_MMAPI_FUNCTION(&access, ram, 0x20, 0xFFEEDD, 3);
    RAM_READ_MMAPI_FUNCTION(&access, ram, 0x20, &value, 4);
    // The three-byte write stored FF EE DD at 0x20 to 0x22. The byte at 0x23 is still zero and
    // becomes the lowest byte of the value.
    EXPECT_EQ(value, 0xFFEEDD00u);

    // Kept so that nothing the refused accesses do to this global reaches later tests.
    uint32_t saved_stop = stop_simulation;
    {
        SinkCapture capture;
        EXPECT_EQ(RAM_READ_MMAPI_FUNCTION(&access, ram, 0xFFFC, &value, 8), 0);
        // The end of this range wraps to 1, as the expected message shows, and the access must be
        // refused all the same.
        EXPECT_EQ(RAM_WRITE_MMAPI_FUNCTION(&access, ram, UINT64_MAX, 0, 2), 0);
        EXPECT_EQ(capture.text(),
                  "FATAL ERROR: RAM_Read: reference exceeds size of memory 0x000000000000FFFC + length 8 = "
                  "0x0000000000010004 > 0x0000000000010000\n"
                  "FATAL ERROR: RAM_Write: reference exceeds size of memory 0xFFFFFFFFFFFFFFFF + length 2 = "
                  "0x0000000000000001 > 0x0000000000010000\n");
    }
    stop_simulation = saved_stop;
    RAM_QUIT_MMAPI_FUNCTION(ram);
}

// The hole is placed through the memory map and reached through a client, so the failures are seen
// as a client would see them. The block functions are called directly on the instance with an
// offset, while the client calls take the mapped address.
TEST(Hole, EveryAccessFailsAtTheMap)
{
    TestMachine m("holes");
    m.create_chips();
    void *instance = MemMap_Define(m.chip(), "FBAR-HOLE-0", &G_MMAPI_HOLE, 0x10000, 0x1FFFF, nullptr);
    ASSERT_NE(instance, nullptr);
    HOLE_SETUP_FUNCTION(&m.machine, instance, 0);
    EXPECT_EQ(static_cast<hole *>(instance)->size, 0x10000);
    MemoryClient *client = MemoryClientCreate(&m.machine, m.chip(), "c", 0);
    uint64_t value = 0;
    EXPECT_EQ(Read_Mapped_Memory_Reg(client, 0x10000, 4, &value, 0, 0), 0);
    EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0x10000, 4, 1, 0), 0);
    uint8_t buffer[4];
    MMAPI_Access access{};
    EXPECT_EQ(HOLE_BLOCK_READ_MMAPI_FUNCTION(&access, instance, 0, 4, buffer), 0);
    EXPECT_EQ(HOLE_BLOCK_WRITE_MMAPI_FUNCTION(&access, instance, 0, 4, buffer), 0);
    EXPECT_EQ(Resolve_Mapped_Memory(client, 0x10000), nullptr);
    // The record goes with the map element that made it.
}

// A test first fills the property list with set, then calls make, since init is what receives the
// list; a later set needs a new agent to be tested. A test that quits its agent must clear the
// pointer or call make again, because TearDown quits whatever agent is still there.
class OverflowAgent : public ::testing::Test
{
  protected:
    void SetUp() override { list = PropertyList__New("overflow-agent-test"); }
    void TearDown() override
    {
        if (agent) MEMORY_OVERFLOW_QUIT_MMAPI_FUNCTION(agent);
        PropertyList__Delete(list);
    }
    void set(const char *key, const char *value)
    {
        PropertyList__UpdatePropertyValue(list, key, value, nullptr, 1);
    }
    overflow_memory *make()
    {
        // The range starts at 0 and spans the whole address space, so the offsets used in these
        // tests equal the addresses.
        agent = static_cast<overflow_memory *>(
            MEMORY_OVERFLOW_INIT_MMAPI_FUNCTION("MEMORY_OVERFLOW", list, nullptr, 0, UINT64_MAX));
        return agent;
    }
    uint64_t read(uint64_t offset, int length)
    {
        // The odd starting value exposes a read that reports success without storing anything,
        // even where zero is expected.
        uint64_t value = 0xDEAD;
        EXPECT_EQ(MEMORY_OVERFLOW_READ_MMAPI_FUNCTION(&access, agent, offset, &value, length), 1);
        return value;
    }

    PropertyList *list = nullptr;
    overflow_memory *agent = nullptr;
    MMAPI_Access access{};
};

TEST_F(OverflowAgent, ConstantReadsRepeatTheBigEndianPattern)
{
    set("MEMORY_OVERFLOW/constant_reads", "TRUE");
    set("MEMORY_OVERFLOW/alignment", "8");
    set("MEMORY_OVERFLOW/value", "0x0102030405060708");
    make();
    // The pattern byte is chosen by the offset modulo the alignment. Offsets 2 and 10 both give 2
    // with an alignment of 8, so both reads see the bytes 03 04.
    EXPECT_EQ(read(2, 2), 0x0304u);
    EXPECT_EQ(read(10, 2), 0x0304u);
    EXPECT_EQ(read(0x123456780, 8), 0x0102030405060708u);
    EXPECT_EQ(read(7, 1), 0x08u);
    EXPECT_EQ(agent->root, nullptr); // no page is made for constant reads
}

TEST_F(OverflowAgent, AlignmentOutsideOneToEightFallsBackToEight)
{
    const struct {
        const char *alignment;
        int32_t used;
        // The pattern is the low bytes of the value, as many as the alignment. For 4 that is AA BB
        // CC DD, so offset 2 gives CC; for 1 it is DD everywhere; for 8 the whole value is used
        // and offset 2 gives 03.
        uint64_t byte_at_2;
    } cases[] = {{"4", 4, 0xCC}, {"1", 1, 0xDD}, {"0", 8, 0x03}, {"12", 8, 0x03}};
    set("MEMORY_OVERFLOW/constant_reads", "TRUE");
    set("MEMORY_OVERFLOW/value", "0x01020304AABBCCDD");
    for (const auto &c : cases) {
        set("MEMORY_OVERFLOW/alignment", c.alignment);
        make();
        EXPECT_EQ(agent->alignment, c.used) << c.alignment;
        EXPECT_EQ(read(2, 1), c.byte_at_2) << c.alignment;
        MEMORY_OVERFLOW_QUIT_MMAPI_FUNCTION(agent);
        // Cleared so that TearDown does not quit the last agent a second time.
        agent = nullptr;
    }
}

TEST_F(OverflowAgent, IgnoredWritesReadAsFreshPagesOrThePattern)
{
    set("MEMORY_OVERFLOW/ignore_writes", "TRUE");
    make();
    // An ignored write still reports success; only the read afterwards shows that the value was
    // dropped.
    EXPECT_EQ(MEMORY_OVERFLOW_WRITE_MMAPI_FUNCTION(&access, agent, 0x5000, 0xFFFFFFFF, 4), 1);
    EXPECT_EQ(read(0x5000, 4), 0u);
    MEMORY_OVERFLOW_QUIT_MMAPI_FUNCTION(agent);
    set("MEMORY_OVERFLOW/constant_reads", "TRUE");
    set("MEMORY_OVERFLOW/alignment", "2");
    set("MEMORY_OVERFLOW/value", "0xA55A");
    make();
    EXPECT_EQ(MEMORY_OVERFLOW_WRITE_MMAPI_FUNCTION(&access, agent, 0x5000, 0, 2), 1);
    EXPECT_EQ(read(0x5000, 2), 0xA55Au);
    // Offset 0x5003 is odd, so with an alignment of 2 it falls on the second pattern byte, 5A.
    EXPECT_EQ(read(0x5003, 1), 0x5Au);
}

TEST_F(OverflowAgent, PagesAreMadeOnDemandWithTheirTagRegions)
{
    TestMachine m("overflow");
    // Taken after the machine is built, so that only the agent's own mappings count in the
    // differences below.
    int64_t mappings = utils_mapping_count;
    make();
    MEMORY_OVERFLOW_SETUP_FUNCTION(&m.machine, agent);
    // An 8-byte write across a page boundary lands in two pages.
    EXPECT_EQ(MEMORY_OVERFLOW_WRITE_MMAPI_FUNCTION(&access, agent, 0x10000FFC, 0x1122334455667788, 8), 1);
    EXPECT_EQ(read(0x10000FFC, 8), 0x1122334455667788u);
    EXPECT_EQ(read(0x10001000, 2), 0x5566u);
    overflow_memory_page *first = find_overflow_page(agent, 0x10000000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->data[0xFFC], 0x11);
    EXPECT_EQ(MEMORY_OVERFLOW_RESOLVE_MMAPI_FUNCTION(nullptr, agent, 0x10001000),
              find_overflow_page(agent, 0x10001000)->data);
    // The address searched for is in the middle of the page, which shows that the tag region
    // covers the page as a range and is not just keyed by its start.
    tag_region *tags = Tag_Region_Search(m.machine.tag_regions, 0x10000800);
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(tags->start, 0x10000000u);
    EXPECT_EQ(tags->end, 0x10000FFFu);
    // Many pages stay a search tree.
    for (uint64_t page = 0; page < 100; page++)
        EXPECT_EQ(MEMORY_OVERFLOW_WRITE_MMAPI_FUNCTION(&access, agent, page << 12, page, 1), 1);
    for (uint64_t page = 0; page < 100; page++)
        EXPECT_EQ(read(page << 12, 1), page & 0xFF);
    // Each page is one counted host mapping, returned when the agent quits.
    EXPECT_EQ(utils_mapping_count, mappings + 102);
    // The agent is quit here because the local machine it was set up with is destroyed at the end
    // of the test body, before TearDown runs.
    MEMORY_OVERFLOW_QUIT_MMAPI_FUNCTION(agent);
    agent = nullptr;
    EXPECT_EQ(utils_mapping_count, mappings);
}

TEST(HostMappings, FailedMappingsReportAndGiveTheFallback)
{
    int64_t mappings = utils_mapping_count, bytes = utils_mapped_bytes;
    int fallback = 0;
    uint32_t saved_stop = stop_simulation;
    {
        SinkCapture capture;
        // Far more than any host can commit.
        void *p = utils_mmap("huge table", 1ULL << 56, PROT_READ | PROT_WRITE, 1, &fallback);
        // On failure the caller's fallback pointer comes back instead of a mapping, so a caller
        // can tell the two apart by comparing addresses.
        EXPECT_EQ(p, &fallback);
        EXPECT_EQ(capture.text(), "FATAL ERROR: can't allocate huge table (0 bytes)\n\n");
    }
    stop_simulation = saved_stop;
    EXPECT_EQ(utils_mapping_count, mappings + 1); // counted all the same
    EXPECT_EQ(utils_mapped_bytes, bytes + (int64_t)(1ULL << 56));
    // The failed request was counted but left nothing to unmap, so the counters are put back by
    // hand.
    utils_mapping_count = mappings;
    utils_mapped_bytes = bytes;
    void *page = utils_mmap("page", 4096, PROT_READ | PROT_WRITE, 0, nullptr);
    ASSERT_NE(page, nullptr);
    // A fresh mapping reads as zero, so callers can use it without clearing it.
    EXPECT_EQ(static_cast<uint8_t *>(page)[100], 0);
    utils_unmap(page, 4096);
    // Unmapping null must leave both counters alone; otherwise they would end below their starting
    // values.
    utils_unmap(nullptr, 4096);
    EXPECT_EQ(utils_mapping_count, mappings);
    EXPECT_EQ(utils_mapped_bytes, bytes);
}

} // namespace
