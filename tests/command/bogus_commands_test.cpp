// The table "Common BDS Config", attached by a host: its commands fill the caller's disk
// settings, refusing words longer than their fields.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "command/guest/bogus_commands.h"
#include "command/language/cmd_table.h"
#include "guest/bogus_disk.h"
#include "support/sink_capture.h"

namespace
{

// Sends one command line through the table and returns its code, leaving the interpreter's result
// text in out. The words are taken by value because the argument vector needs writable character
// pointers.
int run(SimCmdTable *table, BogusDiskSpec *spec, Tcl_Interp *interp, std::vector<std::string> words,
        std::string *out)
{
    Tcl_ResetResult(interp);
    // These pointers refer into the local words, so they are valid only until this call returns.
    std::vector<char *> vector;
    for (std::string &w : words)
        vector.push_back(w.data());
    // The disk settings travel as the table's Selector pointer, which is how the commands reach
    // the caller's struct. The same words serve as both argument vectors.
    int rc = Select_SimCmdTable(table, (int)vector.size(), vector.data(), reinterpret_cast<Selector *>(spec),
                                interp, (int)vector.size(), vector.data());
    *out = Tcl_GetStringResult(interp);
    return rc;
}

} // namespace

TEST(BdsConfig, FillsTheCallersDiskSettingsWordByWord)
{
    SinkCapture sink;
    Tcl_Interp *interp = Tcl_CreateInterp();
    SimCmdTable *table = build_BDS_config_table(nullptr);
    ASSERT_EQ(BDS_config_table, table);
    BogusDiskSpec spec{};
    std::string out;
    EXPECT_EQ(run(table, &spec, interp, {"bds", "path", "/images/root.disk"}, &out), SIMCMD_OK);
    EXPECT_EQ(out, "/images/root.disk");
    EXPECT_EQ(run(table, &spec, interp, {"bds", "cow_mode", "newcow"}, &out), SIMCMD_OK);
    EXPECT_EQ(run(table, &spec, interp, {"bds", "cow_path", "root.cow"}, &out), SIMCMD_OK);
    // The number is read with its base prefix, so 0x40 is stored as 64, while the result repeats
    // the word as typed.
    EXPECT_EQ(run(table, &spec, interp, {"bds", "hash_size", "0x40"}, &out), SIMCMD_OK);
    EXPECT_EQ(out, "0x40");
    EXPECT_STREQ(spec.path, "/images/root.disk");
    EXPECT_STREQ(spec.mode, "newcow");
    EXPECT_STREQ(spec.cow_path, "root.cow");
    EXPECT_EQ(spec.hash_size, 64);
    // Words that do not fit are refused and leave the fields as they were.
    EXPECT_NE(run(table, &spec, interp, {"bds", "cow_mode", "restcow-long"}, &out), SIMCMD_OK);
    // With the terminating null, 4096 characters need 4097 bytes and are refused; the 4095
    // accepted below need exactly 4096.
    EXPECT_NE(run(table, &spec, interp, {"bds", "path", std::string(4096, 'p')}, &out), SIMCMD_OK);
    EXPECT_STREQ(spec.mode, "newcow");
    EXPECT_STREQ(spec.path, "/images/root.disk");
    EXPECT_EQ(run(table, &spec, interp, {"bds", "path", std::string(4095, 'p')}, &out), SIMCMD_OK);
    EXPECT_EQ(std::string(spec.path), std::string(4095, 'p'));
    Quit_SimCmdTable(table);
    Tcl_DeleteInterp(interp);
}
