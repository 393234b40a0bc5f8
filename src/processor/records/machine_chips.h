// The machine's number of chips, for the models that size themselves by it while the machine is
// being configured.
#pragma once

#include <cstdint>

#include "processor/records/generic_machine.h"

// The machine's number of chips ("chips", which "number_of_MCMs" equals): known once the
// configuration is read, before the chip records are made (the config_init callbacks see it);
// at least 1.
inline uint32_t GenericMachine_Chips(const GenericMachine *machine)
{
    if (!machine) return 1;
    if (machine->num_chip_configs) return machine->num_chip_configs;
    return machine->num_mcms ? machine->num_mcms : 1;
}
