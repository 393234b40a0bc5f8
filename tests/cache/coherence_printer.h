// Test-only printer of the coherence tables: builds them for a generation and a setting and
// writes them in the markdown-like notation of the expected file coherence_tables.golden
// ("L2_Me Te", "RTY_OTHER S push", "3 Ig", "#6"). Under "default" every table in full; under a
// setting only the rows that differ from the generation's default.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "cache/cache_config.h"
#include "cache/coherence.h"
#include "fabric/bus_requests.h"

namespace coherence_printer
{

// The settings of one build.
struct Variant {
    // Printed as the section heading, so it has to match the expected file. print_all() also
    // recognizes the full printout by the name "default".
    const char *name;
    // Called by build() after the defaults are in place, so an entry states only its difference
    // from them. The lambdas capture nothing, which lets them convert to plain function pointers.
    void (*apply)(cacheGlobalConfig_s &g, CacheConfig &c);
    // Set for a setting that the other generations reject with a fatal error; print_all() skips it
    // for them.
    bool dravo_only;
};

// The order matters twice: it is the order of the sections in the expected file, and
// coherence_test.cpp picks entries 7 to 10 by position. Inserting an entry before those shifts
// them.
inline const std::vector<Variant> &variants()
{
    static const std::vector<Variant> list = {
        {"default", [](cacheGlobalConfig_s &, CacheConfig &) {}, false},
        {"instant_wr_inv=0",
         [](cacheGlobalConfig_s &g, CacheConfig &) { g.flags1 &= (uint8_t)~CACHE_INSTANT_WR_INV; }, false},
        {"inject_go_T", [](cacheGlobalConfig_s &g, CacheConfig &) { g.flags1 |= CACHE_INJECT_GO_T; }, false},
        {"SL_do_early_data",
         [](cacheGlobalConfig_s &g, CacheConfig &) { g.flags1 |= CACHE_SL_DO_EARLY_DATA; }, false},
        {"l3_vc_keep_S", [](cacheGlobalConfig_s &g, CacheConfig &) { g.flags1 |= CACHE_L3_VC_KEEP_S; },
         false},
        {"l3_vc_rwitm_s_miss",
         [](cacheGlobalConfig_s &g, CacheConfig &) { g.flags1 |= CACHE_L3_VC_RWITM_S_MISS; }, false},
        {"rwnitc_intervention",
         [](cacheGlobalConfig_s &g, CacheConfig &) { g.flags1 |= CACHE_RWNITC_INTERVENTION; }, false},
        {"source_for_inject",
         [](cacheGlobalConfig_s &g, CacheConfig &) { g.flags2 |= CACHE_SOURCE_FOR_INJECT; }, false},
        {"peer_nack_inject",
         [](cacheGlobalConfig_s &g, CacheConfig &) { g.flags2 |= CACHE_PEER_NACK_INJECT; }, false},
        {"source_for_inject+peer_nack_inject",
         [](cacheGlobalConfig_s &g, CacheConfig &) {
             g.flags2 |= CACHE_SOURCE_FOR_INJECT | CACHE_PEER_NACK_INJECT;
         },
         false},
        {"double_pump", [](cacheGlobalConfig_s &g, CacheConfig &) { g.flags2 |= CACHE_PUMP_MODE; }, true},
        {"read_go_T", [](cacheGlobalConfig_s &, CacheConfig &c) { c.read_go_T = 1; }, false},
    };
    return list;
}

// Generations in the order of the expected file.
struct Generation {
    const char *name;
    uint16_t id;
};
inline const std::vector<Generation> &generations()
{
    static const std::vector<Generation> list = {{"Dravo", COHERENCE_DRAVO},
                                                 {"Cirn", COHERENCE_CIRN},
                                                 {"BOSK", COHERENCE_BOSK},
                                                 {"AKRP", COHERENCE_AKRP}};
    return list;
}

// Restores the hierarchy-wide settings a test changed.
class SavedSettings
{
  public:
    // Copies the whole structure. The coherence tables are separate globals and are not restored,
    // so code that reads them should call build() first instead of relying on what an earlier test
    // left.
    SavedSettings() : saved_(cacheGlobalConfig) {}
    ~SavedSettings() { cacheGlobalConfig = saved_; }

