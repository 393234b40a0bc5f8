// Typed configuration getters.
#include "processor/config/config_getters.h"

#include <cstdio>
#include <cstring>

#include "processor/config/property_lookup.h"
#include "processor/config/value_forms.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"
#include "runtime/config_key.h"
#include "runtime/message.h"
#include "runtime/property_list.h"

// ---- converters ----

namespace
{

// Returns 1 and stores the number, or returns 0 and leaves the result untouched, so callers can
// load a default first. A missing text is silent, while an unreadable one is reported with the
// key.
int convert_integer(const char *key, const char *text, uint64_t *result, const char *warning)
{
    if (!text) return 0;
    uint64_t value;
    if (!Config_Read_Integer(text, &value)) {
        Config_Bad_Text(warning, key, text, "a number (" CONFIG_NUMBER_FORMS ")");
        return 0;
    }
    *result = value;
    return 1;
}

// Ratios are ratios of the base domain of the machine being configured (the current machine).
time_domain *machine_base_domain(void)
{
    // Null while no machine is being configured; the frequency converters are handed that null as
    // it is.
    return currentMachine ? currentMachine->base_domain : nullptr;
}

} // namespace

// The Tick and Cycle variants below parse the same way; they differ in the number that opens the
// warning, which tells which kind of value was being read.
int convert_plist_int(const char *key, const char *text, uint64_t *result)
{
    return convert_integer(key, text, result, "1: property list %s has bad integer value %s");
}

int convert_plist_Tick(const char *key, const char *text, uint64_t *result)
{
    return convert_integer(key, text, result, "2: property list %s has bad integer value %s");
}

int convert_plist_Cycle(const char *key, const char *text, uint64_t *result)
{
    return convert_integer(key, text, result, "3: property list %s has bad integer value %s");
}

// Follows the integer converter's contract: the result changes just when the text parses.
int convert_plist_float(const char *key, const char *text, double *result)
{
    if (!text) return 0;
    double value;
    if (!Config_Read_Decimal(text, &value)) {
        Config_Bad_Text("property list %s has bad floating value %s", key, text,
                        "a decimal number (" CONFIG_DECIMAL_FORMS ")");
        return 0;
    }
    *result = value;
    return 1;
}

int convert_plist_PA(const char *key, const char *text, uint64_t *result)
{
    if (!text) return 0;
    uint64_t value;
    // Addresses go through Config_Read_Number, not the Config_Read_Integer used for counts and
    // times.
    if (!Config_Read_Number(text, &value)) {
        Config_Bad_Text("property list %s has bad physical address value %s", key, text,
                        "an address (" CONFIG_NUMBER_FORMS ")");
        return 0;
    }
    *result = value;
    return 1;
}

// ---- indexed getters ----

