/*
 * Checks that formatted text accumulates in a Tcl interpreter's result from call to call, and that
 * a null selector gives a null machine.
 */
#include <gtest/gtest.h>

#include <string>
#include <tcl.h>

#include "command/language/selector.h"
#include "runtime/tcl_output.h"

namespace
{

TEST(TclOutput, AppendsFormattedTextWhole)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    SIM_TCLPRINT(interp, "%s=%d", "a", 1);
    SIM_TCLPRINT(interp, " %s", "b");
    EXPECT_STREQ(Tcl_GetStringResult(interp), "a=1 b");

    const char *volatile null_text = nullptr; // hidden from the format checker
    SIM_TCLPRINT(interp, "%s", null_text);    // formats as "(null)": nothing is appended
    SIM_TCLPRINT(interp, "%s", "(null)");
    EXPECT_STREQ(Tcl_GetStringResult(interp), "a=1 b");
    SIM_TCLPRINT(interp, "[%s]", "(null)"); // only the exact text is dropped
    EXPECT_STREQ(Tcl_GetStringResult(interp), "a=1 b[(null)]");

    // Drops the text gathered so far, so the comparison covers only the two long pieces: 5000 +
    // 5001 = 10001 characters, none of them lost to a fixed buffer length.
    Tcl_ResetResult(interp);
    std::string long_text(5000, 'x');
    SIM_TCLPRINT(interp, "%s", long_text.c_str());
    SIM_TCLPRINT(interp, "%s;", long_text.c_str());
    EXPECT_EQ(std::string(Tcl_GetStringResult(interp)), long_text + long_text + ";");
    Tcl_DeleteInterp(interp);
}

TEST(Selector, NoSelectorNamesNoMachine)
{
    EXPECT_EQ(select_machine(nullptr), nullptr);
}

} // namespace
