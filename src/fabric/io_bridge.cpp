// I/O bridge device accesses and snoop answers.
#include "fabric/io_bridge.h"

#include <cstring>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/bus_requests.h"
#include "fabric/hooks/cache_globals.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/message.h"

namespace
{

// Carries loads and stores to memory-mapped devices, both for direct callers and for bus
// transactions. Device lookup goes through chip 0's memory map, whichever chip's bus the request
// came from. As a bus agent, a bridge acknowledges addresses outside system memory in its snoop
// answer and acts only if the combined response picks it. A read then loads from the device, sends
// the data and releases the transaction once it is sent; a write collects its data first, then
// stores and releases. One bridge is built per chip bus that has agents, so the buses must exist
// before IOU_fix runs.
MemoryMap *chip0_map(GenericMachine *machine)
{
    if (!machine || machine->num_mcms == 0 || !machine->mcms || !machine->mcms[0]) return nullptr;
    MBUS *mbus = machine->mcms[0]->mbus;
    return mbus ? mbus->memory_map : nullptr;
}

// A client for register accesses: the machine's first bridge's when it has one, else a
// temporary one.
struct Client {
    GenericMachine *machine;
    MemoryClient *client = nullptr;
    // True only for a client created here; a borrowed one belongs to its bridge and must outlive
    // this object.
    bool own = false;
    explicit Client(GenericMachine *m) : machine(m)
    {
        if (iouArray && iouArray[0] && iouArray[0]->machine == m && iouArray[0]->client) {
            client = iouArray[0]->client;
            return;
        }
        // Chip 0 is dereferenced unchecked: callers construct a Client only after device_for has
        // found a device, which needs that chip.
        client = MemoryClientCreate(m, m->mcms[0], "IOBridge", 0);
        own = true;
    }
    ~Client()
    {
        if (own && client) MemoryClientDelete(machine->mcms[0], client);
    }
};

// Finds the device covering [address, address + length) and cuts the length at its end;
// null when no device covers the address.
MapListElement *device_for(GenericMachine *machine, const char *who, uint64_t address, uint32_t *length)
{
    MemoryMap *map = chip0_map(machine);
    MapListElement *element = map ? MemMap_SearchByAddr(map, address) : nullptr;
    // The element's end is inclusive, so an address equal to it still belongs to the device.
    if (!element || !element->ops || address < element->start || address > element->end) {
        sim_warning(2, "%s: bad addr=0x%016lX, size=%d", who, (unsigned long)address, (int)*length);
        return nullptr;
    }
    // For a device ending at 0x10ff, 8 bytes at 0x10fc would reach 0x1103, so the length becomes
    // 0x10ff - 0x10fc + 1 = 4. A zero length is left alone, as subtracting one could wrap.
    if (*length && address + *length - 1 > element->end) {
        // The fifth character tells the callers apart: 'l' in IOU_load, 's' in IOU_store.
        if (who[4] == 'l')
            sim_warning(2, "IOU_load: outbound=0x%016lX, size=%d map_Start=0x%016lX map_End=0x%016lX",
                        (unsigned long)address, (int)*length, (unsigned long)element->start,
                        (unsigned long)element->end);
        else
            sim_warning(2, "IOU_store: outbound=0x%016lX, size=%d", (unsigned long)address, (int)*length);
        *length = (uint32_t)(element->end - address + 1);
    }
    return element;
}

} // namespace

