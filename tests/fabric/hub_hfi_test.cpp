// Host fabric interfaces on the hub bus, against a fake PBe that stands for the chips' memory:
// GET, PUT and GUPS known answers started by doorbell stores, flow control of the command slots,
// the window's refusals, the configuration fix, the request primitives and the statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fabric/bus_combine.h"
#include "fabric/hub/hfi.h"
#include "fabric/printed_text.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "runtime/fast_malloc.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

namespace
{

using Props = std::vector<std::pair<const char *, const char *>>;

// The chips behind one PBe: answers every hub command "LPC_ACK" for chip 0, supplies reads from
// its byte memory, stores written data and applies atomic updates (operand {op 0 XOR / 1 ADD,
// size, value} to the big-endian element), as a memory unit does. It also brings doorbell stores
// into the hub as external WR_FLUSH commands.
struct MemoryPbe {
    // Filled in by HBus_register_pbe, so no store can be brought before the PBe is registered, and
    // assigning a new MemoryPbe means registering again.
    BusAgent *agent = nullptr;
    // Bus addresses index this array directly with no bounds check, so test addresses must stay
    // below 0x10000, including the last byte of the line they touch.
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
    // Grows together with issue_ticks, addrs and targets, one entry per command snooped. One index
    // therefore names the same command in all four, and a repeated command gets a second entry.
    std::vector<uint16_t> requests; // bus requests of the hub commands it saw
    std::vector<uint64_t> issue_ticks;
    // Position of the hub's record in trans->rec, after those of the chips: 1 with one chip, 2
    // with two.
    uint32_t hub_index = 1;
    int window_reads = 0;
    int rejects = 0; // injections still to be answered "REJECT"
    std::vector<uint64_t> addrs;
    std::vector<int> targets; // target chip of a targeted command, -1 for a broadcast

    // Reads big-endian: bytes 12 34 with size 2 give 0x1234. A size above 8 would shift the
    // leading bytes out.
    uint64_t get(uint64_t at, uint32_t size) const
    {
        uint64_t v = 0;
        for (uint32_t i = 0; i < size; i++)
            v = (v << 8) | memory[at + i];
        return v;
    }
    // Fills from the last byte backwards, taking the low byte of v each time, so the element ends
    // up big-endian and bits beyond size bytes are dropped.
    void put(uint64_t at, uint64_t v, uint32_t size)
    {
        for (uint32_t i = size; i-- > 0; v >>= 8)
            memory[at + i] = (uint8_t)v;
    }
};

// Runs at the snoop of each hub command, rejected ones and their repeats included. It logs the
// command, then writes the answer into chip 0's record whatever the target chip was.
void pbe_snoop(void *unit, BusTrans *trans)
{
    MemoryPbe *p = static_cast<MemoryPbe *>(unit);
    p->requests.push_back(trans->breq);
    p->issue_ticks.push_back(HFI_issue_tick(trans));
    p->addrs.push_back(trans->addr);
    p->targets.push_back(trans->flags & HBUS_TRANS_TARGETED ? HBus_target(trans) : -1);
    uint32_t answer = RESP_LPC_ACK;
    // A pending rejection is spent on an injection alone; other commands pass without using it up.
    if (trans->breq == BREQ_KILL_INJECT && p->rejects > 0) {
        p->rejects--;
        answer = RESP_REJECT;
    }
    BusTransBus *chip = &trans->rec[0];
    chip->slots[0] = answer;
    chip->combined = answer;
    chip->winner = 0;
    chip->flags = 0;
    // Comes last because the count-down reports this snooper as done; the record must already hold
    // the answer when the responses are combined.
    counter_down(trans->cresp_counter);
}

// Serves two directions. For a store the PBe brought, it turns the hub's record into the final
// response and wakes the storing job; for a hub command, it supplies read data from memory.
void pbe_cresp(void *unit, BusTrans *trans)
{
    MemoryPbe *p = static_cast<MemoryPbe *>(unit);
    if (!(trans->flags & HBUS_TRANS_HUB)) {
        // A doorbell store it brought: the final combined response is the hub's answer.
        BusTransBus *rec = &trans->rec[p->hub_index];
        trans->cresp = (uint16_t)rec->combined;
        // The store must be repeated if the hub raised the retry response or if nobody claimed the
        // command.
        trans->retry = (rec->flags & (1u << RESP_RTY_LPC)) || rec->winner < 0;
        trans->ds_bus = trans->retry ? -1 : (int16_t)p->hub_index;
        port_send_ptr(&p->agent->cresp_in_port->port, nullptr, trans);
        // Commands ordered after BREQ_RWNITC carry data from the requester, so the store's bytes
        // follow here. For a read nothing is sent; the window's answer arrives later in pbe_data.
        if (!trans->retry && trans->breq > BREQ_RWNITC) Bus_send_data(p->agent, trans, trans->size);
        // Wakes store_body from its counter_stop. It has to follow the assignment of trans->retry,
        // which that job tests as soon as it runs.
        if (trans->job) job_set(trans->job, 0);
        return;
    }
    // The same ordering seen from the other side: a read that chip 0 won is answered out of
    // memory, while write data comes from the hub and lands in pbe_data.
    if (!trans->retry && trans->ds_bus == 0 && trans->breq <= BREQ_RWNITC) {
        std::memcpy(trans->data, &p->memory[trans->addr], trans->size);
        Bus_send_data(p->agent, trans, trans->size);
    }
    Bus_release_trans(trans); // the chip's hold
}

void pbe_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    MemoryPbe *p = static_cast<MemoryPbe *>(unit);
    if (!(trans->flags & HBUS_TRANS_HUB)) {
        p->window_reads++; // a window's answer to a load
        return;
    }
    // The operand's fields are copied in host byte order, unlike the memory element, which get and
    // put treat as big-endian.
    if (trans->breq == BREQ_AMO_OP) {
        uint32_t op, size;
        uint64_t value;
        std::memcpy(&op, trans->data, 4);
        std::memcpy(&size, trans->data + 4, 4);
        std::memcpy(&value, trans->data + 8, 8);
        uint64_t old = p->get(trans->addr, size);
        // Shifting a 64-bit value by 64 is undefined, so 8-byte elements take the full mask
        // directly. Size 4 gives 0xFFFFFFFF.
        uint64_t mask = size >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * size)) - 1;
        // The mask drops a carry out of the element. The GET notice, for example, is op 0 with
        // 0xABCD0000 ^ 0x1234 = 0xABCD1234.
        p->put(trans->addr, (op == 0 ? old ^ value : old + value) & mask, size);
    } else {
        std::memcpy(&p->memory[trans->addr], trans->data, bytes);
    }
    Bus_release_trans(trans); // the writer's reference, consumed by memory
}

