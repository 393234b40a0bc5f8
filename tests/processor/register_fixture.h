// A core with its threads on a hand-made machine, put together for the register tests: every
// named register of the register lists is defined (GPRs and VSRs too) with the generic and cooked
// accessors; masks and initial values come from the machine's property list. Optional partition
// views share the core's threads. Helpers attach register triggers as the trigger commands would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <deque>

#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/records/machine_access.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/handwritten_accessors.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/register_file.h"
#include "runtime/alloc.h"
#include "runtime/property_list.h"
#include "support/test_machine.h"

// Builds a core, its threads and optional partition views in plain zeroed memory, then undoes it
// in the destructor. Use goes in a fixed order: construct, set() the properties, build(), then
// work through the accessors, since build() is what reads the properties and creates the memory
// that thread(), view() and the rest point into. Views have register files and descriptions of
// their own but borrow the core's thread array. The free functions at the end append trigger
// records to a register's slot, and the destructor releases the ones on listed registers and GPRs.
class TestCore
{
  public:
    explicit TestCore(int thread_count = 2, int views = 0)
    {
        // Just the counts are stored here. Nothing is allocated before build(), so a fixture that
        // was not built has nothing to tear down.
        thread_total = thread_count;
        view_total = views;
    }

    // Defines the registers; call after setting masks and initial values.
    void build()
    {
        core = new_core("0:0");
        core->machine = &test_machine.machine;
        threads = QUARN_ZALLOC(thread_total, ThreadState);
        core->num_threads = (uint32_t)thread_total;
        // The thread array has to be in place before define_core_registers runs, because that
        // takes thread 0 as the owner of the core's registers.
        core->threads = threads;
        core->partition_count = 1;
        // View 0 is the core itself, so loops over the views, such as the one in the destructor,
        // cover the core too.
        core->partition_views[0] = core;
        core->real_mode_mask = ~0ull; // every real address reaches memory
        for (int i = 0; i < thread_total; i++) {
            ThreadState *t = &threads[i];
            names.push_back("0:0:" + std::to_string(i));
            // The thread borrows the characters of the stored string. A container that moved its
            // strings on growth could leave earlier threads with dangling names.
            t->name = const_cast<char *>(names.back().c_str());
            t->processor = core;
            t->machine = &test_machine.machine;
            t->shared_processor = core;
            t->thread_id_in_core = i;
            t->thread_id_in_partition = i;
            // The file must exist before the definitions below put entries into it.
            t->register_file = Init_Register_File();
            // There are eight decrementers, so threads share them beyond that: thread 8 uses the
            // one of thread 0.
            t->decrementer = &decrementers[i % 8];
            define_thread_registers(t);
        }
        define_core_registers(core);
        for (int v = 1; v <= view_total; v++) {
            ProcessorState *view = new_core("view");
            view->machine = &test_machine.machine;
            view->num_threads = core->num_threads;
            // The view gets the same thread array, not a copy, and needs it before its registers
            // are defined. The destructor therefore frees the array once, after the views.
            view->threads = threads;
            view->partition_views[0] = core;
            core->partition_views[v] = view;
            define_core_registers(view);
        }
    }

    ~TestCore()
    {
        // A null core means build() did not run.
        if (core) {
            // Exceptions bound to instruction records are discarded first, while the threads and
            // their exception state still exist.
            for (IOPDesc &record : records)
                Discard_Instruction_Bound_Exceptions(&record, 0);
            // Trigger descriptors are reached through the register slots, so they are freed before
            // the registers are undefined and the slots' memory is released.
            for (int i = 0; i < thread_total; i++)
                release_triggers(&threads[i]);
            for (int i = 0; i < thread_total; i++) {
                Quit_Thread_Exceptions(&threads[i]);
                UnDefine_Registers(threads[i].register_file);
                Quit_Register_File(threads[i].register_file);
            }
            // Runs downwards so that the core, view 0, comes last: the array of views being read
            // lies inside it. Its own memory is kept for the frees after the loop.
            for (int v = view_total; v >= 0; v--) {
                ProcessorState *p = core->partition_views[v];
                release_core_triggers(p);
                UnDefine_Registers(p->register_file);
                Quit_Register_File(p->register_file);
                QUIT_rdt(&p->register_descriptions);
                if (p != core) QUARN_FREE(p);
            }
            QUARN_FREE(threads);
            QUARN_FREE(core);
        }
    }
    TestCore(const TestCore &) = delete;
    TestCore &operator=(const TestCore &) = delete;

