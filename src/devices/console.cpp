// Guest consoles and their channels.
#include "devices/console.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "devices/hooks/console_triggers.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/common.h"
#include "runtime/hooks/console_output.h"
#include "runtime/message.h"
#include "runtime/peer_owner.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"
#include "runtime/terminal.h"

// A background listener: the host thread, and the flag that tells it to end.
struct ConsoleListener {
    ConsoleListener *next;
    ConsoleDevice *console;
    char *id;
    char *info;
    uint32_t scope;
    int32_t port;
    int32_t stop; // atomic: set by the console's thread
    pthread_t thread;
};

namespace
{

// The listener's stop flag, which the console's thread sets.
inline bool stopping(ConsoleListener *listener)
{
    return __atomic_load_n(&listener->stop, __ATOMIC_ACQUIRE) != 0;
}

constexpr int LINE_GROWTH = 256;
constexpr int BACKGROUND_TRIES = 10000;
// A background listener looks at its stop flag this often while it waits.
constexpr int BACKGROUND_SLICE_MS = 100;
constexpr int KEEPALIVE_SECONDS = 5;

class ListLock
{
  public:
    explicit ListLock(ConsoleDevice *console) : console_(console) { pthread_mutex_lock(&console_->lock); }
    ~ListLock() { pthread_mutex_unlock(&console_->lock); }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;

  private:
    ConsoleDevice *console_;
};

void set_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void system_error(const char *text)
{
    fprintf(stderr, "%s: %s\n", text, strerror(errno));
}

void free_channel(fd_element_s *channel)
{
    if (channel->type != FDR_STRING && channel->fd >= 0) close(channel->fd);
    if (channel->pid > 0) {
        kill(channel->pid, SIGKILL);
        waitpid(channel->pid, nullptr, 0);
    }
    FORGET_STRING(channel->id);
    FORGET_STRING(channel->info);
    QUARN_FREE(channel);
}

// Deletes the DEAD channels of the list; the caller holds the lock.
void prune_dead(ConsoleDevice *console)
{
    for (fd_element_s **link = &console->channels; *link;) {
        fd_element_s *channel = *link;
        if (channel->state == FDS_DEAD) {
            *link = channel->next;
            free_channel(channel);
        } else {
            link = &channel->next;
        }
    }
}

// Set once standard output refused a byte with EPIPE (a pipe whose reader has gone).
bool standard_output_closed = false;
// The host's error for the last byte standard output refused otherwise (ENOSPC, EIO, ...); 0 while
// none was refused since it was last taken.
int standard_output_error = 0;
// The standard streams (0, 1, 2) the process found closed when it started, before anything (the
// command language's start-up) could open another file in their place.
bool closed_at_start[3] = {false, false, false};

// Output on its way to the host: the bytes as the guest wrote them and the console's copy of them
// for quarn's own output (display: line headers, control bytes in caret notation), with the
// console's column before the first byte, from which the carriage returns of a remote terminal are
// placed (after each line feed that ends a non-empty line). Files and connected channels get the
// plain bytes, other channels the returns too; standard output serving as the console gets them
// only when it is a terminal: written to a file or a pipe it keeps the guest's bytes.
struct OutputBatch {
    std::string plain, display;
    int32_t column = 0;
};

// The bytes with the returns, and the returns' positions among them.
std::string with_returns(const OutputBatch &batch, std::vector<size_t> *inserted)
{
    std::string text;
    text.reserve(batch.plain.size() + batch.plain.size() / 16);
    int32_t column = batch.column;
    for (char c : batch.plain) {
        text.push_back(c);
        if (c == '\n') {
            if (column != 0) {
                if (inserted) inserted->push_back(text.size());
                text.push_back('\r');
            }
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else if (c == 8) {
            if (column >= 2) column--;
        } else {
            column++;
        }
    }
    return text;
}

// Writes all of [bytes, bytes + count) on the descriptor, waiting while a non-blocking one is
// full: the bytes written, and the host's error (errno) when it stopped short.
size_t write_fully(int fd, const char *bytes, size_t count, int *error)
{
    size_t done = 0;
    *error = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd entry = {fd, POLLOUT, 0};
            poll(&entry, 1, 100);
            continue;
        }
        *error = errno ? errno : EIO;
        break;
    }
    return done;
}

// A zero-length write on standard output serving as the console, so that the program gets the
// host's answer (a full device refuses even that): 0, or minus the host's error number.
int64_t empty_standard_output_write()
{
    fflush(stdout);
    for (;;) {
        if (write(STDOUT_FILENO, "", 0) >= 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EPIPE) standard_output_closed = true;
        return -(int64_t)errno;
    }
}

// Writes the bytes to every enabled output channel that is not a string: files and connected
// channels get the plain bytes, the others those with the returns. The caller holds the channel
// list's lock. A channel that fails is disabled, with a warning where `warn` asks for one.
void write_channels(ConsoleDevice *console, const std::string &plain, const std::string &returns, bool warn)
{
    for (fd_element_s *channel = console->channels; channel; channel = channel->next) {
        if (!(channel->scope & FDS_OUTPUT) || channel->state != FDS_ENABLE || channel->type == FDR_STRING)
            continue;
        const std::string &bytes = (channel->connected || channel->type == FDR_FILE) ? plain : returns;
        int error = 0;
        write_fully(channel->fd, bytes.data(), bytes.size(), &error);
        if (!error) continue;
        if (warn)
            sim_warning(2, "write error: %d on %s, name=%s info=%s (fd=%d)", error, console->name, channel->id,
                        channel->info, channel->fd);
        channel->state = FDS_DISABLE;
    }
}

