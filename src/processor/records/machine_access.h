// What the register code reads of its machine: the configuration that gives register masks and
// initial values, the transactional-memory block, and the machine's own register file with its
// descriptions and first thread.
#pragma once

struct GenericMachine;
struct PropertyList;
struct Register_File;
struct ThreadState;
struct htm_data;
struct reg_desc_table;

// The machine's property list; null without a machine.
PropertyList *MachineAccess_PropertyList(GenericMachine *machine);
htm_data *MachineAccess_HTM(GenericMachine *machine);
// The machine's register file and descriptions; null until a machine-scope register is defined.
Register_File *MachineAccess_RegisterFile(GenericMachine *machine);
reg_desc_table *MachineAccess_RegisterDescriptions(GenericMachine *machine);
// Makes the machine's register file and descriptions when it has none; 0 when they cannot be made.
int MachineAccess_MakeRegisterFile(GenericMachine *machine);
// Undefines the machine's registers and frees its file and descriptions.
void MachineAccess_FreeRegisterFile(GenericMachine *machine);
// Thread 0 of the machine's "Thread" device class: the owner of machine-scope registers.
ThreadState *MachineAccess_FirstThread(GenericMachine *machine);
