// The user at the other end of a loopback TCP connection: the owner of the peer's socket, looked
// up in the kernel's socket tables, so that a listening socket serves only the user running quarn.
#pragma once

#include <string>

// The user id that owns the socket at the other end of the connected socket `fd`, or -1 when it
// cannot be found: the peer is not on this host's loopback, its socket has no owner any more
// (closed and orphaned) or the tables cannot be read.
long peer_socket_owner(int fd);

// 1 when the peer of the connected socket `fd` belongs to the user this process runs as.
int peer_is_own_user(int fd);

// The owner found in the text of a socket table (the form of /proc/net/tcp and tcp6) for the
// socket whose local address is `local` and remote address `remote`, both in the table's hex form
// ("0100007F:1F90"); only a socket that still has an inode counts. -1 when there is none.
long socket_table_owner(const std::string &table, const std::string &local, const std::string &remote);

// Accepts one connection on the listening socket and keeps it only when its peer is this
// process's user: another user's connection is closed unread and -1 returned with errno EACCES
// (other failures: accept's own -1 and errno).
int accept_own_user(int listener);