namespace
{

// The indices a lookup has passed through its dup redirects, innermost last.
struct Visited {
    // Each node lives in the stack frame of one lookup_indexed call and points to its caller's
    // node, so the chain needs no allocation and is valid just while the recursion runs.
    int32_t index;
    const Visited *outer;
    bool contains(int32_t n) const
    {
        for (const Visited *v = this; v; v = v->outer)
            if (v->index == n) return true;
        return false;
    }
};

// "a/b" of the parts given (a null part is left out with its slash).
KeyText joined(const char *a, const char *b)
{
    KeyText key;
    key.add(a);
    // The slash needs both parts: "core" and "size" give "core/size", while either one alone
    // stands without a slash.
    if (a && b) key.add("/");
    key.add(b);
    return key;
}

// Goes from the most specific key to the least. For prefix "core", index 3 and name "size" it
// tries "core/3/size", then follows "core/3/dup" to another index, then falls back to "core/size".
const char *lookup_indexed(PropertyList *list, const char *prefix, int32_t index, const char *name,
                           const Visited *outer)
{
    // Both keys of an index ("prefix/index/name", or "prefix/index" without a name, and
    // "prefix/index/dup") start with "prefix/index": where no key of the list does, neither is
    // looked up.
    KeyText under;
    // A negative index means no index at all: both indexed steps are skipped and the plain key is
    // looked up.
    if (index >= 0) {
        if (prefix) under.add(prefix).add("/");
        under.add(index);
    }
    // If the common start is too long to build, the prefix test cannot be used, and the keys are
    // tried one by one under their own length checks.
    if (index >= 0 && (!under.fits || PropertyList__Has_Key_Prefix(list, under.text))) {
        if (prefix) {
            KeyText key;
            key.add(prefix).add("/").add(index);
            if (name) key.add("/").add(name);
            // A key that does not fit is skipped, since a shortened one could name a different
            // setting.
            if (key.fits)
                if (const char *value = PropertyList__GetString(list, key.text)) return value;
        }
        KeyText key;
        if (prefix) key.add(prefix).add("/");
        key.add(index).add("/dup");
        const char *dup = key.fits ? PropertyList__GetString(list, key.text) : nullptr;
        uint64_t target = 0;
        const bool ok = Config_Read_Integer(dup, &target);
        // A redirect back to an index already on the way would never end: it finds nothing.
        Visited here{index, outer};
        // The chain already contains the current index, so a redirect to itself stops as well.
        // With 1 redirecting to 2 and 2 back to 1, the lookup at 2 finds 1 on the chain and falls
        // through to the plain key.
        if (ok && !here.contains((int32_t)target)) {
            if (const char *value = lookup_indexed(list, prefix, (int32_t)target, name, &here)) return value;
        }
    }
    // With neither part there is no plain key to build.
    if (!prefix && !name) return nullptr;
    KeyText key = joined(prefix, name);
    return key.fits ? PropertyList__GetString(list, key.text) : nullptr;
}

// The text of the indexed lookup and the composed name for messages.
struct Indexed {
    // Null when the lookup found nothing; the getters rely on this to keep their default and to
    // note the key as missing.
    const char *text;
    char label[256];
    Indexed(PropertyList *list, const char *prefix, int32_t index, const char *name)
    {
        // The value may come from an indexed or redirected key, but the label leaves the index
        // out: "core/3/size" is reported and noted as "core/size", so all units share one entry in
        // the listing.
        text = get_plist_string(list, prefix, index, name);
        KeyText key = joined(prefix, name);
        // The extra byte is the terminating zero, so label must be at least as large as the text a
        // KeyText can hold.
        memcpy(label, key.text, key.length + 1);
    }
};

// Every key a model reads, with what it takes and the default it has, noted on the list for the
// listings of the settings (PropertyList__Note_Read, which also notes a missing key's default).
void note(PropertyList *list, const Indexed &found, ConfigReadKind kind, const char *text,
          const IDNamePair *words = nullptr)
{
    // Without a list or a label there is nothing to note. The last argument is true when the key
    // was missing.
    if (list && found.label[0])
        PropertyList__Note_Read(list, found.label, kind, text, words, found.text == nullptr);
}

void note_int(PropertyList *list, const Indexed &found, uint64_t value)
{
    char text[32];
    // Small values are written in decimal and larger ones in hexadecimal: 1048575 stays "1048575",
    // while 1048576 becomes "0x100000".
    snprintf(text, sizeof text, value < 0x100000 ? "%lu" : "0x%lX", (unsigned long)value);
    note(list, found, CONFIG_READ_NUMBER, text);
}

// A size with the largest suffix of the base that divides it ("32K" for 32768 in powers of 1024).
void note_scaled(PropertyList *list, const Indexed &found, uint64_t base, uint64_t value)
{
    static const char suffixes[] = "KMGTP";
    int power = 0;
    // A base of 0 or 1 and a value of 0 are kept out, as they would divide by zero or gain a
    // meaningless suffix. In powers of 1024, 3145728 becomes "3M", while 1536 stays "1536" because
    // it does not divide evenly. The limit of 5 keeps the index inside suffixes.
    while (base > 1 && value != 0 && value % base == 0 && power < 5) {
        value /= base;
        power++;
    }
    char text[40];
    if (power)
        snprintf(text, sizeof text, "%lu%c", (unsigned long)value, suffixes[power - 1]);
    else
        snprintf(text, sizeof text, "%lu", (unsigned long)value);
    note(list, found, CONFIG_READ_SIZE, text);
}

} // namespace

