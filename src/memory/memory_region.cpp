// Memory and FBAR regions: chunking, chunk creation, the region device operations.
#include "memory/memory_region.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "processor/config/property_lookup.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instance_link.h"
#include "runtime/property_list.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stop.h"

namespace
{

constexpr uint64_t PAGE_SIZE = 4096;
// More chunks than this would make the chunk tables (and their set-up and release) cost seconds
// to minutes before the program runs: a million chunks are 12 MB of tables.
constexpr int64_t MAX_CHUNKS = 1 << 20;

// What differs between the memory and the FBAR family.
struct RegionKind {
    const char *type_name;
    const char *init_failure;
    const char *chunk_failure;
    bool fbar;
};

const RegionKind MEMORY_KIND = {"sim_memory", "Memory_Region_Init: couldn't allocate memory",
                                "MCM_Memory_Allocate_A_Chunk: Can't allocate memory.", false};
const RegionKind FBAR_KIND = {"fbar", "FBar_Region_Init: couldn't allocate memory",
                              "MCM_FBar_Allocate_A_Chunk: Can't allocate memory.", true};

// Chunks are created from whichever host thread touches them first (the interpreter's, or a
// PTURBO worker's): one lock makes each chunk exist once.
std::mutex chunk_creation_lock;

// The folder the chunk files are made in.
constexpr char CHUNK_FOLDER[] = "/tmp";

// The chunks mapped from files. Their files are sparse: a page is given its block when the guest
// first writes it, and when the folder's file system has no block left the host raises SIGBUS at
// that store. The handler finds the chunk by the faulting address and ends the run with the reason
// instead of the bus error. Entries are only added (an unmapped chunk's range is emptied), so the
// handler reads them without a lock.
struct FileChunk {
    std::atomic<uintptr_t> start{0}, end{0};
    std::atomic<int> fd{-1};
};
constexpr int MAX_FILE_CHUNKS =
    1 << 20; // as many as a region may have (its pages are touched only when used)
FileChunk file_chunks[MAX_FILE_CHUNKS];
std::atomic<int> file_chunk_count{0};
struct sigaction previous_bus_action;
bool bus_handler_installed = false;

// Writes the text to standard error from the signal handler.
void write_error(const char *text)
{
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= (size_t)written;
    }
}

// The status a run ends with when the temporary folder cannot hold the guest's memory.
constexpr int FOLDER_FULL_STATUS = 1;

void chunk_bus_handler(int signal_number, siginfo_t *info, void *context)
{
    const uintptr_t address = (uintptr_t)info->si_addr;
    const int count = file_chunk_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; i++) {
        const FileChunk &chunk = file_chunks[i];
        if (address < chunk.start.load(std::memory_order_relaxed) ||
            address >= chunk.end.load(std::memory_order_relaxed))
            continue;
        char text[512];
        struct statvfs room;
        if (fstatvfs(chunk.fd.load(std::memory_order_relaxed), &room) == 0)
            snprintf(text, sizeof text,
                     "FATAL ERROR: the temporary folder %s has no room left for the guest's memory: a page "
                     "the program wrote could not be stored (%llu bytes and %llu inodes free); free space "
                     "there or give the machine less memory\n",
                     CHUNK_FOLDER, (unsigned long long)room.f_bavail * room.f_frsize,
                     (unsigned long long)room.f_favail);
        else
            snprintf(text, sizeof text,
                     "FATAL ERROR: the temporary folder %s has no room left for the guest's memory: a page "
                     "the program wrote could not be stored; free space there or give the machine less "
                     "memory\n",
                     CHUNK_FOLDER);
        // The output written so far is kept (the stores that fault are the guest's, never inside the
        // output's own code on this thread).
        if (Quarn_Output_File) fflush(Quarn_Output_File);
        fflush(stdout);
        write_error(text);
        _exit(FOLDER_FULL_STATUS);
    }
    // Not a chunk's: the bus error it was before this handler.
    if (previous_bus_action.sa_flags & SA_SIGINFO) {
        if (previous_bus_action.sa_sigaction) previous_bus_action.sa_sigaction(signal_number, info, context);
        return;
    }
    if (previous_bus_action.sa_handler != SIG_DFL && previous_bus_action.sa_handler != SIG_IGN) {
        previous_bus_action.sa_handler(signal_number);
        return;
    }
    signal(SIGBUS, SIG_DFL); // the faulting access runs again and ends the process
}

