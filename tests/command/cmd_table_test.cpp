// Command tables: entry order, lookup, dispatch with its messages and results, listings, reveal
// and teardown.
#include <gtest/gtest.h>
#include <tcl.h>

#include <map>
#include <string>
#include <vector>

#include "command/language/cmd_table.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/debug.h"
#include "support/sink_capture.h"

namespace
{

// Checks command tables on small trees built by hand. Stub handlers append a Call to the global
// `calls`, from which a test reads which handler ran, with which words and which data pointer. The
// fixture builds a new interpreter and root table for each test and resets the globals, and run()
// dispatches words from the root and keeps the result text in `out`. Listings and usage texts are
// mostly compared whole, so the entries made in SetUp and the expected texts have to change
// together.
struct Call {
    std::string handler;
    std::vector<std::string> words;
    void *data;
};
std::vector<Call> calls;

// Copies the words, because the argv strings belong to the caller and may be gone by the time a
// test looks at the record.
std::vector<std::string> words_of(int argc, char **argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

// The 0 returned here is a handler's success, which the dispatcher reports as SIMCMD_OK.
int record(const char *name, int argc, char **argv, void *data = nullptr)
{
    calls.push_back({name, words_of(argc, argv), data});
    return 0;
}

int display_h(Selector *, Tcl_Interp *, int argc, char **argv)
{
    return record("display", argc, argv);
}
int delete_h(Selector *, Tcl_Interp *, int argc, char **argv)
{
    return record("delete", argc, argv);
}
int go_h(Selector *, Tcl_Interp *, int argc, char **argv)
{
    return record("go", argc, argv);
}
int goto_h(Selector *, Tcl_Interp *, int argc, char **argv)
{
    return record("goto", argc, argv);
}
int mode_h(Selector *, Tcl_Interp *, int argc, char **argv)
{
    return record("mode", argc, argv);
}
// Leaves a message and returns a value that is neither 0 nor 1, so a test can see that the message
// survives and that any non-zero result becomes SIMCMD_FAILED.
int fail_h(Selector *, Tcl_Interp *interp, int argc, char **argv)
{
    Tcl_AppendResult(interp, "it failed", (char *)nullptr);
    record("fail", argc, argv);
    return 7;
}
// A method also receives the pointer given when it was added. It is recorded so that a test can
// tell which registration was used.
int method_h(Selector *, void *data, Tcl_Interp *, int argc, char **argv)
{
    return record("method", argc, argv, data);
}
int other_method_h(Selector *, void *data, Tcl_Interp *, int argc, char **argv)
{
    return record("other", argc, argv, data);
}

int builder_calls = 0;
// The argument becomes the table's name. The counter shows how often a builder was run, which
// tells an added table from a refused duplicate.
SimCmdTable *leaf_builder(void *argument)
{
    builder_calls++;
    SimCmdTable *table = Init_SimCmdTable((const char *)argument);
    add_simcommand(table, "leaf", go_h, "go_h", 1, 0, "{n}");
    return table;
}

class CmdTableTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        calls.clear();
        builder_calls = 0;
        // A set bit hides the entries of one reason, so all ones means nothing is revealed and 0
        // means everything is. The mask is global, so TearDown sets it back for the tests that
        // follow.
        simcmd_reveal_mask = 0xFFFFFFFFu;
        interp = Tcl_CreateInterp();
        root = Init_SimCmdTable("root");
        // The names are chosen to collide: "d" fits both display and delete, and "go" is also the
        // beginning of "goto". The number after the handler's name is the exact count of words it
        // takes, with -1 for any number.
        add_simcommand(root, "display", display_h, "display_h", -1, 0, nullptr);
        add_simcommand(root, "delete", delete_h, "delete_h", 1, 0, "{name}");
        add_simcommand(root, "go", go_h, "go_h", 0, 0, nullptr);
        add_simcommand(root, "goto", goto_h, "goto_h", 1, 0, nullptr);
        add_simcommand(root, "fail", fail_h, "fail_h", -1, 0, nullptr);
        add_simcommand(root, "secret", go_h, "go_h", -1, PRIVATE, nullptr);
        // This table is filled by its builder, while "empty" below gets neither handler nor
        // builder, for the tests of an entry with nothing behind it.
        add_simtable(root, "sub", nullptr, nullptr, leaf_builder, (void *)"subtable", 0, "{sub}");
        add_simtable(root, "empty", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    }
    void TearDown() override
    {
        Quit_SimCmdTable(root);
        Tcl_DeleteInterp(interp);
        simcmd_reveal_mask = 0xFFFFFFFFu;
    }
    // Dispatches the words from the root; the result text is kept in `out`.
    int run(std::vector<std::string> words, SimCmdTable *table = nullptr)
    {
        Tcl_ResetResult(interp);
        // The dispatcher wants writable char pointers. They point into the by-value copies in
        // `words`, which live until run() returns.
        std::vector<char *> vector;
        for (std::string &w : words)
            vector.push_back(w.data());
        // The nesting depth has to come back to its old value on every outcome, including refused
        // and unknown words.
        int before = simcmd_nesting;
        int rc = Select_SimCmdTable(table ? table : root, (int)vector.size(), vector.data(), nullptr, interp,
                                    (int)vector.size(), vector.data());
        EXPECT_EQ(simcmd_nesting, before);
        out = Tcl_GetStringResult(interp);
        return rc;
    }
    // The listing expected for the root of SetUp. "secret" is missing because it is hidden. A new
    // entry in SetUp needs a change here and in the tree text of HelpWords.
    std::string listing(const std::string &path)
    {
        return path + ": Available Commands\n\tdelete {name}\n\tdisplay\n\tfail\n\tgo\n\tgoto\n\tempty "
                      "->\n\tsub {sub} ->";
    }

    Tcl_Interp *interp = nullptr;
    SimCmdTable *root = nullptr;
    std::string out;
    SinkCapture sink;
};

TEST_F(CmdTableTest, EntriesListCommandsFirstThenTablesEachInNameOrder)
{
    SimCmdTable *table = Init_SimCmdTable("order");
    add_simcommand(table, "b", go_h, "go_h", 0, 0, nullptr);
    add_simtable(table, "z", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    add_simcommand(table, "a", go_h, "go_h", 0, 0, nullptr);
    add_simtable(table, "C", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // With an empty path the heading stands alone, without the "path: " that listing() puts in
    // front.
    List_SimCmdTable(interp, "", table);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "Available Commands\n\ta\n\tb\n\tC ->\n\tz ->");
    Quit_SimCmdTable(table);
}

TEST_F(CmdTableTest, WordsResolveByExactNameOrUniquePrefix)
{
    struct Case {
        std::vector<std::string> words;
        int rc;
        std::string handler; // "" when none runs
    } cases[] = {
        {{"root", "go"}, SIMCMD_OK, "go"},         // exact wins over the longer "goto"
        {{"root", "GOT", "x"}, SIMCMD_OK, "goto"}, // unique prefix, any case
        {{"root", "di"}, SIMCMD_OK, "display"},
        {{"root", "d"}, SIMCMD_NOT_FOUND, ""}, // "display" and "delete": ambiguous
        {{"root", "nosuch"}, SIMCMD_NOT_FOUND, ""},
    };
    for (Case &c : cases) {
        calls.clear();
        EXPECT_EQ(run(c.words), c.rc) << c.words[1];
        if (c.handler.empty()) {
            EXPECT_TRUE(calls.empty()) << c.words[1];
            // The message repeats the word as typed, and an ambiguous word gets the same answer as
            // an unknown one.
            EXPECT_EQ(out, "root: command " + c.words[1] + " not found\n" + listing("root"));
        } else {
            ASSERT_EQ(calls.size(), 1u) << c.words[1];
            EXPECT_EQ(calls[0].handler, c.handler);
        }
    }
}

TEST_F(CmdTableTest, HandlerGetsThePathAsTypedAndTheRemainingWords)
{
    SimCmdTable *top = Init_SimCmdTable("simtop");
    add_simcommand(top, "mode", mode_h, "mode_h", 1, 0, "{turbo|simple}");
    // The first word only names the path and is not compared with the table's name: "alpha" works
    // on a table called "simtop".
    EXPECT_EQ(run({"alpha", "mo", "simple"}, top), SIMCMD_OK);
    ASSERT_EQ(calls.size(), 1u);
    // The handler's word 0 is the whole path joined by spaces, with abbreviations left as typed,
    // so it is "alpha mo" and not "alpha mode".
    EXPECT_EQ(calls[0].words, (std::vector<std::string>{"alpha mo", "simple"}));
    Quit_SimCmdTable(top);

    calls.clear();
    EXPECT_EQ(run({"root", "su", "LEAF", "3"}), SIMCMD_OK);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].words, (std::vector<std::string>{"root su LEAF", "3"}));
}

