// STAND-IN: the memory unit is not built yet. This fake memory agent answers "LPC_ACK" for the
// addresses of its bus's memory, sends the line read from the memory map a fixed delay after
// the combined response, and writes data sent to it into the memory map. The memory unit
// issues of the interconnect model replace this file.
#include "fabric/memory_unit.h"

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "kernel/delay.h"
#include "memory/memory_map.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"

__attribute__((weak)) MuModel **muArray;

namespace
{

uint32_t mu_count;
const uint64_t FAKE_LATENCY_CYCLES = 100;

// Memory reads and writes through the memory map, in pieces of at most 8 bytes.
void memory_access(MemoryClient *client, uint64_t address, uint32_t size, uint8_t *buffer, bool write)
{
    if (!client) return;
    for (uint32_t done = 0; done < size;) {
        // The piece is the largest of 8, 4, 2 or 1 bytes that still fits, chosen by the length
        // left and not by alignment: a size of 7 goes as 4 bytes at offset 0, 2 at offset 4 and 1
        // at offset 6.
        uint32_t piece = size - done >= 8 ? 8 : (size - done >= 4 ? 4 : (size - done >= 2 ? 2 : 1));
        uint64_t value = 0;
        if (write) {
            // The buffer is big-endian whatever the host is: its first byte becomes the highest of
            // the value, so bytes 12 34 give 0x1234. The read branch undoes this with the same
            // order of shifts.
            for (uint32_t i = 0; i < piece; i++)
                value = value << 8 | buffer[done + i];
            Write_Mapped_Memory_Reg(client, address + done, (int)piece, value, 0);
        } else {
            Read_Mapped_Memory_Reg(client, address + done, (int)piece, &value, 0, 0);
            for (uint32_t i = 0; i < piece; i++)
                buffer[done + i] = (uint8_t)(value >> (8 * (piece - 1 - i)));
        }
        done += piece;
    }
}

bool serves(const MuModel *mu, uint64_t addr)
{
    return addr >= mu->bus->mem_start && addr <= mu->bus->mem_end;
}

void mu_snoop(void *unit, BusTrans *trans)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    bool answers = serves(mu, trans->addr) && trans->breq <= BREQ_KILL;
    BusTrans_resp(trans, mu->bus, mu->agent) = answers ? RESP_LPC_ACK : RESP_NULL;
}

void mu_cresp(void *unit, BusTrans *trans)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    BusModel *bus = mu->bus;
    // A request is served only when it was not retried, its data source is this bus, and this
    // agent won there; otherwise another agent supplies the data or the request comes again.
    if (trans->retry || trans->ds_bus != bus->number || trans->rec[bus->number].winner != (int16_t)mu->agent) return;
    // Request codes above this one get no data from here; for writes the bytes come in through
    // mu_data.
    if (trans->breq > BREQ_RWNITC) return;
    // The wait comes before the read, so the line holds what memory contains when the latency has
    // passed.
    if (mu->latency) current_delay_ticks(mu->latency);
    // The mask aligns the address down to the transfer size, which must be a power of two: 0x1234
    // with size 128 reads from 0x1200.
    memory_access(mu->client, trans->addr & ~(uint64_t)(trans->size - 1), trans->size, trans->data, false);
    Bus_send_data(mu->port_set, trans, trans->size);
}

void mu_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    trans->received = (uint16_t)(trans->received + bytes);
    // Data may arrive in parts; memory is written once, when the last part is in, because the
    // whole buffer is copied.
    if (trans->received < trans->size) return;
    memory_access(mu->client, trans->addr & ~(uint64_t)(trans->size - 1), trans->size, trans->data, true);
    Bus_release_trans(trans);
}

void mu_sent(void *, BusTrans *trans)
{
    Bus_release_trans(trans);
}

void mu_fix(void *, GenericMachine *machine)
{
    if (muArray) return;
    mu_count = machine->num_mcms;
    // At least one entry is allocated, so the pointer is set even with no chips and the guard
    // above still stops a second fix.
    muArray = QUARN_ZALLOC(mu_count ? mu_count : 1, MuModel *);
    // Chips without a usable bus keep a null entry, which MU_detach accepts. The latency is turned
    // into ticks here: a bus cycle of 8 ticks gives 800.
    for (uint32_t n = 0; n < mu_count && n < BUS_MAX_BUSES; n++)
        if (busArray[n] && busArray[n]->agent_array && busArray[n]->config->mcs)
            muArray[n] = MU_attach(machine, busArray[n], FAKE_LATENCY_CYCLES * busArray[n]->cycle);
}

void mu_quit(void *, GenericMachine *)
{
    if (!muArray) return;
    for (uint32_t n = 0; n < mu_count; n++)
        MU_detach(muArray[n]);
    QUARN_FREE(muArray);
    muArray = nullptr;
    mu_count = 0;
}

} // namespace

__attribute__((weak)) MuModel *MU_attach(GenericMachine *machine, BusModel *bus, uint64_t latency)
{
    MuModel *mu = QUARN_ZALLOC(1, MuModel);
    mu->machine = machine;
    mu->bus = bus;
    mu->latency = latency;
    const uint32_t chip = mu->chip = (uint32_t)bus->number;
    // Without a memory record for the chip the client stays null, and memory_access then moves
    // nothing.
    if (machine->mcms && chip < machine->num_mcms && machine->mcms[chip])
        mu->client = MemoryClientCreate(machine, machine->mcms[chip], "MU", 0);
    mu->agent = (uint32_t)Bus_register_mu(bus, mu, "MU", 1, 1, &mu->port_set, mu_snoop, 1, mu_cresp, 0, mu_data, 1,
                                          mu_sent);
    return mu;
}

__attribute__((weak)) void MU_detach(MuModel *mu)
{
    if (!mu) return;
    // The client goes first, since finding its memory record needs the machine and chip kept in
    // the unit.
    if (mu->client) MemoryClientDelete(mu->machine->mcms[mu->chip], mu->client);
    QUARN_FREE(mu);
}

__attribute__((weak)) void Callbacks_register_memory_unit(void)
{
    Callback_register_fix(CALLBACK_ID_MEMORY_UNIT, "MU", (CallbackFunction)mu_fix, nullptr);
    Callback_register_quit_machine(CALLBACK_ID_MEMORY_UNIT, "MU", (CallbackFunction)mu_quit, nullptr);
}
