// The L4 through the rig, on the chip's bus with its memory unit: configuration checks and listing,
// the build and its teardown, mode switches, the L3's look-up of chiplet mode, installs with the
// castout of dirty victims, the warm-up's castouts into the L4, and the answers to snoops.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cache/cache_basic.h"
#include "cache/cache_q.h"
#include "cache/coherence.h"
#include "cache/l3cache.h"
#include "cache/l4cache.h"
#include "cache/shared/edram.h"
#include "processor/hooks/model_config_hooks.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "fabric/bus_stats.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "l2_rig.h"
#include "processor/run/modes.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "support/sink_capture.h"
#include "cache_fixture.h"

namespace l4cache_test
{

namespace
{

constexpr uint64_t BUFFER = 0x200000;

CacheRig::Keys l4_keys(CacheRig::Keys extra)
{
    CacheRig::Keys all{
        {"cache/prefetch", "OFF"},       {"memory_size", "67108864"},     {"cache/l2/size", "64K"},
        {"cache/l2/num_slices", "1"},    {"cache/l2/associativity", "8"}, {"cache/l2/rep_mode", "TREE_LRU"},
        {"cache/l3s_per_chip", "1"},     {"cache/l3/size", "256K"},       {"cache/l3/num_slices", "1"},
        {"cache/l3/associativity", "8"}, {"cache/l4s_per_chip", "1"},     {"cache/l4/num_slices", "4"},
        {"cache/l4/size", "2M"},         {"cache/l4/associativity", "8"}, {"cache/l4/rdq_size", "2"},
        {"cache/l1_dataless", "false"},  {"cache/l2_dataless", "false"}};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// The bus, memory unit and L4 callbacks, registered as the start-up registers them.
struct L4Registration {
    L4Registration()
    {
        Callbacks_register_bus();
        Callbacks_register_memory_unit();
        Callbacks_register_l4cache();
    }
    ~L4Registration()
    {
        for (const char *name : {"Bus", "MU", "DRAM", "L4Cache"})
            Callback_Clear_function(name);
    }
};

// A machine with an L4 on its bus, in FULL mode unless a test switches itself.
struct L4Rig {
    explicit L4Rig(const CacheRig::Keys &extra = {}, uint32_t mode = MODE_FULL) : rig(l4_keys(extra))
    {
        if (mode) rig.mode(mode);
    }
    L4Cache *l4(int n = 0) { return l4cacheArray + n; }
    L4CSlice *slice(uint64_t pa) { return L4Cache_slice_of(l4(), pa); }
    uint32_t member(uint64_t pa) { return L4Cache_sector_of(l4(), pa); }
    // A line put straight into the L4 in the given state, with its sector's bytes set to `fill`.
    CacheLine *insert(uint64_t pa, uint8_t state, uint8_t fill = 0)
    {
        CacheCore *core = slice(pa)->core;
        CacheLine *line = Cache_sector_search(core, pa);
        if (!line) {
            int hit = 0;
            line = Cache_sector_find_victim(core, pa, &hit);
        }
        uint64_t tag = pa >> core->config->tag_shift;
        line->tag = tag;
        CacheLine *sector = line + member(pa);
        sector->tag = tag;
        sector->state = state;
        line->valid_sectors |= (uint8_t)(1u << member(pa));
        if (sector->data) memset(sector->data, fill, l4()->sector_size);
        return line;
    }
    CacheLine *sector_of(uint64_t pa)
    {
        CacheLine *line = Cache_sector_search(slice(pa)->core, pa);
        return line && (line->valid_sectors & (1u << member(pa))) ? line + member(pa) : nullptr;
    }
    // Runs the body in a job of the machine's kernel, then until the units and the bus are idle.
    void run(const std::function<void()> &body)
    {
        struct Call {
            const std::function<void()> *body;
            L4Rig *self;
            volatile uint32_t stop;
        } call{&body, this, 0};
        job_new(
            rig.machine()->tsim, "driver",
            [](void *a) {
                auto *c = static_cast<Call *>(a);
                (*c->body)();
                for (int i = 0; i < 2000 && (L4Cache_alive_trans() || Bus_alive_trans(c->self->l4()->bus));
                     i++)
                    current_delay_ticks(100);
                c->stop = 1;
            },
            &call);
        tsim_run(rig.machine()->tsim, &call.stop);
    }
    // Another agent's transaction on the L4's bus, with a castout's state in its flags.
    BusTrans *others(uint16_t breq, uint64_t pa, uint8_t co_state = 0)
    {
        BusTrans *t = Cache_create_btrans(l4()->bus, l4()->agent_id + 1, breq, pa, 128, 0);
        t->flags |= (uint64_t)(co_state & 0xF) << 4;
        return t;
    }
    uint64_t bus_requests(uint16_t breq) { return l4()->bus->bus_stats->req[breq][BUS_STAT_REQUESTS]; }
    // Snoops another agent's read and gives this unit its combined response as the supplier, at
    // once; the unit's answer. The data message's hold is taken for the caller to release.
    uint32_t supply(BusTrans *trans)
    {
        uint32_t answer = L4Cache_snoop(l4(), trans);
        trans->cresp = (uint16_t)answer;
        trans->retry = 0;
        trans->ds_bus = (int16_t)l4()->bus->number;
        trans->rec[l4()->bus->number].winner = (int16_t)l4()->agent_id;
        BusTrans_resp(trans, l4()->bus, l4()->agent_id) = answer;
        trans->refs++;
        L4Cache_cresp_handler(l4(), trans);
        return answer;
    }

    L4Registration registration;
    CacheRig rig;
};

// An L3 entry as the L3's machines hand it to the L4.
struct FakeEntry {
    CacheQEntry entry{};
    uint8_t bytes[128]{};
    FakeEntry(uint64_t pa, uint16_t breq)
    {
        entry.pa = pa;
        entry.breq = breq;
        entry.data = bytes;
        entry.resp = RESP_INVALID;
        entry.busy = 1;
    }
};

} // namespace

// ---- configuration and life cycle ----

TEST(L4Config, RetryRangeBecomesAMaskOfAPowerOfTwoLessOne)
{
    struct Case {
        const char *min, *max;
        uint32_t mask;
    } cases[] = {{"16", "40", 31}, {"16", "47", 31}, {"0", "8", 15}, {"4", "4", 0}};
    for (const Case &c : cases) {
        L4Rig t(CacheRig::Keys{{"cache/l4/min_retry_delay", c.min}, {"cache/l4/max_retry_delay", c.max}});
        EXPECT_EQ(t.l4()->config->max_retry_delay, c.mask) << c.min << "/" << c.max;
    }
}

TEST(L4Config, WithoutUnitsNothingIsBuilt)
{
    L4Rig t(CacheRig::Keys{{"cache/l4s_per_chip", "0"}});
    EXPECT_EQ(l4cacheArray, nullptr);
    EXPECT_EQ(L4Cache_alive_trans(), 0u);
    SinkCapture out;
    L4Cache_peak(BUFFER);
    L4Cache_config_print(nullptr, t.rig.machine());
    EXPECT_EQ(out.text(), "");
}

// The build makes every unit's slices, queues and bus agent; the slices interleave by line above
// the unit bits, and a later machine in the same process fixes its own configuration.
TEST(L4Config, BuildAndASecondMachine)
{
    for (int round = 0; round < 2; round++) {
        L4Rig t;
        ASSERT_NE(l4cacheArray, nullptr) << round;
        const L4CConfig *c = t.l4()->config;
        EXPECT_EQ(c->num_slices, 4);
        EXPECT_EQ(c->slice_shift, 7);
        EXPECT_EQ(c->max_retry_delay, 31u) << "fixed again in round " << round;
        EXPECT_EQ(t.slice(BUFFER + 0x80)->index, 1u);
        EXPECT_EQ(t.slice(BUFFER + 0x200)->index, 0u);
        EXPECT_EQ(t.l4()->slices[3].rdq->size, 2);
        EXPECT_EQ(t.l4()->bus->registered[BUS_AGENT_L4C], 1u);
        EXPECT_EQ(t.l4()->edram, nullptr);
    }
}

TEST(L4ConfigDeathTest, ChecksOfTheFix)
{
    // A slice count that is not a power of 2 is refused with the machine, with the fix's text.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            L4Rig(CacheRig::Keys{{"cache/l4/num_slices", "3"}});
        },
        "FATAL ERROR: .*L4: num_slices not a power of 2 \\(cache/l4/num_slices \"3\" is not a number from 1 to 64, "
        "a power of 2\\)");
    {
        // The snoop delay against the L4's latency is refused before the hierarchy is fixed.
        L4Rig t(CacheRig::Keys{{"cache/l4/dir_latency", "32"}}, 0);
        char why[256] = "";
        EXPECT_EQ(Cache_config_refusal(t.rig.machine(), why, sizeof why), 1);
        EXPECT_STREQ(why,
                     "Max snoop delay is smaller than L4 cache access latency. (cache/max_snoop_delay 32 "
                     "must exceed cache/l4/dir_latency 32)");
    }
    EXPECT_FATAL(
        {
            L4Rig t(CacheRig::Keys{{"cache/l4/dir_latency", "32"}}, 0);
            L4Cache_fix(t.rig.machine());
        },
        "Max snoop delay is smaller than L4 cache access latency.");
    EXPECT_FATAL(L4Rig(CacheRig::Keys{{"chip/l4c_in_chiplet", "1"}, {"cache/l4/rdq_size", "0"}}),
                 "L4: rdq_size must be at least 1 when l4c_in_chiplet is on");
    EXPECT_FATAL(L4Rig(CacheRig::Keys{{"chip/l4c_in_chiplet", "1"}, {"cache/l4/sector_size", "64"}}),
                 "L4: sector_size (64) must equal the L3's (128) when l4c_in_chiplet is on");
}