TEST_F(CmdTableTest, ArgumentCountIsCheckedBeforeTheHandlerRuns)
{
    EXPECT_EQ(run({"root", "delete", "a", "b"}), SIMCMD_FAILED);
    EXPECT_EQ(out, "Usage: root delete {name}");
    // An entry without help text has no usage line to show, so it gets the general message
    // instead.
    EXPECT_EQ(run({"root", "goto"}), SIMCMD_FAILED);
    EXPECT_EQ(out, "root: incorrect number of arguments for goto");
    EXPECT_EQ(run({"root", "sub", "leaf"}), SIMCMD_FAILED);
    EXPECT_EQ(out, "Usage: root sub leaf {n}");
    // None of the three refusals reached a handler. This has to be checked before the next line,
    // which does run one.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(run({"root", "display", "1", "2", "3"}), SIMCMD_OK); // any number
}

TEST_F(CmdTableTest, FailuresAndMissingWords)
{
    EXPECT_EQ(run({"root", "fail"}), SIMCMD_FAILED); // a handler's non-zero result
    EXPECT_EQ(out, "it failed");
    EXPECT_EQ(run({"root", "empty"}), SIMCMD_FAILED); // neither handler nor sub-table
    EXPECT_EQ(run({"root"}), SIMCMD_NOT_FOUND);       // no word: the listing
    EXPECT_EQ(out, listing("root"));
    // Running out of words inside a sub-table lists that sub-table, with the path walked so far in
    // the heading.
    EXPECT_EQ(run({"root", "sub"}), SIMCMD_NOT_FOUND);
    EXPECT_EQ(out, "root sub: Available Commands\n\tleaf {n}");
}

