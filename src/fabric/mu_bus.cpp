// The memory unit's face to the bus: its snoop, combined-response, data and data-sent handlers,
// the cache-to-controller snoop, the classification of bus requests, request creation and the
// command list with its conflict records.
#include <cstring>
#include <initializer_list>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/hooks/cache_globals.h"
#include "fabric/mcache.h"
#include "fabric/memory_unit.h"
#include "fabric/mu_directory.h"
#include "fabric/mu_xlate.h"
#include "kernel/delay.h"
#include "processor/records/generic_machine.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

namespace
{

constexpr uint64_t TF_PREDICT = 1ull << 0;
// This bit and the next form a handshake for writes: data and combined response can come in either
// order, and whichever comes second finds the other's bit set and starts the request.
constexpr uint64_t TF_WRITE_ACCEPTED = 1ull << 12;
constexpr uint64_t TF_DATA_ARRIVED = 1ull << 13;
constexpr uint64_t TF_HOME = 1ull << 34;
constexpr uint64_t TF_DIR_CHECK = 3ull << 1;        // the directory must check the block
constexpr uint64_t TF_DIR_HELD = 1ull << 3;         // set here: the directory holds the block
constexpr uint64_t TF_PREF_FOR_MCACHE = 1ull << 30; // a prefetch injection for the memory-side cache

void sample(ST_OCCUPANCY *o, int32_t value)
{
    // The first sample sets both bounds, so a zeroed record does not pin the minimum at 0.
    if (o->samples == 0 || value > o->maximum) o->maximum = value;
    if (o->samples == 0 || value < o->minimum) o->minimum = value;
    o->samples++;
    o->sum += (uint64_t)value;
}

bool is_claim(const BusTrans *t)
{
    return t->breq == BREQ_DCLAIM || t->breq == BREQ_DCLAIMZ;
}

// Evaluated at the snoop to create a request early and again at the combined response to learn
// whether one was created. Both calls must give the same answer, so nothing it reads may change in
// between.
bool early_start(const MuModel *mu, const BusTrans *t, uint16_t type)
{
    const MuConfig *c = mu->config;
    if (c->dummy || is_claim(t)) return false;
    if (type == MU_READ)
        return c->read_early_start == MU_EARLY_ALWAYS ||
               (c->read_early_start != MU_EARLY_NEVER && (t->flags & TF_PREDICT));
    return type == MU_RMW && c->snoop_start_rmw;
}

// The data of a write-direction request: a copy of the transaction's bytes, or the descriptor
// of an atomic operation.
void take_data(MuTrans *m, const BusTrans *t)
{
    if (m->amo) {
        // The descriptor is copied even when the caches run without data, because the operation
        // itself is encoded in it.
        std::memcpy(m->amo_desc, t->data, sizeof m->amo_desc);
        m->has_desc = 1;
    } else if (!l2cache_dataless) {
        // The size was limited to one block when the request was created, so the copy fits the
        // block that follows the pool element.
        std::memcpy(m->data, t->data, m->size);
    }
}

MuTrans *create_request(MuModel *mu, BusTrans *t, uint16_t type)
{
    const MuConfig *c = mu->config;
    MuTrans *m = MU_trans_new(mu);
    m->type = type;
    m->source = MU_SRC_BUS;
    // A transaction without a size stands for a full block, and a larger one is cut to a block.
    m->size = t->size ? t->size : (uint16_t)c->block_size;
    if (m->size > c->block_size) m->size = (uint16_t)c->block_size;
    m->amo = t->breq == BREQ_AMO_OP;
    m->xlate_state = c->do_sw_xlate ? 1 : 0;
    m->origin = t;
    m->data_ptr = t->data;
    if (type == MU_READ) {
        // Reads are aligned down to their size, so 0x1234 with size 128 becomes 0x1200; other
        // types keep the exact address because their data belongs there.
        m->address = t->addr & ~(uint64_t)(m->size - 1);
    } else {
        m->address = t->addr;
        // If the data is not here yet, MU_process_data copies it when the last part arrives.
        if (t->flags & TF_DATA_ARRIVED) take_data(m, t);
    }
    m->created = tsim_now();
    m->ready_tick = MU_round_up(m->created + c->enqueue_cycles, c->unit_tick);
    return m;
}

// Where a created request goes next: the memory-side cache (a prefetch injection for it excepted),
// else the translation unit when it needs translation, else `fifo` (the combined-response FIFO,
// or the reflect FIFO for an early start).
void send_on(MuModel *mu, MuTrans *m, void (*fifo)(MuModel *, MuTrans *) = MU_cresp_fifo_add)
{
    // The origin is a bus transaction only for source Bus, so it is not interpreted for other
    // sources.
    const BusTrans *t = m->source == MU_SRC_BUS ? static_cast<const BusTrans *>(m->origin) : nullptr;
    const bool injection = t && t->breq == BREQ_PREF_INJECT && (t->flags & TF_PREF_FOR_MCACHE);
    // A read-modify-write started before its data arrived ("cresp_start_rmw") merges its data at
    // memory; it does not pass through the cache.
    const bool unready_rmw = m->type == MU_RMW && !m->ready;
    if (mu->mcache && !injection && !unready_rmw) {
        // The direction is set by MU_cmd_list_add, which must therefore run first. A
        // read-modify-write has direction 0 and enters the cache as a read.
        if (m->direction == 0)
            MCache_recv_read(mu->mcache, m);
        else
            MCache_recv_write(mu->mcache, m);
        return;
    }
    if (mu->xlate && m->xlate_state == 1) {
        MU_xlate_start(mu, m);
        return;
    }
    fifo(mu, m);
}

// The block of a request's address in the block hash.
uint64_t hash_key(const MuModel *mu, uint64_t address)
{
    // Insertions, searches and deletions must all use this key or entries would not be found
    // again. With a block shift of 7, local address 0x1280 gives key 0x25.
    return MU_local_address(mu->config, address) >> mu->config->block_shift;
}

} // namespace

