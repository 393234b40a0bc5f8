// The fuzz harness's common part: the seed and the number of cases of a run (fixed and small
// unless QUARN_FUZZ_SEED or QUARN_FUZZ_CASES say otherwise), the mutations applied to a valid
// input, and the bound on the growth of the process while a surface is fuzzed.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace fuzz
{
// QUARN_FUZZ_SEED (default 1) and QUARN_FUZZ_CASES (per surface; default the given count).
inline uint64_t seed()
{
    const char *text = getenv("QUARN_FUZZ_SEED");
    return text ? strtoull(text, nullptr, 0) : 1;
}
inline int cases(int fallback)
{
    const char *text = getenv("QUARN_FUZZ_CASES");
    return text ? atoi(text) : fallback;
}

// Mutates a valid input: bit flips, bytes set to boundary values, runs of digits that overflow
// every width, chunks cut, repeated or moved, and the input cut short.
class Mutator
{
  public:
    explicit Mutator(uint64_t seed) : rng(seed) {}
    std::mt19937_64 rng;

    uint64_t below(uint64_t n) { return n ? rng() % n : 0; }
    std::string mutate(std::string text)
    {
        const int rounds = 1 + (int)below(4);
        for (int r = 0; r < rounds; r++)
            text = once(text);
        return text;
    }

  private:
    std::string once(std::string t)
    {
        static const char *const numbers[] = {"0",          "-1",         "4294967295",           "4294967296",
                                              "2147483648", "0xFFFFFFFF", "0xFFFFFFFFFFFFFFFF",
                                              "9223372036854775807",   "18446744073709551616", "1e308",
                                              "nan",        "0x",         "08",                   ""};
        const size_t at = t.empty() ? 0 : below(t.size());
        switch (below(9)) {
        case 0: // flip a bit
            if (!t.empty()) t[at] = (char)(t[at] ^ (1 << below(8)));
            break;
        case 1: // a boundary byte
            if (!t.empty()) t[at] = "\0\n\xff,;=#\"{}-0x7f"[below(14)];
            break;
        case 2: { // a number where a number was
            const size_t digit = t.find_first_of("0123456789", at);
            const size_t from = digit == std::string::npos ? at : digit;
            size_t to = from;
            while (to < t.size() && isalnum((unsigned char)t[to]))
                to++;
            t.replace(from, to - from, numbers[below(sizeof numbers / sizeof *numbers)]);
            break;
        }
        case 3: // cut short
            t.resize(at);
            break;
        case 4: { // a chunk removed
            t.erase(at, below(64));
            break;
        }
        case 5: { // a chunk repeated
            const std::string chunk = t.substr(at, below(256));
            const int times = 1 + (int)below(8);
            for (int i = 0; i < times; i++)
                t.insert(at, chunk);
            break;
        }
        case 6: { // a line moved
            const size_t start = t.rfind('\n', at), end = t.find('\n', at);
            if (start == std::string::npos || end == std::string::npos) break;
            const std::string line = t.substr(start, end - start);
            t.erase(start, end - start);
            t.insert(below(t.size() + 1), line);
            break;
        }
        case 7: // random bytes
            for (size_t n = below(16); n; n--)
                t.insert(t.begin() + (long)below(t.size() + 1), (char)below(256));
            break;
        default: // a long token
            t.insert(at, std::string(below(4) ? 300 : 70000, "a9_x"[below(4)]));
            break;
        }
        return t;
    }
};

// The largest resident size so far, in kilobytes.
inline long peak_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
// How much a surface's cases may grow the process: no input of these sizes needs more. The
// thread sanitizer's shadow memory multiplies the resident size of what the cases touch.
#if defined(__SANITIZE_THREAD__)
constexpr long GROWTH_BOUND_KB = 4 * 256 * 1024;
#else
constexpr long GROWTH_BOUND_KB = 256 * 1024;
#endif
} // namespace fuzz
