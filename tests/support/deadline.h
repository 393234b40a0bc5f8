// Waits in tests for something another thread or process does: a deadline that only a fault
// reaches (30 s, however loaded the machine), ended as soon as the answer is there. Never a
// measure of speed.
#pragma once

#include <poll.h>

#include <chrono>
#include <thread>

namespace test_deadline
{

constexpr std::chrono::seconds LIMIT{30};

// Checks `done` every `pause` until it holds (true) or the deadline has passed (false).
template <class Condition>
bool wait_until(Condition done, std::chrono::milliseconds pause = std::chrono::milliseconds(5))
{
    const auto end = std::chrono::steady_clock::now() + LIMIT;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(pause);
    }
}

// Whether `fd` becomes readable (or its peer closes) before the deadline; a signal does not cut the
// wait short.
inline bool readable(int fd)
{
    const auto end = std::chrono::steady_clock::now() + LIMIT;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return false;
        pollfd entry = {fd, POLLIN, 0};
        if (poll(&entry, 1, (int)left) > 0) return true;
    }
}

} // namespace test_deadline
