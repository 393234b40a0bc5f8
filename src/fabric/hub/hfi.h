// Host fabric interfaces: an agent "HFI" on the hub bus with a 4 KB window of doorbell registers,
// its bus requests (reads, writes, injections, atomic updates) with pacing, targeting and retry
// back-off, its statistics, and the command engine that runs GET, PUT and GUPS commands in slot
// jobs with a pool of thread jobs and an optional sort unit for GUPS updates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fabric/hub/hub.h"
#include "runtime/stat_print.h"

struct HFIModel;
struct HFICmd;

// hfiTypeNames ids.
enum : uint32_t { HFI_CMD_GET = 0, HFI_CMD_PUT = 1, HFI_CMD_GUP = 2 };
extern const IDNamePair hfiTypeNames[];

// "getput_options" bits.
enum : uint32_t {
    HFI_OPT_NOTIFY_XOR = 0x01,
    HFI_OPT_NOTIFY_READ_ZERO = 0x02,
    HFI_OPT_NOTIFY_INJECT = 0x04,
    HFI_OPT_NOTIFY_NONE = 0x08,
    HFI_OPT_NO_READ = 0x10,
    HFI_OPT_NO_WRITE = 0x20,
    HFI_OPT_DESC_NODELAY = 0x40,
};

// Window registers (offsets from the window start).
enum : uint64_t {
    HFI_REG_GET = 0x000,
    HFI_REG_PUT = 0x008,
    HFI_REG_GUP = 0x010,
    HFI_REG_GUP_BASE = 0x100,
    HFI_REG_GUP_END = 0x108,
    HFI_REG_GUP_DONE = 0x110,
};

// Statistics counters (HFIStats.c).
enum : uint32_t {
    HFI_ST_CMD = 0,      // per type t at 7 t: count, in-queue, fetch, local, remote, notify, total
    HFI_ST_CMDQ = 21,    // occupancy "Command queue" (samples, sum, unused)
    HFI_ST_THREADQ = 24, // occupancy "Threads Queue"
    HFI_ST_READS = 27,   // occupancy "Bus reads"
    HFI_ST_WRITES = 30,  // occupancy "Bus writes"
    HFI_ST_SNOOP = 33,   // per winning bus b: write 33 + 2b, read 34 + 2b
    HFI_ST_LATENCY = 41, // per winning bus b: write 41 + 2b, read 42 + 2b
    HFI_ST_RETRIES = 49,
    HFI_ST_BIN_OVERFLOWS = 50,
    HFI_ST_BIN_BYPASSES = 51,
    HFI_ST_BIN_WAITS = 52,
    HFI_ST_BIN_WAIT_TICKS = 53,
    HFI_ST_COUNT = 54,
};
enum : uint32_t {
    HFI_ST_COUNT_OF = 0,
    HFI_ST_IN_QUEUE = 1,
    HFI_ST_FETCH = 2,
    HFI_ST_LOCAL = 3,
    HFI_ST_REMOTE = 4,
    HFI_ST_NOTIFY = 5,
    HFI_ST_TOTAL = 6,
};

struct HFIStats {
    uint64_t c[HFI_ST_COUNT];
};

struct HFIBusReq {
    HFIBusReq *next;
    uint32_t index;
    uint8_t active;
    uint8_t read;
    job_s *job; // the waiting job of a synchronous request
    uint64_t start;
    uint8_t *buffer;
    HFICmd *cmd;
    BusTrans *trans;
};

struct HFICmd {
    HFICmd *next;
    HFIModel *hfi;
    uint64_t address; // the doorbell value
    uint64_t start;
    uint32_t type;
    uint16_t bus_reqs;
    uint8_t active;
    uint8_t notify;
    uint8_t waiting; // parked until its threads end
    uint64_t word0, word1;
    job_s *job;      // "HFI-Cmd"
    gate_s *threads; // capacity threads_per_cmd
};

struct HFIThread {
    HFIThread *next;
    HFIModel *hfi;
    job_s *job; // "HFI-Thread"
    HFICmd *cmd;
    uint64_t src, dst;
};

struct HFIUpdateOp {
    HFICmd *cmd;
    uint64_t address;
    uint16_t size;
    uint8_t data[16];
};

struct HFIBucket {
    HFIBucket *prev, *next; // the serving list
    HFIUpdateOp *ops;       // bucket_size slots
    gate_s *gate;           // capacity bucket_size
    uint32_t head, tail, count;
};

struct HFIModel {
    GenericMachine *machine;
    HubChip *hub;
    HBusModel *hbus;
    HFIConfig *config;
    uint64_t start, end; // the window; end is the first address past it
    uint32_t index;
    uint32_t agent_id;
    BusAgent *agent;
    uint64_t next_issue;
    uint32_t rr_chip, chip_mask;
    // GUPS queue registers.
    uint64_t gup_base, gup_end, gup_read, gup_done;
    // Command queue.
    HFICmd *cmds, *free_cmds;
    uint16_t num_cmds, used_cmds, reserved_cmds;
    gate_s *active_gate;
    // Threads.
    HFIThread *threads, *free_threads;
    uint32_t num_threads, used_threads;
    gate_s *thread_gate;
    // Sort unit.
    HFIBucket *buckets, *lru_head, *lru_tail;
    HFIUpdateOp *bucket_ops;
    job_s *sort_job; // "HFI-Sort"
    uint32_t held, blocked_writers;
    HFIBucket *awaited;
    uint8_t sort_parked;
    // Bus requests.
    HFIBusReq *reqs, *free_reqs;
    uint32_t num_reqs, reads_in_flight, writes_in_flight;
    gate_s *read_gate, *write_gate;
    HFIStats *stats;
};

