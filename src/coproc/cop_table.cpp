// The coprocessor type table and the framework's configuration defaults.
#include "coproc/cop_table.h"

#include <string>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "coproc/asym_crypto/asym_crypto.h"
#include "coproc/cmp/cop_cmp.h"
#include "coproc/rng/rng.h"
#include "coproc/sym_crypto/sym_crypto.h"
#include "processor/config/config_getters.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/utils.h"

// Holds the process-wide table of coprocessor types and the masks that split a request's directive
// into instance and function. At chip start Init__Coprocessors clears the table and refills it
// from the configuration, with Define_Coprocessor_Entry reading a section and
// Enter_Coprocessor_Table claiming the slot. The slot index is the type number, so lookups by type
// are direct while lookups by name scan up to the highest type entered. Request code then reads
// the parameters through getters that warn and fall back for an unknown type. The defaults must be
// in the property list before the table is filled from it.
COP_Table global_cop_table;

// Gives back the interned names and marks the slots undefined. The numeric fields keep old values,
// which lookups hide because they test defined first.
void Quit_Coprocessor_Table(COP_Table *table)
{
    for (COP_Table_Entry &entry : table->entries) {
        if (entry.short_name) FORGET_STRING(entry.short_name);
        if (entry.full_name) FORGET_STRING(entry.full_name);
        entry.short_name = entry.full_name = nullptr;
        entry.defined = 0;
    }
    table->highest = 0;
}

// Every chip initialises the table again: the names of the previous definitions are given back.
void Init_Coprocessor_Table(COP_Table *table)
{
    Quit_Coprocessor_Table(table);
}

COP_Table_Entry *Search_Coprocessor_Table_by_CT(COP_Table *table, int32_t ct)
{
    // The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused
    // like 64.
    if ((uint32_t)ct >= (uint32_t)COP_TABLE_ENTRIES) return nullptr;
    COP_Table_Entry *entry = &table->entries[ct];
    return entry->defined ? entry : nullptr;
}

COP_Table_Entry *Search_Global_Coprocessor_Table_by_CT(int32_t ct)
{
    return Search_Coprocessor_Table_by_CT(&global_cop_table, ct);
}

COP_Table_Entry *Search_Coprocessor_Table_by_Name(COP_Table *table, const char *name)
{
    if (!table || !name) return nullptr;
    // Scans upwards and ignores case, so when two types share a name the lower type is found.
    for (int32_t ct = 0; ct <= table->highest && ct < COP_TABLE_ENTRIES; ct++) {
        COP_Table_Entry *entry = &table->entries[ct];
        if (entry->defined && entry->short_name && StrCaseEqual(entry->short_name, name)) return entry;
    }
    return nullptr;
}

COP_Table_Entry *Enter_Coprocessor_Table(const char *name, int32_t ct)
{
    // The table has 64 entries: a type beyond them is refused and leaves the table as it is.
    if ((uint32_t)ct >= (uint32_t)COP_TABLE_ENTRIES) {
        sim_warning(1, "coprocessor %s: type %d is outside 0 to %d; not entered", name, ct,
                    COP_TABLE_ENTRIES - 1);
        return nullptr;
    }
    COP_Table *table = &global_cop_table;
    // A name already used only causes a warning: the new type is entered as well, and both slots
    // then carry the name.
    if (COP_Table_Entry *named = Search_Coprocessor_Table_by_Name(table, name))
        sim_warning(1, "define coprocessor %s as both type %d and type %d", name, named->type, ct);
    COP_Table_Entry *entry = &table->entries[ct];
    // The same name returns the slot untouched, and the caller may overwrite its values. A
    // different name warns and then takes the slot over.
    if (entry->defined) {
        if (entry->short_name && StrCaseEqual(entry->short_name, name)) {
            sim_warning(1, "redefining coprocessor %s (%d)", name, ct);
            return entry;
        }
        sim_warning(1, "define coprocessor type %d as both %s and %s", ct,
                    entry->short_name ? entry->short_name : "", name);
    }
    // The short name is kept lower-cased; the copy is lowered before it is interned so that a
    // shared interned text is never changed.
    char lowered[256];
    // A name longer than 255 characters is cut here without a warning.
    snprintf(lowered, sizeof lowered, "%s", name);
    Force_Lower(lowered);
    entry->defined = 1;
    if (entry->short_name) FORGET_STRING(entry->short_name);
    entry->short_name = REMEMBER_STRING(lowered);
    entry->type = ct;
    // Lookups by name stop at this mark, so a type entered without raising it could not be found
    // by name. After type 58 they scan 0 to 58.
    if (ct > table->highest) table->highest = ct;
    return entry;
}