TEST(L4Config, ListingAndASharedRecord)
{
    L4Rig t(CacheRig::Keys{{"cache/l4s_per_chip", "2"}, {"bus/l4cs", "2"}});
    SinkCapture out;
    L4Cache_config_print(nullptr, t.rig.machine());
    std::string text = out.text();
    // Configuration lines are " key value".
    auto value_of = [&](const std::string &key) {
        size_t at = text.find(" " + key + " ");
        if (at == std::string::npos) return std::string("<missing>");
        size_t end = text.find('\n', at);
        size_t space = text.find_last_of(' ', end);
        return text.substr(space + 1, end - space - 1);
    };
    EXPECT_NE(text.find("---L4---"), std::string::npos) << text;
    EXPECT_EQ(value_of("number_of_slices"), "4");
    EXPECT_EQ(value_of("Read_queue_size"), "2");
    EXPECT_EQ(value_of("CO_queue_size"), "4");
    EXPECT_EQ(value_of("edram"), "Off");
    EXPECT_NE(text.find("\n:::L4C-1 is identical to L4C-0:::"), std::string::npos) << text;
    // Two units of a chip: unit 1 owns the addresses with the select bit set.
    EXPECT_EQ(L4Cache_owner_unit(0), 0u);
    EXPECT_EQ(L4Cache_owner_unit(2u << 20), 1u);
}