MuTrans *MU_trans_new(MuModel *mu)
{
    MuTrans *m = static_cast<MuTrans *>(FastMalloc_Get(mu->trans_pool));
    // Pool elements are reused, so old state is cleared, but only the record itself: the data
    // block behind it keeps stale bytes until take_data fills it.
    std::memset(m, 0, sizeof *m);
    // Zero would name the read queue, so a request in no queue needs -1.
    m->queue = -1;
    return m;
}

void MU_release_bus_trans(BusTrans *trans)
{
    Bus_release_trans(trans);
}

int MU_is_home(const MuModel *mu, uint64_t address)
{
    // With no machine or a zero mask, the address is compared unmasked.
    const uint64_t mask =
        mu->machine && mu->machine->memory_address_mask ? mu->machine->memory_address_mask : ~0ull;
    const uint64_t a = address & mask;
    // Being inside the inclusive range is not enough: units can share a range, and the
    // configuration's address selection picks the one that answers.
    return a >= mu->first && a <= mu->last && MU_address_selects(mu->config, a, mu->unit_id);
}

// The type decides which counter a slot is taken from and given back to, so the snoop and the
// combined response of one transaction must classify it alike.
uint16_t MU_classify(const MuModel *mu, const BusTrans *t)
{
    if (t->breq == BREQ_CASTOUT) {
        // The castout kind sits in flag bits 4 to 7, so flags of 0x30 give kind 3; the kinds
        // listed are not taken as memory requests.
        uint32_t kind = (uint32_t)(t->flags >> 4) & 0xF;
        if (kind == 3 || kind == 4 || kind == 5 || kind == 6 || kind == 10) return MU_NOT_MEM;
    }
    uint16_t type = t->breq < sizeof btype2mtype ? btype2mtype[t->breq] : (uint16_t)MU_NOT_MEM;
    // A read-modify-write covering at least a whole burst has no old bytes to merge and becomes a
    // plain write: with 64-byte bursts, size 64 is a write and size 8 is not.
    if (type == MU_RMW && t->size >= mu->config->burst_bytes) type = MU_WRITE;
    return type;
}

