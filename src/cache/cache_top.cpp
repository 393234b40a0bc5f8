// The processor-facing entry points: the road of every access (timed units, warm-up updates,
// no-effect read or write, the out-of-order core), line splitting at the alignment block, byte
// order, the retry interval, and the memory-area lists.
#include "cache/cache_top.h"

#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_services.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/icache.h"
#include "core/hooks/icache_calls.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "decode/instr_info.h"
#include "exec/hooks/cache_last_ea.h"
#include "fabric/hooks/mu_cache_calls.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "memory/overflow_agent.h"
#include "mmu/hooks/cache_data_path.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

// Carries each processor access from its entry to a unit, an untimed update or plain memory. The
// Cache_PA_ entries build big-endian bytes, decide whether the access goes through the model, and
// cut it at the alignment block, so a sender sees one piece at a time. A sender tests in a fixed
// order: outside memory, non-cacheable, not through, untimed, then timed, where a refused request
// is offered again after a delay. Cache operations reuse the load and store senders without data,
// while barriers and memory-side operations go to the non-cacheable unit. An instruction owned by
// the core is not waited for here; its pending record or status 7 tells the core to finish it.
uint64_t cache_access_count;
MemoryArea *PAhugePageAreas;
MemoryArea *goodReuseMemoryAreas;
MemoryArea *noReuseMemoryAreas;

// Timed roads of the non-cacheable unit.
int NCU_recv_store(CachesTop *top, AXD *axd, const uint8_t *bytes);
int NCU_recv_special_op(CachesTop *top, AXD *axd, IOPDesc *iop, uint32_t op);
int NCU_recv_mem_op(CachesTop *top, IOPDesc *iop, uint64_t ea, uint64_t pa, uint8_t *data, uint32_t size,
                    uint32_t op);

