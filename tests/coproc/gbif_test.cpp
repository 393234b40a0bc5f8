// The external-engine proxy with a fake client made of plain callbacks, the client utilities, and
// the in-simulator clients of the asymmetric, random-number and compression kinds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "coproc/asym_crypto/asym_crypto.h"
#include "coproc/cmp/cop_cmp.h"
#include "coproc/gbif_proxy.h"
#include "coproc/gbif_utils.h"
#include "coproc/pbic_regs.h"
#include "coproc/rng/rng.h"
#include "embed/libsim.h"
#include "embed/libsim_units.h"
#include "engine_fixture.h"
#include "memory/memory_map.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{
using Packet = std::vector<uint8_t>;

// A client that records every packet and answers as the test tells it.
struct FakeClient {
    std::vector<Packet> requests; // request callback
    std::vector<Packet> reads;    // MMIO read callback
    int request_answer = 0;
    int read_answer = 0;
    // Called inside the MMIO read callback to answer it.
    std::function<void(uint8_t *)> on_read;

    static int request(void *data, uint8_t *packet)
    {
        FakeClient *c = static_cast<FakeClient *>(data);
        c->requests.emplace_back(packet, packet + GBIF_PACKET_BYTES);
        return c->request_answer;
    }
    static int read(void *data, uint8_t *packet)
    {
        FakeClient *c = static_cast<FakeClient *>(data);
        c->reads.emplace_back(packet, packet + GBIF_PACKET_BYTES);
        if (c->on_read) c->on_read(packet);
        return c->read_answer;
    }
    GBIF_Client_Desc desc() { return {this, request, read}; }
};

Packet packet_of(uint32_t type)
{
    Packet p(GBIF_PACKET_BYTES, 0);
    gbif_put32(p.data(), 0, type);
    return p;
}

class Proxy : public EngineTest
{
  protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        SinkCapture quiet;
        rngx = new_cop(pbic, COP_TYPE_RNG, 1, 1);
        ASSERT_NE(rngx, nullptr);
        own = rngx->engines;
        Start_The_Simulation(); // nothing here should stop it
    }
    // Connects the fake client in place of the in-simulator one.
    void connect_fake()
    {
        const GBIF_Client_Desc d = fake.desc();
        ASSERT_EQ(COP_connect_gbif_client(m.machine, COP_TYPE_RNG, 0, &d), own);
    }
    COProcessorState *rngx = nullptr;
    EngineState *own = nullptr;
    FakeClient fake;
};
} // namespace

TEST_F(Proxy, ConnectionFindsTheFlaggedCoprocessorsEngine)
{
    EXPECT_EQ(own->work, start_gbif_proxy);
    ASSERT_NE(own->gbif, nullptr);
    EXPECT_EQ(static_cast<GBIF_Engine *>(own->gbif)->request, rng_outbound_write);
    // A second client replaces the first.
    connect_fake();
    EXPECT_EQ(static_cast<GBIF_Engine *>(own->gbif)->client_data, &fake);
    EXPECT_EQ(static_cast<GBIF_Engine *>(own->gbif)->request, FakeClient::request);
    // No engine with the key's number, and no flagged coprocessor of the type: none.
    const GBIF_Client_Desc d = fake.desc();
    EXPECT_EQ(COP_connect_gbif_client(m.machine, COP_TYPE_RNG, 1, &d), nullptr);
    EXPECT_EQ(COP_connect_gbif_client(m.machine, COP_TYPE_SYM_CRYPTO, 0, &d), nullptr);
}

TEST_F(Proxy, EmbeddingInterfaceConnectsByTypeAndKey)
{
    // The descriptor's three words: client data, request callback, MMIO read callback.
    vLIBSIM_data handle{};
    handle.machine = m.machine;
    const uint64_t descriptor[3] = {(uint64_t)(uintptr_t)&fake, (uint64_t)(uintptr_t)FakeClient::request,
                                    (uint64_t)(uintptr_t)FakeClient::read};
    GBIF_Client *client = LIBSIM__GBIF_Connect(&handle, COP_TYPE_RNG, 0, descriptor);
    ASSERT_EQ(client, own);
    COP_CRB r{};
    r.CT = COP_TYPE_RNG;
    r.CCW = 0;
    r.LPID = 3;
    r.PID = 0x155;
    r.MSB = 0x40; // problem state, not hypervisor
    r.image[0] = 0x5A;
    start_gbif_proxy(own, &r);
    ASSERT_EQ(fake.requests.size(), 1u);
    const uint8_t *p = fake.requests[0].data();
    EXPECT_EQ(gbif_get32(p, 0), 7u);
    EXPECT_EQ(gbif_get64(p, 0x08),
              3ULL | 0x155ULL << 10 | 57ULL << 26 | 1ULL << 48 | 1ULL << 49 | 1ULL << 52);
    EXPECT_EQ(gbif_get32(p, 0x10), 42u);
    EXPECT_EQ(p[0x1C], 1);
    EXPECT_EQ(p[0x1D], 64);
    EXPECT_EQ(p[0x1F], 0x5A);
    EXPECT_EQ(LIBSIM__GBIF_Connect(&handle, COP_TYPE_ASYM_CRYPTO, 0, descriptor), nullptr);
}

