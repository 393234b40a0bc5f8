// Typed configuration lookups per chip and per processor.
#include "processor/config/property_lookup.h"

#include "processor/config/value_forms.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>

#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "runtime/common.h"
#include "runtime/id_names.h"
#include "runtime/message.h"
#include "runtime/property_list.h"

namespace
{

// This mutex guards both the set and the counter below. Every function here that touches either
// one takes it first, so lookups on several threads can report bad values at once.
std::mutex bad_value_lock;
// Holds one string per key and text already reported, joined as Config_Bad_Value builds them.
std::set<std::string> reported_bad_values;
uint64_t bad_value_count;

} // namespace

// Counting and reporting are separate: each call raises the count, but only the first call for a
// key and text prints. Three reads of the same bad value add 3 to the count and give one error. A
// null key or text is treated as empty.
void Config_Bad_Value(const char *lead, const char *key, const char *text, const char *what)
{
    {
        std::lock_guard<std::mutex> hold(bad_value_lock);
        bad_value_count++;
        // The line feed keeps the two parts apart: without it, key "ab" with text "c" and key "a"
        // with text "bc" would form the same entry, and the second would go unreported.
        std::string both = std::string(key ? key : "") + '\n' + (text ? text : "");
        if (!reported_bad_values.insert(both).second) return;
    }
    // The block above has ended, so the lock is no longer held while the message is formatted and
    // issued.
    sim_error("%s (%s \"%s\" is not %s)", lead, key ? key : "", Config_Text_Shown(text).c_str(), what);
}

std::string Config_Text_Escaped(const std::string &text)
{
    std::string shown;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters below. As unsigned they are copied unchanged, so UTF-8 text stays readable.
        const unsigned char byte = (unsigned char)c;
        if (byte == '\n')
            shown += "\\n";
        else if (byte == '\t')
            shown += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            // An escape takes four characters and the terminating null, such as "\x1B" for byte
            // 27, so eight bytes are enough.
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else
            shown += c;
    }
    return shown;
}

std::string Config_Text_Shown(const char *text)
{
    // A long text is shown by its start and length, so that what the key takes stays in the message.
    std::string whole = text ? text : "";
    // The length is measured before escaping, so 80 tabs are still shown whole, as 160 characters.
    // A text of 81 characters shows its first 64, followed by "... (81 characters)".
    if (whole.size() <= 80) return Config_Text_Escaped(whole);
    return Config_Text_Escaped(whole.substr(0, 64)) + "... (" + std::to_string(whole.size()) + " characters)";
}

void Config_Bad_Text(const char *warning, const char *key, const char *text, const char *what)
{
    char lead[512];
    // `warning` is used as the format itself, so it must hold exactly two %s, for the key and then
    // the text. A lead longer than the buffer is cut, but Config_Bad_Value adds the key and text
    // again after it.
    snprintf(lead, sizeof lead, warning, key ? key : "", Config_Text_Shown(text).c_str());
    Config_Bad_Value(lead, key, text, what);
}

void Config_Bad_Values_Forget(void)
{
    std::lock_guard<std::mutex> hold(bad_value_lock);
    // Only the reported pairs are cleared. The count keeps running, so a caller that wants the bad
    // values of one stretch of work must compare the counts before and after it.
    reported_bad_values.clear();
}

uint64_t Config_Bad_Value_Count(void)
{
    std::lock_guard<std::mutex> hold(bad_value_lock);
    return bad_value_count;
}

const char *get_mcm_plist_string(MCM *chip, PropertyList *list, const char *key)
{
    if (!key) return nullptr;
    if (chip) {
        char qualified[256];
        snprintf(qualified, sizeof qualified, "MCM/%d/%s", chip->number, key);
        // Only a null result falls through to the plain key; an empty text under the chip's key is
        // returned as it is.
        if (const char *value = PropertyList__GetString(list, qualified)) return value;
    }
    return PropertyList__GetString(list, key);
}