TEST_F(CmdTableTest, CommandInputIsTracedPerActivation)
{
    // The flag is global, so it is on only around the one dispatch that is traced.
    set_debug_flag(9, 1);
    run({"root", "sub", "leaf", "1"});
    set_debug_flag(9, 0);
    // Each level of dispatch writes a line with its depth and the words it was handed: all four at
    // depth 1, and those from "sub" on at depth 2.
    EXPECT_EQ(sink.text(), "TCL input command(1): root sub leaf 1\nTCL input command(2): sub leaf 1\n");
}

TEST_F(CmdTableTest, HelpWords)
{
    EXPECT_EQ(run({"root", "HELP"}), SIMCMD_OK);
    EXPECT_EQ(out, listing("root"));
    // Each level is indented by eight more spaces, and the entries of "sub" follow directly below
    // it.
    const std::string tree =
        "        delete {name}\n        display\n        fail\n        go\n        goto\n"
        "        empty ->\n        sub {sub} ->\n                leaf {n}";
    // "helpreally" is no beginning of "helprecursive", so what the three words share is just their
    // first five letters, in any case.
    for (const char *word : {"helprecursive", "HELPR", "helpreally"}) {
        EXPECT_EQ(run({"root", word}), SIMCMD_OK) << word;
        EXPECT_EQ(out, tree) << word;
    }
    // Too short for the special word, and no entry starts with it, so it is reported as not found.
    EXPECT_EQ(run({"root", "hel"}), SIMCMD_NOT_FOUND);
    EXPECT_EQ(out.rfind("root: command hel not found\n", 0), 0u) << out;

    // A table entry beginning like a special word hides it.
    add_simcommand(root, "helper", go_h, "go_h", -1, 0, nullptr);
    calls.clear();
    // "help" is now a unique beginning of "helper", and the table's entries are tried before the
    // special words.
    EXPECT_EQ(run({"root", "help"}), SIMCMD_OK);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].words[0], "root help");
}

