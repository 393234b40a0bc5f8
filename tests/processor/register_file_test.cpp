// Register files and descriptions: definition, lookup by name, redefinition, generic accessors,
// power levels and state loss, alternative SPR handlers, partitions, listing, trigger lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "processor/spr/spr_table.h"
#include "register_fixture.h"
#include "runtime/device_manager.h"
#include "runtime/message.h"
#include "support/sink_capture.h"

namespace
{

// Exercises register files through a core that the fixture puts together: a definition ties a
// value slot, a file entry and a description to one another, and later calls reach the register
// through any of the three. Lookup goes by name through the thread's file, the core's or
// partition's, then the machine's, while mask, initial value, offset and accessors sit in a
// description that threads of a core share. Masks and initial values have to be set before the
// fixture is built, because definitions read them from the property list. Other tests use a bare
// description table or trigger list with no core, and free it themselves.
TEST(RegisterFile, FilesAreClearAndDisjointAndAQuitFileComesBackClear)
{
    Register_File *a = Init_Register_File();
    Register_File *b = Init_Register_File();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const auto *a_bytes = reinterpret_cast<const unsigned char *>(a);
    const auto *b_bytes = reinterpret_cast<const unsigned char *>(b);
    // Two ranges are disjoint when one ends at or before the start of the other; either order in
    // memory is accepted.
    EXPECT_TRUE(a_bytes + sizeof(Register_File) <= b_bytes || b_bytes + sizeof(Register_File) <= a_bytes);
    auto clear = [](const Register_File *file) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(file);
        for (size_t i = 0; i < sizeof(Register_File); i++)
            if (bytes[i]) return false;
        return true;
    };
    EXPECT_TRUE(clear(a));
    EXPECT_TRUE(clear(b));
    // Filling the first file with a nonzero pattern serves two checks: the neighbour must stay
    // zero now, and the reused file must have been cleared later.
    memset(static_cast<void *>(a), 0xA5, sizeof(Register_File));
    EXPECT_TRUE(clear(b)); // writing all of one file leaves its neighbour alone
    Quit_Register_File(a);
    Register_File *again = Init_Register_File();
    EXPECT_EQ(again, a); // the quit file is taken again, cleared
    EXPECT_TRUE(clear(again));
    Quit_Register_File(again);
    Quit_Register_File(b);
}

// Checks the links made by one definition in both directions, and how the property list texts turn
// into a mask and an initial value.
TEST(RegisterFile, DefinitionLinksSlotEntryAndDescription)
{
    TestCore fixture(2);
    fixture.set("processor/mask/DAR", "0xFF");
    fixture.set("processor/initial/DAR", "0x100");
    // Neither text is a proper number, so SRR0 has to fall back to the defaults checked below: a
    // mask of all ones and an initial value of 0. The leading 12 of the mask text is not used.
    fixture.set("processor/mask/SRR0", "12z");
    fixture.set("processor/initial/SRR0", "bad");
    fixture.build();
    ThreadState *t = fixture.thread(1);

    Register_File_Entry *dar = t->DAR.rfe;
    ASSERT_NE(dar, nullptr);
    EXPECT_EQ(dar, Search_Register_File(t->register_file, "DAR"));
    // An entry's index is its position in the entries array, so the file can be reached from the
    // entry and the other way round.
    EXPECT_EQ(dar->index, (int32_t)(dar - t->register_file->entries));
    EXPECT_EQ(dar->scope, REG_SCOPE_THREAD);
    EXPECT_EQ(dar->access_kind, (int32_t)REG_ACCESS_DEFINED);
    EXPECT_EQ(dar->slot, &t->DAR);
    EXPECT_EQ(dar->owner, t);
    // The description holds a byte distance from the start of the ThreadState rather than an
    // address, which is what lets one description serve the same register of several threads.
    EXPECT_EQ(dar->desc->offset, (int32_t)((char *)&t->DAR - (char *)t));
    EXPECT_EQ(dar->desc->mask, 0xFFu);
    EXPECT_EQ(dar->desc->initial, 0x100u); // kept unmasked
    EXPECT_EQ(t->SRR0.rfe->desc->mask, ~0ull);
    EXPECT_EQ(t->SRR0.rfe->desc->initial, 0u);

    // Both threads share the description; the core's entries belong to the core with thread 0.
    EXPECT_EQ(fixture.thread(0)->DAR.rfe->desc, dar->desc);
    Register_File_Entry *hid0 = fixture.core->HID0.rfe;
    EXPECT_EQ(hid0->scope, REG_SCOPE_CORE);
    EXPECT_EQ(hid0->owner, fixture.thread(0));
    EXPECT_EQ(hid0->desc->offset, (int32_t)((char *)&fixture.core->HID0 - (char *)fixture.core));
    // The fixture's two loops define the GPRs and VSRs and its register list adds the other 93.
    // The core's 87 include CTRL, which the fixture defines by hand ahead of the list.
    EXPECT_EQ(t->register_file->count, NUM_GPRS + NUM_VSRS + 93);
    EXPECT_EQ(fixture.core->register_file->count, 87);
}

