// The command server: clients on the loopback address send Tcl text and read the result and
// terminator of each run of whole commands; partial, oversized and abandoned requests; one client
// at a time; commands served by the machine's job during a run; the quarn program with and
// without -s.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command/server/command_server.h"
#include "command_fixture.h"
#include "support/deadline.h"

namespace command_server_test
{

namespace
{

using namespace std::string_literals;

const std::string DONE = "\nDONE\n";

int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr *)&address, sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_text(int fd, const std::string &text)
{
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size());
}

int count_terminators(const std::string &text)
{
    int n = 0;
    for (size_t at = text.find(DONE); at != std::string::npos; at = text.find(DONE, at + DONE.size()))
        n++;
    return n;
}

// Reads until the text holds `count` terminators, the peer closes, or nothing comes before the
// deadline.
std::string read_answers(int fd, int count = 1)
{
    std::string text;
    while (count_terminators(text) < count) {
        if (!test_deadline::readable(fd)) break;
        char buffer[4096];
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        text.append(buffer, (size_t)got);
    }
    return text;
}

// A client closed with a reset instead of an orderly close.
void reset_close(int fd)
{
    linger hard = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

class CommandServerTest : public CommandLanguageTest
{
  protected:
    void SetUp() override
    {
        CommandLanguageTest::SetUp();
        ASSERT_EQ(QuarnServer_Listen(0), 1);
        port = QuarnServer_Port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        for (int fd : clients)
            close(fd);
        QuarnServer_Shutdown();
        CommandLanguageTest::TearDown();
    }
    int client()
    {
        int fd = connect_to(port);
        EXPECT_GE(fd, 0);
        clients.push_back(fd);
        return fd;
    }
    // What the server answers when it is handed the text on the interactive path.
    // Serves until the answers are in: a piece sent after an unanswered one may reach the
    // server a little later (the client's stack holds small segments back).
    std::string serve(int fd, const std::string &text, int answers = 1)
    {
        send_text(fd, text);
        QuarnServer_Accept();
        std::string got;
        bool closed = false;
        test_deadline::wait_until(
            [&] {
                QuarnServer_Serve();
                pollfd entry = {fd, POLLIN, 0};
                if (poll(&entry, 1, 0) > 0) {
                    char buffer[4096];
                    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        closed = true;
                    else
                        got.append(buffer, (size_t)n);
                }
                return closed || count_terminators(got) >= answers;
            },
            std::chrono::milliseconds(1));
        return got;
    }

    int port = -1;
    std::vector<int> clients;
};

TEST_F(CommandServerTest, EachBlockIsAnsweredWithItsResultAndTheTerminator)
{
    struct Case {
        std::string sent, answer;
    } cases[] = {
        {"expr 1+1", "2\nDONE\n"},        {"set empty {}", "\nDONE\n"}, {"error boom", "boom\nDONE\n"},
        {"set x 5\nincr x", "6\nDONE\n"}, {"set x", "6\nDONE\n"}, // evaluated at the global level, and kept
                                                                  // between blocks
    };
    int fd = client();
    for (const Case &c : cases)
        EXPECT_EQ(serve(fd, c.sent), c.answer) << c.sent;
    ok("set x");
    EXPECT_EQ(out, "6");
    EXPECT_EQ(QuarnServer_Has_Client(), 1);
}

// A connection made by another user is answered with the refusal and closed before anything it
// sent runs; the server's own user is served as before. Changing user needs root: a test run as
// another user is skipped (the lookup behind it is checked with table fixtures in the runtime's
// tests).
TEST_F(CommandServerTest, AnotherUsersClientIsRefusedBeforeItsRequestRuns)
{
    if (geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int fd = connect_to(port);
        if (fd < 0) _exit(3);
        const char request[] = "set ::from_another_user 1\nexec true";
        if (send(fd, request, sizeof request, MSG_NOSIGNAL) != (ssize_t)sizeof request) _exit(4);
        std::string got = read_answers(fd);
        if (write(answer[1], got.data(), got.size()) != (ssize_t)got.size()) _exit(5);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(answer[1]);
    int status = -1;
    EXPECT_TRUE(test_deadline::wait_until([&] {
        QuarnServer_Accept();
        QuarnServer_Serve();
        return waitpid(child, &status, WNOHANG) == child;
    }));
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = read(answer[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, (size_t)n);
    close(answer[0]);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, "refused: the command server takes commands only from user 0" + DONE);
    EXPECT_EQ(QuarnServer_Has_Client(), 0);
    fails("set ::from_another_user");
    EXPECT_EQ(serve(client(), "expr 6*7"), "42" + DONE);
}

// A NUL ends a request: every request of a block is answered, in order, and from a client's first
// NUL on its text runs only at NULs, so that a request split across reads runs once and whole.
TEST_F(CommandServerTest, EveryRequestEndedByANulIsAnsweredInOrder)
{
    struct Case {
        std::string sent, answer;
        int answers;
    } cases[] = {
        {"set pipe_one 1\0set pipe_two 2\0"s, "1" + DONE + "2" + DONE, 2},
        {"expr {1+\0"s, "missing close-brace" + DONE, 1}, // a NUL ends the request as it stands
        {"\0\0"s, DONE + DONE, 2},
        {"expr 1+2\0set pipe_"s, "3" + DONE, 1}, // the rest waits for its NUL
        {"three 3\0incr pipe_two\0"s, "3" + DONE + "3" + DONE, 2},
        {"error boom\0set empty {}\0expr 6*7\0"s, "boom" + DONE + DONE + "42" + DONE, 3},
    };
    int fd = client();
    for (const Case &c : cases)
        EXPECT_EQ(serve(fd, c.sent, c.answers), c.answer) << c.sent;
    EXPECT_EQ(ok("list $::pipe_one $::pipe_two $::pipe_three"), "1 3 3");
}

TEST_F(CommandServerTest, ACommandIsEvaluatedOnceAndWholeWhateverItsLength)
{
    int fd = client();
    std::string head = "string length {", tail = "}";
    for (size_t size : {1024, 5000, 300000}) {
        std::string whole = head + std::string(size - head.size() - tail.size(), 'a') + tail;
        ASSERT_EQ(whole.size(), size);
        EXPECT_EQ(serve(fd, whole), std::to_string(size - head.size() - tail.size()) + DONE) << size;
    }

    // Sent in two pieces served apart: nothing runs until the command is whole, then it runs once.
    ok("set ::runs 0");
    std::string command = "set ::v {" + std::string(4000, 'c') + "}; incr ::runs\n";
    send_text(fd, command.substr(0, 2500));
    QuarnServer_Serve();
    EXPECT_EQ(ok("info exists ::v"), "0");
    EXPECT_EQ(serve(fd, command.substr(2500)), "1" + DONE);
    EXPECT_EQ(ok("string length $::v"), "4000");

    // Whole commands before an unfinished one run at once; the rest waits for its end.
    EXPECT_EQ(serve(fd, "set ::a 1\nset ::b {2\n"), "1" + DONE);
    EXPECT_EQ(serve(fd, "3}\n"), "2\n3" + DONE);
    EXPECT_EQ(serve(fd, "expr 2+3"), "5" + DONE);
}

TEST_F(CommandServerTest, ACommandAboveOneMebibyteIsRefusedAndItsClientDropped)
{
    int fd = client();
    QuarnServer_Accept();
    std::string huge = "set ::huge {" + std::string((1 << 20) + 10, 'x') + "}";
    std::thread sender([&] { send(fd, huge.data(), huge.size(), MSG_NOSIGNAL); });
    EXPECT_TRUE(test_deadline::wait_until([] {
        QuarnServer_Serve();
        return !QuarnServer_Has_Client();
    }));
    EXPECT_NE(read_answers(fd).find("command longer than 1048576 bytes refused" + DONE), std::string::npos);
    sender.join();
    EXPECT_EQ(ok("info exists ::huge"), "0");
}

TEST_F(CommandServerTest, AClientThatLeavesMidCommandIsDroppedAndTheNextOneServed)
{
    for (bool reset : {false, true}) {
        int first = client();
        QuarnServer_Accept();
        ASSERT_EQ(QuarnServer_Has_Client(), 1);
        send_text(first, "set ::leaked 1 \\\n"); // a line continued by a backslash
        QuarnServer_Serve();
        if (reset)
            reset_close(first);
        else
            close(first);
        clients.pop_back();
        // The unfinished command never runs; the closed client is gone.
        QuarnServer_Serve();
        QuarnServer_Serve();
        EXPECT_EQ(QuarnServer_Has_Client(), 0) << "reset " << reset;
        EXPECT_EQ(ok("info exists ::leaked"), "0") << "reset " << reset;

        int next = client();
        EXPECT_EQ(serve(next, "expr 6*7"), "42" + DONE) << "reset " << reset;
        close(next);
        clients.pop_back();
        QuarnServer_Serve();
        EXPECT_EQ(QuarnServer_Has_Client(), 0);
    }
}

TEST_F(CommandServerTest, AClientThatDoesNotReadIsDroppedAfterABoundedWait)
{
    int fd = client();
    // 64 MiB do not fit the loopback buffers: the answer waits for the client, which never reads.
    // The wait is shortened from its 10 s; the drop comes after it, not before.
    EXPECT_EQ(QuarnServer_Set_Send_Wait(300), 10000);
    send_text(fd, "string repeat x [expr {64 << 20}]");
    QuarnServer_Accept();
    auto start = std::chrono::steady_clock::now();
    QuarnServer_Serve();
    auto waited = std::chrono::steady_clock::now() - start;
    QuarnServer_Set_Send_Wait(10000);
    EXPECT_EQ(QuarnServer_Has_Client(), 0);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(ok("expr 1+1"), "2");
}

TEST_F(CommandServerTest, ASecondClientWaitsUntilTheFirstCloses)
{
    int first = client();
    QuarnServer_Accept();
    int second = client(); // waits in the backlog
    send_text(second, "expr 10+1");
    EXPECT_EQ(serve(first, "expr 1+1"), "2" + DONE);
    QuarnServer_Accept(); // nothing: the first is still connected
    pollfd entry = {second, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 100), 0);

    close(first);
    clients.erase(clients.begin());
    QuarnServer_Serve(); // drops the first
    QuarnServer_Accept();
    QuarnServer_Serve();
    EXPECT_EQ(read_answers(second), "11" + DONE);
}

TEST_F(CommandServerTest, TheMachineJobServesDuringARunAtTheGlobalLevel)
{
    // The job exists for machines made while the server listens.
    ok("define machine myrrin alpha");
    ok("proc run_machine {} { set during_run local; alpha cycle 100; return $during_run }");
    int fd = client();
    send_text(fd, "set during_run [expr 6*7]");
    // The SIGIO of the arrival flagged the kernel; the run dispatches the job, which evaluates at
    // the global level and leaves the running procedure's variables and result alone.
    EXPECT_EQ(ok("run_machine"), "local");
    EXPECT_EQ(read_answers(fd), "42" + DONE);
    EXPECT_EQ(ok("set ::during_run"), "42");
    EXPECT_EQ(QuarnServer_Has_Client(), 1);

    // Quitting the machine from inside its own run is refused, not a crash.
    send_text(fd, "alpha quit");
    ok("alpha cycle 100");
    EXPECT_EQ(read_answers(fd), "alpha quit: machine alpha is running; refused until it stops" + DONE);
    EXPECT_NE(Quarn_Machine_List, nullptr);

    // So is running it again: each run command answers that it cannot start, and none runs.
    for (const char *command : {"alpha go", "alpha step 10", "alpha cycle 5", "alpha tick 5",
                                "alpha to_cycle 1000000", "alpha cpu 0:0 step 3"}) {
        SCOPED_TRACE(command);
        send_text(fd, command);
        const std::string before = ok("alpha display cycles");
        ok("alpha cycle 100");
        std::string path = std::string(command).substr(0, std::string(command).rfind(' '));
        if (path == "alpha") path = command; // "go" takes no argument
        EXPECT_EQ(read_answers(fd), path + ": machine alpha is running; refused until it stops" + DONE);
        EXPECT_EQ(std::stoull(ok("alpha display cycles")), std::stoull(before) + 100);
    }

    // So are a global setting that changes what the instructions do and a unit placed in the map
    // (either used to be taken: the first ended the run at its next system call as an exception,
    // the second laid its windows over memory or another device under the running program).
    const std::string standalone = ok("display standalone_mode"), htm = ok("display htm_status");
    for (const auto &[command, path] :
         {std::pair{"modify standalone_mode off", "modify standalone_mode"},
          std::pair{"modify htm_status off", "modify htm_status"},
          std::pair{"alpha kepl create 0x3FE000000000 0x3FF000000000 4", "alpha kepl create"},
          std::pair{"alpha xscom create 0x800000000", "alpha xscom create"}}) {
        SCOPED_TRACE(command);
        send_text(fd, command);
        ok("alpha cycle 100");
        EXPECT_EQ(read_answers(fd),
                  std::string(path) + ": machine alpha is running; refused until it stops" + DONE);
    }
    EXPECT_EQ(ok("display standalone_mode"), standalone);
    EXPECT_EQ(ok("display htm_status"), htm);
    EXPECT_EQ(ok("alpha display memorymap").find("KEPL"), std::string::npos);

    // The client leaves during the next run: the job drops it and takes the waiting one.
    int next = client();
    close(fd);
    clients.erase(clients.begin());
    send_text(next, "expr 2*2");
    ok("alpha cycle 100");
    EXPECT_EQ(read_answers(next), "4" + DONE);

    // Requests ended by NULs in one block are all answered during a run too, in order.
    send_text(next, "set ::first 1\0set ::second [incr ::first]\0"s);
    ok("alpha cycle 100");
    EXPECT_EQ(read_answers(next, 2), "1" + DONE + "2" + DONE);
}

// ---- the quarn program ----

namespace fs = std::filesystem;

class ServerProgramTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char *bin = getenv("QUARN_BIN");
        if (!bin) GTEST_SKIP() << "QUARN_BIN is not set";
        quarn = fs::absolute(bin);
    }
    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Starts quarn with the words, standard input from `input` (a file descriptor) and the output
    // into the pipe `out`.
    void start(std::vector<std::string> words, int input, int output)
    {
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(input >= 0 ? input : null, 0);
            dup2(output >= 0 ? output : null, 1);
            dup2(null, 2);
            if (chdir(fs::temp_directory_path().c_str()) != 0) _exit(99);
            unsetenv("QUARN_FILE");
            unsetenv("LIB_DIR");
            std::vector<char *> argv = {(char *)"quarn"};
            for (std::string &word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(quarn.c_str(), argv.data());
            _exit(98);
        }
    }
    // A client of the quarn started, once it listens; -1 when it does not before the deadline.
    int connect_when_listening(int port)
    {
        int fd = -1;
        test_deadline::wait_until([&] { return (fd = connect_to(port)) >= 0; },
                                  std::chrono::milliseconds(25));
        return fd;
    }
    // The exit status of the quarn started (128 + the signal that ended it); -1 when it is still
    // running at the deadline.
    int wait_exit()
    {
        int raw = 0;
        if (!test_deadline::wait_until([&] { return waitpid(pid, &raw, WNOHANG) == pid; },
                                       std::chrono::milliseconds(20)))
            return -1;
        pid = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

    fs::path quarn;
    pid_t pid = -1;
};

