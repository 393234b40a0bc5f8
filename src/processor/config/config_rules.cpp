// Value rules of configuration keys.
#include "processor/config/config_rules.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <strings.h>

#include "processor/config/property_lookup.h"
#include "processor/config/value_forms.h"
#include "runtime/property_list.h"
#include "runtime/utils.h"

namespace
{

// The part of the key after "section/", with an optional "<unit>/" skipped; null when the key is
// not in the section.
const char *name_in_section(const char *key, const char *section)
{
    // The machine's own keys have no section.
    if (!*section) return key;
    size_t length = strlen(section);
    if (strncasecmp(key, section, length) != 0 || key[length] != '/') return nullptr;
    const char *name = key + length + 1;
    const char *digits = name;
    while (isdigit((unsigned char)*digits))
        digits++;
    if (digits != name && *digits == '/') name = digits + 1;
    return name;
}

// Matches the key from `key` against the pattern from `pattern`, collecting the words the '*'s
// matched (the shortest first, backtracking as needed).
bool pattern_matches(const char *key, const char *pattern, std::string *words, int word)
{
    for (; *pattern; pattern++) {
        if (*pattern == '#') {
            if (!isdigit((unsigned char)*key)) return false;
            while (isdigit((unsigned char)*key))
                key++;
            continue;
        }
        if (*pattern == '*') {
            if (!isalnum((unsigned char)*key) && *key != '_') return false;
            for (const char *end = key + 1;; end++) {
                if (word < 2) words[word].assign(key, (size_t)(end - key));
                if (pattern_matches(end, pattern + 1, words, word + 1)) return true;
                if (!isalnum((unsigned char)*end) && *end != '_') return false;
            }
        }
        if (tolower((unsigned char)*key) != tolower((unsigned char)*pattern)) return false;
        key++;
    }
    return *key == '\0';
}

// The name against a rule's name, case-insensitively; '#' in the rule's name stands for one or
// more digits ("iq#_size" names "iq0_size" and "iq12_size").
bool name_matches(const char *name, const char *pattern)
{
    std::string words[2];
    return pattern_matches(name, pattern, words, 0);
}

bool power_of_2(uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// The value of a count or size text; false for a text of another form. A sign is refused but by a
// pattern, whose leading minus counts down from 2^64 as its readers take it, and a signed number.
bool read_number(const ConfigValueRule &rule, const char *text, uint64_t *value)
{
    switch (rule.kind) {
    case CONFIG_SIGNED: {
        int64_t signed_value;
        if (!Config_Read_Signed(text, &signed_value)) return false;
        *value = (uint64_t)signed_value;
        return true;
    }
    case CONFIG_PATTERN:
        return Config_Read_Integer(text, value);
    case CONFIG_SIZE:
        return Config_Read_Scaled(text, 1024, CONFIG_SIZE_LETTERS, value);
    default:
        return Config_Read_Number(text, value);
    }
}

// A frequency text: Hz within the rule's range, or a ratio within 1/CONFIG_RATIO_LIMIT and
// CONFIG_RATIO_LIMIT (a clock slower or faster than that would have its unit wait or poll for
// billions of processor cycles).
bool frequency_ok(const ConfigValueRule &rule, const char *text)
{
    ConfigFrequency frequency;
    if (!Config_Read_Frequency(text, &frequency)) return false;
    if (!frequency.ratio) return frequency.hz >= rule.low && frequency.hz <= rule.high;
    if (rule.kind == CONFIG_HZ) return false;
    return (int64_t)frequency.numerator <= (int64_t)frequency.denominator * CONFIG_RATIO_LIMIT &&
           (int64_t)frequency.denominator <= (int64_t)frequency.numerator * CONFIG_RATIO_LIMIT;
}

// The number the list holds for a relation's other key; false when it holds none.
bool other_value(PropertyList *list, const ConfigValueRule &rule, uint64_t *value)
{
    const char *text = list && rule.other ? PropertyList__GetString(list, rule.other) : nullptr;
    return Config_Read_Number(text, value);
}

bool accepted(PropertyList *list, const ConfigValueRule &rule, const char *text)
{
    if (!text) return false;
    if (rule.kind == CONFIG_FREQUENCY || rule.kind == CONFIG_HZ) return frequency_ok(rule, text);
    uint64_t value;
    if (!read_number(rule, text, &value)) return false;
    if (rule.kind == CONFIG_SIGNED)
        return (int64_t)value >= (int64_t)rule.low && (int64_t)value <= (int64_t)rule.high;
    if (value < rule.low || value > rule.high) return false;
    uint64_t other;
    if (rule.other && other_value(list, rule, &other) &&
        (other > ~0ull / rule.times || value < other * rule.times))
        return false;
    return !rule.power_of_2 || power_of_2(value) || (value == 0 && rule.low == 0);
}

const char *number_text(const ConfigValueRule &rule, uint64_t value)
{
    static char text[2][32];
    static int which;
    which ^= 1;
    if (rule.kind == CONFIG_SIZE && value != 0)
        snprintf(text[which], sizeof text[which], "%s", Prepare_MemorySize(value));
    else if (rule.kind == CONFIG_SIGNED)
        snprintf(text[which], sizeof text[which], "%ld", (long)(int64_t)value);
    else
        snprintf(text[which], sizeof text[which], "%lu", (unsigned long)value);
    return text[which];
}

// Hz with the largest suffix (K, M, G: powers of 1000) that divides them: a static buffer.
const char *scaled_hz(uint64_t hz)
{
    static char text[32];
    const char *suffix = "";
    for (const char *s : {"K", "M", "G"}) {
        if (hz == 0 || hz % 1000 != 0) break;
        hz /= 1000;
        suffix = s;
    }
    snprintf(text, sizeof text, "%lu%s", (unsigned long)hz, suffix);
    return text;
}

// A rule's refusal of the entry: the lead (the reader's warning for a text of another form, the
// rule's fatal text for a number), then the key, its text and what the rule takes.
void refusal_text(PropertyList *list, const ConfigValueRule &rule, const ConfigEntry *entry,
                  const char *takes, char *why, size_t size)
{
    const char *text = entry->value ? entry->value : "";
    // The text as a message shows it (escapes, a long one cut).
    const std::string shown = Config_Text_Shown(text);
    char lead[256] = "";
    uint64_t value = 0;
    if (rule.kind == CONFIG_FREQUENCY || rule.kind == CONFIG_HZ) {
        // A frequency its reader takes but the rule refuses is out of the clocks' range.
        ConfigFrequency frequency;
        if (!Config_Read_Frequency(text, &frequency))
            snprintf(lead, sizeof lead, "property list %s has bad frequency value %s", entry->key,
                     shown.c_str());
    } else if (!entry->value || !read_number(rule, text, &value)) {
        snprintf(lead, sizeof lead,
                 rule.kind == CONFIG_SIZE ? "4: property list %s has bad integer value %s"
                                          : "1: property list %s has bad integer value %s",
                 entry->key, shown.c_str());
    } else if (rule.fatal) {
        uint64_t other = 0;
        other_value(list, rule, &other);
        snprintf(lead, sizeof lead, rule.fatal, (unsigned long)value, (unsigned long)other);
    }
    if (lead[0])
        snprintf(why, size, "%s (%s \"%s\" is not %s)", lead, entry->key, shown.c_str(), takes);
    else
        snprintf(why, size, "%s \"%s\" is not %s", entry->key, shown.c_str(), takes);
}

} // namespace

const char *Config_Rule_Text(const ConfigValueRule *rule, bool forms)
{
    static char text[320];
    if (rule->kind == CONFIG_FREQUENCY || rule->kind == CONFIG_HZ) {
        // The bounds as a frequency is written ("1M", "100G").
        char low[32], high[32];
        snprintf(low, sizeof low, "%s", scaled_hz(rule->low));
        snprintf(high, sizeof high, "%s", scaled_hz(rule->high));
        int used = snprintf(text, sizeof text, "a frequency from %s to %s (%s)", low, high,
                            forms ? CONFIG_HZ_FORMS : "Hz with K, M or G");
        if (rule->kind == CONFIG_FREQUENCY)
            snprintf(text + used, sizeof text - (size_t)used, " or a ratio n/d from 1/%d to %d/1",
                     CONFIG_RATIO_LIMIT, CONFIG_RATIO_LIMIT);
        return text;
    }
    // The forms of the number, said after what the rule takes.
    const char *form_text = rule->kind == CONFIG_SIZE      ? CONFIG_SIZE_FORMS
                            : rule->kind == CONFIG_SIGNED  ? CONFIG_SIGNED_FORMS
                            : rule->kind == CONFIG_PATTERN ? CONFIG_INTEGER_FORMS
                                                           : CONFIG_NUMBER_FORMS;
    const char *noun = rule->kind == CONFIG_SIZE ? "a size" : "a number";
    const char *low = number_text(*rule, rule->low), *high = number_text(*rule, rule->high);
    if (rule->other && rule->low == 0 && rule->high == CONFIG_NO_LIMIT && !rule->power_of_2)
        snprintf(text, sizeof text, "a number at least %lu times %s", (unsigned long)rule->times,
                 rule->other);
    else if (rule->kind == CONFIG_PATTERN)
        snprintf(text, sizeof text, "a 64-bit number%s",
                 forms ? "" : " (a leading minus counts down from 2^64)");
    else if (rule->kind == CONFIG_COUNT && rule->low == 0 && rule->high == CONFIG_NO_LIMIT &&
             !rule->power_of_2)
        snprintf(text, sizeof text, "a 64-bit number");
    else if (rule->low == rule->high) {
        snprintf(text, sizeof text, "%s (the only value the model serves%s%s)", low, forms ? ": " : "",
                 forms ? form_text : "");
        return text;
    } else if (rule->kind == CONFIG_SIGNED)
        snprintf(text, sizeof text, "a number from %s to %s", low, high);
    else if (rule->high == CONFIG_NO_LIMIT && rule->power_of_2 && rule->low <= 1)
        snprintf(text, sizeof text, "a power of 2%s", rule->low == 0 ? " or 0" : "");
    else if (rule->high == CONFIG_NO_LIMIT)
        snprintf(text, sizeof text,
                 rule->power_of_2 ? "%s of at least %s, a power of 2" : "%s of at least %s", noun, low);
    else if (rule->power_of_2)
        snprintf(text, sizeof text, "%s from %s to %s, a power of 2%s", noun, low, high,
                 rule->low == 0 ? " or 0" : "");
    else
        snprintf(text, sizeof text, "%s from %s to %s", noun, low, high);
    size_t used = strlen(text);
    if (rule->other && !(rule->low == 0 && rule->high == CONFIG_NO_LIMIT && !rule->power_of_2))
        used += (size_t)snprintf(text + used, sizeof text - used, ", at least %lu times %s",
                                 (unsigned long)rule->times, rule->other);
    if (forms && used < sizeof text) snprintf(text + used, sizeof text - used, " (%s)", form_text);
    return text;
}

namespace
{

// The rules of a set of tables by section (lower case), each list in the tables' order: a key is
// served only by rules of the sections its path begins with, and by those of the machine's own
// keys (no section). Built once for each set of tables (the models' tables are static).
struct RuleIndex {
    // Each rule with its place in the tables.
    std::unordered_map<std::string, std::vector<std::pair<size_t, const ConfigValueRule *>>> by_section;
    // The rules that serve a key (lower case), in visiting order, once a key has been asked for: a
    // machine's list holds some thousands of keys, the same at every machine made.
    std::unordered_map<std::string, std::vector<const ConfigValueRule *>> served;
    // The same by the address of a configuration entry's key text (kept for the life of the
    // process): a check of a whole list folds and hashes none of its keys again.
    std::unordered_map<const char *, const std::vector<const ConfigValueRule *> *> served_by_text;
};

std::mutex rule_index_lock;

// Called with rule_index_lock held.
RuleIndex &rule_index(const ConfigValueRules *tables, size_t tables_count)
{
    static std::map<std::pair<const ConfigValueRules *, size_t>, RuleIndex> indexes;
    auto [it, made] = indexes.try_emplace({tables, tables_count});
    size_t place = 0;
    if (made)
        for (size_t t = 0; t < tables_count; t++)
            for (size_t r = 0; r < tables[t].count; r++) {
                std::string section = tables[t].rules[r].section;
                for (char &c : section)
                    c = (char)tolower((unsigned char)c);
                it->second.by_section[section].emplace_back(place++, &tables[t].rules[r]);
            }
    return it->second;
}

// The rules that serve the key: every rule whose name is a word or a '#' pattern that names it;
// when none does, the first family rule (a name with '*') that matches it.
std::vector<const ConfigValueRule *> rules_serving(const RuleIndex &index, const char *key)
{
    // The candidates: the rules of each section the key's path begins with, in the tables' order.
    std::vector<std::pair<size_t, const ConfigValueRule *>> candidates;
    std::string path;
    for (const char *c = key;; c++) {
        if (*c == '/' || *c == '\0') {
            auto found = index.by_section.find(*c ? path : std::string());
            if (found != index.by_section.end())
                candidates.insert(candidates.end(), found->second.begin(), found->second.end());
            if (!*c) break;
        }
        path += (char)tolower((unsigned char)*c);
    }
    std::sort(candidates.begin(), candidates.end());
    std::vector<const ConfigValueRule *> served;
    const ConfigValueRule *family = nullptr;
    bool named = false;
    for (const auto &candidate : candidates) {
        const ConfigValueRule &rule = *candidate.second;
        const bool is_family = strchr(rule.name, '*') != nullptr;
        if (is_family && (named || family)) continue;
        const char *name = name_in_section(key, rule.section);
        if (!name || !name_matches(name, rule.name)) continue;
        if (is_family) {
            family = &rule;
        } else {
            named = true;
            served.push_back(&rule);
        }
    }
    if (!named && family) served.push_back(family);
    return served;
}

// Visits the rules that serve the key, found once per key and tables (the entries of the map stay
// where they are as it grows, and are never removed: the visit runs without the lock, and may ask
// for another key's rules).
// With `kept`, the key is a configuration entry's kept text.
template <typename Visit>
void each_rule(const ConfigValueRules *tables, size_t tables_count, const char *key, Visit visit, bool kept = false)
{
    const std::vector<const ConfigValueRule *> *served;
    {
        std::lock_guard<std::mutex> hold(rule_index_lock);
        RuleIndex &index = rule_index(tables, tables_count);
        auto by_text = kept ? index.served_by_text.find(key) : index.served_by_text.end();
        if (by_text != index.served_by_text.end()) {
            served = by_text->second;
        } else {
            std::string folded(key);
            for (char &c : folded)
                c = (char)tolower((unsigned char)c);
            auto found = index.served.find(folded);
            if (found == index.served.end())
                found = index.served.emplace(std::move(folded), rules_serving(index, key)).first;
            served = &found->second;
            if (kept) index.served_by_text.emplace(key, served);
        }
    }
    for (const ConfigValueRule *rule : *served)
        visit(*rule);
}

} // namespace

int Config_Rules_Check(PropertyList *list, const ConfigValueRules *tables, size_t tables_count, char *why,
                       size_t size)
{
    if (!list) return 1;
    for (const ConfigEntry *entry = list->entries; entry; entry = entry->next) {
        bool refused = false;
        each_rule(tables, tables_count, entry->key, [&](const ConfigValueRule &rule) {
            if (refused || accepted(list, rule, entry->value)) return;
            // What the key takes, all its rules together; the forms of its kind when the text has
            // none of them.
            uint64_t number;
            ConfigFrequency frequency;
            const bool formed = rule.kind == CONFIG_FREQUENCY || rule.kind == CONFIG_HZ
                                    ? Config_Read_Frequency(entry->value, &frequency)
                                    : read_number(rule, entry->value, &number);
            std::string takes = Config_Rule_Text(Config_Rule_For(tables, tables_count, entry->key), !formed);
            refusal_text(list, rule, entry, takes.c_str(), why, size);
            refused = true;
        }, true);
        if (refused) return 0;
    }
    return 1;
}

const ConfigValueRule *Config_Rule_For(const ConfigValueRules *tables, size_t tables_count, const char *key)
{
    // A key may have several rules: what they take together is the narrowest range, a power of 2
    // when any asks for one.
    static ConfigValueRule combined;
    bool found = false;
    each_rule(tables, tables_count, key, [&](const ConfigValueRule &rule) {
        if (!found) {
            combined = rule;
            combined.fatal = nullptr;
            found = true;
            return;
        }
        if (rule.kind == CONFIG_SIGNED) {
            if ((int64_t)rule.low > (int64_t)combined.low) combined.low = rule.low;
            if ((int64_t)rule.high < (int64_t)combined.high) combined.high = rule.high;
        } else {
            if (rule.low > combined.low) combined.low = rule.low;
            if (rule.high < combined.high) combined.high = rule.high;
        }
        combined.power_of_2 = combined.power_of_2 || rule.power_of_2;
        if (rule.other) {
            combined.other = rule.other;
            combined.times = rule.times;
        }
    });
    return found ? &combined : nullptr;
}

std::string Config_Meaning_For(const ConfigMeanings *tables, size_t tables_count, const char *key)
{
    for (size_t t = 0; t < tables_count; t++)
        for (size_t m = 0; m < tables[t].count; m++) {
            const ConfigMeaning &row = tables[t].meanings[m];
            std::string words[2];
            if (!pattern_matches(key, row.pattern, words, 0)) continue;
            std::string text;
            for (const char *c = row.meaning; *c; c++) {
                if (c[0] == '$' && (c[1] == '1' || c[1] == '2')) {
                    text += words[c[1] - '1'];
                    c++;
                } else {
                    text += *c;
                }
            }
            return text;
        }
    return "";
}