// Writes the batch's bytes to every enabled output channel that is not a string and then, with
// useInline, to standard output, and empties them. The result: how many of the batch's plain
// bytes standard output took (all of them when it does not serve), or minus the host's error when
// it took none (EPIPE when nothing reads it any more; it then takes nothing more).
int64_t write_batch(ConsoleDevice *console, OutputBatch &batch)
{
    const int64_t all = (int64_t)batch.plain.size();
    if (batch.plain.empty()) return 0;
    std::vector<size_t> inserted;
    const std::string returns = with_returns(batch, &inserted);
    {
        ListLock guard(console);
        write_channels(console, batch.plain, returns, true);
    }
    int64_t taken = all;
    if (useInline && !standard_output_closed) {
        const bool terminal = !inserted.empty() && isatty(STDOUT_FILENO);
        const std::string &bytes = terminal ? returns : batch.plain;
        fflush(stdout); // whatever quarn itself left there goes first
        int error = 0;
        size_t done = write_fully(STDOUT_FILENO, bytes.data(), bytes.size(), &error);
        if (error) {
            // The guest's bytes among those written: the inserted returns do not count.
            if (terminal)
                done -= (size_t)(std::lower_bound(inserted.begin(), inserted.end(), done) - inserted.begin());
            if (error == EPIPE) standard_output_closed = true;
            taken = error == EPIPE ? -(int64_t)EPIPE : done > 0 ? (int64_t)done : -(int64_t)error;
            if (error != EPIPE) standard_output_error = error;
        }
    }
    batch.plain.clear();
    return taken;
}

// Prints the console's copy through the message sink (in pieces its buffer takes) and empties it.
void print_display(std::string &display)
{
    constexpr size_t PIECE = 2000;
    for (size_t at = 0; at < display.size(); at += PIECE)
        SIM_CONSOLE_PRINT("%.*s", (int)std::min(PIECE, display.size() - at), display.data() + at);
    display.clear();
}

} // namespace

// The console's output that waits to leave quarn, in whole buffers: the bytes that single-byte
// writes (the firmware's and RTAS's console calls, the support calls) gave it. It leaves when a
// buffer's worth has come, when a short time has passed (the flusher thread), when the guest looks
// for input and finds none, when the run stops, before quarn writes anything of its own, and at
// every ending (runtime/hooks/console_output.h).
struct ConsoleOutput {
    ConsoleDevice *console;
    ConsoleOutput *next; // the list of every console's output (the flusher's)
    // Guards the waiting batch; held only to add to it or take it, never while writing.
    pthread_mutex_t waiting_lock;
    // One writer at a time (the run's thread, the flusher, an ending), so that batches leave in
    // the order they were taken; recursive, for a writer whose message reaches the sink's hook.
    pthread_mutex_t write_lock;
    OutputBatch waiting;
    int64_t since_ns; // when the oldest waiting byte came (monotonic clock)
};

