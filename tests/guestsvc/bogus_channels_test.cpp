// The byte channels of the guest: the socket device (codes 162, 163, 177 to 181), 9P (186) and the
// sliplane debug channel (61, 62), each against a loopback peer or socket pair of the test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devices/interrupt_hook.h"
#include "guest/bogus_9p.h"
#include "guest/bogus_socket.h"
#include "guest/sliplane.h"
#include "guest/startup_script.h"
#include "guestsvc/guest_call.h"
#include "runtime/alloc.h"
#include "support/deadline.h"
#include "support/sink_capture.h"

namespace
{

// A TCP listener on 127.0.0.1 at a port the host chose.
struct Listener {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    Listener()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd, 2);
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    int accept_one()
    {
        int c = accept(fd, nullptr, nullptr);
        timeval limit{test_deadline::LIMIT.count(), 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return c;
    }
};

std::string read_exactly(int fd, size_t n)
{
    std::string data;
    char chunk[4096];
    while (data.size() < n) {
        ssize_t got = recv(fd, chunk, std::min(sizeof chunk, n - data.size()), 0);
        if (got <= 0) break;
        data.append(chunk, (size_t)got);
    }
    return data;
}

int free_port()
{
    Listener probe;
    return probe.port;
}

int connect_to(uint32_t host, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(host);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return fd;
    close(fd);
    return -1;
}

// Connects to 127.0.0.1:port once a listener is there (-1 when none is before the deadline). Each
// round first tries 127.0.0.2, which reaches a listener bound to every local address but not one
// bound to 127.0.0.1 alone; *elsewhere is set when that worked.
int connect_loopback_only(int port, bool *elsewhere)
{
    int fd = -1;
    test_deadline::wait_until(
        [&] {
            int other = connect_to(0x7F000002, port);
            if (other >= 0) {
                *elsewhere = true;
                close(other);
            }
            return (fd = connect_to(INADDR_LOOPBACK, port)) >= 0;
        },
        std::chrono::milliseconds(10));
    return fd;
}

struct Controller {
    std::vector<std::string> events;
    static int handle(void *data, int32_t operation, int32_t, uint64_t line)
    {
        if (operation == INT_STATE) return 0;
        static_cast<Controller *>(data)->events.push_back((operation == INT_RAISE ? "raise " : "lower ") +
                                                          std::to_string(line));
        return 1;
    }
};

} // namespace

TEST(BogusSocket, WithoutDevicesEveryCodeAnswersItsMissingDeviceResult)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    g.write(0x4000, 8, 0x0102030405060708ull);
    struct {
        uint64_t code;
        int64_t want;
    } cases[] = {{162, -3}, {178, -3}, {163, -3}, {179, -3}, {177, -1}, {180, -1}, {181, -1}};
    for (auto &c : cases) {
        g.gpr(7) = 8;
        ASSERT_EQ(g.call(c.code, 0, 0x4000, 0x4000), 1);
        EXPECT_EQ(g.result(), c.want) << c.code;
    }
    // The receive guard was released by the failed lookups: the receive can be called again.
    ASSERT_EQ(g.call(163, 0, 0x4000, 8), 1);
    EXPECT_EQ(g.result(), -3);
    EXPECT_EQ(g.read(0x4000, 8), 0x0102030405060708ull);
}

