// Configurations, machine definition and the commands of configurations and machines.
#include <cstring>

#include "command/machine/config_commands.h"
#include "command/language/global_commands.h"
#include "command_fixture.h"
#include "machine/machine_lifecycle.h"
#include "machine/processor_lifecycle.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/object_registry.h"

namespace
{

using ConfigCommandsTest = CommandLanguageTest;

// The successful define comes first because the clash cases reuse myconf. Success shows in three
// places: the name as the command's result, a Tcl command of that name, and a mutable property
// list already filled with defaults.
TEST_F(ConfigCommandsTest, DefineConfigTakesOnlyFreeNames)
{
    EXPECT_EQ(ok("define config myconf"), "myconf");
    EXPECT_TRUE(command_exists("myconf"));
    PropertyList *list = Find_PropertyList_By_Name("myconf");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->is_mutable, 1);
    EXPECT_NE(PropertyList__FindEntry(list, "processor/number_of_threads"), nullptr); // the defaults

    // A name clash fails the command with what the name already names and the command's own line;
    // it is no error of a run.
    struct Case {
        // The cases cover a property list, the same list typed in capitals, a Tcl command, and a
        // dup whose source exists but whose target is taken. Names are compared without regard to
        // case, yet the message repeats the spelling that was typed.
        const char *script;
        const char *result; // the failed command's result
    } cases[] = {
        {"define config myconf",
         "Name myconf already in use as a property list\nnew config name myconf already in use"},
        {"define config MYCONF",
         "Name MYCONF already in use as a property list\nnew config name MYCONF already in use"},
        {"define config set", "Name set is a TCL command\nnew config name set already in use"},
        {"define dup myrrin ervik",
         "Name ervik already in use as a property list\nnew config name ervik already in use"},
    };
    // Each case gets its own sink and a freshly started run, so text or a nonzero stop_simulation
    // afterwards can only come from the command just tried.
    for (const Case &c : cases) {
        SinkCapture local;
        Start_The_Simulation();
        EXPECT_EQ(fails(c.script), c.result);
        EXPECT_EQ(local.text(), "");
        EXPECT_EQ(stop_simulation, 0u) << c.script;
    }
    // Here the target x is free, so the missing source is the only reason to fail.
    EXPECT_EQ(fails("define dup nosuch x"), "property list nosuch does not exist");
    EXPECT_EQ(fails("define config"), "Usage: define config {config-name}");
}

// The source myrrin is an immutable default, so the test can tell apart what is copied (the
// entries) and what is not (the mutability). The edits go to the copy; the last step shows that
// the source refuses the same edit.
TEST_F(ConfigCommandsTest, DuplicatesAreMutableCopiesOfTheirSource)
{
    PropertyList *myrrin = Find_PropertyList_By_Name("myrrin");
    ASSERT_NE(myrrin, nullptr);
    EXPECT_EQ(ok("define dup myrrin big"), "big");
    PropertyList *big = Find_PropertyList_By_Name("big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->is_mutable, 1);
    // Same keys, values, descriptions and visibility.
    ConfigEntry *a = myrrin->entries, *b = big->entries;
    // Both lists are walked in step, so the copy must also keep the order of the entries.
    // Descriptions are compared only for being present or absent, not for their text.
    for (; a && b; a = a->next, b = b->next) {
        EXPECT_STREQ(a->key, b->key);
        EXPECT_STREQ(a->value, b->value);
        EXPECT_EQ(a->visible, b->visible) << a->key;
        EXPECT_EQ(a->description == nullptr, b->description == nullptr);
    }
    // The loop ends as soon as either list runs out. Both pointers being null is what proves that
    // neither list has extra entries.
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);

    ok("big config memory_size 1G");
    EXPECT_EQ(ok("big query memory_size"), "1G");
    // The last word is the value and the words before it form the key, here cpu/0/processor/type
    // with the value Ervik. A query has no value, so it joins all its words.
    ok("big config cpu 0 processor type Ervik"); // words joined with "/"
    EXPECT_EQ(ok("big query cpu 0 processor type"), "Ervik");
    // An unknown key is no error and gives an empty result; only a query without any name fails.
    EXPECT_EQ(ok("big query nosuch"), "");
    EXPECT_EQ(fails("big query"), "Please specify a name");
    EXPECT_EQ(fails("big config memory_size"), "Please specify a property name and a value");

    // The command still reports success on an immutable list, so only the query shows that the
    // value stayed at 64M.
    ok("myrrin config memory_size 1G"); // immutable: nothing changes
    EXPECT_EQ(ok("myrrin query memory_size"), "64M");
}