// Records a chunk mapped from a file (under chunk_creation_lock).
void watch_file_chunk(void *mapping, size_t size, int fd)
{
    if (!bus_handler_installed) {
        struct sigaction action = {};
        action.sa_sigaction = chunk_bus_handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        if (sigaction(SIGBUS, &action, &previous_bus_action) == 0) bus_handler_installed = true;
    }
    const int count = file_chunk_count.load(std::memory_order_relaxed);
    if (count >= MAX_FILE_CHUNKS) return;
    FileChunk &chunk = file_chunks[count];
    chunk.fd.store(fd, std::memory_order_relaxed);
    chunk.start.store((uintptr_t)mapping, std::memory_order_relaxed);
    chunk.end.store((uintptr_t)mapping + size, std::memory_order_relaxed);
    file_chunk_count.store(count + 1, std::memory_order_release);
}

// Forgets an unmapped chunk's range.
void unwatch_file_chunk(void *mapping)
{
    std::lock_guard<std::mutex> guard(chunk_creation_lock);
    const int count = file_chunk_count.load(std::memory_order_relaxed);
    for (int i = 0; i < count; i++) {
        if (file_chunks[i].start.load(std::memory_order_relaxed) != (uintptr_t)mapping) continue;
        file_chunks[i].end.store(0, std::memory_order_relaxed);
        file_chunks[i].start.store(0, std::memory_order_relaxed);
    }
}

uint64_t round_up_power_of_2(uint64_t value)
{
    uint64_t power = 1;
    while (power < value && power != 0)
        power <<= 1;
    return power ? power : UINT64_MAX;
}

