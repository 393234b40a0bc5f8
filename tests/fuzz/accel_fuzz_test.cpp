// Random accelerator-socket sessions over a local socket pair: the peer sends valid handshakes and
// answers, then bytes mutated, cut short or stalled, and each side's reader must end every session
// with a result or an error within the bounded wait, never a crash, a hang or growth.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "accel/net_socket.h"
#include "accel/psl_interface.h"
#include "fuzz/fuzz_support.h"
#include "support/sink_capture.h"

namespace
{
struct Session {
    Session()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        psl_event_reset(&psl);
        psl_event_reset(&afu);
        psl.socket_fd = fds[0];
        afu.socket_fd = fds[1];
        net_set_nonblocking(psl.socket_fd);
        net_set_nonblocking(afu.socket_fd);
    }
    ~Session()
    {
        if (psl.socket_fd >= 0) close(psl.socket_fd);
        if (afu.socket_fd >= 0) close(afu.socket_fd);
    }
    AFU_EVENT psl{}, afu{};
};

// The bytes one side's model writes for a message, taken from its socket.
std::string sent_by(AFU_EVENT &from, AFU_EVENT &to, int (*send)(AFU_EVENT *))
{
    if (send(&from) != 0) return "";
    char buffer[4096];
    const ssize_t n = recv(to.socket_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, (size_t)n) : "";
}

TEST(FuzzAccelerator, RandomSocketSessions)
{
    net_set_wait_limit(20);
    fuzz::Mutator m(fuzz::seed() + 20);
    const long before = fuzz::peak_kb();
    const int n = fuzz::cases(300);
    for (int i = 0; i < n; i++) {
        Session s;
        // A valid answer of the AFU side with every section, and a valid message of the PSL side.
        s.afu.turn_pending = 1;
        s.afu.aux2_change = s.afu.mmio_ack = s.afu.buffer_rdata_valid = 1;
        s.afu.command_valid = 1;
        s.afu.command_code = (uint32_t)m.below(0x2000);
        s.afu.command_tag = (uint32_t)m.below(256);
        s.afu.command_address = m.rng();
        s.afu.command_size = (uint32_t)m.below(512);
        const std::string answer = sent_by(s.afu, s.psl, psl_signal_psl_model);
        s.psl.job_valid = 1;
        s.psl.mmio_valid = 1;
        s.psl.buffer_read = 1;
        const std::string message = sent_by(s.psl, s.afu, psl_signal_afu_model);
        const bool to_psl = m.below(2);
        const std::string bytes = m.mutate(to_psl ? answer : message);
        AFU_EVENT &writer = to_psl ? s.afu : s.psl;
        AFU_EVENT &reader = to_psl ? s.psl : s.afu;
        if (!bytes.empty()) send(writer.socket_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (m.below(4) == 0) {
            shutdown(writer.socket_fd, SHUT_WR);
        }
        SinkCapture quiet;
        for (int k = 0; k < 8; k++) {
            reader.turn_pending = 1;
            const int got = to_psl ? psl_get_afu_events(&reader) : psl_get_psl_events(&reader);
            if (got < 0) break;
        }
    }
    net_set_wait_limit(60 * 1000);
    EXPECT_LT(fuzz::peak_kb() - before, fuzz::GROWTH_BOUND_KB);
}
} // namespace