TEST(RegisterFile, LookupByName)
{
    TestCore fixture(1, 1);
    fixture.build();
    ThreadState *t = fixture.thread();
    // A name in the thread's file and in its core's resolves to the thread's.
    Reg64 own{}, shared{};
    // With no core given the entry lands in the thread's file. The next call passes the same
    // thread but also a core, and that sends its entry to the core's file.
    Define_Register(nullptr, nullptr, t, "SAMENAME", REG_TYPE_REG64, 0, 8, &own, Read_Register_Reg64,
                    Write_Register_Reg64, nullptr, nullptr);
    Define_Register(nullptr, fixture.core, t, "SAMENAME", REG_TYPE_REG64, 0, 8, &shared, Read_Register_Reg64,
                    Write_Register_Reg64, nullptr, nullptr);
    EXPECT_EQ(Find_Register_By_Name(t, "samename"), own.rfe);
    EXPECT_EQ(Find_Register_By_Name(t, "msr"), t->MSR.rfe);
    EXPECT_EQ(Find_Register_By_Name(t, "hid0"), fixture.core->HID0.rfe);

    // The partition core's entry counts only with its partition flag.
    t->shared_processor = fixture.view(1);
    // Pointing the thread at the view is not enough: until LPAR_CORRECT_RTI has run, SDR1 still
    // resolves to the entry of the physical core.
    EXPECT_EQ(Find_Register_By_Name(t, "SDR1"), fixture.core->SDR1.rfe);
    LPAR_CORRECT_RTI(fixture.view(1), t);
    Register_File_Entry *view_sdr1 = fixture.view(1)->SDR1.rfe;
    EXPECT_EQ(Find_Register_By_Name(t, "SDR1"), view_sdr1);
    EXPECT_EQ(view_sdr1->scope, REG_SCOPE_PARTITION);
    EXPECT_EQ(view_sdr1->owner, t);
    EXPECT_EQ(Find_Register_By_Name(t, "HID0"), fixture.core->HID0.rfe); // not a partition register

    EXPECT_EQ(Find_Register_By_Name(t, "nowhere"), nullptr); // a machine without a file of its own
    // Creates the machine's file without defining anything, so the same failing lookup now runs
    // through an empty file instead of a missing one.
    ASSERT_TRUE(MachineAccess_MakeRegisterFile(t->machine));
    EXPECT_EQ(Find_Register_By_Name(t, "nowhere"), nullptr); // and with an empty one
    EXPECT_EQ(Find_Register_By_Name(t, ""), nullptr);
    EXPECT_EQ(Find_Register_By_Name(nullptr, "MSR"), nullptr);
    // Undefining a null file must simply return.
    UnDefine_Registers(nullptr);
}