void MU_set_location(MuModel *mu, MuTrans *m)
{
    const MuConfig *c = mu->config;
    MuLocation l = MU_decode(c, m->address);
    m->local = l.local;
    m->channel = l.channel;
    m->array = l.array;
    m->rank = l.rank;
    m->port = l.port;
    m->bank = l.bank;
    m->row = l.row;
    m->channel_latency = MU_channel_latency(c, l.array);
    // The rank's banks are created on first use, so this must happen before anything looks up the
    // request's bank.
    MU_rank_populate(MU_rank_of(mu, m));
}

void MU_set_channel_time(MuModel *mu, MuTrans *m)
{
    const MuConfig *c = mu->config;
    // The size is rounded up to whole channel accesses: 100 bytes with a minimum of 32 take (100 +
    // 31) / 32 = 4 units. A minimum of 0 counts as one unit.
    const uint64_t units =
        c->channel_min_access ? (m->size + c->channel_min_access - 1u) / c->channel_min_access : 1;
    if (m->direction) {
        m->channel_time = units * c->pin_wr_cycles;
        m->frame_bits = (uint32_t)(units * c->write_data_bits + c->write_header_bits);
    } else {
        m->channel_time = units * c->pin_rd_cycles;
    }
}

// Reserves room for a request without creating it. Each success must be paired with
// MU_cmd_list_cancel, or with MU_cmd_list_add and a later MU_cmd_list_delete, or the counts stay
// raised and later requests are refused.
int MU_cmd_list_alloc(MuModel *mu, uint64_t address, uint16_t type)
{
    if (type >= 4) return 0;
    if (mu->type_count[type] >= mu->type_limit[type]) return 0;
    if (type != MU_DATALESS && mu->requests >= mu->max_requests) return 0;
    // The hash comes after the limit checks and before the counters, so a refusal at any point
    // leaves no count to undo.
    if (mu->hash) {
        const int mode = type == MU_WRITE ? (mu->config->write_retry_read ? 2 : 0) : 1;
        if (!MU_hash_insert(mu->hash, hash_key(mu, address), mode, tsim_now())) return 0;
    }
    mu->type_count[type]++;
    if (type != MU_DATALESS) mu->requests++;
    return 1;
}

void MU_cmd_list_cancel(MuModel *mu, uint64_t address, uint16_t type)
{
    if (type >= 4) return;
    // The counters stop at 0 instead of wrapping, since a wrapped count would block all later
    // requests of the type.
    if (mu->type_count[type]) mu->type_count[type]--;
    if (type == MU_DATALESS) return;
    if (mu->requests) mu->requests--;
    // Writes inserted with mode 0 have no hash entry to remove here, and they are left out of the
    // cancel statistics too.
    if (type == MU_WRITE && !mu->config->write_retry_read) return;
    const uint64_t now = tsim_now();
    const uint64_t tick = mu->hash ? MU_hash_delete(mu->hash, hash_key(mu, address)) : now;
    mu->stats.cancels[type]++;
    // A tick later than now counts as zero time, so the sum cannot go down.
    mu->stats.cancel_time[type] += (int64_t)(now - (tick <= now ? tick : now));
}

