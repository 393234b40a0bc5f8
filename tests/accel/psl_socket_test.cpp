// The AFU event protocol over TCP: the handshake of protocol levels, the packing of both sides'
// messages, the turn rule, broken peers, the loopback-only sockets, and a socket slice served by a
// test AFU program end to end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <pthread.h>
#include <signal.h>

#include "accel/net_socket.h"
#include "accel_fixture.h"
#include "afu_test_server.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

// Two records joined by a stream socket pair (no listener).
struct Pair {
    Pair()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // The records are reset before their descriptors are stored, so the reset cannot undo that
        // assignment. It also gives both ends the default protocol level.
        psl_event_reset(&a);
        psl_event_reset(&b);
        a.socket_fd = fds[0];
        b.socket_fd = fds[1];
    }
    // A test that closes an end itself sets the descriptor to -1, which keeps it from being closed
    // a second time here.
    ~Pair()
    {
        if (a.socket_fd >= 0) close(a.socket_fd);
        if (b.socket_fd >= 0) close(b.socket_fd);
    }
    // The bytes waiting at b's end.
    std::vector<uint8_t> at_b()
    {
        uint8_t buffer[512];
        // The read does not wait: an empty socket gives -1, which becomes an empty vector. The
        // buffer is larger than the longest message in these tests, 166 bytes.
        const ssize_t n = recv(b.socket_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return std::vector<uint8_t>(buffer, buffer + (n > 0 ? n : 0));
    }
    AFU_EVENT a{}, b{};
};

void set_level(AFU_EVENT *e, uint32_t major, uint32_t minor, uint32_t revision)
{
    e->protocol_major = major;
    e->protocol_minor = minor;
    e->protocol_revision = revision;
}

TEST(PslSocket, HandshakeLevels)
{
    struct Case {
        // own is the level of the side under test and own_after what it holds after the exchange.
        // A peer at 0.9907 pulls 0.9908 down and causes the warning, while a side at 1.0.0 keeps
        // its level against 0.9908 without one.
        uint32_t own[3], peer[3], own_after[3];
        bool warns;
    };
    const Case cases[] = {
        {{0, 9908, 0}, {0, 9908, 0}, {0, 9908, 0}, false},
        {{0, 9908, 0}, {0, 9907, 0}, {0, 9907, 0}, true},
        {{1, 0, 0}, {0, 9908, 0}, {1, 0, 0}, false},
    };
    for (const Case &c : cases) {
        Pair p;
        set_level(&p.a, c.own[0], c.own[1], c.own[2]);
        set_level(&p.b, c.peer[0], c.peer[1], c.peer[2]);
        // A start value of -1 tells a handshake that never finished from one that returned 0.
        int peer_status = -1;
        // The warning goes to standard output, so it is caught there and not with a SinkCapture.
        testing::internal::CaptureStdout();
        // Each side needs the other's message to finish, so the two calls have to run at the same
        // time.
        std::thread peer([&] { peer_status = exchange_protocol_level(&p.b); });
        const int status = exchange_protocol_level(&p.a);
        // The join comes before the capture is read and before peer_status is used, as the peer
        // thread may still be writing to either until then.
        peer.join();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(peer_status, 0);
        EXPECT_EQ(p.a.protocol_major, c.own_after[0]);
        EXPECT_EQ(p.a.protocol_minor, c.own_after[1]);
        EXPECT_EQ(p.b.protocol_minor, c.peer[1]) << "the peer keeps its level";
        if (c.warns)
            EXPECT_EQ(out, "PSL_SOCKET:WARNING: Adjusting PSL interface protocol level!\n"
                           "PSL_SOCKET:\tPlease review changes betwen levels.\n"
                           "PSL_SOCKET:\tSupported PSL protocol level: 0.9908.0\n");
        else
            EXPECT_EQ(out, "");
    }
}

