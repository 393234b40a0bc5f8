// Plug-ins loaded into a machine with the "plugin" table.
#include "command/command_fixture.h"

#include <dlfcn.h>

#include <filesystem>

#include "command/server/plugin_commands.h"
#include "runtime/plugin_events.h"

#if defined(TEST_PLUGIN_NORMAL) && defined(TEST_PLUGIN_DEVICE)

namespace
{

// The test holds each plug-in open itself, so its counters outlive the simulator's dlclose.
class PluginCommandsTest : public CommandLanguageTest
{
  protected:
    // The base set-up must come first, since defining the machine alpha needs the command
    // language. Every later command is addressed to alpha.
    void SetUp() override
    {
        CommandLanguageTest::SetUp();
        ASSERT_EQ(ok("define machine myrrin alpha"), "alpha");
        // Opening a library that is already loaded yields the same object, so these handles see
        // the very variables that the simulator's copy changes.
        normal = dlopen(TEST_PLUGIN_NORMAL, RTLD_NOW);
        device = dlopen(TEST_PLUGIN_DEVICE, RTLD_NOW);
        ASSERT_NE(normal, nullptr);
        ASSERT_NE(device, nullptr);
    }
    // Unloads whatever a test left behind, then drops the test's own handles. The loop ends only
    // if each unload succeeds, and unload is refused while a plug-in has devices, so a test must
    // delete its devices itself.
    void TearDown() override
    {
        while (plugin_info_list) eval(std::string("alpha plugin unload ") + plugin_info_list->name);
        dlclose(normal);
        dlclose(device);
        CommandLanguageTest::TearDown();
    }
    // Reads an int exported by the plug-in. The symbol must exist, because the dlsym result is
    // dereferenced unchecked.
    int counter(void *library, const char *name)
    {
        return *static_cast<int *>(dlsym(library, name));
    }
    // Runs the load command and returns its whole output without asserting success, so it serves
    // refused loads and loads with warnings too. The text also stays in out for further checks.
    std::string load(const char *type, const std::string &path, const std::string &words = "")
    {
        eval("alpha plugin load " + std::string(type) + " " + path + (words.empty() ? "" : " " + words));
        return out;
    }

