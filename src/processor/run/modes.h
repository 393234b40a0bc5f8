// Simulation modes: the mode table and the two operations that change a machine's mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/utils.h"

struct GenericMachine;

// {id, name} rows of the modes, in stored order; id 1 has two names ("TURBO" first, "FASTEST"),
// mode 8 none.
extern const IDNamePair modeTypesName[];

// The names of the modes in table order, lower case, joined by the separator ("loose|fast|...").
void Mode_Names(char *buffer, size_t size, const char *separator);

// Requests a mode: refused while a switch is under way, nothing for the mode already current or
// already pending; switches at once at time 0, otherwise leaves the switch to the threads'
// rendezvous. CYCLE mode is refused, with a message, when the core's configuration cannot run, and
// every mode that builds the caches when their configuration cannot be built. 1 when refused.
int Mode_Change(GenericMachine *machine, uint32_t mode);
// The reason of the latest refusal of Mode_Change for a configuration ("" when the latest request
// was not refused for one).
const char *Mode_Change_Refusal(void);
// Switches to the pending mode: switch_mode callbacks, new mode, counters, translation flush and
// the message "!!!!!! Simulator now in %s mode !!!!!!".
void Mode_Switched(GenericMachine *machine);
