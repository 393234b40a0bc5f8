// The processor and thread command tables and the thread-level command set.
#include "command/processor/processor_cmd_tables.h"

#include <cstddef>
#include <iterator>

#include "command/language/cmd_table.h"
#include "command/language/later_tables.h"
#include "command/guest/load_commands.h"
#include "command/language/machine_vocabulary.h"
#include "command/machine/memory_commands.h"
#include "command/processor/processor_settings_commands.h"
#include "command/processor/register_commands.h"
#include "command/language/selector.h"
#include "command/processor/thread_control_commands.h"
#include "command/processor/translation_cache_commands.h"
#include "command/processor/util_commands.h"

// Builds the command tables of a thread and of a processor, together with the register "set" and
// "display" tables in a limited and a full form. Plain commands of the set and display tables sit
// in constant arrays that add_entries copies into a table row by row. build_thread_Cmd_table and
// build_ppc_Cmd_table each add their own sub-tables first and then share Add_Thread_Cmds, so a
// word added there appears at both levels. The thread table names the limited builders; the full
// ones are there for other callers, such as the host-tables plug-in. Both set builders store their
// result in this pointer, which therefore names the set table built last.
SimCmdTable *ppc_setCmd_table = nullptr;

namespace
{

// Entries of the limited register display set.
struct Entry {
    // The word a user types. The struct serves all six arrays below, for setting as well as for
    // display.
    const char *word;
    SimCmdHandler handler;
    // The handler's name as text, registered beside the pointer. Nothing ties the two together, so
    // change both when a row gets another handler.
    const char *handler_name;
    // The number of arguments after the word, or -1 in the rows whose usage text shows optional
    // ones, such as "itimes".
    int count;
    const char *usage;
};

constexpr const char *EMPTY = "";

// Registers the rows in array order. The argument after the count is 0 for every row, so a command
// that needs another value there has to call add_simcommand itself. The count must be the array's
// own size; callers use std::size for this.
void add_entries(SimCmdTable *table, const Entry *entries, size_t count)
{
    for (size_t i = 0; i < count; i++)
        add_simcommand(table, entries[i].word, entries[i].handler, entries[i].handler_name, entries[i].count, 0,
                       entries[i].usage);
}

// Register writes that both the limited and the full set table offer. Words must stay distinct
// from those in CPU_SET and FULL_SET_EXTRA, since the full table receives all three arrays.
const Entry LIMITED_SET[] = {
    {"gpr", PPC_SetGPRCmd, "PPC_SetGPRCmd", 2, "{number} {value}"},
    {"fpr", PPC_SetFPRCmd, "PPC_SetFPRCmd", 2, "{number} {value}"},
    {"spr", PPC_SetSPRCmd, "PPC_SetSPRCmd", 2, "{name} {value}"},
    {"vmxr", VMX_SetVMXRCmd, "VMX_SetVMXRCmd", 2, "{reg-num} {value}"},
    {"vmx", VMX_SetVMXCmd, "VMX_SetVMXCmd", 4, "{reg-num} {size} {index} {value}"},
    {"vsxr", VSX_SetVSXRCmd, "VSX_SetVSXRCmd", 2, "{reg-num} {value}"},
};

// Reaches both set tables through Add_CPU_Set_Cmds, so a row added here also widens the limited
// one.
const Entry CPU_SET[] = {
    {"name", confignameCmd, "confignameCmd", 1, "{name}"},
    {"instruction_seq", PPC_Set_ins_seqCmd, "PPC_Set_ins_seqCmd", 1, "{value}"},
    {"msr_quarn_bit", setMSR_quarn_bitConfigCmd, "setMSR_quarn_bitConfigCmd", 1, "{msr mask}"},
    {"kips", PPC_configKIPSCmd, "PPC_configKIPSCmd", 1, "{interval}"},
};

// What the full set table has beyond the limited one: mostly direct writes to address translation
// state (SLB, ERAT, TLB), and also the timebase, decrementer, reservation and instruction count.
// With these 17 rows the full table has 6 + 17 + 4 = 27 words, against 6 + 4 = 10 in the limited
// one.
const Entry FULL_SET_EXTRA[] = {
    {"reservation", PPC_SetReservationCmd, "PPC_SetReservationCmd", 1, "{value|\"none\"}"},
    {"timebase", PPC_SetTimebaseCmd, "PPC_SetTimebaseCmd", 1, "{value}"},
    {"dec", PPC_SetDECCmd, "PPC_SetDECCmd", 1, "{value}"},
    {"slbe", PPC_SetSLBECmd, "PPC_SetSLBECmd", 2, "{number} {value}"},
    {"slbv", PPC_SetSLBVCmd, "PPC_SetSLBVCmd", 2, "{number} {value}"},
    {"slbentry", PPC_SetSLBEntryCmd, "PPC_SetSLBEntryCmd", 3, "{number} {e-value} {v-value}"},
    {"deratc", PPC_SetDERATCCmd, "PPC_SetDERATCCmd", 2, "{row} {value}"},
    {"ieratc", PPC_SetIERATCCmd, "PPC_SetIERATCCmd", 2, "{row} {value}"},
    {"derate", PPC_SetDERATECmd, "PPC_SetDERATECmd", 3, "{row} {col} {value}"},
    {"ierate", PPC_SetIERATECmd, "PPC_SetIERATECmd", 3, "{row} {col} {value}"},
    {"tlbr", PPC_SetTLBRCmd, "PPC_SetTLBRCmd", 2, "{number} {value}"},
    {"tlbv", PPC_SetTLBVCmd, "PPC_SetTLBVCmd", 2, "{number} {value}"},
    {"tlbinfo", PPC_SetTLBInfoCmd, "PPC_SetTLBInfoCmd", 1, "{value}"},
    {"tlbentry", PPC_SetTLBEntryCmd, "PPC_SetTLBEntryCmd", 2, "{number} {value}"},
    {"emat", EMAT_Set_Cmd, "EMAT_Set_Cmd", 1, "{reset}"},
    {"instruction_count", PPC_Set_ins_countCmd, "PPC_Set_ins_countCmd", 1, "{value}"},
    {"cpi", PPC_CPI_ConfigCmd, "PPC_CPI_ConfigCmd", 1, "{cpi value}"},
};

// This is no subset that the full table reuses: FULL_DISPLAY lists its rows again, so a change to
// a shared command has to be made in both arrays. They differ in places. "tm" takes exactly one
// argument here and a variable number there, and "fpr_as_fp" here is "fpr.double" there, with the
// same handler.
const Entry LIMITED_DISPLAY[] = {
    {"name", display_confignameCmd, "display_confignameCmd", 0, EMPTY},
    {"ngpr", PPC_DisplayNGPRCmd, "PPC_DisplayNGPRCmd", 0, nullptr},
    {"gpr", PPC_DisplayGPRCmd, "PPC_DisplayGPRCmd", 1, "{number|values}"},
    {"gprs", PPC_DisplayGPRsCmd, "PPC_DisplayGPRsCmd", 0, nullptr},
    {"tm", PPC_DisplayTMCmd, "PPC_DisplayTMCmd", 1, "{name|list}"},
    {"spr", PPC_DisplaySPRCmd, "PPC_DisplaySPRCmd", 1, "{name|list|values}"},
    {"nfpr", PPC_DisplayNFPRCmd, "PPC_DisplayNFPRCmd", 0, nullptr},
    {"fpr", PPC_DisplayFPRCmd, "PPC_DisplayFPRCmd", 1, "{number}"},
    {"fpr_as_fp", PPC_DisplayFPRasFPCmd, "PPC_DisplayFPRasFPCmd", 1, "{number}"},
    {"fprs", PPC_DisplayFPRsCmd, "PPC_DisplayFPRsCmd", 0, nullptr},
    {"vmxr", VMX_DisplayVMXRCmd, "VMX_DisplayVMXRCmd", 1, "{reg-num}"},
    {"vmx", VMX_DisplayVMXCmd, "VMX_DisplayVMXCmd", 2, "{reg-num} {size}"},
    {"vsxr", VSX_DisplayVSXRCmd, "VSX_DisplayVSXRCmd", 1, "{reg-num}"},
    {"slb", PPC_DisplaySLBCmd, "PPC_DisplaySLBCmd", 1, "{number|valid|all}"},
};

// Words that build_ppc_displayCmd_table adds itself. They are kept out of FULL_DISPLAY because
// Add_CPU_Display_Cmds can be called on a table of another builder, which then does not get them.
const Entry FULL_DISPLAY_OWN[] = {
    {"status", PPC_Display_statusCmd, "PPC_Display_statusCmd", 0, EMPTY},
    {"cycles", Display_cycles, "Display_cycles", 0, EMPTY},
    {"instruction_count", PPC_Display_ins_countCmd, "PPC_Display_ins_countCmd", 0, EMPTY},
    {"instruction_seq", PPC_Display_ins_seqCmd, "PPC_Display_ins_seqCmd", 0, EMPTY},
    {"number_of_threads", display_PPC_threadsCmd, "display_PPC_threadsCmd", 0, EMPTY},
    {"max_threads", display_PPC_max_threadsCmd, "display_PPC_max_threadsCmd", 0, EMPTY},
    {"cpi", display_PPC_CPI_ConfigCmd, "display_PPC_CPI_ConfigCmd", 0, EMPTY},
    {"itimes", display_PPC_itimes_Cmd, "display_PPC_itimes_Cmd", -1, "[symbolic command]"},
};

// A dot is part of the word and opens no sub-table: "vmxr.v4_float" is one command with its own
// handler. The suffix gives the number and type of the elements the register is shown as, and each
// view covers the same 128 bits: 4 x 32, 8 x 16, 16 x 8 or 2 x 64.
const Entry FULL_DISPLAY[] = {
    {"name", display_confignameCmd, "display_confignameCmd", 0, EMPTY},
    {"frequency", display_setfreqConfigCmd, "display_setfreqConfigCmd", 0, nullptr},
    {"msr_quarn_bit", display_setMSR_quarn_bitConfigCmd, "display_setMSR_quarn_bitConfigCmd", 0, nullptr},
    {"kips", display_PPC_configKIPSCmd, "display_PPC_configKIPSCmd", 0, EMPTY},
    {"currentthread", PPC_DisplayCurrentThreadCmd, "PPC_DisplayCurrentThreadCmd", 0, EMPTY},
    {"ngpr", PPC_DisplayNGPRCmd, "PPC_DisplayNGPRCmd", 0, nullptr},
    {"gpr", PPC_DisplayGPRCmd, "PPC_DisplayGPRCmd", 1, "{number|values}"},
    {"gprs", PPC_DisplayGPRsCmd, "PPC_DisplayGPRsCmd", 0, nullptr},
    {"spr", PPC_DisplaySPRCmd, "PPC_DisplaySPRCmd", 1, "{name|list|values}"},
    {"nfpr", PPC_DisplayNFPRCmd, "PPC_DisplayNFPRCmd", 0, nullptr},
    {"fpr", PPC_DisplayFPRCmd, "PPC_DisplayFPRCmd", 1, "{number}"},
    {"fprs", PPC_DisplayFPRsCmd, "PPC_DisplayFPRsCmd", 0, nullptr},
    {"vmxr", VMX_DisplayVMXRCmd, "VMX_DisplayVMXRCmd", 1, "{reg-num}"},
    {"vmx", VMX_DisplayVMXCmd, "VMX_DisplayVMXCmd", 2, "{reg-num} {size}"},
    {"vsxr", VSX_DisplayVSXRCmd, "VSX_DisplayVSXRCmd", 1, "{reg-num}"},
    {"slb", PPC_DisplaySLBCmd, "PPC_DisplaySLBCmd", 1, "{number|valid|all}"},
    {"tm", PPC_DisplayTMCmd, "PPC_DisplayTMCmd", -1, "[{name} [{name|number|list|values}]]"},
    {"fpr.double", PPC_DisplayFPRasFPCmd, "PPC_DisplayFPRasFPCmd", 1, "{number}"},
    {"vmxr.v4_float", VMX_DisplayVMXRasFloatCmd, "VMX_DisplayVMXRasFloatCmd", 1, "{reg-num}"},
    {"vmxr.v4_int32", VMX_DisplayVMXRasInt32Cmd, "VMX_DisplayVMXRasInt32Cmd", 1, "{reg-num}"},
    {"vmxr.v8_int16", VMX_DisplayVMXRasInt16Cmd, "VMX_DisplayVMXRasInt16Cmd", 1, "{reg-num}"},
    {"vmxr.v16_int8", VMX_DisplayVMXRasInt8Cmd, "VMX_DisplayVMXRasInt8Cmd", 1, "{reg-num}"},
    {"vsxr.v2_double", VSX_DisplayVSXRasDoubleCmd, "VSX_DisplayVSXRasDoubleCmd", 1, "{reg-num}"},
    {"vsxr.v4_float", VSX_DisplayVSXRasFloatCmd, "VSX_DisplayVSXRasFloatCmd", 1, "{reg-num}"},
    {"vsxr.v4_int32", VSX_DisplayVSXRasInt32Cmd, "VSX_DisplayVSXRasInt32Cmd", 1, "{reg-num}"},
    {"vsxr.v8_int16", VSX_DisplayVSXRasInt16Cmd, "VSX_DisplayVSXRasInt16Cmd", 1, "{reg-num}"},
    {"vsxr.v16_int8", VSX_DisplayVSXRasInt8Cmd, "VSX_DisplayVSXRasInt8Cmd", 1, "{reg-num}"},
    {"reservation", PPC_DisplayReservationCmd, "PPC_DisplayReservationCmd", 0, EMPTY},
    {"timebase", PPC_DisplayTimebaseCmd, "PPC_DisplayTimebaseCmd", 0, EMPTY},
    {"dec", PPC_DisplayDECCmd, "PPC_DisplayDECCmd", 0, EMPTY},
    {"slbe", PPC_DisplaySLBECmd, "PPC_DisplaySLBECmd", 1, "{number}"},
    {"slbv", PPC_DisplaySLBVCmd, "PPC_DisplaySLBVCmd", 1, "{number}"},
    {"slbentry", PPC_DisplaySLBEntryCmd, "PPC_DisplaySLBEntryCmd", 1, "{number}"},
    {"slbentry_verbose", PPC_ExplainSLBEntryCmd, "PPC_ExplainSLBEntryCmd", 1, "{number}"},
    {"deratc", PPC_DisplayDERATCCmd, "PPC_DisplayDERATCCmd", 1, "{row}"},
    {"ieratc", PPC_DisplayIERATCCmd, "PPC_DisplayIERATCCmd", 1, "{row}"},
    {"derate", PPC_DisplayDERATECmd, "PPC_DisplayDERATECmd", 2, "{row} {col}"},
    {"ierate", PPC_DisplayIERATECmd, "PPC_DisplayIERATECmd", 2, "{row} {col}"},
    {"tlb", PPC_DisplayTLBCmd, "PPC_DisplayTLBCmd", 1, "{number|valid|all}"},
    {"tlbr", PPC_DisplayTLBRCmd, "PPC_DisplayTLBRCmd", 1, "{number}"},
    {"tlbv", PPC_DisplayTLBVCmd, "PPC_DisplayTLBVCmd", 1, "{number}"},
    {"tlbinfo", PPC_DisplayTLBInfoCmd, "PPC_DisplayTLBInfoCmd", 0, "{number}"},
    {"tlbentry", PPC_DisplayTLBEntryCmd, "PPC_DisplayTLBEntryCmd", 1, "{number}"},
};

} // namespace

