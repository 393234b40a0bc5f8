// The command server: the listening socket, the one client, the "select" channel that serves them
// while Tcl waits for input, and the machines' "ServerSocket" jobs that serve them during a run.
#include "command/server/command_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "kernel/delay.h"
#include "kernel/job.h"
#include "processor/records/generic_machine.h"
#include "runtime/common.h"
#include "runtime/message.h"
#include "runtime/peer_owner.h"

namespace
{

constexpr size_t BLOCK_SIZE = 1024;
// The longest command a client may send; a longer one is refused and its client dropped.
constexpr size_t MAX_COMMAND_BYTES = 1 << 20;
// The job evaluates clients' commands on its own stack. Tcl's parser recurses once per nested
// command substitution (some 350 bytes a level) and the interpreter's recursion limit stops only
// evaluations, so the stack is sized well past what the limit lets a request reach, and past the
// main thread's stack that serves clients between runs. Its pages are committed only when used.
constexpr int64_t SERVER_JOB_STACK = 64ll << 20;
constexpr char TERMINATOR[] = "\nDONE\n";
// How long an answer may wait for a client that does not read before the client is dropped.
constexpr int SEND_WAIT_MS = 10000;
int send_wait_ms = SEND_WAIT_MS;

int listen_socket = -1;
// Why the last attempt to listen failed, for the refusal of the -s port.
char listen_failure[160] = "";
int client_socket = -1;
// Raised at every accept: a serve that evaluated a block notices that a nested serve (a command
// that ran the machine, whose job served the client) dropped or replaced its client.
unsigned client_generation = 0;
Tcl_ChannelType select_channel_type;
// The client's requests that a NUL byte ended, in the order sent, not yet evaluated. Whoever serves
// the client next takes them from the front: a request that runs the machine leaves the ones
// behind it to the run's job or, when nothing wakes the job, to the serve that evaluated it.
std::deque<std::string> requests;
// What the client sent after its last NUL (or all of it, without one) that is not evaluated yet.
std::string pending;
// Set once the client ended a request with a NUL: from then on its text is evaluated only at NULs,
// so that a request split across reads is evaluated once and whole.
bool nul_framed = false;

// Set once the server serves quarn's interpreter: the sockets are then watched by Tcl's event loop
// too, so that a script waiting in "vwait" (or "update") is still served.
bool watched_by_event_loop = false;

void watch_sockets();

void drop_client()
{
    if (client_socket >= 0) {
        if (watched_by_event_loop) Tcl_DeleteFileHandler(client_socket);
        close(client_socket);
    }
    client_socket = -1;
    requests.clear();
    pending.clear();
    nul_framed = false;
    watch_sockets();
}

// Tcl's event loop found a socket readable: a connection to accept or the client's requests.
void socket_event(ClientData, int)
{
    if (client_socket < 0)
        QuarnServer_Accept();
    else
        QuarnServer_Serve();
}

// The event loop watches the client, or the listening socket while no client is connected (a
// connection waiting behind the client would otherwise wake it without end).
void watch_sockets()
{
    if (!watched_by_event_loop || listen_socket < 0) return;
    if (client_socket >= 0) {
        Tcl_DeleteFileHandler(listen_socket);
        Tcl_CreateFileHandler(client_socket, TCL_READABLE, socket_event, nullptr);
    } else {
        Tcl_CreateFileHandler(listen_socket, TCL_READABLE, socket_event, nullptr);
    }
}

// Takes received bytes: each NUL ends a request, the text after the last one is kept pending.
void take_received(const char *data, size_t length)
{
    while (const char *nul = (const char *)memchr(data, '\0', length)) {
        pending.append(data, (size_t)(nul - data));
        requests.push_back(std::move(pending));
        pending.clear();
        nul_framed = true;
        length -= (size_t)(nul - data) + 1;
        data = nul + 1;
    }
    pending.append(data, length);
}

// The length of the longest prefix of the text made of whole commands: all of it when Tcl sees it
// complete, else the commands that end before an unfinished one.
size_t whole_commands(const std::string &text)
{
    if (Tcl_CommandComplete(text.c_str())) return text.size();
    const char *start = text.c_str(), *end = start + text.size(), *at = start;
    while (at < end) {
        Tcl_Parse parse;
        int rc = Tcl_ParseCommand(nullptr, at, (int)(end - at), 0, &parse);
        const char *next = parse.commandStart + parse.commandSize;
        Tcl_FreeParse(&parse);
        // The last command may still grow (a continued line): only one followed by more text is whole.
        if (rc != TCL_OK || next >= end || next <= at) break;
        at = next;
    }
    return (size_t)(at - start);
}

// Keeps why listening failed: the step and the system's reason.
void note_listen_failure(const char *step, int error)
{
    snprintf(listen_failure, sizeof listen_failure, "%s: %s", step, strerror(error));
}

// SIGIO to this process on activity, and reads and accepts that never block.
bool make_async(int fd)
{
    if (fcntl(fd, F_SETOWN, getpid()) < 0) return false;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_ASYNC) < 0) return false;
    return fcntl(fd, F_SETFL, flags | O_ASYNC | O_NONBLOCK) == 0;
}

