// The command engine of a host fabric interface: command slots with their jobs, GET/PUT commands
// (descriptor fetch, one thread per line, completion notice by "getput_options"), GUPS commands
// (queue lines walked by threads, one atomic update per valid entry, the read pointer as notice),
// the thread pool, and the sort unit that groups GUPS updates by address before issuing them.
#include <cstring>

#include "fabric/fabric_util.h"
#include "fabric/hub/hfi.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

// Turns a doorbell value into a command that runs in simulated time. A knock takes a free slot and
// wakes its job, which passes the active-command gate and hands one line at a time to pooled
// thread jobs. It then parks until the last of them leaves the command's gate, sends the notice
// and frees the slot. GUPS threads pass updates straight to the bus or through buckets drained by
// a separate sort job. Slots, threads and buckets share the HFIModel, and HFI_cmd_build must run
// before the first knock.
const IDNamePair hfiTypeNames[] = {
    {HFI_CMD_GET, "GETs"}, {HFI_CMD_PUT, "PUTs"}, {HFI_CMD_GUP, "GUPs"}, {0, nullptr}};

namespace
{

using fabric::delay;

// Stops the calling job on its own counter until another job or handler calls job_set on it.
// Callers that wait for a condition test it again after waking.
void park(void)
{
    counter_stop(job_counter(tsim_active_job));
}

// Reads a big-endian field of up to 8 bytes; the bytes 00 00 01 2C give 300.
uint64_t be(const uint8_t *bytes, uint32_t size)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; i++)
        v = (v << 8) | bytes[i];
    return v;
}

// Fills from the last byte backwards, so a value wider than size loses its high bytes; 1 in 4
// bytes becomes 00 00 00 01.
void put_be(uint8_t *bytes, uint64_t value, uint32_t size)
{
    for (uint32_t i = size; i-- > 0; value >>= 8)
        bytes[i] = (uint8_t)value;
}

// The 16-byte operand of an atomic update, in host order.
void operand(uint8_t *out, uint32_t op, uint32_t size, uint64_t value)
{
    std::memcpy(out, &op, 4);
    std::memcpy(out + 4, &size, 4);
    std::memcpy(out + 8, &value, 8);
}

// Each command type owns seven consecutive counters, so the notify time of a GUPS command (type 2,
// field 5) is counter 7 * 2 + 5 = 19.
uint64_t &stat(HFIModel *hfi, const HFICmd *cmd, uint32_t field)
{
    return hfi->stats->c[HFI_ST_CMD + 7 * cmd->type + field];
}

// Wakes the sorter only from its two own waits, for work or for an empty bucket. At other times it
// may be inside a delay or a bus request, and it checks the held count again before it parks.
void wake_sorter(HFIModel *hfi)
{
    if (hfi->sort_parked || hfi->awaited) job_set(hfi->sort_job, 0);
}

void do_getput_thread(HFIModel *hfi, HFIThread *th)
{
    const HFIConfig *c = hfi->config;
    HFICmd *cmd = th->cmd;
    // Sized for the largest line handled here: line_size must not exceed 128.
    uint8_t line[128] = {};
    uint32_t size = c->line_size;
    if (!(c->getput_options & HFI_OPT_NO_READ)) {
        uint64_t t0 = tsim_now();
        HFI_read_sync(hfi, cmd, th->src, size, line);
        stat(hfi, cmd, HFI_ST_LOCAL) += tsim_now() - t0;
    } else if (const uint8_t *host = HFI_sim_memory(hfi->machine, th->src, size)) {
        // Without a timed read the source line is copied untimed, so the destination gets
        // defined bytes (zeros outside simulated memory).
        std::memcpy(line, host, size);
    }
    if (c->getput_options & HFI_OPT_NO_WRITE) return;
    uint64_t t0 = tsim_now();
    if (c->data_inject)
        HFI_inject_sync(hfi, cmd, th->dst, size, line);
    else
        HFI_write_sync(hfi, cmd, th->dst, size, line);
    stat(hfi, cmd, HFI_ST_REMOTE) += tsim_now() - t0;
}