// Takes no table and adds nothing, so Add_CPU_Set_Cmds leaves just the CPU_SET rows behind. The
// display counterpart below behaves the same way.
void Add_Thread_Set_Cmds(void) {}

void Add_Thread_Display_Cmds(void) {}

// The common last step of both set builders.
void Add_CPU_Set_Cmds(SimCmdTable *table)
{
    add_entries(table, CPU_SET, std::size(CPU_SET));
    Add_Thread_Set_Cmds();
}

// The builder behind "set" in the thread table. The argument is ignored; it is there to fit the
// builder type that add_simtable takes.
SimCmdTable *build_ppc_setCmd_table_limited(void *)
{
    SimCmdTable *table = Init_SimCmdTable("ppc_set");
    // Stored before the table is filled, and replaced by each later build of either form. The
    // pointer is a second reference to the table that is returned to the caller.
    ppc_setCmd_table = table;
    add_entries(table, LIMITED_SET, std::size(LIMITED_SET));
    Add_CPU_Set_Cmds(table);
    return table;
}

// The same table name and the same shared pointer as the limited form, with FULL_SET_EXTRA added.
// The host-tables plug-in hangs it under "full_set", since it leaves a word that is already in the
// table alone and a thread has its "set" from build_thread_Cmd_table.
SimCmdTable *build_ppc_setCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("ppc_set");
    ppc_setCmd_table = table;
    add_entries(table, LIMITED_SET, std::size(LIMITED_SET));
    add_entries(table, FULL_SET_EXTRA, std::size(FULL_SET_EXTRA));
    Add_CPU_Set_Cmds(table);
    return table;
}