void pbe_sent(void *, BusTrans *trans)
{
    Bus_release_trans(trans);
}

// One store into a window, brought by the PBe; re-issued while the hub answers with a retry.
struct Store {
    // This and bus are set by the fixture's store(). The job keeps a pointer to the Store, so the
    // object must outlive run().
    MemoryPbe *pbe = nullptr;
    BusModel *bus = nullptr;
    uint64_t addr = 0;
    uint64_t value = 0;
    uint16_t size = 8;
    uint16_t breq = BREQ_WR_FLUSH;
    uint64_t at = 0;
    // Counts the first issue too: 1 means the hub accepted the store without a retry.
    int attempts = 0;
};

// Job body that issues one store and sleeps until pbe_cresp wakes it with the outcome, repeating
// for as long as that outcome is a retry.
void store_body(void *argument)
{
    Store *s = static_cast<Store *>(argument);
    if (s->at > tsim_now()) current_delay_to_tick(s->at);
    BusTrans *t = static_cast<BusTrans *>(FastMalloc_Get(s->bus->busTransPool));
    t->bus = s->bus;
    t->breq = s->breq;
    t->size = s->size;
    t->addr = s->addr;
    t->agent = (uint16_t)s->pbe->agent->number;
    // Lays the value out big-endian in the transaction: 0x1000 with size 8 becomes six zero bytes,
    // then 10 00.
    for (uint32_t i = 0; i < s->size && i < 8; i++)
        t->data[i] = (uint8_t)(s->value >> (8 * (s->size - 1 - i)));
    do {
        // Waits 50 ticks before each repeat, which gives the hub simulated time to free a command
        // slot.
        if (s->attempts) current_delay_ticks(50);
        s->attempts++;
        t->refs = 2; // the combined-response pass and the window's receipt
        // The same transaction is issued again on a retry, so the response state left by the
        // previous attempt has to be cleared first.
        t->flags = 0;
        t->received = 0;
        t->retry = 0;
        t->resp_flags = 0;
        t->ds_bus = -1;
        t->start = tsim_now();
        t->rec[s->pbe->hub_index].arrival_port = (uint16_t)s->pbe->agent->number;
        // pbe_cresp wakes whichever job is stored here, so it must be set before the command is
        // sent.
        t->job = tsim_active_job;
        port_send_ptr(s->pbe->agent->cmd_port, nullptr, t);
        // Blocks until pbe_cresp has decided the response; t->retry has no meaning for this
        // attempt before that.
        counter_stop(&t->job->counter);
    } while (t->retry);
    t->job = nullptr;
}