namespace
{

// A job number of zero or more means a job is running. The timed road depends on this, because
// retry delays the current job between offers.
bool in_job()
{
    return current_job_number() >= 0;
}

// With this flag set the senders update the cache model at once and never wait, so the timed units
// are not offered anything.
bool nodelay()
{
    return (cacheGlobalConfig.flags & CACHE_NODELAY) != 0;
}

GenericMachine *machine_of(MemoryClient *client)
{
    return client ? client->machine : nullptr;
}

// A missing client or machine counts as MODE_SIMPLE, so the tests for a mode above it fail and the
// cache operations that make them skip the model.
uint32_t mode_of(MemoryClient *client)
{
    GenericMachine *machine = machine_of(client);
    return machine ? machine->mode : MODE_SIMPLE;
}

IOPDesc *iop_of(const AXD *axd)
{
    return axd ? axd->iop : nullptr;
}

// An access without an instruction record is not core-owned, so the senders wait for it
// themselves.
bool core_owned(const IOPDesc *iop)
{
    return iop && iop->async_iop;
}

// The instruction hands the operation to the core: its pending record notes it.
uint32_t leave_to_core(IOPDesc *iop, uint32_t op, uint32_t code)
{
    // Writes through iop without a test, so callers establish core_owned first.
    iop->core_rec.operation = (uint8_t)op;
    iop->core_rec.result = (int32_t)code;
    return code;
}

// The row held by the access wins over the row of its instruction; with neither, the access is
// treated as an ordinary one.
bool reservation_access(const AXD *axd)
{
    const InstrInfo *row = axd->row ? axd->row : (axd->iop ? axd->iop->row : nullptr);
    return row && (row->class_flags & II_RESERVE);
}

// A configured delay of zero becomes one tick, so a retry loop always lets time pass between two
// offers.
uint64_t reissue_delay()
{
    return cacheGlobalConfig.reissue_delay ? cacheGlobalConfig.reissue_delay : 1;
}

// Offers a request every retry interval until the unit takes it.
template <typename F> auto retry(F offer)
{
    // There is no limit on the number of offers. The callable runs at least once and may run many
    // times for one access, so it must tolerate repetition; its first nonzero answer ends the
    // wait.
    for (;;) {
        auto answer = offer();
        if (answer) return answer;
        current_delay_ticks(reissue_delay());
    }
}

bool inside_memory(MemoryClient *client, const AXD *axd)
{
    // A size of zero or less is tested as one byte, so the range looked up is never empty.
    return Cache_memory_host(machine_of(client), axd->pa, axd->size > 0 ? (uint64_t)axd->size : 1) != nullptr;
}

// A read of a device outside memory that does not answer fails here as it does in the functional
// modes, instead of delivering zeros.
uint32_t device_read(MemoryClient *client, AXD *axd, uint8_t *buffer)
{
    // Moves at most 8 bytes at a time, as each register access carries one 64-bit value: a size of
    // 12 becomes 8 bytes at offset 0 and 4 at offset 8. When a later part fails, the buffer
    // already holds the earlier ones.
    for (int done = 0; done < axd->size;) {
        int count = axd->size - done < 8 ? axd->size - done : 8;
        uint64_t value = 0;
        if (!Read_Mapped_Memory_Reg(client, axd->pa + (uint64_t)done, count, &value, 0, 1))
            return CACHE_FAILED;
        Cache_put_big_endian(buffer + done, (uint32_t)count, value);
        done += count;
    }
    return CACHE_DONE;
}

uint32_t device_write(MemoryClient *client, AXD *axd, const uint8_t *bytes)
{
    // Parts written before a failure stay written; nothing here takes them back.
    for (int done = 0; done < axd->size;) {
        int count = axd->size - done < 8 ? axd->size - done : 8;
        if (!Write_Mapped_Memory_Reg(client, axd->pa + (uint64_t)done, count,
                                     Cache_big_endian(bytes + done, (uint32_t)count), 0))
            return CACHE_FAILED;
        done += count;
    }
    return CACHE_DONE;
}

// An access outside memory on the timed road: its page is made before the access enters the
// hierarchy, so that the memory overflow agent past its limit (which stops the run) fails the
// instruction's own access, as on the untimed roads, rather than a line fill or write-through
// after the instruction has finished.
bool overflow_refused(MemoryClient *client, const AXD *axd)
{
    // The resolve call's own result is not used. A change in the refusal count across the call is
    // what tells that the page was denied.
    uint64_t before = Overflow_Pages_Refused();
    Resolve_Mapped_Memory(client, axd->pa);
    return Overflow_Pages_Refused() != before;
}

CacheStats *stats_of(MemoryClient *client)
{
    CachesTop *top = client ? client->caches : nullptr;
    return top ? top->stats : nullptr;
}

// Splits an access that crosses its alignment block: byte by byte when the address is not a
// multiple of 4, else in two pieces at the block boundary.
bool crosses(const AXD *axd, uint32_t block_mask)
{
    // Compares the first and last byte addresses above the mask, which must be a power of two less
    // one. With mask 63, 8 bytes at 0x3C end at 0x43, and bit 0x40 differs, so they cross; 8 bytes
    // at 0x38 end at 0x3F and do not.
    return ((axd->pa ^ (axd->pa + (uint64_t)axd->size - 1)) & ~(uint64_t)block_mask) != 0;
}

// The block an access is split by: the configured alignment block, except that a reserve access
// (naturally aligned, or the core would have taken an alignment interrupt) is never split: a
// read or write alignment narrower than the access still moves it whole.
uint32_t access_block(const AXD *axd, uint32_t block_mask, bool reservation)
{
    // For an 8-byte reserve access the natural mask is 7, so a configured mask of 3 is raised to
    // 7. An ordinary access keeps the 3 and is split.
    const uint32_t natural = (uint32_t)axd->size - 1;
    return reservation && block_mask < natural ? natural : block_mask;
}

// Calls piece with the access record narrowed to one part and that part's offset in the whole. The
// first status other than CACHE_DONE stops the work and is returned. Counter misc_base counts
// accesses that were split, and the one after it the additional pieces.
template <typename F>
uint32_t split(MemoryClient *client, AXD *axd, uint32_t block_mask, uint32_t misc_base, F piece)
{
    if (!crosses(axd, block_mask)) return piece(axd, 0);
    uint64_t first = axd->pa & ~(uint64_t)block_mask;
    CacheStats *stats = stats_of(client);
    if (stats) stats->misc[misc_base]++;
    // The pieces change ea, pa and size in the caller's own record, so the whole record is copied
    // here and put back at the end. Anything else a unit wrote into it during a split is dropped
    // as well.
    AXD saved = *axd;
    uint32_t status = CACHE_DONE;
    // With mask 63, 4 bytes at 0x3E go out as single bytes at 0x3E, 0x3F, 0x40 and 0x41, with
    // offsets 0 to 3.
    if (axd->pa & 3) {
        int16_t size = axd->size;
        axd->size = 1;
        for (int16_t i = 0; i < size && status == CACHE_DONE; i++) {
            status = piece(axd, (uint32_t)i);
            axd->ea++;
            axd->pa++;
        }
        if (stats) stats->misc[misc_base + 1] += (uint64_t)(size - 1);
    } else {
        // Bytes left in the first block. With mask 63, 8 bytes at 0x3C give 64 - 60 = 4, so the
        // second piece starts at 0x40 with size 4 and offset 4.
        int16_t low = (int16_t)((first + block_mask + 1) - axd->pa);
        int16_t size = axd->size;
        axd->size = low;
        status = piece(axd, 0);
        if (status == CACHE_DONE) {
            axd->ea += (uint64_t)low;
            axd->pa += (uint64_t)low;
            axd->size = (int16_t)(size - low);
            status = piece(axd, (uint32_t)low);
        }
        if (stats) stats->misc[misc_base + 1]++;
    }
    *axd = saved;
    return status;
}

const CacheConfig *config_of(MemoryClient *client)
{
    CachesTop *top = client ? client->caches : nullptr;
    return top ? top->cache_config : nullptr;
}

} // namespace

