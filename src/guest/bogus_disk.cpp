// The paravirtual disk and its sim-support services (116 read, 117 write, 118 information).
#include "guest/bogus_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "guest/cow_overlay.h"
#include "guest/paravirtual_services.h"
#include "guest/sim_support.h"
#include "mmu/ea_copy.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/device_manager.h"
#include "runtime/message.h"

namespace
{

// Serves block transfers of the guest from a host image file, directly or through a copy-on-write
// overlay. init_bogusdisk opens a disk from its spec and registers it with the device manager
// under this class and a minor number; the class needs a major number there first, or no disk can
// be added or found. The guest services look the disk up by minor, move data through the disk's
// own buffer and hand back a result. A failed set-up may leave its reason in one string shared by
// all disks.
constexpr const char *DISK_CLASS = "bogus_disk";
// Largest transfer of one call: 0xFFFF blocks.
constexpr uint64_t MAX_TRANSFER_BLOCKS = 0xFFFF;

// Why the last set-up failed, for the command that asked for it.
std::string refusal;

// Null becomes an empty string, and a longer text is cut to size - 1 characters plus terminator.
void copy_word(char *to, size_t size, const char *from)
{
    snprintf(to, size, "%s", from ? from : "");
}

bool is_cow_mode(const char *mode)
{
    // These modes open the base image read-only and require an overlay; telling the three apart is
    // left to COWinit.
    return strcmp(mode, "cow") == 0 || strcmp(mode, "newcow") == 0 || strcmp(mode, "restcow") == 0;
}

void destroy_disk(void *object)
{
    BogusDisk_Quit(static_cast<BogusDisk *>(object));
}

int32_t disk_class(DeviceMgr *manager)
{
    return manager ? DeviceMgr__GetDeviceMajorNum(manager, DISK_CLASS) : -1;
}

BogusDisk *disk_of_call(IOPDesc *iop, int32_t minor)
{
    GenericMachine *machine = iop && iop->thread ? iop->thread->machine : nullptr;
    return machine ? BogusDisk_Find(machine->device_manager, minor) : nullptr;
}

int done(IOPDesc *iop, uint64_t value)
{
    SimSupport_Result(iop, value);
    return 1;
}

constexpr uint64_t MINUS_ONE = ~0ull;

} // namespace

void get_plist_bogusdisk_spec(PropertyList *list, const char *prefix, BogusDiskSpec *spec)
{
    memset(spec, 0, sizeof *spec);
    copy_word(spec->path, sizeof spec->path, get_plist_string(list, prefix, -1, "path"));
    copy_word(spec->mode, sizeof spec->mode, get_plist_string(list, prefix, -1, "mode"));
    copy_word(spec->cow_path, sizeof spec->cow_path, get_plist_string(list, prefix, -1, "cowpath"));
    spec->hash_size = (int32_t)get_plist_int_wd(list, prefix, -1, "hash_size", COW_DEFAULT_HASH_SIZE);
}

BogusDisk *BogusDisk_Find(DeviceMgr *manager, int32_t minor)
{
    int32_t major = disk_class(manager);
    if (major < 0) return nullptr;
    return static_cast<BogusDisk *>(DeviceMgr__GetDevice(manager, major, minor));
}

// Opens the new disk before touching the old one, so a spec that cannot be opened leaves the
// registered disk in service. Returns 1 when the new disk is registered, 0 otherwise.
int init_bogusdisk(DeviceMgr *manager, int32_t minor, BogusDiskSpec *spec)
{
    int32_t major = disk_class(manager);
    if (major < 0) return 0;
    char description[32];
    snprintf(description, sizeof description, "minor %d", minor);
    BogusDisk *disk = BogusDiskInit(description, spec);
    if (!disk) return 0;
    // A disk already registered under the minor is closed, not leaked.
    if (BogusDisk *old = BogusDisk_Find(manager, minor)) {
        // The old disk leaves the manager before its memory goes, so that no lookup returns a
        // freed disk.
        DeviceMgr__RemoveDevice(manager, major, minor);
        BogusDisk_Quit(old);
    }
    if (DeviceMgr__AddDevice(manager, disk, major, minor, destroy_disk) < 0) {
        sim_error("init_bogusdisk: AddDevice failed for minor=%d", minor);
        BogusDisk_Quit(disk);
        return 0;
    }
    return 1;
}

const char *BogusDisk_Refusal(void)
{
    // The pointer holds until the next BogusDiskInit with a spec, which clears the string. An
    // empty text can also follow a failure that records no reason, such as a failed allocation.
    return refusal.c_str();
}

