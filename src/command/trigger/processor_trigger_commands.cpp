// The processor and thread "trigger" table: register, SPR, ERAT and TLB triggers.
#include "command/trigger/processor_trigger_commands.h"

#include <tcl.h>

#include <cstdio>
#include <cstring>

#include "command/language/cmd_table.h"
#include "command/language/later_tables.h"
#include "command/processor/register_commands.h"
#include "command/language/selector.h"
#include "exec/reg_trigger_command.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/spr/ex_spr.h"
#include "processor/spr/spr_table.h"
#include "processor/translation/erat.h"
#include "processor/translation/tlb.h"
#include "runtime/alloc.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"
#include "runtime/utils.h"

// The slot is passed by address because a cache has no record until its first trigger is set; the
// new record is then stored in the cache's own slot.
void Trigger_Desc_Set(TLB_Trigger_Desc **slot, const char *procedure)
{
    if (!*slot) *slot = QUARN_ZALLOC(1, TLB_Trigger_Desc);
    // When no record can be allocated the slot stays null and the trigger is dropped without a
    // message.
    if (!*slot) return;
    // Interned strings are held until they are forgotten, so replacing a procedure without this
    // step would keep the old name held.
    if ((*slot)->procedure) FORGET_STRING((*slot)->procedure);
    (*slot)->procedure = REMEMBER_STRING(procedure);
    (*slot)->enabled = 1;
}

// The record itself stays in its slot after a clear, so "list" still shows the cache, now as
// "enable 0 proc none".
void Trigger_Desc_Clear(TLB_Trigger_Desc *desc)
{
    if (!desc) return;
    if (desc->procedure) FORGET_STRING(desc->procedure);
    // The pointer must not outlive the forgotten string: a second clear or a later set would
    // otherwise forget it again.
    desc->procedure = nullptr;
    desc->enabled = 0;
}

// A non-zero argument is stored as 1. A cache that never had a trigger has a null record, and
// enabling or disabling does not make one.
void Trigger_Desc_Enable(TLB_Trigger_Desc *desc, int enabled)
{
    if (desc) desc->enabled = enabled ? 1 : 0;
}

// A null record reads the same as a cleared one: "enable 0 proc none". The returned list has no
// reference yet, so the caller must put it into another object or take a reference.
Tcl_Obj *Trigger_Desc_List(const TLB_Trigger_Desc *desc)
{
    Tcl_Obj *items[4] = {Tcl_NewStringObj("enable", -1), Tcl_NewIntObj(desc && desc->enabled ? 1 : 0),
                         Tcl_NewStringObj("proc", -1),
                         Tcl_NewStringObj(desc && desc->procedure ? desc->procedure : "none", -1)};
    return Tcl_NewListObj(4, items);
}

namespace
{

// 1 when the pattern matches anywhere in the name; an expression Tcl cannot compile matches nothing.
bool name_matches(Tcl_Interp *interpreter, const char *name, Tcl_Obj *pattern)
{
    // The reference taken here and dropped after the match frees the temporary name object; the
    // pattern object belongs to the caller.
    Tcl_Obj *text = Tcl_NewStringObj(name, -1);
    Tcl_IncrRefCount(text);
    int match = Tcl_RegExpMatchObj(interpreter, text, pattern);
    Tcl_DecrRefCount(text);
    // A negative match means the pattern did not compile, and Tcl has then left its error text in
    // the interpreter. Clearing it keeps that text out of the command's result.
    if (match < 0) Tcl_ResetResult(interpreter);
    return match > 0;
}

// The action gets the address of the trigger slot rather than the record, since setting may have
// to create one. A null array is passed over whatever its count says.
void visit_erats(Tcl_Interp *interpreter, ERAT_Struct *erats, uint32_t count, Tcl_Obj *pattern,
                 Trigger_Desc_Action action, void *data)
{
    for (uint32_t i = 0; erats && i < count; i++)
        if (name_matches(interpreter, erats[i].name, pattern)) action(erats[i].name, &erats[i].trigger, data);
}

} // namespace