// Sends everything, waiting a bounded time while the client's buffer is full. False when the
// client is gone or does not read.
bool send_all(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            length -= (size_t)sent;
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry = {fd, POLLOUT, 0};
            int ready;
            do
                ready = poll(&entry, 1, send_wait_ms);
            while (ready < 0 && errno == EINTR);
            if (ready > 0 && !(entry.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
        }
        return false;
    }
    return true;
}

// Evaluates one block at the global level and answers it. The interpreter's state is kept for
// the command that was running when the block arrived. False when the client must be dropped.
bool evaluate_block(Tcl_Interp *interp, int fd, unsigned generation, const char *text)
{
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_EvalEx(interp, text, -1, TCL_EVAL_GLOBAL);
    bool ok = true;
    // A nested serve may have dropped this client, and a new one may have its descriptor.
    if (client_socket == fd && client_generation == generation) {
        const char *result = Tcl_GetStringResult(interp);
        if (*result && !send_all(fd, result, strlen(result))) {
            perror("tcl result send");
            ok = false;
        }
        if (ok && !send_all(fd, TERMINATOR, sizeof TERMINATOR - 1)) ok = false;
    }
    Tcl_RestoreInterpState(interp, saved);
    return ok;
}

// The "ServerSocket" job of a machine: serves between simulated events whenever SIGIO moves it
// from the asynchronous queue to the ready queue.
void QuarnServer_Job(void *argument)
{
    auto *machine = (GenericMachine *)argument;
    for (;;) {
        if (client_socket < 0) QuarnServer_Accept();
        if (client_socket >= 0) {
            QuarnServer_Serve();
            // The client left: a waiting connection is taken at once.
            if (client_socket < 0 && listen_socket >= 0) continue;
        }
        current_block(&machine->tsim->async_queue, 0);
    }
}

int SelectChannelCloseProc(ClientData, Tcl_Interp *)
{
    return EINVAL;
}

int SelectChannelOutputProc(ClientData, const char *, int, int *error)
{
    *error = EINVAL;
    return -1;
}

void SelectChannelWatchProc(ClientData, int) {}

int SelectChannelGetHandleProc(ClientData, int direction, ClientData *handle)
{
    if (direction == TCL_READABLE) {
        *handle = (ClientData)(intptr_t)STDIN_FILENO;
        return TCL_OK;
    }
    if (direction == TCL_WRITABLE) {
        *handle = (ClientData)(intptr_t)STDOUT_FILENO;
        return TCL_OK;
    }
    return TCL_ERROR;
}