namespace
{

// A buffer's worth: this much waiting output leaves at once.
constexpr size_t OUTPUT_BUFFER = 64 * 1024;
// The short time after which waiting output leaves in any case, and the shorter one after which
// it leaves when the guest looks for input and finds none.
constexpr int64_t FLUSH_AFTER_NS = 10 * 1000 * 1000;
constexpr int64_t IDLE_FLUSH_AFTER_NS = 1000 * 1000;

// Every console's output, for the flusher and the endings; and the flusher's wake-up.
pthread_mutex_t outputs_lock = PTHREAD_MUTEX_INITIALIZER;
ConsoleOutput *outputs = nullptr;
pthread_mutex_t flusher_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t flusher_wake = PTHREAD_COND_INITIALIZER;
bool flusher_started = false;
bool output_waits = false;

// How deep this thread is in a console's output (taking, writing): a hook reached from there, or
// a signal that interrupts it, leaves the output alone.
thread_local int output_depth = 0;

struct OutputDepth {
    OutputDepth() { output_depth++; }
    ~OutputDepth() { output_depth--; }
    OutputDepth(const OutputDepth &) = delete;
    OutputDepth &operator=(const OutputDepth &) = delete;
};

int64_t now_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

// Takes whatever waits and writes it out, in order with every other writer of the console. The
// copy for quarn's output stays when `display` is false.
void flush_output(ConsoleDevice *console, bool display = true)
{
    ConsoleOutput *output = console->output;
    if (!output) return;
    OutputDepth depth;
    pthread_mutex_lock(&output->write_lock);
    OutputBatch batch;
    pthread_mutex_lock(&output->waiting_lock);
    batch.plain.swap(output->waiting.plain);
    batch.column = output->waiting.column;
    if (display) batch.display.swap(output->waiting.display);
    pthread_mutex_unlock(&output->waiting_lock);
    write_batch(console, batch);
    print_display(batch.display);
    pthread_mutex_unlock(&output->write_lock);
}

bool output_waiting(ConsoleOutput *output)
{
    pthread_mutex_lock(&output->waiting_lock);
    bool waiting = !output->waiting.plain.empty() || !output->waiting.display.empty();
    pthread_mutex_unlock(&output->waiting_lock);
    return waiting;
}

void flush_all(bool display)
{
    if (output_depth > 0) return;
    pthread_mutex_lock(&outputs_lock);
    for (ConsoleOutput *output = outputs; output; output = output->next)
        if (output_waiting(output)) flush_output(output->console, display);
    pthread_mutex_unlock(&outputs_lock);
}

// The flusher: once output waits, it lets the short time pass and writes out every console's.
void *flusher(void *)
{
    pthread_mutex_lock(&flusher_lock);
    for (;;) {
        while (!output_waits)
            pthread_cond_wait(&flusher_wake, &flusher_lock);
        output_waits = false;
        pthread_mutex_unlock(&flusher_lock);
        timespec pause = {0, FLUSH_AFTER_NS};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        // A host program that takes quarn's output (the embedding interface) is called on its own
        // thread only: the copy for quarn's output waits for that thread.
        flush_all(!Message_Output_Hooked());
        pthread_mutex_lock(&flusher_lock);
    }
    return nullptr;
}

void wake_flusher()
{
    pthread_mutex_lock(&flusher_lock);
    if (!flusher_started) {
        // The flusher takes no signal: they are the interpreter's (and the run's) to serve.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        pthread_t thread;
        flusher_started = pthread_create(&thread, nullptr, flusher, nullptr) == 0;
        if (flusher_started) pthread_detach(thread);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    output_waits = true;
    pthread_cond_signal(&flusher_wake);
    pthread_mutex_unlock(&flusher_lock);
}

// Adds the batch to what waits (and empties it); a buffer's worth leaves at once, and the flusher
// sees to the rest.
void add_waiting(ConsoleDevice *console, OutputBatch &batch)
{
    ConsoleOutput *output = console->output;
    if (batch.plain.empty() && batch.display.empty()) return;
    bool first, full;
    {
        OutputDepth depth;
        pthread_mutex_lock(&output->waiting_lock);
        OutputBatch &waiting = output->waiting;
        // The flusher is woken for what it would write that did not wait before (the copy may
        // wait without it, for the thread of an embedding host's output hook).
        first = (waiting.plain.empty() && !batch.plain.empty()) || (waiting.display.empty() && !batch.display.empty());
        if (waiting.plain.empty() && waiting.display.empty()) output->since_ns = now_ns();
        if (waiting.plain.empty()) waiting.column = batch.column;
        waiting.plain += batch.plain;
        waiting.display += batch.display;
        full = waiting.plain.size() >= OUTPUT_BUFFER || waiting.display.size() >= OUTPUT_BUFFER;
        pthread_mutex_unlock(&output->waiting_lock);
    }
    batch.plain.clear();
    batch.display.clear();
    batch.column = console->column;
    if (full)
        flush_output(console);
    else if (first)
        wake_flusher();
}

// Whether the oldest waiting output has waited the time.
bool waited(ConsoleDevice *console, int64_t ns)
{
    ConsoleOutput *output = console->output;
    if (!output) return false;
    pthread_mutex_lock(&output->waiting_lock);
    bool waiting = !output->waiting.plain.empty() || !output->waiting.display.empty();
    bool long_enough = waiting && now_ns() - output->since_ns >= ns;
    pthread_mutex_unlock(&output->waiting_lock);
    return long_enough;
}

// Tries the lock for a while (a writer of another thread holds it briefly); false when it stays
// held.
bool lock_within(pthread_mutex_t *lock)
{
    for (int i = 0; i < 200; i++) {
        if (pthread_mutex_trylock(lock) == 0) return true;
        timespec pause = {0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Writes what waits where the process ends without its handlers: only plain writes, and no lock
// taken for good.
void flush_output_at_end(ConsoleOutput *output)
{
    if (!lock_within(&output->write_lock)) return;
    if (!lock_within(&output->waiting_lock)) {
        pthread_mutex_unlock(&output->write_lock);
        return;
    }
    OutputBatch &batch = output->waiting;
    ConsoleDevice *console = output->console;
    if (!batch.plain.empty()) {
        const std::string returns = with_returns(batch, nullptr);
        if (pthread_mutex_trylock(&console->lock) == 0) {
            write_channels(console, batch.plain, returns, false);
            pthread_mutex_unlock(&console->lock);
        }
        if (useInline && !standard_output_closed) {
            const std::string &bytes = isatty(STDOUT_FILENO) ? returns : batch.plain;
            int error = 0;
            write_fully(STDOUT_FILENO, bytes.data(), bytes.size(), &error);
        }
    }
    if (!batch.display.empty()) {
        int error = 0;
        write_fully(fileno(Message_stream()), batch.display.data(), batch.display.size(), &error);
    }
    batch.plain.clear();
    batch.display.clear();
    pthread_mutex_unlock(&output->waiting_lock);
    pthread_mutex_unlock(&output->write_lock);
}

// The header of a new output line: saved while lines are saved, else shown.
void start_line(ConsoleDevice *console, OutputBatch &batch)
{
    const char *tag = (quarn_common.print_flags & PRINT_FLAG_CONSOLE_TAG) ? console->name : nullptr;
    const char *header = Make_Print_Header(console->machine, 0, tag);
    if (console->save_lines) {
        snprintf(console->saved_header, sizeof console->saved_header, "%s", header);
        console->header_pending = 1;
    } else {
        batch.display += header;
    }
}

void display_char(ConsoleDevice *console, OutputBatch &batch, char c)
{
    if (!console->save_lines) {
        batch.display.push_back(c);
        return;
    }
    if (console->line_length + 2 > console->line_capacity) {
        int capacity = console->line_capacity + LINE_GROWTH;
        char *line = QUARN_REALLOC(console->line, capacity, char);
        if (!line) return;
        console->line = line;
        console->line_capacity = capacity;
    }
    console->line[console->line_length++] = c;
    console->line[console->line_length] = '\0';
}

// Prints the saved line with its header.
void flush_line(ConsoleDevice *console)
{
    if (!console->line || console->line_length == 0) return;
    if (console->header_pending) {
        SIM_CONSOLE_PRINT("%s%s", console->saved_header, console->line);
    } else {
        const char *tag = (quarn_common.print_flags & PRINT_FLAG_CONSOLE_TAG) ? console->name : nullptr;
        SIM_CONSOLE_PRINT("%s%s", Make_Print_Header(console->machine, 0, tag), console->line);
    }
    console->header_pending = 0;
    console->line_length = 0;
    console->line[0] = '\0';
}

// Forgets the kept line without printing it.
void drop_line(ConsoleDevice *console)
{
    console->header_pending = 0;
    console->line_length = 0;
    console->line[0] = '\0';
}

// Waits up to the timeout (milliseconds, -1 for none) for a connection on the socket; > 0 ready,
// 0 timeout, < 0 failure (errno set).
int wait_readable(int fd, int timeout_ms)
{
    pollfd entry = {fd, POLLIN, 0};
    return poll(&entry, 1, timeout_ms);
}

// Adds the channel of the connection accepted on the listening socket, which it closes; null on
// failure.
fd_element_s *accept_channel(ConsoleDevice *console, const char *id, const char *info, uint32_t scope,
                             int listener, int port, int fd)
{
    close(listener);
    if (fd < 0) {
        sim_warning(2, "Accept on socket failed for console connection");
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        sim_warning(2, "Accepted socket could not be made nonblocking for console connection");
        close(fd);
        return nullptr;
    }
    // Raw terminal mode without output newline translation, where the descriptor has one.
    termios mode;
    if (tcgetattr(fd, &mode) == 0) {
        cfmakeraw(&mode);
        mode.c_oflag &= ~(tcflag_t)ONLCR;
        tcsetattr(fd, TCSANOW, &mode);
    }
    fd_element_s *channel = Console_New_FD(console, id, FDR_LISTEN, scope, info, fd);
    if (!channel) {
        close(fd);
        return nullptr;
    }
    channel->connected = 1;
    SIM_PRINT("Console connection on port %d succeeded\n", port);
    return channel;
}

// Waits for a connection. A background listener waits in slices so that it sees its stop flag.
int wait_for_connection(int listener, int timeout_seconds, ConsoleListener *background)
{
    if (!background) {
        // poll() takes milliseconds in an int: longer limits wait as long as it can say.
        int milliseconds = timeout_seconds < 1                ? -1
                           : timeout_seconds > INT_MAX / 1000 ? INT_MAX
                                                              : timeout_seconds * 1000;
        return wait_readable(listener, milliseconds);
    }
    for (;;) {
        if (stopping(background)) return 0;
        int ready = wait_readable(listener, BACKGROUND_SLICE_MS);
        if (ready != 0) return ready;
    }
}

fd_element_s *listen_once(ConsoleDevice *console, const char *id, const char *info, uint32_t scope,
                          int32_t port, int32_t timeout, int32_t tries, ConsoleListener *background)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) {
        sim_warning(2, "Unable to create socket for console connection");
        return nullptr;
    }
    set_nonblocking(listener);
    if (!background) {
        int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        linger off = {0, 0};
        setsockopt(listener, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // whoever connects gets the guest's console
    for (;;) {
        address.sin_port = htons((uint16_t)port);
        if (bind(listener, (sockaddr *)&address, sizeof address) == 0) break;
        sim_warning(2, "Unable to bind socket for console connection port %d, trying %d\n", port, port + 1);
        if (port >= 65535) {
            close(listener);
            return nullptr;
        }
        port++;
    }
    if (listen(listener, 5) < 0) sim_warning(2, "Unable to listen on socket for console connection");
    fcntl(listener, F_SETFD, FD_CLOEXEC);
    set_nonblocking(listener);

    for (int attempt = 0; attempt < tries || tries < 1;) {
        if (attempt == 0 || tries > 0) {
            if (timeout < 1)
                SIM_PRINT("Waiting indefinitely for a console connection on port %d ...\n", port);
            else
                SIM_PRINT("Waiting for up to %d seconds for a console connection on port %d ...\n", timeout,
                          port);
        }
        int ready = wait_for_connection(listener, timeout, background);
        if (ready > 0) {
            // The console is this user's: another user's connection is closed and the wait goes on.
            int fd = accept_own_user(listener);
            if (fd < 0 && errno == EACCES) {
                sim_warning(2, "Console connection of another user refused on port %d", port);
                continue;
            }
            return accept_channel(console, id, info, scope, listener, port, fd);
        }
        if (ready == 0) break;
        if (errno != EINTR) break;
        attempt++;
        if (tries > 0)
            SIM_PRINT("Console connection attempt %d on port %d interrupted, %s...\n", attempt, port,
                      attempt < tries ? "retrying" : "aborting");
    }
    sim_warning(2, "No console connection made");
    close(listener);
    return nullptr;
}

// The body of a background listener: listen, keep the connection alive, listen again after a
// disconnect; ends when the console asks it to.
void *background_listener(void *argument)
{
    auto *listener = static_cast<ConsoleListener *>(argument);
    while (!stopping(listener)) {
        fd_element_s *channel = listen_once(listener->console, listener->id, listener->info, listener->scope,
                                            listener->port, 0, BACKGROUND_TRIES, listener);
        if (!channel) continue;
        int fd = channel->fd;
        for (;;) {
            for (int waited = 0; waited < KEEPALIVE_SECONDS * 1000 && !stopping(listener);
                 waited += BACKGROUND_SLICE_MS)
                usleep(BACKGROUND_SLICE_MS * 1000);
            if (stopping(listener)) break;
            const unsigned char keepalive = 0x16;
            if (send(fd, &keepalive, 1, MSG_NOSIGNAL) != 1) {
                sim_warning(2, "Console disconnected, reestablishing listener socket!");
                // The channel is removed at the next search; its descriptor closes with it.
                channel->state = FDS_DEAD;
                break;
            }
        }
    }
    return nullptr;
}

} // namespace

const char *Console_State_Name(uint32_t state)
{
    switch (state) {
    case FDS_ENABLE:
        return "ENABLE";
    case FDS_DISABLE:
        return "DISABLE";
    case FDS_DEAD:
        return "DEAD";
    default:
        return "unknown FDS value";
    }
}

const char *Console_Scope_Name(uint32_t scope)
{
    switch (scope) {
    case FDS_INPUT:
        return "input";
    case FDS_OUTPUT:
        return "output";
    case FDS_BOTH:
        return "input+output";
    default:
        return "unknown scope value";
    }
}

const char *Console_Type_Name(uint32_t type)
{
    switch (type) {
    case FDR_FILE:
        return "file";
    case FDR_STRING:
        return "string";
    case FDR_SOCKET:
        return "socket";
    case FDR_LISTEN:
        return "listen";
    case FDR_PROGRAM:
        return "program";
    default:
        return "unknown FDR value";
    }
}

ConsoleDevice *Console_Init(const char *name, GenericMachine *machine)
{
    ConsoleDevice *console = QUARN_ZALLOC(1, ConsoleDevice);
    if (!console) return nullptr;
    console->machine = machine;
    console->name = REMEMBER_STRING(name ? name : "");
    pthread_mutex_init(&console->lock, nullptr);
    ConsoleOutput *output = new ConsoleOutput();
    output->console = console;
    pthread_mutex_init(&output->waiting_lock, nullptr);
    pthread_mutexattr_t recursive;
    pthread_mutexattr_init(&recursive);
    pthread_mutexattr_settype(&recursive, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&output->write_lock, &recursive);
    pthread_mutexattr_destroy(&recursive);
    console->output = output;
    pthread_mutex_lock(&outputs_lock);
    output->next = outputs;
    outputs = output;
    pthread_mutex_unlock(&outputs_lock);
    return console;
}

void Console_Activate(ConsoleDevice *console, const char *name)
{
    if (!console) return;
    if (useXterms) Console_Create_Program_IO(console, name, "xterm", FDS_BOTH);
    // Standard input serves as the console without a change to its descriptor: the console's
    // reads of it never wait (runtime/terminal.h), and its flags, which every process sharing it
    // sees, stay as they are.
}

fd_element_s *Console_New_FD(ConsoleDevice *console, const char *id, uint32_t type, uint32_t scope,
                             const char *info, int32_t fd)
{
    if (!console) {
        sim_error("Console:New_FD Unable to locate console for this machine!");
        return nullptr;
    }
    fd_element_s *channel = QUARN_ZALLOC(1, fd_element_s);
    if (!channel) return nullptr;
    channel->id = REMEMBER_STRING(id ? id : "");
    channel->type = type;
    channel->scope = scope;
    channel->state = FDS_ENABLE;
    channel->fd = fd;
    channel->pid = -1;
    channel->info = REMEMBER_STRING(info ? info : "");
    ListLock guard(console);
    fd_element_s **link = &console->channels;
    while (*link)
        link = &(*link)->next;
    *link = channel;
    return channel;
}

fd_element_s *Console_Create_String_IO(ConsoleDevice *console, const char *id, const char *text,
                                       uint32_t scope)
{
    return Console_New_FD(console, id, FDR_STRING, scope, text, 0);
}

fd_element_s *Console_Create_File_IO(ConsoleDevice *console, const char *id, const char *path, uint32_t scope)
{
    if (!path) return nullptr;
    int flags = O_NONBLOCK;
    if (scope == FDS_INPUT)
        flags |= O_RDONLY;
    else if (scope == FDS_OUTPUT)
        flags |= O_WRONLY | O_CREAT;
    else
        flags |= O_RDWR | O_CREAT;
    int fd = open(path, flags, 0777);
    if (fd < 0) {
        sim_warning(2, "can not open %s", path);
        return nullptr;
    }
    fd_element_s *channel = Console_New_FD(console, id, FDR_FILE, scope, path, fd);
    if (!channel) close(fd);
    return channel;
}

fd_element_s *Setup_Listener_Socket(ConsoleDevice *console, const char *id, const char *info, uint32_t scope,
                                    int32_t port, int32_t timeout, int32_t tries, int32_t background)
{
    if (!console) return nullptr;
    if (port < 1 || port > 65535) {
        sim_warning(2, "Invalid console listen port %d: expected a number from 1 to 65535", port);
        return nullptr;
    }
    if (!background) return listen_once(console, id, info, scope, port, timeout, tries, nullptr);
    ConsoleListener *listener = QUARN_ZALLOC(1, ConsoleListener);
    if (!listener) return nullptr;
    listener->console = console;
    listener->id = REMEMBER_STRING(id ? id : "");
    listener->info = REMEMBER_STRING(info ? info : "");
    listener->scope = scope;
    listener->port = port;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
    int rc = pthread_create(&listener->thread, &attributes, background_listener, listener);
    pthread_attr_destroy(&attributes);
    if (rc != 0) sim_panic("Assert : %s at line %d, file %s", "pthread_create", __LINE__, __FILE__);
    ListLock guard(console);
    listener->next = console->listeners;
    console->listeners = listener;
    return nullptr;
}

int32_t Console_Listen_Port(const char *text)
{
    int ok = 0;
    uint64_t number = text ? STRING2INT_rc_silent(text, &ok) : 0;
    if (!ok || number < 1 || number > 65535) {
        sim_warning(2, "Invalid console listen port '%s': expected a number from 1 to 65535",
                    text ? text : "");
        return -1;
    }
    return (int32_t)number;
}

fd_element_s *Console_Create_Listen_IO(ConsoleDevice *console, const char *id, const char *port,
                                       uint32_t scope, int32_t tries, int32_t timeout, int32_t background)
{
    int32_t number = Console_Listen_Port(port);
    if (number < 0) return nullptr;
    return Setup_Listener_Socket(console, id, port, scope, number, timeout, tries, background);
}

int make_connect(const char *host, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        system_error("socket() to Server failed");
        sim_warning(2, "socket failed");
        return -1;
    }
    linger off = {0, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        system_error("gethostbyname failed");
        sim_warning(2, "gethostbyname failed for %s", host);
        close(fd);
        return -1;
    }
    sockaddr_in address = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    freeaddrinfo(found);
    address.sin_port = htons((uint16_t)port);
    if (connect(fd, (sockaddr *)&address, sizeof address) < 0) {
        sim_warning(2, "connect returns errno of %d", errno);
        close(fd);
        return -1;
    }
    return fd;
}

fd_element_s *Console_Create_Socket_IO(ConsoleDevice *console, const char *id, const char *host_port,
                                       uint32_t scope)
{
    const char *colon = host_port ? strrchr(host_port, ':') : nullptr;
    if (!colon) {
        sim_warning(2, "no port number give -- domain:port");
        return nullptr;
    }
    char host[256];
    snprintf(host, sizeof host, "%.*s", (int)(colon - host_port), host_port);
    int port = (int)strtol(colon + 1, nullptr, 0);
    int fd = make_connect(host, port);
    if (fd < 0) return nullptr;
    fd_element_s *channel = Console_New_FD(console, id, FDR_SOCKET, scope, host, fd);
    if (!channel) close(fd);
    return channel;
}

fd_element_s *Console_Create_Program_IO(ConsoleDevice *console, const char *id, const char *program,
                                        uint32_t scope)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        sim_error("1: failed to open console master '%s'", "/dev/ptmx");
        return nullptr;
    }
    char slave_name[256];
    snprintf(slave_name, sizeof slave_name, "%s", ptsname(master) ? ptsname(master) : "");
    if (grantpt(master) < 0) system_error("Unable to grant permissions on slave terminal");
    if (unlockpt(master) < 0) system_error("Unable to unlock slave terminal");
    int slave = open(slave_name, O_RDWR | O_NONBLOCK);
    if (slave < 0) {
        close(master);
        sim_error("failed to open console slave '%s'", slave_name);
        return nullptr;
    }
    int flags = fcntl(slave, F_GETFL, 0);
    if (flags < 0 || fcntl(slave, F_SETFL, flags | O_NONBLOCK) < 0)
        sim_warning(
            2, "Console_Create_Program_IO could not make pty file ID non-blocking. Might hang on read...");

    // The terminal option names the pseudo-terminal by the digits after "/dev/pts/".
    const char *number = strlen(slave_name) > 9 ? slave_name + 9 : "";
    char option[32];
    size_t digits = strlen(number);
    if (digits == 1) {
        snprintf(option, sizeof option, "-S%c%c%d", number[0], '/', 1);
    } else if (digits == 2) {
        snprintf(option, sizeof option, "-S%c%c%d", number[0], number[1], 1);
    } else {
        sim_warning(2,
                    "The pseudo-terminal number is greater than 2 digits (%s) and xterm can't handle it, "
                    "using '1/' instead.",
                    number);
        snprintf(option, sizeof option, "-S%c%c%d", '1', '/', 1);
    }

    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) sim_error("con fork failed");
    if (pid == 0) {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigprocmask(SIG_BLOCK, &block, nullptr);
        dup2(master, STDOUT_FILENO);
        termios mode;
        if (tcgetattr(STDOUT_FILENO, &mode) == 0) {
            mode.c_lflag &= ~(tcflag_t)(ECHO | ICANON | ISIG);
            mode.c_iflag &= ~(tcflag_t)(ICRNL | INLCR | IXON | IXOFF);
            mode.c_oflag |= OPOST | ONLCR;
            tcsetattr(STDOUT_FILENO, TCSANOW, &mode);
        }
        close(master);
        close(STDIN_FILENO);
        execlp(program, program, option, "-T", id ? id : "", (char *)nullptr);
        fprintf(stderr, "exec for %s failed\n", program);
        // Leave without the parent's exit handlers: they would tear the parent's machine down.
        _exit(0);
    }
    if (pid > 0) {
        // Discard the program's start-up line.
        char byte;
        for (int round = 0; round < 4; round++) {
            usleep(8000);
            for (int poll_count = 0; poll_count < 1001; poll_count++) {
                if (read(slave, &byte, 1) == 1) break;
                usleep(100);
            }
        }
        while (read(slave, &byte, 1) == 1)
            usleep(100);
    }
    close(master);
    fd_element_s *channel = Console_New_FD(console, id, FDR_PROGRAM, scope, program, slave);
    if (!channel) {
        close(slave);
        return nullptr;
    }
    channel->pid = pid > 0 ? pid : -1;
    channel->connected = 1;
    return channel;
}