const char *get_plist_string(PropertyList *list, const char *prefix, int32_t index, const char *name)
{
    // The search starts with no index visited.
    return lookup_indexed(list, prefix, index, name, nullptr);
}

uint64_t get_plist_int(PropertyList *list, const char *prefix, int32_t index, const char *name)
{
    return get_plist_int_wd(list, prefix, index, name, 0);
}

// The pattern of the getters with a default: look up, load the default, let the converter
// overwrite it, note the key. Missing and unreadable text both end in the default, but the
// unreadable one is also reported.
uint64_t get_plist_int_wd(PropertyList *list, const char *prefix, int32_t index, const char *name,
                          uint64_t default_value)
{
    Indexed found(list, prefix, index, name);
    uint64_t value = default_value;
    convert_plist_int(found.label, found.text, &value);
    // The default is noted, not the value in force, because the listing shows what applies when
    // the key is absent.
    note_int(list, found, default_value);
    return value;
}

uint64_t get_plist_scaled_int_wd(PropertyList *list, const char *prefix, int32_t index, const char *name,
                                 uint64_t base, uint64_t default_value)
{
    Indexed found(list, prefix, index, name);
    uint64_t value = default_value;
    // The base decides what a suffix multiplies by, and the same base is used to write the default
    // for the listing.
    convert_plist_scaled_int(found.label, found.text, base, &value);
    note_scaled(list, found, base, default_value);
    return value;
}

double get_plist_float_wd(PropertyList *list, const char *prefix, int32_t index, const char *name,
                          double default_value)
{
    Indexed found(list, prefix, index, name);
    double value = default_value;
    convert_plist_float(found.label, found.text, &value);
    char text[40];
    // The shortened form, six significant digits, goes to the listing alone; the returned default
    // keeps its full precision.
    snprintf(text, sizeof text, "%g", default_value);
    note(list, found, CONFIG_READ_FLOAT, text);
    return value;
}

int get_plist_frequency(PropertyList *list, const char *prefix, int32_t index, const char *name,
                        FreqSpec *spec)
{
    Indexed found(list, prefix, index, name);
    // There is no default to show, so null is noted, and the caller must test the return value
    // before using spec.
    note(list, found, CONFIG_READ_FREQUENCY, nullptr);
    return convert_plist_frequency(machine_base_domain(), found.label, found.text, spec);
}

const char *get_plist_frequency_text(PropertyList *list, const char *prefix, int32_t index, const char *name,
                                     const char *fallback)
{
    Indexed found(list, prefix, index, name);
    note(list, found, CONFIG_READ_FREQUENCY, fallback);
    // The text is returned without being parsed, so an unreadable frequency first shows up when
    // the caller converts it.
    return found.text ? found.text : fallback;
}

int get_plist_frequency_wd(PropertyList *list, const char *prefix, int32_t index, const char *name,
                           FreqSpec *spec, const char *default_text)
{
    Indexed found(list, prefix, index, name);
    note(list, found, CONFIG_READ_FREQUENCY, default_text);
    // The default text is converted when the key is missing and also when its own text is refused.
    // A return of 0 therefore means that the default did not convert either.
    if (convert_plist_frequency(machine_base_domain(), found.label, found.text, spec)) return 1;
    return convert_plist_frequency(machine_base_domain(), name ? name : prefix, default_text, spec);
}

int32_t get_plist_enum(PropertyList *list, const char *prefix, int32_t index, const char *name,
                       const IDNamePair *table)
{
    return get_plist_enum_wd(list, prefix, index, name, table, 0);
}