    void set(const char *key, const char *value) { test_machine.set(key, value); }
    // Valid after build() alone, and without a range check, as is view().
    ThreadState *thread(int i = 0) { return &threads[i]; }
    ProcessorState *view(int v) { return core->partition_views[v]; }
    // Searches the core's table, which also holds the descriptions of thread registers. A view has
    // a table of its own that is not searched. The result is null for an unknown name.
    reg_desc_table_entry *desc(const char *name)
    {
        return Find_Register_Table_Entry_By_Name(&core->register_descriptions, name);
    }
    // Moves thread i onto a partition view, as a split of the core does.
    void split(int i, int v)
    {
        threads[i].shared_processor = view(v);
        // Follows the change of pointer because name lookup goes by the partition flags of the
        // entries: without this call SDR1 would still resolve to the core's entry.
        LPAR_CORRECT_RTI(view(v), &threads[i]);
    }
    // A blank instruction record of thread i.
    IOPDesc *iop(int i = 0)
    {
        // A deque does not move its elements when it grows at the end, so records handed out
        // earlier stay valid until the fixture is destroyed.
        records.emplace_back();
        IOPDesc *record = &records.back();
        memset(record, 0, sizeof *record);
        record->thread = &threads[i];
        // Four bytes, the size of one PowerPC instruction word.
        record->length = 4;
        return record;
    }

    TestMachine test_machine;
    ProcessorState *core = nullptr;
    ThreadState *threads = nullptr;

  private:
    ProcessorState *new_core(const char *name)
    {
        ProcessorState *p = QUARN_ZALLOC(1, ProcessorState);
        // The name is borrowed, not copied. Both callers pass string literals, which outlive the
        // object.
        p->name = const_cast<char *>(name);
        p->register_file = Init_Register_File();
        return p;
    }