// ---- senders ----

uint32_t LSU_send_load(MemoryClient *client, AXD *axd, uint8_t *buffer, int through, uint32_t op)
{
    cache_access_count++;
    CachesTop *top = client ? client->caches : nullptr;
    IOPDesc *iop = iop_of(axd);
    if (!top || !inside_memory(client, axd)) {
        // A touch has no buffer, and outside memory there is nothing to bring into a cache, so it
        // ends here before any device is read.
        if (!buffer) return CACHE_DONE;
        if (!top || !through || nodelay()) return device_read(client, axd, buffer);
        // Only a timed access gets this far. If its page could be made, it goes on below like an
        // access inside memory.
        if (overflow_refused(client, axd)) return CACHE_FAILED;
    }
    bool cacheable = !(axd->wimg & AXD_WIMG_I);
    if (!cacheable) {
        if (!through || nodelay()) {
            Cache_noeffect_load(client, axd, buffer, CACHE_OP_LOAD);
            return CACHE_DONE;
        }
        // Unlike a cacheable load, which may still hit in the L1, a non-cacheable load of a
        // core-owned instruction is handed over without being offered to the unit.
        if (core_owned(iop)) return CACHE_LEFT_TO_CORE;
        retry([&] { return NCU_recv_load(top->thread_state, axd, buffer); });
        return CACHE_DONE;
    }
    if (!through) {
        Cache_noeffect_load(client, axd, buffer, op);
        return CACHE_DONE;
    }
    if (nodelay()) {
        // Only a plain load can set a reservation; touches and other operations on this road never
        // do.
        bool reserve = op == CACHE_OP_LOAD && reservation_access(axd);
        Cache_nodelay_l1_load(top, axd->ea, axd->pa, (uint32_t)axd->size, op, 0, reserve);
        // The untimed update is given no buffer, so the bytes are fetched separately. A touch
        // wants only the update and skips this.
        if (op == CACHE_OP_LOAD && buffer) Cache_read_from_mem(top, axd->pa, (uint32_t)axd->size, buffer);
        return CACHE_DONE;
    }
    // Cleared before the lookup so that a value left by an earlier use of this record is not taken
    // for this access.
    axd->stream_hit = 0;
    // A hit completes even a core-owned load on the spot; only a miss is left to the core.
    if (L1Cache_do_load(top, axd, buffer, op) > 0) return CACHE_DONE;
    if (core_owned(iop)) return CACHE_LEFT_TO_CORE;
    // An answer of -1 ends the wait. The comparison turns it into true, and any other answer means
    // another offer after the retry interval.
    retry([&] { return L1Cache_handle_miss(top, axd, buffer, op, nullptr, 0, 1) == -1; });
    return CACHE_DONE;
}