TEST_F(Proxy, WindowWritesAndReadsBecomePackets)
{
    connect_fake();
    const uint64_t B = 0x7000;
    gbif_mmio_info_t info{own, B};
    EXPECT_EQ(gbif_window_write(&info, 8, 0x11223344, 4), 1);
    ASSERT_EQ(fake.requests.size(), 1u);
    const uint8_t *p = fake.requests[0].data();
    EXPECT_EQ(gbif_get32(p, 0), 7u);
    EXPECT_EQ(gbif_get64(p, 0x08), B + 8);
    EXPECT_EQ(gbif_get32(p, 0x10), 40u);
    EXPECT_EQ(p[0x1D], 4);
    EXPECT_EQ(Bytes(p + 0x1F, p + 0x23), (Bytes{0x11, 0x22, 0x33, 0x44}));
    fake.request_answer = -1;
    EXPECT_EQ(gbif_window_write(&info, 8, 1, 8), 0);

    // A read answered in its callback with a type 6 packet stores the big-endian value.
    fake.on_read = [&](uint8_t *req) {
        const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        send_outbound_read_response(own, req, 1, data);
    };
    uint64_t value = 0;
    EXPECT_EQ(gbif_window_read(&info, 0x10, &value, 8), 1);
    EXPECT_EQ(value, 0x0102030405060708ULL);
    ASSERT_EQ(fake.reads.size(), 1u);
    EXPECT_EQ(gbif_get32(fake.reads[0].data(), 0), 5u);
    EXPECT_EQ(gbif_get64(fake.reads[0].data(), 0x08), B + 0x10);
    EXPECT_EQ(fake.reads[0][0x1A], 8);

    // An answer of another size is refused and ends the outstanding read.
    int answer = 0;
    fake.on_read = [&](uint8_t *req) {
        Packet r = packet_of(6);
        gbif_put32(r.data(), 0x08, 1);
        gbif_put32(r.data(), 0x0C, 0x80000000u);
        gbif_put16(r.data(), 0x18, 0x8000);
        r[0x1A] = 4;
        answer = Engine_Inbound_Write(own, pbic, r.data(), nullptr, nullptr);
        EXPECT_EQ(static_cast<GBIF_Engine *>(own->gbif)->mmio.active, 0);
        (void)req;
    };
    value = 0x55;
    gbif_window_read(&info, 0, &value, 8);
    EXPECT_EQ(answer, -1);

    // A client that answers nothing leaves a zero value, not the caller's old one.
    fake.on_read = nullptr;
    value = 0x55;
    EXPECT_EQ(gbif_window_read(&info, 0, &value, 8), 1);
    EXPECT_EQ(value, 0u);

    // A 3-byte read warns and answers 0 without calling the client.
    const size_t calls = fake.reads.size();
    EXPECT_EQ(gbif_window_read(&info, 0, &value, 3), 0);
    EXPECT_EQ(fake.reads.size(), calls);
}

