// The forms each kind of configuration value is taken in, and the forms it is not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "processor/config/value_forms.h"

namespace
{

// The value a reader gives as text ("-" when it refuses the text), so that one table holds every kind.
std::string read_as(const std::string &kind, const char *text)
{
    uint64_t u = 0;
    if (kind == "number") return Config_Read_Number(text, &u) ? std::to_string(u) : "-";
    if (kind == "integer") return Config_Read_Integer(text, &u) ? std::to_string(u) : "-";
    if (kind == "size")
        return Config_Read_Scaled(text, 1024, CONFIG_SIZE_LETTERS, &u) ? std::to_string(u) : "-";
    if (kind == "signed") {
        int64_t s = 0;
        return Config_Read_Signed(text, &s) ? std::to_string(s) : "-";
    }
    if (kind == "frequency") {
        ConfigFrequency f{};
        if (!Config_Read_Frequency(text, &f)) return "-";
        return f.ratio ? std::to_string(f.numerator) + "/" + std::to_string(f.denominator)
                       : std::to_string(f.hz);
    }
    double d = 0;
    return Config_Read_Decimal(text, &d) ? std::to_string(d) : "-";
}

TEST(ValueForms, EachKindTakesItsFormsAndNoOther)
{
    const struct {
        const char *kind, *text, *value;
    } cases[] = {
        // Whole numbers: decimal, 0x hexadecimal, leading-0 octal, nothing around them.
        {"number", "16", "16"},
        {"number", "0x10", "16"},
        {"number", "0X1f", "31"},
        {"number", "020", "16"},
        {"number", "0", "0"},
        {"number", "18446744073709551615", "18446744073709551615"},
        {"number", "18446744073709551616", "-"},
        {"number", "", "-"},
        {"number", "16 ", "-"},
        {"number", "16\t", "-"},
        {"number", " 16", "-"},
        {"number", "16\n", "-"},
        {"number", "+16", "-"},
        {"number", "-16", "-"},
        {"number", "16ull", "-"},
        {"number", "16 ull", "-"},
        {"number", "0x", "-"},
        {"number", "08", "-"},
        {"number", "1e3", "-"},
        // A 64-bit pattern: a leading minus counts down from 2^64.
        {"integer", "-1", "18446744073709551615"},
        {"integer", "-0x10", "18446744073709551600"},
        {"integer", "0x0000FFFFFFFFFFFF", "281474976710655"},
        {"integer", "--1", "-"},
        {"integer", "+1", "-"},
        {"integer", "- 1", "-"},
        // A signed number: a leading minus, within int64_t.
        {"signed", "-5", "-5"},
        {"signed", "-9223372036854775808", "-9223372036854775808"},
        {"signed", "9223372036854775807", "9223372036854775807"},
        {"signed", "9223372036854775808", "-"},
        {"signed", "+5", "-"},
        // A size: a whole number with one of K, M, G, T in either case.
        {"size", "4096", "4096"},
        {"size", "4k", "4096"},
        {"size", "2g", "2147483648"},
        {"size", "2G", "2147483648"},
        {"size", "0x10K", "16384"},
        {"size", "1T", "1099511627776"},
        {"size", "16777216T", "-"},
        {"size", "1P", "-"},
        {"size", "1kk", "-"},
        {"size", "1KB", "-"},
        {"size", "1 K", "-"},
        {"size", "2g ", "-"},
        {"size", "-1K", "-"},
        {"size", "1.5M", "-"},
        // A frequency: Hz with K, M or G, or a ratio n/d of whole numbers, reduced.
        {"frequency", "3200M", "3200000000"},
        {"frequency", "2g", "2000000000"},
        {"frequency", "6/4", "3/2"},
        {"frequency", "0x10/0x4", "4/1"},
        {"frequency", "3.2G", "-"},
        {"frequency", "1T", "-"},
        {"frequency", "1/2*", "-"},
        {"frequency", "2*", "-"},
        {"frequency", "1/ 2", "-"},
        {"frequency", "1/2 ", "-"},
        {"frequency", "0/5", "-"},
        {"frequency", "1/0", "-"},
        {"frequency", "2147483648/1", "-"},
        // A decimal number: digits, a point, an exponent, a leading minus; nothing else.
        {"decimal", "1.5", "1.500000"},
        {"decimal", "-0.5", "-0.500000"},
        {"decimal", ".5", "0.500000"},
        {"decimal", "5.", "5.000000"},
        {"decimal", "1e3", "1000.000000"},
        {"decimal", "1.5e+06", "1500000.000000"},
        {"decimal", "25E-1", "2.500000"},
        {"decimal", "inf", "-"},
        {"decimal", "nan", "-"},
        {"decimal", "+1", "-"},
        {"decimal", "0x1p4", "-"},
        {"decimal", "1.5 ", "-"},
        {"decimal", " 1.5", "-"},
        {"decimal", "1e", "-"},
        {"decimal", ".", "-"},
        {"decimal", "-", "-"},
        {"decimal", "1,5", "-"},
        {"decimal", "1e999", "-"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_as(c.kind, c.text), c.value) << c.kind << " \"" << c.text << "\"";
    for (const char *kind : {"number", "integer", "signed", "size", "frequency", "decimal"})
        EXPECT_EQ(read_as(kind, nullptr), "-") << kind;
}

} // namespace