bool is_power_of_2(int64_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

int log2_of(uint64_t power)
{
    int bits = 0;
    while (power > 1) {
        power >>= 1;
        bits++;
    }
    return bits;
}

// The smallest divisor of s that is not below a (a <= s): found through the divisor pairs
// (i, s / i) with i up to the square root of s.
int64_t smallest_divisor_not_below(int64_t s, int64_t a)
{
    // a dividing s is the answer (the usual case, both powers of 2): the search
    // below divides up to the root of s, some 23,000 times for 512M.
    if (a > 0 && s % a == 0) return a;
    int64_t best = s;
    for (int64_t i = 1; i <= s / i; i++) {
        if (s % i != 0) continue;
        int64_t j = s / i;
        if (i >= a && i < best) best = i;
        if (j >= a && j < best) best = j;
    }
    return best;
}

// The chunking refused before the run (every refusal names "memory_alloc_size"): more than
// MAX_CHUNKS chunks, or a chunk this host cannot map (its address space is limited). A chunk that
// cannot be mapped would otherwise stop the program at its first touch, long after the machine was
// made. True when the chunking is taken.
bool refuse_chunking(GenericMachine *machine, int64_t region_size, int64_t chunk_size, int64_t count,
                     const RegionKind &kind)
{
    const char *text = machine->property_list
                           ? PropertyList__GetString(machine->property_list, "memory_alloc_size")
                           : nullptr;
    char lead[160], what[160];
    if (count > MAX_CHUNKS) {
        snprintf(lead, sizeof lead,
                 "Memory: a region of %ld bytes in chunks of %ld bytes has %ld chunks, more than %ld.",
                 (long)region_size, (long)chunk_size, (long)count, (long)MAX_CHUNKS);
        snprintf(what, sizeof what, "a chunk size of at least %ld bytes for this memory_size",
                 (long)((region_size + MAX_CHUNKS - 1) / MAX_CHUNKS));
        Config_Bad_Value(lead, "memory_alloc_size", text ? text : "0", what);
        return false;
    }
    if (memoryDataless || chunk_size <= 0) return true;
    void *probe =
        mmap(nullptr, (size_t)chunk_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe != MAP_FAILED) {
        munmap(probe, (size_t)chunk_size);
        return true;
    }
    snprintf(what, sizeof what, "a chunk size this host can map (%ld bytes could not be reserved)",
             (long)chunk_size);
    Config_Bad_Value(kind.chunk_failure, "memory_alloc_size", text ? text : "0", what);
    return false;
}

void setup_region(GenericMachine *machine, void *instance, uint32_t number, const RegionKind &kind)
{
    sim_memory *region = static_cast<sim_memory *>(instance);
    if (!region) return;
    region->machine = machine;
    region->number = number;
    int64_t s = memoryDataless ? (int64_t)PAGE_SIZE : region->size;
    int64_t a = machine ? machine->memory_alloc_size : 0;
    int64_t candidate = (a > 0 && a <= s) ? smallest_divisor_not_below(s, a) : s;
    if (s == 0) candidate = 0x100000;
    bool single = false;
    if (candidate < s && !is_power_of_2(candidate)) {
        candidate = s;
        single = true;
    } else if (candidate < (int64_t)PAGE_SIZE) {
        candidate = PAGE_SIZE;
    }
    int64_t count = (!single && s >= candidate) ? s / candidate : 1;
    if (machine && !refuse_chunking(machine, s, candidate, count, kind)) {
        // The machine is refused; its region keeps one chunk table entry until it is taken down.
        candidate = s > 0 ? s : candidate;
        count = 1;
    }
    region->chunk_size = candidate;
    region->num_chunks = (int32_t)count;
    if (count == 1) {
        region->chunk_shift = 0;
        region->chunk_index_mask = 0;
        region->offset_mask = round_up_power_of_2((uint64_t)(s > 0 ? s : candidate)) - 1;
    } else {
        region->chunk_shift = (uint32_t)log2_of((uint64_t)candidate);
        region->chunk_index_mask = (uint32_t)(round_up_power_of_2((uint64_t)count) - 1);
        region->offset_mask = (uint64_t)candidate - 1;
    }
    if (region->chunks) QUARN_FREE(region->chunks);
    if (region->fds) QUARN_FREE(region->fds);
    region->chunks = (uint8_t **)quarn_zalloc((size_t)count * sizeof(uint8_t *), sizeof(uint8_t *), "char *",
                                              __FILE__, __LINE__);
    region->fds = QUARN_MALLOC(count, int);
    if (!region->chunks || !region->fds) sim_panic("%s", kind.init_failure);
    for (int64_t i = 0; i < count; i++)
        region->fds[i] = -1;
}

void report_chunk_failure(sim_memory *region, uint32_t index, const RegionKind &kind)
{
    perror("mmap");
    uint64_t size = (uint64_t)region->chunk_size;
    sim_error("%s", kind.chunk_failure);
    sim_error("\tTrying to allocate chunk %d of size 0x%016lX for range 0x%016lX to 0x%016lX", (int)index,
              (unsigned long)size, (unsigned long)(index * size), (unsigned long)((index + 1) * size - 1));
    int existing = 0;
    for (int32_t i = 0; i < region->num_chunks; i++) {
        if (!region->chunks[i]) continue;
        sim_error("\tchunk %d already allocated (0x%016lX bytes)", (int)i, (unsigned long)size);
        existing++;
    }
    sim_error("\ttotal: %d chunks already allocated (0x%016lX bytes)", existing,
              (unsigned long)(existing * size));
    sim_error("\tthe chunk size comes from memory_alloc_size (0: the whole region); a smaller one maps the "
              "memory in smaller pieces");
    Sim_Quit(1);
}

// The file behind a chunk: /tmp/quarn_memory_<pid>_<region>_<chunk>, created exclusively with mode
// 0600 (an existing file or link of that name, which another user could have made to read and
// write the guest's memory through it, is never opened), then unlinked at once. When the name is
// taken, the file is made in a directory of its own that only this user can enter. The descriptor
// is -1 when the file cannot be made (the system's reason is printed for its path).
int create_chunk_file(const sim_memory *region, uint32_t index)
{
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    char path[4096];
    snprintf(path, sizeof path, "/tmp/quarn_memory_%d_%d_%d", (int)getpid(), (int)region->number, (int)index);
    int fd = open(path, flags, 0600);
    if (fd >= 0) {
        unlink(path);
    } else if (errno == EEXIST) {
        char directory[] = "/tmp/quarn_memory_XXXXXX";
        if (!mkdtemp(directory)) {
            perror(directory);
            return -1;
        }
        snprintf(path, sizeof path, "%s/quarn_memory_%d_%d_%d", directory, (int)getpid(), (int)region->number,
                 (int)index);
        fd = open(path, flags, 0600);
        if (fd < 0) perror(path);
        unlink(path);
        rmdir(directory);
    } else {
        perror(path);
    }
    // A file that cannot take the chunk's length (a file size limit) would fault at the first touch
    // past its end: the chunk is refused instead.
    if (fd >= 0 && ftruncate(fd, (off_t)region->chunk_size) != 0) {
        perror("ftruncate");
        close(fd);
        fd = -1;
    }
    return fd;
}

uint8_t *allocate_chunk(sim_memory *region, uint32_t index, const RegionKind &kind)
{
    std::lock_guard<std::mutex> guard(chunk_creation_lock);
    if (uint8_t *chunk = region->chunks[index]) return chunk;
    size_t size = (size_t)region->chunk_size;
    void *mapping;
    if (region->anonymous) {
        mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    } else {
        int fd = create_chunk_file(region, index);
        region->fds[index] = fd;
        mapping = fd >= 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        // Guest pages are touched sparsely: without read-ahead a fault brings in its own page
        // instead of a large run of zeroed file pages (a hint only; nothing depends on it).
        if (mapping != MAP_FAILED) {
            madvise(mapping, size, MADV_RANDOM);
            watch_file_chunk(mapping, size, fd);
        }
    }
    if (mapping == MAP_FAILED) report_chunk_failure(region, index, kind);
    uint8_t *chunk = static_cast<uint8_t *>(mapping);
    __atomic_store_n(&region->chunks[index], chunk, __ATOMIC_RELEASE);
    return chunk;
}

void *init_region(uint64_t start, uint64_t end, InstanceLink *link, const RegionKind &kind)
{
    sim_memory *region = (sim_memory *)quarn_zalloc(sizeof(sim_memory), sizeof(sim_memory), kind.type_name,
                                                    __FILE__, __LINE__);
    if (!region) return nullptr;
    region->machine = InstanceLink__GetMachine(link);
    region->start = start;
    region->end = end;
    region->size = (int64_t)(end - start + 1);
    return region;
}

void quit_region(void *instance)
{
    sim_memory *region = static_cast<sim_memory *>(instance);
    if (!region) return;
    for (int32_t i = 0; region->chunks && i < region->num_chunks; i++) {
        if (region->chunks[i]) {
            if (!region->anonymous) unwatch_file_chunk(region->chunks[i]);
            munmap(region->chunks[i], (size_t)region->chunk_size);
        }
        region->chunks[i] = nullptr;
        if (region->fds && region->fds[i] != -1) {
            close(region->fds[i]);
            region->fds[i] = -1;
        }
    }
    if (region->chunks) QUARN_FREE(region->chunks);
    if (region->fds) QUARN_FREE(region->fds);
    QUARN_FREE(region);
}

int read_region(sim_memory *region, uint64_t offset, uint64_t *value, int length, bool fbar)
{
    if (uint8_t *bytes = region_host_address(region, offset, (uint64_t)(uint32_t)length, fbar)) {
        *value = load_big_endian(bytes, length);
        return 1;
    }
    // Across two chunks: byte by byte, each through its own chunk.
    uint64_t out = 0;
    for (int i = 0; i < length; i++) {
        uint8_t *byte = region_host_address(region, offset + (uint64_t)i, 1, fbar);
        if (!byte) return 0;
        out = out << 8 | *byte;
    }
    *value = out;
    return 1;
}

int write_region(sim_memory *region, uint64_t offset, uint64_t value, int length, bool fbar)
{
    if (uint8_t *bytes = region_host_address(region, offset, (uint64_t)(uint32_t)length, fbar)) {
        store_big_endian(bytes, value, length);
        return 1;
    }
    for (int i = 0; i < length; i++) {
        uint8_t *byte = region_host_address(region, offset + (uint64_t)i, 1, fbar);
        if (!byte) return 0;
        int shift = length - 1 - i;
        *byte = shift >= 8 ? 0 : (uint8_t)(value >> (8 * shift));
    }
    return 1;
}

int block_read_region(sim_memory *region, uint64_t offset, uint64_t length, void *destination, bool fbar)
{
    if (memoryDataless || length == 0) return 1;
    if (uint8_t *bytes = region_host_address(region, offset, length, fbar)) {
        memcpy(destination, bytes, length);
        return 1;
    }
    uint8_t *out = static_cast<uint8_t *>(destination);
    for (uint64_t i = 0; i < length; i++) {
        uint8_t *byte = region_host_address(region, offset + i, 1, fbar);
        if (!byte) return 0;
        out[i] = *byte;
    }
    return 1;
}

int block_write_region(sim_memory *region, uint64_t offset, uint64_t length, const void *source, bool fbar)
{
    if (length == 0) return 1;
    if (uint8_t *bytes = region_host_address(region, offset, length, fbar)) {
        memcpy(bytes, source, length);
        return 1;
    }
    const uint8_t *in = static_cast<const uint8_t *>(source);
    for (uint64_t i = 0; i < length; i++) {
        uint8_t *byte = region_host_address(region, offset + i, 1, fbar);
        if (!byte) return 0;
        *byte = in[i];
    }
    return 1;
}

} // namespace

