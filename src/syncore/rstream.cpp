// rStream: the generator's set-up, seeding, state switching and its distributions.
#include "syncore/rstream.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Turns one table of 32-bit words into random draws of many shapes. setup hands the object's own
// buffer to initstate, which picks a table type by size and has srandom fill it; setstate moves to
// another buffer that was prepared earlier. The distributions take their randomness from random(),
// mostly by way of uniform01, and every draw advances the same state. Changing how many draws a
// method takes, or their order, therefore changes the results of later calls.
constexpr uint64_t kMagic = 0x1234567887654321ULL;

// Generator type by state size: degree and separation of each type.
struct TypeRow {
    int32_t degree, separation;
};
constexpr TypeRow kTypes[5] = {{0, 0}, {7, 3}, {15, 1}, {31, 3}, {63, 1}};

int typeForSize(unsigned long n)
{
    // Each limit is the space the type needs: one type word plus degree words of four bytes. Type
    // 4 takes 4 + 4 * 63 = 256 bytes, type 1 takes 4 + 4 * 7 = 32.
    if (n < 32) return 0;
    if (n < 64) return 1;
    if (n < 128) return 2;
    if (n < 256) return 3;
    return 4;
}

// A condition of a draw's arguments that does not hold: one line, and the caller resolves it.
void reportBroken(const char *op, const char *cond, const char *resolution)
{
    fprintf(stderr, "rStream::%s: condition \"%s\" failed; %s\n", op, cond, resolution);
}

// Truncates toward zero to int; a value that is not a number or does not fit saturates.
int toIntSaturated(double v)
{
    // NaN is tested before the cast, which is undefined for NaN and for values out of range. The
    // cap lies below INT_MAX, so a caller can still add 1 without overflow.
    if (std::isnan(v) || v >= 0x70000000) return 0x70000000;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)v;
}
} // namespace

void rStream::magicFailed()
{
    fprintf(stderr, "rStream: assertion \"rs_magic == 0x1234567887654321ULL\" failed\n");
    abort();
}

// rs_magic must be set before setup checks it, and rs_state must be null so that initstate sees no
// earlier table.
rStream::rStream(int seed) : rs_magic(kMagic), rs_state(nullptr)
{
    setup(256, seed);
}

rStream::rStream() : rStream(1) {}

void rStream::setup(int sz, int seed)
{
    checkMagic();
    // The table is built inside rs_buffer, so a larger size would let the generator write past it.
    if (sz > MAX_BREAK) {
        fprintf(stderr, "rStream: assertion \"sz <= MAX_BREAK\" failed\n");
        abort();
    }
    rs_size = sz;
    initstate((unsigned)seed, rs_buffer, (unsigned long)sz);
}

// Writes the current rear position into the type word in front of the current table.
void rStream::storePosition()
{
    if (!rs_state) return;
    // The word packs position and type: type 4 with the rear at index 10 gives 5 * 10 + 4 = 54,
    // which setstate splits again with % 5 and / 5.
    uint32_t w = rs_type == 0 ? 0 : (uint32_t)(5 * (rs_rear - rs_state) + rs_type);
    rs_state[-1] = w;
}

// Uses buf in place, so it must outlive its use as the table. Returns the former table's type word
// in a form setstate accepts, or null when there was none. A size under 8 also returns null and
// leaves the generator as it was.
char *rStream::initstate(unsigned seed, char *buf, unsigned long n)
{
    if (n < 8) return nullptr;
    char *previous = rs_state ? reinterpret_cast<char *>(rs_state - 1) : nullptr;
    rs_type = typeForSize(n);
    rs_degree = kTypes[rs_type].degree;
    rs_separation = kTypes[rs_type].separation;
    rs_state = reinterpret_cast<uint32_t *>(buf + 4);
    // The end must be known before srandom runs, because its warm-up draws wrap there.
    // storePosition follows srandom because it reads the rear pointer set by it.
    rs_end = rs_state + rs_degree;
    srandom(seed);
    storePosition();
    return previous;
}

void rStream::srandom(unsigned seed)
{
    if (rs_type == 0) {
        rs_state[0] = seed;
        return;
    }
    // A zero first word would make the recurrence below fill the table with zeros, and sums of
    // zeros would stay zero for good.
    rs_state[0] = seed == 0 ? 1 : seed;
    for (int i = 1; i < rs_degree; i++) {
        int32_t s = (int32_t)rs_state[i - 1];
        // Computes 16807 * s mod 2^31 - 1 without a 64-bit product. For s = 127773, hi is 1 and lo
        // is 0, so t is -2836, and adding 2147483647 gives 2147480811.
        int32_t hi = s / 127773, lo = s % 127773;
        int32_t t = (int32_t)(16807u * (uint32_t)lo - 2836u * (uint32_t)hi);
        if (t < 0) t += 2147483647;
        rs_state[i] = (uint32_t)t;
    }
    rs_front = rs_state + rs_separation;
    rs_rear = rs_state;
    // Discards ten rounds so that the simple seeding sequence is well mixed. For degree 63 that is
    // 630 draws, which bring the rear back to index 0.
    for (int i = 0; i < 10 * rs_degree; i++)
        random();
}

