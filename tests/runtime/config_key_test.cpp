#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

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

// Every byte value in every lane of a word folds as the one-byte rule does (only 'A'..'Z', not
// their images with the top bit set), and keys of every length up to past two words hash alike in
// either case and apart when one byte or the length differs.
TEST(FoldedKeys, WordFoldMatchesTheByteRuleAndHashCoversEveryByte)
{
    for (int lane = 0; lane < 8; lane++) {
        for (int b = 0; b < 256; b++) {
            const uint64_t filler = 0x5B5A41405A61417Aull; // '[' 'Z' 'A' '@' 'Z' 'a' 'A' 'z'
            const uint64_t w = (filler & ~(0xFFull << (8 * lane))) | (uint64_t)b << (8 * lane);
            uint64_t expected = 0;
            for (int i = 0; i < 8; i++)
                expected |= (uint64_t)fold_key_char((unsigned char)(w >> (8 * i))) << (8 * i);
            ASSERT_EQ(fold_key_word(w), expected) << "lane " << lane << " byte " << b;
        }
    }
    FoldedKeyHash hash;
    const std::string text = "Processor/Thread/Dec_Width17";
    for (size_t n = 1; n <= text.size(); n++) {
        std::string upper = text.substr(0, n), lower = upper, other = upper;
        for (char &c : upper)
            c = (char)toupper((unsigned char)c);
        for (char &c : lower)
            c = (char)tolower((unsigned char)c);
        other[n - 1] = (char)(other[n - 1] ^ 0x01);
        EXPECT_EQ(hash(upper.c_str()), hash(lower.c_str())) << n;
        EXPECT_NE(hash(upper.c_str()), hash(other.c_str())) << n;
        EXPECT_NE(hash(lower.c_str()), hash((lower + "a").c_str())) << n;
    }
    EXPECT_NE(hash("\xC1"), hash("\xE1")); // top-bit bytes are not letters
}

} // namespace

// Keys numbered without regard to case: each found in any case through the table's growth, a
// key in another case not added twice, and keys that differ only in length, in a byte that is no
// letter (the images of '@', '[', '`' and '{' under folding) or past the first word not confused.
TEST(FoldedKeyTable, FindsEveryKeyInAnyCaseAndNoOther)
{
    FoldedKeyTable table;
    EXPECT_EQ(table.find("anything"), FoldedKeyTable::none);
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; i++)
        keys.push_back("Processor/Thread/" + std::to_string(i) + "/Mask_R" + std::to_string(i % 7));
    for (const char *odd : {"a@b", "a[b", "ab", "abcdefgh/ijk", "abcdefgh/ijkl", "abcdefgh/ijK@"})
        keys.push_back(odd);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_TRUE(table.add(keys[i].c_str(), (uint32_t)i)) << keys[i];
    EXPECT_EQ(table.size(), keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        std::string upper = keys[i], lower = keys[i];
        for (char &c : upper)
            c = (char)toupper((unsigned char)c);
        for (char &c : lower)
            c = (char)tolower((unsigned char)c);
        EXPECT_EQ(table.find(keys[i].c_str()), i) << keys[i];
        EXPECT_EQ(table.find(upper.c_str()), i) << upper;
        EXPECT_EQ(table.find(lower.c_str()), i) << lower;
    }
    EXPECT_FALSE(table.add("PROCESSOR/THREAD/12/MASK_R5", 99));
    EXPECT_EQ(table.find("processor/thread/12/mask_r5"), 12u);
    for (const char *absent : {"a`b", "a{b", "a", "abc", "abcdefgh/ijk`", "abcdefgh/ij", "Processor/Thread/3000/Mask_R4",
                               "Processor/Thread/12/Mask_R6", ""})
        EXPECT_EQ(table.find(absent), FoldedKeyTable::none) << absent;
}
