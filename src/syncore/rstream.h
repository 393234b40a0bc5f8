// rStream: a private random-number stream (additive-feedback generator with its own state table)
// with uniform, integer, address and parametric draws, and a tabulated distribution.
#pragma once

#include <cstdint>

// Declares a generator that carries its own default table and points into it. Construction seeds
// that table, after which random() steps the state and the distributions shape its result.
// initstate and setstate redirect the same pointers to a caller's buffer.
#define MAX_BREAK 256

class rStream
{
  public:
    explicit rStream(int seed);
    rStream();
    // A copy's pointers would still lead into the source object's rs_buffer.
    rStream(const rStream &) = delete;
    rStream &operator=(const rStream &) = delete;

    void setup(int sz, int seed);
    char *initstate(unsigned seed, char *buf, unsigned long n);
    void srandom(unsigned seed);
    char *setstate(const char *buf);

    // One raw draw in [0, 2^31 - 1].
    int32_t random()
    {
        checkMagic();
        if (rs_type == 0) {
            // Type 0 keeps a single word and steps it by multiply and add, modulo 2^31.
            uint32_t v = (rs_state[0] * 1103515245u + 12345u) & 0x7fffffffu;
            rs_state[0] = v;
            return (int32_t)v;
        }
        *rs_front += *rs_rear;
        // Dropping the lowest bit, the weakest of an additive generator, leaves 31 bits, so the
        // result is never negative.
        int32_t result = (int32_t)(*rs_front >> 1);
        // Front and rear wrap separately, which keeps their distance of rs_separation around the
        // table.
        if (++rs_front >= rs_end) rs_front = rs_state;
        if (++rs_rear >= rs_end) rs_rear = rs_state;
        return result;
    }

    int32_t random_int(int32_t low, int32_t hi);
    unsigned long random_addr(unsigned long low, unsigned long hi);
    double uniform01();
    double uniform(double a, double b);
    double exponential(double mean);
    double erlang(double scale, int shape);
    double hyperexponential(double mean, double cv);
    double normal(double mean, double sd);
    double pareto(double a);
    int geometric(double p);
    double pdfrand(int n, double *x, double *cpdf);
    static int pdfvalidate(int n, double *x, double *cpdf);
    int64_t cksum();

    uint64_t rs_magic;
    uint32_t *rs_front;
    uint32_t *rs_rear;
    // Points one word past the start of the buffer; rs_state[-1] holds the packed type and
    // position.
    uint32_t *rs_state;
    int32_t rs_type;
    int32_t rs_degree;
    int32_t rs_separation;
    uint32_t *rs_end;
    alignas(8) char rs_buffer[MAX_BREAK];
    int32_t rs_size;

  private:
    void checkMagic() const
    {
        if (rs_magic != 0x1234567887654321ULL) magicFailed();
    }
    [[noreturn]] static void magicFailed();
    void storePosition();
};