char *rStream::setstate(const char *buf)
{
    // Saves the old position first, so the old table can be resumed, and so that reselecting the
    // current table reads an up-to-date word.
    storePosition();
    int32_t w;
    memcpy(&w, buf, sizeof w);
    int type = w % 5;
    // A negative word leaves a negative remainder. The generator then stays on its present table.
    if (type < 0 || type > 4) return nullptr;
    char *previous = rs_state ? reinterpret_cast<char *>(rs_state - 1) : nullptr;
    rs_type = type;
    rs_degree = kTypes[type].degree;
    rs_separation = kTypes[type].separation;
    rs_state = reinterpret_cast<uint32_t *>(const_cast<char *>(buf) + 4);
    // Type 0 has no front or rear, and its degree of 0 would make the modulo divide by zero. For
    // the word 54, the rear returns to index 10 and the front to (10 + 1) % 63 = 11.
    if (type != 0) {
        int r = w / 5;
        rs_rear = rs_state + r;
        rs_front = rs_state + (r + rs_separation) % rs_degree;
    }
    rs_end = rs_state + rs_degree;
    return previous;
}

int32_t rStream::random_int(int32_t low, int32_t hi)
{
    checkMagic();
    int32_t r = random();
    int64_t m = (int32_t)((uint32_t)hi - (uint32_t)low + 1u);
    // Scales r by the span instead of taking a remainder: low 10, hi 19 and r = 2^30 give m = 10,
    // q = 5 and the result 15. For 0 to 2^31 - 1, m wraps to -2^31, and the mask still leaves a
    // value in range.
    uint64_t q = (((uint64_t)r * (uint64_t)m) >> 31) & 0x7fffffffu;
    int32_t irv = (int32_t)((uint32_t)low + (uint32_t)q);
    if (!(irv >= low && irv <= hi)) {
        reportBroken("random_int", "irv >= low && irv <= hi", "returning low");
        return low;
    }
    return irv;
}

unsigned long rStream::random_addr(unsigned long low, unsigned long hi)
{
    checkMagic();
    uint64_t d = hi - low;
    // Spans that fit 31 bits cost one raw draw, wider ones three.
    if (d <= 0x7FFFFFFF) return low + (uint64_t)random_int(0, (int32_t)d);
    uint64_t a = (uint32_t)random(), b = (uint32_t)random(), c = (uint32_t)random();
    // Joins 16, 24 and 24 low bits of the three draws into one 64-bit fraction.
    uint64_t e = ((a & 0xffff) << 48) | ((b & 0xffffff) << 24) | (c & 0xffffff);
    uint64_t dh = d >> 32, dl = d & 0xffffffffu, eh = e >> 32, el = e & 0xffffffffu;
    // Approximates the top half of d * e, leaving out the lowest partial product, so the offset
    // stays below d. With d = 2^32, the offset is just eh.
    uint64_t rv = low + dh * eh + ((dl * eh + el * dh) >> 32);
    if (!(rv >= low && rv <= hi)) {
        reportBroken("random_addr", "rv>=low && rv<= hi", "returning low");
        return low;
    }
    return rv;
}

double rStream::uniform01()
{
    checkMagic();
    // Both ends can occur: a raw 0 gives 0.0 and a raw 2^31 - 1 gives exactly 1.0. Callers that
    // take a logarithm can thus get infinity.
    return (double)random() / 2147483647.0;
}

double rStream::uniform(double a, double b)
{
    checkMagic();
    return ((b - a) * random()) / 2147483647.0 + a;
}

double rStream::exponential(double mean)
{
    // Inverts the distribution function: mean 100 and a uniform 0.5 give about 69.3. A uniform 0
    // gives infinity for a positive mean.
    return -mean * log(uniform01());
}

double rStream::erlang(double scale, int shape)
{
    // The negated tests also catch a NaN scale. A refused call takes no draw.
    if (!(shape > 0) || !(scale > 0)) {
        reportBroken("erlang", !(shape > 0) ? "shape>0" : "scale>0", "returning 0");
        return 0;
    }
    double u = 1.0;
    for (int i = 0; i < shape; i++)
        u *= uniform01();
    // One logarithm of the product equals the sum of shape exponential draws, so the mean is scale
    // * shape.
    return -scale * log(u);
}