int32_t get_plist_enum_wd(PropertyList *list, const char *prefix, int32_t index, const char *name,
                          const IDNamePair *table, int32_t default_value)
{
    Indexed found(list, prefix, index, name);
    int32_t value = default_value;
    convert_plist_name2id(found.label, found.text, table, &value);
    const char *default_name = "";
    // Finds the word for the default's number, for the listing. The table ends at a row with a
    // null name; when several rows share the number the first one names it, and with no match the
    // name stays empty.
    for (const IDNamePair *row = table; row && row->name; row++)
        if (row->id == default_value) {
            default_name = row->name;
            break;
        }
    note(list, found, CONFIG_READ_WORDS, default_name, table);
    return value;
}

int get_plist_boolean(PropertyList *list, const char *prefix, int32_t index, const char *name)
{
    return get_plist_bit_wd(list, prefix, index, name, 0);
}

int get_plist_bit(PropertyList *list, const char *prefix, int32_t index, const char *name)
{
    return get_plist_bit_wd(list, prefix, index, name, 0);
}

int get_plist_bit_wd(PropertyList *list, const char *prefix, int32_t index, const char *name,
                     int default_value)
{
    Indexed found(list, prefix, index, name);
    // Any nonzero default counts as 1, and the return below does the same for the converted flag,
    // so callers get exactly 0 or 1.
    int flag = default_value ? 1 : 0;
    convert_plist_boolean(found.label, found.text, &flag);
    note(list, found, CONFIG_READ_FLAG, default_value ? "TRUE" : "FALSE");
    return flag ? 1 : 0;
}

const char *ROM_file_name(PropertyList *list, const char *prefix, int32_t index)
{
    // Each name goes through the complete indexed lookup before the next is tried, so an unindexed
    // "ROM/file_name" wins over an indexed "ROM_file".
    if (const char *name = get_plist_string(list, prefix, index, "ROM/file_name")) return name;
    return get_plist_string(list, prefix, index, "ROM_file");
}

// ---- plain-key getters ----

double get_plist_float(PropertyList *list, const char *key)
{
    double value = 0.0;
    const char *text = PropertyList__GetString(list, key);
    // The plain-key getters look up the key exactly as given, without index, redirect or fallback,
    // and give zero for a missing or unreadable value.
    Config_Note_Plain_Read(list, key, text, CONFIG_READ_FLOAT);
    convert_plist_float(key, text, &value);
    return value;
}

uint64_t PropertyList__GetUint64(PropertyList *list, const char *key)
{
    uint64_t value = 0;
    const char *text = PropertyList__GetString(list, key);
    Config_Note_Plain_Read(list, key, text, CONFIG_READ_NUMBER);
    convert_plist_int(key, text, &value);
    return value;
}

uint64_t Default_PVR_Value(ProcessorState *, PropertyList *list)
{
    // The processor argument plays no part: the value comes from the list alone, and is 0 when the
    // key is missing.
    return PropertyList__GetUint64(list, "processor/initial/PVR");
}

int PropertyList__GetU64Pair(PropertyList *list, const char *key1, uint64_t *value1, const char *key2,
                             uint64_t *value2)
{
    const char *text1 = PropertyList__GetString(list, key1);
    const char *text2 = PropertyList__GetString(list, key2);
    // Both outputs are cleared before the first conversion. If the first text is bad, the second
    // is not converted and both stay 0; if just the second is bad, value1 is already set although
    // the result is 0.
    if (text1 && text2) {
        *value1 = 0;
        *value2 = 0;
        return convert_plist_int(key1, text1, value1) && convert_plist_int(key2, text2, value2);
    }
    // One key without its partner is a mistake worth a warning, while neither key is a normal
    // absence. In both cases the outputs are untouched.
    if (text1 || text2)
        sim_warning(2, "Need both %s (%s) and %s (%s)", key1, text1 ? text1 : "(null)", key2,
                    text2 ? text2 : "(null)");
    return 0;
}

// ---- chip and processor getters ----

uint64_t get_mcm_plist_int(MCM *chip, PropertyList *list, const char *key)
{
    uint64_t value = 0;
    // Missing or unreadable text leaves the 0 loaded above.
    convert_plist_int(key, get_mcm_plist_string(chip, list, key), &value);
    return value;
}