// Leaving a timed mode writes the dirty sectors back to memory; entering one from a functional mode
// reloads the valid lines from memory.
TEST(L4Config, ModeSwitchesSynchroniseWithMemory)
{
    L4Rig t({}, MODE_FULL);
    t.insert(BUFFER, CSTATE_M, 0xAB);
    t.insert(BUFFER + 0x80, CSTATE_S, 0xCD);
    memset(t.rig.memory(BUFFER + 0x80, 128), 0x11, 128);
    t.rig.mode(MODE_SIMPLE);
    EXPECT_EQ(t.rig.memory(BUFFER)[5], 0xAB) << "the dirty sector was written back";
    EXPECT_EQ(t.rig.memory(BUFFER + 0x80)[5], 0x11) << "a clean sector is not written";
    t.rig.mode(MODE_FULL);
    EXPECT_EQ(t.sector_of(BUFFER + 0x80)->data[5], 0x11) << "reloaded on entering the timed mode";
}

// ---- the L3's look-up, installs and castouts ----

struct L4Chiplet : L4Rig {
    explicit L4Chiplet(const CacheRig::Keys &extra = {}) : L4Rig(with_chiplet(extra)) {}
    static CacheRig::Keys with_chiplet(CacheRig::Keys extra)
    {
        extra.push_back({"chip/l4c_in_chiplet", "1"});
        return extra;
    }
};

TEST(L4Lookup, ChipletLinksTheL3AndServesItsLookups)
{
    L4Chiplet t;
    auto *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    EXPECT_EQ(l3->l4, t.l4());
    t.insert(BUFFER, CSTATE_M, 0x5A);
    t.insert(BUFFER + 0x80, CSTATE_Ig);
    FakeEntry hit(BUFFER, BREQ_READ), ig(BUFFER + 0x80, BREQ_READ), cold(BUFFER + 0x100, BREQ_READ);
    int answers[3] = {};
    t.run([&] {
        answers[0] = L4Cache_vc_load(t.l4(), &hit.entry);
        answers[1] = L4Cache_vc_load(t.l4(), &ig.entry);
        answers[2] = L4Cache_vc_load(t.l4(), &cold.entry);
    });
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(hit.entry.resp, RESP_L3ACK);
    EXPECT_EQ(hit.entry.state, l3cL2Read2State[BREQ_READ][CSTATE_M].l2_state);
    EXPECT_EQ(hit.bytes[7], 0x5A);
    EXPECT_EQ(t.l4()->stats->words[L4S_RD], 1u);
    EXPECT_EQ(answers[1], 1) << "a sector in state 2 is a miss";
    EXPECT_EQ(ig.entry.resp, RESP_INVALID);
    EXPECT_EQ(answers[2], 1);
}