class HubHfiTest : public ::testing::Test
{
  protected:
    void SetUp() override { m.create_chips(); }
    void TearDown() override
    {
        // Tests that build several hubs in a loop have already called this themselves, so it can
        // run a second time here.
        HubChip_Quit();
        // The configuration is global and outlives the test object; without this reset, options
        // set by one test would carry over to the next.
        hubGlobalConfig = HubGlobalConfig{};
    }
    // Properties must all be set before HubChip_config_init reads them. The given ones come after
    // the defaults, which lets a test override them, as with "hub/hfis" set to "2".
    void build(const Props &props = {})
    {
        m.set("hub", "1");
        m.set("hub/hfis", "1");
        for (const auto &p : props)
            m.set(p.first, p.second);
        HubChip_config_init(nullptr, &m.machine, m.machine.property_list);
        HubChip_Fix(nullptr, &m.machine);
        // A failed ASSERT leaves build() alone, not the calling test, which would go on with hub
        // still null.
        ASSERT_NE(hubGlobalArray, nullptr);
        hub = hubGlobalArray;
        hub->hbus->base.resp_attrib = attrib;
        HBus_register_pbe(&hub->hbus->base, &pbe, "SMP", 1, 1, &pbe.agent, pbe_snoop, 0, pbe_cresp, 0,
                          pbe_data, 0, pbe_sent);
    }
    HFIModel *hfi(uint32_t i = 0) { return hub->hfis[i]; }
    // Only creates the job; nothing is issued until run(). Several stores can thus be queued and
    // ordered by their at ticks.
    void store(Store &s)
    {
        s.pbe = &pbe;
        s.bus = &hub->hbus->base;
        job_new(m.machine.tsim, "store", store_body, &s);
    }
    void run() { tsim_run(m.machine.tsim, &stop); }
    std::string stats_text()
    {
        SinkCapture sink;
        HFI_stats_print(hub, 0, 0);
        return plain(sink.text());
    }
    // The GET descriptor at 0x1000 and three source lines at 0x4000.
    void getput_fixture()
    {
        // In order: the notice address, the value XORed into it, the first area and the second
        // area. GET copies the second to the first, PUT the first to the second.
        const uint64_t words[] = {0x2000, 0x1234, 0x3000, 0x4000};
        for (int i = 0; i < 4; i++)
            pbe.put(0x1000 + 8 * i, words[i], 8);
        // The length in bytes. 300 needs 128 + 128 + 44, so three lines of 128 are moved, 0x180
        // bytes in total.
        pbe.put(0x1024, 300, 4);
        // Each byte of the second line differs by 128 from its counterpart in the first, so
        // swapping those two lines would show.
        for (int i = 0; i < 0x180; i++)
            pbe.memory[0x4000 + i] = (uint8_t)(i * 7 + 1);
        // The nonzero upper half shows that the notice is XORed into the word and does not
        // overwrite it.
        pbe.put(0x2000, 0xABCD0000, 4);
    }

    TestMachine m{"hfi", 1, 1};
    HubChip *hub = nullptr;
    MemoryPbe pbe;
    uint8_t attrib[40] = {};
    uint32_t stop = 0;
};

TEST_F(HubHfiTest, GetKnownAnswer)
{
    build({{"hub/hfi/getput_options", "1"}});
    getput_fixture();
    Store s;
    s.addr = HUB_DEVICE_START;
    s.value = 0x1000;
    store(s);
    run();
    EXPECT_EQ(s.attempts, 1);
    EXPECT_EQ(std::memcmp(&pbe.memory[0x3000], &pbe.memory[0x4000], 0x180), 0);
    EXPECT_EQ(pbe.memory[0x3180], 0); // three whole lines, nothing past them
    EXPECT_EQ(pbe.get(0x2000, 4), 0xABCD1234u);
    // The descriptor read, three line reads, three line writes, the XOR notice.
    size_t reads = 0, writes = 0, amos = 0;
    for (uint16_t r : pbe.requests) {
        reads += r == BREQ_RWNITC;
        writes += r == BREQ_WR_KILL;
        amos += r == BREQ_AMO_OP;
    }
    EXPECT_EQ(reads, 4u);
    EXPECT_EQ(writes, 3u);
    EXPECT_EQ(amos, 1u);
    // Slots in use and slots reserved must both drain; a leftover in either would shrink the queue
    // for later commands.
    EXPECT_EQ(hfi()->used_cmds + hfi()->reserved_cmds, 0);
    std::string text = stats_text();
    EXPECT_NE(text.find("Gets 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Command queue 1 average: 1.00\n"), std::string::npos) << text;
    size_t total = text.find(" total-cycles ");
    // Must stop the test here: the substr below would start from a meaningless position if the
    // text were not found. The 14 is the length of " total-cycles ".
    ASSERT_NE(total, std::string::npos);
    EXPECT_GT(std::stod(text.substr(total + 14)), 0.0);
}

