// The process-wide coprocessor type table (`global_cop_table`): the short name, full name and
// request-format parameters of every coprocessor type, refilled from the "COP" configuration keys
// at each chip start, and the framework's configuration defaults.
#pragma once

#include <cstdint>

struct ConfigEntry;
struct MCM;
struct PropertyList;

constexpr int32_t COP_TABLE_ENTRIES = 64;

// The fixed type numbers of the engine kinds (58 is a table entry without an engine kind).
enum : int32_t {
    COP_TYPE_CMP = 0,
    COP_TYPE_SYM_CRYPTO = 1,
    COP_TYPE_ASYM_CRYPTO = 2,
    COP_TYPE_RNG = 57,
    COP_TYPE_HFI = 58,
    COP_TYPE_RESERVED = 63, // refused at request entry
};

struct COP_Table_Entry {
    int32_t defined;
    char *short_name; // interned, lower case
    char *full_name;  // interned, or null
    int32_t type;
    int32_t mask_bits;
    int32_t buffer_length;
    int32_t data_stq_length;
    int32_t has_cdm;
};

struct COP_Table {
    int32_t highest; // the highest type entered since the last clearing
    COP_Table_Entry entries[COP_TABLE_ENTRIES];
};

extern COP_Table global_cop_table;

void Init_Coprocessor_Table(COP_Table *table);
void Quit_Coprocessor_Table(COP_Table *table);
COP_Table_Entry *Search_Coprocessor_Table_by_CT(COP_Table *table, int32_t ct);
COP_Table_Entry *Search_Global_Coprocessor_Table_by_CT(int32_t ct);
COP_Table_Entry *Search_Coprocessor_Table_by_Name(COP_Table *table, const char *name);
// The entry of the type under the name; null for a type outside 0..63.
COP_Table_Entry *Enter_Coprocessor_Table(const char *name, int32_t ct);
// Enters the type named by "COP/<name>/type" with the section's values; answers its has_cdm.
int32_t Define_Coprocessor_Entry(PropertyList *list, const char *name);
// Adds the defaults that `create` makes where the list holds no value for their keys, so that a
// value the user gave is the one the coprocessor takes.
void COP_Add_Missing_Defaults(PropertyList *list, const char *prefix,
                              ConfigEntry *(*create)(PropertyList *, const char *));

// The framework's defaults under the prefix (the kinds' keys included, CMPX excepted).
void COP_Add_Default_Values(PropertyList *list, const char *prefix);
// Chip start: refills the table from the configuration; answers has_cdm of the HFIX entry.
int32_t Init__Coprocessors(MCM *chip, PropertyList *list);
void Quit__Coprocessors(void);

// Per-type parameters; an unknown type warns and answers 5, 16, 12 and 0.
int32_t get_cd_mask_n(int32_t ct);
int32_t get_ct_buffer_length(int32_t ct);
int32_t get_ct_data_stq_length(int32_t ct);
int32_t Has_CDM_Register(int32_t ct);

// The directive masks of a type with n mask bits: instance bits 13..n, function bits n-1..0.
uint16_t cop_instance_mask(int32_t n);
uint16_t cop_function_mask(int32_t n);
