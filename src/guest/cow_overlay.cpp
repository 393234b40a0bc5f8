// The copy-on-write overlay of a paravirtual disk.
#include "guest/cow_overlay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

#include "runtime/alloc.h"
#include "runtime/common.h"
#include "runtime/message.h"

namespace
{

// Lies above LAST_BLOCK, so it cannot be mistaken for a real overlay block.
constexpr uint64_t ABSENT = ~0ull;

// Why the last set-up failed, for the command that asked for it.
std::string refusal;
// The last block a byte offset of the disk or the overlay can reach.
constexpr uint64_t LAST_BLOCK = (uint64_t)INT64_MAX / COW_BLOCK_SIZE;

std::string table_path(const char *path)
{
    return std::string(path) + ".table";
}

// Puts the pair at the head of its bucket without looking for a duplicate; load_table and COWwrite
// call COW_Lookup first. With 1024 buckets, disk block 1030 goes to bucket 6.
bool insert(COWdisk *cow, uint64_t disk_block, uint64_t cow_block)
{
    COWhash *node = QUARN_ZALLOC(1, COWhash);
    if (!node) {
        sim_warning(2, "BogusDisk: COW: Could not allocate COWhash");
        return false;
    }
    node->disk_block = disk_block;
    node->cow_block = cow_block;
    COWhash **bucket = &cow->buckets[disk_block % (uint64_t)cow->hash_size];
    node->next = *bucket;
    *bucket = node;
    return true;
}

void free_map(COWdisk *cow)
{
    if (!cow->buckets) return;
    for (int32_t i = 0; i < cow->hash_size; i++) {
        while (COWhash *node = cow->buckets[i]) {
            cow->buckets[i] = node->next;
            QUARN_FREE(node);
        }
    }
    QUARN_FREE(cow->buckets);
    // A null bucket array makes COW_Lookup answer ABSENT and a second free_map do nothing.
    cow->buckets = nullptr;
}

// Frees memory only. Descriptors and files are the caller's to deal with beforehand, while
// cow->path still exists.
void free_record(COWdisk *cow)
{
    free_map(cow);
    free(cow->path);
    QUARN_FREE(cow);
}

// Copies a whole file in-process into an existing destination (truncated first); false when the
// source cannot be read or the copy fails.
bool copy_file(const char *from, const char *to)
{
    // The source is opened first, so a missing one neither creates nor truncates the destination.
    int in = open(from, O_RDONLY);
    if (in < 0) return false;
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(in, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than asked, so the rest of the chunk is offered again until
        // it is all out.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, chunk + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    close(in);
    close(out);
    return ok;
}

// A block number: decimal digits only, no larger than a block the disk can address.
bool block_number(const char **text, uint64_t *value)
{
    const char *s = *text;
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        v = v * 10 + (uint64_t)(*s - '0');
        // Testing after every digit keeps v small enough that the next multiplication by 10 cannot
        // overflow, however long the number is. On failure the caller's text pointer and value
        // stay unchanged.
        if (v > LAST_BLOCK) return false;
    }
    if (s == *text) return false;
    *value = v;
    *text = s;
    return true;
}

// Reads the table text: "disk=overlay" lines, each disk block once and each block of the overlay
// file once (two disk blocks on one overlay block would read each other's writes). A line that
// breaks this is named with its file and number, and the table refused.
bool load_table(COWdisk *cow, int fd, const std::string &table)
{
    // fclose also closes the descriptor under the stream, so the stream gets a duplicate and
    // table_fd stays open for COWsync. The two share a file position, which does no harm because
    // COWsync writes at explicit offsets.
    int copy = dup(fd);
    FILE *stream = copy >= 0 ? fdopen(copy, "r") : nullptr;
    if (!stream) {
        if (copy >= 0) close(copy);
        sim_warning(2, "BogusDisk: COW: Load Hash: couldn't open table");
        refusal = table + ": cannot be read";
        return false;
    }
    rewind(stream);
    struct stat info {
    };
    // Counts whole blocks only, and 0 when the overlay does not exist, in which case any mapping
    // line is refused but an empty table still loads.
    const uint64_t overlay_blocks = stat(cow->path, &info) == 0 ? (uint64_t)info.st_size / COW_BLOCK_SIZE : 0;
    std::unordered_map<uint64_t, std::pair<uint64_t, int>> holders; // overlay block: disk block, line
    bool ok = true;
    char line[128];
    for (int number = 1; ok && fgets(line, sizeof line, stream); number++) {
        uint64_t disk_block = 0, cow_block = 0;
        const char *s = line;
        // A line ends with its newline, or the file with the line.
        char why[256] = "";
        // "12=3" maps disk block 12 to overlay block 3. Anything after the second number, even a
        // space, is refused. A missing newline is accepted only at the end of the file, which also
        // catches lines too long for the buffer.
        if (!block_number(&s, &disk_block) || *s++ != '=' || !block_number(&s, &cow_block) ||
            (*s == '\n' ? s[1] != '\0' : *s != '\0' || !feof(stream))) {
            snprintf(why, sizeof why, "%s line %d: not two block numbers", table.c_str(), number);
            sim_warning(2, "BogusDisk: Wierd Parsing Error While Loading Hash for COW (%s)", why);
            refusal = why;
            ok = false;
            break;
        }
        const auto held = holders.find(cow_block);
        // The prefix with file and line is written first and rest points just behind it. If the
        // table's name leaves no room, rest goes back to the start and the reason replaces the
        // prefix.
        const int at = snprintf(why, sizeof why, "%s line %d: ", table.c_str(), number);
        char *rest = why + (at > 0 && (size_t)at < sizeof why ? at : 0);
        const size_t room = sizeof why - (size_t)(rest - why);
        if (cow_block >= overlay_blocks)
            snprintf(rest, room, "overlay block %lu lies beyond the %lu blocks of %s",
                     (unsigned long)cow_block, (unsigned long)overlay_blocks, cow->path);
        else if (COW_Lookup(cow, disk_block) != ABSENT)
            snprintf(rest, room, "disk block %lu is mapped a second time", (unsigned long)disk_block);
        else if (held != holders.end())
            snprintf(rest, room, "overlay block %lu holds disk block %lu already (line %d)",
                     (unsigned long)cow_block, (unsigned long)held->second.first, held->second.second);
        else
            rest = nullptr;
        // rest is null only when no test above objected; why then holds just the prefix and is not
        // reported.
        if (rest) {
            sim_warning(2, "BogusDisk: COW: %s", why);
            refusal = why;
            ok = false;
            break;
        }
        // Recorded only after the line has passed, so the checks compare it with earlier lines and
        // not with itself.
        holders.emplace(cow_block, std::make_pair(disk_block, number));
        if (!insert(cow, disk_block, cow_block)) {
            sim_warning(2, "BogusDisk: COW: Could not insert into hash");
            ok = false;
        }
    }
    fclose(stream);
    return ok;
}

// Moves exactly one block with pread/pwrite; the count moved (short on end of file or error).
ssize_t read_block(int fd, void *buffer, uint64_t offset)
{
    // The whole block must end within the signed range of off_t; this test comes before any sum
    // that could pass it.
    if (offset > (uint64_t)INT64_MAX - COW_BLOCK_SIZE) return -1;
    ssize_t done = 0;
    while (done < (ssize_t)COW_BLOCK_SIZE) {
        ssize_t n =
            pread(fd, static_cast<char *>(buffer) + done, COW_BLOCK_SIZE - done, (off_t)(offset + done));
        // An interrupted call moved nothing and is repeated. End of file or another error ends the
        // loop with a short count, which COWread treats as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// The counterpart of read_block. COWwrite maps a new block only after a full count, so a partly
// written block never enters the map.
ssize_t write_block(int fd, const void *buffer, uint64_t offset)
{
    if (offset > (uint64_t)INT64_MAX - COW_BLOCK_SIZE) return -1;
    ssize_t done = 0;
    while (done < (ssize_t)COW_BLOCK_SIZE) {
        ssize_t n = pwrite(fd, static_cast<const char *>(buffer) + done, COW_BLOCK_SIZE - done,
                           (off_t)(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

} // namespace

// The text is empty when a set-up failed without recording a reason. The pointer refers to the
// shared string, so copy the text if it must outlive the next COWinit.
const char *COW_Refusal(void)
{
    return refusal.c_str();
}

// Gives the overlay block that holds a disk block, or ABSENT when the disk block still has to be
// read from the base. A null record or a freed map also gives ABSENT.
uint64_t COW_Lookup(const COWdisk *cow, uint64_t disk_block)
{
    if (!cow || !cow->buckets) return ABSENT;
    for (const COWhash *node = cow->buckets[disk_block % (uint64_t)cow->hash_size]; node; node = node->next)
        if (node->disk_block == disk_block && node->cow_block != ABSENT) return node->cow_block;
    return ABSENT;
}

// Mode "newcow" starts with an empty overlay, "restcow" works on copies of a saved one, and any
// other mode or null continues the files at path, creating those that are missing. On success the
// record takes over base_fd, which COWcleanup closes; on failure base_fd stays open and remains
// the caller's.
COWdisk *COWinit(int base_fd, const char *path, int32_t hash_size, const char *mode, int temporary)
{
    bool is_new = mode && strcmp(mode, "newcow") == 0;
    bool is_restore = mode && strcmp(mode, "restcow") == 0;
    // hash_size is both the length of the bucket array and the divisor that picks a bucket, so it
    // must be positive.
    if (hash_size <= 0 || !path || !*path || base_fd < 0) {
        sim_warning(2, "BogusDisks: COW: Bad arguments to init");
        return nullptr;
    }
    refusal.clear();
    COWdisk *cow = QUARN_ZALLOC(1, COWdisk);
    if (!cow) return nullptr;
    cow->hash_size = hash_size;
    cow->base_fd = base_fd;
    // Set before anything can fail: 0 is a valid descriptor, and the clean-up on failure closes
    // whatever is not negative.
    cow->cow_fd = -1;
    cow->table_fd = -1;
    cow->buckets = QUARN_ZALLOC(hash_size, COWhash *);
    cow->path = strdup(path);
    if (!cow->buckets || !cow->path) {
        free_record(cow);
        return nullptr;
    }

    if (is_new) {
        // Both files go together, since an old table would point at blocks that the new overlay
        // does not have.
        unlink(table_path(path).c_str());
        unlink(path);
    } else if (is_restore) {
        // Work on copies so that the named overlay stays as it was saved.
        std::string copy = std::string(path) + "XXXXXX";
        // mkstemp replaces the six X's in place and creates the file, so copy then holds the real
        // name. Only the name is needed here; the overlay is opened again further down.
        int fd = mkstemp(copy.data());
        if (fd < 0) {
            sim_warning(2, "BogusDisk: COW: couldn't open/create COW file");
            free_record(cow);
            return nullptr;
        }
        close(fd);
        if (!quiet_mode) SIM_PRINT("Copying COW files to temporary files %s\n", copy.c_str());
        copy_file(path, copy.c_str());
        copy_file(table_path(path).c_str(), table_path(copy.c_str()).c_str());
        // mkstemp creates its file readable by the owner alone; this gives the copies the same
        // mode as files created below.
        chmod(copy.c_str(), 0644);
        chmod(table_path(copy.c_str()).c_str(), 0644);
        // Marks the files as copies, so that both a failed set-up and COWcleanup delete them.
        cow->restored = 1;
        free(cow->path);
        cow->path = strdup(copy.c_str());
        if (!cow->path) {
            // With cow->path null the names survive only in copy, so the files are removed here
            // and not through fail, which needs the path.
            unlink(copy.c_str());
            unlink(table_path(copy.c_str()).c_str());
            QUARN_FREE(cow->buckets);
            QUARN_FREE(cow);
            return nullptr;
        }
    }

    // Taken from cow->path and not from path, because a restore has just switched to the copy.
    std::string table = table_path(cow->path);
    // Undoes a set-up from any later point: closes what was opened, deletes restored copies, then
    // frees the record, last because the path is still needed. base_fd is left alone.
    auto fail = [&]() -> COWdisk * {
        if (cow->table_fd >= 0) close(cow->table_fd);
        if (cow->cow_fd >= 0) close(cow->cow_fd);
        if (cow->restored) {
            unlink(cow->path);
            unlink(table.c_str());
        }
        free_record(cow);
        return nullptr;
    };
    // A table that cannot be opened is not yet an error: table_fd stays negative and the next step
    // creates an empty one. A table that opens but does not load ends the set-up without being
    // truncated.
    if (!is_new) {
        cow->table_fd = open(table.c_str(), O_RDWR);
        if (cow->table_fd >= 0 && !load_table(cow, cow->table_fd, table)) return fail();
    }
    if (cow->table_fd < 0) {
        cow->table_fd = open(table.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (cow->table_fd < 0) {
            sim_warning(2, "BogusDisk: COW: couldn't open/create COW table: %s", strerror(errno));
            refusal = table + ": " + strerror(errno);
            return fail();
        }
    }
    // No O_TRUNC here: the blocks the loaded table refers to must survive.
    cow->cow_fd = open(cow->path, O_RDWR | O_CREAT, 0644);
    if (cow->cow_fd < 0) {
        sim_warning(2, "BogusDisk: COW: couldn't open/create COW file");
        refusal = std::string(cow->path) + ": " + strerror(errno);
        return fail();
    }
    cow->temporary = temporary;
    return cow;
}

// Serves whole blocks, each from the overlay if mapped and otherwise from the base. With blocks of
// 512 bytes, offset 1024 and size 1024 cover blocks 2 and 3; if only block 2 is mapped, to overlay
// block 0, it comes from overlay offset 0 and block 3 from base offset 1536. Returns the bytes
// read, or -1 at the first failure, when earlier blocks are already in the buffer.
int64_t COWread(COWdisk *cow, void *buffer, uint64_t offset, uint64_t size)
{
    if (!cow) return -1;
    uint64_t blocks = size / COW_BLOCK_SIZE;
    // The shift divides by 512 and so agrees with COW_BLOCK_SIZE only while that is 512. An offset
    // inside a block is rounded down, and a size that is not a multiple loses its remainder.
    uint64_t first = offset >> 9;
    char *out = static_cast<char *>(buffer);
    for (uint64_t i = 0; i < blocks; i++) {
        uint64_t block = first + i;
        if (block > (uint64_t)INT64_MAX / COW_BLOCK_SIZE) return -1;
        uint64_t mapped = COW_Lookup(cow, block);
        if (mapped != ABSENT) {
            if (mapped > (uint64_t)INT64_MAX / COW_BLOCK_SIZE) return -1;
            ssize_t n = read_block(cow->cow_fd, out + i * COW_BLOCK_SIZE, mapped * COW_BLOCK_SIZE);
            if (n != (ssize_t)COW_BLOCK_SIZE) {
                sim_warning(2, "BogusDisk: COWrm: read returned 0x%016lX", (unsigned long)n);
                return -1;
            }
        } else {
            ssize_t n = read_block(cow->base_fd, out + i * COW_BLOCK_SIZE, block * COW_BLOCK_SIZE);
            if (n != (ssize_t)COW_BLOCK_SIZE) {
                sim_warning(2, "BogusDisk: COWr: read returned 0x%016lX", (unsigned long)n);
                return -1;
            }
        }
    }
    return (int64_t)(blocks * COW_BLOCK_SIZE);
}

// Never writes to the base. A block already mapped is overwritten in place in the overlay; any
// other is appended to the overlay and then mapped. The new mapping lives in memory until COWsync
// writes the table. A failure part way leaves the earlier blocks written.
int64_t COWwrite(COWdisk *cow, const void *buffer, uint64_t offset, uint64_t size)
{
    if (!cow) return -1;
    uint64_t blocks = size / COW_BLOCK_SIZE;
    uint64_t first = offset >> 9;
    const char *in = static_cast<const char *>(buffer);
    for (uint64_t i = 0; i < blocks; i++) {
        uint64_t block = first + i;
        uint64_t mapped = COW_Lookup(cow, block);
        if (mapped != ABSENT) {
            if (mapped > (uint64_t)INT64_MAX / COW_BLOCK_SIZE) return -1;
            ssize_t n = write_block(cow->cow_fd, in + i * COW_BLOCK_SIZE, mapped * COW_BLOCK_SIZE);
            if (n != (ssize_t)COW_BLOCK_SIZE) {
                sim_warning(2, "BogusDisk: COWwm: write returned 0x%016lX", (unsigned long)n);
                return -1;
            }
            continue;
        }
        // The end of the overlay is the next free block, looked up again for each new block
        // because every append moves it.
        off_t end = lseek(cow->cow_fd, 0, SEEK_END);
        if (end < 0) {
            sim_warning(2, "BogusDisk: COWw: seek resulted in error 0x%016lX", (unsigned long)end);
            return end;
        }
        // The block number stored below is end divided by the block size, so the end must be an
        // exact multiple: 1536 gives overlay block 3, while 1600 would give 3 as well and point at
        // the wrong bytes.
        if ((uint64_t)end % COW_BLOCK_SIZE != 0) {
            sim_warning(2, "BogusDisk: COWw: seek offset 0x%016lX not aligned", (unsigned long)end);
            return -1;
        }
        ssize_t n = write_block(cow->cow_fd, in + i * COW_BLOCK_SIZE, (uint64_t)end);
        if (n != (ssize_t)COW_BLOCK_SIZE) {
            sim_warning(2, "BogusDisk: COWw: read returned 0x%016lX", (unsigned long)n);
            return -1;
        }
        // Mapped only after the data is in the overlay. If this fails, the appended block stays
        // unused and the disk block still reads from the base.
        if (!insert(cow, block, (uint64_t)end / COW_BLOCK_SIZE)) {
            sim_warning(2, "BogusDisk: COWw: problem inserting into hash");
            return -1;
        }
    }
    return (int64_t)(blocks * COW_BLOCK_SIZE);
}

// Rewrites the whole table from the map, in the "disk=overlay" form that load_table reads. Lines
// come out in bucket order, which is fine because loading does not depend on order. Returns 1, or
// 0 when the table could not be written.
int COWsync(COWdisk *cow)
{
    if (!cow || cow->table_fd < 0) {
        sim_warning(2, "BogusDisk: COW: couldn't open COW table for write. Error was '%s' (fd was %d)",
                    strerror(EBADF), cow ? cow->table_fd : -1);
        return 0;
    }
    std::string text;
    char line[48];
    for (int32_t i = 0; i < cow->hash_size; i++)
        for (const COWhash *node = cow->buckets[i]; node; node = node->next) {
            // Two numbers of up to 20 digits, the equals sign, the newline and the terminator need
            // 43 bytes, so line cannot be cut short.
            snprintf(line, sizeof line, "%lu=%lu\n", (unsigned long)node->disk_block,
                     (unsigned long)node->cow_block);
            text += line;
        }
    size_t done = 0;
    while (done < text.size()) {
        // Writes over the old text from offset 0; the file is cut to the new length only after all
        // of it is written.
        ssize_t n = pwrite(cow->table_fd, text.data() + done, text.size() - done, (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sim_warning(2, "BogusDisk: COW: fprint Problem writing COW table");
            return 0;
        }
        done += (size_t)n;
    }
    // The map only grows, so this never cuts a line that is still mapped.
    if (ftruncate(cow->table_fd, (off_t)text.size()) != 0) {
        sim_warning(2, "BogusDisk: COW: fprint Problem writing COW table");
        return 0;
    }
    if (cow->base_fd >= 0) fsync(cow->base_fd);
    if (cow->cow_fd >= 0) fsync(cow->cow_fd);
    fsync(cow->table_fd);
    return 1;
}

// Ends the use of the record: the pointer is invalid afterwards, and the base descriptor given to
// COWinit is closed too. Null is ignored.
void COWcleanup(COWdisk *cow)
{
    if (!cow) return;
    // Must come before free_map, since COWsync walks the buckets to write the table.
    COWsync(cow);
    free_map(cow);
    if (cow->restored || cow->temporary) {
        // Overlay and table are removed while still open, which POSIX allows; the descriptors are
        // closed just below.
        unlink(cow->path);
        unlink(table_path(cow->path).c_str());
    }
    for (int *fd : {&cow->base_fd, &cow->cow_fd, &cow->table_fd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    free(cow->path);
    QUARN_FREE(cow);
}