void Add_CPU_Display_Cmds_limited(SimCmdTable *table, void *)
{
    add_entries(table, LIMITED_DISPLAY, std::size(LIMITED_DISPLAY));
}

void Add_CPU_Display_Cmds(SimCmdTable *table)
{
    add_entries(table, FULL_DISPLAY, std::size(FULL_DISPLAY));
    Add_Thread_Display_Cmds();
}

SimCmdTable *build_ppc_displayCmd_table_limited(void *argument)
{
    SimCmdTable *table = Init_SimCmdTable("ppc_display");
    // Added by hand because LIMITED_DISPLAY has no such row, which makes 15 words with the 14 from
    // the array. The full table gets the same command from FULL_DISPLAY_OWN.
    add_simcommand(table, "instruction_count", PPC_Display_ins_countCmd, "PPC_Display_ins_countCmd", 0, 0, EMPTY);
    Add_CPU_Display_Cmds_limited(table, argument);
    return table;
}

// Joins two arrays that share no word; keep it so when adding a row to either.
SimCmdTable *build_ppc_displayCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("ppc_display");
    add_entries(table, FULL_DISPLAY_OWN, std::size(FULL_DISPLAY_OWN));
    Add_CPU_Display_Cmds(table);
    return table;
}

// Adds what thread and processor tables have in common. Two kinds of sub-table entry are used:
// most pass a null handler and a builder, along with the argument meant for it, while "mcm",
// "cpu", "ppc" and "thread" pass a handler that takes a number and no builder.
void Add_Thread_Cmds(SimCmdTable *table, void *argument)
{
    add_simtable(table, "memory", nullptr, "build_memoryCmd_table", build_memoryCmd_table, argument, 0, nullptr);
    add_simtable(table, "interrupt", nullptr, "build_ppc_interruptCmd_table", build_ppc_interruptCmd_table, argument,
                 0, nullptr);
    add_simtable(table, "load", nullptr, "build_load_Cmd_table", build_load_Cmd_table, argument, 0, nullptr);
    add_simtable(table, "util", nullptr, "build_UtilCmd_table", build_UtilCmd_table, argument, 0, nullptr);
    add_simcommand(table, "itranslate", UTIL_Thread_iTransCmd, "UTIL_Thread_iTransCmd", -1, 0, EMPTY);
    add_simcommand(table, "dtranslate", UTIL_Thread_dTransCmd, "UTIL_Thread_dTransCmd", -1, 0, EMPTY);
    add_simcommand(table, "setargs", setargsConfigCmd, "setargsConfigCmd", -1, 0, "[args list]");
    add_simcommand(table, "config_on", PPC_configonCmd, "PPC_configonCmd", 0, 0, nullptr);
    add_simcommand(table, "stall", PPC_stallCmd, "PPC_stallCmd", 0, 0, nullptr);
    add_simcommand(table, "start_thread", Start_Thread_Cmd, "Start_Thread_Cmd", 1, 0, "{PC_address}");
    add_simcommand(table, "stop_thread", Stop_Thread_Cmd, "Stop_Thread_Cmd", 0, 0, nullptr);
    add_simcommand(table, "step", PPC_Step, "PPC_Step", 1, 0, "{number of instructions}");
    add_simtable(table, "process", nullptr, "build_ppc_ProcessTree_table", build_ppc_ProcessTree_table, argument, 0,
                 nullptr);
    add_simtable(table, "mcm", PPC_McmCmd, "PPC_McmCmd", nullptr, nullptr, 0, "{mcm-number}");
    add_simtable(table, "cpu", PPC_CpuCmd, "PPC_CpuCmd", nullptr, nullptr, 0, "{cpu-number}");
    // A second word for the handler of "cpu", so a change to PPC_CpuCmd affects both. The entries
    // differ in the number before the usage text, which is 4 here and 0 above.
    add_simtable(table, "ppc", PPC_CpuCmd, "PPC_CpuCmd", nullptr, nullptr, 4, "{ppc-number}");
    add_simtable(table, "thread", PPC_ThreadCmd, "PPC_ThreadCmd", nullptr, nullptr, 0, "{thread-number}");
    // Comes last, so that it receives a table already holding all the words above and those its
    // builder put in before.
    Callback_Add_Cmds(table);
}

