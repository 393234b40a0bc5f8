// Property lists, the configuration store: named lists of text values under slash-separated
// keys (compared without regard to case), each with a description and a visibility flag; the
// global list of all property lists; and the parsers that turn value texts into numbers.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/utils.h"

struct ConfigEntry {
    ConfigEntry *next;
    // The full key, e.g. "processor/type": a text kept for the life of the process and shared by
    // every entry of that spelling in any list, so that its address may key a cache.
    char *key;
    char *value;       // the value text (may be null)
    int32_t used;      // 1 once read through PropertyList__GetString
    int32_t visible;   // 1 public, 0 hidden from public listings
    char *description; // help text or null
};

struct PropertyList {
    PropertyList *next;   // next list of Quarn_PropertyList_List
    char *name;           // also the object-registry name and the Tcl command name
    int32_t is_mutable;   // 1 at creation, 0 once made immutable
    ConfigEntry *entries; // sorted by key, case-insensitively ascending
};

// All property lists, sorted by name case-insensitively.
extern PropertyList *Quarn_PropertyList_List;

// Lists.
PropertyList *PropertyList__New(const char *name);
PropertyList *Find_PropertyList_By_Name(const char *name);
void PropertyList__Set_Immutable(PropertyList *list);
void PropertyList__Delete(PropertyList *list);
void Quit_Property_List(PropertyList *list);
void Delete_All_Property_Lists(void);
void PropertyList__Print(PropertyList *list);
void PropertyList__Print_Unused_Values(PropertyList *list);
void Kolm_Cache_Create_Default_Property_List(void);

// Values.
ConfigEntry *PropertyList__FindEntry(PropertyList *list, const char *key);
// Whether the list holds a key that starts with the prefix, without regard to case (remembered
// until an entry is added or taken away).
bool PropertyList__Has_Key_Prefix(PropertyList *list, const char *prefix);
const char *PropertyList__GetString(PropertyList *list, const char *key);
ConfigEntry *PropertyList__UpdatePropertyValue(PropertyList *list, const char *key, const char *value,
                                               const char *description, int create);
// Copies every entry of source (keys, values, descriptions, visibility) into destination when
// destination is mutable and has no entry yet, as updating it entry by entry would, but appending
// in source order without look-ups; false (nothing done) otherwise.
bool PropertyList__Copy_Into_Empty(PropertyList *destination, const PropertyList *source);
ConfigEntry *PropertyList__AddDefaultString(PropertyList *list, const char *section, const char *name,
                                            const char *value, const char *description);
ConfigEntry *PropertyList__AddDefaultString_Public(PropertyList *list, const char *section, const char *name,
                                                   const char *value, const char *description);
ConfigEntry *Add_Visible_Default_Value(PropertyList *list, const char *section, const char *name,
                                       const char *value, const char *description);
ConfigEntry *Add_Hidden_Default_Value(PropertyList *list, const char *section, const char *name,
                                      const char *value, const char *description);
ConfigEntry *PropertyList__AddDefaultBoolean(PropertyList *list, const char *section, const char *name,
                                             int flag, const char *description);
ConfigEntry *PropertyList__AddDefaultInt(PropertyList *list, const char *section, const char *name,
                                         uint64_t value, const char *description);
ConfigEntry *PropertyList__UpdateValue_PA(PropertyList *list, const char *section, const char *name,
                                          uint64_t value);
ConfigEntry *PropertyList__UpdateValue_Boolean(PropertyList *list, const char *section, const char *name,
                                               int flag);
void PropertyList__Set_Visible_Value(PropertyList *list, const char *section, const char *name);
void PropertyList__Show_In_Public_Release(PropertyList *list, const char *section, const char *name);
void PropertyList__Set_Hidden_Value(PropertyList *list, const char *section, const char *name);
void PropertyList__Hide_In_Public_Release(PropertyList *list, const char *section, const char *name);
void PropertyList__Set_Hidden_Value_Match(PropertyList *list, const char *section, const char *part);
void PropertyList__DeleteValue(PropertyList *list, const char *key);
ConfigEntry *PropertyList__FindRoot(PropertyList *list, const char *name);

// Defaults the models took: a getter that finds no value for a key with a default notes the key and
// the default's text on the list, so that a listing can show every key a model reads.
void PropertyList__Note_Default(PropertyList *list, const char *key, const char *value);
// Visits the noted keys that the list does not hold, in key order (without regard to case).
void PropertyList__Noted_Defaults(const PropertyList *list, void (*visit)(void *data, const char *key,
                                                                          const char *value),
                                  void *data);
// What a model's typed getter read: the kind of value, the default it has (as a setting would give
// it; empty for a frequency without one) and, for a name, the table of names it takes.
enum ConfigReadKind : uint8_t {
    CONFIG_READ_NUMBER,
    CONFIG_READ_SIZE,
    CONFIG_READ_FLOAT,
    CONFIG_READ_FREQUENCY,
    CONFIG_READ_WORDS,
    CONFIG_READ_FLAG,
};
struct ConfigRead {
    ConfigReadKind kind;
    std::string default_text;
    const IDNamePair *words;
    bool model_default = false; // the model chose the default for this machine (a thread count)
};
// Notes the read (the first of a key is kept); with `missing`, also the default as
// PropertyList__Note_Default does.
void PropertyList__Note_Read(PropertyList *list, const char *key, ConfigReadKind kind, const char *default_text,
                             const IDNamePair *words, bool missing);
// A default the model chose for this machine instead of the list's default entry (one that follows
// the thread count): the listing gives it as the key's value and default.
void PropertyList__Note_Model_Default(PropertyList *list, const char *key, const char *text);
// Visits every key read on the list, in key order (without regard to case).
void PropertyList__Reads(const PropertyList *list, void (*visit)(void *data, const char *key, const ConfigRead &read),
                         void *data);
// Notes on `to` every default and read noted on `from` (a configuration learns what its machine read).
void PropertyList__Copy_Noted_Defaults(PropertyList *to, const PropertyList *from);

// Parsers: ok is set to 1 on success and 0 on failure; a failure returns 0.
uint64_t STRING2INT_rc(const char *text, int *ok);
uint64_t STRING2INT_rc_silent(const char *text, int *ok);
uint64_t STRING2PA_rc(const char *text, int *ok);
uint64_t STRING2SCALED_INT_rc(const char *text, int *ok, uint64_t base);
int STRING2BOOLEAN_rc(const char *text, int *ok);
