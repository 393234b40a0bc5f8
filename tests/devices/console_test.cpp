// Guest consoles and their channels.
#include <gtest/gtest.h>
#include <tcl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/console.h"
#include "processor/records/generic_machine.h"
#include "runtime/common.h"
#include "support/deadline.h"
#include "support/sink_capture.h"

namespace
{

// A pipe whose write end is an output channel of the console; the read end collects what it got.
struct PipeChannel {
    int fds[2] = {-1, -1};
    fd_element_s *channel = nullptr;
    PipeChannel(ConsoleDevice *console, const char *id, int connected)
    {
        EXPECT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        channel = Console_New_FD(console, id, FDR_FILE, FDS_OUTPUT, "pipe", fds[1]);
        channel->connected = connected;
    }
    ~PipeChannel() { close(fds[0]); }
    std::string received()
    {
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, (size_t)n);
        return text;
    }
};

// A free loopback port.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr *)&address, sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, (sockaddr *)&address, &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The local address of the socket listening on the port, from the kernel's table of TCP sockets
// ("0100007F" is 127.0.0.1, "00000000" every address); empty when none listens before the deadline.
std::string listening_address(int port)
{
    char wanted[8];
    snprintf(wanted, sizeof wanted, ":%04X", port);
    std::string address;
    test_deadline::wait_until(
        [&] {
            std::ifstream table("/proc/net/tcp");
            std::string line;
            while (std::getline(table, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state;
                fields >> slot >> local >> remote >> state;
                if (state == "0A" && local.size() == 13 && local.substr(8) == wanted) {
                    address = local.substr(0, 8);
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(20));
    return address;
}

int connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)port);
    if (test_deadline::wait_until([&] { return connect(fd, (sockaddr *)&address, sizeof address) == 0; },
                                  std::chrono::milliseconds(20)))
        return fd;
    close(fd);
    return -1;
}

class ConsoleTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        machine.name = const_cast<char *>("cons");
        console = Console_Init("test-console", &machine);
        print_console_output = 1;
        useInline = 0;
    }
    void TearDown() override { Console_Quit(console); }

    GenericMachine machine{};
    ConsoleDevice *console = nullptr;
};

TEST_F(ConsoleTest, StringChannelEndsWithANewlineThenDies)
{
    fd_element_s *channel = Console_Create_String_IO(console, "s", "ab", FDS_INPUT);
    EXPECT_EQ(Console_Read(console), 'a');
    EXPECT_EQ(Console_Read(console), 'b');
    EXPECT_EQ(Console_Read(console), '\n');
    EXPECT_EQ(Console_Read(console), -1);
    EXPECT_EQ(channel->state, (uint32_t)FDS_DEAD);
    EXPECT_STREQ(channel->info, "ab"); // the text itself is left alone

    // A text that ends in a newline gets no extra one; the next channel follows.
    Console_Create_String_IO(console, "t", "c\n", FDS_INPUT);
    Console_Create_String_IO(console, "u", "d", FDS_INPUT);
    EXPECT_EQ(Console_Read(console), 'c');
    EXPECT_EQ(Console_Read(console), '\n');
    EXPECT_EQ(Console_Read(console), 'd');
    EXPECT_EQ(SearchConsoleforID(console, ""), nullptr); // prunes the dead channels
    EXPECT_EQ(console->channels->next, nullptr);
    EXPECT_STREQ(console->channels->id, "u");
}

TEST_F(ConsoleTest, ConsoleCrFollowsANewlineWithoutConsumingInput)
{
    machine.machine_options[MO_CONSOLE_CR] = 1;
    Console_Create_String_IO(console, "s", "x\ny", FDS_INPUT);
    EXPECT_EQ(Console_Read(console), 'x');
    EXPECT_EQ(Console_Read(console), '\n');
    EXPECT_EQ(Console_Read(console), 13);
    EXPECT_EQ(Console_Read(console), 'y');
}