TEST_F(Proxy, InboundWritesAndReads)
{
    std::vector<Packet> answers;
    auto record = [](void *data, uint8_t *packet) {
        static_cast<std::vector<Packet> *>(data)->emplace_back(packet, packet + GBIF_PACKET_BYTES);
        return 0;
    };
    // A data write.
    Packet w = packet_of(3);
    gbif_put64(w.data(), 0x08, TARGET_AT);
    w[0x1D] = 4;
    w[0x1E] = 0;
    memcpy(w.data() + 0x20, "\x01\x02\x03\x04", 4);
    EXPECT_EQ(Engine_Inbound_Write(own, pbic, w.data(), record, &answers), 0);
    EXPECT_EQ(get(TARGET_AT, 4), (Bytes{1, 2, 3, 4}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(gbif_get32(answers[0].data(), 0), 4u);
    EXPECT_EQ(gbif_get32(answers[0].data(), 0x08), 0x10Du);

    // An interrupt entry of 64 bytes at address 0 is delivered and answered with 0x102.
    Packet e = packet_of(3);
    gbif_put32(e.data(), 0x10, 0x100);
    e[0x1D] = 64;
    EXPECT_EQ(Engine_Inbound_Write(own, pbic, e.data(), record, &answers), -1);
    EXPECT_EQ(gbif_get32(answers.back().data(), 0x08), 0x102u);
    // Not at address 0: a fatal error, the same answer.
    gbif_put64(e.data(), 0x08, 0x40);
    {
        SinkCapture sink;
        EXPECT_EQ(Engine_Inbound_Write(own, pbic, e.data(), record, &answers), -1);
        EXPECT_NE(sink.text().find("Address (0x0000000000000040) must be zero."), std::string::npos);
    }
    Start_The_Simulation();
    EXPECT_EQ(gbif_get32(answers.back().data(), 0x08), 0x102u);

    // A 16-byte read whose fourth byte faults answers 0x40 and size 0.
    Packet r = packet_of(1);
    gbif_put64(r.data(), 0x08, PBIC_BASE - 3);
    r[0x19] = 16;
    {
        SinkCapture sink;
        EXPECT_EQ(Engine_Inbound_Read(pbic, r.data(), record, &answers), -1);
    }
    Start_The_Simulation();
    EXPECT_EQ(gbif_get32(answers.back().data(), 0), 2u);
    EXPECT_EQ(gbif_get32(answers.back().data(), 0x08), 0x40u);
    EXPECT_EQ(answers.back()[0x16], 0);
    // A good read answers 0x5 with the bytes.
    gbif_put64(r.data(), 0x08, TARGET_AT);
    r[0x19] = 4;
    EXPECT_EQ(Engine_Inbound_Read(pbic, r.data(), record, &answers), 0);
    EXPECT_EQ(gbif_get32(answers.back().data(), 0x08), 0x5u);
    EXPECT_EQ(answers.back()[0x16], 4);
    EXPECT_EQ(Bytes(answers.back().data() + 0x17, answers.back().data() + 0x1B), (Bytes{1, 2, 3, 4}));

    // Types the entries do not take.
    SinkCapture sink;
    EXPECT_EQ(Engine_Inbound_Write(own, pbic, r.data(), record, &answers), -1);
    EXPECT_EQ(Engine_Inbound_Read(pbic, w.data(), record, &answers), -1);
    EXPECT_NE(sink.text().find("Engine_Inbound_Write type not supported: 1"), std::string::npos);
    EXPECT_NE(sink.text().find("Engine_Inbound_Read type not supported: 3"), std::string::npos);
    Start_The_Simulation();
}

namespace
{
// A client that serves the reads and writes of the utilities and counts the packet sizes.
struct CountingClient {
    EngineState *engine = nullptr;
    std::vector<int> read_sizes;
    static int request(void *data, uint8_t *packet)
    {
        CountingClient *c = static_cast<CountingClient *>(data);
        switch (gbif_get32(packet, 0)) {
        case GBIF_PKT_IN_READ_RESP:
            c->read_sizes.push_back(packet[0x16]);
            return handle_inbound_read_response(c->engine, packet);
        case GBIF_PKT_IN_WRITE_RESP:
            return handle_inbound_write_response(c->engine, packet);
        default:
            return -1;
        }
    }
};
} // namespace

TEST_F(Proxy, UtilitiesReadInBoundedPackets)
{
    CountingClient client;
    client.engine = own;
    const GBIF_Client_Desc d{&client, CountingClient::request, nullptr};
    ASSERT_EQ(COP_connect_gbif_client(m.machine, COP_TYPE_RNG, 0, &d), own);
    Bytes data(300);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i * 7);
    const uint64_t start = SOURCE_AT + 128 - 16;
    put(start, data);
    cop_request_info_t info{};
    Bytes out(300);
    EXPECT_EQ(do_inbound_gbif_read(own, &info, 0, start, 300, out.data()), 0);
    EXPECT_EQ(client.read_sizes, (std::vector<int>{16, 128, 128, 28}));
    EXPECT_EQ(out, data);
    // Writes go the same way; a failing read passes its answer up.
    Bytes back(300, 0x3C);
    EXPECT_EQ(do_inbound_gbif_write(own, &info, 0, start, 300, 0, back.data()), 0);
    EXPECT_EQ(get(start, 300), back);
    SinkCapture sink;
    EXPECT_NE(do_inbound_gbif_read(own, &info, 0, PBIC_BASE - 3, 8, out.data()), 0);
    Start_The_Simulation();
    EXPECT_EQ(static_cast<GBIF_Engine *>(own->gbif)->inbound.active, 0);
}

TEST(GbifUtils, StatusRecordsAndEntries)
{
    // The first outcome wins.
    csb_info_t csb{};
    update_csb_fields(&csb, 13, 1, 2, 3);
    update_csb_fields(&csb, 0, 0, 0, 0);
    EXPECT_EQ(csb.V, 1u);
    EXPECT_EQ(csb.CC, 13);
    EXPECT_EQ(csb.AD, 2u);
    // The image: V, F and CH in byte 0, then CS, CC, CE, RBC and AD big-endian.
    csb_info_t parsed{};
    const uint8_t image[16] = {0x86, 5, 6, 7, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0x10, 0x20};
    parse_csb_data(nullptr, &parsed, image);
    EXPECT_EQ(parsed.V, 1u);
    EXPECT_EQ(parsed.F, 1u);
    EXPECT_EQ(parsed.CH, 2u);
    EXPECT_EQ(parsed.RBC, 0x102u);
    EXPECT_EQ(parsed.AD, 0x1020u);
    uint8_t rebuilt[16];
    build_CSB_data(nullptr, &parsed, rebuilt);
    EXPECT_EQ(Bytes(rebuilt, rebuilt + 16), Bytes(image, image + 16));

    // An entry without CSB information carries the filler; with a CCB present, the CCB filler.
    cop_request_info_t info{};
    info.lpid = 0x12;
    info.pid = 0x345;
    info.not_hv = 1;
    info.csb_address = 0x20000;
    info.ccb_present = 1;
    uint8_t entry[64];
    build_imqe_data(1, &info, nullptr, nullptr, entry);
    EXPECT_EQ(entry[0], 1 << 2);
    EXPECT_EQ(Bytes(entry + 4, entry + 8), (Bytes{0x00, 0x40, 0x45, 0x12}));
    EXPECT_EQ(Bytes(entry + 8, entry + 16), (Bytes{0, 0, 0, 0, 0, 0x02, 0x00, 0x08}));
    EXPECT_EQ(to_hex(Bytes(entry + 16, entry + 32)), "deadbeefdecafbadcafebabebaddecaf");
    EXPECT_EQ(to_hex(Bytes(entry + 32, entry + 48)), "baddecafbaddecafdeadbeefbeefdead");
    EXPECT_EQ(Bytes(entry + 48, entry + 64), Bytes(16, 0));
}

TEST_F(Proxy, CsbWriteForcesValidAndCompletionMethods)
{
    CountingClient client;
    client.engine = own;
    const GBIF_Client_Desc d{&client, CountingClient::request, nullptr};
    ASSERT_EQ(COP_connect_gbif_client(m.machine, COP_TYPE_RNG, 0, &d), own);
    cop_request_info_t info{};
    info.csb_address = CSB_AT;
    info.at = 1;
    csb_info_t csb{};
    csb.CC = 3;
    EXPECT_EQ(build_and_write_CSB_data(own, &info, &csb, nullptr), 0);
    EXPECT_EQ(get(CSB_AT, 4), (Bytes{0x80, 0, 3, 0}));

    // Method 0 stores CV at CA; CM 5 (last only, interrupt) does nothing unless last.
    info.ccb_present = 1;
    ccb_info_t ccb{};
    uint8_t raw[16] = {0, 0, 0, 0, 0, 0, 0x12, 0x34};
    for (int i = 0; i < 8; i++)
        raw[8 + i] = (uint8_t)(TARGET_AT >> (56 - 8 * i));
    parse_ccb_data(own, &ccb, raw);
    EXPECT_EQ(ccb.CA, TARGET_AT);
    EXPECT_EQ(do_completion_method(own, &info, &csb, &ccb, 0), 0);
    EXPECT_EQ(get(TARGET_AT, 8), (Bytes{0, 0, 0, 0, 0, 0, 0x12, 0x34}));
    raw[15] |= 5;
    parse_ccb_data(own, &ccb, raw);
    EXPECT_EQ(do_completion_method(own, &info, &csb, &ccb, 0), 0);
    // With last, the interrupt entry is sent; this coprocessor has no queue registers, so the
    // entry is dropped and the method reports -1.
    EXPECT_EQ(do_completion_method(own, &info, &csb, &ccb, 1), -1);
    info.ccb_present = 0;
    EXPECT_EQ(do_completion_method(own, &info, &csb, &ccb, 1), 0);
}

namespace
{
// Coprocessors served by the in-simulator clients: aacx 1, rngx 2 and cmpx 1, all flagged.
class Clients : public EngineTest
{
  protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        SinkCapture quiet;
        aacx = new_cop(pbic, COP_TYPE_ASYM_CRYPTO, 1, 1);
        rngx = new_cop(pbic, COP_TYPE_RNG, 2, 1);
        cmp_base = pbic->mmio_start + pbic->next_mmio_offset;
        cmpx = new_cop(pbic, COP_TYPE_CMP, 1, 1);
        ASSERT_TRUE(aacx && rngx && cmpx);
        Start_The_Simulation();
        put(CSB_AT, Bytes(16, 0));
        put(TARGET_AT, Bytes(64, 0xEE));
    }
    EngineState *engine_of(COProcessorState *cop, int number)
    {
        for (EngineState *e = cop->engines; e; e = e->next)
            if (e->number == number) return e;
        return nullptr;
    }
    // The host record of a request of the coprocessor's type: CSB (with AT), source, target and
    // CRB bytes 4-7 and 17 as given.
    COP_CRB request(COProcessorState *cop, uint32_t fc, uint64_t csb_at, DDE_s source, DDE_s target,
                    uint32_t word = 0, uint8_t byte17 = 0)
    {
        COP_CRB r{};
        r.CT = (uint8_t)cop->type;
        r.CCW = fc;
        r.MSB = 0x80;
        r.AT = 1;
        r.RCSB = csb_at;
        for (int i = 0; i < 4; i++)
            r.image[4 + i] = (uint8_t)(word >> (24 - 8 * i));
        for (int i = 0; i < 8; i++)
            r.image[8 + i] = (uint8_t)((csb_at | 2) >> (56 - 8 * i));
        encode_dde(r.image + 16, &source);
        encode_dde(r.image + 32, &target);
        r.image[17] = byte17;
        return r;
    }
    void with_completion_store(COP_CRB &r, uint64_t value, uint64_t address, uint8_t method)
    {
        r.image[15] |= 0x08; // CCB present
        for (int i = 0; i < 8; i++) {
            r.image[48 + i] = (uint8_t)(value >> (56 - 8 * i));
            r.image[56 + i] = (uint8_t)((address | method) >> (56 - 8 * i));
        }
    }
    // The CRB request packet the proxy sends for the record.
    Packet packet(EngineState *engine, const COP_CRB &r)
    {
        Packet p = packet_of(7);
        gbif_put64(p.data(), 0x08, gbif_request_word(engine, &r));
        gbif_put32(p.data(), 0x10, 42);
        p[0x1C] = 1;
        p[0x1D] = 64;
        memcpy(p.data() + 0x1F, r.image, 128);
        return p;
    }

    COProcessorState *aacx = nullptr, *rngx = nullptr, *cmpx = nullptr;
    uint64_t cmp_base = 0;
};

Bytes be(uint64_t v, size_t n)
{
    Bytes out(n, 0);
    for (size_t i = 0; i < n && i < 8; i++)
        out[n - 1 - i] = (uint8_t)(v >> (8 * i));
    return out;
}
} // namespace

