// Configuration listings and maintenance for the command language.
#include "command/machine/plist_listing.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine_config.h"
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

int TCL_Print_PropertyList_Words(Tcl_Interp *interpreter, PropertyList *list, int argc, char **argv)
{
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
        SIM_TCLPRINT(interpreter, "Usage: %s [-all] [match] | -unread", argv[0]);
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