TEST(RegisterFile, MachineScopeRegisters)
{
    TestCore fixture(1);
    fixture.set("processor/mask/MREG", "0xF");
    fixture.build();
    GenericMachine *machine = &fixture.test_machine.machine;
    machine->device_manager = DeviceMgr__New("registers");
    int32_t thread_class = DeviceMgr__GetDeviceMajorNum(machine->device_manager, "Thread");
    // The definition below names no thread, so the owner it reports is this one, registered as
    // device 0 of the Thread class.
    DeviceMgr__AddDevice(machine->device_manager, fixture.thread(), thread_class, 0, nullptr);
    EXPECT_EQ(MachineAccess_RegisterFile(machine), nullptr); // made by the first definition

    Reg64 slot{};
    Register_File_Entry *entry =
        Define_Register(machine, nullptr, nullptr, "MREG", REG_TYPE_REG64, 0, 8, &slot, Read_Register_Reg64,
                        Write_Register_Reg64, nullptr, nullptr);
    Register_File *file = MachineAccess_RegisterFile(machine);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(entry, &file->entries[0]);
    EXPECT_EQ(entry->scope, REG_SCOPE_MACHINE);
    EXPECT_EQ(entry->owner, fixture.thread());
    // The machine keeps a description list of its own, apart from the core's, and the new
    // description is at its head.
    EXPECT_EQ(entry->desc, MachineAccess_RegisterDescriptions(machine)->head);
    EXPECT_EQ(entry->desc->mask, 0xFu);
    EXPECT_EQ(slot.rfe, entry);
    EXPECT_EQ(Find_Register_By_Name(fixture.thread(), "mreg"), entry); // found last, in the machine's file

    // A second machine has its own file: the name is not found through its threads.
    TestMachine other("other");
    // This thread has a machine but neither a register file nor a core, so the lookup also has to
    // cope with those null pointers.
    ThreadState stranger{};
    stranger.machine = &other.machine;
    EXPECT_EQ(Find_Register_By_Name(&stranger, "MREG"), nullptr);

    // Freeing the file takes it off the machine, and the slot, which lives on this test's stack,
    // is left without a trigger.
    MachineAccess_FreeRegisterFile(machine);
    EXPECT_EQ(MachineAccess_RegisterFile(machine), nullptr);
    EXPECT_EQ(slot.trigger, nullptr);
    DeviceMgr__Quit(machine->device_manager);
    machine->device_manager = nullptr;
}

// Works on a bare table, where a second definition under a known name returns the existing entry
// and updates just part of it.
TEST(RegisterFile, RedefinitionKeepsOrReplacesGeometry)
{
    reg_desc_table table{};
    reg_desc_table_entry *first =
        Register_Table_Entry(&table, "XYZ", REG_TYPE_REG64, 8, 0, REG_SCOPE_THREAD, 40);
    first->mask = 0xF0;
    first->initial = 0x10;
    EXPECT_EQ(first->special, 0);
    // Type, size and index agree with the first definition, so nothing changes: the new scope and
    // the offset of 80 are ignored and 40 stays.
    EXPECT_EQ(Register_Table_Entry(&table, "xyz", REG_TYPE_REG64, 8, 0, REG_SCOPE_CORE, 80), first);
    EXPECT_EQ(first->scope, REG_SCOPE_THREAD);
    EXPECT_EQ(first->offset, 40);

    // A different type, size and index do replace the old ones, while scope, offset, mask and
    // initial value survive. A 64-bit entry at offset 40 becomes a 32-bit one with index 3, still
    // at offset 40.
    EXPECT_EQ(Register_Table_Entry(&table, "XYZ", REG_TYPE_REG32, 4, 3, REG_SCOPE_CORE, 80), first);
    EXPECT_EQ(first->reg_type, REG_TYPE_REG32);
    EXPECT_EQ(first->size, 4);
    EXPECT_EQ(first->index, 3);
    EXPECT_EQ(first->scope, REG_SCOPE_THREAD);
    EXPECT_EQ(first->offset, 40);
    EXPECT_EQ(first->mask, 0xF0u);
    EXPECT_EQ(first->initial, 0x10u);

    reg_desc_table_entry *other =
        Register_Table_Entry(&table, "SPR_ONLY", REG_TYPE_REG64, 8, 900, REG_SCOPE_OTHER, 0);
    // An entry of scope OTHER is special from the start. The thread register above begins at 0 and
    // becomes special through make_register_special, which finds it in any case and returns null
    // for an unknown name.
    EXPECT_EQ(other->special, 1);
    EXPECT_EQ(table.head, other);
    EXPECT_EQ(make_register_special(&table, "xyz"), first);
    EXPECT_EQ(first->special, 1);
    EXPECT_EQ(make_register_special(&table, "none"), nullptr);
    QUIT_rdt(&table);
    EXPECT_EQ(table.head, nullptr);
}

