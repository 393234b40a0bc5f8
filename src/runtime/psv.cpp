// The processor-specific-value table.
#include "runtime/psv.h"

#include <cctype>
#include <cstdio>
#include <strings.h>
#include <unordered_map>

#include "runtime/alloc.h"
#include "runtime/config_key.h"
#include "runtime/property_list.h"
#include "runtime/psv_table.h"

// Keeps default texts per configuration key, with optional overrides per processor type, and
// copies the fitting ones into a property list. Registration feeds both this chain and a hash
// index: lookups use the index, while PSV_Add_Default_Values walks the chain. Init_PSV_Table has
// to run before either gives useful results.
PSV_entry *PSV_List = nullptr;

namespace
{

// Null equals nothing, not even null, so an unset processor type falls through to the default.
bool same(const char *a, const char *b)
{
    return a && b && strcasecmp(a, b) == 0;
}

// The entries of PSV_List by key without regard to case (keys are unique so), holding the entries'
// own key texts. Never destroyed, as the table itself is never freed.
using PsvIndex = std::unordered_map<const char *, PSV_entry *, FoldedKeyHash, FoldedKeyEqual>;
PsvIndex &index()
{
    static auto *entries = new PsvIndex;
    return *entries;
}

PSV_entry *find_entry(const char *key)
{
    if (!key) return nullptr;
    auto found = index().find(key);
    return found == index().end() ? nullptr : found->second;
}

// With default "1" and "2" for "Ervik", type "ERVIK" gives "2" and other types "1". The result is
// null if the key has neither a match nor a default.
const char *value_for(const PSV_entry *entry, const char *type)
{
    for (PSV_specific_entry *s = entry->specific_values; s; s = s->next)
        if (same(s->processor_type, type)) return s->value;
    return entry->default_value;
}

// Registering a key again replaces its value for that type instead of adding a second one.
void register_value(const char *type, const char *key, const char *value, int32_t public_mark)
{
    if (!key) return;
    PSV_entry *entry = find_entry(key);
    if (!entry) {
        entry = QUARN_ZALLOC(1, struct PSV_entry);
        entry->key = key;
        entry->next = PSV_List;
        PSV_List = entry;
        // Chain and index must gain an entry together, or a later registration would create a
        // duplicate.
        index().emplace(entry->key, entry);
    }
    // There is one mark per key, not per type, so a type's row also changes it for the default.
    entry->public_mark = public_mark;
    if (!type) {
        entry->default_value = value;
        return;
    }
    for (PSV_specific_entry *s = entry->specific_values; s; s = s->next) {
        if (same(s->processor_type, type)) {
            s->value = value;
            return;
        }
    }
    PSV_specific_entry *s = QUARN_ZALLOC(1, struct PSV_specific_entry);
    s->processor_type = type;
    s->value = value;
    s->next = entry->specific_values;
    entry->specific_values = s;
}

void register_rows(const char *type, const PSV_Row *rows, size_t count, const char *missing_value)
{
    for (size_t i = 0; i < count; i++) {
        const char *value = rows[i].value ? rows[i].value : missing_value;
        register_value(type, rows[i].key, value, rows[i].is_public ? 1 : 0);
    }
}

} // namespace

const PSV_entry *PSV_Find(const char *key)
{
    return find_entry(key);
}

void Add_PSV_Table(const char *type, const char *key, const char *value)
{
    register_value(type, key, value, 0);
}

void Add_PSV_Table_Public(const char *type, const char *key, const char *value)
{
    register_value(type, key, value, 1);
}

// "0" stands only for an unknown key; a known key without a fitting value gives null.
const char *Search_PSV_Value(const char *type, const char *key)
{
    const PSV_entry *entry = find_entry(key);
    return entry ? value_for(entry, type) : "0";
}

void PSV_Add_Default_Values(PropertyList *list, const char *prefix)
{
    const char *type = PropertyList__GetString(list, "processor/type");
    for (PSV_entry *entry = PSV_List; entry; entry = entry->next)
        Add_Hidden_Default_Value(list, prefix, entry->key, value_for(entry, type), nullptr);
}

void Init_PSV_Table(void)
{
    // The defaults go first, so for shared keys the public marks of the later rows win.
    register_rows(nullptr, PSV_Default_Rows, PSV_Default_Row_Count, nullptr);
    Init_GLENT_PSV_Values("Ervik");
}

void Init_GLENT_PSV_Values(const char *type)
{
    // The one value that is not a literal: the SIM_CTRL1 initial value.
    static char sim_ctrl1[32];
    // The buffer is static because the table keeps the pointer. The text is "0x" and 16 digits, 19
    // bytes with its terminator.
    snprintf(sim_ctrl1, sizeof sim_ctrl1, "0x%016lX", 0x4600000000000000UL);
    register_rows(type, PSV_Ervik_Rows, PSV_Ervik_Row_Count, sim_ctrl1);
}

// Initialisers of processor families that no configuration of this build uses: no rows.
void Init_morlet_PSV_Values(void) {}
void Init_pirsk_PSV_Values(void) {}
void Init_meridu_PSV_Values(const char *) {}