// Walks one queue line as 32-byte big-endian entries, four in a 128-byte line. Bytes 0, 4 and 8
// hold the 4-byte operation, size and value, and byte 0x10 the 8-byte target address.
void do_gup_thread(HFIModel *hfi, HFIThread *th)
{
    const HFIConfig *c = hfi->config;
    HFICmd *cmd = th->cmd;
    uint8_t line[128] = {};
    uint64_t t0 = tsim_now();
    HFI_read_sync(hfi, cmd, th->src, c->line_size, line);
    stat(hfi, cmd, HFI_ST_FETCH) += tsim_now() - t0;
    for (uint32_t at = 0; at + 32 <= c->line_size; at += 32) {
        delay(c->cycle);
        const uint8_t *entry = line + at;
        // The last byte of an entry marks it valid. The first zero ends the line, so entries
        // behind a gap are not looked at.
        if (entry[0x1f] == 0) break;
        uint8_t data[16];
        operand(data, (uint32_t)be(entry, 4), (uint32_t)be(entry + 4, 4), be(entry + 8, 4));
        uint64_t target = be(entry + 0x10, 8);
        if (c->sort_buckets)
            HFI_sort_updates(hfi, cmd, target, 16, data);
        else
            HFI_amo_async(hfi, cmd, target, 16, data);
    }
}

// The thread goes back on the free list before the pool gate opens, because HFI_thread_start pops
// that list right after entering the gate and panics if it is empty. The command pointer is copied
// first, since the thread gives up its own.
void thread_done(HFIModel *hfi, HFIThread *th)
{
    HFICmd *cmd = th->cmd;
    th->cmd = nullptr;
    th->next = hfi->free_threads;
    hfi->free_threads = th;
    hfi->used_threads--;
    gate_leave(hfi->thread_gate);
    gate_leave(cmd->threads);
    // The command job is woken only if it has already parked for its threads; while it is still
    // starting them, a momentary count of zero means nothing.
    if (cmd->threads->count == 0 && cmd->waiting) job_set(cmd->job, 0);
}

void thread_job(void *argument)
{
    HFIThread *th = static_cast<HFIThread *>(argument);
    HFIModel *hfi = th->hfi;
    for (;;) {
        park();
        switch (th->cmd->type) {
        case HFI_CMD_GET:
        case HFI_CMD_PUT:
            do_getput_thread(hfi, th);
            break;
        case HFI_CMD_GUP:
            do_gup_thread(hfi, th);
            break;
        default:
            sim_panic("Unknown type %d", (int)th->cmd->type);
        }
        thread_done(hfi, th);
    }
}

void cmd_job(void *argument)
{
    HFICmd *cmd = static_cast<HFICmd *>(argument);
    HFIModel *hfi = cmd->hfi;
    for (;;) {
        park();
        // The start delay counts from the knock, not from this wakeup: a knock at tick 1000 with a
        // delay of 200 starts at 1200, even if the job first runs at 1150. The in-queue time below
        // includes this delay and the wait at the active gate.
        uint64_t go = cmd->start + hfi->config->knock2cmd_delay;
        if (go > tsim_now()) current_delay_to_tick(go);
        gate_enter(hfi->active_gate);
        stat(hfi, cmd, HFI_ST_COUNT_OF)++;
        stat(hfi, cmd, HFI_ST_IN_QUEUE) += tsim_now() - cmd->start;
        switch (cmd->type) {
        case HFI_CMD_GET:
        case HFI_CMD_PUT:
            HFI_do_getput_cmd(hfi, cmd);
            break;
        case HFI_CMD_GUP:
            HFI_do_gup_cmd(hfi, cmd);
            break;
        default:
            sim_panic("Unknown type %d", (int)cmd->type);
        }
        // The flag is set before parking so that the last thread knows to wake this job, and the
        // count is tested again after each wakeup.
        while (cmd->threads->count > 0) {
            cmd->waiting = 1;
            park();
        }
        cmd->waiting = 0;
        if (cmd->notify) {
            cmd->notify = 0;
            uint64_t t0 = tsim_now();
            if (cmd->type == HFI_CMD_GUP)
                HFI_finish_gup_cmd(hfi, cmd);
            else
                HFI_finish_getput_cmd(hfi, cmd);
            stat(hfi, cmd, HFI_ST_NOTIFY) += tsim_now() - t0;
        }
        stat(hfi, cmd, HFI_ST_TOTAL) += tsim_now() - cmd->start;
        HFI_cmd_done(hfi, cmd);
        gate_leave(hfi->active_gate);
    }
}