// Values the HFI keeps in its transactions' requester area, beside the target chip (byte 0): the
// agent that takes an injected line (bytes 2-3, -1 none yet), the HFI's bus request (4-11) and
// the tick the transaction was last sent to the bus (12-19).
template <typename T, size_t at> struct HFIAreaField {
    static_assert(at + sizeof(T) <= sizeof(BusTrans::requester_area), "inside the requester area");
    static T get(const BusTrans *trans)
    {
        T value;
        std::memcpy(&value, trans->requester_area + at, sizeof value);
        return value;
    }
    static void set(BusTrans *trans, T value)
    {
        std::memcpy(trans->requester_area + at, &value, sizeof value);
    }
};
using HFIInjectTarget = HFIAreaField<int16_t, 2>;
using HFIReqField = HFIAreaField<HFIBusReq *, 4>;
using HFIIssueTick = HFIAreaField<uint64_t, 12>;

inline HFIBusReq *HFI_req_of(const BusTrans *trans)
{
    return HFIReqField::get(trans);
}
inline void HFI_set_req(BusTrans *trans, HFIBusReq *req)
{
    HFIReqField::set(trans, req);
}
inline int16_t HFI_inject_target(const BusTrans *trans)
{
    return HFIInjectTarget::get(trans);
}
inline void HFI_set_inject_target(BusTrans *trans, int16_t agent)
{
    HFIInjectTarget::set(trans, agent);
}
inline uint64_t HFI_issue_tick(const BusTrans *trans)
{
    return HFIIssueTick::get(trans);
}
inline void HFI_set_issue_tick(BusTrans *trans, uint64_t tick)
{
    HFIIssueTick::set(trans, tick);
}

// BusTrans.flags bits of the HFI's own transactions.
enum : uint64_t {
    HFI_TRANS_INJECT = 0x400000000ull,
    HFI_TRANS_DATA_SENT = 0x800000000ull,
    HFI_TRANS_DATA_RECEIVED = 0x1000000000ull,
    HFI_TRANS_CRESP_RECEIVED = 0x2000000000ull,
};

// Bus handlers.
void HFI_process_snoop(void *hfi, BusTrans *trans);
void HFI_process_cresp(void *hfi, BusTrans *trans);
void HFI_process_data(void *hfi, BusTrans *trans, uint32_t bytes);
void HFI_process_done_notice(void *hfi, BusTrans *trans);

// Requests (the synchronous forms from inside a job).
void HFI_read_sync(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, uint8_t *buffer);
void HFI_read_async(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, uint8_t *buffer);
void HFI_read_nodelay(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, uint8_t *buffer);
void HFI_write_sync(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer);
void HFI_write_async(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer);
void HFI_inject_sync(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer);
void HFI_inject_async(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer);
void HFI_amo_sync(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer);
void HFI_amo_async(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *buffer);
void HFI_do_write(HFIModel *hfi, HFICmd *cmd, uint16_t breq, uint64_t address, uint32_t size,
                  const uint8_t *buffer, int sync);
void HFI_finish_read(HFIModel *hfi, BusTrans *trans);
void HFI_finish_write(HFIModel *hfi, BusTrans *trans);
uint64_t HFI_ea2pa(HFIModel *hfi, uint64_t address);
void HFI_stats_init(HFIStats *stats);
// Host bytes of simulated memory at a physical address (none outside every memory region).
uint8_t *HFI_sim_memory(GenericMachine *machine, uint64_t address, uint32_t size);

// Command engine.
void HFI_cmd_build(HFIModel *hfi);
void HFI_cmd_free(HFIModel *hfi);
void HFI_recv_get_knock(HFIModel *hfi, uint64_t value);
void HFI_recv_put_knock(HFIModel *hfi, uint64_t value);
void HFI_recv_gup_knock(HFIModel *hfi, uint64_t value);
void HFI_cmd_start(HFIModel *hfi, uint64_t value, uint32_t type);
void HFI_cmd_done(HFIModel *hfi, HFICmd *cmd);
void HFI_do_getput_cmd(HFIModel *hfi, HFICmd *cmd);
void HFI_do_gup_cmd(HFIModel *hfi, HFICmd *cmd);
void HFI_thread_start(HFIModel *hfi, HFICmd *cmd, uint64_t src, uint64_t dst);
void HFI_sort_updates(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *operand);
void HFI_finish_getput_cmd(HFIModel *hfi, HFICmd *cmd);
void HFI_finish_gup_cmd(HFIModel *hfi, HFICmd *cmd);
