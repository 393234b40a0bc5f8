// Chip set-up services of the processor unit.
#include "machine/chip_setup.h"

#include <cstdio>

#include "coproc/coprocessors.h"
#include "devices/console.h"
#include "devices/interrupt_hook.h"
#include "devices/ppcic.h"
#include "devices/rom.h"
#include "interrupts/processor_interrupt.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/ram_block.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instance_link.h"
#include "processor/records/mcm.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/property_list.h"

// Finds the chip that holds a machine-wide core number, fills a chip's memory map with its
// interrupt controller and bus devices, and creates and tears down the memory bus.
// MCM_Memory_Map_Populate sets up the interrupt path first and then hands over to
// MBUS_Memory_Map_Populate for ROM and RAM. MCM_Share_Interrupt_Controllers builds on the
// controllers and windows this leaves behind, so it must run after the chips are populated. The
// machine's options steer both populate steps: a set MO_NO_* option drops its element, and a null
// machine counts as having none set.
MCM *Assign_MCM(GenericMachine *machine, int32_t n, int32_t *local)
{
    if (!machine || !machine->mcms || machine->num_mcms == 0)
        sim_panic("%s:%d: mcm is NULL", __FILE__, __LINE__);
    MCM *chip = nullptr;
    for (uint32_t i = 0; i < machine->num_mcms; i++) {
        chip = GenericMachine__GetMCM(machine, (int32_t)i);
        if (!chip) sim_panic("%s:%d: mcm is NULL", __FILE__, __LINE__);
        // A chip with no cores is passed over, as no n from 0 up is below 0, unless it is the last
        // one, which then grows.
        int32_t count = (int32_t)chip->cores_per_chip;
        if (n < count) break;
        // Tested before the subtraction, so n is still relative to the last chip. With two chips
        // of 4 cores, n = 9 becomes 5 after chip 0, chip 1 grows to 6 cores and the local index is
        // 5.
        if (i + 1 == machine->num_mcms) {
            // Beyond every chip: the last chip takes the core.
            chip->cores_per_chip = (uint32_t)n + 1;
            break;
        }
        n -= count;
    }
    if (local) *local = n;
    return chip;
}

void MCM_Memory_Map_Populate(MCM *chip, PropertyList *list)
{
    if (!chip) return;
    GenericMachine *machine = chip->machine;
    // Stays null when NO_PPCIC is set or the controller cannot be defined, so users of the handler
    // must allow for that.
    chip->int_handler = nullptr;
    // The old hook is deleted before its pointer is overwritten, so populating a chip again does
    // not leave the earlier hook behind.
    IntHandler__Delete(chip->processor_hook);
    chip->processor_hook = IntHandler__New("Processor");
    IntHandler__Set(chip->processor_hook, Processor_Interrupt_Handler, chip);
    if (!machine || !machine->machine_options[MO_NO_PPCIC]) {
        uint64_t start = 0, end = 0;
        get_conditional_mcm_property_uint64_t_rc(chip, list, "ppcic/start", &start);
        get_conditional_mcm_property_uint64_t_rc(chip, list, "ppcic/end", &end);
        // With several chips each chip's controller takes a window of its own, the chip's slice of
        // pages of the configured window: every thread reaches every controller at one address
        // (an interrupt sent to a thread of another chip is a store to that thread's page), which
        // MCM_Share_Interrupt_Controllers maps into the other chips' maps.
        if (machine && machine->num_mcms > 1) {
            // The configured end is replaced here, so only the start counts with several chips:
            // chip 0 begins at it and chip 1 one PPCIC_CHIP_WINDOW higher. The cast makes the
            // product 64 bits wide, and the end is inclusive, hence the - 1.
            start += (uint64_t)chip->number * PPCIC_CHIP_WINDOW;
            end = start + PPCIC_CHIP_WINDOW - 1;
        }
        char name[64];
        snprintf(name, sizeof name, "PPCIC_%d", chip->number);
        auto *controller =
            static_cast<PPCIC_s *>(MemMap_Define(chip, name, &G_MMAPI_PPCIC, start, end, nullptr));
        if (controller) {
            controller->chip = chip;
            PPCIC_init(controller, GenericMachine__ThreadCount(machine));
            chip->ppcic = controller;
            // Joins the two directions: what the controller sends out goes to the chip's
            // "Processor" hook, and what comes in enters through the handler stored in
            // chip->int_handler.
            PPCIC__Register_Outgoing_IntHandler(controller, chip->processor_hook);
            chip->int_handler = PPCIC__Incoming_IntHandler(controller);
        }
    }
    MBUS_Memory_Map_Populate(chip->mbus, list);
}

