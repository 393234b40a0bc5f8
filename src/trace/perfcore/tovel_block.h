// The block shared with the external core model: its byte layout (one per simulated core, in a
// file both processes map), the request and reply encodings, the seven semaphores that order the
// per-cycle exchange, and the driver's operations on them (start-up values, the debug-text drain,
// the version check and the end request). The layout is header-only so that a model's wrapper can
// include it without the simulator's library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

constexpr uint32_t TOVEL_BLOCK_SIZE = 0x102000;
constexpr uint32_t TOVEL_DEBUGBUF_OFFSET = 984;
constexpr uint32_t TOVEL_DEBUGBUF_SIZE = 0x100000;
constexpr int TOVEL_SEMAPHORES = 7;

// Core to nest: written by the wrapper, read by the driver every cycle.
struct TovelCoreRecord {
    uint32_t L2_L3_valid;
    uint32_t L2_L3_cmd;
    uint32_t L2_L3_addr_lo;
    uint32_t L2_L3_addr_hi;
    uint32_t L2_L3_RCid;
    uint32_t L2_L3_cancel;
    uint32_t L2_L3_STQid;
    uint32_t L2_L3_PF;
    uint32_t L2_CO_valid;
    uint32_t L2_CO_cmd;
    uint32_t L2_CO_addr_lo;
    uint32_t L2_CO_addr_hi;
    uint32_t L2_CO_RCid;
    uint32_t reserved0;
    uint32_t L2_CO_modified;
    uint32_t reserved1[3];
    uint32_t L2_CO_state;
    uint32_t L2_FB_valid;
    uint32_t L2_FB_cmd;
    uint32_t L2_FB_addr_lo;
    uint32_t L2_FB_addr_hi;
    uint32_t L2_FB_RCid;
    uint32_t L2_FB_STQid;
};

// Nest to core: written by the driver every cycle, read by the wrapper.
struct TovelNestRecord {
    uint32_t FB_L2_valid;
    uint32_t FB_L2_cmd;
    uint32_t FB_L2_RCid;
    uint32_t FB_L2_sector;
    uint32_t FB_L2_modified;
    uint32_t FB_L2_source;
    uint32_t FB_L2_state;
    uint32_t L3_L2_valid;
    uint32_t L3_L2_RCid;
    uint32_t L3_L2_sector;
    uint32_t L3_L2_modified;
    uint32_t L3_L2_hit;
    uint32_t L3_L2_state;
    uint32_t L2_PF_retired;
    uint32_t L2_PF_retired_tag;
    uint32_t L2_cresp_tag;
    uint32_t L3_queue_full;
    uint32_t L3_L2C_valid;
    uint32_t L3_L2C_RCid;
    uint32_t L3_L2C_hit;
    uint32_t L3_L2C_tag;
};

struct TovelSharedBlock {
    uint32_t driverMajor;
    uint32_t driverMinor;
    uint32_t wrapperMajor;
    uint32_t wrapperMinor;
    uint64_t nestCycle;
    uint32_t debugbufOffset;
    uint32_t blockSize;
    int32_t child_pid;
    int32_t parent_pid;
    uint32_t endRequest;
    int32_t debug;
    int32_t debugAfter;
    uint32_t debugbufsize;
    uint32_t debugbuf_ix;
    int32_t myid;
    uint32_t coreDead;
    uint32_t coreDone;
    uint64_t instructions;
    uint32_t interface;
    uint32_t reserved;
    uint8_t l2Interface[712]; // the L2 signal set; nothing is exchanged through it
    TovelCoreRecord tovel_to_L3fab;
    TovelNestRecord L3fab_to_tovel;
    char debugbuf[TOVEL_DEBUGBUF_SIZE];
    char slack[TOVEL_BLOCK_SIZE - TOVEL_DEBUGBUF_OFFSET - TOVEL_DEBUGBUF_SIZE];
};

