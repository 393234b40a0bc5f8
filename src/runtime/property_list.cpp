// Property lists: the global list of lists, value operations and value parsers.
#include "runtime/property_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <strings.h>
#include <tcl.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/alloc.h"
#include "runtime/common.h"
#include "runtime/config_key.h"
#include "runtime/message.h"
#include "runtime/object_registry.h"

PropertyList *Quarn_PropertyList_List = nullptr;

namespace
{

// A key given as (section, name): "section/name" when the section is not empty, else the name.
struct ComposedKey : KeyText {
    ComposedKey(const char *section, const char *name)
    {
        if (section && *section) add(section).add("/");
        add(name);
    }
};

int key_compare(const char *a, const char *b)
{
    return strcasecmp(a, b);
}

// Every key text a list has held or noted, numbered, and for each its key number, one for all the
// texts of a key that differ only in case. An entry's key and a note's key are these texts, so a
// list's copy copies no key text and a look-up hashes a key once, for its number. Never destroyed:
// lists may be deleted by exit handlers after static destructors have run.
struct KeyTable {
    static constexpr uint32_t none = FoldedKeyTable::none;
    FoldedKeyTable numbers;           // of each key its first text
    std::deque<std::string> texts;    // by text number; an element never moves
    std::vector<uint32_t> number;     // by text number: the key's number
    std::vector<uint32_t> next_text;  // by text number: the next text of the same key, or none
    std::vector<uint32_t> first_text; // by key number: its first text
};
KeyTable &key_table()
{
    static auto *keys = new KeyTable;
    return *keys;
}
struct NotedKey {
    uint32_t number; // the key's, in any case
    uint32_t text;   // the text's
};
// The key's number, or none when no list has held or noted it in any case.
uint32_t key_number(const char *key)
{
    return key_table().numbers.find(key);
}
// The numbers of the key and of its very text, numbered here when new.
NotedKey noted_key(const char *key)
{
    KeyTable &keys = key_table();
    uint32_t number = keys.numbers.find(key);
    uint32_t last = KeyTable::none;
    if (number != KeyTable::none) {
        // The texts of the key in any case: nearly always one.
        for (uint32_t t = keys.first_text[number]; t != KeyTable::none; t = keys.next_text[t]) {
            if (strcmp(keys.texts[t].c_str(), key) == 0) return {number, t};
            last = t;
        }
    }
    const uint32_t text = (uint32_t)keys.texts.size();
    const char *stored = keys.texts.emplace_back(key).c_str();
    if (number != KeyTable::none) {
        keys.next_text[last] = text;
    } else {
        number = (uint32_t)keys.first_text.size();
        keys.numbers.add(stored, number);
        keys.first_text.push_back(text);
    }
    keys.number.push_back(number);
    keys.next_text.push_back(KeyTable::none);
    return {number, text};
}

// Description texts, kept once each and never freed: entries and their copies share them.
char *kept_description(const char *text)
{
    if (!text) return nullptr;
    static auto *kept = new std::unordered_set<std::string>;
    return const_cast<char *>(kept->emplace(text).first->c_str());
}

// Each list's entries by key number (null where the list has none), and in the list's order (as
// strcasecmp compares) with their key numbers, for the place of a new entry.
struct KeyIndex {
    std::vector<ConfigEntry *> by_number;
    std::vector<ConfigEntry *> order;
    std::vector<uint32_t> numbers; // by place in `order`
    // Whether the list holds a key under a prefix, by the prefix folded to lower case, as found
    // since the last entry was added or taken away (PropertyList__Has_Key_Prefix).
    std::unordered_map<std::string, bool> prefixes;
};
std::unordered_map<const PropertyList *, KeyIndex> &indexes()
{
    static auto *all = new std::unordered_map<const PropertyList *, KeyIndex>;
    return *all;
}

// The index of a list, or none while it has no entry.
KeyIndex *index_of(const PropertyList *list)
{
    auto found = indexes().find(list);
    return found == indexes().end() ? nullptr : &found->second;
}

// The place in the list's order of the first entry whose key is not smaller than `key`.
size_t place_of(const KeyIndex &index, const char *key)
{
    auto at = std::lower_bound(index.order.begin(), index.order.end(), key,
                               [](const ConfigEntry *e, const char *k) { return strcasecmp(e->key, k) < 0; });
    return (size_t)(at - index.order.begin());
}

// What a list noted, by key number: a machine's set-up notes thousands of keys, most of them again
// and again, and each made machine's notes are copied to its configuration. A key noted again
// costs one hash look-up, and a copy copies no key's text.
template <typename Value>
struct Noted {
    std::vector<int32_t> place; // by key number: the note's place in `notes`, or -1
    // Each note with its key's text as first noted on the list. A note never moves: a listing keeps
    // pointers to notes while models go on reading.
    std::deque<std::pair<uint32_t, Value>> notes;