    static void define_thread_registers(ThreadState *t)
    {
        for (int n = 0; n < NUM_GPRS; n++) {
            std::string name = "GPR" + std::to_string(n);
            // The number goes into the name and the index alike, so GPR7 has index 7. No cooked
            // accessors are given, so reads and writes go straight to the slot.
            Define_Register(nullptr, nullptr, t, name.c_str(), REG_TYPE_REG64, n, 8, &t->GPR[n],
                            Read_Register_GPR, Write_Register_GPR, nullptr, nullptr);
        }
        for (int n = 0; n < NUM_VSRS; n++) {
            std::string name = "VSR" + std::to_string(n);
            Define_Register(nullptr, nullptr, t, name.c_str(), REG_TYPE_REG128, n, 16, &t->VSR[n],
                            Read_Register_VSR, Write_Register_VSR, nullptr, nullptr);
        }
// The width selects type, size and accessors together: 32 gives REG_TYPE_REG32, 4 bytes and
// Read_Register_Reg32. It is pasted into the accessor names, so the list must supply a literal 32
// or 64.
#define TEST_DEFINE_THREAD_REG(member, file_name, width, owner, family)                                      \
    Define_Register(nullptr, nullptr, t, file_name, width == 32 ? REG_TYPE_REG32 : REG_TYPE_REG64, 0,        \
                    width / 8, &t->member, Read_Register_Reg##width, Write_Register_Reg##width,              \
                    (RegCookedFn)tCOOKED_GET_##member, (RegCookedFn)tCOOKED_SET_##member);
        QUARN_THREAD_REGISTERS(TEST_DEFINE_THREAD_REG)
#undef TEST_DEFINE_THREAD_REG
    }

    static void define_core_registers(ProcessorState *p)
    {
        // Registers of a core are owned by its first thread; a view uses the same thread, as it
        // shares the array.
        ThreadState *owner = &p->threads[0];
        // Defined by hand because it has its own reader and is given no writer.
        Define_Register(nullptr, p, owner, "CTRL", REG_TYPE_REG32, 0, 4, &p->CTRL, Read_Register_CTRL,
                        nullptr, nullptr, nullptr);
// The fourth parameter is called owner_kind here so that owner in the body still means the local
// variable. Naming it owner, as in the thread macro, would replace the thread pointer with the
// list's word.
#define TEST_DEFINE_CORE_REG(member, file_name, width, owner_kind, family)                                   \
    Define_Register(nullptr, p, owner, file_name, width == 32 ? REG_TYPE_REG32 : REG_TYPE_REG64, 0,          \
                    width / 8, &p->member, Read_Register_Reg##width, Write_Register_Reg##width,              \
                    (RegCookedFn)tCOOKED_GET_##member, (RegCookedFn)tCOOKED_SET_##member);
        QUARN_CORE_REGISTERS(TEST_DEFINE_CORE_REG)
#undef TEST_DEFINE_CORE_REG
    }

    static void release(Reg_Trigger_Desc **slot)
    {
        // A register without triggers has a null slot, which is the usual case.
        if (!*slot) return;
        // The full list and the enabled list are freed as a pair because their nodes share the
        // trigger records; freeing them independently could release a record twice.
        Reg_Trigger_List_Free(&(*slot)->read, &(*slot)->enabled_read);
        Reg_Trigger_List_Free(&(*slot)->write, &(*slot)->enabled_write);
        QUARN_FREE(*slot);
        *slot = nullptr;
    }
    static void release_triggers(ThreadState *t)
    {
        // The GPRs are defined in a loop and not through the register list, so they need a loop
        // here too.
        for (Reg64 &g : t->GPR)
            release(&g.trigger);
#define TEST_RELEASE(member, file_name, width, owner, family) release(&t->member.trigger);
        QUARN_THREAD_REGISTERS(TEST_RELEASE)
#undef TEST_RELEASE
    }
    static void release_core_triggers(ProcessorState *p)
    {
#define TEST_RELEASE(member, file_name, width, owner, family) release(&p->member.trigger);
        QUARN_CORE_REGISTERS(TEST_RELEASE)
#undef TEST_RELEASE
    }

    int thread_total;
    int view_total;
    std::deque<std::string> names; // deque: elements never move
    // Holds the records given out by iop(), at addresses that do not change.
    std::deque<IOPDesc> records;
    // Belongs to the fixture, so the threads' decrementer pointers need no freeing.
    DECREMENTER decrementers[8] = {};
};

// Attaches an enabled read trigger with the procedure to a register's trigger slot.
inline void Attach_Read_Trigger(Reg_Trigger_Desc **slot, const char *name, const char *procedure)
{
    // The first trigger on a register creates its descriptor, and later ones, read or write, add
    // to it. The name is therefore taken from the first call.
    if (!*slot) {
        *slot = QUARN_ZALLOC(1, Reg_Trigger_Desc);
        snprintf((*slot)->name, sizeof(*slot)->name, "%s", name);
    }
    // One record is made and then referenced by a node in both lists, so it must be freed once,
    // through Reg_Trigger_List_Free.
    Reg_Trigger_Read *read = QUARN_ZALLOC(1, Reg_Trigger_Read);
    snprintf(read->procedure, sizeof read->procedure, "%s", procedure);
    for (Reg_Trigger_List *list : {&(*slot)->read, &(*slot)->enabled_read}) {
        Reg_Trigger_Node *node = QUARN_ZALLOC(1, Reg_Trigger_Node);
        node->data = read;
        // Appending at the tail keeps the triggers in the order they were attached; an empty list
        // gets its head here as well.
        node->prev = list->tail;
        if (list->tail)
            list->tail->next = node;
        else
            list->head = node;
        list->tail = node;
        list->count++;
    }
}

// Attaches an enabled write trigger: change mask all ones is WRITE, another CHANGE; a match mask
// makes it MATCH.
inline void Attach_Write_Trigger(Reg_Trigger_Desc **slot, const char *name, const char *procedure,
                                 uint64_t change_mask, uint64_t match_mask = 0, uint64_t match_value = 0)
{
    if (!*slot) {
        *slot = QUARN_ZALLOC(1, Reg_Trigger_Desc);
        snprintf((*slot)->name, sizeof(*slot)->name, "%s", name);
    }
    // With the default match mask of 0 the record is a plain WRITE or CHANGE trigger, and the
    // match value has no part in choosing its kind.
    Reg_Trigger_Write *write = QUARN_ZALLOC(1, Reg_Trigger_Write);
    write->change_mask = change_mask;
    write->match_mask = match_mask;
    write->match_value = match_value;
    snprintf(write->procedure, sizeof write->procedure, "%s", procedure);
    // The enabled list gets its own node for the same record, which is why a trigger can leave it
    // while its node stays in the full list.
    for (Reg_Trigger_List *list : {&(*slot)->write, &(*slot)->enabled_write}) {
        Reg_Trigger_Node *node = QUARN_ZALLOC(1, Reg_Trigger_Node);
        node->data = write;
        node->prev = list->tail;
        if (list->tail)
            list->tail->next = node;
        else
            list->head = node;
        list->tail = node;
        list->count++;
    }
}