// Makes a just-served bucket the last candidate: A, B, C becomes B, C, A after serving A. The
// early return for the tail also guarantees that b->next is not null below.
void move_to_tail(HFIModel *hfi, HFIBucket *b)
{
    if (hfi->lru_tail == b) return;
    if (b->prev)
        b->prev->next = b->next;
    else
        hfi->lru_head = b->next;
    b->next->prev = b->prev;
    b->prev = hfi->lru_tail;
    b->next = nullptr;
    hfi->lru_tail->next = b;
    hfi->lru_tail = b;
}

void serve(HFIModel *hfi, HFIBucket *b)
{
    const HFIConfig *c = hfi->config;
    if (c->sort_lru_issue) move_to_tail(hfi, b);
    // The operation is copied out before the gate opens. In a full bucket head equals tail, so a
    // waiting writer let in by gate_leave reuses this very slot. The count drops before the gate
    // opens too, so an admitted writer finds room.
    HFIUpdateOp op = b->ops[b->head];
    b->head = (b->head + 1) & (c->bucket_size - 1u);
    b->count--;
    hfi->held--;
    gate_leave(b->gate);
    HFI_amo_async(hfi, op.cmd, op.address, op.size, op.data);
    delay(c->cycle);
}

// Sleeps until sort_start_size updates are held or a writer is stuck on a full bucket, then walks
// the buckets from the list head. With sort_lru_issue a pass issues one update and starts over
// from the new head; otherwise it takes one update from each non-empty bucket in turn.
void sort_job(void *argument)
{
    HFIModel *hfi = static_cast<HFIModel *>(argument);
    const HFIConfig *c = hfi->config;
    HFIStats *s = hfi->stats;
    for (;;) {
        while (hfi->held < c->sort_start_size && hfi->blocked_writers == 0) {
            hfi->sort_parked = 1;
            park();
            hfi->sort_parked = 0;
        }
        for (HFIBucket *b = hfi->lru_head; b;) {
            HFIBucket *next = b->next;
            // Gives an empty bucket up to sort_wait_cycles to receive an update. The counter is
            // set to 1 so that the wait holds until wake_sorter sets it to 0 or the time runs out;
            // awaited tells HFI_sort_updates which bucket is worth a wakeup.
            if (b->count == 0 && c->sort_wait_cycles) {
                hfi->awaited = b;
                uint64_t t0 = tsim_now();
                counter_s *mine = job_counter(tsim_active_job);
                counter_set(mine, 1);
                counter_wait(mine, c->sort_wait_cycles);
                hfi->awaited = nullptr;
                s->c[HFI_ST_BIN_WAITS]++;
                s->c[HFI_ST_BIN_WAIT_TICKS] += tsim_now() - t0;
            }
            if (b->count == 0) {
                s->c[HFI_ST_BIN_BYPASSES]++;
                b = next;
                continue;
            }
            serve(hfi, b);
            if (c->sort_lru_issue) break;
            b = next;
        }
    }
}

} // namespace

