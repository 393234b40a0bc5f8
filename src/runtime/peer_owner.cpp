// The owner of a loopback peer's socket from /proc/net/tcp and /proc/net/tcp6.
#include "runtime/peer_owner.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{

// An address as the tables show it: the IPv4 word or the four IPv6 words each printed as the
// host reads it from memory, then the port.
std::string table_address(const sockaddr_storage &address)
{
    char text[64];
    if (address.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(address);
        snprintf(text, sizeof text, "%08X:%04X", (unsigned)in.sin_addr.s_addr, (unsigned)ntohs(in.sin_port));
        return text;
    }
    if (address.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(address);
        uint32_t words[4];
        memcpy(words, &in6.sin6_addr, sizeof words);
        snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                 (unsigned)ntohs(in6.sin6_port));
        return text;
    }
    return "";
}

// The IPv4 address in the IPv6 table's form of a mapped address (::ffff:a.b.c.d).
std::string mapped_address(const sockaddr_storage &address)
{
    if (address.ss_family != AF_INET) return "";
    sockaddr_storage mapped = {};
    auto &in6 = reinterpret_cast<sockaddr_in6 &>(mapped);
    const auto &in = reinterpret_cast<const sockaddr_in &>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = in.sin_port;
    in6.sin6_addr.s6_addr[10] = 0xFF;
    in6.sin6_addr.s6_addr[11] = 0xFF;
    memcpy(&in6.sin6_addr.s6_addr[12], &in.sin_addr, 4);
    return table_address(mapped);
}

std::string read_all(const char *path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

long socket_table_owner(const std::string &table, const std::string &local, const std::string &remote)
{
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local_field, remote_field, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local_field >> remote_field >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (fields.fail() || local_field != local || remote_field != remote) continue;
        // A socket without an inode is one its program has closed (waiting out its end, or
        // orphaned): the table shows no owner for it, whatever its uid column says.
        if (inode == "0") return -1;
        char *end = nullptr;
        long owner = strtol(uid.c_str(), &end, 10);
        if (end == uid.c_str() || *end || owner < 0) return -1;
        return owner;
    }
    return -1;
}

long peer_socket_owner(int fd)
{
    sockaddr_storage self = {}, peer = {};
    socklen_t self_length = sizeof self, peer_length = sizeof peer;
    if (getsockname(fd, (sockaddr *)&self, &self_length) != 0 ||
        getpeername(fd, (sockaddr *)&peer, &peer_length) != 0)
        return -1;
    if (self.ss_family != peer.ss_family) return -1;
    // The peer's socket has the peer's address as its local one and ours as its remote one.
    const std::string peer_text = table_address(peer), self_text = table_address(self);
    if (peer_text.empty()) return -1;
    if (self.ss_family == AF_INET) {
        long owner = socket_table_owner(read_all("/proc/net/tcp"), peer_text, self_text);
        if (owner >= 0) return owner;
        // An IPv6 socket that reached us through a mapped IPv4 address.
        return socket_table_owner(read_all("/proc/net/tcp6"), mapped_address(peer), mapped_address(self));
    }
    return socket_table_owner(read_all("/proc/net/tcp6"), peer_text, self_text);
}

int peer_is_own_user(int fd)
{
    long owner = peer_socket_owner(fd);
    return owner >= 0 && (uid_t)owner == geteuid() ? 1 : 0;
}

int accept_own_user(int listener)
{
    int fd;
    do
        fd = accept(listener, nullptr, nullptr);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 || peer_is_own_user(fd)) return fd;
    close(fd);
    errno = EACCES;
    return -1;
}