// A null bytes pointer marks a cache operation, which carries no data and ends at once outside
// memory. There is no test for a core-owned instruction here: Cache_PA_Write_Memory_Reg panics on
// one and cache_operation hands it over, both before calling.
uint32_t LSU_send_store(MemoryClient *client, AXD *axd, const uint8_t *bytes, int through, uint32_t op)
{
    cache_access_count++;
    CachesTop *top = client ? client->caches : nullptr;
    if (!top || !inside_memory(client, axd)) {
        if (!bytes) return CACHE_DONE;
        if (!top || !through || nodelay()) return device_write(client, axd, bytes);
        if (overflow_refused(client, axd)) return CACHE_FAILED;
    }
    bool cacheable = !(axd->wimg & AXD_WIMG_I);
    if (!cacheable) {
        if (!through || nodelay()) {
            Cache_noeffect_store(client, axd, bytes, CACHE_OP_STORE);
            return CACHE_DONE;
        }
        retry([&] { return NCU_recv_store(top, axd, bytes); });
        return CACHE_DONE;
    }
    if (!through) {
        Cache_noeffect_store(client, axd, bytes, op);
        return CACHE_DONE;
    }
    if (nodelay()) {
        bool conditional = op == CACHE_OP_STORE && reservation_access(axd);
        Cache_nodelay_l1_store(top, axd->ea, axd->pa, (uint32_t)axd->size, op, 0, conditional);
        // The functional reservation already decided the store-conditional: its bytes are stored
        // whatever the untimed L2 reservation says.
        if (bytes && op == CACHE_OP_STORE)
            Cache_write_to_mem(top, axd->ea, axd->pa, (uint32_t)axd->size, bytes);
        // The untimed update above receives no data, so the zeroing of the block is a separate
        // store, told by the operation code rather than by bytes.
        if (op == CACHE_OP_DCBZ) Cache_noeffect_store(client, axd, nullptr, CACHE_OP_DCBZ);
        return CACHE_DONE;
    }
    int answer;
    // Zero means not now and is offered again, a negative answer is a refusal reported as status
    // 5, and a positive one is acceptance. The wait goes through the L1's own retry call instead
    // of the common retry loop.
    while (!(answer = L1Cache_do_store(top, axd, bytes, op)))
        L1Cache_retry_store_later(top, axd, reissue_delay());
    if (answer < 0) return CACHE_STORE_REFUSED;
    if (mimic_dataless && bytes) Cache_noeffect_store(client, axd, bytes, op);
    return CACHE_DONE;
}

// Has no through argument: PA_Read_inst_Cached calls it only inside a job. Outside memory the word
// is read directly in the timed mode too.
uint32_t LSU_send_inst_load(MemoryClient *client, AXD *axd, uint8_t *buffer)
{
    cache_access_count++;
    CachesTop *top = client ? client->caches : nullptr;
    if (!top || !inside_memory(client, axd)) return device_read(client, axd, buffer);
    IOPDesc *iop = iop_of(axd);
    ThreadState *thread = top->thread_state;
    if (axd->wimg & AXD_WIMG_I) {
        if (nodelay()) {
            Cache_noeffect_load(client, axd, buffer, CACHE_OP_LOAD);
            return CACHE_DONE;
        }
        if (core_owned(iop)) return CACHE_LEFT_TO_CORE;
        retry([&] { return NCU_recv_load(thread, axd, buffer); });
        return CACHE_DONE;
    }
    if (nodelay()) {
        ICache_nodelay_load(top, axd->ea, axd->pa, (uint32_t)axd->size, buffer);
        return CACHE_DONE;
    }
    // The lookup comes before the ownership test, so a fetch that hits is finished here and only a
    // miss returns status 7.
    if (ICache_do_load(top, axd, buffer)) return CACHE_DONE;
    if (core_owned(iop)) return CACHE_LEFT_TO_CORE;
    retry([&] { return ICache_handle_miss(top, axd, buffer, 1); });
    return CACHE_DONE;
}

// ---- data reads and writes ----

