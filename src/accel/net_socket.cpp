// IPv4 stream sockets of the AFU event protocol (see net_socket.h).
#include "accel/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "runtime/message.h"
#include "runtime/peer_owner.h"
#include "runtime/stop.h"

namespace
{
// Opens, accepts and drives the TCP sockets that carry the event protocol. A caller gets a
// descriptor from net_connect, or from net_listen and net_accept, and moves bytes with
// net_send_all and net_receive. On a non-blocking socket net_receive returns NET_WOULD_BLOCK and
// leaves the waiting to net_wait_readable, while net_send_all waits by itself. Both waits run
// through wait_for and share the limit below.
int wait_limit_ms = 60 * 1000;

int64_t now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Waits until fd has the event, for at most the wait limit. A termination or interrupt signal
// that arrives meanwhile (it sets its stop cause) ends the wait; so does a peer that stays silent
// for the whole limit, with a message.
bool wait_for(int fd, short event, const char *what)
{
    if (fd < 0) return false;
    // Causes already set on entry are masked out below, so only one that appears during this wait
    // can end it.
    const uint32_t causes_before = __atomic_load_n(&stop_simulation, __ATOMIC_RELAXED);
    // The deadline is fixed once, so a poll cut short by a signal resumes with only the time left:
    // 60000 ms interrupted after 20000 leaves 40000.
    const int64_t deadline = now_ms() + wait_limit_ms;
    for (;;) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) {
            SIM_PRINT("AFU socket peer %s for %d ms: the connection is given up\n", what, wait_limit_ms);
            return false;
        }
        pollfd p{fd, event, 0};
        const int ready = poll(&p, 1, (int)left);
        // poll also reports errors and hang-ups as ready; the caller's next send or recv then
        // returns the failure.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        const uint32_t new_causes = __atomic_load_n(&stop_simulation, __ATOMIC_RELAXED) & ~causes_before;
        if (new_causes & (STOP_USER_INTERRUPT | STOP_QUARN_ERROR)) return false;
    }
}
} // namespace

void net_set_wait_limit(int milliseconds)
{
    // Zero or a negative value becomes 1 ms, because a limit of 0 would make wait_for give up
    // before it polled at all.
    wait_limit_ms = milliseconds > 0 ? milliseconds : 1;
}

bool net_lookup_ipv4(const char *host, uint32_t *address)
{
    addrinfo hints{};
    // Asking for IPv4 results only is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    *address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

bool net_is_loopback(uint32_t address)
{
    return address == htonl(INADDR_LOOPBACK);
}

int net_connect(uint32_t address, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons((uint16_t)port);
    peer.sin_addr.s_addr = address;
    if (connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        // close may overwrite errno, and the caller is to see why connect failed.
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int net_listen(int port, int backlog, int *bound)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons((uint16_t)port);
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof self;
    if (bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&self), &length) != 0) {
        close(fd);
        return -1;
    }
    if (bound) *bound = ntohs(self.sin_port);
    return fd;
}

int net_accept(int listener, char *peer, size_t peer_size)
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    int fd;
    // Only this user's connection is taken: another user's is closed unread and the next awaited.
    do {
        // accept overwrites length with the size of the address it stored, so it is reset before
        // each attempt.
        length = sizeof from;
        fd = accept(listener, reinterpret_cast<sockaddr *>(&from), &length);
        if (fd >= 0 && !peer_is_own_user(fd)) {
            fprintf(stderr, "AFU Server refused a connection of another user\n");
            close(fd);
            fd = -1;
            // EACCES with fd at -1 sends the loop round again, so a refused peer does not end the
            // accept.
            errno = EACCES;
        }
    } while (fd < 0 && (errno == EINTR || errno == EACCES));
    if (fd < 0) return -1;
    if (peer && peer_size) {
        if (getnameinfo(reinterpret_cast<sockaddr *>(&from), length, peer, (socklen_t)peer_size, nullptr, 0,
                        0) != 0)
            inet_ntop(AF_INET, &from.sin_addr, peer, (socklen_t)peer_size);
    }
    return fd;
}

bool net_set_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool net_wait_readable(int fd)
{
    return wait_for(fd, POLLIN, "sent nothing");
}

// The wait limit applies to each stall, not to the whole transfer. On false, some of the bytes may
// already have been sent.
bool net_send_all(int fd, const uint8_t *bytes, size_t count)
{
    while (count > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which by
        // default ends the process.
        const ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!wait_for(fd, POLLOUT, "took nothing")) return false;
                continue;
            }
            return false;
        }
        bytes += sent;
        count -= (size_t)sent;
    }
    return true;
}

// count must be above 0: recv also returns 0 for an empty request, which would read as end of
// stream.
long net_receive(int fd, uint8_t *bytes, size_t count)
{
    for (;;) {
        const ssize_t got = recv(fd, bytes, count, 0);
        if (got > 0) return got;
        if (got == 0) return NET_END_OF_STREAM;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? NET_WOULD_BLOCK : NET_ERROR;
    }
}

int net_close(int fd)
{
    return close(fd) == 0 ? 0 : -1;
}
