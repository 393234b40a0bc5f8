// I/O bridge device accesses and snoop answers.
#include "fabric/io_bridge.h"

#include <cstring>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "runtime/message.h"

namespace
{

MemoryMap *chip0_map(GenericMachine *machine)
{
    if (!machine || machine->num_mcms == 0 || !machine->mcms || !machine->mcms[0]) return nullptr;
    MBUS *mbus = machine->mcms[0]->mbus;
    return mbus ? mbus->memory_map : nullptr;
}

// A client for register accesses: the bus's when the machine has one, else a temporary one.
struct Client {
    GenericMachine *machine;
    MemoryClient *client = nullptr;
    bool own = false;
    explicit Client(GenericMachine *m) : machine(m)
    {
        for (BusModel *bus : busArray)
            if (bus && bus->machine == m && bus->client) {
                client = bus->client;
                return;
            }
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
    if (!element || !element->ops || address < element->start || address > element->end) {
        sim_warning(2, "%s: bad addr=0x%016lX, size=%d", who, (unsigned long)address, (int)*length);
        return nullptr;
    }
    if (*length && address + *length - 1 > element->end) {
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
        if (element->ops->block_read) {
            MMAPI_Access access{0, 0, nullptr};
            done = element->ops->block_read(&access, element->instance, offset, length, buffer);
        } else if (length < 8) {
            Client c(machine);
            uint64_t value = 0;
            done = Read_Mapped_Memory_Reg(c.client, address, (int)length, &value, 0, 0);
            if (done)
                for (uint32_t i = 0; i < length; i++)
                    buffer[i] = (uint8_t)(value >> (8 * (length - 1 - i)));
        } else {
            sim_warning(2, "IOU_load: not block access device(0x%016lX/%d) Name='%s'", (unsigned long)address,
                        (int)length, element->name);
        }
    }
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
        return element->ops->block_write(&access, element->instance, offset, length, bytes) ? 1 : 0;
    }
    if (length >= 8) {
        sim_warning(2, "IOU_store: not block access device(0x%016lX/%d) Name='%s'", (unsigned long)address,
                    (int)length, element->name);
        return 0;
    }
    uint64_t value = 0;
    for (uint32_t i = 0; i < length; i++)
        value = value << 8 | bytes[i];
    Client c(machine);
    return Write_Mapped_Memory_Reg(c.client, address, (int)length, value, 0) ? 1 : 0;
}

uint32_t IOU_snoop_response(GenericMachine *machine, uint64_t address, uint16_t breq)
{
    if (VALID_SYSTEM_PA_ADDRESS(machine, address)) return RESP_NULL;
    if (standalone_mode && address >= IOU_STANDALONE_WINDOW &&
        address <= IOU_STANDALONE_WINDOW + IOU_STANDALONE_WINDOW_SIZE)
        return RESP_NULL;
    if (breq == BREQ_DCLAIM || breq == BREQ_DCLAIMZ || breq >= BREQ_CLEAN) return RESP_NULL;
    if (breq == BREQ_PREF_INJECT || breq == BREQ_KILL_INJECT) return RESP_REJECT;
    return RESP_LPC_ACK;
}