// With "use_edram" the eDRAM model times the L4's data array: a look-up hit is a high-priority
// read, an install a write; the listing shows the eDRAM's block.
TEST(L4Lookup, EDramTimesTheDataArray)
{
    L4Chiplet t(CacheRig::Keys{{"cache/l4/use_edram", "true"}});
    ASSERT_NE(t.l4()->edram, nullptr);
    EXPECT_NE(t.l4()->config->edram->time_domain, nullptr);
    t.insert(BUFFER, CSTATE_M, 0x5A);
    FakeEntry hit(BUFFER, BREQ_READ), in(BUFFER + 0x80, BREQ_CASTOUT);
    in.entry.state = CSTATE_M;
    t.run([&] {
        L4Cache_vc_load(t.l4(), &hit.entry);
        L4Cache_vc_recv_co(t.l4(), &in.entry);
    });
    EXPECT_EQ(hit.bytes[0], 0x5A);
    const EDramStats *e = t.l4()->stats->edram;
    EXPECT_EQ(e->entry[EDRAM_HI_RD].count, 1u);
    EXPECT_EQ(e->entry[EDRAM_WR].count, 1u);
    ASSERT_NE(t.sector_of(BUFFER + 0x80), nullptr);
    SinkCapture out;
    L4Cache_config_print(nullptr, t.rig.machine());
    EXPECT_NE(out.text().find("--L4-EDRAM--"), std::string::npos);
}

TEST(L4Lookup, BusyLineAndFullReadQueueAreRefused)
{
    struct Case {
        const char *parallel;
        const char *rdq;
        bool busy;
        int answer;
        bool costs_time;
    } cases[] = {
        {"false", "0", false, 0, true}, // no read entries: every look-up is refused
        {"true", "0", false, 0, false}, // also in parallel with the L3, at no cost
        {"false", "2", true, 0, true},  // a line a machine owns
        {"true", "2", false, 1, false}, // a miss in parallel costs nothing
        {"false", "2", false, 1, true}, // a miss otherwise costs the delay and a directory read
    };
    for (const Case &c : cases) {
        L4Rig t(CacheRig::Keys{{"cache/l4/in_parallel_w_l3", c.parallel}, {"cache/l4/rdq_size", c.rdq}});
        if (c.busy) t.insert(BUFFER, CSTATE_M)->busy |= L4LINE_BUSY;
        FakeEntry e(BUFFER, BREQ_READ);
        int answer = -1;
        uint64_t spent = 0;
        t.run([&] {
            uint64_t start = tsim_now();
            answer = L4Cache_vc_load(t.l4(), &e.entry);
            spent = tsim_now() - start;
        });
        SCOPED_TRACE(std::string("parallel ") + c.parallel + " rdq " + c.rdq);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(spent > 0, c.costs_time);
    }
}

// An install into a line holding two dirty sectors writes both back, one WR_CLEAN each, before the
// new line goes in; memory then holds both.
TEST(L4Install, TwoDirtySectorsAreWrittenBackFirst)
{
    L4Rig t(CacheRig::Keys{{"cache/l4/sector_size", "64"}});
    CacheLine *line = t.insert(BUFFER, CSTATE_M, 0x21);
    t.insert(BUFFER + 64, CSTATE_T, 0x22);
    ASSERT_EQ(line, Cache_sector_search(t.slice(BUFFER)->core, BUFFER + 64));
    uint64_t writes = t.bus_requests(BREQ_WR_CLEAN);
    // Another line of the same slice and set.
    const uint64_t other = BUFFER + 0x40000;
    ASSERT_EQ(t.slice(other), t.slice(BUFFER));
    ASSERT_EQ(Cache_set_of(t.slice(other)->core, other), Cache_set_of(t.slice(BUFFER)->core, BUFFER));
    FakeEntry in(other, BREQ_CASTOUT);
    in.entry.state = CSTATE_M;
    in.entry.line = line;
    memset(in.bytes, 0x33, sizeof in.bytes);
    t.run([&] { L4Cache_do_ci(t.l4(), &in.entry, 0, BREQ_CASTOUT); });
    EXPECT_EQ(t.bus_requests(BREQ_WR_CLEAN) - writes, 2u);
    EXPECT_EQ(t.rig.memory(BUFFER)[0], 0x21);
    EXPECT_EQ(t.rig.memory(BUFFER + 64)[0], 0x22);
    EXPECT_EQ(t.l4()->stats->words[L4S_CO], 1u) << "one castout entry served both sectors";
    CacheLine *installed = t.sector_of(other);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->state, CSTATE_M);
    EXPECT_EQ(installed->data[0], 0x33);
    EXPECT_EQ(t.sector_of(BUFFER), nullptr);
    EXPECT_EQ(t.sector_of(BUFFER + 64), nullptr);
    EXPECT_FALSE(line->busy & L4LINE_BUSY);
}

TEST(L4MachineDeathTest, ReadMachineEntryChecks)
{
    EXPECT_FATAL(
        {
            CacheQEntry e{};
            L4Cache_rd_machine(&e);
        },
        "L4Cache_rd_machine: invalid entry.");
    EXPECT_FATAL(
        {
            CacheQEntry e{};
            e.busy = 1;
            L4Cache_rd_machine(&e);
        },
        "L4Cache_rd_machine: null line.");
}

// ---- the L3 with its victim L4 (chiplet mode) ----

