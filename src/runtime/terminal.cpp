// Standard input as the guest's terminal: the noted flags and mode, raw mode for a run, the reader
// thread with its escape, the guest's reads.
#include "runtime/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/common.h"
#include "runtime/stop.h"

namespace
{

// What standard input was when the process started.
bool flags_noted = false;
int noted_flags = 0;
bool mode_noted = false;
struct termios noted_mode;

// The mode a run in raw mode found, put back when it ends.
struct termios run_mode;

// How long a run that the escape asked to end may take to stop before quarn ends without it.
constexpr int END_GRACE_MS = 2000;
constexpr size_t KEY_BUFFER = 4096;

// The keys the reader thread took and the guest has not read yet: a ring, guarded by key_lock.
std::mutex key_lock;
unsigned char keys[KEY_BUFFER];
size_t key_first = 0, key_count = 0;

pthread_t reader;
// Set while the reader thread runs (from the interpreter's thread only); read by any thread.
volatile bool reader_running = false;
// Written by the run's end to wake the reader thread and end it.
int wake[2] = {-1, -1};
// Runs begun and not ended (a run inside a run leaves the terminal as the outer one has it).
int run_depth = 0;

bool same_mode(const struct termios &a, const struct termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void say(const char *text)
{
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t n = write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= (size_t)n;
    }
}

void keep_keys(const unsigned char *bytes, size_t count)
{
    std::lock_guard<std::mutex> hold(key_lock);
    for (size_t i = 0; i < count && key_count < KEY_BUFFER; i++) {
        keys[(key_first + key_count) % KEY_BUFFER] = bytes[i];
        key_count++;
    }
}

// Waits on the wake pipe for the time (milliseconds, -1 for ever): true when the run's end woke it.
bool woken(int timeout_ms)
{
    pollfd entry = {wake[0], POLLIN, 0};
    for (;;) {
        int ready = poll(&entry, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

// Ends quarn for the user at the terminal: the run stops and the process ends when it has, as at
// the time limit; a run that does not stop in time ends with the process.
void end_at_terminal()
{
    static const char text[] = "the run was ended at the terminal (Ctrl-A x)";
    Sim_Leave_After_Run(TERMINAL_END_STATUS, text);
    if (!woken(END_GRACE_MS)) Sim_Leave_From_Thread(TERMINAL_END_STATUS, text);
}

void *read_keys(void *)
{
    TerminalEscape escape = {false};
    unsigned char bytes[256], guest[256];
    for (;;) {
        pollfd entries[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
        int ready = poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || entries[1].revents) return nullptr;
        if (!(entries[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            // The terminal hung up: nothing more comes from it this run.
            woken(-1);
            return nullptr;
        }
        size_t at = 0;
        while (at < (size_t)got) {
            size_t out = 0, taken = 0;
            TerminalCommand command = Terminal_Escape_Take(&escape, bytes + at, (size_t)got - at, guest, &out, &taken);
            keep_keys(guest, out);
            at += taken;
            switch (command) {
            case TERMINAL_END:
                end_at_terminal();
                return nullptr;
            case TERMINAL_STOP:
                Stop_The_Simulation_From_Signal(STOP_USER_INTERRUPT);
                break;
            case TERMINAL_HELP:
                say(Terminal_Escape_Help());
                break;
            case TERMINAL_NONE:
                break;
            }
        }
    }
}

// Raw input for the guest: every key as it comes, none taken by the terminal. Output stays as the
// user has it, so that quarn's own lines keep their line ends.
struct termios raw_from(const struct termios &mode)
{
    struct termios raw = mode;
    raw.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(tcflag_t)(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool foreground_terminal()
{
    return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

} // namespace

void Terminal_Note_Standard_Input(void)
{
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags >= 0) {
        noted_flags = flags;
        flags_noted = true;
    }
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &noted_mode) == 0) mode_noted = true;
    atexit(Terminal_Restore);
}

void Terminal_Restore(void)
{
    int saved_errno = errno;
    if (flags_noted) {
        int flags = fcntl(STDIN_FILENO, F_GETFL);
        if (flags >= 0 && flags != noted_flags) fcntl(STDIN_FILENO, F_SETFL, noted_flags);
    }
    // Only a mode that changed is set again: setting it from a background process would stop it.
    struct termios now;
    if (mode_noted && tcgetattr(STDIN_FILENO, &now) == 0 && !same_mode(now, noted_mode))
        tcsetattr(STDIN_FILENO, TCSANOW, &noted_mode);
    errno = saved_errno;
}

void Terminal_Run_Begins(bool console_reader)
{
    if (run_depth++ > 0 || !console_reader || !useInline || !foreground_terminal()) return;
    if (tcgetattr(STDIN_FILENO, &run_mode) != 0) return;
    if (wake[0] < 0 && pipe2(wake, O_CLOEXEC) != 0) return;
    struct termios raw = raw_from(run_mode);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    // The reader takes no signal: they are the interpreter's (and the run's) to serve.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    int started = pthread_create(&reader, nullptr, read_keys, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &run_mode);
        return;
    }
    reader_running = true;
}

void Terminal_Run_Ends(void)
{
    if (run_depth > 0) run_depth--;
    if (run_depth > 0 || !reader_running) return;
    char byte = 1;
    while (write(wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    pthread_join(reader, nullptr);
    reader_running = false;
    // Empty the wake pipe for the next run.
    pollfd entry = {wake[0], POLLIN, 0};
    while (poll(&entry, 1, 0) > 0 && read(wake[0], &byte, 1) > 0) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &run_mode);
}

bool Terminal_Is_Raw(void)
{
    return reader_running;
}

int Terminal_Read_Byte(void)
{
    {
        std::lock_guard<std::mutex> hold(key_lock);
        if (key_count > 0) {
            unsigned char byte = keys[key_first];
            key_first = (key_first + 1) % KEY_BUFFER;
            key_count--;
            return byte;
        }
    }
    if (reader_running) return -1;
    // A terminal is read only by its foreground: another process group's read would stop quarn.
    if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) != getpgrp()) return -1;
    // A byte only when one is there: the descriptor stays as the user gave it (a non-blocking flag
    // would reach every process that shares it, and outlive quarn).
    pollfd entry = {STDIN_FILENO, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0 || !(entry.revents & (POLLIN | POLLHUP))) return -1;
    unsigned char byte;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

bool Terminal_Keys_Waiting(void)
{
    std::lock_guard<std::mutex> hold(key_lock);
    return key_count > 0;
}

TerminalCommand Terminal_Escape_Take(TerminalEscape *state, const unsigned char *bytes, size_t count,
                                     unsigned char *out, size_t *out_count, size_t *taken)
{
    *out_count = 0;
    for (size_t i = 0; i < count; i++) {
        const unsigned char c = bytes[i];
        if (!state->pending) {
            if (c == TERMINAL_ESCAPE_KEY)
                state->pending = true;
            else
                out[(*out_count)++] = c;
            continue;
        }
        state->pending = false;
        TerminalCommand command = TERMINAL_NONE;
        switch (c) {
        case TERMINAL_ESCAPE_KEY:
            out[(*out_count)++] = c;
            break;
        case 'x':
        case 'X':
            command = TERMINAL_END;
            break;
        case 'c':
        case 'C':
            command = TERMINAL_STOP;
            break;
        case 'h':
        case 'H':
            command = TERMINAL_HELP;
            break;
        default:
            break; // another key after the escape is dropped with it
        }
        if (command != TERMINAL_NONE) {
            *taken = i + 1;
            return command;
        }
    }
    *taken = count;
    return TERMINAL_NONE;
}

const char *Terminal_Escape_Help(void)
{
    return "\nquarn: the terminal's keys go to the guest; Ctrl-A, then:\n"
           "  x       end quarn (status 130)\n"
           "  c       stop the run (back to quarn's prompt or script)\n"
           "  Ctrl-A  send Ctrl-A to the guest\n"
           "  h       this help\n";
}
