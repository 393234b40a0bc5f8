// The sliplane debug channel and its sim-support services (61 read, 62 write).
#include "guest/sliplane.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cache/cache_flush.h"
#include "guest/guest_io.h"
#include "guest/paravirtual_services.h"
#include "guest/sim_support.h"
#include "guest/startup_script.h"
#include "memory/memory_map.h"
#include "mmu/ea_copy.h"
#include "mmu/real_mode.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "runtime/peer_owner.h"

namespace
{

// Carries bytes between the simulator and an external tool over a single loopback TCP connection.
// The first sliplane_read or sliplane_write runs sliplane_connect, which may block while it waits
// for the tool; needs_setup is cleared at its start, so transfers attempt the set-up once. If
// set-up fails, disabled stays set and later transfers return -1 at once. If it succeeds, the
// listening socket is closed and data_socket serves both directions. The two guest services move
// data between guest memory and the channel through a stack buffer and answer with a byte count or
// -1 in GPR3.
int needs_setup = 1;
int disabled = 0;
int listen_socket = -1;
int data_socket = -1;

// A failed option is only reported; the connection is still used without it.
void sliplane_set_socket_option(int fd, int level, int option)
{
    int one = 1;
    if (setsockopt(fd, level, option, &one, sizeof one) != 0)
        SIM_PRINT("simulator SLIPLANE ERROR:setsockopt(%d, %d, %d) failed\n", fd, level, option);
}

// 1 when the socket became readable within the seconds, 0 on time-out or error.
int sliplane_wait_readable(int fd, int seconds)
{
    for (;;) {
        // Rebuilt on every round because select overwrites the set and may change the time limit.
        // A signal therefore restarts the full wait, and the total can exceed the seconds asked
        // for.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval limit{seconds, 0};
        int n = select(fd + 1, &set, nullptr, nullptr, &limit);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? 1 : 0;
    }
}

// Nothing sets disabled back to 0, so this is final for the process. It does not touch
// data_socket, because its callers run before a data connection exists.
void disable(void)
{
    if (listen_socket >= 0) close(listen_socket);
    listen_socket = -1;
    disabled = 1;
}

void give_up(void)
{
    SIM_PRINT("simulator SLIPLANE: giving up, sliplane disabled\r\n");
    disable();
}

void print_waiting_banner(void)
{
    int port = sliplane_listen_port;
    const char *rule = "--------------------------------------------------\r\n";
    SIM_PRINT("%s", rule);
    // The 2000 seconds must match the second wait in sliplane_connect.
    SIM_PRINT("You have 2000 seconds to start the sliplane tool:\r\n");
    SIM_PRINT("    sliplane 127.0.0.1 %d %d %d\r\n", port, port + 1, port + 2);
    SIM_PRINT("then point the console, the pondo tool and gdb at ports %d, %d and %d.\r\n", port, port + 1,
              port + 2);
    SIM_PRINT("The default port is 2101; the tool reads Z93_SIMULATOR_PORT.\r\n");
    SIM_PRINT("%s", rule);
}

} // namespace

void sliplane_connect(void)
{
    needs_setup = 0;
    listen_socket = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_socket < 0) {
        SIM_PRINT("simulator SLIPLANE ERROR:socket() failed");
        disable();
        return;
    }
    // Must come before bind: it lets a restarted simulator take the port while connections of the
    // previous run are still in TIME_WAIT.
    sliplane_set_socket_option(listen_socket, SOL_SOCKET, SO_REUSEADDR);
    // An unauthenticated channel into the machine: loopback only.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)sliplane_listen_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        SIM_PRINT("simulator SLIPLANE: bind() failed, sliplane disabled\n");
        disable();
        return;
    }
    if (listen(listen_socket, 4) != 0) {
        SIM_PRINT("simulator SLIPLANE ERROR:listen() failed\n");
        disable();
        return;
    }
    SIM_PRINT("simulator SLIPLANE INITIALIZED SUCCESSFULLY\n");
    // A listening socket turns readable when a connection is waiting, so the accept below has one
    // to take. A tool that is already trying gets one second without any banner.
    if (!sliplane_wait_readable(listen_socket, 1)) {
        // Unset counts as "1", which means waiting for the tool; any other value gives up after
        // the first second.
        if (strcmp(get_menv_str("Z93_QUARN_USE_SLIPLANE", "1"), "1") != 0) {
            give_up();
            return;
        }
        print_waiting_banner();
        if (!sliplane_wait_readable(listen_socket, 2000)) {
            give_up();
            return;
        }
    }
    data_socket = accept_own_user(listen_socket);
    // Tested straight after the accept, before a print can change errno. A refused connection ends
    // the set-up; no further one is accepted.
    if (data_socket < 0 && errno == EACCES) {
        SIM_PRINT("simulator SLIPLANE ERROR:a connection of another user was refused\n");
        disable();
        return;
    }
    if (data_socket < 0) {
        SIM_PRINT("simulator SLIPLANE ERROR:accept() failed\n");
        disable();
        return;
    }
    // TCP_NODELAY sends small debug messages at once instead of holding them back to be merged. If
    // the protocol lookup fails, the channel works without it.
    if (protoent *tcp = getprotobyname("tcp"))
        sliplane_set_socket_option(data_socket, tcp->p_proto, TCP_NODELAY);
    else
        SIM_PRINT("getprotobyname() failed for victim");
    // Only one tool is served, so no further connection can be made once it is attached.
    close(listen_socket);
    listen_socket = -1;
    SIM_PRINT("simulator SLIPLANE GOT A DATA CONNECTION\r\n");
}