// Bytes that were not transferred read as zero: a read never returns stale buffer contents.
int IOU_load(GenericMachine *machine, uint64_t address, uint32_t size, uint8_t *buffer)
{
    uint32_t length = size;
    MapListElement *element = device_for(machine, "IOU_load", address, &length);
    int done = 0;
    if (element) {
        uint64_t offset = address - element->start;
        // Block access is preferred at every length. Without it, only lengths below 8 go through
        // the register path, judged after the cut at the device's end.
        if (element->ops->block_read) {
            MMAPI_Access access{0, 0, nullptr};
            done = element->ops->block_read(&access, element->instance, offset, length, buffer);
        } else if (length < 8) {
            Client c(machine);
            uint64_t value = 0;
            done = Read_Mapped_Memory_Reg(c.client, address, (int)length, &value, 0, 0);
            // The value is unpacked most significant byte first: length 4 and 0x11223344 put 0x11
            // in buffer[0] and 0x44 in buffer[3].
            if (done)
                for (uint32_t i = 0; i < length; i++)
                    buffer[i] = (uint8_t)(value >> (8 * (length - 1 - i)));
        } else {
            sim_warning(2, "IOU_load: not block access device(0x%016lX/%d) Name='%s'", (unsigned long)address,
                        (int)length, element->name);
        }
    }
    // A failed access counts as nothing transferred, so the whole buffer is cleared. A request of
    // 8 cut to 4 clears only the last 4 bytes and still returns 1.
    if (!done) length = 0;
    if (length < size) std::memset(buffer + length, 0, size - length);
    return done ? 1 : 0;
}

int IOU_store(GenericMachine *machine, uint64_t address, uint32_t size, const uint8_t *bytes)
{
    uint32_t length = size;
    MapListElement *element = device_for(machine, "IOU_store", address, &length);
    if (!element) return 0;
    uint64_t offset = address - element->start;
    if (element->ops->block_write) {
        MMAPI_Access access{0, 0, nullptr};
        // Bytes past the device's end are dropped, and the result covers only the part that was
        // kept.
        return element->ops->block_write(&access, element->instance, offset, length, bytes) ? 1 : 0;
    }
    if (length >= 8) {
        sim_warning(2, "IOU_store: not block access device(0x%016lX/%d) Name='%s'", (unsigned long)address,
                    (int)length, element->name);
        return 0;
    }
    uint64_t value = 0;
    // Packs in the same byte order as IOU_load unpacks: 0x12, 0x34 become 0x1234.
    for (uint32_t i = 0; i < length; i++)
        value = value << 8 | bytes[i];
    Client c(machine);
    return Write_Mapped_Memory_Reg(c.client, address, (int)length, value, 0) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The bridge as a bus agent.

IOBridge **iouArray;
// Number of slots in iouArray, kept so that IOU_quit walks the array as it was allocated.
static uint32_t iou_count;

namespace
{

void iou_snoop(void *unit, BusTrans *trans)
{
    IOBridge *b = static_cast<IOBridge *>(unit);
    // Only the answer is recorded here; the device is not touched until the combined response has
    // chosen this agent.
    BusTrans_resp(trans, b->bus, b->agent) = IOU_snoop_response(b->machine, trans->addr, trans->breq);
}

void iou_cresp(void *unit, BusTrans *trans)
{
    IOBridge *b = static_cast<IOBridge *>(unit);
    BusModel *bus = b->bus;
    if (BusTrans_resp(trans, bus, b->agent) != RESP_LPC_ACK) return;
    // Several bridges may have acknowledged the same address, one per bus. Only the winner on the
    // bus named by ds_bus goes on, so the device is read once.
    if (trans->ds_bus != bus->number || trans->rec[bus->number].winner != (int16_t)b->agent) return;
    // Requests above BREQ_RWNITC send no data from here; a write continues in iou_data when its
    // data arrives.
    if (trans->breq > BREQ_RWNITC) return;
    // The mask works only for a power-of-two size: 0x1234 with size 0x80 gives 0x1200.
    uint64_t aligned = trans->addr & ~(uint64_t)(trans->size - 1);
    // In dataless mode the device is skipped, but the transfer below still takes place. A failed
    // load is not reported; the requester receives zeros.
    if (!l2cache_dataless) IOU_load(b->machine, aligned, trans->size, trans->data);
    Bus_send_data(b->port_set, trans, trans->size);
}

void iou_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    IOBridge *b = static_cast<IOBridge *>(unit);
    trans->received = (uint16_t)(trans->received + bytes);
    // Data may come in pieces, and the store waits for the last: with size 128 and 32 bytes a
    // call, the fourth call goes on.
    if (trans->received < trans->size) return;
    uint64_t aligned = trans->addr & ~(uint64_t)(trans->size - 1);
    if (!l2cache_dataless) IOU_store(b->machine, aligned, trans->size, trans->data);
    // Ends the bridge's use of the transaction, so it must stay after the store that reads its
    // data.
    Bus_release_trans(trans);
}

// The read data has left the bridge.
void iou_sent(void *, BusTrans *trans)
{
    Bus_release_trans(trans);
}

} // namespace