void MCM_Share_Interrupt_Controllers(GenericMachine *machine)
{
    if (!machine || machine->num_mcms < 2) return;
    for (uint32_t owner = 0; owner < machine->num_mcms; owner++) {
        MCM *chip = GenericMachine__GetMCM(machine, (int32_t)owner);
        MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
        if (!chip || !chip->ppcic || !map) continue;
        char name[64];
        snprintf(name, sizeof name, "PPCIC_%d", chip->number);
        // The window is read back from the owner's own map by name, so the name must match the one
        // MCM_Memory_Map_Populate used and the other chips get exactly the range placed there.
        const uint64_t start = MemMap_StartByName(map, name), end = MemMap_EndByName(map, name);
        for (uint32_t other = 0; other < machine->num_mcms; other++) {
            MCM *reader = GenericMachine__GetMCM(machine, (int32_t)other);
            // Passing the existing controller, where the first definition passed null, makes the
            // other maps refer to the owner's one instance. Three chips give six such definitions,
            // two for each controller.
            if (reader && reader != chip) MemMap_Define(reader, name, &G_MMAPI_PPCIC, start, end, chip->ppcic);
        }
    }
}

MBUS *MBUS__Init(MCM *chip, const char *name)
{
    MBUS *bus = QUARN_ZALLOC(1, MBUS);
    if (!bus) return nullptr;
    GenericMachine *machine = chip ? chip->machine : nullptr;
    bus->machine = machine;
    bus->mcm = chip;
    bus->link = InstanceLink__New(machine, machine ? machine->tsim : nullptr, chip, MemMap_Define);
    // A null name becomes an empty one. The two paths start out equal to the name, but each is
    // remembered separately and so has its own FORGET_STRING in MBUS__Quit.
    bus->name = REMEMBER_STRING(name ? name : "");
    bus->path = REMEMBER_STRING(bus->name);
    bus->path_copy = REMEMBER_STRING(bus->name);
    return bus;
}

void MBUS__Quit(MBUS *bus)
{
    if (!bus) return;
    // Runs while the bus is still whole, as it reads bus->console; the record itself is freed last
    // because the steps between still take their pointers from it.
    MBUS_Memory_Map_Quit(bus);
    FORGET_STRING(bus->path);
    FORGET_STRING(bus->path_copy);
    InstanceLink__Free(bus->link);
    FORGET_STRING(bus->name);
    QUARN_FREE(bus);
}

void MBUS_Memory_Map_Populate(MBUS *bus, PropertyList *list)
{
    if (!bus) return;
    MCM *chip = bus->mcm;
    GenericMachine *machine = bus->machine;
    if (!machine || !machine->machine_options[MO_NO_ROM]) Setup_ROM(list, chip);
    if (!standalone_mode && !(machine && machine->machine_options[MO_NO_RAM]))
        MemMap_Define(chip, "RAM", &G_MMAPI_RAM, MBUS_RAM_START, MBUS_RAM_END, nullptr);
    MBUS_Fix(bus);
}

int MBUS_Fix(MBUS *)
{
    return 1;
}

void MBUS_Memory_Map_Quit(MBUS *bus)
{
    if (!bus || !bus->console) return;
    Console_Quit(bus->console);
    // Clearing the pointer makes a second call return early instead of quitting the same console
    // twice.
    bus->console = nullptr;
}

void MBUS_Add_Default_Values(PropertyList *list, const char *section)
{
    PropertyList__AddDefaultString(list, section, "memory_regions", "1", "# of memory regions");
    PropertyList__AddDefaultString_Public(list, section, "memory_start", "0",
                                          "address of first byte of memory");
    PropertyList__AddDefaultString_Public(list, section, "memory_size", "64M", "number of bytes of memory");
    PropertyList__AddDefaultString(list, section, "memory_alloc_size", "256M",
                                   "size of memory chunk to allocate");
    PropertyList__AddDefaultString_Public(
        list, section, "stack_size", "8M",
        "bytes a standalone program's stack may take, as Linux's stack limit");
    // No default value: these two are listed only when a configuration sets them.
    PropertyList__AddDefaultString(list, section, "memory_file", nullptr,
                                   "file to use for initial memory contents");
    PropertyList__AddDefaultString(list, section, "swapmemory_file", nullptr,
                                   "name of file to swap memory to");
    // The coprocessor and ROM defaults go under their own fixed names, whatever section the caller
    // gave for the memory settings above.
    COP_Add_Default_Values(list, "COP");
    ROM_Add_Default_Values(list, "ROM");
}