int Console_Read(ConsoleDevice *console)
{
    if (!console) return -1;
    if (console->pending_cr) {
        console->pending_cr = 0;
        return 13;
    }
    int c = -1;
    {
        ListLock guard(console);
        for (fd_element_s *channel = console->channels; channel && c < 0; channel = channel->next) {
            if (!(channel->scope & FDS_INPUT) || channel->state != FDS_ENABLE) continue;
            if (channel->type == FDR_STRING) {
                const char *text = channel->info;
                unsigned char next = (unsigned char)text[channel->fd];
                if (next != 0) {
                    channel->fd++;
                    c = next;
                } else if (channel->fd == 0 || text[channel->fd - 1] == '\n' || channel->tail_sent) {
                    channel->state = FDS_DEAD;
                } else {
                    channel->tail_sent = 1;
                    c = '\n';
                }
                continue;
            }
            unsigned char byte;
            ssize_t n = read(channel->fd, &byte, 1);
            if (n == 1) {
                c = byte;
            } else if (n == 0) {
                channel->state = FDS_DEAD;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                sim_warning(2, "read error on %s, name=%s info=%s (fd=%d)", console->name, channel->id,
                            channel->info, channel->fd);
                system_error(channel->id);
                channel->state = FDS_DISABLE;
            }
        }
    }
    if (c < 0 && useInline) c = Terminal_Read_Byte();
    // A guest that finds no input waits for some: what it wrote before shows now.
    if (c < 0 && waited(console, IDLE_FLUSH_AFTER_NS)) flush_output(console);
    if (c >= 0 && c == '\n' && console->machine && console->machine->machine_options[MO_CONSOLE_CR])
        console->pending_cr = 1;
    return c;
}