uint8_t *memory_access_across_chunks(void)
{
    sim_warning(2, "memory access across chunks");
    return nullptr;
}

uint8_t *MCM_Memory_Allocate_A_Chunk(sim_memory *region, uint32_t index)
{
    return allocate_chunk(region, index, MEMORY_KIND);
}

uint8_t *MCM_FBar_Allocate_A_Chunk(sim_memory *region, uint32_t index)
{
    return allocate_chunk(region, index, FBAR_KIND);
}

void MEMORY_SETUP_FUNCTION(GenericMachine *machine, void *instance, uint32_t number)
{
    setup_region(machine, instance, number, MEMORY_KIND);
}

void FBAR_SETUP_FUNCTION(GenericMachine *machine, void *instance, uint32_t number)
{
    setup_region(machine, instance, number, FBAR_KIND);
}

uint8_t *MEM_PA_unresolved(const sim_memory *region, uint64_t offset)
{
    sim_error("MEM_PA_TO_SIM_MEMORY: unresolved addr 0x%016lX", (unsigned long)(region->start + offset));
    return nullptr;
}

int VALID_SYSTEM_PA_ADDRESS(GenericMachine *machine, uint64_t address)
{
    if (!machine || !machine->region_instances || machine->memory_region_id_shift >= 64) return 0;
    uint64_t number = address >> machine->memory_region_id_shift;
    if (number >= machine->memory_region_count) return 0;
    sim_memory *region = machine->region_instances[number];
    return region && region->start <= address && address <= region->end;
}

