// Machine configuration: the machine options, the machine-type table, and the reading of a whole
// configuration into the machine record (topology with its time domains, run-time switches,
// memory regions, distributed-SMP and FBAR tables), then the config_init callbacks and the chips.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/ppcic.h"
#include "runtime/utils.h"

struct ConfigEntry;
struct GenericMachine;
struct PropertyList;
struct ConfigValueRules;

// One machine option: its index, name, default and description.
struct MachineOptionRow {
    int32_t index; // MO_COUNT ends the table
    const char *name;
    int32_t default_value;
    const char *description;
};
extern const MachineOptionRow MO_list[];

// The machine types {id, name}, ended by a row without a name.
extern const IDNamePair Machine_Type_Name[];

// values[index] = the boolean "machine_option/<name>" of each option.
void Machine_Options_Init(int32_t *values, PropertyList *list);
// Each option as a hidden default "TRUE"/"FALSE" under "<prefix>/machine_option", or
// "machine_option" without a prefix.
void Machine_Option_Add_Default_Values(PropertyList *list, const char *prefix);
// The name of the first row (rows 1 to 31) with the id, else "Not-Found".
const char *MachineType_2_Name(uint32_t id);
// The id of the first row whose name equals the text ignoring case, else 0.
uint32_t MachineName_2_Type(const char *name);
// The most threads a machine holds: as many as the interrupt controller serves.
constexpr int64_t MACHINE_MAX_THREADS = PPCIC_MAX_THREADS;
// 1 when the configuration's topology (chips, nodes, processors per chip, cores per chip, threads
// per core) gives a machine of 1 to MACHINE_MAX_THREADS threads, each core of 1 to
// CORE_MAX_THREADS (processor/run/smt.h), and its memory_size is a size above 0; else 0 after one error.
int Machine_Topology_Check(PropertyList *list);
// "chips" and "number_of_MCMs" are one count, the machine's chips: when one of them is 1 it takes
// the other's value in the list; two different counts above 1 are refused (0 after an error).
int Machine_Chip_Count_Settle(PropertyList *list);
// The numeric keys of the processor, the machine and the timing models (sizes, counts,
// associativities, queue sizes, delays, frequencies) that the list sets, against the values each
// accepts; 0 after an error naming the first refused key and its value.
int Machine_Config_Values_Check(PropertyList *list);
// The value rules of every component, which that check and the settings listing use.
const ConfigValueRules *Machine_Config_Value_Rules(size_t *count);
// After the machine read its configuration and declared its clock domains: 0 after an error when
// a value was of the wrong form (its error was given when it was read) or the frequencies make a
// tick rate too large to simulate.
int Machine_Config_Accepted(GenericMachine *machine, uint64_t bad_values_before);
// The entries of the list that no default configuration holds: the keys the user added, taken
// before the machine is made (its components add keys of their own).
std::vector<const ConfigEntry *> Machine_User_Keys(PropertyList *list);
// Warns of each of them that no component of this build read while the machine was made.
void Machine_Warn_Unread_Keys(const std::vector<const ConfigEntry *> &keys);
// Reads the configuration into the machine, runs the config_init callbacks, creates the chips.
void GenericMachine_SimConfig_Init(GenericMachine *machine, PropertyList *list);
// Grows the chip array to "number_of_MCMs" chips; never shrinks it.
void SET_NUM_MCMS(GenericMachine *machine, PropertyList *list);
