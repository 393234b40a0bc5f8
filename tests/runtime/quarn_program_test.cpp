// The quarn program as a user starts it: options, banner, start-up script, exit report, prompt.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/deadline.h"
#include "support/text_pattern.h"

namespace fs = std::filesystem;

namespace
{

struct ProgramRun {
    std::string out;
    int status; // exit status, or 128 + signal
};

class QuarnProgramTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char *bin = getenv("QUARN_BIN");
        if (!bin) GTEST_SKIP() << "QUARN_BIN is not set";
        quarn = fs::absolute(bin);
        char pattern[] = "/tmp/quarn_program_XXXXXX";
        dir = mkdtemp(pattern);
        std::ofstream(dir / "x.tcl") << "exit\n";
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs ./quarn with the words in the temporary directory, input on stdin, stdout captured.
    ProgramRun run(std::vector<std::string> words, const std::string &input = "")
    {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int error = open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(error, 2);
            close(in[1]);
            close(out[0]);
            if (chdir(dir.c_str()) != 0) _exit(99);
            unsetenv("QUARN_FILE");
            unsetenv("LIB_DIR");
            std::vector<char *> argv = {(char *)"./quarn"};
            for (std::string &word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(quarn.c_str(), argv.data());
            _exit(98);
        }
        close(in[0]);
        close(out[1]);
        if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
            ADD_FAILURE() << "cannot write the input";
        close(in[1]);
        ProgramRun result;
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            result.out.append(buffer, (size_t)n);
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

    // The standard error of the last run.
    std::string error_text()
    {
        std::ifstream file(dir / "stderr.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path quarn, dir;
};

TEST_F(QuarnProgramTest, BadOptionsPrintTheUsageAndExit255)
{
    const std::vector<std::vector<std::string>> cases = {{"-H"}, {"-x"}, {"-T"}, {"-G", "3.5"}};
    for (const std::vector<std::string> &words : cases) {
        ProgramRun r = run(words);
        EXPECT_EQ(r.status, 255) << words[0];
        EXPECT_TRUE(text_matches(r.out, "usage: \\./quarn \\[-f file\\] \\[options\\] \\.\\.\\.\n"
                                        "\t-f file : name of initial TCL file \\(\\.tervalink\\.tcl\\)\n"
                                        "([^\n]*\n){23}\t-W      : no warnings\n"))
            << r.out;
        // Every option quarn accepts is listed.
        for (char letter : std::string("CDeFfGghimNnoQqrSsTtUW"))
            EXPECT_NE(r.out.find(std::string("\t-") + letter + " "), std::string::npos) << letter;
    }
    ProgramRun quiet = run({"-Q", "-x"});
    EXPECT_EQ(quiet.status, 255);
    EXPECT_EQ(quiet.out, "");
}

// A configuration name quarn does not know is refused before anything runs, naming it; an output
// file that cannot be opened is named on standard error, the run goes on with its output on
// standard output, and a run that would succeed fails.
TEST_F(QuarnProgramTest, AnUnknownConfigurationIsRefusedAndAnUnopenableOutputFailsTheRun)
{
    ProgramRun bogus = run({"-q", "-m", "bogus"}, "puts ran\n");
    EXPECT_EQ(bogus.status, 2);
    EXPECT_EQ(bogus.out, "");
    EXPECT_EQ(error_text(), "quarn: -m bogus: Machine configuration bogus is not recognized\n");
    // Known names are taken whatever their case.
    ProgramRun known = run({"-q", "-m", "ERVIK"}, "puts $config\n");
    EXPECT_EQ(known.status, 0);
    EXPECT_EQ(known.out, "ervik\n");

    struct Case {
        std::string input;
        int status;
    } cases[] = {{"puts ran\n", 1}, {"puts ran\nexit 0\n", 1}, {"puts ran\nexit 3\n", 3}};
    for (const Case &c : cases) {
        ProgramRun r = run({"-q", "-o", "/nonexistent/o.txt"}, c.input);
        EXPECT_EQ(r.status, c.status) << c.input;
        EXPECT_EQ(r.out, "ran\n") << c.input;
        EXPECT_EQ(error_text(), "Can not open file '/nonexistent/o.txt' for output\n  (No such file or directory)\n")
            << c.input;
    }
}

TEST_F(QuarnProgramTest, HelpPrintsTheUsageAndSucceeds)
{
    // Asked for, the text comes even after -Q, and no script runs.
    for (const std::vector<std::string> &words :
         std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"-Q", "--help", "x.tcl"}}) {
        ProgramRun r = run(words);
        EXPECT_EQ(r.status, 0) << words[0];
        EXPECT_TRUE(text_matches(r.out, "usage: \\./quarn \\[-f file\\] \\[options\\] \\[--\\] "
                                        "\\[script \\[script args \\.\\.\\.\\]\\]\n"
                                        "([^\n]*\n){24}\t-W      : no warnings\n"))
            << r.out;
    }
    // After "--" the word is the script's.
    EXPECT_EQ(run({"--", "--help"}).out.find("usage: ./quarn"), std::string::npos);
}

// A TCP port on the loopback address held open by a listening socket (so that no other test
// takes it meanwhile): the socket and its port.
std::pair<int, int> held_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd, (sockaddr *)&address, sizeof address), 0);
    EXPECT_EQ(listen(fd, 1), 0);
    EXPECT_EQ(getsockname(fd, (sockaddr *)&address, &length), 0);
    return {fd, ntohs(address.sin_port)};
}

