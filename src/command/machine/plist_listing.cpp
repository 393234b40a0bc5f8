// Configuration listings and maintenance for the command language.
#include "command/machine/plist_listing.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cache/cache_config_rules.h"
#include "core/core_config_rules.h"
#include "fabric/fabric_config_rules.h"
#include "machine/default_values.h"
#include "machine/machine_config.h"
#include "processor/config/config_meanings.h"
#include "processor/config/property_lookup.h"
#include "processor/config/value_forms.h"
#include "processor/prints/trace_text.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"
#include "runtime/utils.h"

namespace
{

bool listed(const ConfigEntry *entry, const char *filter)
{
    return entry->visible && (!filter || StrCaseStr(entry->key, filter));
}

} // namespace

void List_All_Property_Lists(Tcl_Interp *interpreter)
{
    if (!Quarn_PropertyList_List) return;
    char line[256] = "";
    for (PropertyList *list = Quarn_PropertyList_List; list; list = list->next) {
        if (list != Quarn_PropertyList_List) safe_strcat(line, " ", sizeof line);
        safe_strcat(line, list->name, sizeof line);
    }
    SIM_TCLPRINT(interpreter, "%s\n", line);
}

void TCL_Print_PropertyList(Tcl_Interp *interpreter, PropertyList *list, const char *filter)
{
    if (!list) return;
    for (ConfigEntry *entry = list->entries; entry; entry = entry->next)
        if (listed(entry, filter))
            SIM_TCLPRINT(interpreter, "%s %s ", entry->key, entry->value ? entry->value : "");
}

void TCL_Print_PropertyList_Annotated(Tcl_Interp *interpreter, PropertyList *list, const char *filter)
{
    if (!list) return;
    SIM_TCLPRINT(interpreter, "%s:\n", list->name);
    for (ConfigEntry *entry = list->entries; entry; entry = entry->next) {
        if (!listed(entry, filter)) continue;
        const char *value = entry->value ? entry->value : "";
        if (entry->description)
            SIM_TCLPRINT(interpreter, "    %s = %s  (%s)\n", entry->key, value, entry->description);
        else
            SIM_TCLPRINT(interpreter, "    %s = %s\n", entry->key, value);
    }
}

void TCL_Print_PropertyList_All(Tcl_Interp *interpreter, PropertyList *list, const char *filter)
{
    if (!list) return;
    // The noted defaults merge into the entries' order (both are sorted without regard to case).
    std::vector<std::pair<std::string, std::string>> defaults;
    PropertyList__Noted_Defaults(
        list,
        [](void *data, const char *key, const char *value) {
            static_cast<std::vector<std::pair<std::string, std::string>> *>(data)->emplace_back(key, value);
        },
        &defaults);
    auto wanted = [&](const char *key) { return !filter || StrCaseStr(key, filter); };
    SIM_TCLPRINT(interpreter, "%s:\n", list->name);
    size_t next = 0;
    auto defaults_before = [&](const char *key) {
        for (; next < defaults.size() && (!key || strcasecmp(defaults[next].first.c_str(), key) < 0); next++)
            if (wanted(defaults[next].first.c_str()))
                SIM_TCLPRINT(interpreter, "    %s = %s  (default)\n", defaults[next].first.c_str(),
                             defaults[next].second.c_str());
    };
    for (ConfigEntry *entry = list->entries; entry; entry = entry->next) {
        defaults_before(entry->key);
        if (!wanted(entry->key)) continue;
        const char *value = entry->value ? entry->value : "";
        if (entry->description)
            SIM_TCLPRINT(interpreter, "    %s = %s  (%s)\n", entry->key, value, entry->description);
        else
            SIM_TCLPRINT(interpreter, "    %s = %s\n", entry->key, value);
    }
    defaults_before(nullptr);
}