    // The key's note, made by make() unless the list holds one.
    template <typename Make>
    Value &note_once(NotedKey key, Make make)
    {
        if (key.number < place.size() && place[key.number] >= 0) return notes[place[key.number]].second;
        if (key.number >= place.size()) place.resize(std::max<size_t>(key.number + 1, 2 * place.size()), -1);
        place[key.number] = (int32_t)notes.size();
        notes.emplace_back(key.text, make());
        return notes.back().second;
    }
    // Every note of `from` this list does not hold.
    void merge(const Noted &from)
    {
        if (notes.empty()) {
            *this = from;
            return;
        }
        const KeyTable &keys = key_table();
        for (const auto &[text, value] : from.notes)
            note_once({keys.number[text], text}, [&] { return value; });
    }
    // Visits (key text, value) in key order, without regard to case.
    template <typename Visit>
    void in_key_order(Visit visit) const
    {
        const KeyTable &keys = key_table();
        std::vector<const std::pair<uint32_t, Value> *> sorted;
        sorted.reserve(notes.size());
        for (const auto &note : notes)
            sorted.push_back(&note);
        std::sort(sorted.begin(), sorted.end(), [&](const auto *a, const auto *b) {
            return strcasecmp(keys.texts[a->first].c_str(), keys.texts[b->first].c_str()) < 0;
        });
        for (const auto *note : sorted)
            visit(keys.texts[note->first].c_str(), note->second);
    }
};
using NotedDefaults = Noted<std::string>;
std::unordered_map<const PropertyList *, NotedDefaults> &noted_defaults()
{
    static auto *all = new std::unordered_map<const PropertyList *, NotedDefaults>;
    return *all;
}
using NotedReads = Noted<ConfigRead>;
std::unordered_map<const PropertyList *, NotedReads> &noted_reads()
{
    static auto *all = new std::unordered_map<const PropertyList *, NotedReads>;
    return *all;
}

void free_entry(ConfigEntry *entry)
{
    // The key and the description are kept texts (key_table, kept_description).
    if (entry->value) FORGET_STRING(entry->value);
    QUARN_FREE(entry);
}

void set_visible(PropertyList *list, const char *key, int visible)
{
    if (ConfigEntry *entry = PropertyList__FindEntry(list, key)) entry->visible = visible;
}

} // namespace

// ---- lists ----

PropertyList *PropertyList__New(const char *name)
{
    PropertyList *list = QUARN_ZALLOC(1, PropertyList);
    list->name = REMEMBER_STRING(name ? name : "");
    list->is_mutable = 1;
    list->entries = nullptr;

    // Before the first list whose name is greater or equal, but never before an equal head.
    if (!Quarn_PropertyList_List || strcasecmp(Quarn_PropertyList_List->name, list->name) > 0) {
        list->next = Quarn_PropertyList_List;
        Quarn_PropertyList_List = list;
    } else {
        PropertyList *p = Quarn_PropertyList_List;
        while (p->next && strcasecmp(p->next->name, list->name) < 0)
            p = p->next;
        list->next = p->next;
        p->next = list;
    }
    BaseObject__New(list->name, OBJECT_KIND_CONFIGURATION, list);
    return list;
}

PropertyList *Find_PropertyList_By_Name(const char *name)
{
    if (!name) return nullptr;
    for (PropertyList *p = Quarn_PropertyList_List; p; p = p->next)
        if (strcasecmp(p->name, name) == 0) return p;
    return nullptr;
}

void PropertyList__Set_Immutable(PropertyList *list)
{
    if (list) list->is_mutable = 0;
}