TEST(PslSocket, BrokenHandshakes)
{
    {
        Pair p;
        // The message has its full 16 bytes, but starts with X where the accepted tag starts with
        // P.
        const uint8_t bad[16] = {'X', 'S', 'L', 0};
        ASSERT_EQ(send(p.b.socket_fd, bad, sizeof bad, 0), 16);
        EXPECT_EQ(exchange_protocol_level(&p.a), 16);
    }
    {
        Pair p;
        const uint8_t half[8] = {'P', 'S', 'L', 0};
        ASSERT_EQ(send(p.b.socket_fd, half, sizeof half, 0), 8);
        // Closing just the sending direction gives the reader an end of file after 8 bytes, while
        // the side under test can still send its own message without an error.
        shutdown(p.b.socket_fd, SHUT_WR);
        EXPECT_EQ(exchange_protocol_level(&p.a), 16) << "the peer closed mid-handshake";
    }
}

TEST(PslSocket, ServiceLayerMessages)
{
    Pair p;
    AFU_EVENT &e = p.a;
    // With no slot filled the message is the single byte 0x40, which still hands the turn to the
    // AFU.
    ASSERT_EQ(psl_signal_afu_model(&e), 0);
    EXPECT_EQ(p.at_b(), std::vector<uint8_t>{0x40});
    // Until the turn comes back, a second call returns 64 and puts nothing on the wire.
    EXPECT_EQ(psl_signal_afu_model(&e), 64) << "a turn is outstanding";
    EXPECT_TRUE(p.at_b().empty());

    // Every section: 1 + 1 + 10 + 12 + 6 + 3 + 133 bytes.
    e.turn_pending = 0;
    psl_aux1_change(&e, 64);
    psl_job_control(&e, 0x90, 0x5000);
    psl_mmio_read(&e, 1, 0x4002, 0);
    // The last three values are 9, 2 and 13 bits wide with every bit set, together 24 bits. They
    // must pack into three bytes of 0xFF, which shows that no field loses its top bits.
    psl_response(&e, 5, 0, 0x1FF, 3, 0x1FFF);
    psl_buffer_read(&e, 6, 5, 128);
    uint8_t data[128] = {};
    uint16_t parity;
    psl_buffer_write(&e, 7, 0x45, 64, data, &parity);
    ASSERT_EQ(psl_signal_afu_model(&e), 0);
    const std::vector<uint8_t> all = p.at_b();
    ASSERT_EQ(all.size(), 166u);
    // Six section bits are added to the base value 0x40, one for each slot filled above: 0x40 +
    // 0x3F is 0x7F.
    EXPECT_EQ(all[0], 0x7F);
    // The response section begins after the header byte, aux1, job control and MMIO, at offset 24.
    const size_t response = 1 + 1 + 10 + 12;
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + response + 3, all.begin() + response + 6),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    // The top bit of the third byte marks a length of 128, so address 5 becomes 0x85. For the
    // 64-byte write on the next line that bit is clear, and 0x45 also loses its bit 6, leaving
    // 0x05.
    EXPECT_EQ(all[response + 6 + 2], 0x85) << "buffer read of 128 bytes at address 5";
    EXPECT_EQ(all[response + 6 + 3 + 2], 0x05) << "buffer write of 64 bytes at 0x45";
    // Sending empties the slots, so all of them can be filled again for the next message.
    EXPECT_EQ(e.job_valid | e.mmio_valid | e.response_valid | e.buffer_read | e.buffer_write | e.aux1_change,
              0u);

    // The turn is returned by hand because no AFU answers in this test; without this the next
    // signal would give 64.
    e.turn_pending = 0;
    psl_response(&e, 5, 0, 1, 0, 0);
    psl_buffer_read(&e, 6, 5, 64);
    ASSERT_EQ(psl_signal_afu_model(&e), 0);
    const std::vector<uint8_t> small = p.at_b();
    // Absent sections take no space: 1 header byte, 6 for the response and 3 for the buffer read.
    ASSERT_EQ(small.size(), 10u);
    // A credit of 1 with the other two values at 0 appears in the last byte, so the credits occupy
    // the low end of the packed bits.
    EXPECT_EQ(std::vector<uint8_t>(small.begin() + 4, small.begin() + 7), (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(small[9], 0x05);
}

TEST(PslSocket, AfuAnswersAndTheTurn)
{
    Pair p;
    // The AFU side answering with every section: 1 + 10 + 9 + 130 + 15 bytes.
    AFU_EVENT &afu = p.b;
    // The turn is set by hand on the answering side, since no message came in before this answer.
    afu.turn_pending = 1;
    // These sections are flagged without contents: their fixed lengths matter here, and the
    // command is the one whose values are compared.
    afu.aux2_change = afu.mmio_ack = afu.buffer_rdata_valid = 1;
    afu.command_valid = 1;
    afu.command_code = 0xD00;
    afu.command_tag = 6;
    afu.command_address = 0x2000;
    afu.command_size = 128;
    ASSERT_EQ(psl_signal_psl_model(&afu), 0);
    uint8_t peek[300];
    // Peeking measures the message but leaves it in the socket for psl_get_afu_events to consume
    // below.
    EXPECT_EQ(recv(p.a.socket_fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT), 165);
    p.a.turn_pending = 1;
    ASSERT_EQ(psl_get_afu_events(&p.a), 1);
    EXPECT_EQ(p.a.turn_pending, 0u);
    EXPECT_EQ(p.a.command_valid, 1u);
    EXPECT_EQ(p.a.command_code, 0xD00u);
    EXPECT_EQ(p.a.command_address, 0x2000u);
    EXPECT_EQ(p.a.command_size, 128u);

    // A lone 0x10 ends the turn and leaves every slot.
    p.a.turn_pending = 1;
    const uint8_t bare = 0x10;
    ASSERT_EQ(send(afu.socket_fd, &bare, 1, 0), 1);
    ASSERT_EQ(psl_get_afu_events(&p.a), 1);
    EXPECT_EQ(p.a.turn_pending, 0u);
    // The command is still there from the answer before, as no getter has taken it; an answer
    // without sections must not clear it.
    EXPECT_EQ(p.a.command_valid, 1u);
    EXPECT_EQ(p.a.aux2_change, 1u);

    // A byte that is no answer, and a peer that closed, end the connection (-1), never a wait.
    const uint8_t garbage = 0x55;
    ASSERT_EQ(send(afu.socket_fd, &garbage, 1, 0), 1);
    EXPECT_EQ(psl_get_afu_events(&p.a), -1);
    close(afu.socket_fd);
    afu.socket_fd = -1;
    EXPECT_EQ(psl_get_afu_events(&p.a), -1);
}

TEST(PslSocket, TheAfuSideAnswersOncePerMessage)
{
    Pair p;
    ASSERT_TRUE(net_set_nonblocking(p.b.socket_fd)); // the AFU side polls
    // A message with a job-control section, arriving in two pieces.
    uint8_t message[11] = {0x50, 0x90, 0, 0, 0, 0, 0, 0, 0x50, 0x00, 0x03};
    // The header 0x50 is the base 0x40 plus the job-control bit 0x10, and a job section is 10
    // bytes, so the message has 11. The first five bytes end inside the 8-byte address. The final
    // 0x03 holds the parity bits of code and address, both 1 because each has two ones.
    ASSERT_EQ(send(p.a.socket_fd, message, 5, 0), 5);
    // Polling twice on half a message must neither lose the bytes received so far nor send another
    // answer.
    EXPECT_EQ(psl_get_psl_events(&p.b), 0);
    EXPECT_EQ(psl_get_psl_events(&p.b), 0);
    uint8_t answers[16];
    EXPECT_EQ(recv(p.a.socket_fd, answers, sizeof answers, MSG_DONTWAIT), 1) << "one answer so far";
    EXPECT_EQ(answers[0], 0x10);
    ASSERT_EQ(send(p.a.socket_fd, message + 5, 6, 0), 6);
    EXPECT_EQ(psl_get_psl_events(&p.b), 1);
    EXPECT_EQ(p.b.job_valid, 1u);
    EXPECT_EQ(p.b.job_code, 0x90u);
    // The address is complete only after both pieces are joined, which shows that the early bytes
    // were kept between calls.
    EXPECT_EQ(p.b.job_address, 0x5000u);
    EXPECT_EQ(recv(p.a.socket_fd, answers, sizeof answers, MSG_DONTWAIT), -1) << "no second answer";
}

TEST(PslSocket, SocketsStayOnTheLoopbackAddress)
{
    int port = 0;
    // Port 0 lets the system choose a free port, which comes back through the pointer; fixed port
    // numbers could collide with other programs.
    const int fd = net_listen(0, 1, &port);
    ASSERT_GE(fd, 0);
    sockaddr_in self{};
    socklen_t length = sizeof self;
    // The bound address is asked of the system, so the check covers what the socket really uses.
    // It is in network byte order, hence the htonl in the comparison.
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&self), &length), 0);
    EXPECT_EQ(self.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_GT(port, 0);
    close(fd);
    AFU_EVENT e{};
    EXPECT_EQ(psl_init_afu_event(&e, "192.0.2.1", port), 16) << "only 127.0.0.1 is connected to";
    // A server that no service layer ever reached still ends (a peer that closes at once).
    AfuTestServer idle({});
    EXPECT_GT(idle.port, 0);
    idle.close_now();
    EXPECT_NE(idle.status, 0) << "no handshake";
}

