// Standard input as the guest's terminal: the escape's keys, the guest's reads of a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/common.h"
#include "runtime/terminal.h"

namespace
{

struct Taken {
    std::string guest;                    // the bytes for the guest, all calls together
    std::vector<TerminalCommand> commands; // the commands, in order
};

// Feeds the reads one by one, as the reader thread gets them, taking every command up to the end
// (after which the reader takes nothing more).
Taken take(const std::vector<std::string> &reads)
{
    TerminalEscape state = {false};
    Taken result;
    for (const std::string &read : reads) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(read.data());
        size_t at = 0;
        do {
            unsigned char out[256];
            size_t out_count = 0, taken = 0;
            TerminalCommand command = Terminal_Escape_Take(&state, bytes + at, read.size() - at, out, &out_count, &taken);
            result.guest.append(reinterpret_cast<const char *>(out), out_count);
            if (command != TERMINAL_NONE) result.commands.push_back(command);
            if (command == TERMINAL_END) return result;
            at += taken;
        } while (at < read.size());
    }
    return result;
}

TEST(TerminalEscape, KeysReachTheGuestAndTheEscapeReachesQuarn)
{
    struct Case {
        const char *name;
        std::vector<std::string> reads;
        std::string guest;
        std::vector<TerminalCommand> commands;
    };
    const std::vector<Case> cases = {
        // Control keys and escape sequences (an arrow) are the guest's.
        {"control keys", {"\x03\x1a\x04\x1b[A"}, "\x03\x1a\x04\x1b[A", {}},
        {"end", {"ab\x01xcd"}, "ab", {TERMINAL_END}},
        {"stop, and the keys after it", {"a\x01" "cb"}, "ab", {TERMINAL_STOP}},
        {"help", {"\x01h"}, "", {TERMINAL_HELP}},
        {"a literal escape key", {"\x01\x01z"}, "\x01z", {}},
        // The escape at the end of one read applies to the first byte of the next.
        {"split across reads", {"q\x01", "x"}, "q", {TERMINAL_END}},
        {"another key after the escape is dropped", {"\x01q", "w"}, "w", {}},
        {"upper case", {"\x01" "C"}, "", {TERMINAL_STOP}},
    };
    for (const Case &c : cases) {
        Taken got = take(c.reads);
        EXPECT_EQ(got.guest, c.guest) << c.name;
        EXPECT_EQ(got.commands, c.commands) << c.name;
    }
}

// Standard input that is a pipe is read a byte at a time, only when a byte is there, and keeps its
// flags: a pipe with no writer yet gives -1 at once, then each byte, and the rest stays in the
// pipe for whoever reads it next.
TEST(TerminalInput, APipeIsReadWithoutWaitingAndKeepsItsFlags)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    useInline = 1;

    EXPECT_EQ(Terminal_Read_Byte(), -1);
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    EXPECT_EQ(Terminal_Read_Byte(), 'a');
    EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFL), flags);
    char rest = 0;
    EXPECT_EQ(read(fds[0], &rest, 1), 1);
    EXPECT_EQ(rest, 'b');
    close(fds[1]);
    EXPECT_EQ(Terminal_Read_Byte(), -1); // the end of the pipe

    useInline = 0;
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(fds[0]);
}

} // namespace