TEST_F(ConsoleTest, EveryByteValueIsDelivered)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    Console_New_FD(console, "p", FDR_FILE, FDS_INPUT, "pipe", fds[0]);
    const unsigned char bytes[] = {0xFF, 0x80, 0x00};
    ASSERT_EQ(write(fds[1], bytes, sizeof bytes), 3);
    EXPECT_EQ(Console_Read(console), 255);
    EXPECT_EQ(Console_Read(console), 128);
    EXPECT_EQ(Console_Read(console), 0);
    EXPECT_EQ(Console_Read(console), -1); // nothing more yet: the channel stays
    close(fds[1]);
    EXPECT_EQ(Console_Read(console), -1); // end of file
    EXPECT_EQ(console->channels->state, (uint32_t)FDS_DEAD);
}

TEST_F(ConsoleTest, ALineGoesToTheOutputWithItsHeaderAndToTheChannels)
{
    SinkCapture sink;
    quarn_common.print_flags = PRINT_FLAG_CONSOLE_TAG;
    PipeChannel plain(console, "plain", 0), connected(console, "conn", 1), remote(console, "remote", 0);
    remote.channel->type = FDR_SOCKET;
    Console_Write(console, 'x');
    Console_Write(console, '\n');
    Console_Flush(console);
    EXPECT_EQ(sink.text(), "test-console: x\n");
    // The line's carriage return goes to a remote terminal only: a file keeps the bytes written.
    EXPECT_EQ(plain.received(), "x\n");
    EXPECT_EQ(remote.received(), "x\n\r");
    EXPECT_EQ(connected.received(), "x\n");
    EXPECT_EQ(console->line_number, 1u);
    EXPECT_EQ(console->column, 0);
}

// A run of bytes does what writing them one by one does: the same display, lines and channel bytes
// (a remote terminal's carriage return after each line feed that ends a non-empty line).
TEST_F(ConsoleTest, ARunOfBytesGoesWhereItsBytesOneByOneWould)
{
    SinkCapture sink;
    quarn_common.print_flags = PRINT_FLAG_CONSOLE_TAG;
    PipeChannel plain(console, "plain", 0), connected(console, "conn", 1), remote(console, "remote", 0);
    remote.channel->type = FDR_SOCKET;
    const std::string bytes = "ab\ncd\n\nx";
    EXPECT_EQ(Console_Write_Bytes(console, (const uint8_t *)bytes.data(), (uint32_t)bytes.size()),
              (int64_t)bytes.size());
    EXPECT_EQ(sink.text(), "test-console: ab\ntest-console: cd\n\ntest-console: x");
    EXPECT_EQ(plain.received(), bytes);
    EXPECT_EQ(connected.received(), bytes);
    EXPECT_EQ(remote.received(), "ab\n\rcd\n\r\nx");
    EXPECT_EQ(console->line_number, 3u);
    EXPECT_EQ(console->column, 1);
}

TEST_F(ConsoleTest, DisplayOfControlBytesAndCarriageReturns)
{
    SinkCapture sink;
    PipeChannel channel(console, "c", 0);
    Console_Write(console, '\r'); // at column 0: not displayed
    Console_Write(console, 1);
    Console_Write(console, 0); // to the channels only
    Console_Write(console, 'a');
    Console_Write(console, '\r'); // after text: the next character starts a fresh line
    Console_Write(console, 'b');
    // UTF-8 text (an e with an acute accent) is copied as written, not in caret notation.
    Console_Write(console, 0xC3);
    Console_Write(console, 0xA9);
    Console_Flush(console);
    EXPECT_EQ(sink.text(), "^Aa\r\nb\xC3\xA9");
    EXPECT_EQ(channel.received(), std::string("\r\x01\x00"
                                              "a\rb\xC3\xA9",
                                              8));

    console->column = 1;
    Console_Write(console, 8);
    EXPECT_EQ(console->column, 1);
    console->column = 3;
    Console_Write(console, 8);
    EXPECT_EQ(console->column, 2);
    Console_Flush(console); // while the pipe's reader is there
}

