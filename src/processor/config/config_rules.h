// Value rules of configuration keys: the numeric keys of a timing model (sizes, counts,
// associativities, frequencies) with the values each accepts, checked on a property list before a
// machine is made from it, so that a bad value is refused by name instead of breaking the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PropertyList;

// The forms each kind takes are those of processor/config/value_forms.h.
enum ConfigValueKind : uint8_t {
    CONFIG_COUNT,     // a whole number (decimal, 0x hexadecimal, leading-0 octal)
    CONFIG_SIZE,      // a number of bytes, with K, M, G or T (powers of 1024)
    CONFIG_FREQUENCY, // Hz with K, M or G (powers of 1000), or a ratio n/d of the processor clock
    CONFIG_SIGNED,    // a whole number that may have a leading minus; its range is of int64_t values
    CONFIG_HZ,        // a frequency in Hz alone: a reference clock the ratios refer to
    CONFIG_PATTERN,   // a whole number as a count, whose leading minus wraps modulo 2^64 (-1 is all ones)
};

// One key: "section/name", or "section/<unit>/name" for one unit of the section; a '#' in the name
// stands for a number ("iq#_size"). A key may have several rules; its value must pass them all. A
// family rule, whose name has a '*' for a word ("*_delay"), serves the keys of its section that no
// other rule names; of the family rules that match a key, the first in its table serves it.
struct ConfigValueRule {
    const char *section;
    const char *name;
    ConfigValueKind kind;
    uint64_t low, high; // the inclusive range of a count or size (high CONFIG_NO_LIMIT: no upper
                        // bound); of a signed number as int64_t; of Hz for a frequency, whose
                        // ratio n/d must lie within 1/CONFIG_RATIO_LIMIT and CONFIG_RATIO_LIMIT
    bool power_of_2;    // a count or size must also be a power of two
    // The model's own text for a number this rule refuses, leading the refusal: a printf format of
    // the value as unsigned long, in positional form where it is used twice ("Line size (%1$lu)
    // (0x%1$lX) must be a power of 2."). Null: the rule's own text alone.
    const char *fatal = nullptr;
    // A relation to another key: the value must be at least `times` times the other key's value
    // (when the list holds a number for it); `fatal` may name that value as %2$lu.
    const char *other = nullptr;
    uint64_t times = 0;
};
constexpr uint64_t CONFIG_NO_LIMIT = ~0ull;
constexpr int32_t CONFIG_RATIO_LIMIT = 1000;
// The bounds of a signed rule, as the table holds them.
constexpr uint64_t Config_Signed(int64_t value)
{
    return (uint64_t)value;
}

// A rule table of a model.
struct ConfigValueRules {
    const ConfigValueRule *rules;
    size_t count;
};

// The first entry of the list that a rule of the tables names and refuses (a sign, a text of
// another form, a value out of range, not a power of two or below its relation): 0 with `why`
// holding "<key> \"<text>\" is not <what the key's rules take together>", else 1. A text of
// another form leads with its reader's warning ("1: property list %s has bad integer value %s"
// with the key and the text), a number with the rule's `fatal` text, the rest in parentheses after
// them.
int Config_Rules_Check(PropertyList *list, const ConfigValueRules *tables, size_t tables_count, char *why,
                       size_t size);
// The text of what a rule takes, e.g. "a number from 4 to 4096, a power of 2", with the forms of
// its kind when asked (" (decimal, 0x hex or 0 octal)"): a static buffer.
const char *Config_Rule_Text(const ConfigValueRule *rule, bool forms = true);

// The rule of the tables that names the key ("cache/l1d/size", also with a unit's number after the
// section), every rule of the key taken together (a static record), or null.
const ConfigValueRule *Config_Rule_For(const ConfigValueRules *tables, size_t tables_count, const char *key);

// The one-line meaning of configuration keys: a key pattern in which '#' stands for a number and
// '*' for a word (letters, digits and '_'), and its meaning, where "$1", "$2" stand for the words
// the first and second '*' matched ("core/*2*_delay": "cycles from a $1 result to a $2 use").
struct ConfigMeaning {
    const char *pattern;
    const char *meaning;
};
struct ConfigMeanings {
    const ConfigMeaning *meanings;
    size_t count;
};
// The meaning of the first pattern of the tables that matches the whole key (without regard to
// case), its words put in; empty when none does.
std::string Config_Meaning_For(const ConfigMeanings *tables, size_t tables_count, const char *key);

// What a key's value needs beyond its own rule, for the settings listing: the other keys it must fit
// with, or a condition its range does not say (a table of the meanings' shape, looked up with
// Config_Meaning_For). In the text "{key}" names another key, which the listing writes with its
// value. A refusal that names another key than the one given names a key the given key's text
// names, so that the listing says every dependency a refusal can show.
using ConfigNeeds = ConfigMeanings;
