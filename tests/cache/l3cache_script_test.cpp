// The L3's own bus reads against a scripted bus: a port that takes the place of the agent's
// command port, logs every command the L3 sends and answers each with the script's next step
// (retry and combined-response flags, a combined response, data of the size the step says), in
// the order the step says. It gives the outcomes the real bus does not produce on demand: a READP
// answered with a whole sector, a READP retried into a READA, data before or after the combined
// response.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_bus.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/delay.h"
#include "kernel/port.h"
#include "kernel/tsim.h"
#include "l3_rig.h"

namespace l3cache_script_test
{

namespace
{

constexpr uint64_t BUFFER = 0x300000;

struct ScriptStep {
    uint16_t retry = 0;
    uint16_t resp_flags = 0;
    uint16_t cresp = RESP_LPC_ACK;
    uint16_t size = 0;       // bytes of data (0: the command's own size)
    bool data_first = false; // the data comes before the combined response
    uint64_t gap = 0;        // ticks between the first and the second of them
    uint8_t fill = 0xA5;
};

struct Sent {
    uint16_t breq;
    uint16_t size;
    uint64_t addr;
};

struct ScriptedBus {
    L3Cache *l3 = nullptr;
    port_s *port = nullptr;
    port_s *saved = nullptr;
    std::deque<ScriptStep> steps;
    std::vector<Sent> sent;
};

ScriptedBus *playing = nullptr;

void play(port_s *, void *payload)
{
    ScriptedBus *b = playing;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    L3Cache *l3 = b->l3;
    b->sent.push_back({trans->breq, trans->size, trans->addr});
    ScriptStep step;
    if (!b->steps.empty()) {
        step = b->steps.front();
        b->steps.pop_front();
    }
    trans->retry = step.retry;
    trans->resp_flags = step.resp_flags;
    if (step.retry) {
        trans->cresp = RESP_RTY_OTHER;
        L3Cache_process_cresp(l3, trans);
        return;
    }
    trans->cresp = step.cresp;
    trans->ds_bus = trans->ds_chip = (int16_t)l3->bus->number;
    if (step.size) {
        trans->size = step.size;
        trans->addr &= ~(uint64_t)(step.size - 1);
    }
    auto data = [&] {
        if (trans->data) memset(trans->data, step.fill, trans->size);
        trans->received = trans->size;
        L3Cache_process_data(l3, trans);
    };
    auto cresp = [&] { L3Cache_process_cresp(l3, trans); };
    if (step.data_first) {
        data();
        if (step.gap) current_delay_ticks(step.gap);
        cresp();
    } else {
        cresp();
        if (step.gap) current_delay_ticks(step.gap);
        data();
    }
}

struct L3Scripted : L3Rig {
    L3Scripted()
        : L3Rig({{"cache/l1_dataless", "false"}, {"cache/l2_dataless", "false"}, {"cache/l3/pfq_size", "4"}})
    {
    }
    void SetUp() override
    {
        L3Rig::SetUp();
        bus.l3 = l3();
        bus.port = port_unlimited_new(rig.machine()->tsim, play, sizeof(BusTrans *));
        bus.saved = l3()->ports->cmd_port;
        l3()->ports->cmd_port = bus.port;
        playing = &bus;
    }
    void TearDown() override
    {
        l3()->ports->cmd_port = bus.saved;
        playing = nullptr;
    }
    // One bus read of the read machine for a READP or READ of pa; returns its ticks.
    struct Read {
        uint16_t breq;
        uint64_t ticks;
        uint8_t bytes[128];
    };
    Read bus_load(uint64_t pa, uint16_t breq)
    {
        Read out{};
        run([&] {
            L3CSlice *slice = L3Cache_slice_of(l3(), pa);
            CacheQEntry *e = Cache_q_alloc(slice->rdq, nullptr);
            e->pa = L3Cache_sector_pa(l3(), pa);
            e->breq = breq;
            e->state = CSTATE_I;
            e->resp = RESP_INVALID;
            e->link = nullptr;
            e->bus_tag = 0;
            e->trans = rig.l2_request(pa, CACHE_OP_LOAD);
            uint8_t *data = e->data;
            e->data = out.bytes;
            // Far from the last command: the command pacer only adds its fixed delay.
            current_delay_ticks(4096);
            uint64_t start = tsim_now();
            L3Cache_bus_load(l3(), e, 0);
            out.ticks = tsim_now() - start;
            out.breq = e->breq;
            Cache_trans_put(l2()->trans_pool, e->trans);
            e->trans = nullptr;
            e->data = data;
            Cache_q_free(slice->rdq, e);
        });
        return out;
    }
    ScriptedBus bus;
};

} // namespace

// A READP answered with a whole sector is counted once as ReadP2ReadA and completes as READA with
// every byte; answered with its half it stays READP and the half fills both halves of the buffer;
// retried with retry bit 0 it is sent again as a READA of the whole sector, not counted.
TEST_F(L3Scripted, ReadPTurnsIntoReadA)
{
    struct Case {
        const char *what;
        std::vector<ScriptStep> steps;
        uint16_t breq;  // the entry's request at the end
        uint64_t count; // "ReadP2ReadA"
        std::vector<Sent> sent;
    };
    const uint64_t upper = BUFFER + 64;
    ScriptStep whole;
    whole.size = 128;
    ScriptStep retry_bit0;
    retry_bit0.retry = 1;
    retry_bit0.resp_flags = L3OUT_RETRY_BIT0;
    const Case cases[] = {
        {"answered with the half", {ScriptStep{}}, BREQ_READP, 0, {{BREQ_READP, 64, upper}}},
        {"answered with the sector", {whole}, BREQ_READA, 1, {{BREQ_READP, 64, upper}}},
        {"retried into READA",
         {retry_bit0, whole},
         BREQ_READA,
         0,
         {{BREQ_READP, 64, upper}, {BREQ_READA, 128, BUFFER}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bus.steps.assign(c.steps.begin(), c.steps.end());
        bus.sent.clear();
        uint64_t before = word(L3S_READP2READA);
        Read r = bus_load(upper, BREQ_READP);
        EXPECT_EQ(r.breq, c.breq);
        EXPECT_EQ(word(L3S_READP2READA) - before, c.count);
        ASSERT_EQ(bus.sent.size(), c.sent.size());
        for (size_t i = 0; i < c.sent.size(); i++) {
            EXPECT_EQ(bus.sent[i].breq, c.sent[i].breq);
            EXPECT_EQ(bus.sent[i].size, c.sent[i].size);
            EXPECT_EQ(bus.sent[i].addr, c.sent[i].addr);
        }
        for (int i = 0; i < 128; i++)
            ASSERT_EQ(r.bytes[i], 0xA5) << "byte " << i;
        EXPECT_TRUE(bus.steps.empty());
    }
}

// The prefetch machine's DCBTP whose READP comes back with the whole sector installs the sector
// whole (no half-line mask), after one bus command.
TEST_F(L3Scripted, PrefetchAnsweredWithTheSectorInstallsItWhole)
{
    ScriptStep whole;
    whole.size = 128;
    bus.steps = {whole};
    uint64_t pa = BUFFER + 0x1000;
    int started = 0;
    run([&] {
        CacheTrans *r = rig.l2_request(pa + 64, CACHE_OP_DCBTP);
        r->req_type = CACHE_REQ_L2_PREFETCH;
        started = L3Cache_prefetch_start(l3(), r);
    });
    EXPECT_EQ(started, 2);
    ASSERT_EQ(bus.sent.size(), 1u);
    EXPECT_EQ(bus.sent[0].breq, BREQ_READP);
    EXPECT_EQ(word(L3S_READP2READA), 1u);
    CacheLine *s = sector(pa);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->aux3, 0);
}

// Whichever of data and combined response comes second wakes the reading job "pbi2L3_delay"
// ticks later.
TEST_F(L3Scripted, ReaderWakesPbi2L3DelayAfterTheSecondOfDataAndResponse)
{
    const uint64_t delay = 30;
    for (bool data_first : {false, true}) {
        SCOPED_TRACE(data_first ? "data first" : "response first");
        ScriptStep step;
        step.data_first = data_first;
        step.gap = 5;
        l3()->config->pbi2L3_delay = 0;
        bus.steps = {step};
        uint64_t base = bus_load(BUFFER + 0x2000, BREQ_READ).ticks;
        l3()->config->pbi2L3_delay = delay;
        bus.steps = {step};
        uint64_t later = bus_load(BUFFER + 0x2080, BREQ_READ).ticks;
        EXPECT_EQ(later, base + delay);
        EXPECT_GE(base, step.gap);
    }
}

} // namespace l3cache_script_test