// Opens the image, adds an overlay where one is wanted and returns a disk the caller owns, or
// null. Each failure path undoes the steps before it: temporary overlay file, descriptor, path and
// record.
BogusDisk *BogusDiskInit(const char *description, BogusDiskSpec *spec)
{
    if (!spec) return nullptr;
    // The words may come from a caller's record: never read past their arrays.
    spec->path[sizeof spec->path - 1] = '\0';
    spec->mode[sizeof spec->mode - 1] = '\0';
    spec->cow_path[sizeof spec->cow_path - 1] = '\0';
    refusal.clear();
    // A zero hash size, from a cleared record or an explicit 0, selects the default.
    int32_t hash_size = spec->hash_size ? spec->hash_size : COW_DEFAULT_HASH_SIZE;
    char mode[BOGUS_DISK_MODE_SIZE];
    copy_word(mode, sizeof mode, spec->mode[0] ? spec->mode : "cow");

    int flags;
    if (is_cow_mode(mode) || strcmp(mode, "r") == 0)
        flags = O_RDONLY;
    else if (strcmp(mode, "w") == 0)
        flags = O_WRONLY;
    else if (strcmp(mode, "rw") == 0)
        flags = O_RDWR;
    else {
        sim_warning(2, "BogusDisk: %s: invalid mode parameter %s", description, mode);
        refusal = std::string("invalid mode ") + mode;
        return nullptr;
    }
    if (strlen(spec->path) >= BOGUS_DISK_PATH_SIZE - 1) {
        sim_warning(2, "Bogus Disk: %s: path too long (%s)", description, spec->path);
        refusal = "path too long";
        return nullptr;
    }

    // Copy-on-write without a named overlay: a temporary one in the working directory.
    std::string made_up;
    // An overlay path given in the spec is used with every mode, r, w and rw included; the mode
    // decides whether a temporary one is made when no path is given.
    const char *cow_path = spec->cow_path[0] ? spec->cow_path : nullptr;
    int temporary = 0;
    if (!cow_path && is_cow_mode(mode)) {
        const char *slash = strrchr(spec->path, '/');
        // /images/root.img gives root.img.cow.XXXXXX, whose last six characters mkstemp replaces
        // in place with a unique ending.
        made_up = std::string(slash ? slash + 1 : spec->path) + ".cow.XXXXXX";
        int fd = mkstemp(made_up.data());
        if (fd < 0) {
            sim_warning(2, "BogusDisk : problem with initializing cow");
            return nullptr;
        }
        // Just the reserved name is needed, since COWinit takes a path. cow_path points into
        // made_up, which therefore has to live until that call.
        close(fd);
        cow_path = made_up.c_str();
        temporary = 1;
    }

    int fd = open(spec->path, flags);
    if (fd < 0) {
        sim_warning(2, "Bogus Disk: %s: could not open %s (%s)", description, spec->path, strerror(errno));
        refusal = std::string(spec->path) + ": " + strerror(errno);
        if (temporary) unlink(made_up.c_str());
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) info.st_size = 0;

    BogusDisk *disk = QUARN_ZALLOC(1, BogusDisk);
    if (disk) disk->path = strdup(spec->path);
    if (!disk || !disk->path) {
        if (disk) QUARN_FREE(disk);
        close(fd);
        if (temporary) unlink(made_up.c_str());
        return nullptr;
    }
    copy_word(disk->mode, sizeof disk->mode, mode);
    disk->fd = fd;
    disk->setup = 1;
    disk->media_changed = 0;
    disk->blksz = 4096;
    // The size is in units of 1024 bytes, rounded down, and not in blksz units: an image of
    // 1048576 bytes gives 1024.
    disk->devsz = (int64_t)info.st_size / 1024;
    if (cow_path) {
        // With an overlay in place COWcleanup closes fd later; when COWinit fails, fd is closed
        // here.
        disk->cow = COWinit(fd, cow_path, hash_size, mode, temporary);
        if (!disk->cow) {
            sim_warning(2, "BogusDisk : problem with initializing cow");
            refusal = std::string("overlay refused: ") + COW_Refusal();
            if (temporary) unlink(made_up.c_str());
            close(fd);
            free(disk->path);
            QUARN_FREE(disk);
            return nullptr;
        }
    }
    return disk;
}

