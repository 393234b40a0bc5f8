// The owner of a loopback peer's socket: found in a socket table by the peer's and our addresses,
// never for a socket its program has closed; a real loopback connection is this process's user.
#include "runtime/peer_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

const char TABLE[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:B86F 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1111 1 0\n"
    // the server's end of the connection (ours), then the client's end (another user's)
    "   1: 0100007F:B86F 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 2222 1 0\n"
    "   2: 0100007F:D431 0100007F:B86F 01 00000000:00000000 00:00000000 00000000 65534        0 3333 1 0\n"
    // a client that closed and is waiting out its end: no inode, and the table says uid 0
    "   3: 0100007F:D433 0100007F:B86F 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0\n";

TEST(PeerOwner, TheClientsSocketIsFoundByItsAddressesAndAClosedOneHasNoOwner)
{
    struct Case {
        const char *local, *remote;
        long owner;
    } cases[] = {
        {"0100007F:D431", "0100007F:B86F", 65534}, // the peer's socket
        {"0100007F:B86F", "0100007F:D431", 0},     // the same connection seen from our end
        {"0100007F:D433", "0100007F:B86F", -1},    // closed by its program
        {"0100007F:D435", "0100007F:B86F", -1},    // not in the table
        {"0100007F:D431", "0100007F:B870", -1},    // another remote port
    };
    for (const Case &c : cases)
        EXPECT_EQ(socket_table_owner(TABLE, c.local, c.remote), c.owner) << c.local << " " << c.remote;
    EXPECT_EQ(socket_table_owner("heading only\n", "0100007F:D431", "0100007F:B86F"), -1);
    EXPECT_EQ(socket_table_owner("", "0100007F:D431", "0100007F:B86F"), -1);
}

TEST(PeerOwner, ALoopbackConnectionOfThisProcessIsItsOwnUser)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, (sockaddr *)&address, sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, (sockaddr *)&address, &length), 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, (sockaddr *)&address, sizeof address), 0);
    int served = accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    EXPECT_EQ(peer_socket_owner(served), (long)geteuid());
    EXPECT_EQ(peer_is_own_user(served), 1);
    // A socket that is not connected has no peer.
    EXPECT_EQ(peer_socket_owner(listener), -1);
    close(served);
    close(client);
    close(listener);
}

} // namespace