uint32_t Cache_PA_Read_Memory_Data(MemoryClient *client, AXD *axd, uint64_t *value, int effects, int timed)
{
    // The result travels in one 64-bit value, so a size outside 1 to 8 cannot be represented.
    if (axd->size > 8 || axd->size <= 0) sim_panic("Cache_PA_Read_Memory_Data: size %d", axd->size);
    // An access without side effects (a probe, a command) never disturbs the model.
    int through = in_job() && effects && (mode_of(client) > MODE_SIMPLE || timed);
    // Without a cache configuration the block is 64 bytes, given by mask 63.
    const CacheConfig *config = config_of(client);
    const bool reservation = reservation_access(axd);
    uint32_t mask = access_block(axd, config ? config->read_align_mask : 63, reservation);
    // The mask covers at least the access's natural alignment, so an aligned reserve access cannot
    // reach this panic. One of 8 bytes at 0x3C would, with mask 63.
    if (reservation && crosses(axd, mask)) sim_panic("Cache_top: LARX cannot cross line boundary.");
    uint8_t bytes[8] = {};
    // Each piece fills its own place in the byte array, so the value comes out the same whether or
    // not the access was split.
    uint32_t status = split(client, axd, mask, 3, [&](AXD *piece, uint32_t offset) {
        return LSU_send_load(client, piece, bytes + offset, through);
    });
    // The caller's value is left untouched on a failure and also when the load is left to the
    // core. For size 2, bytes 0x12 0x34 give 0x1234.
    if (status == CACHE_DONE) *value = Cache_big_endian(bytes, (uint32_t)axd->size);
    return status;
}

uint32_t Cache_PA_Write_Memory_Reg(MemoryClient *client, AXD *axd, uint64_t value, int timed)
{
    // A store has no hand-over status on this road, so a core-owned instruction must not arrive
    // here.
    if (core_owned(iop_of(axd))) sim_panic("PA_Write: write with async_iop = 1.");
    if (axd->size > 8 || axd->size <= 0) sim_panic("Cache_PA_Write_Memory_Reg: size %d", axd->size);
    uint8_t bytes[8];
    // The value is laid out in guest byte order once, before the split, so that each piece can
    // take its bytes by offset alone.
    Cache_put_big_endian(bytes, (uint32_t)axd->size, value);
    int through = in_job() && (mode_of(client) > MODE_SIMPLE || timed);
    const CacheConfig *config = config_of(client);
    const bool reservation = reservation_access(axd);
    uint32_t mask = access_block(axd, config ? config->write_align_mask : 63, reservation);
    if (reservation && crosses(axd, mask)) sim_panic("Cache_top: STCX cannot cross line boundary.");
    return split(client, axd, mask, 5, [&](AXD *piece, uint32_t offset) {
        return LSU_send_store(client, piece, bytes + offset, through);
    });
}

uint32_t PA_Read_inst_Cached(MemoryClient *client, AXD *axd, uint32_t *word)
{
    // Works on a copy because the size is forced to one 4-byte instruction word; the caller's
    // record keeps its own size and address.
    AXD fetch = *axd;
    fetch.size = 4;
    uint8_t bytes[4] = {};
    uint32_t status;
    if (in_job())
        status = LSU_send_inst_load(client, &fetch, bytes);
    else
        status = device_read(client, &fetch, bytes);
    if (status == CACHE_DONE) *word = (uint32_t)Cache_big_endian(bytes, 4);
    return status;
}

// ---- page-table entries ----