void MU_cmd_list_add(MuModel *mu, MuTrans *m)
{
    MuStats &s = mu->stats;
    const uint64_t now = tsim_now();
    m->queue_tick = now;
    if (mu->hash) {
        const uint64_t key = hash_key(mu, m->address);
        // With write_retry_read a write's hash entry lasts only from the snoop to this point,
        // which is why MU_cmd_list_delete skips the hash for writes.
        m->queue_tick = m->type == MU_WRITE && mu->config->write_retry_read
                            ? MU_hash_delete(mu->hash, key)
                            : MU_hash_search_scycle(mu->hash, key);
    }
    s.requests++;
    sample(&s.cmdlist, (int32_t)mu->requests);
    if (m->type < 3) sample(&s.cl_type[m->type], (int32_t)mu->type_count[m->type]);
    MuStat &st = s.st[m->source][m->type];
    st.count++;
    st.to_cmdlist += (int64_t)(m->ready_tick > m->queue_tick ? m->ready_tick - m->queue_tick : 0);
    m->in_service = 0;
    // Readiness is cleared here, so callers must set it after this call, as start_request does.
    m->ready = 0;
    m->slot_held = 1;
    m->priority = MU_PRI_ENTRY;
    if (mu->hash && MU_hash_search_hits(mu->hash, hash_key(mu, m->address))) m->priority |= MU_PRI_HASH;
    // Writes and dataless requests start with their channel transfer outstanding, while reads and
    // read-modify-writes begin as DRAM reads.
    if (m->type == MU_WRITE || m->type == MU_DATALESS) {
        m->direction = 1;
        m->channel_data = 0;
        MU_set_channel_time(mu, m);
        s.write_pin_cycles += (int64_t)m->channel_time;
    } else {
        m->direction = 0;
        m->channel_data = 1;
        m->dram_done = 0;
        MU_set_channel_time(mu, m);
    }
    MU_set_location(mu, m);
    // Records every older request whose bytes overlap, newest first. This must run before the
    // request is linked, or it would find itself. A request at 0x100 of size 0x80 conflicts with
    // one at 0x140 but not with one at 0x180; two reads do not conflict.
    for (MuTrans *o = mu->newest; o; o = o->older) {
        if (o->address >= m->address + m->size || m->address >= o->address + o->size) continue;
        if (m->type == MU_READ && o->type == MU_READ) continue;
        MuConflict *r = static_cast<MuConflict *>(FastMalloc_Get(mu->conflict_pool));
        r->older = o;
        // Freeing a request zeroes its created tick, so this copy stops matching once the older
        // request is gone, except for one created at tick 0, where the released mark is needed.
        r->created = o->created;
        r->next = nullptr;
        r->prev = m->conflicts_tail;
        if (m->conflicts_tail)
            m->conflicts_tail->next = r;
        else
            m->conflicts = r;
        m->conflicts_tail = r;
        s.addr_conflicts++;
    }
    m->older = mu->newest;
    m->newer = nullptr;
    if (mu->newest)
        mu->newest->newer = m;
    else
        mu->oldest = m;
    mu->newest = m;
}

void MU_trans_free(MuModel *mu, MuTrans *m)
{
    if (m->released) {
        sim_warning(2, "MU: Releasing a released mu trans");
        return;
    }
    m->created = 0;
    m->released = 1;
    for (MuConflict *r = m->conflicts; r;) {
        // The link is read before the record goes back to the pool, where it may be reused.
        MuConflict *next = r->next;
        FastMalloc_Put(mu->conflict_pool, r);
        r = next;
    }
    m->conflicts = m->conflicts_tail = nullptr;
    FastMalloc_Put(mu->trans_pool, m);
}

void MU_cmd_list_delete(MuModel *mu, MuTrans *m)
{
    // Checked before the counters are touched, since a second deletion would lower them twice.
    if (m->released) {
        sim_warning(2, "MU: Releasing a released mu trans");
        return;
    }
    if (m->type != MU_DATALESS && mu->requests) mu->requests--;
    // The type slot can be given back before the request ends; slot_held tells whether it still
    // has to be done here.
    if (m->slot_held && m->type < 4 && mu->type_count[m->type]) mu->type_count[m->type]--;
    // The tenure must be taken before MU_trans_free clears the created tick.
    mu->stats.st[m->source][m->type].cmdlist_tenure += (int64_t)(tsim_now() - m->created);
    if (mu->hash && m->type != MU_WRITE) MU_hash_delete(mu->hash, hash_key(mu, m->address));
    // The list ends move only if they really point at this request, so one that is not linked
    // leaves them alone.
    if (m->older)
        m->older->newer = m->newer;
    else if (mu->oldest == m)
        mu->oldest = m->newer;
    if (m->newer)
        m->newer->older = m->older;
    else if (mu->newest == m)
        mu->newest = m->older;
    m->older = m->newer = nullptr;
    MU_trans_free(mu, m);
}

MuTrans *MU_cmd_list_search_by_srcptr(MuModel *mu, void *origin)
{
    // The search starts at the newest request, so the latest one created for a transaction is
    // found first.
    for (MuTrans *m = mu->newest; m; m = m->older)
        if (m->origin == origin) return m;
    return nullptr;
}

