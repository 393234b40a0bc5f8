// The core model's configuration: defaults, reading, fix, print, chicken switch and release.
#include "core/core_config.h"
#include "core/bpred_stats.h"
#include "core/core_config_rules.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <strings.h>
#include <vector>

#include "decode/instr_tables.h"
#include "processor/config/config_getters.h"
#include "processor/config/property_lookup.h"
#include "processor/config/value_forms.h"
#include "processor/prints/trace_text.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/stat_print.h"

// Builds a CCoreConfig record for each core from the property list and turns it into the form the
// model runs on. CycleCore_create_default_property_list fills in defaults, CycleCore_config_init
// reads records in cycles, CycleCore_config_refusal can test them and return the reason, and
// CycleCore_config_fix derives the rest and scales delays to clock ticks. The order matters: the
// fix panics on what the check refuses, and the fixed flag stops a second scaling. A core can
// share another core's record through ccoreGlobalConfig, so checking, fixing and freeing go by the
// owner. Printing needs fixed records and divides ticks back into cycles.
CCoreGlobalConfig ccoreGlobalConfig;
// Recomputed by CycleCore_config_init as the opposite of the "core/configured" switch, so one
// value holds for all cores of the machine.
int force_instr_crack;

// Store data per unit type: FPU SDF, FXU/LSU/BRU/CRU SDI, VMU SDV (SDF without "configured").
uint8_t futype2stdtype[CORE_NUM_FU_TYPES] = {OPTYPE_SDF, OPTYPE_SDI, OPTYPE_SDI,
                                             OPTYPE_SDI, OPTYPE_SDI, OPTYPE_SDV};
// Instruction type per operation type: 0 fixed point, 1 load, 2 store, 3 floating point and
// vector, 4 branch. VMS and VMC count as fixed point unless the section is not "configured".
uint8_t opType2InstType[CORE_NUM_OP_TYPES] = {0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 4, 0,
                                              2, 0, 0, 0, 3, 3, 3, 2, 2, 2, 1, 1};

// The names become part of the property keys ("<name>_flush_start", "<name>_flush_delay"), so
// renaming one changes the key a user has to set. Ids start at 1, as do the loops over flush
// types, and the null name ends the table.
const IDNamePair ipFlushTypeSName[] = {
    {1, "BR"},      {2, "NPC"},    {3, "SO"},     {4, "FPSCR"},  {5, "intr"},   {6, "ORDER"},  {7, "LHL"},
    {8, "LHS"},     {9, "SHL"},    {10, "SRZ"},   {11, "ALIGN"}, {12, "UCODE"}, {13, "RETRY"}, {14, "DSPTCH"},
    {15, "XFAULT"}, {16, "XMISS"}, {17, "CMISS"}, {18, "WAW"},   {19, "QUARN"}, {20, "TM"},    {0, nullptr},
};

// The id is also the bit number in reject_track_mask: turning on "track_reject_LMQ_FULL" sets 1u
// << 12, which is 0x1000. Ids therefore have to stay below 32. The closing row repeats id 0, so a
// scan must stop on the null name and not on the id.
const IDNamePair mmuRejectTypeName[] = {
    {0, "LHS_DATA_NOT_READY"},
    {1, "LHS_PA_NOT_CONTAIN"},
    {2, "LHS_PARTIAL_EA_CMP"},
    {3, "LHS_OTHER"},
    {4, "LHR"},
    {5, "XMISS"},
    {6, "ORDER"},
    {7, "ATOMIC_LARX_WAITS_ON_LARX"},
    {8, "ATOMIC_LOAD_HIT_STCX"},
    {9, "ATOMIC"},
    {10, "CDF"},
    {11, "CSET"},
    {12, "LMQ_FULL"},
    {13, "LMQ_THREAD_FULL"},
    {14, "LMQ_SAME_CYCLE"},
    {15, "LMQ_NO_ROOM"},
    {16, "LMQ_INVALIDATED"},
    {17, "LMQ_WRITE_COLL"},
    {18, "LMQ_ON_LARX"},
    {19, "L1TAG"},
    {20, "ETAG"},
    {21, "NCU_BUSY"},
    {22, "CIU_BUSY"},
    {23, "BUS_BUSY"},
    {24, "PREF"},
    {25, "FRWRD"},
    {26, "FLUSH"},
    {27, "INV_EA"},
    {28, "SETP"},
    {29, "UNUSED"},
    {0, nullptr},
};