TEST_F(Clients, AsymmetricClientServesThroughTheProxy)
{
    EngineState *e = aacx->engines;
    EXPECT_EQ(e->work, start_gbif_proxy);
    // 5 x 7 mod N with size code 16: the client writes 24 bytes, not a 32-byte block.
    const uint64_t area = CSB_AT + 32;
    Bytes ops(96, 0);
    ops[31] = 5;
    ops[63] = 7;
    const Bytes n = be(0xFFFFFFFFFFFFFFC5ULL, 24);
    std::copy(n.begin(), n.end(), ops.begin() + 72);
    put(area, ops);
    const uint64_t credits = 5ULL << 48;
    e->tcr_regs[0] = credits;
    COP_CRB r = request(aacx, 0, CSB_AT, {}, direct(TARGET_AT, 0), 0, 16);
    with_completion_store(r, 0x77, TARGET_AT + 48, 0);
    start_gbif_proxy(e, &r);
    Bytes expected(24, 0);
    expected[23] = 35;
    EXPECT_EQ(get(TARGET_AT, 24), expected);
    EXPECT_EQ(get(TARGET_AT + 24, 8), Bytes(8, 0xEE));
    EXPECT_EQ(get(CSB_AT, 4), (Bytes{0x80, 0, 0, 0}));
    EXPECT_EQ(get(TARGET_AT + 48, 8), be(0x77, 8));
    // The credit comes back on channel 4, which has no register: nothing is debited.
    EXPECT_EQ(e->tcr_regs[0], credits);

    // Codes the client does not serve: CC 8, and the request is still answered as done.
    for (const auto &[fc, code] : {std::pair{14u, 8}, std::pair{8u, 16}}) {
        put(CSB_AT, Bytes(16, 0));
        COP_CRB q = request(aacx, fc, CSB_AT, {}, direct(TARGET_AT, 0), 0, (uint8_t)code);
        Packet p = packet(e, q);
        EXPECT_EQ(asym_outbound_write(static_cast<GBIF_Engine *>(e->gbif)->client_data, p.data()), 0) << fc;
        EXPECT_EQ(get(CSB_AT, 4), (Bytes{0x80, 0, 8, 0})) << fc;
    }

    // An operand area that cannot be read: CC 64, and the completion method still runs.
    // The CSB in the last 16 bytes of memory: its CPB lies past the end.
    const uint64_t csb_near_window = ram_end(pbic) - 16;
    put(csb_near_window, Bytes(16, 0));
    COP_CRB bad = request(aacx, 0, csb_near_window, {}, direct(TARGET_AT, 0), 0, 16);
    with_completion_store(bad, 0x99, TARGET_AT + 48, 0);
    {
        SinkCapture sink;
        start_gbif_proxy(e, &bad);
    }
    Start_The_Simulation();
    EXPECT_EQ(get(csb_near_window, 4), (Bytes{0x80, 0, 64, 0}));
    EXPECT_EQ(get(TARGET_AT + 48, 8), be(0x99, 8));

    // MMIO reads and writes of the window get failed answers.
    void *record = static_cast<GBIF_Engine *>(e->gbif)->client_data;
    Packet load = packet_of(5);
    load[0x1A] = 8;
    EXPECT_EQ(asym_outbound_read(record, load.data()), -1);
    Packet store = packet_of(7);
    gbif_put32(store.data(), 0x10, 40);
    store[0x1D] = 8;
    EXPECT_EQ(asym_outbound_write(record, store.data()), -1);
}