    // Handles held by the test, separate from those the simulator opens on load.
    void *normal = nullptr;
    void *device = nullptr;
    const std::string normal_path = TEST_PLUGIN_NORMAL;
    const std::string device_path = TEST_PLUGIN_DEVICE;
};

TEST_F(PluginCommandsTest, NormalPluginLifeCycle)
{
    // Without extra words the plug-in supplies its own event name, and the listener exists as soon
    // as the load returns.
    EXPECT_EQ(load("normal", normal_path),
              "\tFind event: Event_Instruction_Commit\nPlugin " + normal_path + " loaded");
    EXPECT_TRUE(AnyoneListening("Event_Instruction_Commit"));
    EXPECT_EQ(counter(normal, "np_event_inits"), 1);
    // A second load of the same path is refused and leaves the first one in place, as the listings
    // below show.
    EXPECT_EQ(load("normal", normal_path),
              "Error: plugin " + normal_path + " is already loaded\nLoad plugin " + normal_path + " fail");
    EXPECT_EQ(ok("alpha plugin list filename"), "\t" + normal_path + "\nTotally 1 files");
    EXPECT_EQ(ok("alpha plugin list event " + normal_path),
              normal_path + "\n\tEvent_Instruction_Commit\nTotally 1 events");
    // Two words after the path leave np_signals at 3 and the last word in np_last_signal.
    EXPECT_EQ(ok("alpha plugin signal " + normal_path + " one two"), "");
    EXPECT_EQ(counter(normal, "np_signals"), 3);
    EXPECT_STREQ(static_cast<char *>(dlsym(normal, "np_last_signal")), "two");
    EXPECT_EQ(ok("alpha plugin unload " + normal_path), "plugin " + normal_path + " unloaded");
    // One unload runs the event's quit and the plug-in's quit once each and removes the listener.
    // Unloading again is an error.
    EXPECT_EQ(counter(normal, "np_event_quits"), 1);
    EXPECT_EQ(counter(normal, "np_plugin_quits"), 1);
    EXPECT_FALSE(AnyoneListening("Event_Instruction_Commit"));
    EXPECT_EQ(ok("alpha plugin list filename"), "No plugin loaded");
    EXPECT_EQ(fails("alpha plugin unload " + normal_path), "Error: plugin " + normal_path + " is not loaded");
}

TEST_F(PluginCommandsTest, FailedNormalLoadsLeaveNoListener)
{
    struct Case {
        // Words passed after the path; here they choose the event names to look up.
        const char *words;
        // Exact output expected before the closing "Load plugin ... fail" line, including its
        // newline.
        std::string error;
    };
    // The first name's listener is made (and removed again) before the second fails.
    const std::string found = "\tFind event: Event_Instruction_Commit\n";
    // The first case's wording is that of glibc's dlerror. The duplicate case has no "Find event"
    // line because repeated names are rejected before any event is looked up.
    const Case cases[] = {
        // The second name is not exported by the library: dlerror's text.
        {"Event_Instruction_Commit Event_Core_Exception", found + "Error: " + normal_path + ": undefined symbol: Event_Core_Exception\n"},
        // Exported, but no event of the simulator.
        {"Event_Instruction_Commit plugin_quit", found + "Error: event plugin_quit in plugin " + normal_path + " is not provided by quarn\n"},
        {"Event_Instruction_Commit Event_Instruction_Commit",
         "Error: plugin " + normal_path + " has duplicate name string Event_Instruction_Commit\n"},
    };
    // Taken as a baseline, so that ++quits below demands exactly one more plug-in quit for each
    // failed load.
    int quits = counter(normal, "np_plugin_quits");
    for (const Case &c : cases) {
        EXPECT_EQ(load("normal", normal_path, c.words), c.error + "Load plugin " + normal_path + " fail") << c.words;
        EXPECT_FALSE(AnyoneListening("Event_Instruction_Commit")) << c.words;
        EXPECT_EQ(counter(normal, "np_plugin_quits"), ++quits) << c.words;
    }
    // A failed load leaves no entry in the list, which is also why the next case is not answered
    // with "already loaded".
    EXPECT_EQ(plugin_info_list, nullptr);
    EXPECT_EQ(load("bogus", normal_path), "Error: unknown plugin type bogus for plugin " + normal_path +
                                              "\nLoad plugin " + normal_path + " fail");
    EXPECT_EQ(fails("alpha plugin load normal"),
              "Usage:\nplugin load {plugin-type} {plugin-fullpath-name} {optional-args}");
}

TEST_F(PluginCommandsTest, NameLengthLimit)
{
    std::string name100(100, 'n');
    std::string name101(101, 'n');
    // 100 printable characters pass the check (the class then has no init function).
    EXPECT_EQ(load("device", device_path, "C " + name100),
              "\tFind event: Event_Core_Exception\n\tFind device class: C\nWarning: cannot find function " + name100 +
                  "_init in plugin " + device_path + "\nPlugin " + device_path + " loaded");
    // Needed before the next load, which would otherwise stop at the "already loaded" error and
    // never reach the length check.
    ok("alpha plugin unload " + device_path);
    // Names are counted from 1, so C is the first and the 101-character one the second. No "Find"
    // line appears, as the names are checked before anything is looked up.
    EXPECT_EQ(load("device", device_path, "C " + name101),
              "Error: the 2th name string is too long or non-printable in plugin " + device_path + "\nLoad plugin " +
                  device_path + " fail");
}

TEST_F(PluginCommandsTest, DeviceClassesAndTheirDevices)
{
    // dud_init returns null, which costs only that class: its quit runs during the load, a warning
    // is printed, and C and a remain usable.
    ASSERT_NE(load("device", device_path, "C a dud").find("Plugin " + device_path + " loaded"), std::string::npos);
    EXPECT_NE(out.find("Warning: cannot get MMAPI for device class dud in plugin " + device_path), std::string::npos);
    EXPECT_EQ(counter(device, "dp_dud_quits"), 1);
    EXPECT_EQ(ok("alpha plugin list device-class"),
              "\tC(" + device_path + ")\n\ta(" + device_path + ")\nTotally 2 device classes");

    // A one-byte device of class C, above memory: one over memory or another device is refused,
    // naming both.
    EXPECT_EQ(
        fails("alpha plugin new device C d2 0x1000 0x1000"),
        "Address overlap between previous MEMORY-REGION-0 (0x0000000000000000,0x0000000003FFFFFF) and new d2 "
        "(0x0000000000001000,0x0000000000001000): the window is refused");
    // The end address is inclusive, so equal start and end make a window of one byte. The display
    // below reads it through device_read, hence 0x5A.
    EXPECT_EQ(ok("alpha plugin new device C dev 0x3F0000001000 0x3F0000001000"), "");
    EXPECT_EQ(ok("alpha memory display 0x3F0000001000 1"), "0x5A");
    // This window encloses dev with neither end touching it, so the overlap test must compare
    // whole ranges and not just end points.
    EXPECT_EQ(fails("alpha plugin new device C d2 0x3F0000000000 0x3F0000001FFF"),
              "Address overlap between previous dev (0x00003F0000001000,0x00003F0000001000) and new d2 "
              "(0x00003F0000000000,0x00003F0000001FFF): the window is refused");
    // The address is free here, so the refusal comes from the name alone.
    EXPECT_EQ(fails("alpha plugin new device C dev 0x3F0000003000 0x3F0000003000"),
              "Error: device dev exists");
    // Both addresses lie within memory region 0, yet the error is about their order: that check
    // comes before the overlap check. The unknown class Q below is likewise reported before its
    // overlap with memory.
    EXPECT_EQ(fails("alpha plugin new device C d2 0x3000 0x2000"),
              "Error: device d2 has start address 0x0000000000003000 > end address 0x0000000000002000");
    EXPECT_EQ(fails("alpha plugin new device C d2 zz 0x2000"), "Error: device d2 has invalid start-addr(hex) zz");
    EXPECT_EQ(fails("alpha plugin new device Q d2 0x1 0x2"), "Error: unknown device classes Q");
    // A live device still uses the plug-in's code, so unload is refused until dev is deleted.
    EXPECT_EQ(fails("alpha plugin unload " + device_path),
              "Error: plugin " + device_path + " has devices\nDelete these devices first");

    // Renaming a class keeps its load name for its quit function.
    EXPECT_EQ(ok("alpha plugin rename a z"), "Device class name a is changed to z");
    EXPECT_EQ(fails("alpha plugin rename z C"),
              "Error: new device class name C already exists in plugin " + device_path + "\n");
    // A device can be made under the new class name, and the class can be renamed again while that
    // device exists.
    EXPECT_EQ(ok("alpha plugin new device z zdev 0x3F0000002000 0x3F0000002FFF"), "");
    EXPECT_EQ(ok("alpha plugin rename z b"), "Device class name z is changed to b");
    EXPECT_EQ(fails("alpha plugin rename z y"), "Error: device class name z is not found");

    // Both devices must go before the unload further down can succeed.
    EXPECT_EQ(ok("alpha plugin delete device dev"), "");
    EXPECT_EQ(ok("alpha plugin delete device zdev"), "");
    EXPECT_EQ(fails("alpha plugin delete device dev"), "Error: cannot find device dev");
    EXPECT_EQ(ok("alpha plugin unload " + device_path), "plugin " + device_path + " unloaded");
    // The class is called b by now, but a_quit is still the function that runs.
    EXPECT_EQ(counter(device, "dp_a_quits"), 1);
    EXPECT_EQ(counter(device, "dp_c_quits"), 1);
    EXPECT_EQ(ok("alpha plugin list device-class"), "No device class");
}

TEST_F(PluginCommandsTest, ASecondPluginDoesNotGetATakenClassName)
{
    // The same library under another path is another plug-in.
    std::filesystem::copy_file(device_path, "copy.so", std::filesystem::copy_options::overwrite_existing);
    // The absolute path makes dlopen take this very file; a bare name without a slash would be
    // searched for in the library directories.
    std::string copy = std::filesystem::absolute("copy.so").string();
    // Load order matters: the first plug-in takes class C, so the copy is the one that loses it.
    load("device", device_path);
    // Losing its only class does not fail the load. The copy stays loaded for its event listener,
    // with an empty class list.
    EXPECT_EQ(load("device", copy), "\tFind event: Event_Core_Exception\nWarning: another plugin " + device_path +
                                        " has the same device class name C\nWarning: no device class found in plugin " +
                                        copy + "\nPlugin " + copy + " loaded");
    EXPECT_EQ(ok("alpha plugin list device-class " + copy), copy + "\nNo device class");
    EXPECT_EQ(ok("alpha plugin list device-class /not/loaded.so"), "Error: cannot find plugin /not/loaded.so");
    // Deleting the file while it is loaded is fine on Linux, since the mapping keeps it alive.
    // TearDown unloads both plug-ins by name afterwards.
    std::filesystem::remove("copy.so");
}

} // namespace

#endif
