// Machine fields read by the register code.
#include "processor/records/machine_access.h"

#include "processor/records/generic_machine.h"
#include "processor/regs/register_file.h"
#include "runtime/alloc.h"
#include "runtime/device_manager.h"

// Gives register code null-tolerant access to a machine's fields, and makes and frees its register
// file. The getters return null for a null machine. The make and free calls work as a pair:
// freeing nulls both pointers, so a later make call starts afresh.
PropertyList *MachineAccess_PropertyList(GenericMachine *machine)
{
    return machine ? machine->property_list : nullptr;
}

htm_data *MachineAccess_HTM(GenericMachine *machine)
{
    return machine ? machine->htm : nullptr;
}

Register_File *MachineAccess_RegisterFile(GenericMachine *machine)
{
    return machine ? machine->register_file : nullptr;
}

reg_desc_table *MachineAccess_RegisterDescriptions(GenericMachine *machine)
{
    return machine ? machine->register_descriptions : nullptr;
}

int MachineAccess_MakeRegisterFile(GenericMachine *machine)
{
    if (!machine) return 0;
    // Each part is made only when absent, so a repeated call keeps the existing pair and a call
    // after a partial failure retries just the missing part.
    if (!machine->register_descriptions) machine->register_descriptions = QUARN_ZALLOC(1, reg_desc_table);
    if (!machine->register_file) machine->register_file = Init_Register_File();
    return machine->register_file && machine->register_descriptions;
}

void MachineAccess_FreeRegisterFile(GenericMachine *machine)
{
    if (!machine) return;
    if (Register_File *file = machine->register_file) {
        // The registers are undefined first, while the file that holds them and the description
        // table both still exist.
        UnDefine_Registers(file);
        Quit_Register_File(file);
        machine->register_file = nullptr;
    }
    if (reg_desc_table *table = machine->register_descriptions) {
        QUIT_rdt(table);
        QUARN_FREE(table);
        machine->register_descriptions = nullptr;
    }
}

ThreadState *MachineAccess_FirstThread(GenericMachine *machine)
{
    if (!machine || !machine->device_manager) return nullptr;
    // A negative thread_major means the class number is still unknown. A successful lookup is
    // cached in the machine; a negative result is looked up again on the next call.
    if (machine->thread_major < 0)
        machine->thread_major = DeviceMgr__GetDeviceMajorNum(machine->device_manager, "Thread");
    if (machine->thread_major < 0) return nullptr;
    return (ThreadState *)DeviceMgr__GetDevice(machine->device_manager, machine->thread_major, 0);
}