// A port that was free a moment ago.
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

// The local address of the listening TCP socket on the port, as /proc/net/tcp shows it.
std::string listening_address(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[16];
    snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string index, local, remote, state;
        fields >> index >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted)
            return local.substr(0, local.size() - 5);
    }
    return "";
}

TEST_F(ServerProgramTest, WithDashSAClientOnLoopbackDrivesTheSimulator)
{
    int port = free_port();
    start({"-q", "-s", std::to_string(port)}, -1, -1);
    int fd = connect_when_listening(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(listening_address(port), "0100007F"); // 127.0.0.1, and no other address

    send_text(fd, "expr 1+1");
    EXPECT_EQ(read_answers(fd), "2" + DONE);
    // The server's channel is the standard input.
    send_text(fd, "chan configure SelectChannel -blocking");
    EXPECT_EQ(read_answers(fd), "1" + DONE);
    send_text(fd, "set empty {}");
    EXPECT_EQ(read_answers(fd), DONE);
    // Two requests in one write: both answered, in order.
    send_text(fd, "set pipe_one 1\0set pipe_two 2\0"s);
    EXPECT_EQ(read_answers(fd, 2), "1" + DONE + "2" + DONE);
    send_text(fd, "exit 3\0"s);
    EXPECT_EQ(wait_exit(), 3);
    close(fd);
}

// A termination signal ends a quarn that waits for its client's commands at once.
TEST_F(ServerProgramTest, ATerminationSignalEndsAWaitingServer)
{
    int port = free_port();
    start({"-q", "-s", std::to_string(port)}, -1, -1);
    int fd = connect_when_listening(port);
    ASSERT_GE(fd, 0);
    send_text(fd, "expr 1+1");
    EXPECT_EQ(read_answers(fd), "2" + DONE);
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(), 128 + SIGTERM);
    close(fd);
}