uint32_t PA_Read_pte_Cached(MemoryClient *client, AXD *axd, uint64_t *values, int timed)
{
    uint32_t size = axd->size > 0 ? (uint32_t)axd->size : 0;
    uint8_t buffer[128] = {};
    if (size > sizeof buffer) size = sizeof buffer;
    CachesTop *top = client ? client->caches : nullptr;
    // The modelled road needs a cache hierarchy, a running job, a timed request and an address
    // inside memory. Lacking one of them, the entries are read directly and no cache state
    // changes.
    if (!top || !in_job() || !timed || !inside_memory(client, axd)) {
        if (!inside_memory(client, axd)) {
            if (device_read(client, axd, buffer) != CACHE_DONE) return CACHE_FAILED;
        } else {
            Cache_noeffect_load(client, axd, buffer, CACHE_OP_LOAD);
        }
    } else if (nodelay()) {
        L1Cache_nodelay_load(top, axd->ea, axd->pa, size, buffer, CACHE_OP_LOAD, 0);
    } else {
        // The unit answers 1 only when the load is complete, so the buffer can be decoded right
        // after the wait.
        retry([&] { return Cache_recv_pte_load(top, axd, buffer); });
    }
    // Each entry is 8 bytes, so a 128-byte read fills 16 values. Trailing bytes short of a full
    // entry are not delivered.
    for (uint32_t i = 0; i < size / 8; i++)
        values[i] = Cache_big_endian(buffer + 8 * i, 8);
    return CACHE_DONE;
}

uint32_t PA_Write_pte_Cached(MemoryClient *client, AXD *axd, uint64_t value, int timed)
{
    uint8_t bytes[8];
    uint32_t size = axd->size > 0 && axd->size <= 8 ? (uint32_t)axd->size : 8;
    Cache_put_big_endian(bytes, size, value);
    CachesTop *top = client ? client->caches : nullptr;
    if (!top || !in_job() || !timed || !inside_memory(client, axd)) {
        // A device's failure status is passed back to the caller; the roads inside memory end in
        // CACHE_DONE.
        if (!inside_memory(client, axd)) return device_write(client, axd, bytes);
        Cache_noeffect_store(client, axd, bytes, CACHE_OP_STORE);
    } else if (nodelay()) {
        L1Cache_nodelay_store(top, axd->ea, axd->pa, size, bytes, CACHE_OP_STORE, 0);
    } else {
        retry([&] { return Cache_recv_pte_store(top, axd, bytes); });
    }
    return CACHE_DONE;
}

// ---- cache management ----

namespace
{

// The store road of a cache operation: no data.
int cache_operation(MemoryClient *client, AXD *axd, uint32_t op)
{
    IOPDesc *iop = iop_of(axd);
    // The hand-over comes before the sender, so a core-owned operation is not counted as an access
    // here.
    if (core_owned(iop)) return (int)leave_to_core(iop, op, CACHE_LEFT_TO_CORE);
    return (int)LSU_send_store(client, axd, nullptr, in_job(), op);
}

} // namespace

// Above simple mode the block is zeroed through the store sender. In simple mode there is no model
// to inform, and host memory is cleared directly.
int Cache_dcbz(MemoryClient *client, AXD *axd)
{
    if (mode_of(client) > MODE_SIMPLE) return cache_operation(client, axd, CACHE_OP_DCBZ);
    GenericMachine *machine = machine_of(client);
    // The block size must be a power of two, since it is used as a mask; 128 is taken when the
    // machine gives none. With 128, address 0x12C4 is rounded down to 0x1280.
    uint32_t block = machine && machine->cache_block_size ? (uint32_t)machine->cache_block_size : 128;
    // A block that is not inside memory is skipped, and the operation still returns 0.
    if (uint8_t *host = Cache_memory_host(machine, axd->pa & ~(uint64_t)(block - 1), block))
        memset(host, 0, block);
    return 0;
}

int Cache_dcbf(MemoryClient *client, AXD *axd)
{
    return mode_of(client) > MODE_SIMPLE ? cache_operation(client, axd, CACHE_OP_DCBF) : 0;
}

// Sends the DCBF code, so the units see dcbi and dcbf as the same operation.
int Cache_dcbi(MemoryClient *client, AXD *axd)
{
    return mode_of(client) > MODE_SIMPLE ? cache_operation(client, axd, CACHE_OP_DCBF) : 0;
}

int Cache_dcbst(MemoryClient *client, AXD *axd)
{
    return mode_of(client) > MODE_SIMPLE ? cache_operation(client, axd, CACHE_OP_DCBST) : 0;
}