TEST_F(HubHfiTest, PutCopiesFirstToSecond)
{
    build({{"hub/hfi/getput_options", "1"}});
    getput_fixture();
    // Gives the first area contents that differ from the second's, so the comparison cannot
    // succeed unless the copy took place.
    for (int i = 0; i < 0x180; i++)
        pbe.memory[0x3000 + i] = (uint8_t)(i ^ 0x5a);
    // Keeps a copy from before the run, so the check holds even if the transfer were to change its
    // own source.
    std::vector<uint8_t> first(&pbe.memory[0x3000], &pbe.memory[0x3180]);
    Store s;
    s.addr = HUB_DEVICE_START + HFI_REG_PUT;
    s.value = 0x1000;
    store(s);
    run();
    EXPECT_EQ(std::memcmp(&pbe.memory[0x4000], first.data(), 0x180), 0);
    EXPECT_EQ(pbe.get(0x2000, 4), 0xABCD1234u);
}

// With the default options (31) the threads write without reading: the line written is the source
// copied untimed, which outside simulated memory is zeros, and the notice is the XOR update.
TEST_F(HubHfiTest, DefaultOptionsWriteWithoutReading)
{
    build();
    getput_fixture();
    // Nonzero filler: the zeros expected below can then only come from the lines written.
    std::memset(&pbe.memory[0x3000], 0xee, 0x180);
    Store s;
    s.addr = HUB_DEVICE_START;
    s.value = 0x1000;
    store(s);
    run();
    size_t reads = 0;
    for (uint16_t r : pbe.requests)
        reads += r == BREQ_RWNITC;
    EXPECT_EQ(reads, 1u); // the descriptor only
    for (int i = 0; i < 0x180; i++)
        ASSERT_EQ(pbe.memory[0x3000 + i], 0) << i;
    EXPECT_EQ(pbe.get(0x2000, 4), 0xABCD1234u);
}

TEST_F(HubHfiTest, GupsQueue)
{
    struct Case {
        const char *what;
        uint64_t doorbell;
        uint64_t read_pointer_after; // written at 0xA000
        uint64_t at_6000;
        bool notice;
    };
    // The queue runs from 0x8000 to 0x9000 in 128-byte lines. A doorbell of 0x8080 covers one line
    // and adds 5. 0x9000 covers 32 lines, the rest of them without valid entries, and the read
    // pointer returns to 0x8000. 0x7000 lies behind the pointer and has no effect, not even a
    // notice.
    const Case cases[] = {
        {"one line", 0x8080, 0x8080, 5, true},
        {"doorbell at the read pointer", 0x8000, 0x8000, 0, true},
        {"doorbell at the queue end wraps", 0x9000, 0x8000, 5, true},
        {"doorbell below the read pointer", 0x7000, 0, 0, false},
    };
    for (const Case &k : cases) {
        // Must come before build(): it clears memory and the log but also the agent pointer, which
        // registration then fills in again.
        pbe = MemoryPbe{};
        build();
        // One entry {ADD, 8, 5, 0x6000, valid} and then an entry with valid 0.
        pbe.put(0x8000, 1, 4);
        pbe.put(0x8004, 8, 4);
        pbe.put(0x8008, 5, 4);
        pbe.put(0x8010, 0x6000, 8);
        // The valid mark is the last byte of the 32-byte entry. The second entry's, at 0x803f,
        // stays 0, so its 7 must not be added to the 5.
        pbe.memory[0x801f] = 1;
        pbe.put(0x8020, 1, 4);
        pbe.put(0x8024, 8, 4);
        pbe.put(0x8028, 7, 4);
        pbe.put(0x8030, 0x6000, 8);
        Store base, end, done, bell;
        base.addr = HUB_DEVICE_START + HFI_REG_GUP_BASE;
        base.value = 0x8000;
        end.addr = HUB_DEVICE_START + HFI_REG_GUP_END;
        end.value = 0x9000;
        // The stores are spaced 200 ticks apart so that base, end and notice address are in place
        // before the doorbell at 600 uses them.
        end.at = 200;
        done.addr = HUB_DEVICE_START + HFI_REG_GUP_DONE;
        done.value = 0xA000;
        done.at = 400;
        bell.addr = HUB_DEVICE_START + HFI_REG_GUP;
        bell.value = k.doorbell;
        bell.at = 600;
        for (Store *s : {&base, &end, &done, &bell})
            store(*s);
        run();
        EXPECT_EQ(pbe.get(0x6000, 8), k.at_6000) << k.what;
        EXPECT_EQ(pbe.get(0xA000, 8), k.read_pointer_after) << k.what;
        // Without a notice the read pointer has to remain at the queue's base.
        EXPECT_EQ(hfi()->gup_read, k.notice ? k.read_pointer_after : 0x8000u) << k.what;
        std::string text = stats_text();
        EXPECT_EQ(text.find("GUPs 1\n") != std::string::npos, k.notice) << k.what;
        if (k.notice) { // without sorting no update passes the bins
            EXPECT_NE(text.find("Bin-Overflows 0\n"), std::string::npos) << k.what;
            EXPECT_NE(text.find("Bin-Bypasses 0\n"), std::string::npos) << k.what;
        }
        HubChip_Quit();
    }
}