TEST_F(QuarnProgramTest, QuietStartsPrintOnlyWhatQuietDoesNotCover)
{
    // A port that was free a moment ago, for the server of the second case.
    auto [holder, port_number] = held_port();
    close(holder);
    const std::string port = std::to_string(port_number);
    struct Case {
        std::vector<std::string> words;
        std::string expected;
    } cases[] = {
        {{"-q", "-G", "4.0", "-f", "x.tcl"},
         "Dravo core frequency: 4.0GHz\nUsing initial run script x.tcl\n"},
        {{"-T", "7", "-n", "-s", port, "-N", "2", "-g", "-q", "-f", "x.tcl"},
         "Time limit of 7 seconds\nConsole XTerms Disabled\nServer port " + port +
             "\nSMT mode: 2\nGUI Enabled\n"
             "Using initial run script x.tcl\nGUI is disabled in this build, ignoring\n"},
        {{"-q", "-T", "7", "-f", "x.tcl"}, "Using initial run script x.tcl\n"},
        {{"-r", "-f", "nosuch.tcl"}, "FATAL ERROR: 0: Could not find initial run script nosuch.tcl\n\n"},
        {{"-r", "-o", "out.log", "-f", "x.tcl"}, ""},
    };
    for (Case &c : cases) {
        ProgramRun r = run(c.words);
        EXPECT_EQ(r.out, c.expected) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(r.status, c.words[2] == "nosuch.tcl" ? 1 : 0);
    }
    std::ifstream log(dir / "out.log");
    std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, "Using initial run script x.tcl\n");
}

// A -s port quarn cannot listen on is refused before anything runs, naming the word: one that is
// not wholly a decimal number from 1 to 65535 (it was read as far as it was a number: 0 or a port
// out of range meant no server at all), or one another socket holds (quarn ran without its server).
TEST_F(QuarnProgramTest, AServerPortQuarnCannotUseIsRefused)
{
    for (const char *word :
         {"0", "65536", "70000", "abc", "-1", "", "70000x", "0x50", "99999999999999999999"}) {
        ProgramRun r = run({"-q", "-s", word}, "puts ran\n");
        EXPECT_EQ(r.status, 2) << word;
        EXPECT_EQ(r.out, "") << word;
        EXPECT_EQ(error_text(), "quarn: -s " + std::string(word) +
                                    ": the command server's port is a number from 1 to 65535\n");
    }
    auto [holder, port_number] = held_port();
    const std::string port = std::to_string(port_number);
    ProgramRun taken = run({"-q", "-s", port}, "puts ran\n");
    close(holder);
    EXPECT_EQ(taken.status, 2);
    EXPECT_EQ(taken.out, "");
    EXPECT_EQ(error_text(), "quarn: -s " + port + ": the command server cannot listen on 127.0.0.1 port " +
                                port + ": bind: Address already in use\n");
}