namespace
{

CacheLine *l3_sector(uint64_t pa)
{
    auto *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    CacheLine *first = nullptr;
    CacheLine *s = L3Cache_sector_of(l3, pa, &first);
    return s && (first->valid_sectors & (1u << (uint32_t)(s - first))) ? s : nullptr;
}

} // namespace

// An L2 read that misses in the L3 is looked up in the victim L4: a hit is served from it (hit
// type L4, the L4's bytes, nothing on the bus); a miss goes on to the bus.
TEST(L4Victim, L2MissesInTheL3AskTheL4)
{
    L4Chiplet t;
    t.insert(BUFFER, CSTATE_M, 0x5A);
    t.run([&] {
        l2rig::load(t.rig, BUFFER);
        l2rig::load(t.rig, BUFFER + 0x1000);
    });
    CachesTop *top = t.rig.top();
    EXPECT_EQ(l2rig::data_cell(top, CACHE_OP_LOAD, HIT_L4).count, 1u);
    EXPECT_EQ(t.l4()->stats->words[L4S_RD], 1u);
    EXPECT_EQ(t.bus_requests(BREQ_READ), 1u) << "only the line the L4 does not hold";
    CacheLine *line = Cache_search_tag(L2Cache_slice_of(t.rig.l2(), BUFFER)->array, BUFFER, BUFFER);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->data[3], 0x5A);
}

// An L3 victim with data is cast into the L4 and not onto the bus; a sector that holds only half
// its data is written back (its valid half) and stays out of the L4.
TEST(L4Victim, L3CastoutsGoIntoTheL4)
{
    L4Chiplet t;
    auto *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    const uint64_t way = l3->config->core.size / l3->config->core.assoc;
    struct Case {
        uint64_t pa;
        uint8_t half; // valid-half mask of the victim's sector (0: whole)
        bool in_l4;
    } cases[] = {{BUFFER, 0, true}, {BUFFER + 0x80, 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.half);
        for (uint64_t k = 0; k < l3->config->core.assoc; k++) {
            CacheLine *first = L3Cache_backdoor_insert(l3, c.pa + k * way, CSTATE_M, 0);
            CacheLine *sector = first + L3Cache_sector_index(l3, c.pa);
            sector->aux3 = c.half;
            if (sector->data) memset(sector->data, 0x60 + (int)k, l3->sector_size);
        }
        uint64_t castouts = t.bus_requests(BREQ_CASTOUT), clean = t.bus_requests(BREQ_WR_CLEAN);
        t.run([&] {
            FakeEntry co(c.pa + l3->config->core.assoc * way, BREQ_CASTOUT);
            EXPECT_EQ(L3Cache_vc_recv_co(l3, &co.entry, nullptr, CSTATE_M), 1);
        });
        // The victim is the line of one of the ways; the L4 holds it when it took it.
        uint32_t in_l4 = 0;
        for (uint64_t k = 0; k < l3->config->core.assoc; k++) {
            uint64_t pa = c.pa + k * way;
            if (l3_sector(pa)) continue;
            CacheLine *held = t.sector_of(pa);
            if (!held) continue;
            in_l4++;
            EXPECT_EQ(held->state, CSTATE_M);
            ASSERT_NE(held->data, nullptr);
            EXPECT_EQ(held->data[0], 0x60 + (int)k);
        }
        EXPECT_EQ(in_l4, c.in_l4 ? 1u : 0u);
        EXPECT_EQ(t.bus_requests(BREQ_CASTOUT) - castouts, 0u);
        EXPECT_EQ(t.bus_requests(BREQ_WR_CLEAN) - clean, c.in_l4 ? 0u : 1u);
    }
}

// The L3's own bus reads ask the L4 first: a DCBT of a line the L4 holds is installed from it
// (hit type L4, no READA); a store touch of a shared L4 copy only claims the line (DCLAIM), of a
// tagged one kills the other copies (KILL).
TEST(L4Victim, L3ReadsAskTheL4First)
{
    L4Chiplet t(CacheRig::Keys{{"cache/l3/pfq_size", "4"}});
    auto *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    struct Case {
        uint16_t op;
        uint8_t l4_state;
        uint16_t sent; // bus request sent (BREQ_COUNT: none)
        uint32_t hit;
    } cases[] = {{CACHE_OP_DCBT, CSTATE_S, BREQ_COUNT, HIT_L4},
                 {CACHE_OP_DCBTST, CSTATE_M, BREQ_COUNT, HIT_L4},
                 {CACHE_OP_DCBTST, CSTATE_S, BREQ_DCLAIM, HIT_INV},
                 {CACHE_OP_DCBTST, CSTATE_T, BREQ_KILL, HIT_INV}};
    uint64_t pa = BUFFER;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " state " << (int)c.l4_state);
        pa += 0x1000;
        t.insert(pa, c.l4_state, 0x33);
        uint64_t sent[BREQ_COUNT];
        for (uint16_t b = 0; b < BREQ_COUNT; b++)
            sent[b] = t.bus_requests(b);
        uint32_t hit = HIT_INV;
        t.run([&] {
            CacheTrans *r = l2rig::request(t.rig, pa, c.op);
            r->req_type = CACHE_REQ_L2_PREFETCH;
            r->pref_tag = -1;
            r->byte_mask[0] = 0;
            EXPECT_EQ(L3Cache_prefetch_start(l3, r), 2);
            while (l3->slices[0].pfq->used)
                current_delay_ticks(10);
            hit = r->hit_type;
        });
        for (uint16_t b = 0; b < BREQ_COUNT; b++)
            EXPECT_EQ(t.bus_requests(b) - sent[b], b == c.sent ? 1u : 0u) << b;
        if (c.hit == HIT_L4) {
            EXPECT_EQ(hit, c.hit);
        }
        CacheLine *s = l3_sector(pa);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->data, nullptr);
        EXPECT_EQ(s->data[0], 0x33);
    }
}