void ERAT_Trigger_Visit(Tcl_Interp *interpreter, ProcessorState *processor, const char *pattern,
                        Trigger_Desc_Action action, void *data)
{
    if (!processor) return;
    // One pattern object serves the whole visit, which lets Tcl keep the compiled expression in it
    // instead of compiling it for each name. The reference held here keeps it alive until the last
    // match.
    Tcl_Obj *expression = Tcl_NewStringObj(pattern, -1);
    Tcl_IncrRefCount(expression);
    // Without instruction ERATs the instruction array is the data array; each ERAT is visited once.
    if (processor->ierats != processor->derats)
        visit_erats(interpreter, processor->ierats, processor->ierat_count, expression, action, data);
    visit_erats(interpreter, processor->derats, processor->derat_count, expression, action, data);
    Tcl_DecrRefCount(expression);
}

void TLB_Trigger_Visit(Tcl_Interp *interpreter, GenericMachine *machine, const char *pattern,
                       Trigger_Desc_Action action, void *data)
{
    if (!machine) return;
    Tcl_Obj *expression = Tcl_NewStringObj(pattern, -1);
    Tcl_IncrRefCount(expression);
    // The loop has no upper bound and ends at the first number that has no processor, so processor
    // numbers must run from 0 without gaps for every TLB to be reached.
    for (int32_t i = 0;; i++) {
        ProcessorState *core = GenericMachine__Processor(machine, i);
        if (!core) break;
        TLB *tlb = core->tlb;
        // A processor without a TLB, or with an unnamed one, is passed over and the walk goes on;
        // only a missing processor ends it.
        if (tlb && tlb->name && name_matches(interpreter, tlb->name, expression)) action(tlb->name, &tlb->trigger, data);
    }
    Tcl_DecrRefCount(expression);
}