void HFI_cmd_build(HFIModel *hfi)
{
    const HFIConfig *c = hfi->config;
    tsim_s *tsim = hfi->hub->tsim;
    hfi->num_cmds = c->max_local_cmds;
    hfi->cmds = QUARN_ZALLOC(c->max_local_cmds ? c->max_local_cmds : 1, HFICmd);
    // Building from the last slot down leaves slot 0 at the head of the free list. The thread pool
    // below is built the same way.
    for (uint32_t i = c->max_local_cmds; i-- > 0;) {
        HFICmd *cmd = &hfi->cmds[i];
        cmd->hfi = hfi;
        cmd->threads = gate_new(tsim, c->threads_per_cmd ? c->threads_per_cmd : 1);
        cmd->job = job_new(tsim, "HFI-Cmd", cmd_job, cmd);
        cmd->next = hfi->free_cmds;
        hfi->free_cmds = cmd;
    }
    hfi->active_gate = gate_new(tsim, c->max_active_cmds ? c->max_active_cmds : 1);
    hfi->num_threads = c->max_threads;
    hfi->threads = QUARN_ZALLOC(c->max_threads ? c->max_threads : 1, HFIThread);
    for (uint32_t i = c->max_threads; i-- > 0;) {
        HFIThread *th = &hfi->threads[i];
        th->hfi = hfi;
        th->job = job_new(tsim, "HFI-Thread", thread_job, th);
        th->next = hfi->free_threads;
        hfi->free_threads = th;
    }
    hfi->thread_gate = gate_new(tsim, c->max_threads ? c->max_threads : 1);
    // Without buckets there is no sort job, and GUPS threads issue their updates directly.
    if (!c->sort_buckets) return;
    hfi->buckets = QUARN_ZALLOC(c->sort_buckets, HFIBucket);
    hfi->bucket_ops = QUARN_ZALLOC((size_t)c->sort_buckets * c->bucket_size, HFIUpdateOp);
    for (uint32_t b = 0; b < c->sort_buckets; b++) {
        HFIBucket *k = &hfi->buckets[b];
        k->ops = hfi->bucket_ops + (size_t)b * c->bucket_size;
        k->gate = gate_new(tsim, c->bucket_size);
        k->prev = b ? &hfi->buckets[b - 1] : nullptr;
        k->next = b + 1 < c->sort_buckets ? &hfi->buckets[b + 1] : nullptr;
    }
    hfi->lru_head = &hfi->buckets[0];
    hfi->lru_tail = &hfi->buckets[c->sort_buckets - 1];
    hfi->sort_job = job_new(tsim, "HFI-Sort", sort_job, hfi);
}

// The bucket count is read from the configuration again, so sort_buckets must not change between
// build and free.
void HFI_cmd_free(HFIModel *hfi)
{
    const HFIConfig *c = hfi->config;
    for (uint32_t i = 0; i < hfi->num_threads; i++)
        job_free(hfi->threads[i].job);
    QUARN_FREE(hfi->threads);
    gate_free(hfi->thread_gate);
    if (hfi->buckets) {
        for (uint32_t b = 0; b < c->sort_buckets; b++)
            gate_free(hfi->buckets[b].gate);
        job_free(hfi->sort_job);
        QUARN_FREE(hfi->bucket_ops);
        QUARN_FREE(hfi->buckets);
    }
    for (uint32_t i = 0; i < hfi->num_cmds; i++) {
        job_free(hfi->cmds[i].job);
        gate_free(hfi->cmds[i].threads);
    }
    gate_free(hfi->active_gate);
    QUARN_FREE(hfi->cmds);
}

void HFI_recv_get_knock(HFIModel *hfi, uint64_t value)
{
    HFI_cmd_start(hfi, value, HFI_CMD_GET);
}

void HFI_recv_put_knock(HFIModel *hfi, uint64_t value)
{
    HFI_cmd_start(hfi, value, HFI_CMD_PUT);
}