// Tcl's read of standard input: serves the socket until the terminal has input. Without a
// terminal it only serves the socket; with neither left to wait on it is the end of the input.
int SelectChannelInputProc(ClientData, char *buffer, int size, int *error)
{
    for (;;) {
        // A request read this (one evaluated by the server) leaves the client's requests behind it
        // waiting for the read: they are served first, not when the client next sends.
        if (client_socket >= 0 && (!requests.empty() || (!nul_framed && whole_commands(pending) > 0))) {
            QuarnServer_Serve();
            continue;
        }
        bool terminal = isatty(STDIN_FILENO);
        int socket_fd = client_socket >= 0 ? client_socket : listen_socket;
        pollfd entries[2];
        int count = 0;
        if (terminal) entries[count++] = {STDIN_FILENO, POLLIN, 0};
        if (socket_fd >= 0) entries[count++] = {socket_fd, POLLIN, 0};
        if (count == 0) return 0;
        int ready = poll(entries, (nfds_t)count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            sim_warning(2, "select failed: %s", strerror(errno));
            if (!terminal) return 0;
            entries[0].revents = POLLIN;
            count = 1;
        }
        if (socket_fd >= 0 && entries[count - 1].fd == socket_fd && entries[count - 1].revents) {
            if (client_socket >= 0)
                QuarnServer_Serve();
            else
                QuarnServer_Accept();
            continue;
        }
        if (terminal && entries[0].revents) {
            ssize_t got = read(STDIN_FILENO, buffer, size > 1 ? (size_t)size - 1 : 1);
            if (got < 0) {
                if (errno == EINTR) continue;
                *error = errno;
                return -1;
            }
            return (int)got;
        }
    }
}

} // namespace

int QuarnServer_Listen(int port)
{
    if (listen_socket >= 0) return 1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        note_listen_failure("socket", errno);
        sim_warning(2, "Can't create server connection socket");
        return 0;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
        sim_warning(2, "setsockopt with SO_REUSEADDR failed for server connections socket (Not Fatal)");
    // Loopback only: a client gets the whole command language, host programs included.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (sockaddr *)&address, sizeof address) < 0) {
        const int error = errno;
        note_listen_failure("bind", error);
        sim_warning(2, "bind for server socket failed: %s", strerror(error));
        close(fd);
        return 0;
    }
    if (listen(fd, 1) < 0) {
        const int error = errno;
        note_listen_failure("listen", error);
        sim_warning(2, "listen for server socket failed: %s", strerror(error));
        close(fd);
        return 0;
    }
    // Calls the signal interrupts are restarted: a client connecting from this process (a test, an
    // embedding host) is not failed by the signal its own connection raises.
    struct sigaction action = {};
    action.sa_handler = QuarnServer_SIGIO;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGIO, &action, nullptr) != 0) perror("sigaction(SIGIO)");
    if (!make_async(fd)) {
        const int error = errno;
        note_listen_failure("signal set-up", error);
        sim_warning(2, "server socket: %s", strerror(error));
        close(fd);
        return 0;
    }
    listen_socket = fd;
    return 1;
}

int QuarnServer_Init(Tcl_Interp *interp)
{
    if (quarn_common.server_port <= 0) return TCL_OK;
    // A port asked for that cannot be had is the caller's to refuse: quarn would otherwise run
    // without the server its user is about to connect to.
    if (quarn_common.server_port > 65535 || !QuarnServer_Listen(quarn_common.server_port)) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("the command server cannot listen on 127.0.0.1 port %d: %s",
                                               (int)quarn_common.server_port,
                                               listen_failure[0] ? listen_failure : "not a TCP port"));
        return TCL_ERROR;
    }

    select_channel_type = Tcl_ChannelType{};
    select_channel_type.typeName = "select";
    select_channel_type.version = TCL_CHANNEL_VERSION_5;
    select_channel_type.closeProc = SelectChannelCloseProc;
    select_channel_type.inputProc = SelectChannelInputProc;
    select_channel_type.outputProc = SelectChannelOutputProc;
    select_channel_type.watchProc = SelectChannelWatchProc;
    select_channel_type.getHandleProc = SelectChannelGetHandleProc;
    Tcl_Channel channel = Tcl_CreateChannel(&select_channel_type, "SelectChannel", nullptr, TCL_READABLE);
    Tcl_RegisterChannel(interp, channel);
    Tcl_SetStdChannel(channel, TCL_STDIN);
    watched_by_event_loop = true;
    watch_sockets();
    return TCL_OK;
}

void QuarnServer_SIGIO(int)
{
    int saved = errno;
    GenericMachine_Schedule_All_Asynchronous_Jobs(); // the handler stays installed
    errno = saved;
}

