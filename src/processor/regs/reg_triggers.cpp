// Firing of register triggers.
#include "processor/regs/reg_triggers.h"

#include <cstdio>

#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/shared_msr_text.h"
#include "runtime/alloc.h"
#include "runtime/common.h"
#include "runtime/tcl_eval.h"
#include "runtime/watch_epoch.h"

namespace
{

// Sizes the buffer in both Invoke functions as well as the limit in firing_text; the three must
// agree.
constexpr size_t FIRING_TEXT_SIZE = 1024;
// Holds the longest command: 256 characters of procedure, a space, 1023 of firing text and 25 of
// match suffix make 1305.
constexpr size_t EVALUATION_TEXT_SIZE = 2048;

// "mcm %d cpu %d thread %d reg %s val 0x%016lX" for the instruction's thread.
void firing_text(char *text, IOPDesc *iop, const Reg_Trigger_Desc *record, uint64_t value)
{
    // A null instruction, or a thread without its chip or core, prints 0 in the fields concerned.
    ThreadState *thread = iop ? iop->thread : nullptr;
    int chip = thread && thread->mcm ? thread->mcm->number : 0;
    int core = thread && thread->processor ? (int)thread->processor->number_in_chip : 0;
    int number = thread ? thread->thread_id_in_core : 0;
    snprintf(text, FIRING_TEXT_SIZE, "mcm %d cpu %d thread %d reg %.64s val 0x%016lX", chip, core, number,
             record->name, (unsigned long)value);
}

int evaluate(const char *text)
{
    return safe_Tcl_Eval(quarn_common.interpreter, text);
}

} // namespace

// Set by the first successful append and cleared by no function here.
bool Reg_Triggers_Ever_Added = false;

Reg_Trigger_Node *Reg_Trigger_Append(Reg_Trigger_List *list, void *data)
{
    Reg_Trigger_Node *node = QUARN_ZALLOC(1, Reg_Trigger_Node);
    if (!node) return nullptr;
    // Only the first append announces a change, and only after its allocation succeeded.
    if (!Reg_Triggers_Ever_Added) Watch_Changed(); // cached data translations assume none
    Reg_Triggers_Ever_Added = true;
    // The list keeps the pointer itself, so data must outlive the node.
    node->data = data;
    node->prev = list->tail;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    list->count++;
    return node;
}

// Adds an enabled write trigger and returns its position in the write list. The first node without
// data is reused: with nodes full, empty, full the new trigger gets index 1. The set takes its
// name from the first call that supplies one.
int Reg_Trigger_Node_New(Reg_Trigger_Desc *set, const char *name, const char *command, uint64_t value)
{
    if (!set->name[0]) snprintf(set->name, sizeof set->name, "%s", name ? name : "");
    int index = 0;
    Reg_Trigger_Node *node = set->write.head;
    for (; node && node->data; node = node->next)
        index++;
    if (!node) {
        node = Reg_Trigger_Append(&set->write, nullptr);
        if (!node) return index;
    }
    Reg_Trigger_Write *record = QUARN_ZALLOC(1, Reg_Trigger_Write);
    if (!record) return index;
    // The allocation is zeroed, so match_mask stays 0 and the trigger goes by changed bits.
    record->change_mask = value;
    snprintf(record->procedure, sizeof record->procedure, "%s", command ? command : "");
    node->data = record;
    // Both lists now point at the same record, so it must not be freed through one while the other
    // still holds it.
    Reg_Trigger_Append(&set->enabled_write, record);
    return index;
}

int Invoke_Reg_Read_Triggers(IOPDesc *iop, Reg_Trigger_Desc *record, uint64_t value)
{
    if (!Reg_Read_Triggers_Armed(record)) return 0;
    char line[FIRING_TEXT_SIZE];
    char text[EVALUATION_TEXT_SIZE];
    firing_text(line, iop, record, value);
    int result = 0;
    for (Reg_Trigger_Node *node = record->enabled_read.head; node; node = node->next) {
        const Reg_Trigger_Read *trigger = (const Reg_Trigger_Read *)node->data;
        if (!trigger || !trigger->procedure[0]) continue;
        snprintf(text, sizeof text, "%.256s %s", trigger->procedure, line);
        result = evaluate(text);
    }
    // The result of the last procedure evaluated, or 0 if none ran.
    return result;
}

void Invoke_Reg_Write_Triggers(IOPDesc *iop, Reg_Trigger_Desc *record, const uint64_t *old_value,
                               uint64_t new_value)
{
    if (!Reg_Write_Triggers_Armed(record)) return;
    char line[FIRING_TEXT_SIZE];
    char text[EVALUATION_TEXT_SIZE];
    firing_text(line, iop, record, new_value);
    for (Reg_Trigger_Node *node = record->enabled_write.head; node; node = node->next) {
        const Reg_Trigger_Write *trigger = (const Reg_Trigger_Write *)node->data;
        if (!trigger || !trigger->procedure[0]) continue;
        // A nonzero match_mask takes precedence and change_mask is then ignored. With mask 0xF0
        // and match value 0x30, a new value of 0x1234 fires, even if the register already held it.
        if (trigger->match_mask) {
            uint64_t masked = new_value & trigger->match_mask;
            if (masked != trigger->match_value) continue;
            snprintf(text, sizeof text, "%.256s %s match 0x%016lX", trigger->procedure, line,
                     (unsigned long)masked);
        } else if (old_value) {
            // Fires only if a watched bit differs: going from 5 to 7 changes bit 1, so a
            // change_mask of 2 fires and 4 does not.
            if (((new_value ^ *old_value) & trigger->change_mask) == 0) continue;
            snprintf(text, sizeof text, "%.256s %s old 0x%016lX", trigger->procedure, line,
                     (unsigned long)*old_value);
        } else {
            // Without an old value, a watched bit that is set in the new value counts as a change.
            if ((new_value & trigger->change_mask) == 0) continue;
            snprintf(text, sizeof text, "%.256s %s", trigger->procedure, line);
        }
        evaluate(text);
    }
}

// A null instruction does nothing here, although Invoke_Reg_Read_Triggers itself accepts one.
void Maybe_Invoke_Reg_Read_Triggers(IOPDesc *iop, Reg_Trigger_Desc *record, uint64_t value)
{
    if (!iop || !Reg_Read_Triggers_Armed(record)) return;
    if (iop->defer_side_effects)
        iop->deferred_triggers |= DEFERRED_READ_TRIGGER;
    else
        Invoke_Reg_Read_Triggers(iop, record, value);
}

// Takes the old value by value and passes its address on, so the path without an old value is not
// reached from here.
void Maybe_Invoke_Reg_Write_Triggers(IOPDesc *iop, Reg_Trigger_Desc *record, uint64_t old_value,
                                     uint64_t new_value)
{
    if (!iop || !Reg_Write_Triggers_Armed(record)) return;
    if (iop->defer_side_effects)
        iop->deferred_triggers |= DEFERRED_WRITE_TRIGGER;
    else
        Invoke_Reg_Write_Triggers(iop, record, &old_value, new_value);
}

uint64_t iGET_MSR(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    uint64_t value = thread->MSR.value;
    // Noted before the triggers run, so a procedure that reads the shared text finds this value.
    Note_MSR_Deferred(value); // the shared MSR text is rendered only when it is read
    if (Reg_Read_Triggers_Armed(thread->MSR.trigger))
        Invoke_Reg_Read_Triggers(iop, thread->MSR.trigger, value);
    return value;
}