// ---- the memory family ----

void *MEMORY_INIT_MMAPI_FUNCTION(const char *, PropertyList *, InstanceLink *link, uint64_t start,
                                 uint64_t end)
{
    return init_region(start, end, link, MEMORY_KIND);
}

void MEMORY_QUIT_MMAPI_FUNCTION(void *instance)
{
    quit_region(instance);
}

int MEMORY_READ_MMAPI_FUNCTION(MMAPI_Access *, void *instance, uint64_t offset, uint64_t *value, int length)
{
    return read_region(static_cast<sim_memory *>(instance), offset, value, length, false);
}

int MEMORY_WRITE_MMAPI_FUNCTION(MMAPI_Access *, void *instance, uint64_t offset, uint64_t value, int length)
{
    return write_region(static_cast<sim_memory *>(instance), offset, value, length, false);
}

int MEMORY_BLOCK_READ_MMAPI_FUNCTION(MMAPI_Access *, void *instance, uint64_t offset, uint64_t length,
                                     void *destination)
{
    return block_read_region(static_cast<sim_memory *>(instance), offset, length, destination, false);
}

int MEMORY_BLOCK_WRITE_MMAPI_FUNCTION(MMAPI_Access *, void *instance, uint64_t offset, uint64_t length,
                                      const void *source)
{
    return block_write_region(static_cast<sim_memory *>(instance), offset, length, source, false);
}