const char *get_cpu_plist_string(ProcessorState *core, PropertyList *list, const char *key)
{
    if (!key) return nullptr;
    const char *value = nullptr;
    if (core) {
        char qualified[256];
        snprintf(qualified, sizeof qualified, "CPU/%u/%s", core->core_id, key);
        value = PropertyList__GetString(list, qualified);
    }
    // For core 3 on chip 1 the order is "CPU/3/key", "MCM/1/key", "key". Without a core the chip
    // is null too, which leaves the plain key alone.
    if (!value) value = get_mcm_plist_string(core ? core->mcm : nullptr, list, key);
    if (!value) sim_warning(2, "cannot find a plist object value for %s", key);
    return value;
}

const char *PropertyList__GetString_Warn(PropertyList *list, const char *key)
{
    const char *value = PropertyList__GetString(list, key);
    // Quiet mode drops the warnings only; the caller gets the same value, null or empty included.
    if (!very_quiet_mode) {
        if (!value)
            sim_warning(2, "No plist value found for %s", key);
        else if (!*value)
            sim_warning(2, "NULL plist value found for %s", key);
    }
    return value;
}

// ---- booleans ----

int convert_plist_boolean(const char *key, const char *text, int *flag)
{
    // A missing value is no error: it returns 0 with `*flag` untouched and nothing reported. The
    // other converters here follow the same rule, which lets callers preset their default.
    if (!text) return 0;
    static const char *const true_words[] = {"on", "1", "yes", "true"};
    static const char *const false_words[] = {"off", "0", "no", "false"};
    for (const char *word : true_words) {
        // The whole text must match, so "2", "on " and an empty text all end in the refusal below.
        if (strcasecmp(text, word) == 0) {
            *flag = 1;
            return 1;
        }
    }
    for (const char *word : false_words) {
        if (strcasecmp(text, word) == 0) {
            *flag = 0;
            return 1;
        }
    }
    Config_Bad_Text("property list %s has bad boolean value %s", key, text,
                    "a boolean (on or off, true or false, yes or no, 1 or 0, in any case)");
    return 0;
}

int get_mcm_plist_boolean_rc(MCM *chip, PropertyList *list, const char *key, int *flag)
{
    return convert_plist_boolean(key, get_mcm_plist_string(chip, list, key), flag);
}

int get_mcm_plist_boolean(MCM *chip, PropertyList *list, const char *key)
{
    // A missing key and a bad text both read as off; a caller that must tell them from a set value
    // uses the _rc form.
    int flag = 0;
    get_mcm_plist_boolean_rc(chip, list, key, &flag);
    return flag;
}

int get_cpu_plist_boolean(ProcessorState *core, PropertyList *list, const char *key)
{
    int flag = 0;
    convert_plist_boolean(key, get_cpu_plist_string(core, list, key), &flag);
    return flag;
}

void Config_Note_Plain_Read(PropertyList *list, const char *key, const char *text, ConfigReadKind kind)
{
    if (text) PropertyList__Note_Read(list, key, kind, nullptr, nullptr, false);
}

int PropertyList__GetBoolean(PropertyList *list, const char *key)
{
    int flag = 0;
    const char *text = PropertyList__GetString(list, key);
    // Noted before the conversion, so a key with a bad text is noted as well.
    Config_Note_Plain_Read(list, key, text, CONFIG_READ_FLAG);
    convert_plist_boolean(key, text, &flag);
    return flag;
}

// ---- names to ids ----

int convert_plist_name2id(const char *key, const char *text, const IDNamePair *table, int32_t *id)
{
    if (!text) return 0;
    // An empty text names nothing, even where a table has an empty name.
    int32_t found = *text ? Name2ID(table, text) : -1;
    if (found < 0) {
        // The temporary string made for the list of names lives until this call returns, so the
        // pointer into it stays valid throughout.
        Config_Bad_Text("property list %s has a bad value %s", key, text, Config_Names_Text(table).c_str());
        return 0;
    }
    *id = found;
    return 1;
}