// The name index answers as a walk of the list would: any case, every entry across its growth,
// entries added after it was made, and nothing for names that differ only past a prefix.
TEST(RegisterFile, DescriptionIndexIsCaseInsensitiveAndComplete)
{
    reg_desc_table table{};
    std::vector<reg_desc_table_entry *> made;
    for (int i = 0; i < 300; i++) {
        std::string name = "Reg_" + std::to_string(i);
        made.push_back(
            Register_Table_Entry(&table, name.c_str(), REG_TYPE_REG64, 8, i, REG_SCOPE_THREAD, 8 * i));
        // Look-ups between additions build the index early and then keep it up to date.
        if (i == 5) {
            // At this point the table holds six entries, Reg_0 to Reg_5, so the 294 that follow
            // must be added to an index that already exists.
            EXPECT_EQ(Find_Register_Table_Entry_By_Name(&table, "REG_3"), made[3]);
        }
    }
    for (int i = 0; i < 300; i++) {
        std::string upper = "REG_" + std::to_string(i), lower = "reg_" + std::to_string(i);
        EXPECT_EQ(Find_Register_Table_Entry_By_Name(&table, upper.c_str()), made[i]) << upper;
        EXPECT_EQ(Find_Register_Table_Entry_By_Name(&table, lower.c_str()), made[i]) << lower;
    }
    // These are near misses: one number past the end, a bare prefix, a trailing space, the empty
    // name and a valid name with an extra letter. A comparison that stopped early would accept
    // some of them.
    for (const char *missing : {"Reg_300", "Reg_", "Reg_1 ", "", "Reg_29x"})
        EXPECT_EQ(Find_Register_Table_Entry_By_Name(&table, missing), nullptr) << missing;
    EXPECT_EQ(Find_Register_Table_Entry_By_Name(&table, nullptr), nullptr);
    // A redefinition under another case finds the same entry rather than adding one.
    EXPECT_EQ(Register_Table_Entry(&table, "rEg_42", REG_TYPE_REG32, 4, 0, REG_SCOPE_CORE, 0), made[42]);
    // Walks the list itself, since a duplicate entry could hide behind correct answers from the
    // index.
    int count = 0;
    for (reg_desc_table_entry *desc = table.head; desc; desc = desc->next)
        count++;
    EXPECT_EQ(count, 300);
    QUIT_rdt(&table);
    EXPECT_EQ(table.head, nullptr);
    // A lookup after the teardown must find nothing, so the index has to go together with the list
    // and not keep pointers to freed entries.
    EXPECT_EQ(Find_Register_Table_Entry_By_Name(&table, "Reg_1"), nullptr);
}

TEST(RegisterFileDeathTest, MoreRegistersThanSpace)
{
    // The threadsafe style runs the test binary again for the death statement instead of
    // continuing in a plain fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto fill = [] {
        Quarn_Output_File = stderr; // where the death test looks for the message
        ProcessorState *core = QUARN_ZALLOC(1, ProcessorState);
        core->register_file = Init_Register_File();
        // Static storage keeps an array of this size off the stack.
        static Reg64 slots[REGISTER_FILE_CAPACITY];
        for (int i = 0; i < REGISTER_FILE_CAPACITY; i++)
            Define_Register(nullptr, core, nullptr, "R", REG_TYPE_REG64, 0, 8, &slots[i], Read_Register_Reg64,
                            Write_Register_Reg64, nullptr, nullptr);
    };
    // Repeating the name R does not reuse an entry, so the file fills up. The definition that
    // finds 2047 entries in place ends the process with this message.
    EXPECT_DEATH(fill(), "More registers than space: 2047 < 2047");
}