// Warm-up keeps what the timed L3 would cast out: a dirty victim of an untimed L3 install goes
// into the L4 (on the bus by the castout table, in chiplet mode the L3's own L4 in the castout's
// state) rather than being dropped with its contents, and an untimed read then finds it there.
TEST(L4WarmUp, L3VictimIsCastIntoTheL4RatherThanDropped)
{
    for (bool chiplet : {false, true}) {
        SCOPED_TRACE(chiplet ? "chiplet" : "bus");
        L4Rig t(chiplet ? L4Chiplet::with_chiplet({}) : CacheRig::Keys{}, MODE_WARMUP);
        auto *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
        const uint64_t assoc = l3->config->core.assoc, way = l3->config->core.size / assoc;
        for (uint64_t k = 0; k < assoc; k++)
            ASSERT_NE(L3Cache_backdoor_insert(l3, BUFFER + k * way, CSTATE_M, 0), nullptr);
        L3Cache_nodelay_take_co(l3, BUFFER + assoc * way, CSTATE_M);
        ASSERT_NE(l3_sector(BUFFER + assoc * way), nullptr);
        uint32_t left = 0;
        for (uint64_t k = 0; k < assoc; k++) {
            uint64_t pa = BUFFER + k * way;
            if (l3_sector(pa)) continue;
            left++;
            CacheLine *held = t.sector_of(pa);
            ASSERT_NE(held, nullptr) << "the L3's victim was dropped";
            if (chiplet) {
                EXPECT_EQ(held->state, CSTATE_M);
                EXPECT_NE(L4Cache_nodelay_vc_load(l3, pa, BREQ_READ), 0u);
            } else {
                EXPECT_GT(held->state, CSTATE_Ig);
                EXPECT_GE(L4Cache_nodelay_snoop(pa, BREQ_READ), (int)RESP_FIRST_HOLDER);
            }
        }
        EXPECT_EQ(left, 1u);
    }
}

// ---- snoops ----

// A snooped castout of a line held here is absorbed without data (REJECT) and only raises the
// sector's state; a castout of a line not held is taken (L4ACK) into an inject entry.
TEST(L4Snoop, CastoutsHeldAndNotHeld)
{
    L4Rig t;
    t.insert(BUFFER, CSTATE_S);
    t.insert(BUFFER + 0x80, CSTATE_M);
    uint32_t answers[3] = {};
    t.run([&] {
        uint64_t addresses[3] = {BUFFER, BUFFER + 0x80, BUFFER + 0x100};
        uint8_t states[3] = {CSTATE_M, CSTATE_T, CSTATE_M};
        for (int i = 0; i < 3; i++) {
            BusTrans *trans = t.others(BREQ_CASTOUT, addresses[i], states[i]);
            answers[i] = L4Cache_snoop(t.l4(), trans);
            if (i == 2) {
                // The combined response goes elsewhere: the entry is dropped.
                trans->retry = 0;
                trans->ds_bus = -1;
                L4Cache_cresp_handler(t.l4(), trans);
            }
            Bus_release_trans(trans);
        }
    });
    EXPECT_EQ(answers[0], (uint32_t)RESP_REJECT);
    EXPECT_EQ(t.sector_of(BUFFER)->state, CSTATE_M) << "raised to the castout's state";
    EXPECT_EQ(answers[1], (uint32_t)RESP_REJECT);
    EXPECT_EQ(t.sector_of(BUFFER + 0x80)->state, CSTATE_M) << "a lower castout state changes nothing";
    EXPECT_EQ(answers[2], (uint32_t)RESP_L4ACK);
    EXPECT_EQ(t.l4()->stats->words[L4S_CO_ACCEPTED], 1u);
    EXPECT_EQ(L4Cache_alive_trans(), 0u);
}