std::string Config_Names_Text(const IDNamePair *table)
{
    return "one of " + IDNamePair_names(table, ", ") + " (" CONFIG_NAME_FORMS ")";
}

int32_t get_cpu_plist_name2id(ProcessorState *core, PropertyList *list, const char *key,
                              const IDNamePair *table)
{
    // A result of -1 means missing or bad. It cannot be confused with a found id, since the
    // converter refuses negative ones.
    int32_t id = -1;
    convert_plist_name2id(key, get_cpu_plist_string(core, list, key), table, &id);
    return id;
}

int32_t get_plist_name2id(PropertyList *list, const char *key, const IDNamePair *table)
{
    int32_t id = -1;
    convert_plist_name2id(key, PropertyList__GetString(list, key), table, &id);
    return id;
}

// ---- cache replacement modes ----

int convert_plist_e_cs_ReplaceMode(const char *key, const char *text, e_cs_ReplaceMode *mode)
{
    if (!text) return 0;
    if (strcasecmp(text, "lru") == 0 || strcasecmp(text, "perfect_lru") == 0)
        *mode = CS_REPLACE_LRU;
    else if (strcasecmp(text, "fifo") == 0)
        *mode = CS_REPLACE_FIFO;
    else if (strcasecmp(text, "pseudo_lru") == 0)
        *mode = CS_REPLACE_PSEUDO_LRU;
    else {
        Config_Bad_Text("property list %s has bad cache replacement mode value %s", key, text,
                        "a cache replacement mode (lru, perfect_lru, fifo or pseudo_lru, in any case)");
        return 0;
    }
    return 1;
}

int get_mcm_plist_cs_ReplaceMode_rc(MCM *chip, PropertyList *list, const char *key, e_cs_ReplaceMode *mode)
{
    return convert_plist_e_cs_ReplaceMode(key, get_mcm_plist_string(chip, list, key), mode);
}

e_cs_ReplaceMode get_mcm_plist_cs_ReplaceMode(MCM *chip, PropertyList *list, const char *key)
{
    // LRU is the result for a missing key or an unknown mode.
    e_cs_ReplaceMode mode = CS_REPLACE_LRU;
    get_mcm_plist_cs_ReplaceMode_rc(chip, list, key, &mode);
    return mode;
}

// ---- scaled integers ----

int convert_plist_scaled_int(const char *key, const char *text, uint64_t base, uint64_t *value)
{
    if (!text) return 0;
    // Read into a local, so the caller's default survives a text that is refused.
    uint64_t v;
    if (!Config_Read_Scaled(text, base, CONFIG_SIZE_LETTERS, &v)) {
        Config_Bad_Text("4: property list %s has bad integer value %s", key, text,
                        "a size (" CONFIG_SIZE_FORMS ")");
        return 0;
    }
    *value = v;
    return 1;
}

int get_mcm_plist_scaled_int_rc(MCM *chip, PropertyList *list, const char *key, uint64_t base,
                                uint64_t *value)
{
    return convert_plist_scaled_int(key, get_mcm_plist_string(chip, list, key), base, value);
}

uint64_t get_mcm_plist_scaled_int_wd(MCM *chip, PropertyList *list, const char *key, uint64_t base,
                                     uint64_t default_value)
{
    uint64_t value = default_value;
    get_mcm_plist_scaled_int_rc(chip, list, key, base, &value);
    return value;
}

uint64_t get_mcm_plist_scaled_int(MCM *chip, PropertyList *list, const char *key, uint64_t base)
{
    // A configured 0 looks the same as a missing or bad value here; the _wd form lets the caller
    // choose another default.
    return get_mcm_plist_scaled_int_wd(chip, list, key, base, 0);
}

uint64_t get_plist_scaled_int(PropertyList *list, const char *key, uint64_t base)
{
    uint64_t value = 0;
    const char *text = PropertyList__GetString(list, key);
    Config_Note_Plain_Read(list, key, text, CONFIG_READ_SIZE);
    convert_plist_scaled_int(key, text, base, &value);
    return value;
}