// A processor accepts every command a thread does. A command meant for processors alone belongs
// here or in build_ppc_Cmd_table, since Add_Thread_Cmds would give it to threads too.
void Add_CPU_Cmds(SimCmdTable *table, void *argument)
{
    Add_Thread_Cmds(table, argument);
}

// The string argument is not used; the table is named "thread" whatever the caller passes.
SimCmdTable *build_thread_Cmd_table(const char *)
{
    SimCmdTable *table = Init_SimCmdTable("thread");
    add_simtable(table, "set", nullptr, "build_ppc_setCmd_table_limited", build_ppc_setCmd_table_limited, nullptr, 0,
                 nullptr);
    add_simtable(table, "display", nullptr, "build_ppc_displayCmd_table_limited", build_ppc_displayCmd_table_limited,
                 nullptr, 0, nullptr);
    // The processor table uses the same builder under the same word, but with 0 where this entry
    // has 4; keep the two apart when merging common entries.
    add_simtable(table, "trigger", nullptr, "build_ppc_triggerCmd_table", build_ppc_triggerCmd_table, nullptr, 4,
                 nullptr);
    add_simtable(table, "osinfo", nullptr, "build_ppc_OSInfo_table", build_ppc_OSInfo_table, nullptr, 0, nullptr);
    // The null is what each sub-table builder named in Add_Thread_Cmds gets as its argument.
    Add_Thread_Cmds(table, nullptr);
    return table;
}

// Differs from the thread table in having "erat" and "tlb" and in adding no "set" or "display"
// here. Its string argument is likewise unused.
SimCmdTable *build_ppc_Cmd_table(const char *)
{
    SimCmdTable *table = Init_SimCmdTable("ppc");
    add_simtable(table, "trigger", nullptr, "build_ppc_triggerCmd_table", build_ppc_triggerCmd_table, nullptr, 0,
                 nullptr);
    add_simtable(table, "osinfo", nullptr, "build_ppc_OSInfo_table", build_ppc_OSInfo_table, nullptr, 0, nullptr);
    add_simtable(table, "erat", nullptr, "build_ERAT_table", build_ERAT_table, nullptr, 0, nullptr);
    add_simtable(table, "tlb", nullptr, "build_TLB_table", build_TLB_table, nullptr, 0, nullptr);
    Add_CPU_Cmds(table, nullptr);
    return table;
}