TEST(BogusSocket, StreamsCopiesFillsAndTheInputInterrupt)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    Controller controller;
    IntHandler *hook = IntHandler__New("sock");
    IntHandler__Set(hook, Controller::handle, &controller);
    BogusSocketDevice *device = QUARN_ZALLOC(1, BogusSocketDevice);
    *device = BogusSocketDevice{nullptr, 7, pair[0], 40, 32, 0, hook};
    BogusSocket_Add(g.m.machine, device);

    // Sends, with both copies; the length limit; a bad address.
    g.put(0x5000, "hello, host", 11);
    for (uint64_t code : {162, 178}) {
        ASSERT_EQ(g.call(code, 7, 0x5000, 11), 1);
        EXPECT_EQ(g.result(), 11);
        char got[16] = {};
        EXPECT_EQ(read(pair[1], got, sizeof got), 11);
        EXPECT_STREQ(got, "hello, host");
    }
    ASSERT_EQ(g.call(162, 7, 0x5000, 5121), 1);
    EXPECT_EQ(g.result(), -3);

    // Probe with mode 0: interrupts on, the line (40 - 32) lowered; GPR3 the interrupt number.
    ASSERT_EQ(g.call(177, 7, 0), 1);
    EXPECT_EQ(g.result(), 40);
    EXPECT_EQ(controller.events, std::vector<std::string>{"lower 8"});
    // Input waiting raises the line; the receive takes it and lowers it.
    ASSERT_EQ(write(pair[1], "0123456789", 10), 10);
    bogus_socket_interrupt_check(g.m.machine);
    EXPECT_EQ(controller.events.back(), "raise 8");
    ASSERT_EQ(g.call(163, 7, 0x6000, 4), 1);
    EXPECT_EQ(g.result(), 4);
    EXPECT_EQ(g.get_string(0x6000, 4), "0123");
    // The rest is still waiting: the check after the receive raises the line again.
    EXPECT_EQ(controller.events, (std::vector<std::string>{"lower 8", "raise 8", "lower 8", "raise 8"}));
    ASSERT_EQ(g.call(179, 7, 0x6000, 100), 1);
    EXPECT_EQ(g.result(), 6);
    EXPECT_EQ(g.get_string(0x6000, 6), "456789");
    ASSERT_EQ(g.call(163, 7, 0x6000, 100), 1);
    EXPECT_EQ(g.result(), -1); // nothing now (EAGAIN)
    ASSERT_EQ(g.call(163, 7, 0x6000, 5121), 1);
    EXPECT_EQ(g.result(), -3);

    // Memory copy and fill.
    g.put(0x7000, "copied bytes", 12);
    g.gpr(7) = 12;
    ASSERT_EQ(g.call(180, 7, 0x7100, 0x7000), 1);
    EXPECT_EQ(g.result(), 0);
    EXPECT_EQ(g.get_string(0x7100, 12), "copied bytes");
    g.write(0x7200, 8, 0x1111111111111111ull);
    g.gpr(7) = 5121;
    ASSERT_EQ(g.call(180, 7, 0x7200, 0x7000), 1);
    EXPECT_EQ(g.result(), -1);
    EXPECT_EQ(g.read(0x7200, 8), 0x1111111111111111ull);
    g.gpr(7) = 0;
    ASSERT_EQ(g.call(181, 7, 0x7200, 0xAB), 1);
    EXPECT_EQ(g.result(), 0);
    EXPECT_EQ(g.read(0x7200, 8), 0x1111111111111111ull);
    g.gpr(7) = 5000; // across pages
    ASSERT_EQ(g.call(181, 7, 0x7F00, 0x1CD), 1);
    EXPECT_EQ(g.result(), 0);
    EXPECT_EQ(g.read(0x7F00, 1), 0xCDu);
    EXPECT_EQ(g.read(0x7F00 + 4999, 1), 0xCDu);
    EXPECT_NE(g.read(0x7F00 + 5000, 1), 0xCDu);

    // A peer that has gone: the send answers -3 and the simulator goes on.
    close(pair[1]);
    ASSERT_EQ(g.call(162, 7, 0x5000, 11), 1);
    EXPECT_EQ(g.result(), -3);
    BogusSocketCleanup(g.m.machine);
    EXPECT_EQ(g.m.machine->bogus_socket_list, nullptr);
    EXPECT_EQ(fcntl(pair[0], F_GETFD), -1); // the device's descriptor was closed
    IntHandler__Delete(hook);
}

TEST(Bogus9p, MessagesBothWaysOverALoopbackConnection)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    SinkCapture sink;
    ASSERT_EQ(g.call(186, 0x4000, 16, 0), 1);
    EXPECT_EQ(g.result(), -1); // no connection yet
    EXPECT_EQ(Bogus9pConnect(nullptr, "127.0.0.1", "0"), -1);

    Listener server;
    std::string port = std::to_string(server.port);
    ASSERT_EQ(Bogus9pConnect(nullptr, "127.0.0.1", port.c_str()), 0);
    int first = server.accept_one();
    // A second connection closes the first.
    ASSERT_EQ(Bogus9pConnect(nullptr, "localhost", port.c_str()), 0);
    int peer = server.accept_one();
    char byte;
    EXPECT_EQ(recv(first, &byte, 1, 0), 0);
    close(first);
    ASSERT_NE(bogus9p_connection, nullptr);
    EXPECT_EQ(bogus9p_connection->send_size, 4096u);

    // A send of 8192 bytes grows the send buffer and arrives whole.
    for (int i = 0; i < 8192; i++)
        g.write(0x10000 + i, 1, (uint8_t)(i * 3));
    ASSERT_EQ(g.call(186, 0x10000, 8192, 0), 1);
    EXPECT_EQ(g.result(), 0);
    EXPECT_EQ(bogus9p_connection->send_size, 8192u);
    std::string got = read_exactly(peer, 8192);
    ASSERT_EQ(got.size(), 8192u);
    EXPECT_EQ((uint8_t)got[8191], (uint8_t)(8191 * 3));
    // A receive (GPR6 non-zero) of a whole reply.
    ASSERT_EQ(send(peer, "Rversion-reply", 14, 0), 14);
    ASSERT_EQ(g.call(186, 0x20000, 14, 1), 1);
    EXPECT_EQ(g.result(), 0);
    EXPECT_EQ(g.get_string(0x20000, 14), "Rversion-reply");
    // The server closes: the next receive is the short-read error.
    close(peer);
    ASSERT_EQ(g.call(186, 0x20000, 14, 1), 1);
    EXPECT_EQ(g.result(), -1);
    EXPECT_NE(sink.text().find("Bogus9P: recv: incomplete: 0 < 14"), std::string::npos);
    Bogus9pCleanup();
    EXPECT_EQ(bogus9p_connection, nullptr);
}

