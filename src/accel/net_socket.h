// IPv4 stream sockets of the AFU event protocol, on the loopback address only: host lookup,
// connect, listen and accept, non-blocking mode, waiting for input, and sends that repeat
// partial writes.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of net_receive besides a byte count.
enum : long { NET_END_OF_STREAM = 0, NET_WOULD_BLOCK = -2, NET_ERROR = -1 };

// The first IPv4 address of the host (network byte order) in *address; false when none.
bool net_lookup_ipv4(const char *host, uint32_t *address);
// True for 127.0.0.1.
bool net_is_loopback(uint32_t address);
// A connected socket to address:port, or -1 (errno set).
int net_connect(uint32_t address, int port);
// A socket listening on 127.0.0.1:port (0: any free port), with SO_REUSEADDR, or -1. *bound gets
// the port.
int net_listen(int port, int backlog, int *bound);
// The accepted connection, or -1; peer gets the peer's host name (or its address).
int net_accept(int listener, char *peer, size_t peer_size);
bool net_set_nonblocking(int fd);
// Waits until fd is readable; false on an error, on a termination or interrupt signal, or after
// the wait limit without input (with a message).
bool net_wait_readable(int fd);
// The longest wait for a peer's input or for room to send (60 s unless set).
void net_set_wait_limit(int milliseconds);
// Sends all bytes; false on a failure.
bool net_send_all(int fd, const uint8_t *bytes, size_t count);
// Bytes received (above 0), NET_END_OF_STREAM, NET_WOULD_BLOCK or NET_ERROR.
long net_receive(int fd, uint8_t *bytes, size_t count);
// 0, or -1 when closing failed.
int net_close(int fd);
