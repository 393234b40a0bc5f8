// The external core-model driver's argument conversions and the wrapper's command line.
#include "trace/perfcore/tovel_args.h"

#include <gtest/gtest.h>

namespace
{
TEST(TovelArgs, IntegerArguments)
{
    TovelArgs a = {{"dec", "42"}, {"hex", "0x1F"}, {"oct", "010"},
                   {"neg", "-3"}, {"empty", ""},   {"bad", "3x"}};
    // The prefix picks the base: 0x1F is 31 and 010 is octal 8. An empty value gives 0 rather than
    // def, while an absent key gives def silently and leftover text, as in 3x, gives def with a
    // message.
    struct {
        const char *key;
        long def;
        long want;
        const char *err;
    } cases[] = {
        {"dec", 7, 42, ""},
        {"hex", 7, 31, ""},
        {"oct", 7, 8, ""},
        {"neg", 7, -3, ""},
        {"empty", 7, 0, ""},
        {"absent", 7, 7, ""},
        {"bad", 0, 0, "Tovel_Driver arg bad '3x' wasn't fully parsed, using default 0.\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Tovel_iarg(a, c.key, c.def), c.want) << c.key;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.key;
    }
}

TEST(TovelArgs, FloatArguments)
{
    TovelArgs a = {{"x", "2.5"}, {"bad", "1.5q"}};
    EXPECT_DOUBLE_EQ(Tovel_darg(a, "x", 1), 2.5);
    testing::internal::CaptureStderr();
    // The 1.5 that did parse is dropped: one leftover character rejects the whole value.
    EXPECT_DOUBLE_EQ(Tovel_darg(a, "bad", 0.25), 0.25);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Tovel_Driver arg bad '1.5q' wasn't fully parsed, using default 0.25.\n");
}

TEST(TovelArgs, WordsSplitAtRunsOfBlanks)
{
    using W = std::vector<std::string>;
    // Leading, trailing and repeated blanks produce no empty words.
    EXPECT_EQ(Tovel_split_words("   -a    b   "), (W{"-a", "b"}));
    EXPECT_EQ(Tovel_split_words("one"), (W{"one"}));
    EXPECT_EQ(Tovel_split_words("    "), W{});
    EXPECT_EQ(Tovel_split_words(""), W{});
}

TEST(TovelArgs, WrapperCommandLine)
{
    using W = std::vector<std::string>;
    // 1056768 is 0x102000, the size of the shared block, and 7 is its number of semaphores. Both
    // must agree with the block's own constants.
    EXPECT_EQ(Tovel_wrapper_command({}, "/tmp/f"), (W{"wrapTovel", "-shm", "/tmp/f", "1056768", "7", "--"}));
    TovelArgs a = {{"Toveldebugger", "gdbx"},
                   {"wrapTovel", "./wrapTovel"},
                   {"Toveldir", "."},
                   {"watt_arg", "  --WORKLOAD -name  s.txt  "}};
    // The debugger goes in front of the wrapper's path and Toveldir becomes -C before the "--";
    // the words of watt_arg follow it, already split.
    EXPECT_EQ(Tovel_wrapper_command(a, "/tmp/f"), (W{"gdbx", "./wrapTovel", "-shm", "/tmp/f", "1056768", "7",
                                                     "-C", ".", "--", "--WORKLOAD", "-name", "s.txt"}));
}
} // namespace