void QuarnServer_Accept(void)
{
    if (listen_socket < 0 || client_socket >= 0) return;
    int fd = accept(listen_socket, nullptr, nullptr);
    if (fd < 0) return;
    // The client gets the whole command language as this user: another user's connection is
    // answered with the refusal and closed before anything it sent is read.
    if (!peer_is_own_user(fd)) {
        long owner = peer_socket_owner(fd);
        char answer[200];
        snprintf(answer, sizeof answer, "refused: the command server takes commands only from user %u%s",
                 (unsigned)geteuid(), TERMINATOR);
        send_all(fd, answer, strlen(answer));
        if (owner >= 0)
            sim_warning(2, "Command server: refused a client of user %ld", owner);
        else
            sim_warning(2, "Command server: refused a client whose user could not be found");
        shutdown(fd, SHUT_WR);
        close(fd);
        return;
    }
    if (!make_async(fd)) {
        close(fd);
        return;
    }
    client_socket = fd;
    client_generation++;
    watch_sockets();
}

// Evaluates the client's requests in the order sent, and once everything sent so far is read
// (`drained`) the whole commands of a client that does not end its requests with NULs. False when
// the client must be dropped; returns early when a nested serve dropped or replaced the client.
bool evaluate_requests(Tcl_Interp *interp, int fd, unsigned generation, bool drained)
{
    for (;;) {
        std::string script;
        if (!requests.empty()) {
            // Taken out before evaluating: a command that runs the machine serves the client again.
            script = std::move(requests.front());
            requests.pop_front();
        } else if (drained && !nul_framed) {
            size_t length = whole_commands(pending);
            if (length == 0) return true;
            script = pending.substr(0, length);
            pending.erase(0, length);
        } else {
            return true;
        }
        if (!evaluate_block(interp, fd, generation, script.c_str())) return false;
        if (client_socket != fd || client_generation != generation) return true;
    }
}

void QuarnServer_Serve(void)
{
    Tcl_Interp *interp = quarn_common.interpreter;
    char block[BLOCK_SIZE];
    while (client_socket >= 0) {
        int fd = client_socket;
        unsigned generation = client_generation;
        ssize_t got = recv(fd, block, BLOCK_SIZE, 0);
        if (got > 0) {
            take_received(block, (size_t)got);
            if (pending.size() > MAX_COMMAND_BYTES) {
                sim_warning(2, "Command server: a command longer than %zu bytes was refused",
                            MAX_COMMAND_BYTES);
                char answer[128];
                snprintf(answer, sizeof answer, "command longer than %zu bytes refused%s", MAX_COMMAND_BYTES,
                         TERMINATOR);
                send_all(fd, answer, strlen(answer));
                drop_client();
                return;
            }
            // Without a whole request, the rest of what was sent is read first.
            if (requests.empty()) continue;
        } else if (got == 0) {
            // An unfinished command of a client that left is never run.
            drop_client();
            return;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == ECONNRESET)
                sim_warning(2,
                            "Client not receiving all data before closing connection!  Fix your client!!!");
            else
                sim_warning(2, "recv on server socket failed: %s", strerror(errno));
            drop_client();
            return;
        }
        const bool drained = got < 0;
        if (!interp || !evaluate_requests(interp, fd, generation, drained)) {
            if (client_socket == fd && client_generation == generation) drop_client();
            return;
        }
        if (client_socket != fd || client_generation != generation) return;
        if (drained) return;
    }
}

job_s *QuarnServer_Machine_Init(GenericMachine *machine)
{
    if (listen_socket < 0 || !machine || !machine->tsim) return nullptr;
    return job_new_stack(machine->tsim, "ServerSocket", QuarnServer_Job, machine, SERVER_JOB_STACK);
}

int QuarnServer_Port(void)
{
    if (listen_socket < 0) return -1;
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    if (getsockname(listen_socket, (sockaddr *)&address, &length) < 0) return -1;
    return ntohs(address.sin_port);
}

int QuarnServer_Has_Client(void)
{
    return client_socket >= 0 ? 1 : 0;
}

int QuarnServer_Set_Send_Wait(int milliseconds)
{
    int before = send_wait_ms;
    send_wait_ms = milliseconds > 0 ? milliseconds : 1;
    return before;
}

void QuarnServer_Shutdown(void)
{
    drop_client();
    if (listen_socket >= 0 && watched_by_event_loop) Tcl_DeleteFileHandler(listen_socket);
    watched_by_event_loop = false;
    if (listen_socket >= 0) close(listen_socket);
    listen_socket = -1;
}