int32_t get_mcm_plist_int_wd(MCM *chip, PropertyList *list, const char *key, int32_t default_value)
{
    int32_t value = default_value;
    // The return code can be ignored, because a failed read leaves the default in value.
    get_mcm_plist_int_rc(chip, list, key, &value);
    return value;
}

int get_mcm_plist_int_rc(MCM *chip, PropertyList *list, const char *key, int32_t *value)
{
    // The number is parsed in 64 bits and then cut to the low 32, so a text of 0xFFFFFFFF arrives
    // as -1.
    uint64_t wide = 0;
    if (!convert_plist_int(key, get_mcm_plist_string(chip, list, key), &wide)) return 0;
    *value = (int32_t)wide;
    return 1;
}

int get_conditional_mcm_property_int_rc(MCM *chip, PropertyList *list, const char *key, int32_t *value)
{
    return get_mcm_plist_int_rc(chip, list, key, value);
}

int get_conditional_mcm_property_uint64_t_rc(MCM *chip, PropertyList *list, const char *key, uint64_t *value)
{
    // Stores the full 64 bits, unlike the int form above, which narrows.
    return convert_plist_int(key, get_mcm_plist_string(chip, list, key), value);
}

int get_conditional_mcm_property_Cycle_rc(MCM *chip, PropertyList *list, const char *key, uint64_t *value)
{
    return convert_plist_Cycle(key, get_mcm_plist_string(chip, list, key), value);
}

int get_conditional_mcm_property_Tick_rc(MCM *chip, PropertyList *list, const char *key, uint64_t *value)
{
    return convert_plist_Tick(key, get_mcm_plist_string(chip, list, key), value);
}

int get_mcm_plist_float_rc(MCM *chip, PropertyList *list, const char *key, double *value)
{
    return convert_plist_float(key, get_mcm_plist_string(chip, list, key), value);
}

uint64_t get_cpu_plist_int(ProcessorState *core, PropertyList *list, const char *key)
{
    uint64_t value = 0;
    convert_plist_int(key, get_cpu_plist_string(core, list, key), &value);
    return value;
}

// ---- units sharing a configuration ----

int copy_configuration_data_from_another_unit(void **units, PropertyList *list, const char *prefix, int32_t n)
{
    // Returns 1 when the slot now shares another unit's configuration and 0 when the caller has to
    // read the unit's own keys. Units must be handled in ascending order, since units[d] has to be
    // filled before it is copied.
    if (n >= 0 && get_plist_string(list, prefix, n, "dup")) {
        // An unreadable number is reported and comes back as 0, so a unit above 0 then shares unit
        // 0.
        uint64_t d = get_plist_int(list, prefix, n, "dup");
        if (d > (uint64_t)n) {
            // A later unit is not read yet: the unit reads its own keys, and the machine is refused.
            char key[256];
            snprintf(key, sizeof key, "%s/%d/dup", prefix ? prefix : "", n);
            Config_Bad_Value("Cannot dup a later config", key, get_plist_string(list, prefix, n, "dup"),
                             "the number of an earlier unit");
            return 0;
        }
        // A unit that names itself has nothing to copy and reads its own keys.
        if (d == (uint64_t)n) return 0;
        // The pointer is copied, not the configuration, so both slots refer to the same object and
        // a change made through one shows in the other.
        units[n] = units[d];
        return 1;
    }
    char key[256];
    int length;
    if (!prefix)
        length = snprintf(key, sizeof key, "configured");
    else if (n < 0)
        length = snprintf(key, sizeof key, "%s/configured", prefix);
    else
        length = snprintf(key, sizeof key, "%s/%d/configured", prefix, n);
    // A cut-off key is not looked up. Only the presence of the key counts, so even a text of
    // "FALSE" marks the unit as configured.
    bool configured = length >= 0 && (size_t)length < sizeof key && PropertyList__GetString(list, key);
    // Unit 0 has no earlier unit to fall back on, and a negative n has no slot, so both read their
    // own keys. With n = 2 and no "configured" key, the unit shares unit 0.
    if (configured || n < 1) return 0;
    units[n] = units[0];
    return 1;
}