TEST_F(CmdTableTest, HiddenEntriesRunButAreListedOnlyWhenRevealed)
{
    EXPECT_EQ(run({"root", "secret"}), SIMCMD_OK);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(run({"root", "help"}), SIMCMD_OK);
    EXPECT_EQ(out.find("secret"), std::string::npos);
    EXPECT_EQ(run({"root", "reveal", "private"}), SIMCMD_OK); // through the dispatcher's special word
    EXPECT_EQ(run({"root", "help"}), SIMCMD_OK);
    // The newline and tab in the pattern tie the match to an entry's own line in the listing.
    EXPECT_NE(out.find("\n\tsecret"), std::string::npos) << out;
}

TEST_F(CmdTableTest, RevealShowsAndChangesTheMask)
{
    // Calls the command's handler directly, without the dispatcher, so the command's own name has
    // to be put in front as word 0.
    auto reveal = [&](std::vector<std::string> words) {
        words.insert(words.begin(), "reveal");
        std::vector<char *> vector;
        for (std::string &w : words)
            vector.push_back(w.data());
        Tcl_ResetResult(interp);
        int rc = toplevelreveal_Cmd(nullptr, interp, (int)vector.size(), vector.data());
        out = Tcl_GetStringResult(interp);
        return rc;
    };
    EXPECT_EQ(reveal({}), 0);
    EXPECT_EQ(out, "none");
    EXPECT_EQ(reveal({"DEPRECATED"}), 0);
    EXPECT_EQ(reveal({}), 0);
    EXPECT_EQ(out, "DEPRECATED");
    EXPECT_EQ(reveal({"private", "experimental", "REVEALED"}), 0);
    EXPECT_EQ(reveal({}), 0);
    // Reveals add up over calls, and the reasons are shown in a fixed order and not as typed.
    // "REVEALED" is accepted but does not appear.
    EXPECT_EQ(out, "DEPRECATED EXPERIMENTAL PRIVATE");
    EXPECT_EQ(reveal({"all"}), 0);
    EXPECT_EQ(reveal({}), 0);
    EXPECT_EQ(out, "all");
    // The words are applied from left to right until one is unknown: "none" hides everything,
    // "all" clears the mask to 0, and "bogus" then fails without undoing them.
    EXPECT_EQ(reveal({"none", "all", "bogus"}), 1);
    EXPECT_EQ(out, "reveal: unknown hide reason 'bogus'");
    EXPECT_EQ(simcmd_reveal_mask, 0u); // the earlier words took effect

    // Through the dispatcher an unknown reason is followed by the not-found listing.
    EXPECT_EQ(run({"root", "reveal", "bogus"}), SIMCMD_NOT_FOUND);
    // The text of the failed reveal stays in the result and the not-found message is appended with
    // no separator. The backward search from 0 compares only the start.
    EXPECT_EQ(out.rfind("reveal: unknown hide reason 'bogus'root: command reveal not found\n", 0), 0u) << out;
}

TEST_F(CmdTableTest, ObjectMethodsDuplicatesAndReplacement)
{
    // Only the address of this variable matters; it identifies the registration that supplied it.
    int data = 0;
    add_sim_obj_method(root, "method", method_h, "method_h", &data, 1, 0, "{x}");
    EXPECT_EQ(run({"root", "method", "v"}), SIMCMD_OK);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].data, &data);
    EXPECT_EQ(calls[0].words, (std::vector<std::string>{"root method", "v"}));

    // A duplicate command is added all the same; the older one keeps being found.
    add_simcommand(root, "go", goto_h, "goto_h", 0, 0, nullptr);
    calls.clear();
    run({"root", "go"});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handler, "go");
    // A duplicate table is not added and its builder is not called.
    add_simtable(root, "sub", nullptr, nullptr, leaf_builder, (void *)"again", 0, nullptr);
    // The one call counted is the one from SetUp, where adding "sub" ran its builder at once.
    EXPECT_EQ(builder_calls, 1);

    int other = 0;
    // The replacement takes over the handler, the data pointer and the word count. The count drops
    // from 1 to 0, which is why the call below passes without a word.
    replace_sim_obj_method(root, "method", other_method_h, "other_method_h", &other, 0, 0, nullptr);
    calls.clear();
    EXPECT_EQ(run({"root", "method"}), SIMCMD_OK);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handler, "other");
    EXPECT_EQ(calls[0].data, &other);
}