void PropertyList__Delete(PropertyList *list)
{
    if (!list) return;
    while (ConfigEntry *entry = list->entries) {
        list->entries = entry->next;
        free_entry(entry);
    }
    indexes().erase(list);
    noted_defaults().erase(list);
    noted_reads().erase(list);
    for (PropertyList **link = &Quarn_PropertyList_List; *link; link = &(*link)->next) {
        if (*link == list) {
            *link = list->next;
            break;
        }
    }
    // The registry entry of this very list: with two lists of one name, deleting by name alone
    // could drop the other list's entry and leave this one pointing at freed memory.
    int32_t id = BaseObject__Find_Object(OBJECT_KIND_CONFIGURATION, list);
    if (id >= 0)
        BaseObject__Delete(id);
    else
        BaseObject__Delete_by_Name(list->name);
    FORGET_STRING(list->name);
    QUARN_FREE(list);
}

void Quit_Property_List(PropertyList *list)
{
    if (!list) return;
    if (!list->is_mutable) {
        sim_warning(2, "Attempt to remove immutable plist object %s", list->name);
        return;
    }
    if (quarn_common.interpreter) Tcl_DeleteCommand(quarn_common.interpreter, list->name);
    PropertyList__Delete(list);
}

void Delete_All_Property_Lists(void)
{
    while (Quarn_PropertyList_List)
        PropertyList__Delete(Quarn_PropertyList_List);
}

void PropertyList__Print(PropertyList *list)
{
    if (!list) return;
    SIM_PRINT("%s:\n", list->name);
    for (ConfigEntry *e = list->entries; e; e = e->next) {
        if (e->description)
            SIM_PRINT("    %s = %s  (%s)\n", e->key, e->value ? e->value : "(null)", e->description);
        else
            SIM_PRINT("    %s = %s\n", e->key, e->value ? e->value : "(null)");
    }
}

void PropertyList__Print_Unused_Values(PropertyList *) {}

void Kolm_Cache_Create_Default_Property_List(void) {}

// ---- values ----

ConfigEntry *PropertyList__FindEntry(PropertyList *list, const char *key)
{
    if (!list || !key) return nullptr;
    KeyIndex *index = index_of(list);
    if (!index) return nullptr;
    const uint32_t number = key_number(key);
    return number < index->by_number.size() ? index->by_number[number] : nullptr;
}

bool PropertyList__Has_Key_Prefix(PropertyList *list, const char *prefix)
{
    if (!list || !prefix) return false;
    KeyIndex *index = index_of(list);
    if (!index || index->order.empty()) return false;
    std::string folded(prefix);
    for (char &c : folded)
        c = (char)fold_key_char((unsigned char)c);
    auto [memo, fresh] = index->prefixes.try_emplace(std::move(folded), false);
    if (fresh) {
        // The first key not smaller than the prefix is under it if any is (the order is
        // strcasecmp's, in which a prefix sorts before every text that extends it).
        const size_t place = place_of(*index, prefix);
        memo->second = place < index->order.size() &&
                       strncasecmp(index->order[place]->key, prefix, strlen(prefix)) == 0;
    }
    return memo->second;
}

const char *PropertyList__GetString(PropertyList *list, const char *key)
{
    ConfigEntry *entry = PropertyList__FindEntry(list, key);
    if (!entry) return nullptr;
    entry->used = 1;
    return entry->value;
}

ConfigEntry *PropertyList__UpdatePropertyValue(PropertyList *list, const char *key, const char *value,
                                               const char *description, int create)
{
    if (!list || !key) return nullptr;
    if (!list->is_mutable) {
        sim_warning(1, "1: Attempt to modify immutable plist object %s", list->name);
        return nullptr;
    }
    if (ConfigEntry *entry = PropertyList__FindEntry(list, key)) {
        char *copy = value ? REMEMBER_STRING(value) : nullptr;
        if (entry->value) FORGET_STRING(entry->value);
        entry->value = copy;
        entry->visible = 1;
        if (!entry->description && description) entry->description = kept_description(description);
        return entry;
    }
    if (!create) {
        sim_warning(2, "Attempt to update an unknown value %s in object %s", key, list->name);
        return nullptr;
    }
    ConfigEntry *entry = QUARN_ZALLOC(1, ConfigEntry);
    const NotedKey id = noted_key(key);
    entry->key = const_cast<char *>(key_table().texts[id.text].c_str());
    entry->value = value ? REMEMBER_STRING(value) : nullptr;
    entry->description = kept_description(description);
    entry->used = 0;
    entry->visible = 1;
    // After the last entry whose key is smaller (no entry has an equal key).
    KeyIndex &index = indexes()[list];
    const size_t place = place_of(index, key);
    ConfigEntry **link = place ? &index.order[place - 1]->next : &list->entries;
    entry->next = *link;
    *link = entry;
    index.order.insert(index.order.begin() + (ptrdiff_t)place, entry);
    index.prefixes.clear();
    index.numbers.insert(index.numbers.begin() + (ptrdiff_t)place, id.number);
    if (id.number >= index.by_number.size())
        index.by_number.resize(std::max<size_t>(id.number + 1, key_table().first_text.size()), nullptr);
    index.by_number[id.number] = entry;
    return entry;
}