void COP_Add_Missing_Defaults(PropertyList *list, const char *prefix,
                              ConfigEntry *(*create)(PropertyList *, const char *))
{
    // The creator fills a scratch list, so its defaults can be compared with the user's entries
    // before anything reaches the real list.
    PropertyList *defaults = PropertyList__New(" coprocessor defaults");
    create(defaults, prefix);
    for (const ConfigEntry *entry = defaults->entries; entry; entry = entry->next) {
        ConfigEntry *given = PropertyList__FindEntry(list, entry->key);
        // Entry keys already contain the prefix, so none is passed when the default is added. A
        // value the user gave is kept, and only a missing description is filled in.
        if (!given)
            PropertyList__AddDefaultString(list, nullptr, entry->key, entry->value, entry->description);
        else if (!given->description && entry->description)
            given->description = REMEMBER_STRING(entry->description);
        // The listings give the coprocessor's default beside a number the user gave, of the keys
        // the table's entry reads.
        const char *name = strrchr(entry->key, '/');
        int ok = 0;
        // A value that does not parse as a number leaves ok at 0 and is not noted.
        uint64_t number = STRING2INT_rc_silent(entry->value, &ok);
        bool read = false;
        // Compares the last part of the key, slash included: COP/HFIX/mask_bits yields /mask_bits
        // and matches.
        for (const char *field : {"/type", "/mask_bits", "/buffer_length", "/data_stq_length"})
            read |= name && strcmp(name, field) == 0;
        // Notes the default for keys just added as well as for those the user gave, written in
        // decimal.
        if (ok && read) PropertyList__Note_Model_Default(list, entry->key, std::to_string(number).c_str());
    }
    // Deleted only after the loop, which still reads its keys, values and descriptions.
    PropertyList__Delete(defaults);
}

int32_t Define_Coprocessor_Entry(PropertyList *list, const char *name)
{
    char section[256];
    snprintf(section, sizeof section, "COP/%s", name);
    // Kept unsigned so that a negative type turns into a huge number and fails the range test; the
    // warning casts it back and prints, for example, -1.
    const uint64_t ct = get_plist_int(list, section, -1, "type");
    if (ct >= (uint64_t)COP_TABLE_ENTRIES) {
        sim_warning(1, "coprocessor %s: type %ld is outside 0 to %d; not entered", name, (long)ct,
                    COP_TABLE_ENTRIES - 1);
        return 0;
    }
    COP_Table_Entry *entry = Enter_Coprocessor_Table(name, (int32_t)ct);
    if (!entry) return 0;
    const char *full = get_plist_string(list, section, -1, "name");
    // The entry may be one defined earlier under the same name, so its old full name is released
    // before being replaced.
    if (entry->full_name) FORGET_STRING(entry->full_name);
    entry->full_name = full ? REMEMBER_STRING(full) : nullptr;
    entry->mask_bits = (int32_t)get_plist_int(list, section, -1, "mask_bits");
    entry->buffer_length = (int32_t)get_plist_int(list, section, -1, "buffer_length");
    entry->data_stq_length = (int32_t)get_plist_int(list, section, -1, "data_stq_length");
    entry->has_cdm = get_plist_boolean(list, section, -1, "has_cdm") ? 1 : 0;
    return entry->has_cdm;
}