// The machine's job evaluates a client's request during a run: a request nested deeper than the
// interpreter lets evaluations go is refused with the interpreter's error, as between runs, and
// the run goes on until the client stops it; "exit" from a client ends quarn with its status.
TEST_F(ServerProgramTest, RequestsDuringARunNeitherOverflowNorAbort)
{
    const fs::path script =
        fs::temp_directory_path() / ("quarn_server_endless_" + std::to_string(getpid()) + ".tcl");
    {
        std::ofstream out(script);
        out << "define machine myrrin alpha\n"
               "alpha memory set 0x100 word 0x48000000\n" // b .
               "alpha thread 0 set spr pc 0x100\n"
               "alpha thread 0 set spr msr 0x9000000000000000\n"
               "alpha config_on\n"
               "alpha go\n"
               "exit 7\n";
    }
    for (const bool nested : {true, false}) {
        SCOPED_TRACE(nested ? "a nested request, then simstop" : "exit from the client");
        int port = free_port();
        start({"-q", "-s", std::to_string(port), "-f", script.string()}, -1, -1);
        int fd = connect_when_listening(port);
        ASSERT_GE(fd, 0);
        // The machine answers while it runs.
        send_text(fd, "expr 6*7");
        EXPECT_EQ(read_answers(fd), "42" + DONE);
        if (nested) {
            const int depth = 3000;
            send_text(fd, "set x " + std::string(depth, '[') + "list 1" + std::string(depth, ']') +
                              std::string(1, '\0'));
            EXPECT_EQ(read_answers(fd), "too many nested evaluations (infinite loop?)" + DONE);
            send_text(fd, "simstop\0"s); // a client that ends requests with NULs ends every one so
            read_answers(fd);
            EXPECT_EQ(wait_exit(), 7);
        } else {
            send_text(fd, "exit 5");
            EXPECT_EQ(wait_exit(), 5);
        }
        close(fd);
    }
    fs::remove(script);
}

