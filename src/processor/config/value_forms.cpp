// The forms of configuration values.
#include "processor/config/value_forms.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "processor/time/time_domain.h"

namespace
{

int digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above both bases, so the digit loop in read_whole stops at any other character, the
    // terminating zero included.
    return 99;
}

// A whole number at the start of the text; `end` is where it stops. False when there is none or it
// does not fit 64 bits.
bool read_whole(const char *text, uint64_t *value, const char **end)
{
    unsigned base = 10;
    const char *digits = text;
    // A lone "0" matches neither prefix and is read as decimal zero. "0x" with no digit after it
    // leaves c at digits and is refused below.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text + 2;
    } else if (text[0] == '0' && isdigit((unsigned char)text[1])) {
        base = 8;
        digits = text + 1;
    }
    uint64_t v = 0;
    const char *c = digits;
    // Both steps are checked for overflow, and the caller's value and end are written only on
    // success, so a refused text leaves them untouched.
    for (; digit_value(*c) < (int)base; c++)
        if (__builtin_mul_overflow(v, base, &v) || __builtin_add_overflow(v, (uint64_t)digit_value(*c), &v))
            return false;
    // An octal number with an 8 or a 9 in it is no number.
    if (c == digits || isdigit((unsigned char)*c)) return false;
    *value = v;
    *end = c;
    return true;
}

} // namespace

bool Config_Read_Number(const char *text, uint64_t *value)
{
    const char *end;
    uint64_t v;
    if (!text || !read_whole(text, &v, &end) || *end) return false;
    *value = v;
    return true;
}

bool Config_Read_Integer(const char *text, uint64_t *value)
{
    if (!text) return false;
    uint64_t magnitude;
    // Only one minus is skipped: "--5" hands "-5" to Config_Read_Number, which finds no digit
    // there and refuses it.
    if (!Config_Read_Number(text + (*text == '-'), &magnitude)) return false;
    *value = *text == '-' ? 0 - magnitude : magnitude;
    return true;
}

bool Config_Read_Signed(const char *text, int64_t *value)
{
    if (!text) return false;
    const bool negative = *text == '-';
    uint64_t magnitude;
    if (!Config_Read_Number(text + negative, &magnitude)) return false;
    // The negative side reaches one further: "-9223372036854775808" has magnitude 2^63 and passes,
    // while the same digits without the minus are refused.
    if (magnitude > (negative ? 1ull << 63 : (1ull << 63) - 1)) return false;
    *value = negative ? (int64_t)(0 - magnitude) : (int64_t)magnitude;
    return true;
}

bool Config_Read_Scaled(const char *text, uint64_t base, const char *letters, uint64_t *value)
{
    const char *end;
    uint64_t v;
    if (!text || !read_whole(text, &v, &end)) return false;
    if (*end) {
        // A second character after the number rules out a letter, so "2MB" is refused.
        const char *letter = end[1] ? nullptr : strchr(letters, toupper((unsigned char)*end));
        if (!letter || !*letter) return false;
        // Multiplies once for each letter up to and including the match: "2M" with base 1000 and
        // "KMG" gives 2 * 1000 * 1000 = 2000000.
        for (const char *l = letters; l <= letter; l++)
            if (__builtin_mul_overflow(v, base, &v)) return false;
    }
    *value = v;
    return true;
}

bool Config_Read_Frequency(const char *text, ConfigFrequency *frequency)
{
    if (!text) return false;
    const char *slash = strchr(text, '/');
    if (!slash) {
        uint64_t hz;
        if (!Config_Read_Scaled(text, 1000, CONFIG_HZ_LETTERS, &hz)) return false;
        *frequency = ConfigFrequency{false, hz, 0, 0};
        return true;
    }
    uint64_t n, d;
    const char *end;
    if (!read_whole(text, &n, &end) || end != slash || !Config_Read_Number(slash + 1, &d)) return false;
    // The limits apply before the reduction, so "4294967296/4294967296" is refused although it
    // equals 1/1. They also keep both casts to int32_t in range.
    if (n == 0 || d == 0 || n > 0x7FFFFFFF || d > 0x7FFFFFFF) return false;
    // "4/6" has the divisor 2 and is stored as 2/3.
    const uint64_t g = gcd(n, d);
    *frequency = ConfigFrequency{true, 0, (int32_t)(n / g), (int32_t)(d / g)};
    return true;
}

bool Config_Read_Decimal(const char *text, double *value)
{
    if (!text) return false;
    // The form is checked by hand first because strtod alone would also take leading blanks, a
    // plus, "inf", "nan" and hexadecimal.
    const char *c = text + (*text == '-');
    size_t digits = 0;
    for (; isdigit((unsigned char)*c); c++)
        digits++;
    if (*c == '.')
        for (c++; isdigit((unsigned char)*c); c++)
            digits++;
    // "5." and ".5" pass; "." and "-" have no digit and fail.
    if (!digits) return false;
    if (*c == 'e' || *c == 'E') {
        c++;
        if (*c == '+' || *c == '-') c++;
        if (!isdigit((unsigned char)*c)) return false;
        while (isdigit((unsigned char)*c))
            c++;
    }
    if (*c) return false;
    const double v = strtod(text, nullptr);
    // Past the largest double: no number a setting can mean.
    if (!std::isfinite(v)) return false;
    *value = v;
    return true;
}
