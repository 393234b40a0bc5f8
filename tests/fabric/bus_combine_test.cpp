// Snoop-response combination: local winners and round-robin ties, the retry rules of the global
// combination, INVALID handling and the favoured local response.
#include <gtest/gtest.h>

#include <vector>

#include "fabric/bus_combine.h"
#include "fabric/bus_requests.h"

namespace
{

// HOLDER to HOLDER + 3 are ids 20 to 23. Vocab leaves their attributes at zero, so they can supply
// data until a test marks one.
const uint32_t L2_SL = 12, L3_SL = 13, HOLDER = 20;

struct Vocab {
    uint8_t attrib[34] = {};
    // v points at attrib instead of copying it, so a test may change an attribute after
    // construction and the next combination sees it. A copied Vocab would still read the
    // original's table.
    BusRespVocab v{attrib, 34, L2_SL, L3_SL};
    Vocab()
    {
        // Retries, EARLY_DATA, NULL and INVALID/REJECT/EXIST supply no data.
        for (uint32_t r : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 31u, 32u, 33u})
            attrib[r] = RESP_ATTR_NOT_SOURCE;
    }
};

// One bus's answers with the storage behind them. rec and state hold raw pointers into slots and
// retries, so a Local must outlive any record copied from it.
struct Local {
    std::vector<uint32_t> slots;
    BusCombineRecord rec{};
    std::vector<uint64_t> retries;
    BusCombineState state{};
    // retries takes its size from the member slots, which is declared earlier and so already
    // filled; the parameter s has been moved from by then.
    explicit Local(std::vector<uint32_t> s, uint32_t cores = 4) : slots(std::move(s)), retries(slots.size())
    {
        rec.slots = slots.data();
        rec.agents = (uint32_t)slots.size();
        state.registered_cores = cores;
        state.agent_retries = retries.data();
    }
};

TEST(BusCombine, LocalWinnersAndRoundRobinTies)
{
    Vocab vocab;
    // L2ACK tie: pointer at 2, answers from agents 1 and 3: agent 3 wins, pointer wraps to 0.
    Local tie({RESP_NULL, RESP_L2ACK, RESP_NULL, RESP_L2ACK});
    tie.state.l2ack_ptr = 2;
    // False means no early data is recorded, so combined and winner come from the slots. Counting
    // from agent 2, agent 3 comes before agent 1.
    Bus_combine_local(&tie.rec, false, &vocab.v, &tie.state);
    EXPECT_EQ(tie.rec.combined, RESP_L2ACK);
    EXPECT_EQ(tie.rec.winner, 3);
    EXPECT_EQ(tie.state.l2ack_ptr, 0u);

    // Pointer at 0: the first answer keeps the win; the pointer moves past it.
    Local first({RESP_L3ACK, RESP_NULL, RESP_L3ACK, RESP_NULL});
    Bus_combine_local(&first.rec, false, &vocab.v, &first.state);
    EXPECT_EQ(first.rec.winner, 0);
    EXPECT_EQ(first.state.l3ack_ptr, 1u);

    // A higher response without the data-source attribute raises the combined response only.
    vocab.attrib[HOLDER + 1] = RESP_ATTR_NOT_SOURCE;
    Local mixed({HOLDER, RESP_RTY_NHPC, HOLDER + 1, RESP_LPC_ACK});
    Bus_combine_local(&mixed.rec, false, &vocab.v, &mixed.state);
    // The highest slot, 21 from agent 2, becomes combined, but the win goes to agent 0, whose 20
    // is the highest answer allowed to supply data. The two fields can thus describe different
    // agents.
    EXPECT_EQ(mixed.rec.combined, HOLDER + 1);
    EXPECT_EQ(mixed.rec.winner, 0);
    // A retry answer sets the bit of its own id, so the global rules can still see it after the
    // maximum has hidden it. The count goes to the agent that gave it, here agent 1.
    EXPECT_EQ(mixed.rec.flags, 1u << RESP_RTY_NHPC);
    EXPECT_EQ(mixed.retries, (std::vector<uint64_t>{0, 1, 0, 0}));

    // Agents that never answer keep NULL: nobody wins.
    Local silent({RESP_NULL, RESP_NULL});
    Bus_combine_local(&silent.rec, false, &vocab.v, &silent.state);
    EXPECT_EQ(silent.rec.combined, RESP_NULL);
    EXPECT_EQ(silent.rec.winner, -1);

    // Early data recorded: only the retry bits are gathered.
    Local early({RESP_RTY_LPC, HOLDER});
    // 22 matches neither slot, so recomputing combined from the answers would show up as a changed
    // value.
    early.rec.combined = HOLDER + 2;
    early.rec.winner = 1;
    Bus_combine_local(&early.rec, true, &vocab.v, &early.state);
    EXPECT_EQ(early.rec.flags, 1u << RESP_RTY_LPC);
    EXPECT_EQ(early.rec.combined, HOLDER + 2);
    EXPECT_EQ(early.rec.winner, 1);
}