  private:
    cacheGlobalConfig_s saved_;
};

// Builds the tables of a generation with the default settings changed by `variant` (null: none).
inline void build(uint16_t protocol, const Variant *variant = nullptr, CacheConfig *config = nullptr)
{
    // Used when the caller passes no configuration of its own. It is cleared on each such call,
    // because a setting like read_go_T = 1 would otherwise carry over into the next build. A
    // configuration passed in is not cleared.
    static CacheConfig unit{};
    if (!config) {
        unit = CacheConfig{};
        config = &unit;
    }
    cacheGlobalConfig.coherence_protocol = protocol;
    // Both flag words are assigned, not merged, so flags a caller set beforehand are lost;
    // settings have to come in through `variant`.
    cacheGlobalConfig.flags1 = CACHE_INSTANT_WR_INV;
    cacheGlobalConfig.flags2 = 0;
    // Has to follow the defaults: "instant_wr_inv=0" clears the very bit that was set just above.
    if (variant) variant->apply(cacheGlobalConfig, *config);
    Cache_coherence_protocol_fix(config);
}

// Looks the id up in the state names of the current build and strips their padding, so "T "
// becomes "T". An id the generation has no name for comes out as a number, such as "#6", which
// keeps the cell visible instead of failing.
inline std::string state_text(uint32_t id)
{
    for (const IDNamePair *row = clineStateName; row->name; row++) {
        if ((uint32_t)row->id == id) {
            std::string name = row->name;
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            return name;
        }
    }
    return "#" + std::to_string(id);
}

// The first row with the id wins, which matters where two responses share one, as L2_Sl and L3_Sl
// do under AKRP. An unnamed id is printed as a bare number, without the "#" used for states.
inline std::string resp_text(int32_t id)
{
    for (const IDNamePair *row = respName; row->name; row++)
        if (row->id == id) return row->name;
    return std::to_string(id);
}

// Response, next state and action, as in "RTY_OTHER S push". An action other than push or take
// adds nothing to the text.
inline std::string cell_text(const CoherenceCell &cell)
{
    std::string text = resp_text(cell.resp) + " " + state_text(cell.state);
    if (cell.action == COH_PUSH) text += " push";
    if (cell.action == COH_TAKE) text += " take";
    return text;
}

// The L2 state, then the L3 state. The replace value follows only when it is not zero, so a
// missing third part means 0.
inline std::string read_cell_text(const L3ReadCell &cell)
{
    std::string text = state_text(cell.l2_state) + " " + state_text(cell.l3_state);
    if (cell.replace) text += " " + std::to_string(cell.replace);
    return text;
}

// Joins a label and its cells into one line: "READ" with "L2_Me Te" and "L2_M T" gives "| READ |
// L2_Me Te | L2_M T |".
inline std::string row_text(const std::string &label, const std::vector<std::string> &cells)
{
    std::string text = "| " + label + " |";
    for (const std::string &cell : cells)
        text += " " + cell + " |";
    return text;
}

inline std::string state_header(const char *first)
{
    std::vector<std::string> columns;
    // Covers every state id, including those the current generation does not name, so all
    // generations have the same columns and only the heading texts differ.
    for (uint32_t s = 0; s < CSTATE_COUNT; s++)
        columns.push_back(state_text(s));
    return row_text(first, columns);
}

// One table: its name, header and rows as printed.
struct Table {
    std::string name;
    std::string header;
    // Finished text, label included, so that two builds can be compared row by row as strings.
    std::vector<std::string> rows;
};

// Every table as the current build left it, in the expected file's order.
inline std::vector<Table> snapshot()
{
    // Everything is copied into strings because the next build() overwrites the global tables.
    std::vector<Table> tables;
    // The row count comes from COH_SNOOP_ROWS and not from the argument, so a table passed here
    // must have that many rows.
    auto snoop = [&](const char *name, CoherenceCell(*table)[CSTATE_COUNT]) {
        Table t{name, state_header("Request"), {}};
        for (uint32_t r = 0; r < COH_SNOOP_ROWS; r++) {
            std::vector<std::string> cells;
            for (uint32_t s = 0; s < CSTATE_COUNT; s++)
                cells.push_back(cell_text(table[r][s]));
            t.rows.push_back(row_text(ID2Name(breqName, (int32_t)r), cells));
        }
        tables.push_back(t);
    };
    snoop("l2_snoop", l2cSnpTable);
    snoop("l3_snoop", l3cSnpTable);
    snoop("l2_snoop_in_domain", l2cInDomainSnpTable);
    snoop("l3_snoop_in_domain", l3cInDomainSnpTable);
    auto inject = [&](const char *name, CoherenceCell(*table)[CSTATE_COUNT]) {
        Table t{name, state_header("Request"), {}};
        // Indexed by the row number, so a third inject row would need a third label.
        const char *labels[] = {"PREF_INJECT", "KILL_INJECT"};
        for (uint32_t r = 0; r < COH_INJECT_ROWS; r++) {
            std::vector<std::string> cells;
            for (uint32_t s = 0; s < CSTATE_COUNT; s++)
                cells.push_back(cell_text(table[r][s]));
            t.rows.push_back(row_text(labels[r], cells));
        }
        tables.push_back(t);
    };
    inject("l2_inject", l2cInjectTable);
    inject("l3_inject", l3cInjectTable);
    // Printed transposed: the table is indexed by request and then response, but the file has one
    // row per response and one column per request.
    auto cresp = [&](const char *name, CoherenceStateCell(*table)[COH_CRESP_COLUMNS]) {
        std::vector<std::string> requests;
        for (uint32_t q = 0; q < COH_CRESP_ROWS; q++)
            requests.push_back(ID2Name(breqName, (int32_t)q));
        Table t{name, row_text("Combined response", requests), {}};
        for (uint32_t c = 0; c < COH_CRESP_COLUMNS; c++) {
            std::vector<std::string> cells;
            for (uint32_t q = 0; q < COH_CRESP_ROWS; q++)
                cells.push_back(state_text(table[q][c].state));
            // Column 0 stands for the response id COH_CRESP_FIRST, so the offset is added back
            // before the name is looked up.
            t.rows.push_back(row_text(resp_text((int32_t)c + COH_CRESP_FIRST), cells));
        }
        tables.push_back(t);
    };
    cresp("l2_cresp_G", l2cGResp2State);
    cresp("l2_cresp_P", l2cPResp2State);
    {
        Table t{"castout", state_header("L2 state"), {}};
        for (uint32_t r = 0; r < CSTATE_COUNT; r++) {
            std::vector<std::string> cells;
            for (uint32_t s = 0; s < CSTATE_COUNT; s++)
                cells.push_back(cell_text(l3cCastoutSnpTable[r][s]));
            // The row is the state of the line cast out by the L2, the column the state the L3 has
            // for it.
            t.rows.push_back(row_text(state_text(r), cells));
        }
        tables.push_back(t);
    }
    {
        Table t{"l3_read_action", state_header("Kind"), {}};
        for (uint32_t k = 0; k < COH_L3READ_KINDS; k++) {
            std::vector<std::string> cells;
            for (uint32_t s = 0; s < CSTATE_COUNT; s++)
                cells.push_back(read_cell_text(l3cL2ReadAction[k][s]));
            // Kinds have no name table and are labeled by number.
            t.rows.push_back(row_text(std::to_string(k), cells));
        }
        tables.push_back(t);
    }
    {
        Table t{"l3_read_state", state_header("Request"), {}};
        for (uint32_t r = 0; r < COH_L3READ_ROWS; r++) {
            std::vector<std::string> cells;
            for (uint32_t s = 0; s < CSTATE_COUNT; s++)
                cells.push_back(read_cell_text(l3cL2Read2State[r][s]));
            t.rows.push_back(row_text(ID2Name(breqName, (int32_t)r), cells));
        }
        tables.push_back(t);
    }
    return tables;
}

// The whole expected-file text.
inline std::string print_all()
{
    // The builds below change the global settings; the destructor puts them back after the text is
    // complete.
    SavedSettings saved;
    std::string out;
    for (const Generation &generation : generations()) {
        build(generation.id);
        // Taken once per generation and used twice: printed in full under "default", and as the
        // reference for the other settings.
        std::vector<Table> base = snapshot();
        for (const Variant &variant : variants()) {
            if (variant.dravo_only && generation.id != COHERENCE_DRAVO) continue;
            out += std::string("# ") + generation.name + " " + variant.name + "\n\n";
            if (!std::strcmp(variant.name, "default")) {
                for (const Table &t : base) {
                    out += "## " + t.name + "\n" + t.header + "\n";
                    for (const std::string &row : t.rows)
                        out += row + "\n";
                    out += "\n";
                }
                continue;
            }
            build(generation.id, &variant);
            std::vector<Table> changed = snapshot();
            for (size_t i = 0; i < changed.size(); i++) {
                std::string rows;
                // Comparing by index works because the numbers of tables and rows are compile-time
                // constants, the same for every build.
                for (size_t r = 0; r < changed[i].rows.size(); r++)
                    if (changed[i].rows[r] != base[i].rows[r]) rows += changed[i].rows[r] + "\n";
                // A table without a changed row is left out altogether, so a setting that has no
                // effect on a generation leaves only its "# " heading.
                if (!rows.empty())
                    out += "## " + changed[i].name + "\n" + changed[i].header + "\n" + rows + "\n";
            }
        }
    }
    return out;
}

} // namespace coherence_printer