// A snoop meeting a machine that holds the line: claims of a modified line retry as RTY_RWITM,
// other held states as RTY_OTHER, shared ones as RTY_NHPC.
TEST(L4Snoop, RequestsMeetingAMachine)
{
    struct Case {
        uint16_t breq;
        uint8_t held;
        uint32_t answer;
    } cases[] = {
        {BREQ_DCLAIM, CSTATE_M, RESP_RTY_RWITM},  {BREQ_DCLAIM, CSTATE_Me, RESP_RTY_RWITM},
        {BREQ_DCLAIM, CSTATE_Mu, RESP_RTY_RWITM}, {BREQ_DCLAIM, CSTATE_TE, RESP_RTY_OTHER},
        {BREQ_DCLAIM, CSTATE_T, RESP_RTY_OTHER},  {BREQ_READ, CSTATE_M, RESP_RTY_OTHER},
        {BREQ_READ, CSTATE_S, RESP_RTY_NHPC},
    };
    L4Rig t;
    CacheLine *line = t.insert(BUFFER, CSTATE_M);
    line->busy |= L4LINE_BUSY;
    CacheQEntry *reader = Cache_q_alloc(t.slice(BUFFER)->rdq, nullptr);
    reader->pa = BUFFER;
    for (const Case &c : cases) {
        reader->state = c.held;
        uint32_t answer = 0;
        t.run([&] {
            BusTrans *trans = t.others(c.breq, BUFFER);
            answer = L4Cache_snoop(t.l4(), trans);
            Bus_release_trans(trans);
        });
        EXPECT_EQ(answer, c.answer) << ID2Name(breqName, c.breq) << " meeting " << (int)c.held;
    }
    Cache_q_free(t.slice(BUFFER)->rdq, reader);
}

// A snoop port busy for longer than "max_snoop_delay" retries without a look-up; with
// "not_retry_co" a castout is answered NULL instead.
TEST(L4Snoop, BusySnoopPort)
{
    for (const char *not_retry : {"false", "true"}) {
        L4Rig t(CacheRig::Keys{{"cache/l4/not_retry_co", not_retry}});
        t.insert(BUFFER, CSTATE_M);
        uint32_t read = 0, castout = 0;
        t.run([&] {
            uint64_t tick = 0;
            CacheCore *core = t.slice(BUFFER)->core;
            while (Cache_port_snoop_nodelay(core, BUFFER, t.l4()->config->max_snoop_delay, &tick))
                ;
            BusTrans *r = t.others(BREQ_READ, BUFFER);
            BusTrans *co = t.others(BREQ_CASTOUT, BUFFER + 0x200, CSTATE_M);
            read = L4Cache_snoop(t.l4(), r);
            castout = L4Cache_snoop(t.l4(), co);
            Bus_release_trans(r);
            Bus_release_trans(co);
        });
        EXPECT_EQ(read, (uint32_t)RESP_RTY_OTHER) << not_retry;
        EXPECT_EQ(castout, strcmp(not_retry, "true") == 0 ? (uint32_t)RESP_NULL : (uint32_t)RESP_RTY_OTHER);
        EXPECT_EQ(t.slice(BUFFER)->spq->used, 0u) << "no push was prepared";
    }
}

TEST(L4Snoop, ChipletAnswersNoCastoutsOrCleanWrites)
{
    L4Chiplet t;
    t.insert(BUFFER, CSTATE_M);
    uint32_t answers[2] = {};
    t.run([&] {
        uint16_t breqs[2] = {BREQ_CASTOUT, BREQ_WR_CLEAN};
        for (int i = 0; i < 2; i++) {
            BusTrans *trans = t.others(breqs[i], BUFFER + 0x100, CSTATE_M);
            answers[i] = L4Cache_snoop(t.l4(), trans);
            Bus_release_trans(trans);
        }
    });
    EXPECT_EQ(answers[0], (uint32_t)RESP_NULL);
    EXPECT_EQ(answers[1], (uint32_t)RESP_NULL);
}

// A modified line read by another agent is supplied by the L4 (intervention) and leaves it in the
// table's next state; the requester's data carries the L4's mark.
TEST(L4Snoop, ModifiedLineIsSuppliedOnTheBus)
{
    L4Rig t;
    t.insert(BUFFER, CSTATE_M, 0x77);
    const CoherenceCell &cell = l3cInDomainSnpTable[BREQ_READ][CSTATE_M];
    ASSERT_GE(cell.resp, RESP_LPC_ACK);
    uint32_t answer = 0;
    uint8_t first = 0;
    t.run([&] {
        BusTrans *trans = t.others(BREQ_READ, BUFFER);
        answer = t.supply(trans);
        for (int i = 0; i < 1000 && !(trans->flags & L4BT_L4_DATA); i++)
            current_delay_ticks(100);
        first = trans->data ? trans->data[0] : 0;
        for (int i = 0; i < 1000 && t.slice(BUFFER)->spq->used; i++)
            current_delay_ticks(100);
        Bus_release_trans(trans);
    });
    EXPECT_EQ(answer, (uint32_t)cell.resp);
    EXPECT_EQ(first, 0x77);
    EXPECT_EQ(t.l4()->stats->words[L4S_SNOOP], 1u);
    if (cell.state > CSTATE_Ig)
        EXPECT_EQ(t.sector_of(BUFFER)->state, cell.state);
    else
        EXPECT_EQ(t.sector_of(BUFFER), nullptr);
}