// One bus's answers and the expected global result. When retry is 1, winning_bus is -1 although
// combined still reports the best response.
struct GlobalCase {
    const char *what;
    uint16_t breq;
    std::vector<uint32_t> slots; // one bus, local combination first
    uint32_t combined;
    uint16_t retry;
    int16_t winning_bus;
    bool counted;
};

TEST(BusCombine, RetryRulesOfOneBus)
{
    Vocab vocab;
    // HOLDER + 2 can still supply data, but now also overrides RTY_OTHER; plain HOLDER with the
    // same retry answer is retried.
    vocab.attrib[HOLDER + 2] = RESP_ATTR_SETTLES;
    // The 3 in some row names is RESP_RTY_GEN. READP accepts L2_SL or a holder despite it, READ
    // accepts L3_SL but not a holder, and RWITM is retried even with L2_SL.
    const GlobalCase cases[] = {
        {"lone RTY_RWITM", BREQ_READ, {RESP_NULL, RESP_RTY_RWITM}, RESP_NULL, 1, -1, true},
        {"RWITM seen beats a holder", BREQ_READ, {HOLDER, RESP_RTY_RWITM}, HOLDER, 1, -1, true},
        {"settling response", BREQ_READ, {HOLDER + 2, RESP_RTY_OTHER}, HOLDER + 2, 0, 0, false},
        {"RTY_OTHER", BREQ_READ, {HOLDER, RESP_RTY_OTHER}, HOLDER, 1, -1, true},
        {"RTY_LPC with memory", BREQ_READ, {RESP_LPC_ACK, RESP_RTY_LPC}, RESP_LPC_ACK, 1, -1, true},
        {"RTY_LPC with holder", BREQ_READ, {HOLDER, RESP_RTY_LPC}, HOLDER, 0, 0, false},
        {"RTY_NHPC alone", BREQ_READ, {RESP_NULL, RESP_RTY_NHPC}, RESP_NULL, 1, -1, true},
        {"RTY_NHPC with memory", BREQ_READ, {RESP_LPC_ACK, RESP_RTY_NHPC}, RESP_LPC_ACK, 0, 0, false},
        {"READP, 3, L2_Sl", BREQ_READP, {L2_SL, RESP_RTY_GEN}, L2_SL, 0, 0, false},
        {"READP, 3, holder", BREQ_READP, {HOLDER, RESP_RTY_GEN}, HOLDER, 0, 0, false},
        {"READ, 3, L3_Sl", BREQ_READ, {L3_SL, RESP_RTY_GEN}, L3_SL, 0, 0, false},
        {"READ, 3, holder", BREQ_READ, {HOLDER, RESP_RTY_GEN}, HOLDER, 1, -1, true},
        {"RWITM, 3", BREQ_RWITM, {L2_SL, RESP_RTY_GEN}, L2_SL, 1, -1, true},
        {"DCLAIM INVALID", BREQ_DCLAIM, {RESP_INVALID, RESP_NULL}, RESP_INVALID, 1, -1, false},
        {"READ INVALID", BREQ_READ, {RESP_INVALID, RESP_NULL}, RESP_INVALID, 0, -1, false},
    };
    for (const GlobalCase &k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh Local for each row keeps flags and round-robin pointers from carrying over.
        Local bus(k.slots);
        Bus_combine_local(&bus.rec, false, &vocab.v, &bus.state);
        int16_t number = 0;
        BusGlobalResult r = Bus_combine_global(&bus.rec, &number, 1, 0, k.breq, false, &vocab.v);
        EXPECT_EQ(r.combined, k.combined);
        EXPECT_EQ(r.retry, k.retry);
        EXPECT_EQ(r.winning_bus, k.winning_bus);
        EXPECT_EQ(r.retry_counted, k.counted);
        // INVALID raises the warning except for DCLAIM, which is retried without being counted
        // instead.
        EXPECT_EQ(r.invalid_warning, k.breq != BREQ_DCLAIM && k.combined == RESP_INVALID);
    }
}