// One small list with known contents is taken through list, display and quit. The order matters:
// each expected text depends on the entries, noted defaults and reads that came before it.
TEST_F(ConfigCommandsTest, ListingAndQuittingAConfiguration)
{
    ok("define config small");
    PropertyList *small = Find_PropertyList_By_Name("small");
    ASSERT_NE(small, nullptr);
    // The head is read again on each pass, so the loop ends only because deleting a key also
    // unlinks its entry.
    while (ConfigEntry *e = small->entries) // start from an empty list
        PropertyList__DeleteValue(small, e->key);
    ok("small config memory_size 1G");
    ok("small config memory_start 0");
    // The update hands back the entry, which lets the test hide it directly. On an immutable list
    // the update returns null, so this line relies on small being mutable.
    PropertyList__UpdatePropertyValue(small, "memory/hidden", "x", "a hidden one", 1)->visible = 0;
    PropertyList__UpdatePropertyValue(small, "described", "d", "with text", 1);

    // Output follows key order, not the order of insertion: described was added last but comes
    // first. The hidden entry is left out.
    EXPECT_EQ(ok("small list"), "described d memory_size 1G memory_start 0 ");
    // The match ignores case and may fall anywhere in the key, as SIZE does in memory_size.
    EXPECT_EQ(ok("small list SIZE"), "memory_size 1G ");
    EXPECT_EQ(ok("small display memory"), "small:\n    memory_size = 1G\n    memory_start = 0\n");
    EXPECT_EQ(ok("small display desc"), "small:\n    described = d  (with text)\n");
    // -all shows the hidden entries and the defaults a model took for keys the list lacks, in key
    // order; a noted key that the list holds shows its value once.
    PropertyList__Note_Default(small, "memory/banks", "4");
    // This default differs from the list's own 1G on purpose: the listing below must show 1G, and
    // without the default mark.
    PropertyList__Note_Default(small, "memory_size", "2G");
    PropertyList__Note_Default(small, "zeta", "1");
    // The slash sorts before the underscore, which puts memory/banks and memory/hidden ahead of
    // memory_size.
    EXPECT_EQ(ok("small display -all memory"), "small:\n    memory/banks = 4  (default)\n"
                                               "    memory/hidden = x  (a hidden one)\n"
                                               "    memory_size = 1G\n    memory_start = 0\n");
    EXPECT_EQ(ok("small display -all zeta"), "small:\n    zeta = 1  (default)\n");
    EXPECT_EQ(fails("small display -all a b"),
              "Usage: small display [-all] [match] | -unread | -settings [prefix]");
    // -unread: the keys no component's defaults know that nothing has read; a key once read leaves it.
    ok("small config cache/l1d/sizee 32K");
    // The keys memory_size and memory_start are absent because they are known defaults. The entry
    // described was displayed earlier and is still here, so showing a value does not count as
    // reading it.
    EXPECT_EQ(ok("small display -unread"), "cache/l1d/sizee\ndescribed\nmemory/hidden\n");
    PropertyList__GetString(small, "described");
    EXPECT_EQ(ok("small display -unread"), "cache/l1d/sizee\nmemory/hidden\n");

    EXPECT_EQ(ok("small quit"), "");
    EXPECT_EQ(Find_PropertyList_By_Name("small"), nullptr);
    EXPECT_FALSE(command_exists("small"));

    EXPECT_EQ(ok("myrrin exit"), ""); // an immutable default stays
    EXPECT_NE(Find_PropertyList_By_Name("myrrin"), nullptr);
    EXPECT_TRUE(command_exists("myrrin"));

    // A command whose configuration is gone.
    const char *words[] = {"gone", "list"};
    // No Tcl command called gone exists, so the handlers are called directly with the name as the
    // first word. The result is cleared by hand before each call, since Tcl does that only when it
    // evaluates a command itself.
    Tcl_ResetResult(interp);
    EXPECT_EQ(PropertyList_Cmd(nullptr, interp, 2, words), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "No known property list named: gone");
    Tcl_ResetResult(interp);
    EXPECT_EQ(SimTop_Cmd(nullptr, interp, 2, words), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "No known machine named: gone");
}