// With the eDRAM timing the data read, a supplying snoop machine still holds the address for
// "delay_post_cresp" from its combined response, not from the eDRAM request's own tick.
TEST(L4Snoop, EDramReadKeepsTheCombinedResponseTick)
{
    L4Rig t(CacheRig::Keys{{"cache/l4/use_edram", "true"},
                           {"cache/l4/cresp2L4_delay", "300"},
                           {"cache/delay_post_cresp", "2000"}});
    ASSERT_NE(t.l4()->edram, nullptr);
    t.insert(BUFFER, CSTATE_M, 0x77);
    const uint64_t hold = t.l4()->config->delay_post_cresp;
    ASSERT_GT(hold, t.l4()->config->cresp2L4_delay + 1000) << "the hold outlasts the machine's work";
    uint64_t cresp_tick = 0, freed_tick = 0;
    t.run([&] {
        BusTrans *trans = t.others(BREQ_READ, BUFFER);
        cresp_tick = tsim_now();
        t.supply(trans);
        for (uint64_t i = 0; i < 4 * hold && t.slice(BUFFER)->spq->used; i++)
            current_delay_ticks(1);
        freed_tick = tsim_now();
        Bus_release_trans(trans);
    });
    EXPECT_EQ(t.l4()->stats->edram->entry[EDRAM_HI_RD].count, 1u);
    EXPECT_GE(freed_tick - cresp_tick, hold);
    EXPECT_LE(freed_tick - cresp_tick, hold + 1);
}

// The unit's own writes: data follows an accepted WR_CLEAN and a castout acknowledged; a castout
// answered otherwise is counted, and every combined response wakes the sender.
TEST(L4Snoop, OwnWritesAtTheirCombinedResponse)
{
    struct Case {
        uint16_t breq;
        uint16_t cresp;
        uint16_t retry;
        bool data;
        uint64_t not_acked;
    } cases[] = {
        {BREQ_WR_CLEAN, RESP_LPC_ACK, 0, true, 0},  {BREQ_WR_CLEAN, RESP_NULL, 0, false, 0},
        {BREQ_WR_CLEAN, RESP_LPC_ACK, 1, false, 0}, {BREQ_CASTOUT, RESP_L4ACK, 0, true, 0},
        {BREQ_CASTOUT, RESP_REJECT, 0, false, 1},   {BREQ_CASTOUT, RESP_NULL, 0, false, 0},
    };
    L4Rig t;
    for (const Case &c : cases) {
        bool follows = false;
        int woken = -1;
        uint64_t before = t.l4()->stats->words[L4S_CO_NOT_ACKED];
        t.run([&] {
            BusTrans *trans = L4Cache_create_btrans(t.l4(), c.breq, BUFFER, 0);
            trans->cresp = c.cresp;
            trans->retry = c.retry;
            counter_set(job_counter(tsim_active_job), 1);
            L4Cache_cresp_handler(t.l4(), trans);
            woken = counter_get(job_counter(tsim_active_job));
            follows = L4Cache_data_follows(trans);
            Cache_end_btrans(t.l4()->bus, t.l4()->agent_id, trans);
        });
        SCOPED_TRACE(std::string(ID2Name(breqName, c.breq)) + " " + ID2Name(respName, c.cresp));
        EXPECT_EQ(follows, c.data);
        EXPECT_EQ(woken, 0);
        EXPECT_EQ(t.l4()->stats->words[L4S_CO_NOT_ACKED] - before, c.not_acked);
    }
}

TEST(L4SnoopDeathTest, HandlerFaults)
{
    L4Rig t;
    EXPECT_FATAL(
        {
            BusTrans *trans = t.others(BREQ_READ, BUFFER);
            L4Cache_data_sent(t.l4(), trans);
        },
        "L4 didn't send anything.");
    EXPECT_FATAL(
        {
            BusTrans *trans = L4Cache_create_btrans(t.l4(), BREQ_WR_CLEAN, BUFFER, 0);
            L4Cache_data_handler(t.l4(), trans, 128);
        },
        "Not sure why L4 is receiving data.");
    EXPECT_FATAL(
        {
            BusTrans *trans = L4Cache_create_btrans(t.l4(), BREQ_SYNC, BUFFER, 0);
            L4Cache_cresp_handler(t.l4(), trans);
        },
        "Never issued such transaction.");
}

} // namespace l4cache_test