bool Console_Standard_Output_Closed(void)
{
    return standard_output_closed;
}

int Console_Standard_Output_Error(void)
{
    int error = standard_output_error;
    standard_output_error = 0;
    return error;
}

void Console_Note_Closed_Standard_Streams(void)
{
    for (int fd = 0; fd < 3; fd++)
        closed_at_start[fd] = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

bool Console_Standard_Stream_Closed_At_Start(int fd)
{
    return fd >= 0 && fd < 3 && closed_at_start[fd];
}

int64_t Console_Standard_Error_Write(const uint8_t *bytes, uint32_t count)
{
    for (;;) {
        ssize_t written = write(STDERR_FILENO, bytes, count);
        if (written >= 0) return written;
        if (errno != EINTR) return -(int64_t)errno;
    }
}

namespace
{

// Takes the bytes as the console's output, byte by byte: its copy for quarn's output, the line
// triggers and the line count; the bytes and the copy collect in the batch. What came before is
// handed on before a saved line is printed and before a trigger's command runs: hand_on(batch,
// write_now) adds it to what waits, or writes it (write_now: before a trigger's command); false
// ends the taking (standard output took no more).
template <class HandOn>
void take_bytes(ConsoleDevice *console, const uint8_t *bytes, uint32_t count, OutputBatch &batch, HandOn hand_on)
{
    for (uint32_t i = 0; i < count; i++) {
        const unsigned char c = bytes[i];
        batch.plain.push_back((char)c);

        const bool shown = c != 0 && !(c == '\r' && console->column == 0);
        if (!print_console_output && shown && console->save_lines) {
            // Not printed (expect mode, -C): the line is still kept, unprinted, for the console
            // triggers, which watch what the guest writes.
            if (c == '\n' || c == '\r' || c >= 32) {
                display_char(console, batch, (char)c);
            } else {
                display_char(console, batch, '^');
                display_char(console, batch, (char)(unsigned char)(c + 64));
            }
        }
        if (print_console_output && shown) {
            if (console->cr_seen) {
                // A plain print of quarn's, which the very quiet mode leaves out.
                if (c != '\n' && !very_very_quiet_mode) batch.display.push_back('\n');
                console->cr_seen = 0;
            }
            if (c == '\r') console->cr_seen = 1;
            if (c == '\n') {
                display_char(console, batch, '\n');
            } else {
                if (console->column == 0) start_line(console, batch);
                // Only control characters are shown in caret notation: bytes from 128 up (UTF-8 text)
                // are copied as written.
                if (c >= 32 || c == '\r') {
                    display_char(console, batch, (char)c);
                } else {
                    display_char(console, batch, '^');
                    display_char(console, batch, (char)(unsigned char)(c + 64));
                }
            }
        }

        if (console->trigger_count && !console->trigger_fired) {
            const char *line = console->line ? console->line : "";
            if (Console_Trigger *trigger = Trigger_Check_Console(console->triggers, line)) {
                // What the trigger's command does comes after the output that made it fire.
                if (!hand_on(batch, true)) return;
                pturbo_zap_all_threads_now("console trigger");
                console->trigger_fired = 1;
                Triggers_TCL_Call(console->machine, trigger->command,
                                  "sim %s match {%s} linenum %lld line {%s}",
                                  console->machine && console->machine->name ? console->machine->name : "",
                                  trigger->match, (long long)console->line_number + 1, line);
            }
        }

        if (c == '\n') {
            console->line_number++;
            console->column = 0;
            if (console->line && console->line_length > 0) {
                if (print_console_output) {
                    if (!hand_on(batch, false)) return;
                    flush_line(console);
                } else {
                    drop_line(console);
                }
                console->trigger_fired = 0;
            }
        } else if (c == '\r') {
            console->column = 0;
        } else if (c == 8) {
            if (console->column >= 2) console->column--;
        } else {
            console->column++;
        }
    }
}

// Writes the batch's bytes now, in order with the console's other writers; the copy for quarn's
// output waits with the rest.
int64_t write_now(ConsoleDevice *console, OutputBatch &batch)
{
    OutputBatch copy;
    copy.display.swap(batch.display);
    add_waiting(console, copy);
    OutputDepth depth;
    pthread_mutex_lock(&console->output->write_lock);
    const int64_t written = write_batch(console, batch);
    pthread_mutex_unlock(&console->output->write_lock);
    batch.column = console->column;
    return written;
}

} // namespace

int64_t Console_Write_Bytes(ConsoleDevice *console, const uint8_t *bytes, uint32_t count)
{
    if (!console) {
        sim_warning(2, "No console device");
        return count;
    }
    // What waits goes first.
    flush_output(console);
    if (count == 0) return useInline ? empty_standard_output_write() : 0;
    OutputBatch batch;
    batch.column = console->column;
    int64_t taken = 0, result = -1;
    bool stopped = false;
    auto hand_on = [&](OutputBatch &b, bool) {
        const int64_t pending = (int64_t)b.plain.size(), written = write_now(console, b);
        if (written < 0) {
            result = taken > 0 ? taken : written;
            stopped = true;
            return false;
        }
        taken += written;
        if (written < pending) {
            result = taken;
            stopped = true;
            return false;
        }
        return true;
    };
    take_bytes(console, bytes, count, batch, hand_on);
    if (!stopped) hand_on(batch, true);
    // The copy for quarn's output leaves with the bytes.
    flush_output(console);
    return stopped ? result : taken;
}

void Console_Write(ConsoleDevice *console, int character)
{
    if (!console) {
        sim_warning(2, "No console device");
        return;
    }
    const uint8_t byte = (uint8_t)character;
    OutputBatch batch;
    batch.column = console->column;
    auto hand_on = [console](OutputBatch &b, bool now) {
        add_waiting(console, b);
        if (now) flush_output(console);
        return true;
    };
    take_bytes(console, &byte, 1, batch, hand_on);
    add_waiting(console, batch);
}

void Console_Flush(ConsoleDevice *console)
{
    if (console && output_depth == 0) flush_output(console);
}

void Console_Flush_All(void)
{
    flush_all(true);
}

void Console_Flush_All_At_End(void)
{
    if (output_depth > 0) return;
    if (!lock_within(&outputs_lock)) return;
    for (ConsoleOutput *output = outputs; output; output = output->next)
        flush_output_at_end(output);
    pthread_mutex_unlock(&outputs_lock);
}

void Console_Save_Lines(ConsoleDevice *console, int on)
{
    if (!console || !on) return;
    console->save_lines = 1;
    if (!console->line) {
        console->line = QUARN_ZALLOC(LINE_GROWTH, char);
        console->line_capacity = console->line ? LINE_GROWTH : 0;
        console->line_length = 0;
    }
}

fd_element_s *SearchConsoleforID(ConsoleDevice *console, const char *id)
{
    if (!console) return nullptr;
    ListLock guard(console);
    prune_dead(console);
    for (fd_element_s *channel = console->channels; channel; channel = channel->next)
        if (id && strcmp(channel->id, id) == 0) return channel;
    return nullptr;
}

void console_list(Tcl_Interp *interpreter, ConsoleDevice *console)
{
    if (!console) return;
    ListLock guard(console);
    prune_dead(console);
    for (fd_element_s *channel = console->channels; channel; channel = channel->next) {
        SIM_TCLPRINT(interpreter, "%s :: ", channel->id);
        SIM_TCLPRINT(interpreter, " %s", Console_State_Name(channel->state));
        SIM_TCLPRINT(interpreter, " %s", Console_Scope_Name(channel->scope));
        SIM_TCLPRINT(interpreter, " %s", Console_Type_Name(channel->type));
        SIM_TCLPRINT(interpreter, " : %s", channel->info);
        if (channel->next) SIM_TCLPRINT(interpreter, "\n");
    }
}

void Console_Quit(ConsoleDevice *console)
{
    if (!console) return;
    flush_output(console);
    // An unfinished line is printed only when console output is.
    if (console->line && console->line_length > 0 && print_console_output) flush_line(console);
    // No writer reaches the console's output after this.
    pthread_mutex_lock(&outputs_lock);
    for (ConsoleOutput **link = &outputs; *link; link = &(*link)->next)
        if (*link == console->output) {
            *link = console->output->next;
            break;
        }
    pthread_mutex_unlock(&outputs_lock);
    flush_output(console);
    pthread_mutex_destroy(&console->output->waiting_lock);
    pthread_mutex_destroy(&console->output->write_lock);
    delete console->output;
    console->output = nullptr;
    // Stop the background listeners first: they reach the channel list.
    ConsoleListener *listeners;
    {
        ListLock guard(console);
        listeners = console->listeners;
        console->listeners = nullptr;
        for (ConsoleListener *l = listeners; l; l = l->next)
            __atomic_store_n(&l->stop, 1, __ATOMIC_RELEASE);
    }
    while (listeners) {
        ConsoleListener *next = listeners->next;
        pthread_join(listeners->thread, nullptr);
        FORGET_STRING(listeners->id);
        FORGET_STRING(listeners->info);
        QUARN_FREE(listeners);
        listeners = next;
    }
    while (fd_element_s *channel = console->channels) {
        console->channels = channel->next;
        free_channel(channel);
    }
    while (Console_Trigger *trigger = console->triggers) {
        console->triggers = trigger->next;
        QUARN_FREE(trigger);
    }
    pthread_mutex_destroy(&console->lock);
    QUARN_FREE(console->line);
    FORGET_STRING(console->name);
    QUARN_FREE(console);
}

void Set_Console(GenericMachine *machine, ConsoleDevice *console)
{
    if (!machine || !console) return;
    console->next = nullptr;
    ConsoleDevice **link = &machine->consoles;
    while (*link)
        link = &(*link)->next;
    *link = console;
}