TEST_F(HubHfiTest, SecondGupsDoorbellBeforeTheNoticeWalksTheSameLines)
{
    build();
    pbe.put(0x8000, 1, 4);
    pbe.put(0x8004, 8, 4);
    pbe.put(0x8008, 5, 4);
    pbe.put(0x8010, 0x6000, 8);
    pbe.memory[0x801f] = 1;
    // Sets the queue registers directly instead of through window stores, so both doorbells can be
    // issued at once.
    hfi()->gup_base = hfi()->gup_read = 0x8000;
    hfi()->gup_end = 0x9000;
    hfi()->gup_done = 0xA000;
    Store first, second;
    first.addr = second.addr = HUB_DEVICE_START + HFI_REG_GUP;
    first.value = second.value = 0x8080;
    store(first);
    store(second);
    run();
    // The read pointer moves on at the notice, so both commands start from 0x8000 and add 5 each.
    EXPECT_EQ(pbe.get(0x6000, 8), 10u); // both commands applied the line's update
    EXPECT_EQ(pbe.get(0xA000, 8), 0x8080u);
}

TEST_F(HubHfiTest, SlotsFullAreRetried)
{
    build({{"hub/hfi/max_local_cmds", "1"}, {"hub/hfi/getput_options", "1"}});
    getput_fixture();
    Store first, second;
    first.addr = second.addr = HUB_DEVICE_START;
    first.value = second.value = 0x1000;
    second.at = 20; // the first slot is reserved or used by then
    store(first);
    store(second);
    run();
    EXPECT_EQ(first.attempts, 1);
    EXPECT_GT(second.attempts, 1);
    std::string text = stats_text();
    EXPECT_NE(text.find("Gets 2\n"), std::string::npos) << text;
    // The second XOR with 0x1234 undoes the first. That equals the starting value, which is why
    // the count of 2 Gets is checked as well.
    EXPECT_EQ(pbe.get(0x2000, 4), 0xABCD0000u); // XOR twice
    EXPECT_EQ(hfi()->used_cmds + hfi()->reserved_cmds, 0);
}

TEST_F(HubHfiTest, WindowRefusals)
{
    build();
    struct Case {
        uint64_t offset;
        uint16_t size;
        const char *message;
    };
    const Case cases[] = {
        {HFI_REG_GET, 4, "Invalid write size \\(4\\) to HFI"},
        {0x018, 8, "Invalid write to HFI"},
    };
    for (const Case &k : cases) {
        Store s;
        s.addr = HUB_DEVICE_START + k.offset;
        s.size = k.size;
        // The statement runs in a child process, so the parent's machine is unchanged for the next
        // case. Output goes to stderr because that is the stream the death test matches.
        EXPECT_DEATH((Quarn_Output_File = stderr, store(s), run()),
                     std::string("FATAL INTERNAL ERROR: .*") + k.message);
    }
}

TEST_F(HubHfiTest, WindowsBelongToTheirHfi)
{
    build({{"hub/hfis", "2"}, {"hub/hfi/getput_options", "8"}});
    getput_fixture();
    Store s;
    s.addr = HUB_DEVICE_START + HUB_WINDOW_SIZE; // HFI 1's GET doorbell
    s.value = 0x1000;
    store(s);
    run();
    EXPECT_EQ(s.attempts, 1);
    // Each command kind has a block of 7 counters, and the first of them counts the commands.
    EXPECT_EQ(hfi(0)->stats->c[HFI_ST_CMD + 7 * HFI_CMD_GET], 0u);
    EXPECT_EQ(hfi(1)->stats->c[HFI_ST_CMD + 7 * HFI_CMD_GET], 1u);
}

TEST_F(HubHfiTest, WindowReadGivesItsReservationBack)
{
    build({{"hub/hfi/getput_options", "8"}});
    getput_fixture();
    Store read, bell;
    read.addr = HUB_DEVICE_START;
    // A load from the doorbell address: the window has to answer it with data but must not start a
    // GET.
    read.breq = BREQ_RWNITC;
    bell.addr = HUB_DEVICE_START;
    bell.value = 0x1000;
    bell.at = 400;
    store(read);
    store(bell);
    run();
    EXPECT_EQ(read.attempts, 1);
    EXPECT_EQ(pbe.window_reads, 1);
    EXPECT_EQ(bell.attempts, 1);
    // Checked directly because, with 8 slots by default, one lost reservation would not hold up
    // the later doorbell.
    EXPECT_EQ(hfi()->reserved_cmds, 0);
    EXPECT_EQ(hfi()->stats->c[HFI_ST_CMD + 7 * HFI_CMD_GET], 1u);
}