namespace
{

// The load is sent before ownership is looked at, because a touch that hits is finished at once.
// The core's record then gets 7 for a miss left to it or 0 for a finished touch. With no buffer
// the sender cannot return a failure, so a hint never fails its instruction.
int touch(MemoryClient *client, AXD *axd, uint32_t op)
{
    if (mode_of(client) <= MODE_SIMPLE) return 0;
    IOPDesc *iop = iop_of(axd);
    uint32_t status = LSU_send_load(client, axd, nullptr, in_job(), op);
    if (core_owned(iop))
        leave_to_core(iop, op, status == CACHE_LEFT_TO_CORE ? (uint32_t)CACHE_LEFT_TO_CORE : 0u);
    return status == CACHE_LEFT_TO_CORE ? (int)CACHE_LEFT_TO_CORE : 0;
}

// The non-cacheable unit's special-operation entry.
int special(MemoryClient *client, AXD *axd, IOPDesc *iop, uint32_t op)
{
    // Returns 0 on each road; a core-owned operation is told apart only by the 7 in its pending
    // record.
    if (mode_of(client) <= MODE_SIMPLE) return 0;
    if (core_owned(iop)) {
        leave_to_core(iop, op, CACHE_LEFT_TO_CORE);
        return 0;
    }
    cache_access_count++;
    CachesTop *top = client ? client->caches : nullptr;
    // Untimed runs and calls outside a job end here, after the access has been counted.
    if (nodelay() || !top || !in_job()) return 0;
    retry([&] { return NCU_recv_special_op(top, axd, iop, op); });
    return 0;
}

int memory_side(MemoryClient *client, IOPDesc *iop, uint64_t ea, uint64_t pa, uint8_t *data, uint32_t size,
                uint32_t op)
{
    // Unlike special, there is no test for simple mode, so the core's record is written in that
    // mode too.
    if (core_owned(iop)) {
        leave_to_core(iop, op, CACHE_LEFT_TO_CORE);
        return 0;
    }
    cache_access_count++;
    CachesTop *top = client ? client->caches : nullptr;
    if (nodelay()) {
        sim_warning(1, "Don't use NMP/AMO ops when caches aren't in full mode.");
        return 0;
    }
    if (!top || !in_job()) return 0;
    retry([&] { return NCU_recv_mem_op(top, iop, ea, pa, data, size, op); });
    return 0;
}

} // namespace

int Cache_dcbt(MemoryClient *client, AXD *axd)
{
    return touch(client, axd, CACHE_OP_DCBT);
}

int Cache_dcbtst(MemoryClient *client, AXD *axd)
{
    return touch(client, axd, CACHE_OP_DCBTST);
}

int Cache_sync(MemoryClient *client, IOPDesc *iop)
{
    return special(client, nullptr, iop, CACHE_OP_SYNC);
}

int Cache_lwsync(MemoryClient *client, IOPDesc *iop)
{
    return special(client, nullptr, iop, CACHE_OP_LWSYNC);
}

int Cache_ptesync(MemoryClient *client, IOPDesc *iop)
{
    return special(client, nullptr, iop, CACHE_OP_PTESYN);
}

int Cache_eieio(MemoryClient *client, IOPDesc *iop)
{
    return special(client, nullptr, iop, CACHE_OP_EIEIO);
}

int Cache_tlbi(MemoryClient *client, AXD *axd)
{
    return special(client, axd, iop_of(axd), CACHE_OP_TLBIE);
}

int Cache_tlbia(MemoryClient *client, AXD *axd)
{
    return special(client, axd, iop_of(axd), CACHE_OP_TLBIA);
}

int Cache_icbi(MemoryClient *client, AXD *axd)
{
    return special(client, axd, iop_of(axd), CACHE_OP_ICBI);
}

int Cache_isync(void *, IOPDesc *iop, int)
{
    // The record gets result 0, not 7, so the core is not told to finish anything for it.
    if (core_owned(iop)) leave_to_core(iop, CACHE_OP_SYNC, 0);
    return 0;
}

int Cache_hph_op(MemoryClient *client, IOPDesc *iop, uint64_t ea, uint64_t pa, uint8_t *data, uint32_t size)
{
    // Checked before the hand-over, so an invalid address stops the run whether or not the core
    // owns the instruction.
    if (!VALID_SYSTEM_PA_ADDRESS(machine_of(client), pa))
        sim_panic("Received an AMO OP for an invalid pa 0x%016lX", (unsigned long)pa);
    return memory_side(client, iop, ea, pa, data, size, CACHE_OP_AMO);
}