int64_t read_from_BogusDisk_to_buffer(BogusDisk *disk, void *buffer, uint64_t offset, uint64_t size)
{
    if (!disk || !disk->setup) {
        sim_warning(2, "Bogus Disk: Read prior to setup of disk");
        return -1;
    }
    if (disk->cow) {
        int64_t n = COWread(disk->cow, buffer, offset, size);
        if (n < 0) {
            sim_warning(2, "BogusDisk: read copy-on-write problem");
            return -1;
        }
        return n;
    }
    // Comparing against the remaining room avoids computing offset + size, which could wrap; the
    // file positions below then fit a signed off_t.
    if (offset > (uint64_t)INT64_MAX - size) return -1;
    uint64_t got = 0;
    // pread may deliver less than asked, so the loop goes on from offset + got. End of file stops
    // it: with 1000 bytes left, a read of 4096 gets 1000 and returns -1.
    while (got < size) {
        ssize_t n = pread(disk->fd, static_cast<char *>(buffer) + got, size - got, (off_t)(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (uint64_t)n;
    }
    if (got != size) {
        sim_warning(2, "Bogus Disk: read only returned %ld bytes", (long)got);
        return -1;
    }
    return (int64_t)got;
}

int64_t write_to_BogusDisk_from_buffer(BogusDisk *disk, const void *buffer, uint64_t offset, uint64_t size)
{
    if (!disk || !disk->setup) {
        sim_warning(2, "Bogus Disk: Write prior to setup of disk");
        return -1;
    }
    disk->bytes_written += size;
    if (disk->cow) {
        int64_t n = COWwrite(disk->cow, buffer, offset, size);
        if (n < 0) {
            sim_warning(2, "Bogus Disk: COW write problem");
            return -1;
        }
        return n;
    }
    if (offset > (uint64_t)INT64_MAX - size) return -1;
    uint64_t put = 0;
    while (put < size) {
        ssize_t n =
            pwrite(disk->fd, static_cast<const char *>(buffer) + put, size - put, (off_t)(offset + put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += (uint64_t)n;
    }
    if (put != size) {
        sim_warning(2, "Bogus Disk: write only returned %ld bytes", (long)put);
        return -1;
    }
    return (int64_t)put;
}

// The disk keeps one buffer that grows and never shrinks, so later transfers of the same or a
// smaller size reuse it. On failure the old buffer and its size stay as they were.
int BogusDisk__AssertBufferSize(BogusDisk *disk, uint64_t size)
{
    if (disk->buffer && disk->buffer_size >= size) return 1;
    // realloc with size 0 may free the block and return null, which would look like a failure;
    // hence at least one byte.
    uint8_t *grown = static_cast<uint8_t *>(realloc(disk->buffer, size ? size : 1));
    if (!grown) {
        sim_error("BogusDisk__AssertBufferSize: Unable to allocate buffer of size %d", (int)size);
        return 0;
    }
    disk->buffer = grown;
    disk->buffer_size = size;
    return 1;
}

int BogusDisk_Sync(BogusDisk *disk)
{
    if (!disk) return 0;
    if (disk->cow) return COWsync(disk->cow);
    // fsync answers 0 for success, which is turned round so that non-zero means success, as with
    // COWsync.
    return fsync(disk->fd) == 0 ? 1 : 0;
}

// Releases everything the disk owns, and the disk itself. fd must not be closed again after
// COWcleanup, since the number could by then belong to another file.
void BogusDisk_Quit(BogusDisk *disk)
{
    if (!disk) return;
    if (disk->cow) {
        COWcleanup(disk->cow); // closes the base image too
    } else if (disk->fd >= 0) {
        fsync(disk->fd);
        close(disk->fd);
    }
    free(disk->buffer);
    free(disk->path);
    QUARN_FREE(disk);
}

void BogusDiskCleanup(DeviceMgr *manager)
{
    int32_t major = disk_class(manager);
    if (major >= 0) DeviceMgr__KillDevices(manager, major);
}

// ---- sim-support services ----

namespace
{

// The disk and the byte size of a transfer (GPR6 = blocks << 16 | minor, GPR5 first block);
// null when there is no such disk or the transfer is out of range.
BogusDisk *transfer(IOPDesc *iop, const char *missing, uint64_t *offset, uint64_t *size, bool *bad_range)
{
    uint64_t first = SimSupport_Arg(iop, 5);
    uint64_t word = SimSupport_Arg(iop, 6);
    // GPR6 = 0x80002 asks for 8 blocks on minor 2.
    int32_t minor = (int32_t)(word & 0xFFFF);
    BogusDisk *disk = disk_of_call(iop, minor);
    if (!disk) {
        sim_warning(2, missing, minor);
        return nullptr;
    }
    // The count can have 48 bits, hence the check against the limit. Holding the first block back
    // from the end by a full maximum transfer keeps offset + size of an accepted call within
    // INT64_MAX.
    uint64_t blocks = word >> 16;
    *bad_range =
        blocks > MAX_TRANSFER_BLOCKS || first > (uint64_t)INT64_MAX / COW_BLOCK_SIZE - MAX_TRANSFER_BLOCKS;
    *size = blocks * COW_BLOCK_SIZE;
    *offset = first * COW_BLOCK_SIZE;
    // The disk comes back for a bad range too, with offset and size possibly wrapped, so callers
    // must test both.
    return disk;
}

} // namespace

// Reads the image into the disk's buffer and then copies it to the guest, so a failed image read
// leaves guest memory unchanged.
int BogusDiskRead(IOPDesc *iop)
{
    uint64_t address = SimSupport_Arg(iop, 4);
    uint64_t offset = 0, size = 0;
    bool bad_range = false;
    BogusDisk *disk = transfer(iop, "BogusDisk: Read: Trying using bogus disk #%d without TCL init", &offset,
                               &size, &bad_range);
    if (!disk || bad_range) return done(iop, MINUS_ONE);
    if (!BogusDisk__AssertBufferSize(disk, size)) {
        sim_error("BogusDiskRead With Buffer Size %ld", (long)size);
        return done(iop, MINUS_ONE);
    }
    int64_t n = read_from_BogusDisk_to_buffer(disk, disk->buffer, offset, size);
    if (n > 0) disk->bytes_read += (uint64_t)n;
    if (n != (int64_t)size) {
        sim_warning(2, "BogusDisk: Read: failed!");
        return done(iop, MINUS_ONE);
    }
    if (!EA_copy_buffer_to_memory_exception(iop, address, disk->buffer, (uint32_t)size, 1)) {
        // SimSupport_Failed_Copy decides how a failed guest copy ends: on 0 the service returns 0
        // without storing a result here, otherwise the guest gets minus one.
        if (!SimSupport_Failed_Copy(iop)) return 0;
        return done(iop, MINUS_ONE);
    }
    return done(iop, 0);
}

// Takes the data from the guest first, so a failed guest copy leaves the image unwritten.
int BogusDiskWrite(IOPDesc *iop)
{
    uint64_t address = SimSupport_Arg(iop, 4);
    uint64_t offset = 0, size = 0;
    bool bad_range = false;
    BogusDisk *disk = transfer(iop, "BogusDisk: Write: Trying using bogus disk #%d without TCL init", &offset,
                               &size, &bad_range);
    if (!disk || bad_range) return done(iop, MINUS_ONE);
    if (!BogusDisk__AssertBufferSize(disk, size)) {
        sim_error("BogusDiskWrite with Buffer Size %ld", (long)size);
        return done(iop, MINUS_ONE);
    }
    if (!EA_copy_buffer_from_memory_exception(iop, address, disk->buffer, (uint32_t)size, 1)) {
        if (!SimSupport_Failed_Copy(iop)) return 0;
        return done(iop, MINUS_ONE);
    }
    int64_t n = write_to_BogusDisk_from_buffer(disk, disk->buffer, offset, size);
    return done(iop, n == (int64_t)size ? 0 : MINUS_ONE);
}

int BogusDiskInfo(IOPDesc *iop)
{
    int32_t operation = (int32_t)SimSupport_Arg(iop, 4);
    // The minor is a whole argument here, not the low 16 bits of a packed word as in the
    // transfers.
    int32_t minor = (int32_t)SimSupport_Arg(iop, 5);
    BogusDisk *disk = disk_of_call(iop, minor);
    if (!disk) {
        sim_warning(2, "BogusDisk: Info: Trying using bogus disk #%d without TCL init", minor);
        return done(iop, MINUS_ONE);
    }
    switch (operation) {
    case 0:
        // COWsync reports success as non-zero, while the guest gets 0 for it.
        if (disk->cow) return done(iop, COWsync(disk->cow) ? 0 : MINUS_ONE);
        // Widening through int64_t extends the sign, so fsync's -1 becomes all ones, the same as
        // MINUS_ONE.
        return done(iop, (uint64_t)(int64_t)fsync(disk->fd));
    case 1:
        return done(iop, disk->setup ? 1 : 0);
    case 2:
        if (!disk->setup) {
            sim_warning(2, "Bogus Disk: blksz req on dev %d before init", minor);
            return done(iop, MINUS_ONE);
        }
        return done(iop, (uint64_t)disk->blksz);
    case 3:
        if (!disk->setup) {
            sim_warning(2, "Bogus Disk: devsz req on dev %d before init", minor);
            return done(iop, MINUS_ONE);
        }
        return done(iop, (uint64_t)disk->devsz);
    case 4: {
        int changed = disk->media_changed ? 1 : 0;
        // Asking clears the flag, so a change is reported once: 1, then 0.
        disk->media_changed = 0;
        return done(iop, (uint64_t)changed);
    }
    default:
        sim_warning(2, "Bogus Disk: bad info operation (%d)", operation);
        return done(iop, MINUS_ONE);
    }
}