double rStream::hyperexponential(double mean, double cv)
{
    double u1 = uniform01();
    double u2 = uniform01();
    double z = cv * cv;
    // cv must be at least 1, or the root's argument is negative and the result NaN. At cv = 1, p
    // is 0.5 and m is 2 * mean, which leaves a plain exponential.
    double p = 0.5 * (1 - sqrt((z - 1) / (z + 1)));
    double m = u1 > p ? mean / (1 - p) : mean / p;
    return m * (-0.5) * log(u2);
}

double rStream::normal(double mean, double sd)
{
    double x;
    for (;;) {
        double u1 = uniform01();
        double u2 = uniform01();
        x = -log(u1);
        // Keeps an exponential x with probability exp(-(x - 1)^2 / 2), which shapes it into the
        // positive half of a normal; u3 then picks the side. The number of draws varies with the
        // rejections.
        if (!(u2 > exp(-0.5 * (x - 1) * (x - 1)))) break;
    }
    double u3 = uniform01();
    return u3 > 0.5 ? mean + sd * x : mean - sd * x;
}

double rStream::pareto(double a)
{
    if (!(a > 0.0)) {
        reportBroken("pareto", "a>0.0", "returning 1");
        return 1.0;
    }
    // Equals u to the power -1/a: u = 0.25 and a = 2 give 2. The smallest result is 1.
    return 1 / exp(log(uniform01()) / a);
}

int rStream::geometric(double p)
{
    double u = uniform01();
    // Counts trials up to the first success: p = 0.5 and u = 0.2 give 2.32, rounded up to 3. A
    // uniform of exactly 1 gives 0.
    return toIntSaturated(ceil(log(u) / log(1 - p)));
}

double rStream::pdfrand(int n, double *x, double *cpdf)
{
    // Drawn before the checks, so a refused call still advances the stream by one.
    double r1 = uniform01();
    if (!x || !cpdf) {
        reportBroken("pdfrand", !x ? "x != __null" : "cpdf != __null", "returning 0");
        return 0;
    }
    if (!(n > 1)) {
        reportBroken("pdfrand", "n > 1", n == 1 ? "returning x[0]" : "returning 0");
        return n == 1 ? x[0] : 0;
    }
    if (!(r1 >= cpdf[0])) {
        reportBroken("pdfrand", "r1 >= cpdf[0]", "returning x[0]");
        return x[0];
    }
    int i = 0;
    // Finds the first step above r1. With x = {1, 3, 5} and cpdf = {0, 0.5, 1}, r1 = 0.6 stops at
    // i = 2, and a second draw of 0.25 returns 3.5. An r1 of 1.0 passes the last step and ends at
    // x[n-1].
    while (i < n && !(r1 < cpdf[i]))
        i++;
    if (!(i < n)) {
        reportBroken("pdfrand", "i < n", "returning x[n-1]");
        return x[n - 1];
    }
    // i > 0 holds here: r1 >= cpdf[0].
    double width = x[i] - x[i - 1];
    return uniform01() * width + x[i - 1];
}

// Returns the number of faults, 0 for a usable table, and prints each. The last cpdf value is
// compared exactly, so 0.9999 counts as a fault.
int rStream::pdfvalidate(int n, double *x, double *cpdf)
{
    int faults = 0;
    for (int i = 1; i < n; i++) {
        if (x[i - 1] > x[i]) {
            fprintf(stderr, "rStream::pdfvalidate: x is not non-decreasing: x[%d]=%10g x[%d]=%10g\n", i - 1,
                    x[i - 1], i, x[i]);
            faults++;
        }
        if (cpdf[i - 1] > cpdf[i]) {
            fprintf(stderr, "rStream::pdfvalidate: cpdf is not non-decreasing: cpdf[%d]=%10g cpdf[%d]=%10g\n",
                    i - 1, cpdf[i - 1], i, cpdf[i]);
            faults++;
        }
    }
    if (n > 0 && !(cpdf[n - 1] == 1.0)) {
        fprintf(stderr, "rStream::pdfvalidate: cpdf[%d] must be 1.0; cpdf[%d]=%20g\n", n - 1, n - 1,
                cpdf[n - 1]);
        faults++;
    }
    return faults;
}

int64_t rStream::cksum()
{
    uint64_t sum = 0;
    // Sums whole 8-byte words with wraparound: 32 of them for 256 bytes. It covers only rs_buffer,
    // so draws from a table set elsewhere do not show.
    for (int i = 0; i < rs_size / 8; i++) {
        uint64_t w;
        memcpy(&w, rs_buffer + 8 * i, sizeof w);
        sum += w;
    }
    return (int64_t)sum;
}