int Cache_nmp_op(MemoryClient *client, IOPDesc *iop, uint64_t ea, uint64_t pa, uint8_t *data, uint32_t size)
{
    return memory_side(client, iop, ea, pa, data, size, CACHE_OP_NMP);
}

// ---- queries and areas ----

uint64_t Cache_get_last_ea(ThreadState *thread, int which)
{
    // Selector 0 is the instruction cache, 1 the L1 and 2 the L2. A result of 0 also stands for a
    // missing cache or an unknown selector.
    CachesTop *top = thread && thread->memory_client ? thread->memory_client->caches : nullptr;
    if (!top) return 0;
    switch (which) {
    case 0:
        return top->icache ? top->icache->stats.last_ea : 0;
    case 1:
        return top->l1 ? top->l1->stats.last_ea : 0;
    case 2:
        return top->l2 ? top->l2->stats.last_ea : 0;
    default:
        return 0;
    }
}

namespace
{

// New areas go to the front, so a search meets the latest first. The list owns the record until
// Cache_free_memory_areas releases it.
void push_area(MemoryArea **list, uint64_t start, uint64_t end)
{
    MemoryArea *area = QUARN_ZALLOC(1, MemoryArea);
    area->start = start;
    area->end = end;
    area->next = *list;
    *list = area;
}

void free_list(MemoryArea **list)
{
    // The head moves on before its record is freed, and the list ends null, so it can be filled or
    // freed again.
    while (MemoryArea *area = *list) {
        *list = area->next;
        QUARN_FREE(area);
    }
}

} // namespace

// Grows a neighbouring area where possible, to keep the list short. With [0x1000000, 0x2000000)
// recorded, adding 0x1000000 bytes at 0x2000000 moves its end to 0x3000000. Two recorded areas
// that come to touch each other stay separate, which does not change a look-up.
void Cache_set_PA_hugepage(uint64_t address, uint64_t length)
{
    uint64_t end = address + length;
    for (MemoryArea *area = PAhugePageAreas; area; area = area->next) {
        if (end == area->start) {
            area->start = address;
            return;
        }
        if (address == area->end) {
            area->end = end;
            return;
        }
        // Recording the same range twice ends here without a second entry.
        if (address >= area->start && address < area->end) return;
    }
    push_area(&PAhugePageAreas, address, end);
}

int Cache_is_PA_huge_page(uint64_t address)
{
    return Cache_search_memory_areas(PAhugePageAreas, address);
}

int Cache_search_memory_areas(const MemoryArea *list, uint64_t address)
{
    // The end is exclusive: an address equal to an area's end does not match that area.
    for (; list; list = list->next)
        if (list->start <= address && address < list->end) return 1;
    return 0;
}

void Cache_set_locality(MemoryClient *, uint64_t address, uint64_t length, uint64_t flags)
{
    // Hints are not merged as huge pages are, so repeated calls add repeated entries. Flag 1 means
    // good reuse and 0 no reuse; other values are warned about and dropped.
    if (flags == 1)
        push_area(&goodReuseMemoryAreas, address, address + length);
    else if (flags == 0)
        push_area(&noReuseMemoryAreas, address, address + length);
    else
        sim_warning(1, "Cache_set_locality: flags (r6) was not 0 or 1");
}

void Cache_print_hugepages(const MemoryArea *list)
{
    for (; list; list = list->next)
        SIM_PRINT("Hugepage: pa=0x%016lX, len=0x%016lX\n", (unsigned long)list->start,
                  (unsigned long)(list->end - list->start));
}

void Cache_free_memory_areas(void)
{
    free_list(&PAhugePageAreas);
    free_list(&goodReuseMemoryAreas);
    free_list(&noReuseMemoryAreas);
}

uint16_t cacheGlobalConfig_ICache_Line_Size(void)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    // Takes the first L1's instruction cache as the answer for all. The array and its count are
    // tested before element 0 is read, and 128 is the answer when nothing is configured.
    if (g.ic_configs && g.num_l1s && g.ic_configs[0]) return g.ic_configs[0]->core.line_size;
    return 128;
}
