#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "runtime/config_key.h"

namespace
{

TEST(KeyText, JoinsTextsAndNumbersAsPrintfWould)
{
    struct Case {
        KeyText key;
        const char *expected;
    };
    Case cases[] = {
        {KeyText().add("cpu/").add(0).add("/dup"), "cpu/0/dup"},
        {KeyText().add("r").add(31), "r31"},
        {KeyText().add("x").add(-7), "x-7"},
        {KeyText().add((int64_t)INT64_MIN), "-9223372036854775808"},
        {KeyText().add(INT_MAX), "2147483647"},
        {KeyText().add(nullptr).add("a").add(""), "a"},
        {KeyText(), ""},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(c.key.text, c.expected);
        EXPECT_EQ(c.key.length, strlen(c.expected));
        EXPECT_TRUE(c.key.fits);
    }
}

TEST(KeyText, TooLongIsCutAndMarked)
{
    const std::string part(200, 'k');
    KeyText exact;
    exact.add(part.c_str()).add(std::string(55, 'e').c_str());
    EXPECT_TRUE(exact.fits);
    EXPECT_EQ(exact.length, 255u);

    KeyText over = exact;
    over.add(1);
    EXPECT_FALSE(over.fits);
    EXPECT_EQ(over.length, 255u);
    EXPECT_EQ(std::string(over.text), std::string(exact.text));
    over.add("more");
    EXPECT_FALSE(over.fits);
    EXPECT_EQ(strlen(over.text), 255u);
}

TEST(FoldedKeys, HashEqualityAndOrderIgnoreAsciiCaseOnly)
{
    FoldedKeyHash hash;
    FoldedKeyEqual equal;
    FoldedKeyLess less;
    EXPECT_EQ(hash("Processor/Type"), hash("processor/TYPE"));
    EXPECT_TRUE(equal("Processor/Type", "processor/TYPE"));
    EXPECT_FALSE(equal("a/b", "a/bc"));
    // '_' lies between the upper- and the lower-case letters; folding puts it before them.
    EXPECT_TRUE(less("A_", "ab"));
    EXPECT_TRUE(less("a", "a/b"));
    EXPECT_FALSE(less("B", "a"));
    EXPECT_FALSE(less("a", "A"));
    EXPECT_NE(hash("ab"), hash("ba"));
}

} // namespace