TEST(PslSocket, SocketSliceServedByAnAfuProgram)
{
    constexpr uint64_t A = 0x3000;
    // The program issues two commands of 128 bytes: tag 5 reads from A, and tag 6 writes to 0x4000
    // with data bytes of 0xC3. It has to be listening before kepl_connect is called.
    AfuTestServer server({{0x0A00, 5, A, 128}, {0x0D00, 6, 0x4000, 128}}, 0xC3);
    ASSERT_GT(server.port, 0);

    AccelMachine m;
    ASSERT_NE(m.machine, nullptr);
    ASSERT_TRUE(m.create(1));
    // Every doubleword contains its own address, so a shifted, swapped or repeated piece of the
    // transfer would show.
    for (uint64_t a = A; a < A + 128; a += 8)
        m.store(a, 0xA5A5000000000000ULL + a);
    testing::internal::CaptureStdout();
    // The host name is a heap copy because a slice whose connection succeeds keeps it, in contrast
    // to a failed connection.
    ASSERT_EQ(kepl_connect(m.chip, 0, 500000000, strdup("localhost"), server.port), 1);
    const std::string connected = testing::internal::GetCapturedStdout();
    EXPECT_NE(connected.find("PSL_SOCKET: Using PSL protocol level : 0.9908.0"), std::string::npos)
        << connected;

    // The value at 0xA0 travels with the job start, so it is written before the enable at 0x90;
    // the AFU then sees 0x5000 in its first message.
    ASSERT_TRUE(m.p2_write(0xA0, 0x5000));
    ASSERT_TRUE(m.p2_write(0x90, 0x1000000000000000ULL));
    m.run_ticks(4000);
    // The request bit 0x1 in the top digit remains and 0x8 joins it, giving 0x9.
    EXPECT_EQ(m.p2(0x90), 0x9000000000000000u) << "ENABLED after aux2 running";

    std::vector<AfuTestServer::Received> got = server.received();
    // The checks below index up to entry 4, so a shorter list has to end the test here.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[0].kind, 'J');
    // The order is part of the check: the job start, then for the read command its data before its
    // response, then for the write command the request for data before its response.
    EXPECT_EQ(got[0].tag_or_code, 0x90u);
    EXPECT_EQ(got[0].value, 0x5000u);
    EXPECT_EQ(got[1].kind, 'W');
    EXPECT_EQ(got[1].tag_or_code, 5u);
    EXPECT_EQ(got[1].value, 128u);
    // The bytes are joined with the most significant first, matching the order in which the
    // doublewords lie in the simulated memory.
    for (int i = 0; i < 16; i++) {
        uint64_t dw = 0;
        for (int b = 0; b < 8; b++)
            dw = dw << 8 | got[1].data[8 * i + b];
        EXPECT_EQ(dw, 0xA5A5000000000000ULL + A + 8 * (uint64_t)i);
    }
    EXPECT_EQ(got[2].kind, 'P');
    EXPECT_EQ(got[2].tag_or_code, 5u);
    EXPECT_EQ(got[2].value, 0u);
    EXPECT_EQ(got[3].kind, 'R');
    EXPECT_EQ(got[3].tag_or_code, 6u);
    EXPECT_EQ(got[4].kind, 'P');
    EXPECT_EQ(got[4].tag_or_code, 6u);
    EXPECT_EQ(got[4].value, 0u);
    for (uint64_t a = 0x4000; a < 0x4080; a += 8)
        ASSERT_EQ(m.load(a), 0xC3C3C3C3C3C3C3C3ULL);

    // The AFU program goes away: the slice reports it and stops exchanging, and an MMIO access
    // ends at once with all ones instead of waiting for ever.
    server.close_now();
    uint64_t value = 0;
    {
        SinkCapture sink;
        // The slice notices the closed connection during its periodic check, so time has to pass
        // before the message can appear.
        m.run_ticks(400);
        EXPECT_NE(sink.text().find("KEPL: AFU0 socket connection closed or broken"), std::string::npos)
            << sink.text();
        // The report of the closed connection stopped the simulation; it is started again so that
        // the MMIO access is tried from a running state.
        Start_The_Simulation();
        // The access itself succeeds; the failure shows in the message and in the value of all
        // ones.
        ASSERT_TRUE(m.p2_read(0x2000000, &value));
        EXPECT_NE(sink.text().find("KEPL: AFU socket closed during MMIO access"), std::string::npos)
            << sink.text();
    }
    EXPECT_EQ(value, ~0ULL);
    Start_The_Simulation();
}

} // namespace