TEST_F(CmdTableTest, GetSubTableMakesAMissingOne)
{
    // "empty" was added without a table, so the first request creates one named after the entry,
    // and the second, in other letter case, must return that same table.
    SimCmdTable *made = SimCmd_Get_SubTable(root, "empty");
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, "empty");
    EXPECT_EQ(SimCmd_Get_SubTable(root, "EMPTY"), made);
    // An unknown name ends the process. The statement runs in the death test's child, where the
    // output is pointed at stderr because that is the stream the pattern is matched against.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            SimCmd_Get_SubTable(root, "nosuch");
        },
        "FATAL INTERNAL ERROR: No sub-table nosuch found in command table root");
}

TEST_F(CmdTableTest, PublicBuildersHangUnderEveryTableOnce)
{
    Callback_register_build_public_simcmd(1, "extra", reinterpret_cast<CallbackFunction>(leaf_builder),
                                          "extra");
    Callback_register_build_public_simcmd(2, "sub", reinterpret_cast<CallbackFunction>(leaf_builder), "sub");
    // Hangs a table under the root for each registered builder whose name is still free. The lists
    // are emptied right after, so later tests do not see these builders.
    Callback_Add_Cmds(root);
    Callback_Lists_Quit();
    // One call comes from SetUp and one from "extra".
    EXPECT_EQ(builder_calls, 2); // "sub" existed already
    EXPECT_EQ(run({"root", "extra", "leaf", "1"}), SIMCMD_OK);
}

// Counts the frees of every block while installed.
std::map<void *, int> frees;
// Counts the block and then really frees it, so the teardown under test behaves as it does without
// the hook.
void counting_free(void *pointer, const char *, int)
{
    frees[pointer]++;
    free(pointer);
}

TEST_F(CmdTableTest, TreeListingAndTeardownVisitASharedTableOnce)
{
    // This table is reached through both "a" and "b" and leads back to the top, so a walk that did
    // not remember visited tables would never end.
    SimCmdTable *shared = Init_SimCmdTable("shared");
    add_simcommand(shared, "x", go_h, "go_h", 0, 0, nullptr);
    SimCmdTable *top = Init_SimCmdTable("top");
    connect_subtable(top, "a", shared, 0, nullptr);
    connect_subtable(top, "b", shared, 0, nullptr);
    connect_subtable(shared, "loop", top, 0, nullptr); // a cycle back to the top

    Print_SimCmdTree(interp, top);
    // "a" is expanded on the first visit. "loop" and "b" lead to tables already visited, so they
    // get their own line but nothing below it.
    EXPECT_STREQ(Tcl_GetStringResult(interp),
                 "        a ->\n                x\n                loop ->\n        b ->");
    // The marks must be back at 0 after the walk, or the next walk, here the teardown, could take
    // these tables for visited ones.
    EXPECT_EQ(top->mark, 0);
    EXPECT_EQ(shared->mark, 0);

    // The map is emptied and the hook installed just before the teardown, and the hook is removed
    // straight after, so only the blocks this one call frees are counted.
    frees.clear();
    mm_change_functions(counting_free, nullptr, nullptr, nullptr);
    Quit_SimCmdTable(top);
    mm_change_functions(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(frees[top], 1);
    EXPECT_EQ(frees[shared], 1);
    // Two tables with their names, four entries with their names.
    EXPECT_EQ(frees.size(), 12u);
    for (auto &[pointer, count] : frees)
        EXPECT_EQ(count, 1) << pointer;
}

} // namespace