static_assert(offsetof(TovelSharedBlock, driverMajor) == 0);
static_assert(offsetof(TovelSharedBlock, driverMinor) == 4);
static_assert(offsetof(TovelSharedBlock, wrapperMajor) == 8);
static_assert(offsetof(TovelSharedBlock, wrapperMinor) == 12);
static_assert(offsetof(TovelSharedBlock, nestCycle) == 16);
static_assert(offsetof(TovelSharedBlock, debugbufOffset) == 24);
static_assert(offsetof(TovelSharedBlock, blockSize) == 28);
static_assert(offsetof(TovelSharedBlock, child_pid) == 32);
static_assert(offsetof(TovelSharedBlock, parent_pid) == 36);
static_assert(offsetof(TovelSharedBlock, endRequest) == 40);
static_assert(offsetof(TovelSharedBlock, debug) == 44);
static_assert(offsetof(TovelSharedBlock, debugAfter) == 48);
static_assert(offsetof(TovelSharedBlock, debugbufsize) == 52);
static_assert(offsetof(TovelSharedBlock, debugbuf_ix) == 56);
static_assert(offsetof(TovelSharedBlock, myid) == 60);
static_assert(offsetof(TovelSharedBlock, coreDead) == 64);
static_assert(offsetof(TovelSharedBlock, coreDone) == 68);
static_assert(offsetof(TovelSharedBlock, instructions) == 72);
static_assert(offsetof(TovelSharedBlock, interface) == 80);
static_assert(offsetof(TovelSharedBlock, l2Interface) == 88);
static_assert(offsetof(TovelSharedBlock, tovel_to_L3fab) == 800);
static_assert(offsetof(TovelSharedBlock, tovel_to_L3fab.L2_CO_modified) == 856);
static_assert(offsetof(TovelSharedBlock, tovel_to_L3fab.L2_CO_state) == 872);
static_assert(offsetof(TovelSharedBlock, tovel_to_L3fab.L2_FB_STQid) == 896);
static_assert(offsetof(TovelSharedBlock, L3fab_to_tovel) == 900);
static_assert(offsetof(TovelSharedBlock, L3fab_to_tovel.L2_cresp_tag) == 960);
static_assert(offsetof(TovelSharedBlock, L3fab_to_tovel.L3_L2C_tag) == 980);
static_assert(offsetof(TovelSharedBlock, debugbuf) == TOVEL_DEBUGBUF_OFFSET);
static_assert(sizeof(TovelSharedBlock) == TOVEL_BLOCK_SIZE);

// The semaphores of the set, by index.
enum TovelSema {
    sema_nest_set = 0,  // the nest record of this cycle is in the block
    sema_nest_read = 1, // the nest record may be overwritten
    sema_core_set = 2,  // the core record of this cycle is in the block
    sema_core_read = 3, // the core record may be overwritten
    sema_core_stats = 4,
    sema_core_done = 5,
    sema_debug_buf = 6, // the debug buffer and debugbuf_ix
};

// The value of each semaphore after the driver's start-up.
extern const int tovelSemaStart[TOVEL_SEMAPHORES];
// The semaphores' names, by index.
extern const char *const tovelSemaName[TOVEL_SEMAPHORES];

// The trace name of an L2-to-L3 command (pf selects among the data-fetch names), or null for a
// command outside 1..7.
const char *Tovel_L3_cmd_name(uint32_t cmd, uint32_t pf);
// The request kind handed to the nest for an L2-to-fabric command, or -1 for an unknown one.
int Tovel_FB_cmd_kind(uint32_t cmd);
// The trace name of an L2-to-fabric command ("NONE" for an unknown one).
const char *Tovel_FB_cmd_name(uint32_t cmd);
// The trace name of a castout command ("NONE" for an unknown one).
const char *Tovel_CO_cmd_name(uint32_t cmd);

class shmArea;

// Fills the header of a zeroed block: versions, sizes, ids, debug settings and the signal set.
void Tovel_init_header(TovelSharedBlock *b, int parentPid, int myid, int debug, int debugAfter,
                       uint32_t interface, int major, int minor);
// Every semaphore to 0, then one post each of sema_debug_buf, sema_nest_read and sema_core_set.
// False when a post failed.
bool Tovel_start_semaphores(shmArea &area);
// Under sema_debug_buf, writes the pending debug text to out unchanged and empties the buffer.
// False when the lock could not be taken (nothing is written then).
bool Tovel_unload_debug_buf(shmArea &area, TovelSharedBlock *b, std::ostream &out);
// Both halves of the wrapper's interface version equal the driver's.
bool Tovel_versions_match(const TovelSharedBlock *b);
// Sets endRequest and wakes a wrapper waiting on either per-cycle semaphore, then lets it print
// its statistics. False when a post failed.
bool Tovel_request_end(shmArea &area, TovelSharedBlock *b);