namespace
{

// ---- registers ----

int PPC_TriggerGPRCmd(Selector *selector, Tcl_Interp *interp, int argc, char **argv)
{
    int index = 0;
    // The index is parsed with 32 as the register count, and a non-zero return ends the command
    // before GPR[index] is used.
    if (Indexed_Reg_Trigger_Index(interp, "gpr", 32, argc, argv, &index)) return 1;
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // The longest name for 32 registers, "gpr:31", takes 7 bytes with its terminator, well within
    // 16.
    char name[16];
    snprintf(name, sizeof name, "gpr:%d", index);
    return Reg_Trigger_Command(interp, name, &thread->GPR[index].trigger, argc, argv, 2);
}

// Reports the bad name and decides whether it is an error: 1 under MO_STRICT, otherwise 0, so that
// a script goes on. The format must hold exactly one %s, which takes the name.
int spr_trigger_error(Tcl_Interp *interp, ThreadState *thread, const char *format, const char *name)
{
    SIM_TCLPRINT(interp, format, name);
    SIM_TCLPRINT(interp, "Use 'display spr [list|values]' to see the supported sprs.\n");
    return thread->machine && thread->machine->machine_options[MO_STRICT] ? 1 : 0;
}

int PPC_TriggerSPRCmd(Selector *selector, Tcl_Interp *interp, int argc, char **argv)
{
    // The table registers "spr" with -1 words, so the count has to be tested here before argv[1]
    // is read.
    if (argc < 2) {
        SIM_TCLPRINT(interp, "?%s: need spr name?", argv[0]);
        return 1;
    }
    ThreadState *thread = select_thread(selector);
    if (!thread || !thread->processor) return 1;
    ProcessorState *core = thread->processor;
    // The word is resolved in three steps: as a known SPR name, then as a number, then as the name
    // of an extended SPR. The first step that finds something decides.
    const char *name = Translate_SPR_Name(argv[1]);
    int32_t number = Find_SPR_Number(core, name);
    if (number == SPR_NONE) {
        int ok = 0;
        // The silent parser is used because an ordinary unknown name also comes through here and
        // must not print a number error.
        uint64_t value = STRING2INT_rc_silent(name, &ok);
        // The range is tested on the 64-bit value before it is narrowed. Without that order
        // 0x100000001 would be cut to 1 and pass as SPR 1.
        if (ok && value < (uint64_t)SPR_TABLE_SIZE && valid_spr_number(core, (int32_t)value)) number = (int32_t)value;
    }
    if (number == SPR_NONE) {
        int32_t row = Convert_ex_SPR_Name_To_Enum(core, name);
        // Extended SPRs have no number, so their trigger slot is found by row. A name without a
        // row and a row without a slot get the same message.
        Reg_Trigger_Desc **slot = row != EX_SPR_NONE ? get_ex_spr_register_trig(thread, row) : nullptr;
        if (!slot) return spr_trigger_error(interp, thread, "Register Trigger Error: Unknown spr name: %s\n", name);
        Reg_Trigger_Command(interp, name, slot, argc, argv, 2);
        return 0;
    }
    // A number found by name has not been checked against this processor yet; this test covers
    // both ways of finding one.
    if (!Valid_SPR(core, number)) return spr_trigger_error(interp, thread, "Error: Invalid spr: %s\n", name);
    // No ordinary SPR carries a trigger slot here, so the trigger is accepted and does nothing.
    get_spr_register(thread, (uint64_t)number, 0);
    return 0;
}

// ---- ERATs and TLBs ----

void set_action(const char *, TLB_Trigger_Desc **slot, void *procedure)
{
    // The data pointer carries the procedure word of the "set" command. It needs to last only for
    // the visit, since the record keeps an interned copy.
    Trigger_Desc_Set(slot, (const char *)procedure);
}
void clear_action(const char *, TLB_Trigger_Desc **slot, void *)
{
    Trigger_Desc_Clear(*slot);
}
void enable_action(const char *, TLB_Trigger_Desc **slot, void *)
{
    Trigger_Desc_Enable(*slot, 1);
}
void disable_action(const char *, TLB_Trigger_Desc **slot, void *)
{
    Trigger_Desc_Enable(*slot, 0);
}
// Appends two elements per cache, the name and then its record, so the result is a flat list such
// as: NAME {enable 1 proc p}. Caches that never had a trigger are left out.
void list_action(const char *name, TLB_Trigger_Desc **slot, void *list)
{
    if (!*slot) return;
    Tcl_ListObjAppendElement(nullptr, (Tcl_Obj *)list, Tcl_NewStringObj(name, -1));
    Tcl_ListObjAppendElement(nullptr, (Tcl_Obj *)list, Trigger_Desc_List(*slot));
}

// Runs the action over the ERATs (erat true) or TLBs matching argv[1].
int visit(Selector *selector, Tcl_Interp *interp, const char *pattern, bool erat, Trigger_Desc_Action action,
          void *data)
{
    // The two kinds differ in scope: ERATs come from the selected processor alone, while a TLB
    // pattern is matched across the whole selected machine.
    if (erat)
        ERAT_Trigger_Visit(interp, select_processor(selector), pattern, action, data);
    else
        TLB_Trigger_Visit(interp, select_machine(selector), pattern, action, data);
    // The result is 0 even when no name matched, so a mistyped pattern looks the same as a
    // successful command.
    return 0;
}

int list_matching(Selector *selector, Tcl_Interp *interp, const char *pattern, bool erat)
{
    // The list is filled apart from the interpreter's result because matching a bad pattern resets
    // that result during the visit.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    visit(selector, interp, pattern, erat, list_action, list);
    // The interpreter takes its own reference here, so dropping ours on the next line leaves the
    // list alive as the command's result.
    Tcl_SetObjResult(interp, list);
    Tcl_DecrRefCount(list);
    return 0;
}

int ERAT_TriggerListMatchingCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return list_matching(s, i, argv[1], true);
}
int ERAT_TriggerSetMatchingCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    // argv[1] is the pattern and argv[2] the procedure; both are read unchecked and depend on the
    // two words registered for "set".
    return visit(s, i, argv[1], true, set_action, argv[2]);
}
int ERAT_TriggerClearMatchingCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return visit(s, i, argv[1], true, clear_action, nullptr);
}
int ERAT_TriggerEnableMatchingCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return visit(s, i, argv[1], true, enable_action, nullptr);
}
int ERAT_TriggerDisableMatchingCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return visit(s, i, argv[1], true, disable_action, nullptr);
}
int TLB_TriggerListMatchingCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return list_matching(s, i, argv[1], false);
}
int TLB_TriggerSetMatchingCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    // Same words as the ERAT form; the false argument selects the TLBs, so one command can set the
    // procedure on several processors at once.
    return visit(s, i, argv[1], false, set_action, argv[2]);
}
int TLB_TriggerClearMatchingCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return visit(s, i, argv[1], false, clear_action, nullptr);
}
int TLB_TriggerEnableMatchingCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return visit(s, i, argv[1], false, enable_action, nullptr);
}
int TLB_TriggerDisableMatchingCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return visit(s, i, argv[1], false, disable_action, nullptr);
}