TEST_F(HubHfiTest, ConfigurationFix)
{
    struct Case {
        const char *value;
        uint32_t fixed;
    };
    // The delay is brought to a value of the form 2^n - 1: 62 goes up to 63, 64 goes down to 63,
    // and values already of that form stay.
    const Case cases[] = {{"62", 63}, {"64", 63}, {"63", 63}, {"127", 127}};
    for (const Case &k : cases) {
        build({{"hub/hfi/max_retry_delay", k.value}});
        EXPECT_EQ(hubGlobalConfig.hfi.max_retry_delay, k.fixed) << k.value;
        HubChip_Quit();
    }
    // The property list keeps the 127 of the last case, so a valid value is put back before the
    // next check.
    m.set("hub/hfi/max_retry_delay", "63");
    EXPECT_DEATH((Quarn_Output_File = stderr, build({{"hub/hfi/sort_buckets", "3"}})),
                 "FATAL INTERNAL ERROR: .*sort_buckets \\(3\\) not a power of 2");
    // Changes the parent's machine for the rest of the test, so this check comes last. Zero
    // buckets gets past the power-of-2 check to reach this one.
    m.machine.coherence_block_size = 256;
    EXPECT_DEATH((Quarn_Output_File = stderr, build({{"hub/hfi/sort_buckets", "0"}})),
                 "FATAL INTERNAL ERROR: .*HFI can only handle 128 byte cache lines");
}

// Requests issued straight from a job: the request kinds and the issue pacing.
struct Issue {
    HFIModel *hfi = nullptr;
    uint8_t buffer[128] = {};
};

void issue_body(void *argument)
{
    Issue *i = static_cast<Issue *>(argument);
    // A write shorter than a line goes out as BREQ_WR_FLUSH, and the full 128-byte one after it as
    // BREQ_WR_KILL. Neither call waits for completion, so both are issued in the same tick.
    HFI_write_async(i->hfi, nullptr, 0x5000, 64, i->buffer);
    HFI_write_async(i->hfi, nullptr, 0x5080, 128, i->buffer);
    HFI_read_sync(i->hfi, nullptr, 0x5000, 128, i->buffer);
    // The buffer holds the zeros just read back, so the operand is op 0 with size 0 and the fake
    // memory changes no byte. Only the request kind matters here.
    HFI_amo_sync(i->hfi, nullptr, 0x5000, 16, i->buffer);
}

TEST_F(HubHfiTest, RequestKindsAndPacing)
{
    build();
    Issue x;
    x.hfi = hfi();
    job_new(m.machine.tsim, "issue", issue_body, &x);
    run();
    ASSERT_EQ(pbe.requests.size(), 4u);
    EXPECT_EQ(pbe.requests[0], BREQ_WR_FLUSH);
    EXPECT_EQ(pbe.requests[1], BREQ_WR_KILL);
    EXPECT_EQ(pbe.requests[2], BREQ_RWNITC);
    EXPECT_EQ(pbe.requests[3], BREQ_AMO_OP);
    // The two writes were issued in one tick and left max_issue_gap (3) apart.
    EXPECT_EQ(hfi()->config->max_issue_gap, 3u);
    EXPECT_EQ(pbe.issue_ticks[1] - pbe.issue_ticks[0], 3u);
    EXPECT_EQ(hfi()->reads_in_flight + hfi()->writes_in_flight, 0u);
}

