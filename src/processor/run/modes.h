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

// Requests a mode: nothing for the mode already current or already pending; switches at once at
// time 0, otherwise leaves the switch to the threads' rendezvous. A request that comes while a
// switch is under way between runs, or after a run that began with a switch pending, follows that
// switch (it becomes pending when the switch completes); one that comes from inside a run while
// the threads meet is refused. CYCLE mode is refused when the core's configuration cannot run, and
// every mode that builds the caches when their configuration cannot be built. 1 when refused.
int Mode_Change(GenericMachine *machine, uint32_t mode);
// Whether the machine's configuration refuses a mode (the checks a switch to it makes, without
// building or switching anything): 1 with the reason in `why`.
int Mode_Config_Refusal(GenericMachine *machine, uint32_t mode, char *why, size_t size);
// The reason of the latest refusal of Mode_Change ("" when the latest request was not refused).
const char *Mode_Change_Refusal(void);
// Switches to the pending mode: switch_mode callbacks, new mode, counters, translation flush and
// the message "!!!!!! Simulator now in %s mode !!!!!!"; a request that followed it becomes pending.
void Mode_Switched(GenericMachine *machine);