// The handlers and display names of one five-command table. Both parts run in the order list, set,
// clear, enable, disable, and the builders fill them by position, so a swap in one part alone
// would register a handler under the wrong name.
struct CacheTriggerCommands {
    SimCmdHandler list, set, clear, enable, disable;
    const char *names[5];
};

// Builds the same five words for either kind of cache, so ERAT and TLB triggers keep one syntax.
// Only "set" takes two words, the pattern and the procedure.
SimCmdTable *build_cache_trigger_table(const char *table_name, const CacheTriggerCommands &c)
{
    SimCmdTable *table = Init_SimCmdTable(table_name);
    add_simcommand(table, "list", c.list, c.names[0], 1, 0, "{pattern}");
    add_simcommand(table, "set", c.set, c.names[1], 2, 0, "{pattern tcl-proc}");
    add_simcommand(table, "clear", c.clear, c.names[2], 1, 0, "{pattern}");
    add_simcommand(table, "enable", c.enable, c.names[3], 1, 0, "{pattern}");
    add_simcommand(table, "disable", c.disable, c.names[4], 1, 0, "{pattern}");
    return table;
}

SimCmdTable *build_ERAT_TriggerTable(void)
{
    return build_cache_trigger_table(
        "ERAT_Trigger", {ERAT_TriggerListMatchingCmd,
                         ERAT_TriggerSetMatchingCmd,
                         ERAT_TriggerClearMatchingCmd,
                         ERAT_TriggerEnableMatchingCmd,
                         ERAT_TriggerDisableMatchingCmd,
                         {"ERAT_TriggerListMatchingCmd", "ERAT_TriggerSetMatchingCmd", "ERAT_TriggerClearMatchingCmd",
                          "ERAT_TriggerEnableMatchingCmd", "ERAT_TriggerDisableMatchingCmd"}});
}

SimCmdTable *build_TLB_TriggerTable(void)
{
    return build_cache_trigger_table(
        "TLB_Trigger", {TLB_TriggerListMatchingCmd,
                        TLB_TriggerSetMatchingCmd,
                        TLB_TriggerClearMatchingCmd,
                        TLB_TriggerEnableMatchingCmd,
                        TLB_TriggerDisableMatchingCmd,
                        {"TLB_TriggerListMatchingCmd", "TLB_TriggerSetMatchingCmd", "TLB_TriggerClearMatchingCmd",
                         "TLB_TriggerEnableMatchingCmd", "TLB_TriggerDisableMatchingCmd"}});
}

} // namespace

// The register words are registered with -1 and check their own arguments; the "erat" and "tlb"
// words lead to sub-tables whose commands have fixed counts.
SimCmdTable *build_ppc_triggerCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("ppc_trig");
    add_simcommand(table, "gpr", PPC_TriggerGPRCmd, "PPC_TriggerGPRCmd", -1, 0, nullptr);
    add_simcommand(table, "spr", PPC_TriggerSPRCmd, "PPC_TriggerSPRCmd", -1, 0, nullptr);
    connect_subtable(table, "erat", build_ERAT_TriggerTable(), 0, nullptr);
    connect_subtable(table, "tlb", build_TLB_TriggerTable(), 0, nullptr);
    return table;
}