bool PropertyList__Copy_Into_Empty(PropertyList *destination, const PropertyList *source)
{
    if (!destination || !source || destination == source || destination->entries || !destination->is_mutable)
        return false;
    const KeyIndex *from = index_of(source);
    if (!source->entries || !from) return true;
    KeyIndex &index = indexes()[destination]; // `from` stays valid: a rehash moves no element
    const size_t count = from->order.size();
    index.order.reserve(count);
    index.numbers = from->numbers;
    index.by_number.assign(from->by_number.size(), nullptr);
    // The source is in order and its keys distinct: each copy goes at the end. Key and
    // description texts are shared.
    ConfigEntry **tail = &destination->entries;
    for (size_t i = 0; i < count; i++) {
        const ConfigEntry *e = from->order[i];
        ConfigEntry *entry = QUARN_ZALLOC(1, ConfigEntry);
        entry->key = e->key;
        entry->value = e->value ? REMEMBER_STRING(e->value) : nullptr;
        entry->description = e->description;
        entry->used = 0;
        entry->visible = e->visible;
        index.order.push_back(entry);
        index.by_number[from->numbers[i]] = entry;
        *tail = entry;
        tail = &entry->next;
    }
    *tail = nullptr;
    return true;
}

ConfigEntry *PropertyList__AddDefaultString(PropertyList *list, const char *section, const char *name,
                                            const char *value, const char *description)
{
    if (!value) return nullptr;
    ComposedKey key(section, name);
    ConfigEntry *entry = PropertyList__UpdatePropertyValue(list, key.text, value, description, 1);
    if (entry) entry->visible = 0;
    return entry;
}

ConfigEntry *PropertyList__AddDefaultString_Public(PropertyList *list, const char *section, const char *name,
                                                   const char *value, const char *description)
{
    ConfigEntry *entry = PropertyList__AddDefaultString(list, section, name, value, description);
    if (entry) entry->visible = 1;
    return entry;
}

ConfigEntry *Add_Visible_Default_Value(PropertyList *list, const char *section, const char *name,
                                       const char *value, const char *description)
{
    return PropertyList__AddDefaultString_Public(list, section, name, value, description);
}

ConfigEntry *Add_Hidden_Default_Value(PropertyList *list, const char *section, const char *name,
                                      const char *value, const char *description)
{
    return PropertyList__AddDefaultString(list, section, name, value, description);
}

ConfigEntry *PropertyList__AddDefaultBoolean(PropertyList *list, const char *section, const char *name,
                                             int flag, const char *description)
{
    return PropertyList__AddDefaultString(list, section, name, flag ? "TRUE" : "FALSE", description);
}

ConfigEntry *PropertyList__AddDefaultInt(PropertyList *list, const char *section, const char *name,
                                         uint64_t value, const char *description)
{
    char text[32];
    snprintf(text, sizeof text, "0x%016lX", (unsigned long)value);
    return PropertyList__AddDefaultString(list, section, name, text, description);
}

ConfigEntry *PropertyList__UpdateValue_PA(PropertyList *list, const char *section, const char *name,
                                          uint64_t value)
{
    char key[256], text[32];
    snprintf(key, sizeof key, "%s/%s", section ? section : "", name ? name : "");
    snprintf(text, sizeof text, "0x%016lX", (unsigned long)value);
    return PropertyList__UpdatePropertyValue(list, key, text, nullptr, 0);
}

ConfigEntry *PropertyList__UpdateValue_Boolean(PropertyList *list, const char *section, const char *name,
                                               int flag)
{
    char key[256];
    snprintf(key, sizeof key, "%s/%s", section ? section : "", name ? name : "");
    return PropertyList__UpdatePropertyValue(list, key, flag ? "true" : "false", nullptr, 0);
}

