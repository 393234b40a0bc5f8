// The forms a configuration value is written in: one reader for each kind of value (whole number,
// 64-bit pattern, signed number, size, frequency, decimal number), shared by the typed getters and
// the value rules, so that every key of a kind takes the same texts whoever reads it; and the words
// the settings listing and the refusals use to say those forms.
//
// No reader takes a blank, a line feed or other text before or after the value, a leading plus,
// or an empty text.
#pragma once

#include <cstdint>

// A whole number: decimal digits, "0x" or "0X" and hexadecimal digits, or "0" and octal digits,
// that fits 64 bits.
bool Config_Read_Number(const char *text, uint64_t *value);
// A whole number, or a minus and a whole number, which counts down from 2^64 (-1 is all ones).
bool Config_Read_Integer(const char *text, uint64_t *value);
// A whole number, or a minus and a whole number, within int64_t.
bool Config_Read_Signed(const char *text, int64_t *value);
// A whole number with at most one letter after it from `letters` (upper case; either case is
// taken), the n-th letter multiplying by base^n; false when the product does not fit 64 bits.
bool Config_Read_Scaled(const char *text, uint64_t base, const char *letters, uint64_t *value);
constexpr const char *CONFIG_SIZE_LETTERS = "KMGT";
constexpr const char *CONFIG_HZ_LETTERS = "KMG";
// A frequency: Hz as a whole number scaled by 1000 (K, M or G), or a ratio "n/d" of two whole
// numbers from 1 to 2^31 - 1, reduced by their greatest common divisor.
struct ConfigFrequency {
    bool ratio;
    uint64_t hz;
    int32_t numerator, denominator;
};
bool Config_Read_Frequency(const char *text, ConfigFrequency *frequency);
// A decimal number: an optional minus, digits with an optional point (at least one digit), and an
// optional exponent ("e" or "E", an optional sign, digits); a finite double.
bool Config_Read_Decimal(const char *text, double *value);

// What each kind takes, as the listing and the refusals say it.
#define CONFIG_NUMBER_FORMS "decimal, 0x hex or 0 octal"
#define CONFIG_INTEGER_FORMS CONFIG_NUMBER_FORMS ", where a leading minus counts down from 2^64"
#define CONFIG_SIGNED_FORMS CONFIG_NUMBER_FORMS ", with a leading minus below 0"
#define CONFIG_SIZE_FORMS "bytes in " CONFIG_NUMBER_FORMS ", with K, M, G or T in either case"
#define CONFIG_HZ_FORMS "Hz in " CONFIG_NUMBER_FORMS ", with K, M or G in either case"
#define CONFIG_DECIMAL_FORMS "digits with an optional point, exponent and leading minus"
#define CONFIG_SWITCH_FORMS "on or off (or true or false, yes or no, 1 or 0, in any case)"
#define CONFIG_NAME_FORMS "in any case"