TEST(RegisterFile, GenericAccessors)
{
    TestCore fixture(3);
    fixture.set("processor/mask/SRR1", "0xFFFF");
    fixture.set("processor/mask/DSISR", "0xFF");
    fixture.set("processor/mask/FPSCR", "0xFFFFFFFF");
    fixture.build();
    ThreadState *t = fixture.thread(2);

    Register_File_Entry *tir = Find_Register_By_Name(t, "TIR");
    uint64_t value = 0;
    EXPECT_EQ(tir->desc->generic_read(tir, &value), 2);
    // The slot itself is still zero, so the 2 cannot be the stored value; it matches the number of
    // thread 2. The 2 returned by the call on the line before is a separate result.
    EXPECT_EQ(value, 2u); // through the cooked get
    // The access kind was DEFINED after the definition and now records the generic read.
    EXPECT_EQ(tir->access_kind, (int32_t)REG_ACCESS_FILE);

    Register_File_Entry *srr1 = Find_Register_By_Name(t, "SRR1");
    value = 0x123456;
    srr1->desc->generic_write(srr1, &value, nullptr);
    // The write applies the description's mask, 0x123456 & 0xFFFF = 0x3456, and raises the written
    // flag.
    EXPECT_EQ(t->SRR1.value, 0x3456u);
    EXPECT_EQ(t->SRR1.written, 1);

    Register_File_Entry *dsisr = Find_Register_By_Name(t, "DSISR");
    // The accessor reads the value through an untyped pointer, so a 32-bit register is handed a
    // 32-bit variable. The mask then leaves 0x1234 & 0xFF = 0x34.
    uint32_t word = 0x1234;
    dsisr->desc->generic_write(dsisr, &word, nullptr);
    EXPECT_EQ(t->DSISR.value, 0x34u);

    Register_File_Entry *gpr = Find_Register_By_Name(t, "gpr7");
    value = ~0ull;
    gpr->desc->generic_write(gpr, &value, nullptr);
    EXPECT_EQ(t->GPR[7].value, ~0ull);
    // The GPR writer stores the value but leaves the written flag alone, unlike the writer of SRR1
    // above.
    EXPECT_EQ(t->GPR[7].written, 0);

    Register_File_Entry *fpscr = Find_Register_By_Name(t, "FPSCR");
    Write_Register_FPSCR(fpscr, &value, nullptr);
    EXPECT_EQ(t->FPSCR.value, 0xFFFFFFFFu);

    // Both halves start at 1, so the 0 expected in the high half shows that the call clears it for
    // a narrow register.
    uint64_t low = 1, high = 1;
    EXPECT_EQ(Read_Register_into_RegValue(dsisr, &low, &high), 2);
    EXPECT_EQ(low, 0x34u);
    EXPECT_EQ(high, 0u);
    // A 128-bit register is not converted here, and the call reports that with 0.
    EXPECT_EQ(Read_Register_into_RegValue(Find_Register_By_Name(t, "VSR1"), &low, &high), 0);

    // SLB entry words.
    SLB slb{};
    slb.thread = t;
    Register_File *file = t->register_file;
    Register_File_Entry *slbe = Define_Register(nullptr, nullptr, t, "SLBE0", REG_TYPE_REG64, 0, 8, &slb.SLBE,
                                                Read_Register_SLBE, Write_Register_SLBE, nullptr, nullptr);
    // The word splits into a segment base and a valid bit: 0x8000000 sets valid, the bits from
    // 0x10000000 up give the base 0xC000000010000000, and the low 0x123 is dropped from the stored
    // word too.
    value = 0xC000000018000123ull;
    slbe->desc->generic_write(slbe, &value, nullptr);
    EXPECT_EQ(slb.esid_base, 0xC000000010000000ull);
    EXPECT_EQ(slb.valid, 1);
    EXPECT_EQ(slb.SLBE.value, 0xC000000018000000ull);
    EXPECT_EQ(file->entries[file->count - 1].slot, &slb.SLBE);
}