TEST_F(Clients, RandomNumberRequestOverTheWholeRoad)
{
    EngineState *e = rngx->engines;
    const uint64_t credits = 3ULL << 48;
    e->tcr_regs[0] = credits;
    uint8_t block[128] = {};
    for (int i = 0; i < 8; i++) {
        block[8 + i] = (uint8_t)((CSB_AT | 2 | 8) >> (56 - 8 * i));
        block[40 + i] = (uint8_t)(TARGET_AT >> (56 - 8 * i));
        // Completion method 1 (interrupt): this coprocessor has no queue registers, so the
        // client's interrupt entry is dropped.
        block[56 + i] = (uint8_t)(((TARGET_AT + 48) | 1) >> (56 - 8 * i));
    }
    block[39] = 8;
    EXPECT_EQ(m.signal(0x00390004, block), 0); // CT 57, instance 2, fc 0
    srand(11);
    m.run_ticks(100);
    Bytes expected(8);
    srand(11);
    rnd_generate(expected.data(), 64);
    EXPECT_EQ(get(TARGET_AT, 8), expected);
    EXPECT_EQ(get(CSB_AT, 4), (Bytes{0x80, 0, 0, 0}));
    EXPECT_EQ(e->tcr_regs[0], credits);

    // Seven bytes of target: CC 13, nothing written.
    put(CSB_AT, Bytes(16, 0));
    put(TARGET_AT, Bytes(8, 0xEE));
    COP_CRB r = request(rngx, 0, CSB_AT, {}, direct(TARGET_AT, 7));
    start_gbif_proxy(e, &r);
    EXPECT_EQ(get(CSB_AT, 4), (Bytes{0x80, 0, 13, 0}));
    EXPECT_EQ(get(TARGET_AT, 8), Bytes(8, 0xEE));
    // A guest CSB that already holds V = 1 is written back unchanged.
    const Bytes old = {0x80, 0, 0x2A, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1};
    put(CSB_AT, old);
    r = request(rngx, 0, CSB_AT, {}, direct(TARGET_AT, 8));
    start_gbif_proxy(e, &r);
    EXPECT_EQ(get(CSB_AT, 16), old);
}