// Follows one machine from definition to quit. While alpha exists it holds its name and the single
// machine slot; after quit both must be free, which the last define confirms with another
// configuration.
TEST_F(ConfigCommandsTest, DefineMachineMakesOneMachineWithItsCommand)
{
    EXPECT_EQ(ok("define machine myrrin alpha"), "alpha");
    EXPECT_TRUE(command_exists("alpha"));
    GenericMachine *alpha = Find_Machine_By_Name("alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(currentMachine, alpha);
    ASSERT_NE(alpha->property_list, nullptr);
    // The machine has a property list under its own name, immutable from the start, while
    // machine_type still tells which configuration it was made from.
    EXPECT_STREQ(alpha->property_list->name, "alpha");
    EXPECT_EQ(alpha->property_list->is_mutable, 0);
    EXPECT_STREQ(PropertyList__GetString(alpha->property_list, "machine_type"), "myrrin");
    EXPECT_EQ(ok("display machines"), "alpha\n");
    EXPECT_EQ(ok("define list"), "alpha\n");

    EXPECT_EQ(fails("define machine myrrin alpha"),
              "Name alpha already in use as a machine\nmachine name alpha already in use");
    EXPECT_EQ(fails("define machine nosuch beta"), "property list nosuch does not exist");
    // A second machine is refused before anything is made; the process goes on. The reason is said
    // once, in the command's failure.
    EXPECT_EQ(fails("define machine ervik beta"),
              "Failed to create beta: The cycle mode doesn't support multiple current machines.");
    EXPECT_EQ(sink.text().find("multiple current machines"), std::string::npos);
    // A refused machine must leave nothing behind: no list named beta, and alpha alone in the
    // machine list.
    EXPECT_EQ(Find_PropertyList_By_Name("beta"), nullptr);
    EXPECT_EQ(Quarn_Machine_List, alpha);
    EXPECT_EQ(alpha->next, nullptr);
    EXPECT_EQ(fails("define config alpha"),
              "Name alpha already in use as a machine\nnew config name alpha already in use");

    // The machine's command reaches its top table; quit tears it all down.
    EXPECT_EQ(fails("alpha"),
              "alpha: Available Commands\n\tcheck_mode {mode}\n\tconfig_on\n\tcycle {number}\n"
              "\tdtranslate \n\texit\n\tgo\n\titranslate \n\tmode {turbo|simple}\n\tquit\n"
              "\tsetargs [args list]\n\tstall\n"
              "\tstart_thread {PC_address}\n\tstep {number of instructions}\n\tstop_thread\n"
              "\ttick {number}\n\tto_cycle {number}\n\tbogus ->\n\tbogushalt ->\n\tconsole ->\n"
              "\tcpu {cpu-number} ->\n\tdisplay ->\n\tinterrupt ->\n\tkepl ->\n\tload ->\n"
              "\tmcm {mcm-number} ->\n\tmemory ->\n\tof ->\n\tplugin ->\n\tprocess ->\n\tset ->\n"
              "\tthread {thread-number} ->\n\tutil ->");
    // Starting the run first makes sure that the stop cause seen below was set by quit.
    Start_The_Simulation();
    EXPECT_EQ(ok("alpha quit"), "");
    EXPECT_EQ(stop_simulation, STOP_USER_TCL);
    EXPECT_FALSE(command_exists("alpha"));
    EXPECT_EQ(Quarn_Machine_List, nullptr);
    EXPECT_EQ(currentMachine, nullptr);
    EXPECT_EQ(Find_PropertyList_By_Name("alpha"), nullptr);
    EXPECT_EQ(ok("display machines"), "");
    EXPECT_EQ(ok("define machine ervik beta"), "beta"); // the slot is free again
}

// Makes the allocation of the machine record fail.
void *refuse_machines(size_t size, size_t, const char *type_name, const char *, int)
{
    // The type name selects the allocation to refuse. Other types get zeroed memory, so that
    // nothing but the machine record fails.
    return strcmp(type_name, "GenericMachine") == 0 ? nullptr : calloc(1, size);
}

TEST_F(ConfigCommandsTest, FailedMachineCreationFreesTheName)
{
    mm_change_functions(nullptr, nullptr, refuse_machines, nullptr);
    EXPECT_EQ(fails("define machine myrrin gamma"),
              "Failed to create gamma: Unable to allocate Generic Machine");
    // Nulls bring back the normal allocation. This has to happen before the last define, which
    // would otherwise be refused like the first.
    mm_change_functions(nullptr, nullptr, nullptr, nullptr);
    // Neither the list nor the command may survive the failure, or the name gamma would count as
    // taken on the second try.
    EXPECT_EQ(Find_PropertyList_By_Name("gamma"), nullptr);
    EXPECT_FALSE(command_exists("gamma"));
    EXPECT_EQ(ok("define machine myrrin gamma"), "gamma");
}

// After the two failures, a missing source and a taken name, the successful define is checked
// through the object registry, where a found name gives an id of zero or more.
TEST_F(ConfigCommandsTest, DefineCpuMakesAProcessorRecordOutsideAnyMachine)
{
    EXPECT_EQ(fails("define cpu nosuch c0"), "property list nosuch does not exist");
    EXPECT_EQ(fails("define cpu myrrin ervik"),
              "Name ervik already in use as a property list\nprocessor name ervik already in use");
    EXPECT_EQ(ok("define cpu myrrin c0"), "c0");
    int32_t id = BaseObject__Get_By_Name("c0");
    ASSERT_GE(id, 0);
    EXPECT_EQ(BaseObject__GetType(id), OBJECT_KIND_PROCESSOR);
    // No machine holds this processor, so the test has to quit it itself.
    Processor_Quit(BaseObject__GetObj(id));
}

int hidden_sections_seen = 0;
// Adds keys of the three sections to be hidden, plus two near misses: cache/size is in another
// section, and coreish starts like core but has no slash.
void add_section_defaults(void *, PropertyList *list)
{
    hidden_sections_seen++;
    for (const char *key : {"core/width", "mu/size", "bus/speed", "cache/size", "coreish"})
        PropertyList__UpdatePropertyValue(list, key, "1", nullptr, 1);
}

TEST_F(ConfigCommandsTest, DefaultConfigurationsHideCoreMuAndBus)
{
    EXPECT_TRUE(command_exists("myrrin"));
    EXPECT_TRUE(command_exists("ervik"));
    // Registration must come before the list is made, because the callback runs during creation.
    // The cast is needed since the registry takes one general function type.
    Callback_register_create_default_property_list(
        1, "test", reinterpret_cast<CallbackFunction>(add_section_defaults), nullptr);
    PropertyList *list = Make_Default_Property_List(interp, "Extra", "Ervik");
    // Dropping the callbacks right away keeps add_section_defaults from adding its keys to lists
    // made later.
    Callback_Lists_Quit();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(hidden_sections_seen, 1);
    // The name is stored in lower case, which is why EXTRA clashes with it at the end.
    EXPECT_STREQ(list->name, "extra");
    EXPECT_EQ(list->is_mutable, 0);
    for (const char *key : {"core/width", "mu/size", "bus/speed"})
        EXPECT_EQ(PropertyList__FindEntry(list, key)->visible, 0) << key;
    for (const char *key : {"cache/size", "coreish", "machine_type", "processor/type"})
        EXPECT_EQ(PropertyList__FindEntry(list, key)->visible, 1) << key;
    EXPECT_EQ(Make_Default_Property_List(interp, "EXTRA", "Ervik"), nullptr); // the name is taken
}

// The machine is still alive when the shutdown starts, so the shutdown itself must quit it. Quiet
// mode is set first because the sink is expected to stay empty to the end.
TEST_F(ConfigCommandsTest, ShutdownQuitsMachinesAndFreesTheTables)
{
    quiet_mode = 1;
    ok("define machine myrrin alpha");
    tcl_shutdown(nullptr);
    EXPECT_EQ(Quarn_Machine_List, nullptr);
    EXPECT_FALSE(command_exists("alpha"));
    for (SimCmdTable *table :
         {simCmd_table, defineCmd_table, debugCmd_table, triggerCmd_table, simstopCmd_table, versionCmd_table,
          modifyCmd_table, displayCmd_table, aliasCmd_table, simtopPropertyListCmd_table})
        EXPECT_EQ(table, nullptr);
    EXPECT_EQ(sink.text(), "");
}

} // namespace