TEST(RegisterFile, PowerLevelsAndStateLoss)
{
    TestCore fixture(2);
    fixture.set("processor/initial/SPRG0", "0x55");
    fixture.set("processor/initial/PIR", "0x7");
    fixture.set("processor/initial/HID4", "0x44");
    fixture.set("processor/initial/CR", "0x22");
    fixture.build();
    reg_desc_table *table = &fixture.core->register_descriptions;

    // An unknown name reads as POWER_ACTIVE, whereas a defined register starts out requiring
    // POWER_OFF, as SPRG0 shows below.
    EXPECT_EQ(Get_Register_Required_Power_Level(table, "no such"), POWER_ACTIVE);
    Set_Register_Required_Power_Level(table, "no such", POWER_NAP); // nothing to set
    EXPECT_EQ(LIBSIM__Get_Register_Power_Level(fixture.thread(1), "sprg0"), POWER_OFF);
    // The level belongs to the shared description, so setting it through thread 1 changes it for
    // thread 0 and shows in the core's table as well.
    LIBSIM__Set_Register_Power_Level(fixture.thread(1), "SPRG0", POWER_SLEEP);
    EXPECT_EQ(Get_Register_Required_Power_Level(table, "SPRG0"), POWER_SLEEP);

    // Overwrites registers of several kinds with 1, a value that differs from their initial
    // values, so a reset can be told from a value that was kept.
    auto scramble = [&] {
        for (int i = 0; i < 2; i++) {
            ThreadState *t = fixture.thread(i);
            t->SPRG0.value = 1;
            t->PIR.value = 1;
            t->CR.value = 1;
            t->GPR[3].value = 1;
            t->VSR[2].value[0] = t->VSR[2].value[1] = 1;
        }
        fixture.core->HID4.value = 1;
    };
    scramble();
    // Going to the active level loses nothing, so the scrambled values stay.
    Lower_Processor_Power_Level(fixture.core, POWER_ACTIVE);
    EXPECT_EQ(fixture.thread(0)->SPRG0.value, 1u);
    EXPECT_EQ(fixture.core->HID4.value, 1u);

    Lower_Processor_Power_Level(fixture.core, POWER_SLEEP); // only SPRG0 requires that level
    EXPECT_EQ(fixture.thread(1)->SPRG0.value, 0x55u);
    EXPECT_EQ(fixture.thread(1)->PIR.value, 1u);
    EXPECT_EQ(fixture.core->HID4.value, 1u);

    scramble();
    // Now the registers left at the default level of POWER_OFF are lost too, in both threads and
    // in the core. SPRG0, which requires the shallower POWER_SLEEP, is reset again.
    Lower_Processor_Power_Level(fixture.core, POWER_OFF);
    for (int i = 0; i < 2; i++) {
        ThreadState *t = fixture.thread(i);
        EXPECT_EQ(t->SPRG0.value, 0x55u);
        EXPECT_EQ(t->PIR.value, 0x7u);
        EXPECT_EQ(t->CR.value, 0x22u);
        // GPRs and VSRs have no initial value configured here, so they fall back to zero.
        EXPECT_EQ(t->GPR[3].value, 0u);
        EXPECT_EQ(t->VSR[2].value[0] | t->VSR[2].value[1], 0u);
    }
    EXPECT_EQ(fixture.core->HID4.value, 0x44u);

    // Kinds other than 0, 1 and 2 keep their values.
    Reg64 kept{};
    Register_File_Entry *entry =
        Define_Register(nullptr, fixture.core, nullptr, "KEPT", REG_TYPE_FPSCR, 0, 8, &kept,
                        Read_Register_Reg64, Write_Register_Reg64, nullptr, nullptr);
    kept.value = 9;
    reset_register_to_initial_value(entry);
    EXPECT_EQ(kept.value, 9u);
}

// Mixes its arguments into one number, so a wrong data pointer, index or kind shows in the result.
uint64_t alternative_read(void *data, ThreadState *, int32_t index, uint32_t kind)
{
    return (uint64_t)(uintptr_t)data + (uint64_t)index * 10 + kind;
}

TEST(RegisterFile, AlternativeSprHandlerOnAnUndefinedSpr)
{
    TestCore fixture(1);
    fixture.build();
    ProcessorState *core = fixture.core;
    // The fixture makes no SPR table, so the test supplies a zeroed one in which number 500 has no
    // description.
    core->spr_table = QUARN_ZALLOC(SPR_TABLE_SIZE, spr_table_entry);
    core->spr_count = SPR_TABLE_SIZE;
    {
        SinkCapture capture;
        // Installing a handler on such a number succeeds and creates a placeholder description, 8
        // bytes wide and readable at any level, for the handler to hang on.
        EXPECT_EQ(Register_Alternative_Read_SPR(core, 500, alternative_read, (void *)1000), 1);
        EXPECT_NE(capture.text().find(
                      "INFO: Register_Alternative_Read_SPR (500): rdte->alternative_read_spr = <0x"),
                  std::string::npos);
    }
    reg_desc_table_entry *desc = SPR_Get_ValidRtde(core, 500);
    ASSERT_NE(desc, nullptr);
    EXPECT_STREQ(desc->name, "bogus_spr_500");
    EXPECT_EQ(desc->size, 8);
    EXPECT_EQ(core->spr_table[500].read_level, SPR_LEVEL_ANY);
    EXPECT_EQ(call_alternative_read_spr(desc, fixture.thread(), 7), 1000u + 5000u + 7u);
    // A number beyond the table is refused with 0.
    EXPECT_EQ(Register_Alternative_Read_SPR(core, 5000, alternative_read, nullptr), 0); // outside the table
    // The fixture's destructor does not free this table, so it goes here.
    QUARN_FREE(core->spr_table);
}