void MU_process_snoop(void *unit, BusTrans *t)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    uint32_t resp = RESP_NULL;
    const uint16_t type = MU_classify(mu, t);
    if (MU_is_home(mu, t->addr) && type != MU_NOT_MEM) {
        t->flags |= TF_HOME;
        const MuConfig *c = mu->config;
        const bool held = c->has_directory && mu->directory && (t->flags & TF_DIR_CHECK) &&
                          MU_dir_check(mu->directory, t->addr);
        if (held) t->flags |= TF_DIR_HELD;
        // The cache and the directory are asked before a slot is reserved, so their retries leave
        // nothing to cancel.
        if (mu->mcache && !MCache_do_snoop(mu->mcache, t, MU_local_address(c, t->addr))) {
            resp = RESP_RTY_LPC;
        } else if (held && c->directory_snooped) {
            resp = RESP_RTY_GEN;
        } else if (t->breq == BREQ_CASTOUT && t->size == 0) {
            if (mu->directory) MU_dir_set(mu->directory, t->addr, 1);
            resp = RESP_NULL;
        } else if (!MU_cmd_list_alloc(mu, t->addr, type)) {
            resp = RESP_RTY_LPC;
            mu->stats.lcp_retries++;
        } else {
            resp = RESP_LPC_ACK;
            // The request starts before the outcome on the bus is known. MU_process_cresp later
            // confirms it if this unit wins and squashes it otherwise.
            if (early_start(mu, t, type)) {
                MuTrans *m = create_request(mu, t, type);
                mu->stats.early_starts++;
                MU_cmd_list_add(mu, m);
                send_on(mu, m, MU_reflect_fifo_add);
            }
        }
    }
    BusTrans_resp(t, mu->bus, mu->agent_index) = resp;
}

// A created request after the combined response (or the cache-to-controller snoop).
static void start_request(MuModel *mu, BusTrans *t, uint16_t type)
{
    const MuConfig *c = mu->config;
    // Dummy mode keeps no command list, so the slot from the snoop is returned at once. A write
    // still lacking its data is only marked accepted, and MU_process_data starts it.
    if (c->dummy) {
        if (type == MU_READ)
            MU_start_dummy_read(mu, t);
        else if (t->flags & TF_DATA_ARRIVED)
            MU_start_dummy_write(mu, t);
        else
            t->flags |= TF_WRITE_ACCEPTED;
        MU_cmd_list_cancel(mu, t->addr, type);
        return;
    }
    // No data moves to or from memory for these, so the reserved slot is simply returned.
    if (type == MU_DATALESS || is_claim(t)) {
        MU_cmd_list_cancel(mu, t->addr, type);
        return;
    }
    MuTrans *m = create_request(mu, t, type);
    MU_cmd_list_add(mu, m);
    if (type == MU_READ) {
        m->ready = 1;
        send_on(mu, m);
        return;
    }
    // From here on MU_process_data expects to find this request in the command list.
    t->flags |= TF_WRITE_ACCEPTED;
    if (t->flags & TF_DATA_ARRIVED) m->ready = 1;
    // A request still waiting for data stays in the list, and MU_process_data sends it on. With
    // cresp_start_rmw a read-modify-write goes ahead, so its old data can be read meanwhile.
    if (m->ready || (type == MU_RMW && c->cresp_start_rmw)) send_on(mu, m);
}