void COP_Add_Default_Values(PropertyList *list, const char *prefix)
{
    PropertyList__AddDefaultInt(list, prefix, "CRB_delay", 0, "number of cycles to delay ar CRB");
    PropertyList__AddDefaultBoolean(list, prefix, "stop_on_IMQ", 0, "stop on IMQ");
    KEPL_RNG_Create_Default_Property_List(list, prefix);
    KEPL_ASYM_CRYPTO_Create_Default_Property_List(list, prefix);
    KEPL_SYM_CRYPTO_Create_Default_Property_List(list, prefix);
    PropertyList__AddDefaultInt(list, prefix, "HFIX/type", COP_TYPE_HFI, "coprocessor type");
    PropertyList__AddDefaultString(list, prefix, "HFIX/name", "Host Fabric Interface",
                                   "coprocessor full name");
    // The three HFIX numbers 5, 16 and 12 are the same as the fallbacks the getters answer for an
    // unknown type; keep them in step if they are meant to agree.
    PropertyList__AddDefaultInt(list, prefix, "HFIX/mask_bits", 5, "coprocessor mask bits");
    PropertyList__AddDefaultInt(list, prefix, "HFIX/buffer_length", 16, "buffer length");
    PropertyList__AddDefaultInt(list, prefix, "HFIX/data_stq_length", 12, "store queue length");
}

int32_t Init__Coprocessors(MCM *, PropertyList *list)
{
    // Clearing comes first: otherwise entries from the previous chip would cause redefinition
    // warnings and types no longer configured would stay visible.
    Init_Coprocessor_Table(&global_cop_table);
    KEPL_CMP_Load_Coprocessor(list, "COP");
    KEPL_RNG_Load_Coprocessor(list, "COP");
    KEPL_ASYM_CRYPTO_Load_Coprocessor(list, "COP");
    KEPL_SYM_CRYPTO_Load_Coprocessor(list, "COP");
    // Entered last, so if its configured type is already taken by another name, HFIX replaces that
    // name and its values.
    return Define_Coprocessor_Entry(list, "HFIX");
}

void Quit__Coprocessors(void) {}

// search_cop_in_chip calls this before it knows whether the type exists, so a request with an
// unknown type warns here, goes on with 5 bits and normally fails in the search.
int32_t get_cd_mask_n(int32_t ct)
{
    if (COP_Table_Entry *entry = Search_Global_Coprocessor_Table_by_CT(ct)) return entry->mask_bits;
    sim_warning(1, "get_cd_mask_n: Unknown CT: %d", ct);
    return 5;
}

// Callers cannot tell the fallback from a configured 16 except by the warning.
int32_t get_ct_buffer_length(int32_t ct)
{
    if (COP_Table_Entry *entry = Search_Global_Coprocessor_Table_by_CT(ct)) return entry->buffer_length;
    sim_warning(1, "get_ct_buffer_length: Unknown CT: %d", ct);
    return 16;
}

int32_t get_ct_data_stq_length(int32_t ct)
{
    if (COP_Table_Entry *entry = Search_Global_Coprocessor_Table_by_CT(ct)) return entry->data_stq_length;
    sim_warning(1, "get_ct_data_stq_length: Unknown CT: %d", ct);
    return 12;
}

// An unknown type counts as having no CDM register.
int32_t Has_CDM_Register(int32_t ct)
{
    if (COP_Table_Entry *entry = Search_Global_Coprocessor_Table_by_CT(ct)) return entry->has_cdm;
    sim_warning(1, "Has_CDM_Register: Unknown CT: %d", ct);
    return 0;
}

// The directive is 16 bits numbered big-endian: bits 0-1 the request kind, then the instance,
// then n function bits.
uint16_t cop_instance_mask(int32_t n)
{
    // Without function bits the instance takes the 14 bits below the request kind, 0x3FFF.
    if (n <= 0) return MakeMask16(2, 15);
    if (n >= 14) return 0;
    // For n = 5 this is bits 2 to 10, 0x3FE0, which meets the function mask 0x001F without
    // overlap.
    return MakeMask16(2, (uint32_t)(15 - n));
}

uint16_t cop_function_mask(int32_t n)
{
    if (n <= 0) return 0;
    // Stops the start bit from going negative for n above 16.
    if (n >= 16) return 0xFFFF;
    // For n = 5 this is bits 11 to 15, 0x001F. From n = 15 on the mask also covers request-kind
    // bits; 15 gives 0x7FFF.
    return MakeMask16((uint32_t)(16 - n), 15);
}