namespace
{
// A peer that sends the first byte of an answer (0x18) and then nothing: the wait ends after the
// limit with a message, and a termination signal (which sets its stop cause) ends it at once.
TEST(PslSocket, StalledPeerIsGivenUp)
{
    Pair p;
    net_set_nonblocking(p.a.socket_fd); // as a connected slice's socket is
    const uint8_t first = 0x18;
    // 0x18 is the bare answer 0x10 plus one section bit, so the reader knows that more bytes must
    // follow and has to wait for them.
    ASSERT_EQ(send(p.b.socket_fd, &first, 1, 0), 1);
    net_set_wait_limit(200);
    {
        SinkCapture sink;
        EXPECT_EQ(psl_get_afu_events(&p.a), -1);
        EXPECT_NE(sink.text().find("AFU socket peer sent nothing for 200 ms"), std::string::npos) << sink.text();
    }

    // Nothing at all from the peer; the signal comes while the wait has most of a minute to go.
    net_set_wait_limit(60 * 1000);
    // The structure is zeroed, so SA_RESTART is not set and the signal interrupts a blocking
    // system call instead of letting it resume.
    struct sigaction action {}, saved{};
    // The handler does nothing beyond an atomic OR into the stop causes, so it takes no lock that
    // the interrupted thread might hold.
    action.sa_handler = [](int) { __atomic_or_fetch(&stop_simulation, STOP_QUARN_ERROR, __ATOMIC_RELAXED); };
    sigaction(SIGUSR2, &action, &saved);
    const uint32_t stop_before = stop_simulation;
    // The bit is cleared first, because a stop cause left from earlier would end the wait before
    // the signal arrives.
    __atomic_and_fetch(&stop_simulation, ~(uint32_t)STOP_QUARN_ERROR, __ATOMIC_RELAXED);
    Pair q;
    // The signal has to reach the thread that waits. One sent to the whole process might be
    // handled by the signalling thread and leave the wait uninterrupted.
    const pthread_t waiter = pthread_self();
    std::thread signaller([waiter] {
        // The pause gives the main thread time to enter the wait.
        usleep(100 * 1000);
        pthread_kill(waiter, SIGUSR2);
    });
    EXPECT_FALSE(net_wait_readable(q.a.socket_fd));
    // The join comes before the old handler is restored, because a SIGUSR2 arriving under the
    // default action would end the test process.
    signaller.join();
    sigaction(SIGUSR2, &saved, nullptr);
    // The saved causes are put back, so the bit set by the handler does not stop later tests.
    stop_simulation = stop_before;
}
} // namespace