// The value is the address just past the last filled queue line, valid from the read pointer up to
// and including gup_end. A value equal to the read pointer starts no threads but still writes the
// notice.
void HFI_recv_gup_knock(HFIModel *hfi, uint64_t value)
{
    if (hfi->gup_read <= value && value <= hfi->gup_end)
        HFI_cmd_start(hfi, value, HFI_CMD_GUP);
    else
        sim_warning(2, "GUPs knock is outside of the window.");
}

void HFI_cmd_start(HFIModel *hfi, uint64_t value, uint32_t type)
{
    HFICmd *cmd = hfi->free_cmds;
    if (!cmd) sim_panic("no more free slots");
    hfi->free_cmds = cmd->next;
    hfi->stats->c[HFI_ST_CMDQ]++;
    // Adds the number of slots in use before this one, so sum over samples is the average queue
    // depth an arriving command finds.
    hfi->stats->c[HFI_ST_CMDQ + 1] += hfi->used_cmds;
    hfi->used_cmds++;
    cmd->active = 1;
    cmd->address = value;
    cmd->type = type;
    cmd->start = tsim_now();
    cmd->notify = 0;
    // The slot must be filled in completely by now, as its job reads start, type and address once
    // awake.
    job_set(cmd->job, 0);
}

void HFI_cmd_done(HFIModel *hfi, HFICmd *cmd)
{
    cmd->next = hfi->free_cmds;
    hfi->free_cmds = cmd;
    hfi->used_cmds--;
    cmd->active = 0;
}

void HFI_do_getput_cmd(HFIModel *hfi, HFICmd *cmd)
{
    const HFIConfig *c = hfi->config;
    uint8_t desc[128] = {};
    uint64_t t0 = tsim_now();
    if (c->getput_options & HFI_OPT_DESC_NODELAY)
        HFI_read_nodelay(hfi, cmd, cmd->address, c->line_size, desc);
    else
        HFI_read_sync(hfi, cmd, cmd->address, c->line_size, desc);
    stat(hfi, cmd, HFI_ST_FETCH) += tsim_now() - t0;
    // Any of the four notify bits sets this, including HFI_OPT_NOTIFY_NONE, for which
    // HFI_finish_getput_cmd then sends nothing.
    cmd->notify = (c->getput_options & 0xF) != 0;
    cmd->word0 = be(desc, 8);
    cmd->word1 = be(desc + 8, 8);
    uint64_t first = be(desc + 0x10, 8), second = be(desc + 0x18, 8);
    uint64_t length = be(desc + 0x24, 4);
    // The descriptor's two addresses swap roles with the type: a GET reads from the second and
    // writes to the first, a PUT the reverse.
    uint64_t src = cmd->type == HFI_CMD_GET ? second : first;
    uint64_t dst = cmd->type == HFI_CMD_GET ? first : second;
    // One thread per line: a length of 300 with 128-byte lines starts threads at offsets 0, 128
    // and 256, and a length of zero starts none.
    for (uint64_t off = 0; off < length; off += c->line_size) {
        delay(c->fetch_pace);
        HFI_thread_start(hfi, cmd, src + off, dst + off);
    }
}

void HFI_do_gup_cmd(HFIModel *hfi, HFICmd *cmd)
{
    const HFIConfig *c = hfi->config;
    cmd->notify = 1;
    // The knock address is exclusive: with the read pointer at 0x1000, a knock of 0x1180 and
    // 128-byte lines, the lines at 0x1000, 0x1080 and 0x1100 are fetched.
    for (uint64_t line = hfi->gup_read; line < cmd->address; line += c->line_size) {
        delay(c->fetch_pace);
        HFI_thread_start(hfi, cmd, line, 0);
    }
}