TEST(BusCombine, AcrossBusesAndTheFavouredLocalResponse)
{
    Vocab vocab;
    Local source({RESP_NULL, L2_SL, RESP_LPC_ACK});
    Local remote({HOLDER, RESP_NULL, RESP_NULL});
    Bus_combine_local(&source.rec, false, &vocab.v, &source.state);
    Bus_combine_local(&remote.rec, false, &vocab.v, &remote.state);
    // The records are copied only after both local combinations, because the global step reads
    // their results. Each copy's slots pointer still leads to its Local's vector.
    BusCombineRecord records[] = {source.rec, remote.rec};
    int16_t numbers[] = {2, 5};

    BusGlobalResult r = Bus_combine_global(records, numbers, 2, 0, BREQ_READ, false, &vocab.v);
    // winning_bus is the entry from numbers, not the index: the remote 20 beats the local 12, and
    // index 1 holds bus 5.
    EXPECT_EQ(r.winning_bus, 5);
    EXPECT_EQ(r.combined, HOLDER);
    EXPECT_EQ(r.retry, 0);

    r = Bus_combine_global(records, numbers, 2, 0, BREQ_READ, true, &vocab.v);
    EXPECT_EQ(r.winning_bus, 2);
    EXPECT_EQ(r.combined, L2_SL);

    // Only reads below id 4 are served locally, and never by a memory answer.
    r = Bus_combine_global(records, numbers, 2, 0, BREQ_DCLAIM, true, &vocab.v);
    EXPECT_EQ(r.winning_bus, 5);
    source.slots[1] = RESP_NULL;
    // The combination runs on the fresh copy in records[0], which sees the edited slot through the
    // shared pointer. Only the memory answer LPC_ACK is left locally, so bus 5 wins even with the
    // local response favoured.
    Bus_combine_local(&(records[0] = source.rec), false, &vocab.v, &source.state);
    r = Bus_combine_global(records, numbers, 2, 0, BREQ_READ, true, &vocab.v);
    EXPECT_EQ(r.winning_bus, 5);
}

TEST(BusCombine, EarlyDataClaimStands)
{
    Vocab vocab;
    Local claimant({RESP_NULL, RESP_EARLY_DATA});
    Local other({HOLDER + 3, RESP_RTY_NHPC});
    // The claim must be in the record before the combination, which is told of early data and so
    // leaves combined and winner alone.
    claimant.rec.flags = BUS_REC_EARLY_DATA;
    claimant.rec.combined = RESP_EARLY_DATA;
    claimant.rec.winner = 1;
    Bus_combine_local(&claimant.rec, true, &vocab.v, &claimant.state);
    Bus_combine_local(&other.rec, true, &vocab.v, &other.state);
    BusCombineRecord records[] = {claimant.rec, other.rec};
    // The other bus's higher answer, 23, does not displace the claim and its RTY_NHPC causes no
    // retry, but that bit still appears in the merged flags.
    BusGlobalResult r = Bus_combine_early(records, 2, RESP_EARLY_DATA, 0);
    EXPECT_EQ(r.combined, RESP_EARLY_DATA);
    EXPECT_EQ(r.winning_bus, 0);
    EXPECT_EQ(r.retry, 0);
    EXPECT_EQ(r.flags, BUS_REC_EARLY_DATA | (1u << RESP_RTY_NHPC));
}

} // namespace