void PropertyList__Set_Visible_Value(PropertyList *list, const char *section, const char *name)
{
    set_visible(list, ComposedKey(section, name).text, 1);
}

void PropertyList__Show_In_Public_Release(PropertyList *list, const char *section, const char *name)
{
    PropertyList__Set_Visible_Value(list, section, name);
}

void PropertyList__Set_Hidden_Value(PropertyList *list, const char *section, const char *name)
{
    set_visible(list, ComposedKey(section, name).text, 0);
}

void PropertyList__Hide_In_Public_Release(PropertyList *list, const char *section, const char *name)
{
    PropertyList__Set_Hidden_Value(list, section, name);
}

void PropertyList__Set_Hidden_Value_Match(PropertyList *list, const char *section, const char *part)
{
    if (!list || !section || !*section) return;
    size_t n = strlen(section);
    for (ConfigEntry *e = list->entries; e; e = e->next) {
        if (strncasecmp(e->key, section, n) != 0 || e->key[n] != '/') continue;
        if (part && !strcasestr(e->key, part)) continue;
        e->visible = 0;
    }
}

void PropertyList__DeleteValue(PropertyList *list, const char *key)
{
    if (!list || !key) return;
    if (!list->is_mutable) {
        sim_warning(2, "2: Attempt to modify immutable plist object %s", list->name);
        return;
    }
    if (!list->entries) {
        sim_warning(2, "Attempt to delete from empty plist object %s", list->name);
        return;
    }
    KeyIndex *index = index_of(list);
    const uint32_t number = key_number(key);
    ConfigEntry *entry = index && number < index->by_number.size() ? index->by_number[number] : nullptr;
    if (!entry) {
        sim_warning(2, "can not find %s to delete from %s", key, list->name);
        return;
    }
    const size_t place = place_of(*index, key);
    ConfigEntry **link = place ? &index->order[place - 1]->next : &list->entries;
    *link = entry->next;
    index->order.erase(index->order.begin() + (ptrdiff_t)place);
    index->prefixes.clear();
    index->numbers.erase(index->numbers.begin() + (ptrdiff_t)place);
    index->by_number[number] = nullptr;
    free_entry(entry);
}

void PropertyList__Note_Default(PropertyList *list, const char *key, const char *value)
{
    if (!list || !key || !*key) return;
    noted_defaults()[list].note_once(noted_key(key), [&] { return std::string(value ? value : ""); });
}

void PropertyList__Noted_Defaults(const PropertyList *list,
                                  void (*visit)(void *data, const char *key, const char *value), void *data)
{
    auto found = noted_defaults().find(list);
    if (found == noted_defaults().end()) return;
    found->second.in_key_order([&](const char *key, const std::string &value) {
        if (!PropertyList__FindEntry(const_cast<PropertyList *>(list), key)) visit(data, key, value.c_str());
    });
}

void PropertyList__Copy_Noted_Defaults(PropertyList *to, const PropertyList *from)
{
    if (!to || to == from) return;
    // Copied once (an element stays where it is when its table grows).
    auto merge = [&](auto &all) {
        auto found = all.find(from);
        if (found == all.end()) return;
        const auto &source = found->second;
        all[to].merge(source);
    };
    merge(noted_defaults());
    merge(noted_reads());
}

void PropertyList__Note_Read(PropertyList *list, const char *key, ConfigReadKind kind,
                             const char *default_text, const IDNamePair *words, bool missing)
{
    if (!list || !key || !*key) return;
    const NotedKey id = noted_key(key);
    noted_reads()[list].note_once(id, [&] { return ConfigRead{kind, default_text ? default_text : "", words}; });
    if (missing)
        noted_defaults()[list].note_once(id, [&] { return std::string(default_text ? default_text : ""); });
}

void PropertyList__Note_Model_Default(PropertyList *list, const char *key, const char *text)
{
    if (!list || !key || !*key) return;
    ConfigRead &read = noted_reads()[list].note_once(noted_key(key),
                                                     [] { return ConfigRead{CONFIG_READ_NUMBER, "", nullptr}; });
    read.default_text = text ? text : "";
    read.model_default = true;
}