void HFI_thread_start(HFIModel *hfi, HFICmd *cmd, uint64_t src, uint64_t dst)
{
    // The command's own gate comes first, so a command at its thread limit waits without holding a
    // place in the shared pool. Entering it here also counts the thread before its job runs, which
    // keeps the command job from finishing early.
    gate_enter(cmd->threads);
    gate_enter(hfi->thread_gate);
    HFIThread *th = hfi->free_threads;
    if (!th) sim_panic("No more free threads");
    hfi->free_threads = th->next;
    hfi->stats->c[HFI_ST_THREADQ]++;
    hfi->stats->c[HFI_ST_THREADQ + 1] += hfi->used_threads;
    hfi->used_threads++;
    th->cmd = cmd;
    th->src = src;
    th->dst = dst;
    job_set(th->job, 0);
}

void HFI_sort_updates(HFIModel *hfi, HFICmd *cmd, uint64_t address, uint32_t size, const uint8_t *data)
{
    const HFIConfig *c = hfi->config;
    // The mask needs sort_buckets to be a power of two, as the ring indices need of bucket_size.
    // With a shift of 7 and 16 buckets, address 0x1280 gives 37, and 37 & 15 selects bucket 5.
    HFIBucket *b = &hfi->buckets[(address >> c->bucket_index_shift) & (c->sort_buckets - 1u)];
    if (!gate_try(b->gate)) {
        // Announcing the blocked writer before sleeping lets the sorter run below its start
        // threshold; otherwise a full bucket could hold this thread while the sorter stays parked.
        hfi->blocked_writers++;
        wake_sorter(hfi);
        gate_enter(b->gate);
        hfi->blocked_writers--;
    }
    // Fallback for a bucket without a free slot despite the gate: the update goes out unsorted and
    // the gate place is returned at once. A stored update keeps its place until serve() releases
    // it.
    if (b->count >= c->bucket_size) {
        HFI_amo_async(hfi, cmd, address, size, data);
        hfi->stats->c[HFI_ST_BIN_OVERFLOWS]++;
        gate_leave(b->gate);
        return;
    }
    HFIUpdateOp *op = &b->ops[b->tail];
    op->cmd = cmd;
    op->address = address;
    op->size = (uint16_t)size;
    std::memcpy(op->data, data, size < 16 ? size : 16);
    b->tail = (b->tail + 1) & (c->bucket_size - 1u);
    b->count++;
    hfi->held++;
    if (hfi->awaited == b || hfi->held >= c->sort_start_size) wake_sorter(hfi);
}

// Only one notice is sent, with the XOR bit taking precedence over read-and-zero and that over
// inject. The descriptor's first word is the address, and its second is the XOR operand.
void HFI_finish_getput_cmd(HFIModel *hfi, HFICmd *cmd)
{
    uint32_t options = hfi->config->getput_options;
    uint64_t at = cmd->word0;
    if (options & HFI_OPT_NOTIFY_XOR) {
        uint8_t data[16];
        operand(data, 0, 4, cmd->word1);
        HFI_amo_sync(hfi, cmd, at, 16, data);
    } else if (options & HFI_OPT_NOTIFY_READ_ZERO) {
        uint8_t bytes[8] = {};
        HFI_read_sync(hfi, cmd, at, 8, bytes);
        std::memset(bytes, 0, sizeof bytes);
        HFI_write_sync(hfi, cmd, at, 8, bytes);
    } else if (options & HFI_OPT_NOTIFY_INJECT) {
        uint8_t one[4];
        put_be(one, 1, 4);
        HFI_inject_sync(hfi, cmd, at, 4, one);
    }
}

void HFI_finish_gup_cmd(HFIModel *hfi, HFICmd *cmd)
{
    // A command that reaches the end of the queue wraps the read pointer to the base. The pointer
    // moves before the blocking write, so a knock arriving meanwhile is checked against the new
    // position.
    uint64_t next = cmd->address == hfi->gup_end ? hfi->gup_base : cmd->address;
    hfi->gup_read = next;
    uint8_t bytes[8];
    put_be(bytes, next, 8);
    HFI_write_sync(hfi, cmd, hfi->gup_done, 8, bytes);
}