namespace
{

// A kind of 1 keeps the flag out of the property reading: it starts at 0 whatever def says, and
// other code sets it. A null line leaves the flag out of the printed configuration.
struct FlagRow {
    const char *key;
    uint8_t def;
    const char *line;
    int kind;
};
#define CORE_FLAG_ROW(key, def, line, kind) {#key, def, line, kind},
// The rows are indexed by the CF_ constants, so CORE_FLAGS must list the flags in the order of
// that enumeration. The key text is the macro argument turned into a string, which ties a flag's
// name to the property a user writes.
const FlagRow FLAG_ROWS[CF_COUNT] = {CORE_FLAGS(CORE_FLAG_ROW)};
#undef CORE_FLAG_ROW

// The line is a print format that receives one int, the value held in the configuration (see
// print_count).
struct CountRow {
    const char *key;
    uint32_t def;
    const char *line;
};
#define CORE_COUNT_ROW(key, def, line) {#key, def, line},
// Indexed by the CC_ constants. Besides reading and printing, the def column serves
// follow_thread_count and default_gcts as the value to use when the thread-count table gives none.
const CountRow COUNT_ROWS[CC_COUNT] = {CORE_COUNTS(CORE_COUNT_ROW)};
#undef CORE_COUNT_ROW

// A kind of 1 hides the delay from the print. A null line does not: the row is then printed with
// its key padded to 20 characters. The line's format must take a long, since the value passes
// through cycles().
struct DelayRow {
    const char *key;
    uint64_t def;
    const char *line;
    int kind;
};
#define CORE_DELAY_ROW(key, def, line, kind) {#key, def, line, kind},
// Indexed by the CD_ constants. The def values are in cycles, because they go into the record
// before fix_one multiplies the delays by the clock's ticks.
const DelayRow DELAY_ROWS[CD_COUNT] = {CORE_DELAYS(CORE_DELAY_ROW)};
#undef CORE_DELAY_ROW

// ---- the default property list ----

struct LaneDefault {
    // Joined with the lane number into a key prefix, so "fpu0" and lane 3 give "fpu0_lane3_ops"
    // and its companions.
    const char *unit; // with its number
    int lane;
    const char *ops;
    int is, rf, ex, wb;
    bool reuse;
    // May be negative. The FPU rows hold one minus the ex value (ex 6 gives -5, ex 2 gives -1, ex
    // 1 gives 0), so the field and the code that scales it have to stay signed.
    int reuse_delay;
};

// The rows must agree with the lane counts that CycleCore_create_default_property_list writes:
// five lanes for fpu0, four for fpu1 and one for each other unit, 15 in all. A lane counted there
// without a row here would have no operations and fall back to one stage each. FDIV and FSQRT,
// marked with '!' in lane 0 of both FPUs, have lane 1 to themselves.
const LaneDefault LANE_DEFAULTS[] = {
    {"fpu0", 0, "FP|VMF|!FDIV|!FSQRT", 2, 2, 6, 2, true, -5},
    {"fpu0", 1, "FDIV|FSQRT", 2, 2, 6, 2, true, -5},
    {"fpu0", 2, "VMC", 2, 2, 6, 2, true, -5},
    {"fpu0", 3, "SDF", 2, 2, 1, 2, true, 0},
    {"fpu0", 4, "VMS", 2, 2, 1, 2, true, 0},
    {"fpu1", 0, "FP|VMF|!VSP|!FDIV|!FSQRT", 2, 2, 6, 2, true, -5},
    {"fpu1", 1, "FDIV|FSQRT", 2, 2, 6, 2, true, -5},
    {"fpu1", 2, "SDF|SDV", 2, 2, 2, 2, true, -1},
    {"fpu1", 3, "VPM", 2, 2, 2, 2, true, -1},
    {"fxu0", 0, "INT|SDI", 1, 1, 1, 1, true, 3},
    {"fxu1", 0, "INT|SDI", 1, 1, 1, 1, true, 3},
    {"lsu0", 0, "LD|ST", 1, 1, 2, 3, true, 4},
    {"lsu1", 0, "LD|ST", 1, 1, 2, 3, true, 4},
    {"bru0", 0, "BR", 1, 1, 1, 1, false, 2},
    {"cru0", 0, "CR", 1, 1, 1, 1, false, 2},
};

// The ports value says how many entries of port[] are used; the null entries beyond it are not
// passed on to the property list.
struct QueueDefault {
    int size, ports, stages;
    const char *port[3];
};
// The eight ports name eight different units once each, so a unit is fed by one queue. Queues 0
// and 1 have equal sizes, which lets uniq_has_two_halves survive fix_one.
const QueueDefault QUEUE_DEFAULTS[] = {
    {24, 3, 3, {"FPU0", "FXU0", "LSU0"}},
    {24, 3, 3, {"FPU1", "FXU1", "LSU1"}},
    {12, 1, 0, {"BRU0", nullptr, nullptr}},
    {8, 1, 0, {"CRU0", nullptr, nullptr}},
};

// Producer (rows) to consumer (columns) delays, in fuTypeName order.
const int PAIR_DEFAULTS[CORE_NUM_FU_TYPES][CORE_NUM_FU_TYPES] = {
    {0, 2, 2, 1, 2, 1}, {2, 1, 1, 1, 2, 2}, {3, 0, 0, 0, 0, 3},
    {2, 2, 2, 2, 2, 2}, {3, 4, 3, 2, 2, 3}, {1, 2, 2, 1, 2, 1},
};

// Per thread count (1, 2, 4, 8, other): -1 leaves the key out. Eight threads share four threads'
// mappers two to a pool group, so their rename pools are twice the four-thread core's (the same
// registers a thread): the four-thread pools would not even hold the eight threads' initial
// mappings.
struct ThreadDefaults {
    int ierats, derats;
    int lrstack_size, eat_size, num_gcts, completion_slots, gpr_mappers, fpr_mappers;
    int gpr_phy, vmr_phy, ifb_entries;
    int cr_phy, xer_phy, br_phy;
};
// The row is picked by thread_defaults, and the last one serves thread counts without a row of
// their own. Example: with one thread num_gcts is -1, so the key stays out of the list and the
// built-in default of COUNT_ROWS applies, while four threads get 4.
const ThreadDefaults THREAD_DEFAULTS[5] = {
    {1, 1, 15, 14, -1, -1, -1, 1, 112, 144, -1, -1, -1, -1},
    {2, 2, 7, 14, 2, 2, 1, 2, 224, 288, -1, -1, -1, -1},
    {2, 2, 7, 7, 4, 2, 2, 2, 224, 344, 5, -1, -1, -1},
    {2, 2, 7, 7, 4, 2, 2, 2, 448, 688, 5, 112, 80, 48},
    {2, 2, 7, 7, 4, 2, 2, 2, 224, 344, 5, -1, -1, -1},
};

// Turns the thread count into a row number: 1, 2, 4 and 8 give rows 0 to 3, and other counts such
// as 3 or 16 give row 4, whose values equal those of the four-thread row.
const ThreadDefaults &thread_defaults(uint64_t threads)
{
    return THREAD_DEFAULTS[threads == 1 ? 0 : threads == 2 ? 1 : threads == 4 ? 2 : threads == 8 ? 3 : 4];
}

// Gives the same number follow_thread_count stores when the key still holds a default.
// CCoreConfig_check uses it to tell whether num_gcts would move along with another thread count.
uint32_t default_gcts(uint64_t threads)
{
    const int n = thread_defaults(threads).num_gcts;
    return n >= 0 ? (uint32_t)n : COUNT_ROWS[CC_num_gcts].def;
}

// The whole default list is written through this call, which enters values as defaults and not as
// user settings. holds_list_default depends on that difference, which it reads from the entry's
// visible flag.
void add(PropertyList *plist, const char *section, const char *key, const char *value)
{
    PropertyList__AddDefaultString(plist, section, key, value, nullptr);
}

// The list stores text, so the number is printed first. 32 bytes hold the longest 64-bit value, 20
// characters with its sign, and the terminator.
void add_int(PropertyList *plist, const char *section, const char *key, int64_t value)
{
    char text[32];
    snprintf(text, sizeof text, "%ld", (long)value);
    add(plist, section, key, text);
}

// ---- reading ----

uint64_t key_int(PropertyList *plist, uint32_t core, const char *key, uint64_t def)
{
    // The result is unsigned. Callers with a signed field, such as a lane's reuse_delay, cast it
    // back to int64_t so that a negative setting keeps its sign.
    return get_plist_int_wd(plist, "core", (int32_t)core, key, def);
}

int key_bit(PropertyList *plist, uint32_t core, const char *key, int def)
{
    return get_plist_bit_wd(plist, "core", (int32_t)core, key, def);
}

// May return null when the list holds no such key, so callers test the pointer before they use the
// text.
const char *key_str(PropertyList *plist, uint32_t core, const char *key)
{
    return get_plist_string(plist, "core", (int32_t)core, key);
}

// The default list derives some keys from the thread count it saw when it was made; a later change
// of the thread count would leave them unfit (four completion tables for two threads is a fatal
// configuration, a one-thread core keeps the short return stack of the shared core). Keys that
// still hold the list's hidden default follow the core's real count.
#define BPRED_BUILTIN(field, key, def) constexpr uint32_t BUILTIN_##field = def;
// Generates a BUILTIN_ constant for each branch predictor integer. follow_thread_count needs the
// one for lrstack_size, because that field lives in the bpred part and has no row in COUNT_ROWS.
BPRED_INTS(BPRED_BUILTIN)
#undef BPRED_BUILTIN

// Whether SECTION/KEY of a unit holds a default: the default list's hidden value or none at all
// (the list leaves some keys out for some thread counts), neither the unit's own key nor a value
// the user set.
bool holds_list_default(PropertyList *plist, const char *section, uint32_t unit, const char *name)
{
    // Two lookups in order: a key for this unit alone, such as "core/3/num_gcts", settles the
    // matter at once, since such a key is a deliberate choice. After that the common key
    // "core/num_gcts" is examined, where a missing entry counts as a default just like a hidden
    // one.
    char key[96];
    snprintf(key, sizeof key, "%s/%u/%s", section, unit, name);
    if (PropertyList__FindEntry(plist, key)) return false;
    snprintf(key, sizeof key, "%s/%s", section, name);
    ConfigEntry *entry = PropertyList__FindEntry(plist, key);
    return !entry || !entry->visible;
}

// The default list derives some keys from the thread count it saw when it was made; a later change
// of the thread count would leave them unfit (four completion tables for two threads is a fatal
// configuration, a one-thread core keeps the short return stack of the shared core). Keys that
// still hold the list's hidden default follow the core's real count.
void follow_thread_count(CCoreConfig *config, PropertyList *plist, uint32_t core)
{
    // Uses the count stored in the record, which was read for this very core, and not the count
    // the default list was built with.
    const ThreadDefaults &row = thread_defaults(config->threads);
    // Bundles what the loop needs for one count: key name, address of the field, value from the
    // thread-count row and built-in default. The field's address is taken so that the loop can
    // write straight into the record.
    auto count = [&](CoreCountIndex index, int value) {
        return std::make_tuple(COUNT_ROWS[index].key, &config->count[index], value, COUNT_ROWS[index].def);
    };
    const std::tuple<const char *, uint32_t *, int, uint32_t> keys[] = {
        {"lrstack_size", &config->bpred.lrstack_size, row.lrstack_size, BUILTIN_lrstack_size},
        count(CC_eat_size, row.eat_size),
        count(CC_num_gcts, row.num_gcts),
        count(CC_completion_slots, row.completion_slots),
        count(CC_gpr_mappers, row.gpr_mappers),
        count(CC_fpr_mappers, row.fpr_mappers),
        count(CC_num_gpr_phy_regs, row.gpr_phy),
        count(CC_num_vmr_phy_regs, row.vmr_phy),
        count(CC_ifb_entries, row.ifb_entries),
        count(CC_num_cr_phy_regs, row.cr_phy),
        count(CC_num_xer_phy_regs, row.xer_phy),
        count(CC_num_br_phy_regs, row.br_phy)};
    // A key the user set is left alone even when it does not fit the thread count;
    // CCoreConfig_check then refuses it. Example: a list made for four threads holds num_gcts 4,
    // and a core that turns out to have two threads gets 2 here.
    for (const auto &[name, field, value, builtin] : keys)
        if (holds_list_default(plist, "core", core, name)) {
            *field = value >= 0 ? (uint32_t)value : builtin;
            // Reports the replaced value back to the list, so that the list's note of the default
            // agrees with the value the record holds.
            PropertyList__Note_Model_Default(plist, (std::string("core/") + name).c_str(),
                                             std::to_string(*field).c_str());
        }
}

// A parser's refusal text, FORMAT with one %s, with the value shown as refusals show values
// (control characters escaped, a long value by its start and length).
std::string bad_string_lead(const char *format, const char *text)
{
    const std::string shown = Config_Text_Shown(text);
    // Format length plus text length is more than enough, since the "%s" itself is replaced.
    // snprintf may write its terminator at index size(), which a std::string keeps for that
    // purpose, and the string is then cut to the length snprintf returned.
    std::string lead(strlen(format) + shown.size(), '\0');
    lead.resize((size_t)snprintf(lead.data(), lead.size() + 1, format, shown.c_str()));
    return lead;
}

// An operation-set key: its set (0 when the list holds none), or 0 after an error naming the key,
// which refuses the machine.
uint32_t ops_key(PropertyList *plist, uint32_t core, const char *key)
{
    const char *text = key_str(plist, core, key);
    const std::string label = std::string("core/") + key;
    if (!text) return 0;
    char why[96];
    // The text is checked before it is parsed, so a malformed one is reported with the key, the
    // reason and the accepted form. Returning 0 afterwards lets the reading go on.
    if (CycleCore_check_ops_spec(text, why, sizeof why)) return CycleCore_parse_ops_spec(text);
    const std::string lead =
        bad_string_lead("CycleCore_parse_ops_spec: bad string %s.", text) + " (" + why + ")";
    Config_Bad_Value(lead.c_str(), label.c_str(), text, CycleCore_ops_spec_takes);
    return 0;
}

// Takes a unit number, despite the name, and gives the unit's position among the units of its
// type. If the FXUs start at unit 2, unit 3 gives 1. It needs fu_first and the unit's type filled
// in beforehand.
int32_t lane_number_in_type(const CCoreConfig *config, uint32_t unit)
{
    return (int32_t)(unit - config->fu_first[config->fu_config[unit].type]);
}

// The units of one issue port: "FPU0|FXU1" → unit numbers.
void parse_fu_spec(CCoreConfig *config, const char *text, uint32_t queue, uint32_t port, IQPortConfig *result)
{
    // Starts from an empty port, and the bad() helper empties it again. A refused list therefore
    // leaves no units behind, even when its first names were good.
    result->n_units = 0;
    // A list that names no unit of the core is the user's: the machine is refused by its key.
    // A unit past its type's count names the count's key too ("core/num_fpus 1").
    int past_type = -1;
    // Reports the problem under the port's own key and chooses the wording by cause: too many
    // units, a unit beyond its type's count, an empty list, or a name that cannot be read. The
    // caller carries on after this call.
    auto bad = [&](bool too_many = false) {
        char key[64];
        snprintf(key, sizeof key, "core/iq%u_port%u_fus", queue, port);
        std::string lead;
        if (too_many) {
            char line[96];
            // The count is the units already stored plus the one that did not fit, so a list of
            // eight names is reported as 8.
            snprintf(line, sizeof line, "Too many FUs-%d of IQ-%d-%d", (int)result->n_units + 1, (int)queue,
                     (int)port);
            lead = line;
        } else {
            // With the count's key when a unit lies past its type's count.
            lead = bad_string_lead("CycleCore_parse_fu_spec: bad string %s.", text);
            // Set just before the call when the name was valid but its number was too high. The
            // message then quotes the count's own key, which may be the setting that has to
            // change.
            if (past_type >= 0) {
                std::string unit = ID2Name(fuTypeName, past_type);
                for (char &c : unit)
                    c = (char)tolower((unsigned char)c);
                lead += " (the core has core/num_" + unit + "s " +
                        std::to_string(config->fu_count[past_type]) + ")";
            } else if (!text || !*text) {
                // A port the queue's port count adds names no units.
                lead += " (core/iq" + std::to_string(queue) + "_ports " +
                        std::to_string(config->iq_config ? config->iq_config[queue].ports : port + 1) +
                        " of a queue of core/num_iqs " + std::to_string(config->count[CC_num_iqs]) +
                        ": each port names its units)";
            }
        }
        Config_Bad_Value(
            lead.c_str(), key, text ? text : "",
            "a list such as FXU0|LSU1 of the core's units (within num_fxus, num_lsus, ...) and at most "
            "7 of them");
        result->n_units = 0;
    };
    if (!text || !*text || strlen(text) > 128) return bad();
    const char *start = text;
    for (;;) {
        const char *bar = strchr(start, '|');
        size_t length = bar ? (size_t)(bar - start) : strlen(start);
        int type = -1;
        // Compares three letters and ignores case, so "fxu1" and "FXU1" mean the same unit. The
        // length test comes first because a shorter piece could otherwise match across the '|'
        // that ends it.
        for (const IDNamePair *row = fuTypeName; row->name && length >= 3; row++)
            if (strncasecmp(row->name, start, 3) == 0) type = row->id;
        if (type < 0) return bad();
        char digits[16];
        size_t n = length - 3;
        // Rejects a bare type name such as "FXU" and a number too long for the digits buffer,
        // before the memcpy that relies on the limit.
        if (n == 0 || n >= sizeof digits) return bad();
        memcpy(digits, start + 3, n);
        digits[n] = 0;
        for (size_t i = 0; i < n; i++)
            if (digits[i] < '0' || digits[i] > '9') return bad();
        uint32_t number = (uint32_t)strtoul(digits, nullptr, 10);
        // Numbers count from 0 within the type: with two FXUs, FXU1 is accepted and FXU2 is not.
        if (number >= config->fu_count[type]) {
            past_type = type;
            return bad();
        }
        // A side effect on the whole core: one LSU in a port's list is enough to turn lsu_agen on.
        if (type == FU_LSU) config->flag[CF_lsu_agen] = 1;
        if (result->n_units >= CORE_MAX_PORT_UNITS) return bad(true);
        // Stores the number across all types, which indexes fu_config directly. With the FXUs
        // starting at 2, FXU1 becomes 3.
        result->units[result->n_units++] = (uint8_t)(config->fu_first[type] + number);
        if (!bar) break;
        start = bar + 1;
    }
}

// Lays units and lanes out in two flat arrays. The first pass numbers the units by type, the
// second counts lanes and gives each unit its first one, and the third reads the lane settings.
// Finally it derives the lookup values for operations and for the LSU lanes. The passes cannot be
// merged, because each array's size is known only after the preceding pass.
void read_units(CCoreConfig *config, PropertyList *plist, uint32_t core)
{
    static const CoreCountIndex unit_keys[CORE_NUM_FU_TYPES] = {CC_num_fpus, CC_num_fxus, CC_num_lsus,
                                                                CC_num_brus, CC_num_crus, CC_num_vmus};
    if (config->count[CC_num_fxus] == 0) sim_panic("There must be at least one FXUs");
    uint32_t n_units = 0;
    for (int t = 0; t < CORE_NUM_FU_TYPES; t++) {
        // A running sum: with 2 FPUs, 2 FXUs, 2 LSUs, 1 BRU, 1 CRU and no VMU the first numbers
        // are 0, 2, 4, 6, 7 and 8, and n_units ends at 8. A type without units has a first number
        // but must not be indexed through it.
        config->fu_first[t] = (uint16_t)n_units;
        config->fu_count[t] = (uint16_t)config->count[unit_keys[t]];
        n_units += config->fu_count[t];
    }
    config->n_units = (uint16_t)n_units;
    // At least one element is allocated, so a zero count does not lead to an allocation of size
    // zero. The same pattern is used for the other arrays of the record.
    config->fu_config = QUARN_ZALLOC(n_units ? n_units : 1, FUConfig);
    uint32_t n_lanes = 0;
    char key[96];
    for (int t = 0; t < CORE_NUM_FU_TYPES; t++)
        for (uint32_t n = 0; n < config->fu_count[t]; n++) {
            FUConfig *unit = &config->fu_config[config->fu_first[t] + n];
            unit->type = (uint8_t)t;
            unit->number_in_type = (uint8_t)n;
            snprintf(key, sizeof key, "%s%u_lanes", ID2Name(fuTypeName, t), n);
            unit->lanes = (uint16_t)key_int(plist, core, key, 1);
            // Lanes are numbered through the whole core. With the default counts fpu0 has lanes 0
            // to 4, fpu1 has 5 to 8, and the six single-lane units have 9 to 14.
            unit->first_lane = (uint16_t)n_lanes;
            n_lanes += unit->lanes;
        }
    config->n_lanes = (uint16_t)n_lanes;
    config->lane_config = QUARN_ZALLOC(n_lanes ? n_lanes : 1, LaneConfig);
    for (uint32_t u = 0; u < n_units; u++) {
        FUConfig *unit = &config->fu_config[u];
        for (uint32_t l = 0; l < unit->lanes; l++) {
            LaneConfig *lane = &config->lane_config[unit->first_lane + l];
            char prefix[48];
            snprintf(prefix, sizeof prefix, "%s%d_lane%u_", ID2Name(fuTypeName, unit->type),
                     lane_number_in_type(config, u), l);
            // Each call rewrites the shared key buffer and returns it, so a returned name has to
            // be used before the next call. The calls below pass it straight to the reader.
            auto lane_key = [&](const char *suffix) {
                snprintf(key, sizeof key, "%s%s", prefix, suffix);
                return key;
            };
            lane->ops = ops_key(plist, core, lane_key("ops"));
            lane->is = (int64_t)key_int(plist, core, lane_key("is_stages"), 1);
            lane->rf = (int64_t)key_int(plist, core, lane_key("rf_stages"), 1);
            lane->ex = (int64_t)key_int(plist, core, lane_key("ex_stages"), 1);
            lane->wb = (int64_t)key_int(plist, core, lane_key("wb_stages"), 1);
            // A lane keeps at least one wb stage, so an explicit 0 is raised to 1 with a warning.
            // This has to come before total is computed below.
            if (lane->wb == 0) {
                sim_warning(2, "No WB stages for %s.", prefix);
                lane->wb = 1;
            }
            lane->reuse_at_wb = key_bit(plist, core, lane_key("iq_reuse_at_wb"), 0);
            lane->reuse_delay = (int64_t)key_int(plist, core, lane_key("iq_reuse_delay"), 1);
            // Example with the default lane 0 of fpu0, whose values are 2, 2, 6 and 2: start
            // becomes 2 + 2 + 1 = 5 and total becomes 12. Both are in cycles until fix_one scales
            // them.
            lane->start = lane->is + lane->rf + 1;
            lane->total = lane->is + lane->rf + lane->ex + lane->wb;
            // The unit's operation set is the union of its lanes' sets. The issue queues build
            // their own sets from it, so this must be complete before read_issue_queues runs.
            unit->ops |= lane->ops;
        }
    }
    // Finds the lowest lane that takes each operation type. The result is 0 both for lane 0 and
    // for a type no lane takes, so the value alone does not prove that the type has a lane.
    for (int t = 0; t < CORE_NUM_OP_TYPES; t++) {
        config->first_lane[t] = 0;
        for (uint32_t c = 0; c < n_lanes; c++)
            if (config->lane_config[c].ops & (1u << t)) {
                config->first_lane[t] = (uint8_t)c;
                break;
            }
    }
    // The LSU lanes: loads and stores each on consecutive lanes. A gap is the user's (the lane
    // counts or the lanes' operations): the machine is refused by the lane count of the unit whose
    // lanes the gap follows.
    int first_ld = -1, last_ld = -1, first_st = -1, last_st = -1;
    const FUConfig *last_ld_unit = nullptr, *last_st_unit = nullptr;
    bool shared = true, refused = false;
    uint32_t lsu_lanes = 0;
    // The first gap is reported and later ones are dropped, because one wrong lane count tends to
    // show up in both the load and the store lanes.
    auto gap = [&](const char *lead, const FUConfig *unit) {
        if (refused) return;
        refused = true;
        char name[48], text[16];
        snprintf(name, sizeof name, "core/LSU%u_lanes", (unsigned)unit->number_in_type);
        snprintf(text, sizeof text, "%u", (unsigned)unit->lanes);
        Config_Bad_Value(lead, name, text,
                         "a lane count that keeps the LSUs' load lanes, and their store lanes, consecutive "
                         "(with the lanes' ops)");
    };
    for (uint32_t n = 0; n < config->fu_count[FU_LSU]; n++) {
        const FUConfig *unit = &config->fu_config[config->fu_first[FU_LSU] + n];
        for (uint32_t l = 0; l < unit->lanes; l++) {
            int c = unit->first_lane + (int)l;
            uint32_t ops = config->lane_config[c].ops;
            bool loads = ops & (1u << OPTYPE_LOAD), stores = ops & (1u << OPTYPE_STORE);
            if (loads) {
                // Compares with the last lane that took loads. If lanes 11 and 13 take loads and
                // lane 12 does not, the gap shows at lane 13, and the unit reported is the one
                // holding lane 11.
                if (last_ld >= 0 && last_ld != c - 1) gap("Load lanes are not consecutive.", last_ld_unit);
                if (first_ld < 0) first_ld = c;
                last_ld = c;
                last_ld_unit = unit;
            }
            if (stores) {
                if (last_st >= 0 && last_st != c - 1) gap("Store lanes are not consecutive.", last_st_unit);
                if (first_st < 0) first_st = c;
                last_st = c;
                last_st_unit = unit;
            }
            // One lane that takes just loads or just stores is enough to clear the shared flag.
            // With no LSU lanes at all the loop does not run and the flag ends as 1.
            if (loads != stores) shared = false;
            lsu_lanes++;
        }
    }
    config->lsu_lanes = (uint8_t)lsu_lanes;
    config->first_ld_lane = first_ld < 0 ? CORE_NO_LANE : (uint8_t)first_ld;
    // Holds the count less one: load lanes 11 and 12 give a first lane of 11 and a value of 1
    // here. CORE_NO_LANE marks the absence of load lanes, so it has to be tested before any
    // arithmetic; fix_one tests first_ld_lane that way.
    config->ld_lanes_minus_one = first_ld < 0 ? CORE_NO_LANE : (uint8_t)(last_ld - first_ld);
    config->first_st_lane = first_st < 0 ? CORE_NO_LANE : (uint8_t)first_st;
    config->st_lanes_minus_one = first_st < 0 ? CORE_NO_LANE : (uint8_t)(last_st - first_st);
    config->flag[CF_lsu_shared_ldst] = shared ? 1 : 0;
}

// Must follow read_units: port lists are checked against fu_count, and a queue's operation set is
// collected from the units its ports name. A port whose list was refused has no units and adds
// nothing to the set.
void read_issue_queues(CCoreConfig *config, PropertyList *plist, uint32_t core)
{
    uint32_t n = config->count[CC_num_iqs];
    config->iq_config = QUARN_ZALLOC(n ? n : 1, IQConfig);
    char key[64];
    for (uint32_t q = 0; q < n; q++) {
        IQConfig *iq = &config->iq_config[q];
        snprintf(key, sizeof key, "iq%u_size", q);
        iq->size = (uint32_t)key_int(plist, core, key, 16);
        snprintf(key, sizeof key, "iq%u_ports", q);
        iq->ports = (uint32_t)key_int(plist, core, key, 1);
        snprintf(key, sizeof key, "iq%u_stages", q);
        iq->stages = (int64_t)key_int(plist, core, key, 1);
        snprintf(key, sizeof key, "iq%u_eo_split", q);
        iq->eo_split = (uint8_t)key_bit(plist, core, key, 0);
        iq->port = QUARN_ZALLOC(iq->ports ? iq->ports : 1, IQPortConfig);
        for (uint32_t p = 0; p < iq->ports; p++) {
            snprintf(key, sizeof key, "iq%u_port%u_fus", q, p);
            parse_fu_spec(config, key_str(plist, core, key), q, p, &iq->port[p]);
            for (uint32_t u = 0; u < iq->port[p].n_units; u++)
                iq->ops |= config->fu_config[iq->port[p].units[u]].ops;
        }
    }
}

// Packs up to two queue numbers into one word: the low two bits hold the count, the first queue
// starts at bit 2 and the second at bit 16. Queue 2 alone gives 1 | 8 = 9, and queues 0 and 1 give
// 0x10002. Other counts give 0, so a caller with more than two queues needs a form of its own.
uint32_t map_entry(const uint32_t *queues, uint32_t found)
{
    if (found == 1) return 1u | (queues[0] << 2);
    if (found == 2) return 2u | (queues[0] << 2) | (queues[1] << 16);
    return 0;
}

void read_slot_maps(CCoreConfig *config, PropertyList *plist, uint32_t core)
{
    // One map for each slot of a group, filled from the "slot#_iqs" keys. The entries depend on
    // the queues' operation sets, so read_issue_queues has to run first.
    uint32_t slots = config->count[CC_insts_per_group];
    config->n_iq_maps = slots;
    config->iq_map = QUARN_ZALLOC(slots ? slots : 1, IssueQMap);
    char key[32];
    for (uint32_t k = 0; k < slots; k++) {
        snprintf(key, sizeof key, "slot%u_iqs", k);
        const char *text = key_str(plist, core, key);
        // A slot without a key keeps the zeroed map, which means no queue for any operation type.
        if (!text) continue;
        if (!*text || strlen(text) > 128) {
            char name[64], lead[192];
            snprintf(name, sizeof name, "core/%s", key);
            snprintf(lead, sizeof lead, "CycleCore_parse_slot_iqs: bad string %s.", text);
            Config_Bad_Value(lead, name, text, "a list such as 0|1 of issue queues");
            continue;
        }
        uint32_t listed[64];
        uint32_t n_listed = 0;
        // strtoul stops at the '|', and strchr then finds the next number. Reading ends after 64
        // numbers, the size of the array.
        for (const char *p = text; *p && n_listed < 64;) {
            listed[n_listed++] = (uint32_t)strtoul(p, nullptr, 10);
            const char *bar = strchr(p, '|');
            if (!bar) break;
            p = bar + 1;
        }
        for (int t = 0; t < CORE_NUM_OP_TYPES; t++) {
            uint32_t queues[64];
            uint32_t found = 0;
            for (uint32_t i = 0; i < n_listed; i++) {
                uint32_t q = listed[i];
                // The range test comes first, so a number beyond num_iqs is dropped without
                // touching iq_config. A queue that does not take the operation type is left out of
                // that type's entry, and so one slot list can give different queues to different
                // types.
                if (q < config->count[CC_num_iqs] && (config->iq_config[q].ops & (1u << t)))
                    queues[found++] = q;
            }
            if (found > 2) {
                // A user's list: the machine is refused by its key.
                char name[64], lead[160];
                snprintf(name, sizeof name, "core/%s", key);
                snprintf(lead, sizeof lead, "CycleCore_parse_slot_iqs: %s has too many queues.",
                         ID2Name(opTypeName, t));
                Config_Bad_Value(
                    lead, name, text,
                    "a list such as 0|1 of issue queues, at most two of them taking each operation");
                // Leaves the remaining types of this slot at 0, since the configuration is already
                // refused.
                break;
            }
            // The lower queue goes first, so "0|1" and "1|0" give the same entry.
            if (found == 2 && queues[0] > queues[1]) std::swap(queues[0], queues[1]);
            config->iq_map[k].entry[t] = map_entry(queues, found);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Defaults

void CycleCore_create_default_property_list(void *, PropertyList *plist)
{
    // The thread count is taken from the list itself, because several defaults below depend on it.
    // It starts at 4, which holds unless Config_Read_Number stores another value. If the count is
    // changed later, follow_thread_count adjusts these keys while a record is read.
    const char *threads_text = PropertyList__GetString(plist, "processor/number_of_threads");
    uint64_t threads = 4;
    Config_Read_Number(threads_text, &threads);
    const ThreadDefaults &row = thread_defaults(threads);
    // -1 in the thread-count table leaves the key to its built-in default.
    auto add_opt = [&](const char *section, const char *key, int value) {
        if (value >= 0) add_int(plist, section, key, value);
    };
    add_int(plist, "processor", "number_of_iERATs", row.ierats);
    add_int(plist, "processor", "number_of_dERATs", row.derats);
    add(plist, "core", "configured", "on");
    add_opt("core", "lrstack_size", row.lrstack_size);
    add_opt("core", "eat_size", row.eat_size);
    add_opt("core", "num_gcts", row.num_gcts);
    add_opt("core", "completion_slots", row.completion_slots);
    add_opt("core", "gpr_mappers", row.gpr_mappers);
    add_opt("core", "fpr_mappers", row.fpr_mappers);
    add_opt("core", "num_gpr_phy_regs", row.gpr_phy);
    add_opt("core", "num_vmr_phy_regs", row.vmr_phy);
    add_opt("core", "ifb_entries", row.ifb_entries);
    add_opt("core", "num_cr_phy_regs", row.cr_phy);
    add_opt("core", "num_xer_phy_regs", row.xer_phy);
    add_opt("core", "num_br_phy_regs", row.br_phy);
    add_int(plist, "core", "insts_per_group", 6);

    // The last slot is for branches alone, and slots 2 to 4 leave CR operations out, so a CR
    // operation fits the first two slots of a group. The array length must match the
    // insts_per_group of 6 written above.
    static const char *const slot_ops[6] = {"ALL", "ALL", "ALL|!CR", "ALL|!CR", "ALL|!CR", "BR"};
    char key[64];
    for (int k = 0; k < 6; k++) {
        snprintf(key, sizeof key, "group_slot%d_ops", k);
        add(plist, "core", key, slot_ops[k]);
    }
    for (int q = 0; q < 4; q++) {
        const QueueDefault &queue = QUEUE_DEFAULTS[q];
        snprintf(key, sizeof key, "iq%d_size", q);
        add_int(plist, "core", key, queue.size);
        snprintf(key, sizeof key, "iq%d_ports", q);
        add_int(plist, "core", key, queue.ports);
        snprintf(key, sizeof key, "iq%d_stages", q);
        add_int(plist, "core", key, queue.stages);
        snprintf(key, sizeof key, "iq%d_eo_split", q);
        add(plist, "core", key, "off");
        // Goes up to the queue's port count, so the null names in QUEUE_DEFAULTS are not reached.
        for (int p = 0; p < queue.ports; p++) {
            snprintf(key, sizeof key, "iq%d_port%d_fus", q, p);
            add(plist, "core", key, queue.port[p]);
        }
    }
    add_int(plist, "core", "fpu0_lanes", 5);
    add_int(plist, "core", "fpu1_lanes", 4);
    for (const char *unit : {"fxu0", "fxu1", "lsu0", "lsu1", "bru0", "cru0"}) {
        snprintf(key, sizeof key, "%s_lanes", unit);
        add_int(plist, "core", key, 1);
    }
    for (const LaneDefault &lane : LANE_DEFAULTS) {
        auto lane_key = [&](const char *suffix) {
            snprintf(key, sizeof key, "%s_lane%d_%s", lane.unit, lane.lane, suffix);
            return key;
        };
        add(plist, "core", lane_key("ops"), lane.ops);
        add_int(plist, "core", lane_key("is_stages"), lane.is);
        add_int(plist, "core", lane_key("rf_stages"), lane.rf);
        add_int(plist, "core", lane_key("ex_stages"), lane.ex);
        add_int(plist, "core", lane_key("wb_stages"), lane.wb);
        add(plist, "core", lane_key("iq_reuse_at_wb"), lane.reuse ? "on" : "off");
        add_int(plist, "core", lane_key("iq_reuse_delay"), lane.reuse_delay);
    }
    // These four register classes get 5; a class without an entry in the list falls back to 8 when
    // CycleCore_config_init_one reads the key.
    for (const char *klass : {"xer", "cr", "lr", "ctr"}) {
        snprintf(key, sizeof key, "%s_flush2use_delay", klass);
        add_int(plist, "core", key, 5);
    }
    static const struct {
        const char *key;
        int value;
    } flush_defaults[] = {{"br_flush_delay", 0},    {"npc_flush_delay", 14}, {"shl_flush_delay", 14},
                          {"lhs_flush_delay", 14},  {"srz_flush_start", 2},  {"srz_flush_delay", 13},
                          {"align_flush_start", 7}, {"align_flush_delay", 7}};
    // Flush types not named here read as start 0 and delay 7. Listing br_flush_delay as 0 is
    // therefore not redundant, since leaving it out would give 7.
    for (const auto &row : flush_defaults)
        add_int(plist, "core", row.key, row.value);
    static const char *const units[CORE_NUM_FU_TYPES] = {"fpu", "fxu", "lsu", "bru", "cru", "vmu"};
    for (int p = 0; p < CORE_NUM_FU_TYPES; p++)
        for (int c = 0; c < CORE_NUM_FU_TYPES; c++) {
            // The producer comes first in the name: "fpu2fxu_delay" is row 0, column 1 of the
            // table, which is 2, while "fxu2lsu_delay" is row 1, column 2, which is 1.
            snprintf(key, sizeof key, "%s2%s_delay", units[p], units[c]);
            add_int(plist, "core", key, PAIR_DEFAULTS[p][c]);
        }
}

// ---------------------------------------------------------------------------------------------
// Reading

CCoreConfig *CycleCore_config_init_one(PropertyList *plist, uint32_t core)
{
    // The record starts zeroed, so fields that are merely or-ed into or set on a condition begin
    // at 0. The caller stores it in core_config, and CycleCore_config_cleanup frees it.
    CCoreConfig *config = QUARN_ZALLOC(1, CCoreConfig);
    config->core = (uint16_t)core;
    config->threads = (uint32_t)get_plist_int_wd(plist, "processor", (int32_t)core, "number_of_threads", 1);
    uint32_t cores_per_l1 = (uint32_t)get_plist_int_wd(plist, "cache", -1, "cores_per_l1", 1);
    int32_t cache_index = (int32_t)(core * (cores_per_l1 ? cores_per_l1 : 1));
    config->stq_buf_size = (uint32_t)get_plist_int_wd(plist, "ciu", cache_index, "stq_buf_size", 32);
    config->l1d_line_size = (uint32_t)get_plist_int_wd(plist, "cache/l1d", cache_index, "line_size", 128);
    config->l1i_line_size = (uint32_t)get_plist_int_wd(plist, "cache/l1i", cache_index, "line_size", 128);
    config->private_ii_table = (int32_t)key_int(plist, core, "private_ii_table", 0);

    // Flags of kind 1 are set to 0 without asking the list. The reading has to precede read_units
    // and read_issue_queues, which set such flags as lsu_shared_ldst and lsu_agen from what they
    // find.
    for (int f = 0; f < CF_COUNT; f++)
        config->flag[f] =
            FLAG_ROWS[f].kind == 1 ? 0 : (uint8_t)key_bit(plist, core, FLAG_ROWS[f].key, FLAG_ROWS[f].def);
    for (int c = 0; c < CC_COUNT; c++)
        config->count[c] = (uint32_t)key_int(plist, core, COUNT_ROWS[c].key, COUNT_ROWS[c].def);
    // Read a second time because its real fallback is another count: without a setting there are
    // as many dispatch jobs as dispatch queues. This works after the loop, when num_ddqs is known.
    config->count[CC_dispatch_jobs] =
        (uint32_t)key_int(plist, core, "dispatch_jobs", config->count[CC_num_ddqs]);
    // Divides by 4 and keeps the remainder of 64: a setting of 128 becomes 32, and 256 becomes 0.
    config->count[CC_group_pc_align] = (config->count[CC_group_pc_align] / 4) % 64;
    config->ifb_width_words = config->count[CC_ifb_width] / 4;
    config->addr_compare_mask = key_int(plist, core, "addr_compare_mask", 0xFFFFFFFFull);

    // Alignments follow the L1 data line and the store-queue buffer.
    uint32_t line = config->l1d_line_size;
    // The alignments may be smaller than the line but not larger. For st_nest_align the limit is
    // the smaller of line and store-queue buffer: a 128-byte line with a buffer of 32 caps it at
    // 32.
    if (config->count[CC_ld_align] > line) config->count[CC_ld_align] = line;
    if (config->count[CC_ld_miss_align] > line) config->count[CC_ld_miss_align] = line;
    uint32_t nest = line < config->stq_buf_size ? line : config->stq_buf_size;
    if (config->count[CC_st_nest_align] > nest) config->count[CC_st_nest_align] = nest;

    // Group-slot masks.
    uint32_t per_group = config->count[CC_insts_per_group];
    uint32_t width = per_group * config->count[CC_groups_per_cycle];
    // A decode width of one instruction lets each operation type into the slot regardless of the
    // keys, so the masks start filled. Otherwise they start empty and the loop below adds the
    // slots.
    for (int t = 0; t < CORE_NUM_OP_TYPES; t++)
        config->slot_ops[t] = width == 1 ? 0xFF : 0;
    char key[64];
    for (uint32_t k = 0; k < per_group; k++) {
        // A slot's operations are repeated for each group of the cycle at bit k + g * per_group:
        // with 6 slots and 2 groups, slot 5 sets bits 5 and 11. The masks are 16 bits wide, which
        // matches the limit of 16 that CCoreConfig_check puts on the product.
        snprintf(key, sizeof key, "group_slot%u_ops", k);
        uint32_t ops = ops_key(plist, core, key);
        for (int t = 0; t < CORE_NUM_OP_TYPES; t++)
            if (ops & (1u << t))
                for (uint32_t g = 0; g < config->count[CC_groups_per_cycle]; g++)
                    config->slot_ops[t] |= (uint16_t)(1u << (k + g * per_group));
    }

    for (int r = 0; r < CORE_NUM_REG_TYPES; r++) {
        snprintf(key, sizeof key, "%s_reg_pools", ID2Name(regTypeName, r));
        config->reg_pools[r] = (uint32_t)key_int(plist, core, key, 1);
    }
    // The order is fixed: units first, then the queues that refer to them, and further down the
    // slot maps that refer to the queues.
    read_units(config, plist, core);
    read_issue_queues(config, plist, core);

    for (int m = 0; m < CORE_NUM_REJECT_NAMES; m++) {
        snprintf(key, sizeof key, "track_reject_%s", ID2Name(mmuRejectTypeName, m));
        if (key_bit(plist, core, key, 0)) config->reject_track_mask |= 1u << m;
    }

    for (int d = 0; d < CD_COUNT; d++)
        config->delay[d] = key_int(plist, core, DELAY_ROWS[d].key, DELAY_ROWS[d].def);
    // Runs from 1 because flush ids start there, leaving element 0 of both arrays at zero.
    for (int f = 1; f <= CORE_NUM_FLUSH_TYPES; f++) {
        snprintf(key, sizeof key, "%s_flush_start", ID2Name(ipFlushTypeSName, f));
        config->flush_start[f] = key_int(plist, core, key, 0);
        snprintf(key, sizeof key, "%s_flush_delay", ID2Name(ipFlushTypeSName, f));
        config->flush_delay[f] = key_int(plist, core, key, 7);
    }
    // Discards whatever the key for this type's start said; its delay is still taken from the
    // list.
    config->flush_start[CORE_FLUSH_QUARN] = 0;
    for (int r = 0; r < CORE_NUM_REG_TYPES; r++) {
        snprintf(key, sizeof key, "%s_comp2use_delay", ID2Name(regTypeName, r));
        config->reg_comp2use[r] = key_int(plist, core, key, 6);
        snprintf(key, sizeof key, "%s_flush2use_delay", ID2Name(regTypeName, r));
        config->reg_flush2use[r] = key_int(plist, core, key, 8);
    }
    for (int p = 0; p < CORE_NUM_FU_TYPES; p++) {
        snprintf(key, sizeof key, "%s_write2use_delay", ID2Name(fuTypeName, p));
        config->write2use[p] = key_int(plist, core, key, 2);
        for (int c = 0; c < CORE_NUM_FU_TYPES; c++) {
            char pair[32];
            // The consumer's name is taken by position in fuTypeName and not by id, so that table
            // must keep its rows in id order.
            snprintf(pair, sizeof pair, "%s2%s_delay", ID2Name(fuTypeName, p), fuTypeName[c].name);
            config->pair_delay[p][c] = key_int(plist, core, pair, 1);
        }
    }
    // The record is still in cycles. A value of 1 keeps a division by ticks_per_cycle correct
    // until fix_one stores the real factor.
    config->ticks_per_cycle = 1;
    if (config->flag[CF_issueq_map_use_slot_id]) read_slot_maps(config, plist, core);
    // Must precede follow_thread_count, which may replace the lrstack_size that is read here.
    BPred_config_init(&config->bpred, "core", plist, core);
    follow_thread_count(config, plist, core);
    // The key is printed with the configuration; no stage of the model asks it.
    if (config->flag[CF_perfect_bpred])
        unsafe_Message(
            MSG_WARNING, nullptr, nullptr, nullptr,
            "core/perfect_bpred is only printed with the configuration: branches are still predicted");
    return config;
}

void CycleCore_config_init(void *, GenericMachine *machine, PropertyList *plist)
{
    CCoreGlobalConfig &global = ccoreGlobalConfig;
    // A second initialisation releases the old records first, since the pointer to them is
    // overwritten below.
    if (global.core_config) CycleCore_config_cleanup(machine, &global);
    global.fixed = 0;
    global.configured = (uint8_t)get_plist_bit_wd(plist, "core", -1, "configured", 0);
    // This switch also patches the shared type tables. Both outcomes are written each time, so a
    // configured run after an unconfigured one gets its own values back.
    force_instr_crack = global.configured ? 0 : 1;
    uint8_t vector_type = global.configured ? 0 : 3;
    opType2InstType[OPTYPE_VMS] = vector_type;
    opType2InstType[OPTYPE_VMC] = vector_type;
    futype2stdtype[FU_VMU] = global.configured ? OPTYPE_SDV : OPTYPE_SDF;
    global.stats_on = (uint8_t)get_plist_bit_wd(plist, "core", -1, "stats", 1);
    // Without a machine a single core is configured, which allows reading a property list on its
    // own.
    global.n_cores = machine ? machine->total_cores : 1;
    global.n_threads = 0;
    global.cycle_mode_bogushalt = (uint8_t)get_plist_bit_wd(plist, nullptr, -1, "cycle_mode_bogushalt", 1);
    global.lumo_sample_size = (uint32_t)get_plist_int_wd(plist, nullptr, -1, "lumo_sample_size", 0);
    global.lumo_skip_count = (uint32_t)get_plist_int_wd(plist, nullptr, -1, "lumo_skip_count", 0);
    global.lumo_ignore_spec = (uint8_t)get_plist_bit_wd(plist, nullptr, -1, "lumo_ignore_spec", 1);
    global.heterogeneous = (uint8_t)get_plist_bit_wd(plist, "core", -1, "heterogeneous", 0);
    global.core_config = QUARN_ZALLOC(global.n_cores ? global.n_cores : 1, CCoreConfig *);
    for (uint32_t i = 0; i < global.n_cores; i++) {
        // A core that can take another core's record gets that pointer in its slot and no record
        // of its own. Such a record carries the owner's core number, and this is how the later
        // steps recognise a shared one.
        if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(global.core_config), plist,
                                                      "core", (int32_t)i))
            continue;
        global.core_config[i] = CycleCore_config_init_one(plist, i);
    }
}

// ---------------------------------------------------------------------------------------------
// Fix

uint64_t CCoreConfig_clock_ticks(const CCoreConfig *config)
{
    // Tests each link of the chain, so a core without a clock, a domain or a tick count runs at
    // one tick a cycle and scaling changes nothing.
    if (!config || !config->clock || !config->clock->domain || !config->clock->domain->ticks_per_cycle)
        return 1;
    return config->clock->domain->ticks_per_cycle;
}

namespace
{

uint32_t at_least_one(uint32_t value);

// A register class whose pools cannot hold the initial mappings of the threads they serve and the
// registers one dispatch group may rename: what the pools hold and need, the key that sizes them
// and the value of that key that would do. Dispatch takes a group's registers one at a time and
// waits for any it lacks while holding the others; with fewer than a group's worth free beyond
// the mappings, a group can wait for registers that only its own commit would free, and the core
// stops.
struct PoolShortage {
    const char *what, *key;
    // All are counts for one pool, except key_needed, which is the value for the key named above.
    // Registers the pool borrows from another class are already subtracted from it, so it can be
    // quoted to the user directly.
    uint64_t per_pool, threads, take, group, key_needed;
    // The register class whose pool count ("<class>_reg_pools") divides the class's registers,
    // and the key and count of the class's mappers, which divide them too (null: none).
    int pool_class;
    const char *mappers_key;
    uint32_t mappers;
};

// The first register class short of registers with `threads` threads, if any.
bool pool_shortage(const CCoreConfig *config, uint32_t threads, PoolShortage *s)
{
    // The classes are tried in the order GPR, VSXR, FPR, CR, XER and SPR, and the first short one
    // fills *s and ends the search. FPR is skipped when other pools hold those registers, and SPR
    // when the branch registers share the GPR pools.
    const uint8_t *flag = config->flag;
    const uint32_t *count = config->count;
    // Registers of a class one group's operations may rename: per operation at most two GPRs (a
    // target and an updated base), two of LR and CTR, one of each other class.
    const uint64_t slots = at_least_one(count[CC_insts_per_group]);
    // Example with 224 GPRs, no shared registers, two mappers, one pool each and groups of 6: a
    // pool holds 112. Four threads need 36 * 2 + 12 = 84, which fits. Eight threads need 36 * 4 +
    // 12 = 156, which does not, and key_needed becomes 2 * 156 = 312.
    auto short_of = [&](const char *what, const char *key, uint64_t registers, uint64_t shared,
                        uint64_t pools, uint64_t per_thread, uint64_t served, uint64_t per_operation,
                        uint64_t class_pools, int pool_class, const char *mappers_key, uint32_t mappers) {
        uint64_t per_pool = pools ? registers / pools : 0;
        // Rounded up, because the fullest pool decides: 12 registers over 5 pools count as 3.
        uint64_t group = (per_operation * slots + class_pools - 1) / class_pools;
        if (per_pool >= per_thread * served + group) return false;
        uint64_t needed = pools * (per_thread * served + group);
        *s = {what,
              key,
              per_pool,
              served,
              per_thread * served,
              group,
              needed > shared ? needed - shared : 0,
              pool_class,
              mappers_key,
              mappers};
        return true;
    };
    uint32_t gpr_mappers = at_least_one(count[CC_gpr_mappers]),
             fpr_mappers = at_least_one(count[CC_fpr_mappers]);
    uint32_t n_gpr = at_least_one(config->reg_pools[REG_GPR]),
             n_fpr = at_least_one(config->reg_pools[REG_FPR]);
    uint32_t n_vmr = at_least_one(config->reg_pools[REG_VMR]);
    // FPRs and branch registers kept in the GPR pools add to what those pools hold. Passing the
    // sum separately lets short_of take it off again when it works out the value for
    // num_gpr_phy_regs.
    uint64_t gpr_shared = 0;
    if (flag[CF_fpr_gpr_share_phy_regs]) gpr_shared += count[CC_num_fpr_phy_regs];
    if (flag[CF_br_gpr_share_phy_regs]) gpr_shared += count[CC_num_br_phy_regs];
    uint32_t gpr_threads = at_least_one(threads / gpr_mappers),
             fpr_threads = (threads + fpr_mappers - 1) / fpr_mappers;
    // CR, XER and the branch registers are all divided by the CR pool count; they have no pool
    // setting of their own here.
    uint32_t cr_pools = at_least_one(config->reg_pools[REG_CR]);
    // The VSX pools hold the vector registers' mappings, and with the FPRs shadowed in them the
    // FPRs' too.
    bool fpr_in_vsx = flag[CF_vsxr_shadow_fpr] && !flag[CF_fpr_gpr_share_phy_regs];
    // With single pools this is 32 for the vector registers, plus 32 more when the FPRs live there
    // too. Two threads on a mapper then need 128 registers for mappings alone.
    uint64_t vsx_per_thread = (32 + n_vmr - 1) / n_vmr + (fpr_in_vsx ? (32 + n_fpr - 1) / n_fpr : 0);
    // The GPR map also holds the micro-code's four internal registers.
    return short_of("GPR", "num_gpr_phy_regs", count[CC_num_gpr_phy_regs] + gpr_shared, gpr_shared,
                    (uint64_t)gpr_mappers * n_gpr, (36 + n_gpr - 1) / n_gpr, gpr_threads, 2, n_gpr, REG_GPR,
                    "gpr_mappers", gpr_mappers) ||
           short_of("VSXR", "num_vmr_phy_regs", count[CC_num_vmr_phy_regs], 0, (uint64_t)fpr_mappers * n_fpr,
                    vsx_per_thread, fpr_threads, 1, n_fpr, REG_FPR, "fpr_mappers", fpr_mappers) ||
           (!flag[CF_vsxr_shadow_fpr] && !flag[CF_fpr_gpr_share_phy_regs] &&
            short_of("FPR", "num_fpr_phy_regs", count[CC_num_fpr_phy_regs], 0, (uint64_t)fpr_mappers * n_fpr,
                     (32 + n_fpr - 1) / n_fpr, fpr_threads, 1, n_fpr, REG_FPR, "fpr_mappers", fpr_mappers)) ||
           short_of("CR", "num_cr_phy_regs", count[CC_num_cr_phy_regs], 0, cr_pools,
                    (8 + cr_pools - 1) / cr_pools, threads, 1, cr_pools, REG_CR, nullptr, 1) ||
           short_of("XER", "num_xer_phy_regs", count[CC_num_xer_phy_regs], 0, cr_pools, 4, threads, 1,
                    cr_pools, REG_CR, nullptr, 1) ||
           (!flag[CF_br_gpr_share_phy_regs] && short_of("SPR", "num_br_phy_regs", count[CC_num_br_phy_regs],
                                                        0, cr_pools, 2, threads, 2, 1, REG_CR, nullptr, 1));
}

// The refusal of a register shortage, with the ways on: the smaller thread counts (powers of two)
// whose pools would do, the largest smaller pool count that would, or the key's value that would.
// The keys that split the class's registers into pools come first where they do split them: a
// pool count the user raised is the likeliest cause.
void describe_shortage(const CCoreConfig *config, const PoolShortage &s, char *why, size_t size)
{
    uint32_t fits[8];
    int n = 0;
    PoolShortage other;
    // Repeats the whole test for 1, 2, 4 and so on below the current thread count. A count is
    // offered only if no register class at all runs short with it, not just the one being
    // reported.
    for (uint32_t t = 1; t < config->threads && n < 8; t *= 2)
        if (!pool_shortage(config, t, &other)) fits[n++] = t;
    std::string counts;
    for (int k = 0; k < n; k++)
        counts += (k == 0 ? "" : k == n - 1 ? " or " : ", ") + std::to_string(fits[k]);
    std::string pools_key = std::string("core/") + ID2Name(regTypeName, s.pool_class) + "_reg_pools", splits;
    for (char &c : pools_key)
        c = (char)tolower((unsigned char)c);
    const uint32_t pools = config->reg_pools[s.pool_class];
    if (pools > 1) splits = pools_key + " " + std::to_string(pools);
    if (s.mappers > 1)
        splits += (splits.empty() ? "core/" : ", core/") + std::string(s.mappers_key) + " " +
                  std::to_string(s.mappers);
    // The largest smaller pool count with which no class runs short: 1, or one a slot of a group
    // at least (each slot renames from a rail of its own).
    uint32_t fewer = 0;
    // A copy, so that trying other pool counts leaves the real configuration untouched. It shares
    // the original's arrays, which is harmless as long as only reg_pools changes and nothing in
    // the copy is freed.
    CCoreConfig trial = *config;
    // The in-order pipeline and the chicken switch both bring insts_per_group down to 1 in the fix
    // step, so a single slot is what has to be served.
    const uint32_t group_slots = config->flag[CF_in_order_pipeline] || config->flag[CF_chicken_switch]
                                     ? 1
                                     : config->count[CC_insts_per_group];
    // Goes downward, so the first count that works is the largest. The test p < pools ends the
    // loop at once when pools is 0, because pools - 1 then wraps to the highest unsigned value.
    for (uint32_t p = pools - 1; p >= 1 && p < pools && !fewer; p--) {
        if (p > 1 && p < group_slots) continue;
        trial.reg_pools[s.pool_class] = p;
        if (!pool_shortage(&trial, config->threads, &other)) fewer = p;
    }
    // FPR pools of their own are there because the VSX registers do not shadow the FPRs.
    if (!strcmp(s.what, "FPR"))
        splits = "core/vsxr_shadow_fpr off" + std::string(splits.empty() ? "" : ", ") + splits;
    std::string ways;
    if (fewer) ways = "set " + pools_key + " to " + std::to_string(fewer);
    if (n)
        ways += (ways.empty() ? "set " : ", or ") + std::string("processor/number_of_threads to ") + counts;
    const std::string raise = "raise core/" + std::string(s.key) + " to " + std::to_string(s.key_needed);
    // Raising the register count is the fallback: it goes in brackets after the other ways and
    // stands alone when there are none.
    const std::string advice = ways.empty() ? raise : ways + " (or " + raise + ")";
    char left[32] = "none";
    // The subtraction is unsigned, so it is done only when something is left. With 112 registers
    // and 144 mappings the text stays "none".
    if (s.per_pool > s.take) snprintf(left, sizeof left, "%lu", (unsigned long)(s.per_pool - s.take));
    snprintf(
        why, size,
        "CCoreState: %s pools%s hold %lu registers each, the initial mappings of their %lu threads take %lu "
        "and leave %s to rename into, fewer than the %lu one dispatch group of core/insts_per_group %u may "
        "rename: %s.",
        s.what, splits.empty() ? "" : (" (" + splits + ")").c_str(), (unsigned long)s.per_pool,
        (unsigned long)s.threads, (unsigned long)s.take, left, (unsigned long)s.group,
        config->count[CC_insts_per_group], advice.c_str());
}

uint32_t at_least_one(uint32_t value)
{
    return value ? value : 1;
}

} // namespace

namespace
{

// Visits, for each dispatch job and operation type, the job's queues that take the type (visit(job,
// type, first queues, count, mask of queues within the job)); the first type that some job has no
// queue for (and that needs one), else -1. Out of order, job k covers num_iqs / dispatch_jobs
// queues from k times that; in order, every job covers all of them.
template <typename Visit> int each_dispatch_place(const CCoreConfig *config, Visit visit)
{
    uint32_t n_iqs = config->count[CC_num_iqs];
    // A count of 0 is treated as one job, which protects the division below. build_dispatch_maps
    // applies the same rule, so its array matches the job numbers passed to visit.
    uint32_t jobs = config->count[CC_dispatch_jobs] ? config->count[CC_dispatch_jobs] : 1;
    bool in_order = config->flag[CF_in_order_pipeline];
    // A store-data operation may go without a queue unless stores are dual issued and its kind
    // takes a queue slot. SDI depends on fx_st_take_iq_slot; SDF and SDV depend on
    // fp_st_take_iq_slot.
    bool sdi_free = !(config->flag[CF_stores_dual_issued] && config->flag[CF_fx_st_take_iq_slot]);
    bool sdf_free = !(config->flag[CF_stores_dual_issued] && config->flag[CF_fp_st_take_iq_slot]);
    int unplaced = -1;
    for (uint32_t k = 0; k < jobs; k++) {
        // With four queues and two jobs, job 1 covers queues 2 and 3. The numbers handed to visit
        // count from the job's base, so queue 3 is passed as 1 and has mask bit 1.
        uint32_t per_job = in_order ? n_iqs : n_iqs / jobs;
        uint32_t base = in_order ? 0 : k * per_job;
        for (int t = 0; t < CORE_NUM_OP_TYPES; t++) {
            uint32_t queues[CORE_MAX_IQS];
            uint32_t found = 0, mask = 0;
            for (uint32_t q = 0; q < per_job && base + q < n_iqs; q++)
                if (config->iq_config[base + q].ops & (1u << t)) {
                    // The store is guarded by the array size while found keeps counting, so the
                    // visitor must not read more than CORE_MAX_IQS entries.
                    if (found < CORE_MAX_IQS) queues[found] = q;
                    found++;
                    mask |= 1u << q;
                }
            bool exempt = (t == OPTYPE_SDI && sdi_free) || ((t == OPTYPE_SDF || t == OPTYPE_SDV) && sdf_free);
            // Remembers the first type without a queue and goes on, so that visit still runs for
            // each job and type, including those with a count of 0.
            if (found == 0 && !exempt && unplaced < 0) unplaced = t;
            visit(k, t, queues, found, mask);
        }
    }
    return unplaced;
}

} // namespace

int CCoreConfig_unplaced_op(const CCoreConfig *config)
{
    // Uses the walk of build_dispatch_maps with a visitor that does nothing. The answer can thus
    // be had without building a map and without the panic that function raises.
    return each_dispatch_place(config, [](uint32_t, int, const uint32_t *, uint32_t, uint32_t) {});
}

// Returns 1 with the reason in why, or 0 with why left as it was. It changes nothing in the
// configuration, so it can run any number of times before the fix. Later tests rely on earlier
// ones: the search for the largest power of two, for instance, needs a thread count that is not 0.
int CCoreConfig_check(const CCoreConfig *config, char *why, size_t size)
{
    const uint8_t *flag = config->flag;
    const uint32_t *count = config->count;
    uint32_t n_iqs = count[CC_num_iqs], threads = config->threads;
    auto fail = [&](const char *format, auto... values) {
        snprintf(why, size, format, values...);
        return 1;
    };
    if (n_iqs > CORE_MAX_IQS) return fail("Core: too many iqs (%d) > %d", (int)n_iqs, CORE_MAX_IQS);
    if (flag[CF_in_order_pipeline] && n_iqs != count[CC_num_ddqs])
        return fail(
            "InOrderPipe: # of issueqs != # of dispatchqs (core/in_order_pipeline on with core/num_iqs %u "
            "and core/num_ddqs %u: each dispatch queue feeds one issue queue, so the two must be equal; with "
            "one of each, the queue's ports core/iq0_port#_fus feed every unit)",
            n_iqs, count[CC_num_ddqs]);
    // The counts are compared as int, so an unsigned value beyond the int range turns negative and
    // fails the lower bound. An in-order pipeline counts one instruction a group here, as fix_one
    // will set it.
    const struct {
        int value, low, high;
        const char *name;
    } ranges[] = {
        {(int)count[CC_num_fxus], 0, 16, "Unsupported number of FXUs"},
        {(int)count[CC_num_fpus], 0, 16, "Unsupported number of FPUs"},
        {(int)count[CC_num_lsus], 1, 16, "Unsupported number of LSUs"},
        {(int)count[CC_num_brus], 0, 16, "Unsupported number of BRUs"},
        {(int)count[CC_num_crus], 0, 16, "Unsupported number of CRUs"},
        // Decode cannot group without a branch slot (it would never close a group).
        {(int)count[CC_brs_per_group], 1, 4, "Wrong brs_per_group"},
        {(int)((flag[CF_in_order_pipeline] ? 1 : count[CC_insts_per_group]) * count[CC_groups_per_cycle]), 0,
         16, "Wrong intrs_per_decode"},
    };
    for (const auto &r : ranges)
        if (r.value < r.low || r.value > r.high) {
            // The decode width is a product of two keys: which, and what the second may be.
            char keys[192] = "";
            const uint32_t per_group = flag[CF_in_order_pipeline] ? 1 : count[CC_insts_per_group];
            // The test of per_group protects the division that works out the second key's limit.
            // With 6 instructions a group the limit is 16 / 6 = 2.
            if (!strcmp(r.name, "Wrong intrs_per_decode") && per_group)
                snprintf(
                    keys, sizeof keys,
                    " (core/insts_per_group %u%s x core/groups_per_cycle %u: with %u instructions a group, "
                    "core/groups_per_cycle at most %u)",
                    per_group, flag[CF_in_order_pipeline] ? " under core/in_order_pipeline" : "",
                    count[CC_groups_per_cycle], per_group, 16 / per_group);
            return fail("%s (%d) is out of range [%d, %d]%s", r.name, r.value, r.low, r.high, keys);
        }
    // A unit count of 0 would divide by zero wherever threads are dealt to units.
    const struct {
        uint32_t units;
        const char *name;
    } divisors[] = {{count[CC_num_ifus], "num_ifus"},
                    {count[CC_num_ddqs], "num_ddqs"},
                    {count[CC_num_gcts], "num_gcts"},
                    {count[CC_num_mmus], "num_mmus"}};
    // The zero test comes first, since the remainder would otherwise divide by zero. Example: two
    // threads with num_gcts 4 leave a remainder of 2 and are refused.
    for (const auto &d : divisors)
        if (d.units == 0 || threads % d.units != 0) {
            // The thread counts up to 8 these units serve; num_gcts follows the thread count while
            // it holds the count's default.
            const bool gcts_follow = count[CC_num_gcts] == default_gcts(threads);
            std::vector<uint32_t> taken;
            for (uint32_t t = 1; t <= 8; t++) {
                bool divides = true;
                for (const auto &u : divisors) {
                    // When num_gcts still equals the default for the current thread count, each
                    // candidate is tested with its own default. Holding the value fixed would rule
                    // out thread counts that work once the key follows them.
                    const uint32_t n = gcts_follow && !strcmp(u.name, "num_gcts") ? default_gcts(t) : u.units;
                    divides = divides && n != 0 && t % n == 0;
                }
                if (divides) taken.push_back(t);
            }
            std::string fits;
            for (size_t i = 0; i < taken.size(); i++)
                fits += (i == 0 ? "" : i + 1 == taken.size() ? " or " : ", ") + std::to_string(taken[i]);
            return fail(
                "CCoreState: num_threads (%d) %% %s (%d) != 0 (core/%s %d with processor/number_of_threads "
                "%d): the core takes %s threads with these units",
                (int)threads, d.name, (int)d.units, d.name, (int)d.units, (int)threads,
                fits.empty() ? "no number of" : fits.c_str());
        }
    if (flag[CF_in_order_complete] && !flag[CF_in_order_issue])
        return fail(
            "CCoreState: In-order-complete must work with in-order-issue (core/in_order_complete on needs "
            "core/in_order_issue on)");
    if (threads < count[CC_max_ierat_misses]) {
        // Finds the largest power of two within the thread count, so six threads give 4. The value
        // goes into the advice because the setting must also pass the power-of-two test below.
        uint32_t most = 1;
        while (most * 2 <= threads)
            most *= 2;
        return fail("CCoreState: num_threads < max_ierat_miss. (core/max_ierat_misses %u with "
                    "processor/number_of_threads %u: a power of 2 up to the thread count, %u at most)",
                    count[CC_max_ierat_misses], threads, most);
    }
    if (count[CC_num_lsus] != count[CC_max_derat_misses])
        return fail(
            "CCoreState: num_lsus != max_derat_miss. (core/max_derat_misses %u with core/num_lsus %u: "
            "one miss slot for each load/store unit, so the two must be equal)",
            count[CC_max_derat_misses], count[CC_num_lsus]);
    uint32_t ierat = count[CC_max_ierat_misses];
    // Clearing the lowest set bit leaves 0 just for powers of two: 4 & 3 is 0, while 6 & 5 is 4.
    // Zero would pass that test and is therefore refused separately.
    if (ierat == 0 || (ierat & (ierat - 1)) != 0)
        return fail("max_ierat_miss (%d) not a power of 2.", (int)ierat);
    // Skipped with the chicken switch on, because CycleCore_chicken_switch_on fills all slot masks
    // during the fix.
    if (!flag[CF_chicken_switch])
        for (int t = 0; t < CORE_NUM_OP_TYPES; t++) {
            if (config->slot_ops[t]) continue;
            if (t == OPTYPE_LDF || t == OPTYPE_LDV) continue;
            // Store data that takes no queue slot may lack a group slot. This reads the flags
            // before fix_one clears them for stores that are not dual issued.
            if (t == OPTYPE_SDI && !flag[CF_fx_st_take_iq_slot]) continue;
            if ((t == OPTYPE_SDF || t == OPTYPE_SDV) && !flag[CF_fp_st_take_iq_slot]) continue;
            return fail("Operation %s does NOT map to any slot in a group.", ID2Name(opTypeName, t));
        }
    if (flag[CF_update_bht_on_hit] && flag[CF_delay_bht_update])
        return fail(
            "CCoreState: update_bht_on_hit/delay_bht_update both are true. (core/update_bht_on_hit and "
            "core/delay_bht_update: one of them on at most)");
    // Every thread's architected registers are mapped from the start: pools that cannot hold those
    // mappings leave nothing to rename into, and dispatch would never start.
    PoolShortage shortage;
    if (pool_shortage(config, threads, &shortage)) {
        describe_shortage(config, shortage, why, size);
        return 1;
    }
    return 0;
}

// Runs the test fix_one runs, but hands the reason to the caller where the fix would panic. It
// therefore belongs between reading and fixing. After the fix it returns 0 without looking, since
// the records then hold changed and scaled values.
int CycleCore_config_refusal(char *why, size_t size)
{
    CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (global.fixed || !global.core_config) return 0;
    for (uint32_t i = 0; i < global.n_cores; i++) {
        CCoreConfig *config = global.core_config[i];
        // Shared records are skipped because the owning core's turn covers them. The first refused
        // core ends the search, and its text is what remains in why.
        if (CCoreConfig_is_own(config, i) && CCoreConfig_check(config, why, size)) return 1;
    }
    return 0;
}

namespace
{

// Fills one map for each dispatch job, where read_slot_maps fills one for each group slot. The
// kind of map in use depends on issueq_map_use_slot_id, and n_iq_maps holds the matching length.
void build_dispatch_maps(CCoreConfig *config)
{
    uint32_t jobs = config->count[CC_dispatch_jobs] ? config->count[CC_dispatch_jobs] : 1;
    if (config->iq_map) QUARN_FREE(config->iq_map); // the slot maps, when the chicken switch dropped them
    config->n_iq_maps = jobs;
    config->iq_map = QUARN_ZALLOC(jobs, IssueQMap);
    int unplaced = each_dispatch_place(
        config, [&](uint32_t k, int t, const uint32_t *queues, uint32_t found, uint32_t mask) {
            // Three entry forms: 0 for no queue, the packed form of map_entry for one or two, and
            // for more a bit mask in the upper half with the low bits 0. Queues 0, 1 and 2 give
            // 0x70000, so a zero count still differs from an empty entry.
            if (found == 0)
                config->iq_map[k].entry[t] = 0;
            else if (found <= 2)
                config->iq_map[k].entry[t] = map_entry(queues, found);
            else
                config->iq_map[k].entry[t] = mask << 16;
        });
    if (unplaced >= 0) sim_panic("%s has no place to go", ID2Name(opTypeName, unplaced));
    uint32_t sdv = config->iq_map[0].entry[OPTYPE_SDV];
    // True when the first job sends SDV to a single queue and that queue is number 1. An entry
    // with two queues does not count, even if one of them is queue 1.
    config->sdv_iq1 = IssueQMap_kind(sdv) == 1 && IssueQMap_first(sdv) == 1;
}

void scale(uint64_t &value, uint64_t ticks)
{
    if (value) value *= ticks;
}

// Lane values and queue stages are signed. Casting the factor keeps the product signed: a
// reuse_delay of -5 at 10 ticks a cycle becomes -50.
void scale(int64_t &value, uint64_t ticks)
{
    if (value) value *= (int64_t)ticks;
}

// Works in a strict order: check, settle the flags, derive values while all delays are still in
// cycles, scale, and then derive the values that need ticks. It must run once for each record, as
// a second pass would add the dispatch stages and multiply by the clock again.
void fix_one(CCoreConfig *config)
{
    char why[256];
    if (CCoreConfig_check(config, why, sizeof why)) sim_panic("%s", why);
    uint32_t n_iqs = config->count[CC_num_iqs];
    uint8_t *flag = config->flag;
    // Settles which stall point wins: commit also turns on issue, and either of the two turns off
    // rename.
    if (flag[CF_emask_stall_at_commit]) {
        flag[CF_emask_stall_at_issue] = 1;
        flag[CF_emask_stall_at_rename] = 0;
    } else if (flag[CF_emask_stall_at_issue]) {
        flag[CF_emask_stall_at_rename] = 0;
    }
    // Forces one instruction a group and immediate flushes. This must happen before decode_width
    // is computed from insts_per_group. Out of order, both dependence flags are cleared whatever
    // the user set.
    if (flag[CF_in_order_pipeline]) {
        config->count[CC_insts_per_group] = 1;
        for (int f = 1; f <= CORE_NUM_FLUSH_TYPES; f++)
            config->flush_start[f] = config->flush_delay[f] = 0;
        if (flag[CF_do_reg_dependence]) flag[CF_resolve_at_decode] = 0;
    } else {
        flag[CF_resolve_at_decode] = 0;
        flag[CF_do_reg_dependence] = 0;
    }
    // The queue count is tested first, so the second queue is not read when there is none.
    if (n_iqs < 2 || config->iq_config[0].size != config->iq_config[1].size) flag[CF_uniq_has_two_halves] = 0;

    config->decode_width = config->count[CC_insts_per_group] * config->count[CC_groups_per_cycle];
    config->nonbr_width = config->count[CC_nonbrs_per_group] * config->count[CC_groups_per_cycle];
    if (config->count[CC_ifetch_width] > config->l1i_line_size)
        config->count[CC_ifetch_width] = config->l1i_line_size;
    // The width has just been limited to the instruction line. Divided by 4 it may not exceed 32,
    // so 128 is the largest width accepted.
    if (config->count[CC_ifetch_width] / 4 > 32) sim_panic("Increase CORE_MAX_INSTS_PER_IFETCH");

    flag[CF_stall_at_mispredict] = 0;
    if (!flag[CF_stores_dual_issued]) {
        flag[CF_fx_st_take_iq_slot] = 0;
        flag[CF_fp_st_take_iq_slot] = 0;
    }
    // Adds the decode and dispatch stages as cycles, hence before any scaling. It also has to
    // precede the next statement: once decode_stages includes the dispatch stages, this sum would
    // count them twice.
    config->count[CC_dispatch_buffers] +=
        (uint32_t)(config->delay[CD_decode_stages] + config->delay[CD_dispatch_stages]);
    config->delay[CD_decode_stages] += config->delay[CD_dispatch_stages];
    config->ddq_mask = config->count[CC_num_ddqs] - 1;
    // Has to come before the dispatch maps, because it clears issueq_map_use_slot_id and so makes
    // the next test build them even if slot maps had been read.
    if (flag[CF_chicken_switch]) CycleCore_chicken_switch_on(config);
    config->ifetch_log2 = (uint32_t)Log_2(config->count[CC_ifetch_width]);
    if (!flag[CF_issueq_map_use_slot_id]) build_dispatch_maps(config);

    // Every delay in ticks of the core's clock.
    uint64_t T = CCoreConfig_clock_ticks(config);
    const LaneConfig *lane1 = config->n_lanes > 1 ? &config->lane_config[1] : nullptr;
    // Summed in cycles here and scaled with the rest further down; summing after the delay loop
    // would scale these parts twice. The dispatch stages are already inside decode_stages. With a
    // single lane the lane part counts as 0.
    config->pipe_depth = config->delay[CD_ifetch_stages] + config->delay[CD_icache_latency] +
                         config->delay[CD_decode_stages] + (lane1 ? (uint64_t)lane1->total : 0) +
                         config->delay[CD_commit_stages];
    config->delay8 = 8;
    config->delay9 = 9;
    for (int d = 0; d < CD_COUNT; d++)
        scale(config->delay[d], T);
    config->ticks_per_cycle = (uint32_t)T;
    for (int f = 1; f <= CORE_NUM_FLUSH_TYPES; f++) {
        scale(config->flush_start[f], T);
        scale(config->flush_delay[f], T);
    }
    for (uint32_t q = 0; q < n_iqs; q++)
        scale(config->iq_config[q].stages, T);
    for (uint32_t c = 0; c < config->n_lanes; c++) {
        LaneConfig *lane = &config->lane_config[c];
        // The values are visited through pointers so that each field is changed in place. start
        // and total are scaled like their parts and stay consistent with them.
        for (int64_t *value :
             {&lane->start, &lane->is, &lane->rf, &lane->ex, &lane->wb, &lane->total, &lane->reuse_delay})
            scale(*value, T);
    }
    for (int r = 0; r < CORE_NUM_REG_TYPES; r++) {
        scale(config->reg_comp2use[r], T);
        scale(config->reg_flush2use[r], T);
    }
    for (int p = 0; p < CORE_NUM_FU_TYPES; p++) {
        scale(config->write2use[p], T);
        for (int c = 0; c < CORE_NUM_FU_TYPES; c++)
            scale(config->pair_delay[p][c], T);
    }
    scale(config->pipe_depth, T);
    scale(config->delay8, T);
    scale(config->delay9, T);
    // The first load lane's ex time beyond one cycle, in ticks. Both sides are scaled by now: ex 2
    // at 10 ticks a cycle gives 20 - 10 = 10, and ex 1 gives 0.
    config->ld_ex_extra = 0;
    if (config->first_ld_lane != CORE_NO_LANE) {
        int64_t ex = config->lane_config[config->first_ld_lane].ex;
        if (ex != (int64_t)T) config->ld_ex_extra = (uint64_t)(ex - (int64_t)T);
    }
    if (T > 1000000) sim_warning(2, "CCoreState: TD scaling factor (%u) > 1000000", (unsigned)T);
    uint64_t stages = config->delay[CD_ifetch_stages];
    // Takes two cycles off the fetch stages but keeps at least one cycle. Five stages leave three;
    // two stages would leave nothing, so one cycle is used, and the unsigned subtraction cannot
    // wrap.
    config->fetch_redirect = 2 * T < stages ? stages - 2 * T : T;
    config->ii_table = InstrInfo__id2table(config->private_ii_table);
    // The integer division can leave a remainder out: 20 entries in 3 pools give 6 each. The print
    // multiplies back and would then show 18.
    config->gct_entries =
        config->count[CC_gct_pools] ? config->count[CC_gct_size] / config->count[CC_gct_pools] : 0;
    // Comes last, so the branch predictor sees the finished record, including the tick factor and
    // the flags changed above.
    BPred_config_fix(&config->bpred, config);
}

} // namespace

void CycleCore_config_fix(void *, CCoreGlobalConfig *global)
{
    // Makes a repeated call harmless. The flag is set before the work starts and is cleared again
    // by initialisation or cleanup.
    if (!global || global->fixed) return;
    global->fixed = 1;
    if (!global->configured) sim_warning(2, "CCoreState: No user-provided configuration.\n");
    global->n_threads = 0;
    for (uint32_t i = 0; i < global->n_cores; i++) {
        CCoreConfig *config = global->core_config[i];
        if (!config) continue;
        // A shared record is fixed once, through its owner; fixing it for each user would scale
        // its delays repeatedly. The threads below are still added for each core, since sharing a
        // record does not mean sharing threads.
        if (CCoreConfig_is_own(config, i)) fix_one(config);
        global->n_threads += config->threads;
    }
}

// Reduces the core to one instruction a group and one group a cycle without branch prediction. The
// slot masks must be opened as well: the keys may have barred an operation from slot 0, the one
// slot that remains.
void CycleCore_chicken_switch_on(CCoreConfig *config)
{
    if (!config) return;
    config->flag[CF_use_bpred] = 0;
    config->flag[CF_issueq_map_use_slot_id] = 0;
    config->count[CC_insts_per_group] = 1;
    config->count[CC_groups_per_cycle] = 1;
    for (int t = 0; t < CORE_NUM_OP_TYPES; t++)
        config->slot_ops[t] = 0xFF;
}

// ---------------------------------------------------------------------------------------------
// Print

namespace
{

// Undoes the scaling for printing. A factor of 0 is read as 1 to avoid dividing by zero.
long cycles(uint64_t ticks, uint64_t T)
{
    return (long)(ticks / (T ? T : 1));
}

// The factor is cast as well, because mixing signed and unsigned would turn a negative delay into
// a huge number. -50 ticks at 10 a cycle print as -5.
long cycles(int64_t ticks, uint64_t T)
{
    return (long)(ticks / (int64_t)(T ? T : 1));
}

void print_count(const CCoreConfig *config, CoreCountIndex index)
{
    Config_print(COUNT_ROWS[index].line, (int)config->count[index]);
}

void print_instruction_rows(const CCoreConfig *config)
{
    Config_print("\n:::Individual_Instruction_Config:::");
    // Falls back to the table with id 0 when the record has none. The row loop starts at 1, so row
    // 0 is not printed.
    InstrInfo *table = config->ii_table ? config->ii_table : InstrInfo__id2table(0);
    uint32_t rows = InstrInfo_Table_Size();
    for (uint32_t r = 1; r < rows; r++) {
        const InstrInfo *row = &table[r];
        if (!row->mnemonic) continue;
        const char *mark = "  ";
        // An asterisk marks an instruction without operand data; an exclamation mark shows one of
        // two or more iops whose first core word is 0. The first case wins when both apply.
        if (!row->operands)
            mark = " *";
        else if (row->iops >= 2 && row->core_words[0] == 0)
            mark = " !";
        // Each helper's text is copied into a local buffer before the row is printed, so the
        // second Pad_String call cannot disturb the result of the first.
        char mnemonic[16];
        snprintf(mnemonic, sizeof mnemonic, "%s", Pad_String(row->mnemonic, 10));
        char constrain[128], serialize[128];
        snprintf(constrain, sizeof constrain, "%s", Constrain_Mask2String(row));
        snprintf(serialize, sizeof serialize, "%s", Serialize_Mask2String(row));
        char optype[16];
        snprintf(optype, sizeof optype, "%s", Pad_String(ID2Name(opTypeName, (int32_t)row->optype), 8));
        // An iops value of 255 is shown as 0. The test above still sees the raw 255, so such a row
        // can carry the exclamation mark.
        Config_print("%s%s %2d %2d %s %s %s", mark, mnemonic, row->iops == 255 ? 0 : (int)row->iops,
                     (int)row->latency, constrain, serialize, optype);
    }
}

void print_one(const CCoreConfig *config, uint32_t core)
{
    uint64_t T = config->ticks_per_cycle ? config->ticks_per_cycle : 1;
    Config_print("\n:::Core-%d configuration:::", (int)core);
    Config_print("----------------------------");
    Config_print("Core Frequency :%s", config->clock ? Prepare_FreqSpec(config->clock) : "none");
    Config_print("private_ii_table     :%d", (int)config->private_ii_table);
    for (int f = 0; f < CF_COUNT; f++)
        if (FLAG_ROWS[f].line) Config_print(FLAG_ROWS[f].line, Bit2String(config->flag[f]));
    // Prints a run of neighbouring counts, so the order in CORE_COUNTS decides what appears here.
    // A count placed between these two constants is printed without further change, and one placed
    // elsewhere has to be named below.
    for (int c = CC_insts_per_group; c <= CC_group_pc_align; c++)
        print_count(config, (CoreCountIndex)c);
    print_count(config, CC_gpr_mappers);
    print_count(config, CC_fpr_mappers);
    for (int r = 0; r < CORE_NUM_REG_TYPES; r++)
        Config_print("%s registers pools:%d", ID2Name(regTypeName, r), (int)config->reg_pools[r]);
    for (int c = CC_num_gpr_phy_regs; c <= CC_num_br_phy_regs; c++)
        print_count(config, (CoreCountIndex)c);
    for (CoreCountIndex c :
         {CC_num_fxus, CC_num_fpus, CC_num_lsus, CC_num_brus, CC_num_crus, CC_num_gcts, CC_num_ifus,
          CC_num_ddqs, CC_num_mmus, CC_gct_pools, CC_completion_slots, CC_dispatch_jobs, CC_num_iqs})
        print_count(config, c);
    for (uint32_t q = 0; q < config->count[CC_num_iqs]; q++) {
        const IQConfig *iq = &config->iq_config[q];
        Config_print("  Issue queue %d size:%d", (int)q, (int)iq->size);
        Config_print("  Issue queue %d stages:%u", (int)q, (unsigned)cycles(iq->stages, T));
        Config_print("  Issue queue %d ports:%d", (int)q, (int)iq->ports);
        Config_print("  Issue queue %d eo_split:%s", (int)q, Bit2String(iq->eo_split));
        Config_print("  Issue queue %d ops:%s", (int)q, CycleCore_mask_to_string(iq->ops));
    }
    for (uint32_t u = 0; u < config->n_units; u++) {
        const FUConfig *unit = &config->fu_config[u];
        Config_print("Num of lanes of %s-%d: %d", ID2Name(fuTypeName, unit->type), (int)unit->number_in_type,
                     (int)unit->lanes);
        for (uint32_t l = 0; l < unit->lanes; l++) {
            uint32_t c = unit->first_lane + l;
            const LaneConfig *lane = &config->lane_config[c];
            Config_print("  Lane-%d-Ops: %s", (int)c, CycleCore_mask_to_string(lane->ops));
            Config_print("  Lane-%d-is/rf/ex/wb-stages: %u/%u/%u/%u", (int)c, (unsigned)cycles(lane->is, T),
                         (unsigned)cycles(lane->rf, T), (unsigned)cycles(lane->ex, T),
                         (unsigned)cycles(lane->wb, T));
            Config_print("  Lane-%d-IQ_reuse_at_wb: %s/%d", (int)c, Bit2String((int)lane->reuse_at_wb),
                         (int)cycles(lane->reuse_delay, T));
        }
    }
    Config_print("GCT size           :%d", (int)(config->count[CC_gct_pools] * config->gct_entries));
    Config_print("Dispatch queue size:%d", (int)config->count[CC_dispatch_buffers]);
    Config_print("LRQ size           :%d/%d", (int)config->count[CC_lrq_vsize],
                 (int)config->count[CC_lrq_rsize]);
    Config_print("SRQ size           :%d/%d", (int)config->count[CC_srq_vsize],
                 (int)config->count[CC_srq_rsize]);
    for (CoreCountIndex c : {CC_shl_table_size, CC_ld_align, CC_ld_miss_align, CC_st_align, CC_st_nest_align})
        print_count(config, c);
    Config_print("Addr compare mask  :0x%016lX", (unsigned long)config->addr_compare_mask);
    for (int d = 0; d < CD_COUNT; d++) {
        if (DELAY_ROWS[d].kind == 1) continue;
        if (DELAY_ROWS[d].line)
            Config_print(DELAY_ROWS[d].line, cycles(config->delay[d], T));
        else
            Config_print("%s:%ld", Pad_String(DELAY_ROWS[d].key, 20), cycles(config->delay[d], T));
    }
    BPred_config_print(&config->bpred, config);
    for (int r = 0; r < CORE_NUM_REG_TYPES; r++) {
        Config_print("%s_comp2use_delay :%ld", ID2Name(regTypeName, r), cycles(config->reg_comp2use[r], T));
        Config_print("%s_flush2use_delay:%ld", ID2Name(regTypeName, r), cycles(config->reg_flush2use[r], T));
    }
    for (int f = 1; f <= CORE_NUM_FLUSH_TYPES; f++) {
        Config_print("%s_flush_start:%ld", ID2Name(ipFlushTypeSName, f), cycles(config->flush_start[f], T));
        Config_print("%s_flush_delay:%ld", ID2Name(ipFlushTypeSName, f), cycles(config->flush_delay[f], T));
    }
    for (int p = 0; p < CORE_NUM_FU_TYPES; p++)
        Config_print("%s_write2use_delay :%ld", ID2Name(fuTypeName, p), cycles(config->write2use[p], T));
    for (int p = 0; p < CORE_NUM_FU_TYPES; p++)
        for (int c = 0; c < CORE_NUM_FU_TYPES; c++)
            Config_print("%s2%s_delay:%ld", fuTypeName[p].name, fuTypeName[c].name,
                         cycles(config->pair_delay[p][c], T));
    // The instruction rows are long and belong to a table cores may share, so they are printed
    // with core 0 and again just for a core with a private table.
    if (core == 0 || config->private_ii_table) print_instruction_rows(config);
}

} // namespace

int CycleCore_config_print(void *, GenericMachine *, int previous)
{
    const CCoreGlobalConfig &global = ccoreGlobalConfig;
    // Unfixed records are not printed, since they lack the derived values. The previous value is
    // returned unchanged on each path, so the result says nothing about what was printed.
    if (!global.fixed || !global.core_config) return previous;
    for (uint32_t i = 0; i < global.n_cores; i++) {
        const CCoreConfig *config = global.core_config[i];
        if (!config) continue;
        // A shared record carries its owner's number, so naming that core replaces a second full
        // listing.
        if (!CCoreConfig_is_own(config, i))
            Config_print("\n:::Core-%d is identical to Core-%d:::", (int)i, (int)config->core);
        else
            print_one(config, i);
    }
    return previous;
}

// ---------------------------------------------------------------------------------------------
// Release

void CycleCore_config_cleanup(GenericMachine *, CCoreGlobalConfig *global)
{
    // Cleared pointers make a second call do nothing, and CycleCore_config_init can call this
    // before building new records.
    if (!global || !global->core_config) return;
    global->fixed = 0;
    // Cores share the record of a lower-numbered core: find every owner before freeing any, so
    // that no shared record is read after its owner freed it.
    std::vector<CCoreConfig *> owned;
    for (uint32_t i = 0; i < global->n_cores; i++)
        if (CCoreConfig_is_own(global->core_config[i], i)) owned.push_back(global->core_config[i]);
    for (CCoreConfig *config : owned) {
        // The port arrays hang from the queue array and must go before it. The queue count comes
        // from the record itself, which is why the record is freed last.
        for (uint32_t q = 0; config->iq_config && q < config->count[CC_num_iqs]; q++)
            QUARN_FREE(config->iq_config[q].port);
        QUARN_FREE(config->iq_config);
        QUARN_FREE(config->fu_config);
        QUARN_FREE(config->lane_config);
        if (config->iq_map) QUARN_FREE(config->iq_map);
        QUARN_FREE(config);
    }
    // The pointer array goes after the records. Resetting the pointer and the counts keeps later
    // calls of the fix, print and refusal functions from reaching freed memory.
    QUARN_FREE(global->core_config);
    global->core_config = nullptr;
    global->n_cores = 0;
    global->n_threads = 0;
}