namespace
{

const ConfigMeanings meanings[] = {cacheConfigMeanings, coreConfigMeanings, fabricConfigMeanings,
                                   processorConfigMeanings};
const ConfigNeeds needs[] = {cacheConfigNeeds, coreConfigNeeds, fabricConfigNeeds, processorConfigNeeds};

struct FoldedLess {
    bool operator()(const std::string &a, const std::string &b) const
    {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
// The value the listing shows for each key, by key.
using ListedValues = std::map<std::string, std::string, FoldedLess>;

// The built-in default of a key (every component's default entries, gathered once from a scratch
// list), or null.
const char *built_in_default(const char *key)
{
    static const std::map<std::string, std::string, FoldedLess> defaults = [] {
        std::map<std::string, std::string, FoldedLess> found;
        PropertyList *scratch = PropertyList__New(" settings defaults");
        base_Add_Default_Values(scratch, "");
        for (const ConfigEntry *entry = scratch->entries; entry; entry = entry->next)
            found.emplace(entry->key, entry->value ? entry->value : "");
        PropertyList__Delete(scratch);
        return found;
    }();
    auto it = defaults.find(key);
    return it == defaults.end() ? nullptr : it->second.c_str();
}

// What a key takes: the rule that checks it (with the relation a cache level's size must meet),
// else the names or the form its reader takes.
std::string rule_text(PropertyList *list, const char *key, const ConfigRead *read)
{
    size_t count;
    const ConfigValueRules *value_rules = Machine_Config_Value_Rules(&count);
    if (const ConfigValueRule *rule = Config_Rule_For(value_rules, count, key))
        return Config_Rule_Text(rule) + Cache_size_relation(list, key);
    if (const char *own = CycleCore_key_takes(key)) return own;
    if (!read) return "text";
    switch (read->kind) {
    case CONFIG_READ_NUMBER:
        return "a number (" CONFIG_INTEGER_FORMS ")";
    case CONFIG_READ_SIZE:
        return "a size (" CONFIG_SIZE_FORMS ")";
    case CONFIG_READ_FLOAT:
        return "a decimal number (" CONFIG_DECIMAL_FORMS ")";
    case CONFIG_READ_FREQUENCY:
        return "a frequency (" CONFIG_HZ_FORMS ") or a ratio n/d of the processor clock";
    case CONFIG_READ_FLAG:
        return CONFIG_SWITCH_FORMS;
    case CONFIG_READ_WORDS:
        return Config_Names_Text(read->words);
    }
    return "text";
}

// A need's text with each "{key}" written as the key and the value the listing gives it (the list's
// value of a key the listing does not show, else the key alone).
std::string with_values(const std::string &need, PropertyList *list, const ListedValues &values)
{
    std::string text;
    for (size_t at = 0; at < need.size();) {
        const size_t open = need.find('{', at),
                     close = open == std::string::npos ? open : need.find('}', open);
        if (close == std::string::npos) {
            text += need.substr(at);
            break;
        }
        const std::string key = need.substr(open + 1, close - open - 1);
        text += need.substr(at, open - at) + key;
        auto listed = values.find(key);
        const char *value =
            listed != values.end() ? listed->second.c_str() : PropertyList__GetString(list, key.c_str());
        if (value && *value) text += " (" + Config_Text_Escaped(value) + ")";
        at = close + 1;
    }
    return text;
}

// What a key takes, then what it needs of the other keys.
std::string takes(PropertyList *list, const char *key, const ConfigRead *read, const ListedValues &values)
{
    std::string text = rule_text(list, key, read);
    const std::string need = Config_Meaning_For(needs, std::size(needs), key);
    if (!need.empty()) text += ", and " + with_values(need, list, values);
    return text;
}

struct Setting {
    std::string key;
    const ConfigRead *read = nullptr;
    const ConfigEntry *entry = nullptr;
};

} // namespace

int TCL_Print_Settings(Tcl_Interp *interpreter, PropertyList *list, const char *prefix)
{
    if (!list) return 0;
    // Every key a typed getter read, and every other entry a component read.
    std::vector<Setting> settings;
    PropertyList__Reads(
        list,
        [](void *data, const char *key, const ConfigRead &read) {
            static_cast<std::vector<Setting> *>(data)->push_back(Setting{key, &read, nullptr});
        },
        &settings);
    for (const ConfigEntry *entry = list->entries; entry; entry = entry->next) {
        if (!entry->used) continue;
        bool known = false;
        for (Setting &s : settings)
            if (strcasecmp(s.key.c_str(), entry->key) == 0) {
                s.entry = entry;
                known = true;
                break;
            }
        if (!known) settings.push_back(Setting{entry->key, nullptr, entry});
    }
    std::sort(settings.begin(), settings.end(), [](const Setting &a, const Setting &b) {
        return strcasecmp(a.key.c_str(), b.key.c_str()) < 0;
    });
    // The default of a setting: the model's choice for this machine, else the components' default
    // entry, else the reader's own default.
    auto default_of = [](const Setting &s) -> std::string {
        const char *built_in = built_in_default(s.key.c_str());
        return s.read && (s.read->model_default || !built_in) ? s.read->default_text
               : built_in                                     ? built_in
                                                              : "";
    };
    // Its value: a hidden entry is a default entry (a set key is public), which the model's choice
    // replaces.
    auto value_of = [](const Setting &s, const std::string &default_text) -> std::string {
        const bool set = s.entry && s.entry->visible;
        return (s.entry && (set || !(s.read && s.read->model_default)) && s.entry->value) ? s.entry->value
                                                                                          : default_text;
    };
    ListedValues values;
    for (const Setting &s : settings)
        values.emplace(s.key, value_of(s, default_of(s)));
    const size_t prefix_length = prefix ? strlen(prefix) : 0;
    int printed = 0;
    for (const Setting &s : settings) {
        const char *key = s.key.c_str();
        if (prefix_length && strncasecmp(key, prefix, prefix_length) != 0) continue;
        const std::string default_text = default_of(s), value_text = value_of(s, default_text);
        const char *value = value_text.c_str();
        std::string meaning = Config_Meaning_For(meanings, std::size(meanings), key);
        if (meaning.empty() && s.entry && s.entry->description) meaning = s.entry->description;
        // A processor's own key ("cpu/processor_option/X") means what the machine's does.
        if (meaning.empty() && strncasecmp(key, "cpu/", 4) == 0)
            if (const ConfigEntry *plain = PropertyList__FindEntry(list, key + 4))
                if (plain->description) meaning = plain->description;
        if (meaning.empty()) meaning = "-";
        // A line feed or another control character as an escape, so that every setting stays on its
        // line.
        std::string line = std::string(key) + " = " + Config_Text_Escaped(value);
        if (strcasecmp(value, default_text.c_str()) != 0)
            line += " (default " + (default_text.empty() ? std::string("none") : default_text) + ")";
        SIM_TCLPRINT(interpreter, "%s; %s; %s\n", line.c_str(), takes(list, key, s.read, values).c_str(),
                     meaning.c_str());
        printed++;
    }
    return printed;
}

int TCL_Print_PropertyList_Words(Tcl_Interp *interpreter, PropertyList *list, int argc, char **argv)
{
    if (argc >= 2 && argc <= 3 && strcmp(argv[1], "-settings") == 0) {
        if (TCL_Print_Settings(interpreter, list, argc == 3 ? argv[2] : nullptr) || argc < 3) return 0;
        SIM_TCLPRINT(interpreter, "no setting starts with %s", argv[2]);
        return 1;
    }
    if (argc == 2 && strcmp(argv[1], "-unread") == 0) {
        // Of a machine's list, the keys its definition warned about: set by the user, known to no
        // component's defaults, and not read.
        for (const ConfigEntry *entry : Machine_User_Keys(list))
            if (!entry->used) SIM_TCLPRINT(interpreter, "%s\n", entry->key);
        return 0;
    }
    const bool all = argc > 1 && strcmp(argv[1], "-all") == 0;
    const int words = argc - (all ? 2 : 1);
    if (words > 1) {
        SIM_TCLPRINT(interpreter, "Usage: %s [-all] [match] | -unread | -settings [prefix]", argv[0]);
        return 1;
    }
    const char *filter = words == 1 ? argv[argc - 1] : nullptr;
    if (all)
        TCL_Print_PropertyList_All(interpreter, list, filter);
    else
        TCL_Print_PropertyList_Annotated(interpreter, list, filter);
    return 0;
}

int CheckPropertyList(const char *name)
{
    return Find_PropertyList_By_Name(name) ? 1 : 0;
}

void PropertyList__DeletePropertyValue(PropertyList *list, int count, char **words)
{
    PropertyList__DeleteValue(list, SquashArgV(count, words));
}
