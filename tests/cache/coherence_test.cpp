// The coherence tables and vocabularies: every cell of every generation and setting against the
// independently transcribed expected file, the decisions the caches depend on most, the
// vocabularies, the errors of the protocol choice and the state compatibility check.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cache/cache_config.h"
#include "cache/coherence.h"
#include "fabric/bus_requests.h"
#include "cache_fixture.h"
#include "coherence_printer.h"

namespace
{

using coherence_printer::build;
using coherence_printer::SavedSettings;

// GoogleTest creates a new fixture object for each test, so the settings are saved before the body
// and restored after it. The tables stay as the last build left them, which is why the tests build
// before they read a cell.
class Coherence : public ::testing::Test
{
  protected:
    SavedSettings saved;
};

// Searches the vocabulary of the latest build, so call it after build(). The same name has
// different ids in different generations: "L2_Sl" is 16 under AKRP and 21 under BOSK.
int32_t resp(const char *name)
{
    int32_t id = Name2ID(respName, name);
    EXPECT_GE(id, 0) << name;
    return id;
}

// The meaningful lines of a text: no empty lines, no comment lines.
std::vector<std::string> meaningful_lines(std::istream &in)
{
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Also drops a carriage return, so an expected file checked out with Windows line endings
        // still matches.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        // Only "//" starts a comment. Lines with "#" or "##" are section headings and stay part of
        // the comparison.
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

TEST_F(Coherence, EveryTableOfEveryGenerationAndSettingMatchesTheExpectedFile)
{
    const std::string path = std::string(QUARN_SOURCE_DIR) + "/tests/cache/coherence_tables.golden";
    std::ifstream file(path);
    ASSERT_TRUE(file.good()) << "expected file missing: " << path;
    std::vector<std::string> expected = meaningful_lines(file);
    std::istringstream printed(coherence_printer::print_all());
    // The printed text goes through the same filter as the file, so the blank lines print_all()
    // puts between tables need not agree.
    std::vector<std::string> actual = meaningful_lines(printed);

    // Report each difference with the section it is in.
    std::string section;
    // Lines are compared by position, so one missing line makes nearly everything after it differ.
    // The limit of 20 keeps the report readable.
    int differences = 0;
    // Runs to the end of the longer text; the shorter one is filled up with "<end>", so surplus
    // lines on either side are reported.
    size_t n = std::max(expected.size(), actual.size());
    for (size_t i = 0; i < n && differences < 20; i++) {
        const std::string e = i < expected.size() ? expected[i] : "<end>";
        const std::string a = i < actual.size() ? actual[i] : "<end>";
        // rfind(x, 0) == 0 tests for a prefix. The section comes from the expected side, so it
        // stays meaningful when the printed heading is the wrong one.
        if (e.rfind("# ", 0) == 0 || e.rfind("## ", 0) == 0) section = e;
        if (e != a) {
            ADD_FAILURE() << "line " << i << " (" << section << ")\n expected: " << e << "\n   actual: " << a;
            differences++;
        }
    }
    // Still tells of a length difference when the loop stopped at the limit before reaching the
    // end.
    EXPECT_EQ(expected.size(), actual.size());
}

TEST_F(Coherence, SnoopDecisionsTheCachesRelyOn)
{
    struct Case {
        uint16_t protocol;
        uint16_t request;
        uint8_t state;
        const char *response;
        uint8_t next;
    };
    // The first two rows differ only in the generation: on a read BOSK turns Me into Te, AKRP into
    // T. The two Dravo rows differ only in the request: READA gives up the modified line, READ
    // keeps it as T.
    const Case cases[] = {
        {COHERENCE_BOSK, BREQ_READ, CSTATE_Me, "L2_Me", CSTATE_Te},
        {COHERENCE_AKRP, BREQ_READ, CSTATE_Me, "L2_Me", CSTATE_T},
        {COHERENCE_DRAVO, BREQ_READA, CSTATE_M, "L2_M", CSTATE_I},
        {COHERENCE_DRAVO, BREQ_READ, CSTATE_M, "L2_M", CSTATE_T},
        {COHERENCE_AKRP, BREQ_PREF_INJECT, CSTATE_Me, "NULL", 6},
    };
    for (const Case &c : cases) {
        // Rebuilt for each case, because both the table and the ids that resp() returns depend on
        // the generation.
        build(c.protocol);
        const CoherenceCell &cell = l2cSnpTable[c.request][c.state];
        EXPECT_EQ(cell.resp, resp(c.response)) << c.protocol << " " << c.request << " " << (int)c.state;
        EXPECT_EQ(cell.state, c.next) << c.protocol << " " << c.request << " " << (int)c.state;
        EXPECT_EQ(cell.action, COH_NONE);
    }
}

TEST_F(Coherence, RulesHoldingInEveryGeneration)
{
    for (uint16_t protocol : {COHERENCE_AKRP, COHERENCE_BOSK, COHERENCE_CIRN, COHERENCE_DRAVO}) {
        build(protocol);
        SCOPED_TRACE(protocol);
        // A modified unique line refuses to be written over while it is held.
        for (uint16_t request : {BREQ_WR_CLEAN, BREQ_CASTOUT}) {
            EXPECT_EQ(l2cSnpTable[request][CSTATE_Mu].resp, RESP_RTY_RWITM);
            EXPECT_EQ(l2cSnpTable[request][CSTATE_Mu].state, CSTATE_I);
        }
        // INVALID leaves the requester's line I for every read-type request.
        for (uint32_t request = 0; request < COH_CRESP_ROWS; request++) {
            // The columns start at COH_CRESP_FIRST, so the response id has to be reduced by it
            // before it can serve as an index.
            EXPECT_EQ(l2cGResp2State[request][RESP_INVALID - COH_CRESP_FIRST].state, CSTATE_I);
            EXPECT_EQ(l2cPResp2State[request][RESP_INVALID - COH_CRESP_FIRST].state, CSTATE_I);
        }
        // The in-domain tables equal the global ones without double pump.
        EXPECT_EQ(0, memcmp(l2cInDomainSnpTable, l2cSnpTable, sizeof l2cSnpTable));
        // The operands are arrays, not pointers, so sizeof covers the whole table. Under double
        // pump the two may differ, as a later test shows.
        EXPECT_EQ(0, memcmp(l3cInDomainSnpTable, l3cSnpTable, sizeof l3cSnpTable));
    }
}

TEST_F(Coherence, DirtyCastoutIntoAnEmptySlotStaysDirty)
{
    // The states this test counts as dirty. Te and Me are not among them, so a taken line that
    // ends up in one of those fails.
    const uint8_t dirty[] = {CSTATE_Tn, CSTATE_T, CSTATE_M, CSTATE_Mu};
    auto is_dirty = [&](uint8_t state) {
        return std::find(std::begin(dirty), std::end(dirty), state) != std::end(dirty);
    };
    for (uint16_t protocol : {COHERENCE_AKRP, COHERENCE_BOSK, COHERENCE_CIRN, COHERENCE_DRAVO}) {
        build(protocol);
        for (uint8_t l2 : dirty)
            for (uint8_t l3 : {CSTATE_I, CSTATE_In, CSTATE_Ig}) {
                const CoherenceCell &cell = l3cCastoutSnpTable[l2][l3];
                // The rule concerns only lines the L3 takes in; a cell that refuses or ignores the
                // castout says nothing about a stored state.
                if (cell.action != COH_TAKE) continue;
                EXPECT_TRUE(is_dirty(cell.state)) << protocol << " " << (int)l2 << " into " << (int)l3;
            }
    }
}

TEST_F(Coherence, AkrpHandsEveryVictimReadToTheL2Invalid)
{
    build(COHERENCE_DRAVO); // leave non-zero cells behind first
    build(COHERENCE_AKRP);
    // The fields are joined with OR, so the result is 0 exactly when all three are 0.
    for (uint32_t k = 0; k < COH_L3READ_KINDS; k++)
        for (uint32_t s = 0; s < CSTATE_COUNT; s++)
            EXPECT_EQ(l3cL2ReadAction[k][s].l2_state | l3cL2ReadAction[k][s].l3_state |
                          l3cL2ReadAction[k][s].replace,
                      0);
    for (uint32_t r = 0; r < COH_L3READ_ROWS; r++)
        for (uint32_t s = 0; s < CSTATE_COUNT; s++)
            EXPECT_EQ(l3cL2Read2State[r][s].l2_state | l3cL2Read2State[r][s].l3_state |
                          l3cL2Read2State[r][s].replace,
                      0);
}

TEST_F(Coherence, DoublePumpKeepsLinesChipLocalOnlyForTheSnoopersOwnDomain)
{
    cacheGlobalConfig.flags2 |= CACHE_PUMP_MODE;
    // Entry 10 supplies the pump mode, as build() starts with flags2 at 0. The name check that
    // follows catches a list whose order has changed.
    build(COHERENCE_DRAVO, &coherence_printer::variants()[10]);
    ASSERT_STREQ(coherence_printer::variants()[10].name, "double_pump");
    // The same request and state in both tables: within the domain T becomes Tn, globally it stays
    // T.
    EXPECT_EQ(l2cInDomainSnpTable[BREQ_READ][CSTATE_T].state, CSTATE_Tn);
    EXPECT_EQ(l2cSnpTable[BREQ_READ][CSTATE_T].state, CSTATE_T);
    EXPECT_EQ(l3cInDomainSnpTable[BREQ_READ][CSTATE_T].state, CSTATE_Tn);
    EXPECT_EQ(l3cSnpTable[BREQ_READ][CSTATE_T].state, CSTATE_T);
    // Globally an Sl holder answers a read with the plain shared response.
    EXPECT_EQ(l2cSnpTable[BREQ_READ][CSTATE_Sl].resp, resp("L2_S"));
    EXPECT_EQ(l2cInDomainSnpTable[BREQ_READ][CSTATE_Sl].resp, RESP_L2_Sl);
}

TEST_F(Coherence, ResponseVocabulariesPerGeneration)
{
    struct Case {
        uint16_t protocol;
        // Number of responses of the generation's own at the head of respName; the 13 common ones
        // follow directly.
        uint32_t own;
        // Expected ids of the Sl responses. In all four rows l2_sl is own + 7, for example 14 + 7
        // = 21 for BOSK.
        int32_t l2_sl, l3_sl;
    };
    const Case cases[] = {{COHERENCE_AKRP, 9, 16, 16},
                          {COHERENCE_BOSK, 14, 21, 17},
                          {COHERENCE_CIRN, 20, 27, 23},
                          {COHERENCE_DRAVO, 20, 27, 23}};
    const char *common[] = {"RTY_RWITM", "RTY_NHPC", "RTY_LPC", "RTY_OTHER", "EARLY_DATA", "NULL", "LPC_ACK",
                            "L3ACK",     "L4ACK",    "L2ACK",   "INVALID",   "REJECT",     "EXIST"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol);
        build(c.protocol);
        // RESP_L2_Sl and RESP_L3_Sl follow the generation, so they may be read only after build().
        EXPECT_EQ(RESP_L2_Sl, c.l2_sl);
        EXPECT_EQ(RESP_L3_Sl, c.l3_sl);
        EXPECT_STREQ(ID2Name(respName, RESP_L2_Sl), "L2_Sl");
        // AKRP has one id, 16, for both responses, and the lookup by id finds the L2 name.
        EXPECT_STREQ(ID2Name(respName, RESP_L3_Sl), c.protocol == COHERENCE_AKRP ? "L2_Sl" : "L3_Sl");
        for (uint32_t i = 0; i < c.own; i++)
            EXPECT_GE(respName[i].id, RESP_FIRST_HOLDER) << i;
        for (uint32_t i = 0; i < 13; i++)
            EXPECT_STREQ(respName[c.own + i].name, common[i]);
        // The null name ends the list, here at entry 27 for BOSK (14 + 13). The lookup loops in
        // coherence_printer.h stop at it.
        EXPECT_EQ(respName[c.own + 13].name, nullptr);
        // An unknown id yields a message and not a null pointer.
        EXPECT_STREQ(ID2Name(respName, 3), "Name for 3 not found");
    }
    // BOSK keeps its line states in their own order: "Te" after "T ".
    build(COHERENCE_BOSK);
    const char *bosk_states[] = {"I ", "S ", "Sl", "T ", "Te", "M ", "Me", "Mu"};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_STREQ(clineStateName[i].name, bosk_states[i]);
    EXPECT_EQ(clineStateName[8].name, nullptr);
    // Each name carries its id, so a state has to be looked up by id and not by its position in
    // this list.
    EXPECT_EQ(clineStateName[4].id, CSTATE_Te);
}

TEST_F(Coherence, EarlyDataMovesFromTheTFormsToTheSlForms)
{
    struct Case {
        const char *response;
        // Attribute bytes without and with the early data flag. Bit 0x10 is what moves: L2_T goes
        // from 0x1A to 0x0A and L2_Te from 0x18 to 0x08, while L2_Sl gains it, 0x00 to 0x10. The M
        // and S rows must stay as they are.
        uint8_t normal, sl_early;
    };
    const Case cases[] = {
        {"L2_T", 0x1A, 0x0A},  {"L3_Tn", 0x1A, 0x0A}, {"L2_Te", 0x18, 0x08}, {"L3_Ten", 0x18, 0x08},
        {"L2_Sl", 0x00, 0x10}, {"L3_Sl", 0x00, 0x10}, {"L2_M", 0x1E, 0x1E},  {"L3_S", 0x01, 0x01},
    };
    for (uint16_t protocol : {COHERENCE_CIRN, COHERENCE_DRAVO}) {
        for (bool on : {false, true}) {
            cacheGlobalConfig.coherence_protocol = protocol;
            cacheGlobalConfig.flags1 = CACHE_INSTANT_WR_INV | (on ? CACHE_SL_DO_EARLY_DATA : 0);
            cacheGlobalConfig.flags2 = 0;
            // A new, zeroed configuration for each pass, so nothing carries over from the previous
            // build.
            CacheConfig unit{};
            Cache_coherence_protocol_fix(&unit);
            for (const Case &c : cases)
                EXPECT_EQ(respAttrib[resp(c.response)], on ? c.sl_early : c.normal)
                    << protocol << " " << c.response;
        }
    }
    // BOSK has no Tn forms; AKRP's attributes do not move.
    cacheGlobalConfig.coherence_protocol = COHERENCE_BOSK;
    cacheGlobalConfig.flags1 = CACHE_INSTANT_WR_INV | CACHE_SL_DO_EARLY_DATA;
    CacheConfig unit{};
    Cache_coherence_protocol_fix(&unit);
    EXPECT_EQ(respAttrib[resp("L3_Te")], 0x08);
    EXPECT_EQ(respAttrib[resp("L2_Sl")], 0x10);
    cacheGlobalConfig.coherence_protocol = COHERENCE_AKRP;
    // The early data flag is still set from the BOSK part. L2_Sl nevertheless stays at 0x00 here,
    // which shows that AKRP ignores the flag.
    Cache_coherence_protocol_fix(&unit);
    EXPECT_EQ(respAttrib[resp("L2_T")], 0x0A);
    EXPECT_EQ(respAttrib[resp("L2_Sl")], 0x00);
    EXPECT_EQ(respAttrib[resp("L3_O")], 0x01);
}

TEST_F(Coherence, SourcingAnInjectWinsOverRefusingIt)
{
    const auto &v = coherence_printer::variants();
    for (uint16_t protocol : {COHERENCE_AKRP, COHERENCE_BOSK, COHERENCE_CIRN, COHERENCE_DRAVO}) {
        build(protocol, &v[7]); // source_for_inject
        // Copies, since the next build() overwrites the tables they are compared with.
        CoherenceCell l2[CSTATE_COUNT], l3[CSTATE_COUNT];
        memcpy(l2, l2cSnpTable[BREQ_PREF_INJECT], sizeof l2);
        memcpy(l3, l3cSnpTable[BREQ_PREF_INJECT], sizeof l3);
        build(protocol, &v[9]); // both
        // Equal rows mean that adding peer_nack_inject to source_for_inject changed nothing.
        EXPECT_EQ(0, memcmp(l2, l2cSnpTable[BREQ_PREF_INJECT], sizeof l2)) << protocol;
        EXPECT_EQ(0, memcmp(l3, l3cSnpTable[BREQ_PREF_INJECT], sizeof l3)) << protocol;
        // ... and peer_nack_inject alone does change the row.
        build(protocol, &v[8]);
        // Guards the comparison above: if peer_nack_inject never touched the row, equality would
        // prove nothing about which setting wins.
        EXPECT_NE(0, memcmp(l2, l2cSnpTable[BREQ_PREF_INJECT], sizeof l2)) << protocol;
    }
}

TEST_F(Coherence, TraceReplayMakesAkrpsL3AcceptEveryModifiedCastout)
{
    for (uint16_t protocol : {COHERENCE_AKRP, COHERENCE_DRAVO}) {
        build(protocol);
        CoherenceCell before[CSTATE_COUNT][CSTATE_COUNT];
        memcpy(before, l3cCastoutSnpTable, sizeof before);
        // Patches the castout table in place, so it has to run after the build; another build
        // starts again from the unpatched cells.
        Cache_adjust_l3c_castout_snoop_table_for_l2_vuxo();
        int changed = 0;
        for (uint32_t a = 0; a < CSTATE_COUNT; a++)
            for (uint32_t b = 0; b < CSTATE_COUNT; b++)
                changed += memcmp(&before[a][b], &l3cCastoutSnpTable[a][b], sizeof(CoherenceCell)) != 0;
        // Dravo is the control: the call must leave every cell of its table alone.
        if (protocol == COHERENCE_DRAVO) {
            EXPECT_EQ(changed, 0);
            continue;
        }
        // Counts all cells that changed, so a patch that reaches too far fails even if the cells
        // checked below are right.
        EXPECT_EQ(changed, 7);
        for (uint8_t l2 : {CSTATE_M, CSTATE_Me, CSTATE_Mu}) {
            const CoherenceCell &cell = l3cCastoutSnpTable[l2][CSTATE_Sl];
            EXPECT_EQ(cell.resp, RESP_L3ACK);
            // Me and Mu are stored as M too, not in the state they had in the L2.
            EXPECT_EQ(cell.state, CSTATE_M);
            EXPECT_EQ(cell.action, COH_TAKE);
        }
    }
}

TEST_F(Coherence, ProtocolErrors)
{
    cacheGlobalConfig.coherence_protocol = 7;
    CacheConfig unit{};
    // No generation has the number 7, so the choice ends in a fatal error whose text names the
    // value.
    EXPECT_FATAL(Cache_coherence_protocol_fix(&unit), "Unknown coherence protocol 7");

    // "chip_pump" on a two-chip machine turns double pump on; only Dravo has it.
    TestMachine m("m", 2);
    // The properties have to be set before Cache_config_init, which turns them into the global
    // settings.
    m.set("cache/chip_pump", "1");
    m.set("cache/coherence_protocol", "BOSK");
    Cache_config_init(nullptr, &m.machine, m.machine.property_list);
    // Shows that the configuration step accepts the combination. The refusal comes only from
    // Cache_coherence_protocol_fix, and without the flag the next check would test nothing.
    ASSERT_TRUE(cacheGlobalConfig.flags2 & CACHE_PUMP_MODE);
    EXPECT_FATAL(Cache_coherence_protocol_fix(cacheGlobalConfig.cache_configs[0]),
                 "Only Dravo coherence protocol has support for double pump.");
    Cache_config_cleanup();
}

TEST_F(Coherence, WithoutASettingTheProtocolIsBosk)
{
    TestMachine m;
    Cache_config_init(nullptr, &m.machine, m.machine.property_list);
    Cache_coherence_protocol_fix(cacheGlobalConfig.cache_configs[0]);
    EXPECT_EQ(cacheGlobalConfig.coherence_protocol, COHERENCE_BOSK);
    EXPECT_STREQ(respName[0].name, "L2_S");
    // Entries 0 to 13 are BOSK's own 14 responses, so entry 14 is the first common one.
    EXPECT_STREQ(respName[13].name, "L2_Mu");
    EXPECT_STREQ(respName[14].name, "RTY_RWITM");
    Cache_config_cleanup();
}

// Needs no fixture and no build: the function gets both states and the node relation as arguments.
TEST(CoherenceStates, DravoCompatibility)
{
    struct Case {
        uint8_t here, other;
        // 1 when both copies are in the same node, 0 when they are in different ones.
        int same_node;
        int allowed;
    };
    // Several pairs appear with both node values to show what the node decides: In beside S is
    // allowed only within a node, two Sl copies only across nodes. S beside M is refused either
    // way. TE and Te are different states: S may meet Te in another node, but not TE.
    const Case cases[] = {
        {CSTATE_S, CSTATE_M, 0, 0},   {CSTATE_S, CSTATE_M, 1, 0},  {CSTATE_Sl, CSTATE_Sl, 1, 0},
        {CSTATE_Sl, CSTATE_Sl, 0, 1}, {CSTATE_In, CSTATE_S, 0, 0}, {CSTATE_In, CSTATE_S, 1, 1},
        {CSTATE_S, CSTATE_TE, 0, 0},  {CSTATE_S, CSTATE_TE, 1, 1}, {CSTATE_S, CSTATE_Te, 0, 1},
        {CSTATE_T, CSTATE_S, 0, 1},   {CSTATE_Tn, CSTATE_S, 0, 0}, {CSTATE_Tn, CSTATE_S, 1, 1},
        {CSTATE_M, CSTATE_S, 1, 0},   {CSTATE_M, CSTATE_In, 1, 1}, {CSTATE_M, CSTATE_In, 0, 0},
        {CSTATE_Ig, CSTATE_Mu, 0, 1}, {CSTATE_T, CSTATE_T, 1, 0},  {CSTATE_I, CSTATE_Mu, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Cache_states_allowed_dravo(c.here, c.other, c.same_node), c.allowed)
            << (int)c.here << " " << (int)c.other << " " << c.same_node;
    // A requester in the same node is never refused where one from another node is allowed,
    // except for two Sl copies (only one Sl per node).
    for (uint32_t a = 0; a < CSTATE_COUNT; a++)
        for (uint32_t b = 0; b < CSTATE_COUNT; b++)
            if (!(a == CSTATE_Sl && b == CSTATE_Sl)) {
                // The results are 0 or 1, so "greater or equal" reads as "allowed across nodes
                // implies allowed within one". Two Sl copies give 0 against 1 and would fail,
                // hence the exception.
                EXPECT_GE(Cache_states_allowed_dravo(a, b, 1), Cache_states_allowed_dravo(a, b, 0))
                    << a << " " << b;
            }
}

} // namespace