TEST(Bogus9p, ListeningModeBindsTheLoopbackAddress)
{
    int port = free_port();
    bool elsewhere = false;
    std::atomic<bool> taken{false};
    // The client keeps its socket until the connection is taken: the listener serves only a peer
    // whose owner it can still find.
    std::thread client([port, &elsewhere, &taken] {
        int fd = connect_loopback_only(port, &elsewhere);
        ASSERT_GE(fd, 0);
        send(fd, "x", 1, 0);
        while (!taken)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        close(fd);
    });
    EXPECT_EQ(Bogus9pConnect(nullptr, "listen", std::to_string(port).c_str()), 0);
    taken = true;
    client.join();
    EXPECT_FALSE(elsewhere);
    ASSERT_NE(bogus9p_connection, nullptr);
    EXPECT_NE(fcntl(bogus9p_connection->fd, F_GETFL) & O_NONBLOCK, 0);
    Bogus9pCleanup();
}

TEST(Sliplane, WithoutAToolTheChannelGivesUpAndStaysDisabled)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    SinkCapture sink;
    sliplane_listen_port = free_port();
    setenv("Z93_QUARN_USE_SLIPLANE", "0", 1);
    g.put(0x4000, "bytes", 5);
    ASSERT_EQ(g.call(62, 0x4000, 5, 1), 1);
    EXPECT_EQ(g.result(), -1);
    EXPECT_NE(sink.text().find("simulator SLIPLANE: giving up, sliplane disabled\r\n"), std::string::npos);
    g.write(0x5000, 8, 0x1122334455667788ull);
    ASSERT_EQ(g.call(61, 0x5000, 8), 1);
    EXPECT_EQ(g.result(), -1);
    EXPECT_EQ(g.read(0x5000, 8), 0x1122334455667788ull);
    EXPECT_EQ(sliplane_write(5, "bytes"), -1);
}

TEST(Sliplane, AToolOnLoopbackExchangesBytesWithTheGuest)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    SinkCapture sink;
    int port = free_port();
    sliplane_listen_port = port;
    int tool = -1;
    bool elsewhere = false;
    std::thread connector([&] { tool = connect_loopback_only(port, &elsewhere); });
    // Physical mode (GPR6 = 0) from real address 0x4000; 10000 bytes go as 4096.
    for (int i = 0; i < 10000; i++)
        g.write(0x4000 + i, 1, 'a' + i % 26);
    ASSERT_EQ(g.call(62, 0x4000, 10000, 0), 1);
    connector.join();
    ASSERT_GE(tool, 0);
    EXPECT_FALSE(elsewhere); // the listener binds 127.0.0.1 only
    EXPECT_EQ(g.result(), 4096);
    EXPECT_EQ(read_exactly(tool, 4096).substr(0, 3), "abc");
    EXPECT_NE(sink.text().find("simulator SLIPLANE GOT A DATA CONNECTION\r\n"), std::string::npos);
    // A read of capacity 10000 takes at most 4096 bytes and says so.
    std::string reply(5000, 'r');
    ASSERT_EQ(send(tool, reply.data(), reply.size(), 0), (ssize_t)reply.size());
    // Every byte acknowledged: all of them wait in the simulator's socket.
    ASSERT_TRUE(test_deadline::wait_until([&] {
        int unacknowledged = -1;
        return ioctl(tool, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
    }));
    ASSERT_EQ(g.call(61, 0x10000, 10000), 1);
    EXPECT_GT(g.result(), 0);
    EXPECT_LE(g.result(), 4096);
    EXPECT_EQ(g.read(0x10000, 1), (uint64_t)'r');
    EXPECT_NE(sink.text().find("simulator SLIPLANE TRUNCATING READ FIXME\n"), std::string::npos);
    close(tool);
}