TEST(RegisterFile, BackToOnePartition)
{
    TestCore fixture(2, 1);
    fixture.build();
    fixture.split(1, 1);
    // Thread 1 is the first thread of its own partition, hence number 0. Going back must restore
    // 1, its number in the core.
    fixture.thread(1)->thread_id_in_partition = 0;
    fixture.core->partition_count = 2;
    fixture.core->HID0.value = 0x1000;
    Switch_LPAR_Mode_Multi_To_1(fixture.core);
    EXPECT_EQ(fixture.thread(1)->shared_processor, fixture.core);
    EXPECT_EQ(fixture.thread(1)->thread_id_in_partition, 1);
    EXPECT_EQ(fixture.core->partition_count, 1);
    // The switch also clears HID0 and marks it written, so the 0x1000 set above must not survive.
    EXPECT_EQ(fixture.core->HID0.value, 0u);
    EXPECT_EQ(fixture.core->HID0.written, 1);
}

TEST(RegisterFile, PrintRegisterTable)
{
    reg_desc_table table{};
    Register_Table_Entry(&table, "PIR", REG_TYPE_REG32, 4, 0, REG_SCOPE_THREAD, 1024);
    // Neither type 99 nor scope 7 is a known value, and both have to print as unknown.
    Register_Table_Entry(&table, "bogus", 99, 8, 0, 7, 0);
    SinkCapture capture;
    Print_Register_Table(&table);
    // The newest entry comes first because additions go to the head of the list, and names are
    // right-aligned to ten columns.
    EXPECT_EQ(capture.text(), "     bogus \tsize    8 type unknown offset 0 in unknown\n"
                              "       PIR \tsize    4 type Reg32 offset 1024 in T\n");
    QUIT_rdt(&table);
    EXPECT_STREQ(Register_Scope_Name(REG_SCOPE_PARTITION), "PS_LPAR");
    EXPECT_STREQ(Register_Type_Name(REG_TYPE_PERF_COUNTER), "PerfCounter_t");
}

TEST(RegisterFile, TriggerListTeardown)
{
    Reg_Trigger_Desc *desc = nullptr;
    Attach_Write_Trigger(&desc, "LR", "a", ~0ull);
    Attach_Write_Trigger(&desc, "LR", "b", ~0ull);
    Attach_Write_Trigger(&desc, "LR", "c", ~0ull);
    // The second node, for trigger b. Its record is shared with a node of the enabled list.
    Reg_Trigger_Node *middle = desc->write.head->next;
    // Removing through the full list also takes b out of the enabled list, where a and c must then
    // be linked directly to one another in both directions.
    Reg_Trigger_List_Remove(&desc->write, &desc->enabled_write, middle);
    EXPECT_EQ(middle->data, nullptr); // the slot stays, unassigned
    EXPECT_EQ(desc->write.count, 3);
    EXPECT_EQ(desc->enabled_write.count, 2);
    EXPECT_STREQ(((Reg_Trigger_Write *)desc->enabled_write.head->data)->procedure, "a");
    EXPECT_STREQ(((Reg_Trigger_Write *)desc->enabled_write.tail->data)->procedure, "c");
    EXPECT_EQ(desc->enabled_write.head->next, desc->enabled_write.tail);
    EXPECT_EQ(desc->enabled_write.tail->prev, desc->enabled_write.head);

    // Clearing the enabled list leaves the full list alone; its three nodes are still there for
    // the final free.
    Reg_Trigger_List_Clear(&desc->enabled_write);
    EXPECT_EQ(desc->enabled_write.head, nullptr);
    EXPECT_EQ(desc->enabled_write.count, 0);
    EXPECT_EQ(desc->write.count, 3);
    Reg_Trigger_List_Free(&desc->write, &desc->enabled_write);
    EXPECT_EQ(desc->write.head, nullptr);
    EXPECT_EQ(desc->write.tail, nullptr);
    EXPECT_EQ(desc->write.count, 0);
    // Freeing the lists does not free the descriptor that holds them.
    QUARN_FREE(desc);
}

} // namespace