// A packet socket as an output channel: each host write arrives as one packet, so the packets
// count the writes.
struct PacketChannel {
    int fds[2] = {-1, -1};
    PacketChannel(ConsoleDevice *console)
    {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        Console_New_FD(console, "packets", FDR_FILE, FDS_OUTPUT, "packets", fds[1]);
    }
    ~PacketChannel() { close(fds[0]); }
    // The packets received so far.
    std::vector<std::string> received()
    {
        std::vector<std::string> packets;
        char buffer[65536];
        ssize_t n;
        while ((n = recv(fds[0], buffer, sizeof buffer, 0)) > 0)
            packets.emplace_back(buffer, (size_t)n);
        return packets;
    }
};

// Bytes written one at a time (the firmware's and RTAS's console calls) leave in whole buffers, in
// their order, and what waits leaves before quarn's own next line; a console that quits writes out
// what still waits.
TEST_F(ConsoleTest, SingleBytesLeaveInWholeBuffersBeforeQuarnsOwnLines)
{
    SinkCapture sink;
    PacketChannel channel(console);
    std::string written;
    for (int i = 0; i < 100; i++) {
        written.push_back((char)('a' + i % 26));
        Console_Write(console, written.back());
    }
    SIM_PRINT("quarn's own line\n");
    std::vector<std::string> packets = channel.received();
    std::string joined;
    for (const std::string &packet : packets)
        joined += packet;
    EXPECT_EQ(joined, written);
    // The flusher's short time may pass once or twice on a loaded host; one write a byte may not.
    EXPECT_LE(packets.size(), 3u);
    EXPECT_EQ(sink.text(), written + "quarn's own line\n");

    Console_Write(console, 'z');
    Console_Quit(console);
    console = Console_Init("again", &machine);
    EXPECT_EQ(channel.received(), std::vector<std::string>{"z"});
}

TEST_F(ConsoleTest, SavedLinesArePrintedWholeAtTheirNewline)
{
    SinkCapture sink;
    Console_Save_Lines(console, 1);
    for (char c : std::string("hello"))
        Console_Write(console, c);
    EXPECT_EQ(sink.text(), "");
    Console_Write(console, '\n');
    EXPECT_EQ(sink.text(), "hello\n");
    Console_Write(console, 'z'); // a partial line is printed when the console quits
    Console_Quit(console);
    console = Console_Init("again", &machine);
    EXPECT_EQ(sink.text(), "hello\nz");
}

TEST_F(ConsoleTest, ListingNamesStateScopeTypeAndInfo)
{
    Console_Create_String_IO(console, "one", "text", FDS_INPUT);
    PipeChannel two(console, "two", 0);
    two.channel->state = FDS_DISABLE;
    Tcl_Interp *interp = Tcl_CreateInterp();
    console_list(interp, console);
    EXPECT_STREQ(Tcl_GetStringResult(interp),
                 "one ::  ENABLE input string : text\ntwo ::  DISABLE output file : pipe");
    Tcl_DeleteInterp(interp);
}

TEST_F(ConsoleTest, ListenChannelAcceptsALoopbackConnection)
{
    SinkCapture sink;
    int port = free_port();
    int client = -1;
    std::string address;
    std::thread connector([&] {
        address = listening_address(port);
        client = connect_loopback(port);
    });
    fd_element_s *channel = Setup_Listener_Socket(console, "l", "listen", FDS_BOTH, port, 5, 1, 0);
    connector.join();
    EXPECT_EQ(address, "0100007F"); // the loopback address alone
    ASSERT_NE(channel, nullptr);
    ASSERT_GE(client, 0);
    EXPECT_EQ(channel->type, (uint32_t)FDR_LISTEN);
    EXPECT_EQ(channel->connected, 1);
    EXPECT_NE(sink.text().find("Console connection on port " + std::to_string(port) + " succeeded\n"),
              std::string::npos);
    ASSERT_EQ(write(client, "k", 1), 1);
    int c = -1;
    test_deadline::wait_until([&] { return (c = Console_Read(console)) >= 0; });
    EXPECT_EQ(c, 'k');
    close(client);
}