TEST_F(HubHfiTest, ConfigurationPrintAndIdleStatistics)
{
    build();
    SinkCapture sink;
    HubChip_config_print();
    HFI_stats_print(hub, 0, 0);
    std::string text = plain(sink.text());
    // Ending an entry with the newline pins the whole value: " Max issue gap 3\n" would not match
    // a gap of 30.
    for (const char *line : {":::HFI configuration::", " Read no broadcast Off\n", " Max local commands 8\n",
                             " GET/PUT options 31\n", " Max retry delay 63\n", " Max issue gap 3\n",
                             " Number of HFIs 1\n", " HFI 1\n", "Never used"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(HubHfiTest, GetOfLengthZeroStillNotifies)
{
    build({{"hub/hfi/getput_options", "1"}});
    getput_fixture();
    // Overrides the fixture's 300. With no lines to copy no thread is queued, but the notice must
    // still be written.
    pbe.put(0x1024, 0, 4);
    Store s;
    s.addr = HUB_DEVICE_START;
    s.value = 0x1000;
    store(s);
    run();
    EXPECT_EQ(hfi()->stats->c[HFI_ST_THREADQ], 0u);
    EXPECT_EQ(pbe.get(0x2000, 4), 0xABCD1234u);
    EXPECT_EQ(pbe.get(0x3000, 8), 0u);
}

TEST_F(HubHfiTest, RejectedInjectionIsRetried)
{
    build();
    pbe.rejects = 1;
    struct Inject {
        HFIModel *hfi;
        uint8_t bytes[4] = {0, 0, 0, 1};
    } x{hfi()};
    // The lambda captures nothing, so it converts to a plain function pointer; its data comes
    // through x, which must live until run() returns.
    job_new(
        m.machine.tsim, "inject",
        [](void *a) {
            Inject *i = static_cast<Inject *>(a);
            HFI_inject_sync(i->hfi, nullptr, 0x2000, 4, i->bytes);
        },
        &x);
    run();
    // The snoop logs the rejected attempt and its repeat, so one injection gives two entries.
    ASSERT_EQ(pbe.requests.size(), 2u);
    EXPECT_EQ(pbe.requests[1], BREQ_KILL_INJECT);
    EXPECT_EQ(hfi()->stats->c[HFI_ST_RETRIES], 1u);
    EXPECT_GE(pbe.issue_ticks[1] - pbe.issue_ticks[0], hfi()->config->pbi_cmd_out_delay);
    EXPECT_EQ(pbe.get(0x2000, 4), 1u);
    EXPECT_EQ(hfi()->writes_in_flight, 0u);
}

// Updates fed straight to the sort unit (4 buckets of 8, bucket index from address bit 7 up).
struct Updates {
    HFIModel *hfi = nullptr;
    std::vector<uint64_t> addrs;
};

// Builds the operand in the layout pbe_data decodes: ADD, 8 bytes, value 1. The element in memory
// therefore counts the updates applied to it. The job may block inside HFI_sort_updates when a
// bucket is full.
void updates_body(void *argument)
{
    Updates *u = static_cast<Updates *>(argument);
    for (uint64_t a : u->addrs) {
        uint8_t operand[16] = {};
        uint32_t op = 1, size = 8;
        uint64_t value = 1;
        std::memcpy(operand, &op, 4);
        std::memcpy(operand + 4, &size, 4);
        std::memcpy(operand + 8, &value, 8);
        HFI_sort_updates(u->hfi, nullptr, a, 16, operand);
    }
}

TEST_F(HubHfiTest, SortUnitHoldsUntilTheStartSize)
{
    build({{"hub/hfi/sort_buckets", "4"}});
    Updates u;
    u.hfi = hfi();
    // Bits 7 and 8 pick the bucket, so the addresses cycle through buckets 0 to 3 and leave them
    // with 4, 4, 4 and 3 updates, none of them full.
    for (int i = 0; i < 15; i++)
        u.addrs.push_back(0x1000 + 0x80 * (uint64_t)(i % 4));
    job_new(m.machine.tsim, "updates", updates_body, &u);
    run();
    EXPECT_TRUE(pbe.requests.empty());
    EXPECT_EQ(hfi()->held, 15u);
    // The sixteenth starts the sorter, which serves one update and parks again.
    u.addrs = {0x1000};
    job_new(m.machine.tsim, "updates", updates_body, &u);
    run();
    EXPECT_EQ(pbe.requests.size(), 1u);
    // 15 held, plus the new one, less the one served.
    EXPECT_EQ(hfi()->held, 15u);
}

TEST_F(HubHfiTest, SortUnitServesAFullBucket)
{
    build({{"hub/hfi/sort_buckets", "4"}});
    Updates u;
    u.hfi = hfi();
    u.addrs.assign(9, 0x1080); // bucket 1 holds 8; the ninth writer waits for the sorter
    job_new(m.machine.tsim, "updates", updates_body, &u);
    run();
    // The total is still below the start size of 16, so it is the full bucket that sets the sorter
    // going. It serves one update, which lets the ninth in: 8 - 1 + 1 = 8 held.
    EXPECT_EQ(pbe.requests.size(), 1u);
    EXPECT_EQ(hfi()->held, 8u);
    EXPECT_EQ(hfi()->blocked_writers, 0u);
    EXPECT_EQ(pbe.get(0x1080, 8), 1u);
}

// One update to bucket 1 (0x80) is served alone; then bucket 1 (0x480) and bucket 2 (0x100) get
// one each before the sorter runs again.
TEST_F(HubHfiTest, SortUnitServingOrder)
{
    struct Case {
        const char *lru;
        std::vector<uint64_t> order;
    };
    // The bucket is (address >> 7) & 3: 0x80 gives 1, 0x480 gives 9 & 3 = 1, and 0x100 gives 2.
    const Case cases[] = {
        {"1", {0x80, 0x100, 0x480}}, // bucket 1 was served last: bucket 2 goes first
        {"0", {0x80, 0x480, 0x100}}, // list order every pass
    };
    for (const Case &k : cases) {
        pbe = MemoryPbe{};
        build({{"hub/hfi/sort_buckets", "4"},
               {"hub/hfi/sort_start_size", "1"},
               {"hub/hfi/sort_lru_issue", k.lru}});
        Updates first, more;
        first.hfi = more.hfi = hfi();
        first.addrs = {0x80};
        more.addrs = {0x480, 0x100};
        job_new(m.machine.tsim, "updates", updates_body, &first);
        // The first update must be fully served before the other two are queued, since the order
        // then depends on which bucket was served last.
        run();
        job_new(m.machine.tsim, "updates", updates_body, &more);
        run();
        EXPECT_EQ(pbe.addrs, k.order) << k.lru;
        EXPECT_EQ(hfi()->held, 0u) << k.lru;
        EXPECT_GT(hfi()->stats->c[HFI_ST_BIN_BYPASSES], 0u) << k.lru; // bucket 0 stays empty
        EXPECT_EQ(hfi()->stats->c[HFI_ST_BIN_WAITS], 0u) << k.lru;
        HubChip_Quit();
    }
}

TEST_F(HubHfiTest, SortUnitWaitsOnEmptyBuckets)
{
    build(
        {{"hub/hfi/sort_buckets", "2"}, {"hub/hfi/sort_start_size", "1"}, {"hub/hfi/sort_wait_cycles", "5"}});
    Updates u;
    u.hfi = hfi();
    u.addrs = {0x80}; // bucket 1; bucket 0 is walked first and waited on
    job_new(m.machine.tsim, "updates", updates_body, &u);
    run();
    EXPECT_EQ(pbe.requests.size(), 1u);
    EXPECT_EQ(hfi()->stats->c[HFI_ST_BIN_WAITS], 1u);
    // The single wait lasts the configured 5 ticks, which the statistics print as 5.00 cycles per
    // wait.
    EXPECT_EQ(hfi()->stats->c[HFI_ST_BIN_WAIT_TICKS], 5u);
    std::string text = stats_text();
    EXPECT_NE(text.find("Bin-Waits 1 5.00 cycles/wait\n"), std::string::npos) << text;
}

// Reads toward one chip of two ("read_no_bc"): by round robin, to the owner, or to the chip after it.
TEST(HubHfiTargets, TargetChipChoice)
{
    struct Case {
        const char *random, *target;
        std::vector<int> targets; // of reads at 0x1000, 0x9000, 0x1000
    };
    // With 0x8000 bytes per chip, 0x1000 belongs to chip 0 and 0x9000 to chip 1. The last row
    // takes the chip after the owner: (0 + 1) % 2 = 1, then (1 + 1) % 2 = 0.
    const Case cases[] = {
        {"1", "0", {0, 1, 0}},
        {"0", "1", {0, 1, 0}},
        {"0", "0", {1, 0, 1}},
    };
    for (const Case &k : cases) {
        TestMachine m("targets", 2, 2);
        m.create_chips();
        m.machine.memory_per_chip = 0x8000;
        m.set("hub", "1");
        m.set("hub/hfis", "1");
        m.set("hub/hfi/read_no_bc", "1");
        m.set("hub/hfi/pick_random", k.random);
        m.set("hub/hfi/pick_target", k.target);
        HubChip_config_init(nullptr, &m.machine, m.machine.property_list);
        HubChip_Fix(nullptr, &m.machine);
        uint8_t attrib[40] = {};
        hubGlobalArray->hbus->base.resp_attrib = attrib;
        MemoryPbe pbe;
        pbe.hub_index = 2;
        HBus_register_pbe(&hubGlobalArray->hbus->base, &pbe, "SMP", 1, 1, &pbe.agent, pbe_snoop, 0, pbe_cresp,
                          0, pbe_data, 0, pbe_sent);
        struct Reads {
            HFIModel *hfi;
            uint8_t buffer[128];
        } r{hubGlobalArray->hfis[0], {}};
        job_new(
            m.machine.tsim, "reads",
            [](void *a) {
                Reads *x = static_cast<Reads *>(a);
                // Each read completes before the next is issued, which keeps the logged targets in
                // the order of this list.
                for (uint64_t at : {0x1000ull, 0x9000ull, 0x1000ull})
                    HFI_read_sync(x->hfi, nullptr, at, 128, x->buffer);
            },
            &r);
        uint32_t stop = 0;
        tsim_run(m.machine.tsim, &stop);
        EXPECT_EQ(pbe.targets, k.targets) << k.random << k.target;
        // No fixture cleans up here. The hub holds pointers to attrib and pbe, which are locals of
        // this pass, so it must be gone before they are.
        HubChip_Quit();
        hubGlobalConfig = HubGlobalConfig{};
    }
}

} // namespace