void PropertyList__Reads(const PropertyList *list,
                         void (*visit)(void *data, const char *key, const ConfigRead &read), void *data)
{
    auto found = noted_reads().find(list);
    if (found == noted_reads().end()) return;
    found->second.in_key_order([&](const char *key, const ConfigRead &read) { visit(data, key, read); });
}

ConfigEntry *PropertyList__FindRoot(PropertyList *list, const char *name)
{
    if (!list || !name) return nullptr;
    size_t name_length = strlen(name);
    for (ConfigEntry *e = list->entries; e; e = e->next) {
        // The key up to its last '/', or the name's length when that is longer.
        const char *slash = strrchr(e->key, '/');
        size_t length = slash ? (size_t)(slash - e->key) : 0;
        if (length < name_length) length = name_length;
        if (strncasecmp(e->key, name, length) == 0) return e;
        if (key_compare(e->key, name) > 0) break;
    }
    return nullptr;
}

// ---- parsers ----

namespace
{

// strtoull in base 0; false when the text does not start with a number (a blank, a newline or
// nothing before the digits) or the number does not fit 64 bits.
bool read_number(const char *text, uint64_t *value, const char **end)
{
    const char *digits = text + (*text == '-' || *text == '+');
    if (!isdigit((unsigned char)*digits)) {
        *value = 0;
        *end = text;
        return false;
    }
    char *stop = nullptr;
    errno = 0;
    *value = strtoull(text, &stop, 0);
    *end = stop;
    return errno != ERANGE;
}

uint64_t string_to_int(const char *text, int *ok, bool report)
{
    int dummy;
    if (!ok) ok = &dummy;
    *ok = 0;
    if (!text) return 0;
    uint64_t value;
    const char *rest;
    if (read_number(text, &value, &rest)) {
        while (*rest == ' ' || *rest == '\t')
            rest++;
        if (strcmp(rest, "ull") == 0 || strcmp(rest, "ULL") == 0) rest += 3;
        if (*rest == '\0') {
            *ok = 1;
            return value;
        }
    }
    if (report) sim_warning(2, "Bad int argument value: %s", text);
    return 0;
}

} // namespace

uint64_t STRING2INT_rc(const char *text, int *ok)
{
    return string_to_int(text, ok, true);
}

uint64_t STRING2INT_rc_silent(const char *text, int *ok)
{
    return string_to_int(text, ok, false);
}

uint64_t STRING2PA_rc(const char *text, int *ok)
{
    int dummy;
    if (!ok) ok = &dummy;
    *ok = 0;
    if (!text) return 0;
    uint64_t value;
    const char *rest;
    if (read_number(text, &value, &rest) && *rest == '\0') {
        *ok = 1;
        return value;
    }
    sim_warning(2, "Bad physical address argument value: %s", text);
    return 0;
}

uint64_t STRING2SCALED_INT_rc(const char *text, int *ok, uint64_t base)
{
    int dummy;
    if (!ok) ok = &dummy;
    *ok = 0;
    if (!text) return 0;
    uint64_t value;
    const char *rest;
    bool good = read_number(text, &value, &rest);
    for (; good && *rest; rest++) {
        int power;
        switch (*rest | 0x20) {
        case 'k':
            power = 1;
            break;
        case 'm':
            power = 2;
            break;
        case 'g':
            power = 3;
            break;
        case 't':
            power = 4;
            break;
        case 'p':
            power = 5;
            break;
        default:
            power = 0;
            break;
        }
        if (power == 0) {
            good = false;
            break;
        }
        // A size that does not fit 64 bits is refused rather than wrapped.
        for (int i = 0; i < power && good; i++)
            good = !__builtin_mul_overflow(value, base, &value);
    }
    if (!good) {
        sim_warning(2, "Bad scaled argument value: %s", text);
        return 0;
    }
    *ok = 1;
    return value;
}

int STRING2BOOLEAN_rc(const char *text, int *ok)
{
    int dummy;
    if (!ok) ok = &dummy;
    *ok = 0;
    if (!text) return 0;
    int flag = 0;
    // No interpreter is passed: a word that is no boolean must not leave Tcl's message in the
    // result of the command that is reading it.
    if (Tcl_GetBoolean(nullptr, text, &flag) != TCL_OK) return 0;
    *ok = 1;
    return flag ? 1 : 0;
}
