// The sentinel that reports transactions that have lived too long, and the one-line dump of a
// transaction.
#include "fabric/bus.h"
#include "fabric/bus_stats.h"
#include "fabric/hooks/cache_globals.h"
#include "kernel/counter.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

namespace
{

// Reports a transaction older than the limit (1,000,000 bus cycles, in 64 bits).
void sentinel_one(void *data, void *object)
{
    BusTrans *trans = static_cast<BusTrans *>(object);
    const BusModel *bus = static_cast<const BusModel *>(data);
    uint64_t cycle = bus->config->one_cycle ? bus->cycle : 0;
    uint64_t now = tsim_now();
    // The age counts from the next cycle boundary: with cycle 10, start 23 becomes 30. An untimed
    // bus has cycle 0 and skips the division.
    uint64_t start = cycle ? (trans->start + cycle - 1) / cycle * cycle : trans->start;
    // The rounded start can lie after now, so the first test keeps the unsigned difference from
    // wrapping.
    if (now > start && now - start > Bus_sentinel_limit(cycle)) {
        sim_warning(2, "%ldt: A bus transaction is over %d cycles old!", (long)now, 1000000);
        Bus_dump_trans(1, trans, 17);
    }
}

} // namespace

void Bus_sentinel(void)
{
    for (BusModel *bus : busArray)
        if (bus) FastMalloc_Dump(bus->busTransPool, sentinel_one, bus);
}

// The low byte of kind selects how the line ends; for 33 the bits above it hold a bus number. Kind
// 33 + 2 * 256 = 545 lists the transactions chained behind this one on bus 2. An unknown kind is
// warned about but still ends the line.
void Bus_dump_trans(int level, BusTrans *trans, int kind)
{
    // A transaction without counters, as Bus_exit_btrans leaves it, reads as 0.
    int cresp_left = trans->cresp_counter ? counter_get(trans->cresp_counter) : 0;
    int done = trans->done_counter ? counter_get(trans->done_counter) : 0;
    Dump_print(level, "<%p>: 0x%016lX/%d %s stime=%ldt src=%d/%d done=%d/%d", (void *)trans,
               (unsigned long)trans->addr, (int)trans->size, ID2Name(breqName, trans->breq), (long)trans->start,
               trans->bus ? (int)trans->bus->number : -1, (int)trans->agent, cresp_left, done);
    // The combined response is printed only once no response is outstanding.
    if (cresp_left == 0) Dump_print(0, " %s/%d", ID2Name(respName, trans->cresp), (int)trans->ds_bus);
    switch (kind & 0xff) {
    case 33: {
        uint32_t on = (uint32_t)kind >> 8;
        // The bus number must be below buses_hub, the length of the rec array.
        if (trans->bus && on < trans->bus->buses_hub && trans->rec[on].conflict_next) {
            Dump_print(0, " paam_next=");
            for (BusTrans *next = trans->rec[on].conflict_next; next; next = next->rec[on].conflict_next)
                Dump_print(0, "<%p>,", (void *)next);
        }
        Dump_print(0, "\n");
        break;
    }
    case 0:
    case 17:
    case 65:
    case 66:
    case 81:
        Dump_print(0, "\n");
        break;
    case 51:
    case 67:
    case 68:
    case 69:
        Dump_print(0, "\n");
        Dump_print(level + 2, " cresp(%s) by %d\n", ID2Name(respName, trans->cresp), (int)trans->ds_bus);
        break;
    default:
        sim_warning(2, "Bus_dump_trans: unknown flag 0x%X", (unsigned)kind);
        Dump_print(0, "\n");
        break;
    }
}