IOBridge *IOU_new(GenericMachine *machine, BusModel *bus)
{
    IOBridge *b = QUARN_ZALLOC(1, IOBridge);
    b->machine = machine;
    b->bus = bus;
    if (machine->mcms && machine->mcms[0]) b->client = MemoryClientCreate(machine, machine->mcms[0], "IOBridge", 0);
    // The returned id selects this bridge's response slot in iou_snoop and iou_cresp, and
    // iou_cresp compares it with the winner.
    b->agent = (uint32_t)Bus_register_iou(bus, b, "IOBridge", 1, 1, &b->port_set, iou_snoop, 1, iou_cresp, 0,
                                          iou_data, 1, iou_sent);
    return b;
}

void IOU_free(IOBridge *b)
{
    if (!b) return;
    if (b->client && b->machine->mcms && b->machine->mcms[0]) MemoryClientDelete(b->machine->mcms[0], b->client);
    QUARN_FREE(b);
}

void IOU_fix(void *, GenericMachine *machine)
{
    if (iouArray) return;
    iou_count = machine->num_mcms;
    // Even with no chips one null slot is allocated, so the pointer can mark the bridges as built
    // and Client can read slot 0.
    iouArray = QUARN_ZALLOC(iou_count ? iou_count : 1, IOBridge *);
    // A chip whose bus is missing or has no agent array keeps a null slot.
    for (uint32_t n = 0; n < iou_count && n < BUS_MAX_BUSES; n++)
        if (busArray[n] && busArray[n]->agent_array) iouArray[n] = IOU_new(machine, busArray[n]);
}

void IOU_quit(void *, GenericMachine *)
{
    if (!iouArray) return;
    for (uint32_t n = 0; n < iou_count; n++)
        IOU_free(iouArray[n]);
    QUARN_FREE(iouArray);
    // Null again, so Client stops borrowing from a freed bridge and a later IOU_fix can rebuild.
    iouArray = nullptr;
    iou_count = 0;
}

void Callbacks_register_io_bridge(void)
{
    Callback_register_fix(CALLBACK_ID_IO_BRIDGE, "IOBridge", (CallbackFunction)IOU_fix, nullptr);
    Callback_register_quit_machine(CALLBACK_ID_IO_BRIDGE, "IOBridge", (CallbackFunction)IOU_quit, nullptr);
}

uint32_t IOU_snoop_response(GenericMachine *machine, uint64_t address, uint16_t breq)
{
    // System memory is tested first, so the bridge stays out of ordinary memory traffic whatever
    // the request kind.
    if (VALID_SYSTEM_PA_ADDRESS(machine, address)) return RESP_NULL;
    if (standalone_mode && address >= IOU_STANDALONE_WINDOW &&
        address <= IOU_STANDALONE_WINDOW + IOU_STANDALONE_WINDOW_SIZE)
        return RESP_NULL;
    // The comparison relies on the numeric order of the request codes: everything from BREQ_CLEAN
    // up gets no answer.
    if (breq == BREQ_DCLAIM || breq == BREQ_DCLAIMZ || breq >= BREQ_CLEAN) return RESP_NULL;
    if (breq == BREQ_PREF_INJECT || breq == BREQ_KILL_INJECT) return RESP_REJECT;
    // No device lookup is made, so an address without a device is acknowledged too; a read of it
    // then warns and returns zeros through IOU_load.
    return RESP_LPC_ACK;
}
