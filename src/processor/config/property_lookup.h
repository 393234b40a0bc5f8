// Typed configuration lookups per chip and per processor: a key is looked up behind
// "CPU/<core>/", then behind "MCM/<chip>/", then plain, and converted to a boolean, an id of an
// {id, name} table, a cache replacement mode or a scaled integer, with defaults and (silent)
// warnings for bad values.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/property_list.h"
#include "runtime/utils.h"

struct MCM;
struct ProcessorState;
struct PropertyList;

// Cache replacement modes of the cache models.
enum e_cs_ReplaceMode : int32_t {
    CS_REPLACE_LRU = 0,
    CS_REPLACE_FIFO = 1,
    CS_REPLACE_PSEUDO_LRU = 2,
};

// A property value that its reader cannot take: an error "<lead> (<key> \"<text>\" is not <what>)"
// (once for each key and text) and one more in the count. Creating a machine refuses a
// configuration whose values gave any; the reader keeps its default. `lead` is the model's own
// text for the value ("Cannot dup a later config").
void Config_Bad_Value(const char *lead, const char *key, const char *text, const char *what);
// The same with the reader's warning for a text of the wrong form as the lead: `warning` takes the
// key and the text ("property list %s has bad boolean value %s").
void Config_Bad_Text(const char *warning, const char *key, const char *text, const char *what);
uint64_t Config_Bad_Value_Count(void);
// Forgets which keys and texts were reported: a machine's making reports each of its own once, even
// when an earlier machine's making reported the same.
void Config_Bad_Values_Forget(void);
// A value as a refusal shows it: a line feed, a tab or another control character as an escape
// ("\n"), and a text past 80 characters by its start and its length.
std::string Config_Text_Shown(const char *text);
// The text with a line feed, a tab and another control character written as an escape ("\n",
// "\t", "\x1B"), so that it stays on one line.
std::string Config_Text_Escaped(const std::string &text);

// A plain-key getter's read of a key the list holds, noted with the kind of value it takes, so
// that the settings listing says what the key takes (a key the list lacks is left out of it).
void Config_Note_Plain_Read(PropertyList *list, const char *key, const char *text, ConfigReadKind kind);

const char *get_mcm_plist_string(MCM *chip, PropertyList *list, const char *key);
const char *get_cpu_plist_string(ProcessorState *core, PropertyList *list, const char *key);
const char *PropertyList__GetString_Warn(PropertyList *list, const char *key);

int convert_plist_boolean(const char *key, const char *text, int *flag);
int get_mcm_plist_boolean_rc(MCM *chip, PropertyList *list, const char *key, int *flag);
int get_mcm_plist_boolean(MCM *chip, PropertyList *list, const char *key);
int get_cpu_plist_boolean(ProcessorState *core, PropertyList *list, const char *key);
int PropertyList__GetBoolean(PropertyList *list, const char *key);

int convert_plist_name2id(const char *key, const char *text, const IDNamePair *table, int32_t *id);
// What a name of the table takes: "one of A, B, C (in any case)" (an empty name left out).
std::string Config_Names_Text(const IDNamePair *table);
int32_t get_cpu_plist_name2id(ProcessorState *core, PropertyList *list, const char *key,
                              const IDNamePair *table);
int32_t get_plist_name2id(PropertyList *list, const char *key, const IDNamePair *table);

int convert_plist_e_cs_ReplaceMode(const char *key, const char *text, e_cs_ReplaceMode *mode);
int get_mcm_plist_cs_ReplaceMode_rc(MCM *chip, PropertyList *list, const char *key, e_cs_ReplaceMode *mode);
e_cs_ReplaceMode get_mcm_plist_cs_ReplaceMode(MCM *chip, PropertyList *list, const char *key);

int convert_plist_scaled_int(const char *key, const char *text, uint64_t base, uint64_t *value);
int get_mcm_plist_scaled_int_rc(MCM *chip, PropertyList *list, const char *key, uint64_t base,
                                uint64_t *value);
uint64_t get_mcm_plist_scaled_int_wd(MCM *chip, PropertyList *list, const char *key, uint64_t base,
                                     uint64_t default_value);
uint64_t get_mcm_plist_scaled_int(MCM *chip, PropertyList *list, const char *key, uint64_t base);
uint64_t get_plist_scaled_int(PropertyList *list, const char *key, uint64_t base);