// Returns -1 when the channel is disabled, 0 for an empty request or a send error, else the bytes
// sent. That can be fewer than asked, and the caller must send the rest itself.
int sliplane_write(int length, const void *data)
{
    if (needs_setup) sliplane_connect();
    if (disabled) return -1;
    if (length <= 0) return 0;
    if (length > SLIPLANE_MAX_TRANSFER) length = SLIPLANE_MAX_TRANSFER;
    // MSG_NOSIGNAL turns a closed peer into an ordinary error; without it SIGPIPE would by default
    // end the simulator.
    ssize_t n = send(data_socket, data, (size_t)length, MSG_NOSIGNAL);
    if (n < 0) {
        SIM_PRINT("simulator SLIPLANE GOT A WRITE ERROR %d\n", errno);
        return 0;
    }
    return (int)n;
}

// Returns -1 when disabled. 0 covers an empty request, a time-out, a read error and a peer that
// closed, so callers cannot tell these apart.
int sliplane_read(int capacity, void *buffer)
{
    if (needs_setup) sliplane_connect();
    if (disabled) return -1;
    if (capacity <= 0) return 0;
    if (capacity > SLIPLANE_MAX_TRANSFER) {
        SIM_PRINT("simulator SLIPLANE TRUNCATING READ FIXME\n");
        capacity = SLIPLANE_MAX_TRANSFER;
    }
    // Waits 5 seconds quietly, then reports the wait and allows 60 more, so one call can hold the
    // simulator for about 65 seconds.
    if (!sliplane_wait_readable(data_socket, 5)) {
        SIM_PRINT("waiting for input from sliplane on %d\n", data_socket);
        if (!sliplane_wait_readable(data_socket, 60)) {
            SIM_PRINT("no input from sliplane on %d\n", data_socket);
            return 0;
        }
    }
    ssize_t n = read(data_socket, buffer, (size_t)capacity);
    if (n < 0) {
        SIM_PRINT("simulator SLIPLANE GOT A READ ERROR %d\n", errno);
        return 0;
    }
    return (int)n;
}

// ---- sim-support services ----

namespace
{

int done(IOPDesc *iop, uint64_t value)
{
    SimSupport_Result(iop, value);
    return 1;
}

// The host buffer of a call: the channel moves at most 4096 bytes at a time.
int capped(uint64_t length)
{
    // Compared at full width before narrowing: 10000 gives 4096, and so does a negative guest
    // length, which is huge as unsigned.
    return length > SLIPLANE_MAX_TRANSFER ? SLIPLANE_MAX_TRANSFER : (int)length;
}

} // namespace

int SliplaneRead(IOPDesc *iop)
{
    uint64_t address = SimSupport_Arg(iop, 4);
    uint64_t length = SimSupport_Arg(iop, 5);
    // Large enough for any request, since sliplane_read cuts the capacity to this same size before
    // reading.
    char buffer[SLIPLANE_MAX_TRANSFER];
    // The capacity as asked, so that a larger request still reports its truncation.
    int capacity = length > (uint64_t)0x7FFFFFFF ? 0x7FFFFFFF : (int)length;
    int n = sliplane_read(capacity, buffer);
    if (n < 0) return done(iop, ~0ull); // disabled: nothing to copy
    // With nothing read the address is never used, so a bad one goes unnoticed and the answer is
    // still 0.
    if (n > 0 && !EA_copy_buffer_to_memory(iop, address, buffer, (uint32_t)n)) return done(iop, 0);
    return done(iop, (uint64_t)n);
}

int RavlinWrite(IOPDesc *iop)
{
    uint64_t address = SimSupport_Arg(iop, 4);
    uint64_t length = SimSupport_Arg(iop, 5);
    uint64_t mode = SimSupport_Arg(iop, 6);
    char buffer[SLIPLANE_MAX_TRANSFER];
    int n = capped(length);
    // Mode 1 takes the address as effective and copies through translation; every other mode takes
    // it as a real address.
    if (mode == 1) {
        if (!EA_copy_buffer_from_memory(iop, address, buffer, (uint32_t)n)) {
            sim_error("6: RavlinWrite bad address 0x%016lX (1)", (unsigned long)address);
            return done(iop, ~0ull);
        }
    } else {
        GenericMachine *machine = iop->thread->machine;
        uint64_t real = address;
        int refused = 0;
        // The order matters: PA_canonical may rewrite real, and the range check must see the
        // rewritten address. An empty write skips the range check but still needs an acceptable
        // address.
        if (!PA_canonical(iop, &real, &refused) || refused ||
            (n > 0 && !Guest_Physical_Range_Valid(machine, real, (uint64_t)n))) {
            sim_error("7: RavlinWrite bad address 0x%016lX (2)", (unsigned long)address);
            return done(iop, ~0ull);
        }
        if (n > 0) {
            // The copy below reads memory directly, so newer data still held in cache lines has to
            // be written back first.
            Cache_Flush_Lines_For_Range(machine, real, (uint64_t)n);
            PA_copy_buffer_directly_from_memory(iop->thread->memory_client, real, buffer, n, 0);
        }
    }
    // Widened through int64_t so that -1 from a disabled channel reaches the guest as all ones. A
    // request of 6000 bytes sends at most 4096, and the guest has to call again for the remainder.
    return done(iop, (uint64_t)(int64_t)sliplane_write(n, buffer));
}