// A script that fails ends quarn with status 1, as the operand and as the start-up script (which
// used to go on to the prompt, its input deciding the status: 0 at its end); the input after a
// failed start-up script is not run. A machine that cannot be defined is such a failure.
TEST_F(QuarnProgramTest, AFailingScriptEndsWithStatusOne)
{
    std::ofstream(dir / "fail.tcl") << "puts before\nerror boom\nputs after\nexit\n";
    std::ofstream(dir / "good.tcl") << "puts fine\n";
    std::ofstream(dir / "machine.tcl") << "define dup myrrin c\nc config memory_size abc\n"
                                          "define machine c m\nputs defined\n";
    struct Case {
        std::vector<std::string> words;
        std::string input, out;
        int status;
    } cases[] = {
        {{"-q", "--", "fail.tcl"}, "", "before\n", 1},
        {{"-q", "--", "good.tcl"}, "", "fine\n", 0},
        {{"-q", "-f", "fail.tcl"}, "", "Using initial run script fail.tcl\nbefore\n", 1},
        {{"-q", "-f", "fail.tcl"}, "puts input\nexit 0\n", "Using initial run script fail.tcl\nbefore\n", 1},
        {{"-q", "-f", "machine.tcl"}, "", "Using initial run script machine.tcl\n", 1},
        {{"-q", "-r", "-f", "machine.tcl"}, "", "Using initial run script machine.tcl\n", 1},
        {{"-q", "-f", "good.tcl"},
         "puts input\nexit 3\n",
         "Using initial run script good.tcl\nfine\ninput\n",
         3},
        {{"-q", "-f", "good.tcl"}, "", "Using initial run script good.tcl\nfine\n", 0},
    };
    for (const Case &c : cases) {
        ProgramRun r = run(c.words, c.input);
        const std::string words = c.words[c.words.size() - 2] + " " + c.words.back();
        EXPECT_EQ(r.out, c.out) << words << " input " << c.input;
        EXPECT_EQ(r.status, c.status) << words << " input " << c.input;
    }
}

TEST_F(QuarnProgramTest, InteractiveStartAndExitReport)
{
    ProgramRun r = run({"-n", "-D", "a b=1"}, "exit\n");
    EXPECT_EQ(r.status, 0);
    TextPattern expected(
        "Console XTerms Disabled\n"
        "[^\n]*\n[^\n]*\n[^\n]*\n" // the banner
        "Starting quarn on \\*[^*\n]+\\* \\(pid = [0-9]+\\) at [^\n]+\n"
        "With command: \\./quarn -n -D \"a b=1\"\n"
        "\nExiting quarn at [^\n]+\n"
        "Elapsed wall time: 0:00:0[0-9] \\(cpu time: 0:00:0[0-9]\\)\n"
        "Time distribution: sys=0:00:0[0-9]; user=0:00:0[0-9]\n"
        "Memory usage: max\\([0-9]+\\), share\\([0-9]+\\), data\\([0-9]+\\), stack\\([0-9]+\\)\n");
    EXPECT_TRUE(expected.matches(r.out)) << r.out;
}

TEST_F(QuarnProgramTest, PromptOnATerminal)
{
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(99);
        execl(quarn.c_str(), "./quarn", "-n", "-q", (char *)nullptr);
        _exit(98);
    }
    std::string seen;
    char buffer[1024];
    bool sent = false;
    const auto deadline = std::chrono::steady_clock::now() + test_deadline::LIMIT;
    while (std::chrono::steady_clock::now() < deadline) { // ended by the exit
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, (size_t)n);
        }
        if (!sent && seen.find("tervalink % ") != std::string::npos) {
            ASSERT_EQ(write(master, "exit\n", 5), 5);
            sent = true;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_NE(seen.find("tervalink % "), std::string::npos) << seen;
    EXPECT_TRUE(sent);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