void MU_process_cresp(void *unit, BusTrans *t)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    BusModel *bus = mu->bus;
    // The unit's own transactions come back here too; nothing was reserved for them, so they are
    // only released.
    if (t->bus == bus && t->agent == mu->agent_index) {
        if (t->breq != BREQ_NMP_NC) sim_warning(2, "MU_process_cresp: Unknown btype %d", (int)t->breq);
        MU_release_bus_trans(t);
        return;
    }
    const uint32_t resp = BusTrans_resp(t, bus, mu->agent_index);
    // Any other answer means the snoop reserved no slot, so there is nothing to start or cancel.
    if (resp != RESP_LPC_ACK) return;
    if (mu->directory && !t->retry) {
        // A copy leaves the pump scope with a read from another scope; an exclusive request from
        // the unit's own scope brings the block back.
        const bool own_scope = BusTrans_pump_domain(t) == bus->pump_domain;
        if (own_scope && (t->breq == BREQ_RWITM || is_claim(t)))
            MU_dir_clear(mu->directory, t->addr);
        else if (!own_scope && (t->breq == BREQ_READ || t->breq == BREQ_READA || t->breq == BREQ_READP))
            MU_dir_set(mu->directory, t->addr, 1);
    }
    const uint16_t type = MU_classify(mu, t);
    const bool winner =
        !t->retry && t->ds_bus == bus->number && t->rec[bus->number].winner == (int16_t)mu->agent_index;
    const bool early = early_start(mu, t, type);
    if (winner) {
        // The request already exists from the snoop; start_request would create a second one for
        // the same transaction.
        if (early) {
            MU_confirm_spec_read(mu, t, type);
            return;
        }
        start_request(mu, t, type);
        return;
    }
    if (early) {
        mu->stats.early_unneeded++;
        MU_squash_spec_read(mu, t, type);
    } else {
        MU_cmd_list_cancel(mu, t->addr, type);
    }
}

void MU_process_data(void *unit, BusTrans *t, uint32_t bytes)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    t->received = (uint16_t)(t->received + bytes);
    if (t->received < t->size) return;
    t->flags |= TF_DATA_ARRIVED;
    // Data that beats the combined response stays in the transaction, and create_request copies it
    // once the write is accepted.
    if (!(t->flags & TF_WRITE_ACCEPTED)) return;
    const MuConfig *c = mu->config;
    if (c->dummy) {
        MU_start_dummy_write(mu, t);
        return;
    }
    MuTrans *m = MU_cmd_list_search_by_srcptr(mu, t);
    if (!m) sim_panic("MU_recv_write_data: no place to put data.");
    uint64_t now = tsim_now();
    // The trailing cycles count from the later of the two times: ready at 500, data at 620 and 16
    // trailing give 636.
    m->ready_tick = (m->ready_tick > now ? m->ready_tick : now) + c->trailing_cycles;
    take_data(m, t);
    m->ready = 1;
    // This request was already sent on without its data, so the data joins it there instead of
    // sending it a second time.
    if (m->type == MU_RMW && c->cresp_start_rmw)
        MU_RMW_data_arrived(mu, m);
    else
        send_on(mu, m);
}

void MU_process_done_notice(void *unit, BusTrans *t)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    // The return is finished first because it still needs the transaction that the next call gives
    // up.
    MU_data_return_done(mu, t);
    MU_release_bus_trans(t);
}

// Does snoop, answer and start in one call for a request sent straight to the controller. The
// caller is held for the configured latency and gets the response back.
uint32_t MU_process_cache2mc_snoop(MuModel *mu, BusTrans *t)
{
    const uint16_t type = MU_classify(mu, t);
    t->flags |= TF_HOME;
    if (!MU_is_home(mu, t->addr)) sim_panic("Wrong MC is selected.");
    uint32_t resp;
    if (type == MU_NOT_MEM) {
        resp = RESP_NULL;
    } else if (mu->directory && MU_dir_check(mu->directory, t->addr)) {
        // A cache may hold the block: the request must be snooped, on the ordinary path.
        t->mem_path = 2;
        resp = RESP_RTY_LPC;
    } else if (mu->mcache && !MCache_do_snoop(mu->mcache, t, MU_local_address(mu->config, t->addr))) {
        resp = RESP_RTY_LPC;
    } else if (MU_cmd_list_alloc(mu, t->addr, type)) {
        resp = RESP_LPC_ACK;
        // The request starts from here without passing MU_process_cresp, so the directory is
        // updated at this point.
        if (mu->directory && (t->breq == BREQ_RWITM || is_claim(t))) MU_dir_clear(mu->directory, t->addr);
    } else {
        resp = RESP_RTY_LPC;
        mu->stats.lcp_retries++;
    }
    BusTrans_resp(t, mu->bus, mu->agent_index) = resp;
    // The slot is already reserved during this wait, so no other request can take it, and the
    // request's created tick falls after the latency.
    current_delay_ticks(mu->config->dc_latency);
    if (resp == RESP_LPC_ACK) start_request(mu, t, type);
    return resp;
}