TEST_F(Clients, CompressionClientRegistersAndWindow)
{
    EngineState *e0 = engine_of(cmpx, 0), *e1 = engine_of(cmpx, 1);
    ASSERT_TRUE(e0 && e1);
    EXPECT_EQ(e0->work, start_gbif_proxy);
    EXPECT_EQ(e1->work, start_gbif_proxy);
    // A load of offset 0x090 through the memory map reaches engine 0's client.
    reinterpret_cast<uint64_t *>(cmpx->cdm_regs)[0x90 >> 3] = 0x0123456789ABCDEFULL;
    uint64_t value = 0;
    EXPECT_NE(Read_Mapped_Memory_Reg(pbic->client, cmp_base + 0x90, 8, &value, 2, 1), 0);
    EXPECT_EQ(value, 0x0123456789ABCDEFULL);
    // Engine 1's client has no window: the same load answers -1.
    Packet load = packet_of(5);
    gbif_put64(load.data(), 0x08, cmp_base + 0x90);
    gbif_put32(load.data(), 0x10, 1);
    load[0x1A] = 8;
    EXPECT_EQ(cmp_mmio_load(static_cast<GBIF_Engine *>(e1->gbif)->client_data, load.data()), -1);
    // A misaligned load answers -1 too.
    gbif_put64(load.data(), 0x08, cmp_base + 0x94);
    EXPECT_EQ(cmp_mmio_load(static_cast<GBIF_Engine *>(e0->gbif)->client_data, load.data()), -1);
    // A type 7 packet with flag 0x04 only answers -1.
    Packet p = packet_of(7);
    gbif_put32(p.data(), 0x10, 0x04);
    EXPECT_EQ(cmp_mmio_store(static_cast<GBIF_Engine *>(e0->gbif)->client_data, p.data()), -1);
}