// Every command that changes or captures the machine's state (runs, restores, saves, loads, the
// machine's end, new machines, the counts a checkpoint keeps, plug-ins) is refused alike while the
// machine runs, here a TURBO "go" of a loop without end, asked through the command server; the run
// goes on untouched, and once it has stopped the same commands work again.
TEST_F(ServerProgramTest, CommandsThatChangeTheMachineAreRefusedDuringARun)
{
    const char *tables = QUARN_HOST_TABLES_LIB;
    const fs::path dir = fs::temp_directory_path() / ("quarn_server_refusals_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string d = dir.string();
    {
        std::ofstream out(dir / "run.tcl");
        out << "define machine myrrin alpha\n"
               "alpha plugin load normal "
            << tables
            << "\n"
               "alpha memory set 0x100 word 0x48000000\n" // b .
               "alpha thread 0 set spr pc 0x100\n"
               "alpha thread 0 set spr msr 0x9000000000000000\n"
               "alpha config_on\n"
               "alpha save both "
            << d
            << "/before\n"
               "alpha mode turbo\n"
               "alpha go\n"
               // Stopped: the commands work again.
               "alpha save both "
            << d
            << "/after\n"
               "alpha ram both "
            << d
            << "/before\n"
               "exit [expr {[file exists "
            << d << "/after/memory] ? 7 : 9}]\n";
    }
    const int port = free_port();
    start({"-q", "-s", std::to_string(port), "-f", (dir / "run.tcl").string()}, -1, -1);
    const int fd = connect_when_listening(port);
    ASSERT_GE(fd, 0);
    send_text(fd, "expr 6*7\0"s);
    ASSERT_EQ(read_answers(fd), "42" + DONE); // the run is going on

    const std::string refused = ": machine alpha is running; refused until it stops";
    const std::string t = tables;
    const struct {
        std::string command, path;
    } cases[] = {
        {"alpha ram both " + d + "/before", "alpha ram both"},
        {"alpha ram registers " + d + "/before", "alpha ram registers"},
        {"alpha ram memory " + d + "/before", "alpha ram memory"},
        {"alpha cache restart " + d + "/caches.gz", "alpha cache restart"},
        {"alpha save both " + d + "/during", "alpha save both"},
        {"alpha save registers " + d + "/during", "alpha save registers"},
        {"alpha save memory " + d + "/during", "alpha save memory"},
        {"alpha cache checkpoint " + d + "/caches.gz", "alpha cache checkpoint"},
        {"alpha load elf " + d + "/program", "alpha load elf"},
        {"alpha load xcoff " + d + "/program 0x100", "alpha load xcoff"},
        {"alpha load linux " + d + "/program", "alpha load linux"},
        {"alpha load vmlinux " + d + "/program 0", "alpha load vmlinux"},
        {"alpha cpu 0 load elf " + d + "/program", "alpha cpu 0 load elf"},
        {"alpha setargs one two", "alpha setargs"},
        {"alpha set instruction_count 0", "alpha set instruction_count"},
        {"alpha set loader_high_mem 0x100000", "alpha set loader_high_mem"},
        {"alpha set emulate_floating_point on", "alpha set emulate_floating_point"},
        {"alpha set bit_accurate on", "alpha set bit_accurate"},
        {"alpha set strict on", "alpha set strict"},
        {"alpha set sim_support_enable off", "alpha set sim_support_enable"},
        {"alpha set emat_translation_level ALL", "alpha set emat_translation_level"},
        {"alpha plugin unload " + t, "alpha plugin unload"},
        {"alpha plugin load normal " + t, "alpha plugin load"},
        {"define machine myrrin beta", "define machine"},
        {"define cpu myrrin gamma", "define cpu"},
        {"alpha quit", "alpha quit"},
        {"alpha exit", "alpha exit"},
        {"alpha go", "alpha go"},
        {"alpha step 10", "alpha step"},
        {"alpha cpu 0:0 step 3", "alpha cpu 0:0 step"},
        {"alpha cycle 5", "alpha cycle"},
        {"alpha tick 5", "alpha tick"},
        {"alpha to_cycle 1000000", "alpha to_cycle"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        send_text(fd, c.command + '\0');
        EXPECT_EQ(read_answers(fd), c.path + refused + DONE);
    }
    // Nothing of them happened, and the run goes on.
    send_text(fd, "list [file exists " + d + "/during] [file exists " + d +
                      "/caches.gz] [info commands beta] [alpha display mode] [alpha display bit_accurate]" +
                      '\0');
    EXPECT_EQ(read_answers(fd), "0 0 {} {Simulator is in mode TURBO} off" + DONE);
    send_text(fd, "simstop\0"s);
    read_answers(fd);
    EXPECT_EQ(wait_exit(), 7);
    close(fd);
    fs::remove_all(dir);
}

// A request that reads standard input waits for it without holding up the requests sent behind
// it: they are answered while it waits.
TEST_F(ServerProgramTest, ARequestReadingStandardInputLetsTheOnesBehindItThrough)
{
    int port = free_port();
    start({"-q", "-s", std::to_string(port)}, -1, -1);
    int fd = connect_when_listening(port);
    ASSERT_GE(fd, 0);
    send_text(fd, "gets stdin\0expr 6*7\0"s);
    EXPECT_EQ(read_answers(fd), "42" + DONE);
    send_text(fd, "exit 4\0"s);
    EXPECT_EQ(wait_exit(), 4);
    close(fd);
}

// With -s, standard input that is not a terminal (here a pipe) is not read at all: the piped
// commands never run, the client's do, and quarn ends when the client ends it.
TEST_F(ServerProgramTest, WithDashSPipedInputIsNotReadAndTheClientEndsQuarn)
{
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::string piped = "puts piped\nexit 5\n";
    ASSERT_EQ(write(in[1], piped.data(), piped.size()), (ssize_t)piped.size());
    close(in[1]);
    int port = free_port();
    start({"-q", "-s", std::to_string(port)}, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    int fd = connect_when_listening(port);
    ASSERT_GE(fd, 0);
    send_text(fd, "puts from_client; expr 1+1\0"s);
    EXPECT_EQ(read_answers(fd), "2" + DONE);
    send_text(fd, "exit 6\0"s);
    EXPECT_EQ(wait_exit(), 6);
    close(fd);
    std::string text;
    char buffer[1024];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, (size_t)n);
    close(out[0]);
    EXPECT_EQ(text, "from_client\n");
}

// A start-up script that waits in vwait is served: the client's requests are answered during the
// wait, and the one that sets the variable ends it.
TEST_F(ServerProgramTest, AStartUpScriptWaitingInVwaitIsServed)
{
    const fs::path script =
        fs::temp_directory_path() / ("quarn_server_vwait_" + std::to_string(getpid()) + ".tcl");
    {
        std::ofstream file(script);
        file << "vwait ::go_on\nexit 9\n";
    }
    int port = free_port();
    start({"-q", "-s", std::to_string(port), "-f", script.string()}, -1, -1);
    int fd = connect_when_listening(port);
    ASSERT_GE(fd, 0);
    send_text(fd, "expr 2+3\0"s);
    EXPECT_EQ(read_answers(fd), "5" + DONE);
    send_text(fd, "set ::go_on 1\0"s);
    EXPECT_EQ(read_answers(fd), "1" + DONE);
    EXPECT_EQ(wait_exit(), 9);
    close(fd);
    fs::remove(script);
}

TEST_F(ServerProgramTest, WithoutDashSThereIsNoSelectChannel)
{
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    start({"-q"}, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    std::string script = "puts select=[catch {chan configure SelectChannel}]\nexit\n";
    ASSERT_EQ(write(in[1], script.data(), script.size()), (ssize_t)script.size());
    close(in[1]);
    std::string text;
    char buffer[1024];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, (size_t)n);
    close(out[0]);
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_NE(text.find("select=1\n"), std::string::npos) << text;
}

} // namespace

} // namespace command_server_test