uint8_t *MEMORY_RESOLVE_MMAPI_FUNCTION(MemoryClient *, void *instance, uint64_t page_offset)
{
    return region_host_address(static_cast<sim_memory *>(instance), page_offset, PAGE_SIZE, false);
}

// ---- the FBAR family ----

void *FBAR_INIT_MMAPI_FUNCTION(const char *, PropertyList *, InstanceLink *link, uint64_t start, uint64_t end)
{
    return init_region(start, end, link, FBAR_KIND);
}

void FBAR_QUIT_MMAPI_FUNCTION(void *instance)
{
    quit_region(instance);
}

int FBAR_READ_MMAPI_FUNCTION(MMAPI_Access *, void *instance, uint64_t offset, uint64_t *value, int length)
{
    return read_region(static_cast<sim_memory *>(instance), offset, value, length, true);
}

int FBAR_WRITE_MMAPI_FUNCTION(MMAPI_Access *, void *instance, uint64_t offset, uint64_t value, int length)
{
    return write_region(static_cast<sim_memory *>(instance), offset, value, length, true);
}

int FBAR_BLOCK_READ_MMAPI_FUNCTION(MMAPI_Access *, void *instance, uint64_t offset, uint64_t length,
                                   void *destination)
{
    return block_read_region(static_cast<sim_memory *>(instance), offset, length, destination, true);
}

int FBAR_BLOCK_WRITE_MMAPI_FUNCTION(MMAPI_Access *, void *instance, uint64_t offset, uint64_t length,
                                    const void *source)
{
    return block_write_region(static_cast<sim_memory *>(instance), offset, length, source, true);
}

uint8_t *FBAR_RESOLVE_MMAPI_FUNCTION(MemoryClient *, void *instance, uint64_t page_offset)
{
    return region_host_address(static_cast<sim_memory *>(instance), page_offset, PAGE_SIZE, true);
}

MMAPIentry_s G_MMAPI_MEMORY = {MMAPI_VERSION,
                               MEMORY_INIT_MMAPI_FUNCTION,
                               MEMORY_QUIT_MMAPI_FUNCTION,
                               MEMORY_READ_MMAPI_FUNCTION,
                               MEMORY_WRITE_MMAPI_FUNCTION,
                               MEMORY_BLOCK_READ_MMAPI_FUNCTION,
                               MEMORY_BLOCK_WRITE_MMAPI_FUNCTION,
                               MEMORY_RESOLVE_MMAPI_FUNCTION};

MMAPIentry_s G_MMAPI_FBAR = {MMAPI_VERSION,
                             FBAR_INIT_MMAPI_FUNCTION,
                             FBAR_QUIT_MMAPI_FUNCTION,
                             FBAR_READ_MMAPI_FUNCTION,
                             FBAR_WRITE_MMAPI_FUNCTION,
                             FBAR_BLOCK_READ_MMAPI_FUNCTION,
                             FBAR_BLOCK_WRITE_MMAPI_FUNCTION,
                             FBAR_RESOLVE_MMAPI_FUNCTION};
