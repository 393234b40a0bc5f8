// The machine's memory as one sparse image file.
#include "memory/memory_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "memory/memory_region.h"
#include "processor/records/generic_machine.h"

namespace
{

constexpr uint64_t PAGE = 4096;
// The most a restore reads at once.
constexpr uint64_t PIECE = 1ull << 20;

bool all_zero(const uint8_t *bytes, uint64_t length)
{
    static const uint8_t zeros[PAGE] = {};
    for (uint64_t done = 0; done < length; done += PAGE) {
        const uint64_t n = std::min(PAGE, length - done);
        if (memcmp(bytes + done, zeros, n)) return false;
    }
    return true;
}

// Moves length bytes with io(done, count, file offset) (a pread or pwrite), over short transfers
// and interruptions, at most 1 GB a call.
template <typename Io> bool transfer_all(uint64_t length, uint64_t at, Io io)
{
    for (uint64_t done = 0; done < length;) {
        const ssize_t n = io(done, std::min<uint64_t>(length - done, 1ull << 30), (off_t)(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (uint64_t)n;
    }
    return true;
}

bool write_all(int fd, const uint8_t *bytes, uint64_t length, uint64_t at)
{
    return transfer_all(length, at, [&](uint64_t done, uint64_t n, off_t offset) {
        return pwrite(fd, bytes + done, n, offset);
    });
}

bool read_all(int fd, uint8_t *bytes, uint64_t length, uint64_t at)
{
    return transfer_all(length, at, [&](uint64_t done, uint64_t n, off_t offset) {
        return pread(fd, bytes + done, n, offset);
    });
}

// One chunk of a region: where its bytes lie in the region and in the image.
struct ChunkSpan {
    sim_memory *region;
    int32_t index;
    uint64_t offset; // in the region
    uint64_t length;
    uint64_t image; // in the image
};

// Visits every chunk of every region in image order; stops at the first visit that fails.
template <typename Visit> bool for_each_chunk(GenericMachine *machine, Visit visit)
{
    uint64_t base = 0;
    for (uint32_t r = 0; r < machine->memory_region_count && r < (uint32_t)MAX_MEMORY_REGIONS; r++) {
        const uint64_t size = machine->memory_regions[r].size;
        sim_memory *region = machine->region_instances ? machine->region_instances[r] : nullptr;
        if (region && region->chunks && region->chunk_size > 0) {
            const uint64_t chunk = (uint64_t)region->chunk_size;
            for (int32_t i = 0; i < region->num_chunks; i++) {
                const uint64_t offset = (uint64_t)i * chunk;
                if (offset >= size) break;
                if (!visit(ChunkSpan{region, i, offset, std::min(chunk, size - offset), base + offset}))
                    return false;
            }
        }
        base += size;
    }
    return true;
}

// Writes the non-zero pages of [from, to) of a touched chunk, runs of them at once.
bool write_pages(int fd, const ChunkSpan &span, const uint8_t *bytes, uint64_t from, uint64_t to)
{
    uint64_t run = 0, run_length = 0;
    for (uint64_t at = from; at < to; at += PAGE) {
        const uint64_t n = std::min(PAGE, to - at);
        if (!all_zero(bytes + at, n)) {
            if (run_length == 0) run = at;
            run_length += n;
            continue;
        }
        if (run_length && !write_all(fd, bytes + run, run_length, span.image + run)) return false;
        run_length = 0;
    }
    return !run_length || write_all(fd, bytes + run, run_length, span.image + run);
}

// The next range [*from, *to) at or after `at` that may hold data of a file of `length` bytes:
// false when there is none. Where the file system cannot tell holes, everything is data.
bool next_data(int fd, uint64_t at, uint64_t length, uint64_t *from, uint64_t *to)
{
    const off_t data = lseek(fd, (off_t)at, SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO) return false;
        *from = at;
        *to = length;
        return at < length;
    }
    if ((uint64_t)data >= length) return false;
    const off_t hole = lseek(fd, data, SEEK_HOLE);
    *from = (uint64_t)data;
    *to = hole < 0 ? length : std::min((uint64_t)hole, length);
    return *to > *from;
}

// Writes a touched chunk. A chunk backed by a file is read only where that file holds data:
// reading the rest of the mapping would make host pages for bytes the guest never touched.
bool write_chunk(int fd, const ChunkSpan &span)
{
    const uint8_t *bytes = span.region->chunks[span.index];
    if (!bytes) return true;
    const int backing = span.region->fds ? span.region->fds[span.index] : -1;
    if (backing < 0) return write_pages(fd, span, bytes, 0, span.length);
    uint64_t from = 0, to = 0;
    for (uint64_t at = 0; next_data(backing, at, span.length, &from, &to); at = to)
        if (!write_pages(fd, span, bytes, from & ~(PAGE - 1), to)) return false;
    return true;
}

// [from, to) of the chunk's image holds zeros: a chunk that was there before the restore is cleared
// there, where its backing file holds data (the rest of it reads as zeros already).
void clear(const ChunkSpan &span, bool existed, uint64_t from, uint64_t to)
{
    uint8_t *bytes = span.region->chunks[span.index];
    if (!existed || !bytes) return;
    const int backing = span.region->fds ? span.region->fds[span.index] : -1;
    if (backing < 0) {
        memset(bytes + from, 0, to - from);
        return;
    }
    uint64_t data = 0, end = 0;
    for (uint64_t at = from; next_data(backing, at, to, &data, &end); at = end)
        memset(bytes + data, 0, end - data);
}

// Copies [from, to) of the chunk's image from the file; a page of zeros makes no chunk.
bool copy_in(int fd, const ChunkSpan &span, uint64_t from, uint64_t to, std::vector<uint8_t> &buffer)
{
    for (uint64_t at = from; at < to;) {
        const uint64_t n = std::min(PIECE, to - at);
        if (!read_all(fd, buffer.data(), n, span.image + at)) return false;
        for (uint64_t done = 0; done < n; done += PAGE) {
            const uint64_t m = std::min(PAGE, n - done);
            if (!span.region->chunks[span.index] && all_zero(buffer.data() + done, m)) continue;
            uint8_t *host = region_host_address(span.region, span.offset + at + done, m, false);
            if (!host) return false;
            memcpy(host, buffer.data() + done, m);
        }
        at += n;
    }
    return true;
}

// Reads one chunk's part of the image, data where the file has data, zeros over its holes.
bool read_chunk(int fd, const ChunkSpan &span, std::vector<uint8_t> &buffer)
{
    // The image's offsets, moved to the chunk's own.
    const bool existed = span.region->chunks[span.index] != nullptr;
    const uint64_t end = span.image + span.length;
    uint64_t at = span.image, from = 0, to = 0;
    while (at < end && next_data(fd, at, end, &from, &to)) {
        if (from > at) clear(span, existed, at - span.image, from - span.image);
        if (!copy_in(fd, span, from - span.image, to - span.image, buffer)) return false;
        at = to;
    }
    if (at < end) clear(span, existed, at - span.image, span.length);
    return true;
}

} // namespace

uint64_t Memory_Image_Length(GenericMachine *machine)
{
    uint64_t total = 0;
    for (uint32_t r = 0; machine && r < machine->memory_region_count && r < (uint32_t)MAX_MEMORY_REGIONS; r++)
        total += machine->memory_regions[r].size;
    return total;
}

int Memory_Image_Write(GenericMachine *machine, int fd)
{
    if (!machine || fd < 0) return 0;
    if (!for_each_chunk(machine, [&](const ChunkSpan &span) { return write_chunk(fd, span); })) return 0;
    return ftruncate(fd, (off_t)Memory_Image_Length(machine)) == 0;
}

int Memory_Image_Read(GenericMachine *machine, int fd)
{
    if (!machine || fd < 0) return 0;
    std::vector<uint8_t> buffer(PIECE);
    return for_each_chunk(machine, [&](const ChunkSpan &span) { return read_chunk(fd, span, buffer); });
}