TEST_F(Clients, CompressionClientRequests)
{
    EngineState *e0 = engine_of(cmpx, 0), *e1 = engine_of(cmpx, 1);
    void *r0 = static_cast<GBIF_Engine *>(e0->gbif)->client_data;
    void *r1 = static_cast<GBIF_Engine *>(e1->gbif)->client_data;
    const std::string text = "hello hello hello hello coprocessor";
    put(SOURCE_AT, Bytes(text.begin(), text.end()));

    // FC 0, FMT 3: the raw DEFLATE stream without a trailer.
    put(TARGET_AT, Bytes(64, 0xEE));
    COP_CRB c = request(cmpx, 0, CSB_AT, direct(SOURCE_AT, (uint32_t)text.size()), direct(TARGET_AT, 64),
                        3u << 14 | 3u << 8);
    Packet pc = packet(e0, c);
    EXPECT_EQ(cmp_mmio_store(r0, pc.data()), 0);
    const Bytes status = get(CSB_AT, 8);
    EXPECT_EQ(status[0], 0x80);
    EXPECT_EQ(status[2], 0);
    EXPECT_EQ(status[3], 0x20);
    const uint32_t rbc = (uint32_t)status[4] << 24 | status[5] << 16 | status[6] << 8 | status[7];
    Bytes out(256);
    z_stream s{};
    ASSERT_EQ(inflateInit2(&s, -15), Z_OK);
    const Bytes stream = get(TARGET_AT, rbc);
    s.next_in = const_cast<Bytef *>(stream.data());
    s.avail_in = rbc;
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(s.avail_in, 0u); // nothing follows the stream
    EXPECT_EQ(std::string(out.begin(), out.begin() + s.total_out), text);
    inflateEnd(&s);

    // FC 1, CH 3, FMT 2: "abc" with its Adler-32 trailer.
    put(CSB_AT, Bytes(16, 0));
    put(TARGET_AT, Bytes(8, 0xEE));
    put(SOURCE_AT, hex_bytes("4b4c4a0600024d0127"));
    COP_CRB d = request(cmpx, 1, CSB_AT, direct(SOURCE_AT, 9), direct(TARGET_AT, 16), 2u << 14 | 3u << 8);
    Packet pd = packet(e1, d);
    EXPECT_EQ(cmp_mmio_store(r1, pd.data()), 0);
    EXPECT_EQ(get(TARGET_AT, 3), text_bytes("abc"));
    EXPECT_EQ(get(CSB_AT, 8), (Bytes{0x80, 0, 0, 0x20, 0, 0, 0, 4}));

    // A guest CSB that already holds V = 1 keeps its contents.
    const Bytes old = {0x80, 0, 0x11, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
    put(CSB_AT, old);
    EXPECT_EQ(cmp_mmio_store(r1, pd.data()), 0);
    EXPECT_EQ(get(CSB_AT, 16), old);

    // FC 2 answers -1 and touches nothing.
    put(CSB_AT, Bytes(16, 0));
    COP_CRB f = request(cmpx, 2, CSB_AT, direct(SOURCE_AT, 9), direct(TARGET_AT, 16));
    Packet pf = packet(e1, f);
    EXPECT_EQ(cmp_mmio_store(r1, pf.data()), -1);
    EXPECT_EQ(get(CSB_AT, 16), Bytes(16, 0));
}

TEST_F(Clients, CompressionClientStreamOverTwoRequests)
{
    EngineState *e1 = engine_of(cmpx, 1);
    void *r1 = static_cast<GBIF_Engine *>(e1->gbif)->client_data;
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)("abcdefgh"[(i * 7 + i / 13) % 8]);
    z_stream s{};
    ASSERT_EQ(deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes stream(deflateBound(&s, data.size()));
    s.next_in = data.data();
    s.avail_in = (uInt)data.size();
    s.next_out = stream.data();
    s.avail_out = (uInt)stream.size();
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    stream.resize(s.total_out);
    deflateEnd(&s);
    const Bytes adler = be(adler32(1, data.data(), (uInt)data.size()), 4);
    stream.insert(stream.end(), adler.begin(), adler.end());
    const size_t half = stream.size() / 2;
    put(SOURCE_AT, stream);
    // The previous stream ended (CH 3), so a first request may follow.
    Bytes previous(16 + 912, 0);
    previous[0] = 0x03;
    put(CSB_AT, previous);
    put(TARGET_AT, Bytes(data.size(), 0));

    // First (CH 2, CS 0) into a target of the whole size; then last (CH 1, CS 1), whose target (the
    // same area) takes slot 0 of the target list, where the output goes on at field 1.
    COP_CRB first = request(cmpx, 1, CSB_AT, direct(SOURCE_AT, (uint32_t)half),
                            direct(TARGET_AT, (uint32_t)data.size()), 2u << 14 | 2u << 8 | 0);
    Packet p1 = packet(e1, first);
    EXPECT_EQ(cmp_mmio_store(r1, p1.data()), 0);
    Bytes csb = get(CSB_AT, 4);
    EXPECT_EQ(csb, (Bytes{0x82, 0, 0, 0xA0}));
    // Software clears V before the next request and keeps the position and sequence.
    put(CSB_AT, Bytes{0x02, 0, 0, 0});
    COP_CRB last = request(cmpx, 1, CSB_AT, direct(SOURCE_AT + half, (uint32_t)(stream.size() - half)),
                           direct(TARGET_AT, (uint32_t)data.size()), 2u << 14 | 1u << 8 | 1);
    Packet p2 = packet(e1, last);
    EXPECT_EQ(cmp_mmio_store(r1, p2.data()), 0);
    EXPECT_EQ(get(CSB_AT, 8),
              (Bytes{0x81, 1, 0, 0x20, 0, 0, (uint8_t)(data.size() >> 8), (uint8_t)data.size()}));
    EXPECT_EQ(get(TARGET_AT, data.size()), data);

    // A continuation out of sequence (CS 5 after CS 1) is refused with code 38.
    put(CSB_AT, Bytes{0x02, 1, 0, 0});
    COP_CRB wrong =
        request(cmpx, 1, CSB_AT, direct(SOURCE_AT, 4), direct(TARGET_AT, 0), 2u << 14 | 0u << 8 | 5);
    Packet p3 = packet(e1, wrong);
    EXPECT_EQ(cmp_mmio_store(r1, p3.data()), 0);
    EXPECT_EQ(get(CSB_AT, 4), (Bytes{0x82, 1, 38, 0x02}));
}