// The console is its user's: a connection made by another user is closed unread and the wait goes
// on for the user's own. Connecting as another user needs root; otherwise the test is skipped.
TEST_F(ConsoleTest, ListenChannelRefusesAnotherUsersConnection)
{
    if (geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    SinkCapture sink;
    int port = free_port();
    int client = -1;
    pid_t other = -1;
    std::thread connector([&] {
        listening_address(port); // waits until the console listens
        other = fork();
        if (other == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            int fd = connect_loopback(port);
            if (fd < 0) _exit(3);
            char byte;
            // Closed by the console without a byte: refused.
            _exit(test_deadline::readable(fd) && read(fd, &byte, 1) == 0 ? 0 : 4);
        }
        int status = -1;
        waitpid(other, &status, 0);
        other = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
        client = connect_loopback(port);
    });
    fd_element_s *channel = Setup_Listener_Socket(console, "l", "listen", FDS_BOTH, port, 10, 1, 0);
    connector.join();
    EXPECT_EQ(other, 0);
    ASSERT_NE(channel, nullptr);
    ASSERT_GE(client, 0);
    ASSERT_EQ(write(client, "k", 1), 1);
    int c = -1;
    test_deadline::wait_until([&] { return (c = Console_Read(console)) >= 0; });
    EXPECT_EQ(c, 'k');
    close(client);
}

// A port outside 1..65535 or not a number is refused before anything is bound, in the
// foreground and in the background (the console command names it to the user).
TEST_F(ConsoleTest, ListenRefusesPortsOutsideTheTcpRange)
{
    for (const char *text : {"0xZZ", "-1", "0", "65536", "0x10000000", "", "12abc"}) {
        SinkCapture sink;
        EXPECT_EQ(Console_Listen_Port(text), -1) << text;
        EXPECT_EQ(Console_Create_Listen_IO(console, "p", text, FDS_BOTH, 1, 1, 0), nullptr) << text;
        EXPECT_EQ(Console_Create_Listen_IO(console, "p", text, FDS_BOTH, 1, 1, 1), nullptr) << text;
        EXPECT_EQ(sink.text().find("Waiting"), std::string::npos) << text;
        EXPECT_EQ(console->listeners, nullptr) << text;
    }
    for (int32_t port : {0, -1, 65536, 268435456})
        EXPECT_EQ(Setup_Listener_Socket(console, "p", "listen", FDS_BOTH, port, 1, 1, 0), nullptr) << port;
    EXPECT_EQ(Console_Listen_Port("1"), 1);
    EXPECT_EQ(Console_Listen_Port("0xffff"), 65535);
}

TEST_F(ConsoleTest, BackgroundListenerAppendsItsChannelAndStopsWithTheConsole)
{
    SinkCapture sink;
    int port = free_port();
    EXPECT_EQ(Console_Create_Listen_IO(console, "bg", std::to_string(port).c_str(), FDS_OUTPUT, 0, 0, 1),
              nullptr);
    int client = connect_loopback(port);
    ASSERT_GE(client, 0);
    fd_element_s *channel = nullptr;
    test_deadline::wait_until([&] { return (channel = SearchConsoleforID(console, "bg")) != nullptr; });
    ASSERT_NE(channel, nullptr);
    Console_Write(console, 'q');
    char byte = 0;
    ASSERT_EQ(read(client, &byte, 1), 1);
    EXPECT_EQ(byte, 'q');
    close(client);
    // TearDown quits the console, which ends the listener thread.
}

TEST_F(ConsoleTest, SocketChannelConnectsToHostAndPort)
{
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, (sockaddr *)&address, sizeof address), 0);
    listen(server, 1);
    socklen_t length = sizeof address;
    getsockname(server, (sockaddr *)&address, &length);
    std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    fd_element_s *channel = Console_Create_Socket_IO(console, "sock", target.c_str(), FDS_OUTPUT);
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(channel->info, "127.0.0.1");
    int peer = accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    Console_Write(console, 'w');
    char byte = 0;
    ASSERT_EQ(read(peer, &byte, 1), 1);
    EXPECT_EQ(byte, 'w');
    EXPECT_EQ(Console_Create_Socket_IO(console, "bad", "no-port-here", FDS_OUTPUT), nullptr);
    close(peer);
    close(server);
}

} // namespace
