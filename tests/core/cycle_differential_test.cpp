// CYCLE against SIMPLE, register by register and in memory: random blocks of integer, carrying
// and overflow, CR and XER, branch, load/store (with update, indexed, byte-reversed, multiple and
// string forms), floating-point (with converts feeding stores) and vector forms run from a random
// architected state, once by the machine in SIMPLE mode and once by the core model; the
// GPRs, CR, XER, LR, CTR, VSRs, FPSCR, VSCR, the data window and the instruction count must
// agree. In 64- and 32-bit mode, in both byte orders. A fixed seed runs here; the environment
// variable QUARN_CYCLE_SWEEP=N runs N more seeds from 1000, or from QUARN_CYCLE_SWEEP_FIRST (a sweep,
// reported, not part of the suite).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/random_operands.h"
#include "core/core_pipeline.h"
#include "core/lsu.h"
#include "core_rig.h"
#include "decode/decoder.h"
#include "exec/cpu_config.h"
#include "processor/run/modes.h"
#include "processor/run/run_control.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "runtime/stop.h"

namespace
{

constexpr uint64_t CODE = 0x1000;
constexpr uint64_t DATA = 0x10000, DATA_BYTES = 0x8000;
// Base registers of the memory forms (never targets of other forms) and the index register.
constexpr uint32_t BASE_A = 30, BASE_B = 31, INDEX = 29;
constexpr uint32_t TARGETS = 29; // ordinary targets and sources: r0 .. r28

uint32_t x_form(uint32_t op, uint32_t rt, uint32_t ra, uint32_t rb, uint32_t xo, uint32_t rc = 0)
{
    return op << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
}
uint32_t xo_form(uint32_t rt, uint32_t ra, uint32_t rb, uint32_t oe, uint32_t xo, uint32_t rc)
{
    return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | oe << 10 | xo << 1 | rc;
}
uint32_t d_form(uint32_t op, uint32_t rt, uint32_t ra, uint32_t d)
{
    return op << 26 | rt << 21 | ra << 16 | (d & 0xFFFF);
}
uint32_t spr_move(uint32_t xo, uint32_t rt, uint32_t spr)
{
    return 31u << 26 | rt << 21 | (spr & 31) << 16 | (spr >> 5) << 11 | xo << 1;
}

struct Block {
    std::vector<uint32_t> words;
};

// The generator of one block: each form appends its words.
class Generator
{
  public:
    Generator(std::mt19937_64 &random, bool le) : r(random), le_(le) {}

    uint32_t reg() { return (uint32_t)(r() % TARGETS); }
    uint32_t base() { return r() % 2 ? BASE_A : BASE_B; }
    uint32_t bits(int n) { return (uint32_t)(r() & ((1ull << n) - 1)); }
    // A displacement within +-256 bytes, aligned to `align`.
    int32_t disp(int align) { return ((int32_t)(r() % 512) - 256) & ~(align - 1); }

    void integer(std::vector<uint32_t> &w)
    {
        static const uint32_t arith[] = {266, 10, 138, 234, 202, 40, 8, 136, 232, 200, 104, 235, 233, 491,
                                         459, 489, 457, 427, 395, 425, 393};
        static const uint32_t no_oe[] = {75, 11, 73, 9};
        static const uint32_t logical[] = {28, 60, 444, 412, 316, 476, 124, 284, 24, 536, 792, 27, 539, 794};
        static const uint32_t unary[] = {26, 58, 954, 922, 986, 122, 378, 506};
        switch (r() % 12) {
        case 0:
        case 1:
        case 2: {
            const uint32_t xo = arith[r() % std::size(arith)];
            // addme, addze, subfme, subfze and neg take no RB.
            const bool one = xo == 234 || xo == 202 || xo == 232 || xo == 200 || xo == 104;
            w.push_back(xo_form(reg(), reg(), one ? 0 : reg(), bits(1), xo, bits(1)));
            return;
        }
        case 3:
            w.push_back(xo_form(reg(), reg(), reg(), 0, no_oe[r() % std::size(no_oe)], bits(1)));
            return;
        case 4: {
            static const uint32_t ops[] = {14, 15, 12, 13, 8, 7};
            const uint32_t op = ops[r() % std::size(ops)];
            w.push_back(d_form(op, reg(), reg(), (uint32_t)r()));
            return;
        }
        case 5: {
            static const uint32_t ops[] = {24, 25, 26, 27, 28, 29};
            w.push_back(d_form(ops[r() % std::size(ops)], reg(), reg(), (uint32_t)r()));
            return;
        }
        case 6:
            w.push_back(x_form(31, reg(), reg(), reg(), logical[r() % std::size(logical)], bits(1)));
            return;
        case 7: {
            const uint32_t xo = unary[r() % std::size(unary)];
            w.push_back(x_form(31, reg(), reg(), 0, xo, (xo == 122 || xo == 378 || xo == 506) ? 0 : bits(1)));
            return;
        }
        case 8: // srawi, sradi
            if (r() % 2)
                w.push_back(x_form(31, reg(), reg(), bits(5), 824, bits(1)));
            else
                w.push_back(31u << 26 | reg() << 21 | reg() << 16 | bits(5) << 11 | 413u << 2 | bits(1) << 1 | bits(1));
            return;
        case 9: // rlwinm, rlwnm, rlwimi
        {
            static const uint32_t ops[] = {21, 23, 20};
            w.push_back(ops[r() % 3] << 26 | reg() << 21 | reg() << 16 | bits(15) << 1 | bits(1));
            return;
        }
        case 10: // rldicl, rldicr, rldic, rldimi, rldcl, rldcr
            if (r() % 3)
                w.push_back(30u << 26 | reg() << 21 | reg() << 16 | bits(5) << 11 | bits(6) << 5 | bits(2) << 2 |
                            bits(1) << 1 | bits(1));
            else
                w.push_back(30u << 26 | reg() << 21 | reg() << 16 | reg() << 11 | bits(6) << 5 | (8u + bits(1)) << 1 |
                            bits(1));
            return;
        default: // compares into any field, isel
            switch (r() % 5) {
            case 0:
                w.push_back(x_form(31, bits(3) << 2 | bits(1), reg(), reg(), 0));
                return;
            case 1:
                w.push_back(x_form(31, bits(3) << 2 | bits(1), reg(), reg(), 32));
                return;
            case 2:
                w.push_back(d_form(11, bits(3) << 2 | bits(1), reg(), (uint32_t)r()));
                return;
            case 3:
                w.push_back(d_form(10, bits(3) << 2 | bits(1), reg(), (uint32_t)r()));
                return;
            default:
                w.push_back(31u << 26 | reg() << 21 | reg() << 16 | reg() << 11 | bits(5) << 6 | 15u << 1);
                return;
            }
        }
    }

    void moves(std::vector<uint32_t> &w)
    {
        switch (r() % 11) {
        case 0:
            w.push_back(spr_move(467, reg(), 1)); // mtxer
            return;
        case 1:
            w.push_back(spr_move(339, reg(), 1)); // mfxer
            return;
        case 2:
            w.push_back(x_form(31, reg(), 0, 0, 19)); // mfcr
            return;
        case 3:
            w.push_back(31u << 26 | reg() << 21 | bits(8) << 12 | 144u << 1); // mtcrf
            return;
        case 4:
            w.push_back(31u << 26 | reg() << 21 | 1u << 20 | (1u << bits(3)) << 12 | 144u << 1); // mtocrf
            return;
        case 5:
            w.push_back(31u << 26 | reg() << 21 | 1u << 20 | (1u << bits(3)) << 12 | 19u << 1); // mfocrf
            return;
        case 6: { // CR logical operations, mcrf
            static const uint32_t xo[] = {257, 129, 289, 225, 33, 449, 417, 193};
            if (r() % 4)
                w.push_back(x_form(19, bits(5), bits(5), bits(5), xo[r() % 8]));
            else
                w.push_back(x_form(19, bits(3) << 2, bits(3) << 2, 0, 0));
            return;
        }
        case 7:
            w.push_back(spr_move(r() % 2 ? 467 : 339, reg(), r() % 2 ? 8 : 9)); // mt/mf LR, CTR
            return;
        case 8: // an overflow, then a record form that copies SO
            w.push_back(xo_form(reg(), reg(), reg(), 1, r() % 2 ? 266 : 235, 0));
            w.push_back(xo_form(reg(), reg(), reg(), 0, 266, 1));
            return;
        case 9: // mtxer then a carry or string count reader straight behind it
            w.push_back(spr_move(467, reg(), 1));
            w.push_back(xo_form(reg(), reg(), reg(), bits(1), r() % 2 ? 138 : 136, bits(1)));
            return;
        default: // mfspr 1 / mtspr 1 after a carry
            w.push_back(d_form(12, reg(), reg(), (uint32_t)r()));
            w.push_back(spr_move(339, reg(), 1));
            return;
        }
    }

    // A forward conditional branch over one or two words of the block.
    void branch(std::vector<uint32_t> &w)
    {
        static const uint32_t bo[] = {4, 12, 20, 16, 18, 0, 2, 8, 10, 5, 13};
        const uint32_t skip = 8 + 4 * (uint32_t)(r() % 2);
        w.push_back(16u << 26 | bo[r() % std::size(bo)] << 21 | bits(5) << 16 | skip | (r() % 4 == 0 ? 1 : 0));
    }

    void memory(std::vector<uint32_t> &w)
    {
        // Loads and stores: D forms (op, size), X forms (xo, size); update forms use a base as RA.
        static const uint32_t d_load[][2] = {{34, 1}, {40, 2}, {42, 2}, {32, 4}};
        static const uint32_t d_store[][2] = {{38, 1}, {44, 2}, {36, 4}};
        static const uint32_t x_ops[][2] = {{87, 1},  {279, 2}, {343, 2}, {23, 4},  {341, 4}, {21, 8},
                                            {534, 4}, {790, 2}, {532, 8}, {215, 1}, {407, 2}, {151, 4},
                                            {149, 8}, {662, 4}, {918, 2}, {660, 8}, {119, 1}, {311, 2},
                                            {55, 4},  {53, 8},  {247, 1}, {439, 2}, {183, 4}, {181, 8}};
        uint32_t rt = reg();
        const uint32_t ra = base();
        switch (r() % 6) {
        case 0: {
            const auto &f = d_load[r() % std::size(d_load)];
            w.push_back(d_form(f[0] + (uint32_t)(r() % 2), rt, ra, (uint32_t)disp(r() % 3 ? (int)f[1] : 1)));
            return;
        }
        case 1: {
            const auto &f = d_store[r() % std::size(d_store)];
            w.push_back(d_form(f[0] + (uint32_t)(r() % 2), rt, ra, (uint32_t)disp(r() % 3 ? (int)f[1] : 1)));
            return;
        }
        case 2: // ld, ldu, lwa; std, stdu
            if (r() % 2)
                w.push_back(d_form(58, rt, ra, (uint32_t)disp(4) | (uint32_t)(r() % 3)));
            else
                w.push_back(d_form(62, rt, ra, (uint32_t)disp(4) | (uint32_t)(r() % 2)));
            return;
        case 3:
        case 4: {
            const auto &f = x_ops[r() % std::size(x_ops)];
            w.push_back(x_form(31, rt, ra, INDEX, f[0]));
            return;
        }
        default:
            if (le_) { // the multiple and string forms are big-endian only
                w.push_back(d_form(32, rt, ra, (uint32_t)disp(4)));
                return;
            }
            switch (r() % 5) {
            case 0: // lmw, stmw of r24 .. r28
                w.push_back(d_form(46 + (uint32_t)(r() % 2), 24 + (uint32_t)(r() % 5), ra, (uint32_t)disp(4)));
                return;
            case 1: // lswi, stswi: up to 16 bytes into r3 .. r6 upward
                w.push_back(x_form(31, 3 + (uint32_t)(r() % 20), ra, 1 + (uint32_t)(r() % 16), r() % 2 ? 597 : 725));
                return;
            default: { // a byte count into XER, then lswx or stswx
                const uint32_t count = reg();
                w.push_back(d_form(14, count, 0, (uint32_t)(r() % 17))); // li count,n
                w.push_back(spr_move(467, count, 1));
                w.push_back(x_form(31, 3 + (uint32_t)(r() % 20), ra, INDEX, r() % 2 ? 533 : 661));
                return;
            }
            }
        }
    }

    void floating(std::vector<uint32_t> &w)
    {
        auto f = [&] { return (uint32_t)(r() % 32); };
        static const uint32_t a_ops[] = {21, 20, 18, 25, 29, 28, 31, 30, 23};
        static const uint32_t x_ops[] = {14, 15, 814, 815, 846, 12, 72, 40, 264, 136, 142, 143, 942, 943, 974};
        switch (r() % 7) {
        case 0:
        case 1: {
            const uint32_t xo = a_ops[r() % std::size(a_ops)];
            const uint32_t c = xo == 25 || xo >= 28 || xo == 23 ? f() : 0;
            const uint32_t b = xo == 25 ? 0 : f();
            w.push_back((r() % 4 ? 63u : 59u) << 26 | f() << 21 | f() << 16 | b << 11 | c << 6 | xo << 1 | bits(1));
            return;
        }
        case 2:
            w.push_back(x_form(63, f(), 0, f(), x_ops[r() % std::size(x_ops)], bits(1)));
            return;
        case 3: // a convert to integer straight into a store of its result
        {
            static const uint32_t conv[] = {814, 815, 14, 15, 942, 943};
            const uint32_t t = f();
            w.push_back(x_form(63, t, 0, r() % 2 ? t : f(), conv[r() % std::size(conv)]));
            if (r() % 2)
                w.push_back(d_form(54, t, base(), (uint32_t)disp(8)));
            else
                w.push_back(x_form(31, t, base(), INDEX, 983)); // stfiwx
            return;
        }
        case 4: // FP loads and stores
        {
            static const uint32_t ops[][2] = {{50, 8}, {48, 4}, {54, 8}, {52, 4}};
            const auto &o = ops[r() % 4];
            w.push_back(d_form(o[0] + (uint32_t)(r() % 2), f(), base(), (uint32_t)disp((int)o[1])));
            return;
        }
        case 5: // compares, mffs, mtfsfi into the rounding field
            switch (r() % 3) {
            case 0:
                w.push_back(x_form(63, bits(3) << 2, f(), f(), r() % 2 ? 0 : 32));
                return;
            case 1:
                w.push_back(x_form(63, f(), 0, 0, 583, bits(1)));
                return;
            default:
                w.push_back(63u << 26 | 7u << 23 | bits(2) << 12 | 134u << 1);
                return;
            }
        default: // fsel, fmr.
            w.push_back(63u << 26 | f() << 21 | f() << 16 | f() << 11 | f() << 6 | 23u << 1 | bits(1));
            return;
        }
    }

    void vector(std::vector<uint32_t> &w)
    {
        auto v = [&] { return (uint32_t)(r() % 32); };
        auto vs = [&] { return (uint32_t)(r() % 64); };
        static const uint32_t vx[] = {0, 128, 1028, 1156, 1220, 1284, 64, 192, 1024, 896, 970, 906, 138, 10, 74};
        switch (r() % 8) {
        case 0:
        case 1:
            w.push_back(4u << 26 | v() << 21 | v() << 16 | v() << 11 | vx[r() % std::size(vx)]);
            return;
        case 2: // vperm, vsldoi, vspltw, vcmpequw.
            switch (r() % 4) {
            case 0:
                w.push_back(4u << 26 | v() << 21 | v() << 16 | v() << 11 | v() << 6 | 43);
                return;
            case 1:
                w.push_back(4u << 26 | v() << 21 | v() << 16 | v() << 11 | bits(4) << 6 | 44);
                return;
            case 2:
                w.push_back(4u << 26 | v() << 21 | bits(2) << 16 | v() << 11 | 652);
                return;
            default:
                w.push_back(4u << 26 | v() << 21 | v() << 16 | v() << 11 | 1u << 10 | 134);
                return;
            }
        case 3: { // xvadddp, xvmuldp, xxlor, xxlxor, xxpermdi, xvcvdpsxds, xvcvspsxws, xscvdpsxws
            static const uint32_t xx3[] = {96, 112, 146, 154, 10, 34};
            static const uint32_t xx2[] = {472, 152, 88, 216, 200};
            const uint32_t t = vs(), a = vs(), b = vs();
            auto split = [](uint32_t n, int field, int bit) { return (n & 31) << field | (n >> 5) << bit; };
            if (r() % 2)
                w.push_back(60u << 26 | split(t, 21, 0) | split(a, 16, 2) | split(b, 11, 1) |
                            xx3[r() % std::size(xx3)] << 3 | (r() % 2 ? 0u : 0x300u));
            else
                w.push_back(60u << 26 | split(t, 21, 0) | split(b, 11, 1) | xx2[r() % std::size(xx2)] << 2);
            return;
        }
        case 4: // vctsxs, vctuxs, vcfsx
        {
            static const uint32_t ops[] = {970, 906, 842};
            w.push_back(4u << 26 | v() << 21 | bits(5) << 16 | v() << 11 | ops[r() % 3]);
            return;
        }
        case 5: // lvx, stvx
            w.push_back(x_form(31, v(), base(), INDEX, r() % 2 ? 103 : 231));
            return;
        default: // lxvd2x, stxvd2x, lxvw4x, stxvw4x
        {
            static const uint32_t ops[] = {844, 972, 780, 908};
            const uint32_t t = vs();
            w.push_back(31u << 26 | (t & 31) << 21 | base() << 16 | INDEX << 11 | ops[r() % 4] << 1 | (t >> 5));
            return;
        }
        }
    }

    std::vector<uint32_t> block(int length)
    {
        std::vector<uint32_t> w;
        while ((int)w.size() < length) {
            switch (r() % 10) {
            case 0:
            case 1:
            case 2:
                integer(w);
                break;
            case 3:
                moves(w);
                break;
            case 4:
                branch(w);
                break;
            case 5:
            case 6:
                memory(w);
                break;
            case 7:
            case 8:
                floating(w);
                break;
            default:
                vector(w);
                break;
            }
        }
        w.push_back(0x48000000); // b .
        return w;
    }

  private:
    std::mt19937_64 &r;
    bool le_;
};

uint64_t fp_operand(std::mt19937_64 &random)
{
    static const uint64_t edges[] = {0,
                                     0x8000000000000000ull,
                                     0x7FF0000000000000ull,
                                     0xFFF0000000000000ull,
                                     0x7FF8000000000000ull,
                                     0x0000000000000001ull,
                                     0x3FF0000000000000ull,
                                     0x43E0000000000000ull,
                                     0xC3E0000000000001ull,
                                     0x41E0000000000000ull,
                                     0x7FEFFFFFFFFFFFFFull};
    switch (random() % 4) {
    case 0:
        return edges[random() % std::size(edges)];
    case 1:
        return random();
    default: // ordinary values from about 2^-16 to 2^40, some integral
        return (random() & 0x800FFFFFFFFFFFFFull) | ((0x3EFull + random() % 56) << 52);
    }
}

struct State {
    uint64_t gpr[32];
    uint64_t cr, xer, lr, ctr, fpscr, vscr;
    uint64_t vsr[64][2];
    std::vector<uint8_t> data;
    uint64_t instructions;
};

std::string hex(uint64_t v)
{
    char text[24];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)v);
    return text;
}

State random_state(std::mt19937_64 &random, bool sf)
{
    State s{};
    for (uint64_t &g : s.gpr)
        g = random_operand(random);
    s.gpr[BASE_A] = DATA + 0x2000 + 8 * (random() % 64);
    s.gpr[BASE_B] = DATA + 0x5000 + 8 * (random() % 64);
    s.gpr[INDEX] = 8 * (random() % 32) + (random() % 4 == 0 ? random() % 8 : 0);
    if (!sf && random() % 2) { // high halves that 32-bit mode ignores in addresses
        s.gpr[BASE_A] |= random() << 32;
        s.gpr[INDEX] |= random() << 32;
    }
    s.cr = (uint32_t)random();
    // SO, OV, CA, OC and a byte count.
    s.xer = (random() & 0xF0000000ull) | (random() % 32);
    s.lr = random_operand(random);
    s.ctr = random() % 4 == 0 ? 1 : random_operand(random);
    // Exception bits (their summaries consistent), every enable off, a rounding mode.
    s.fpscr = (random() & 0x1FF80700ull) | (random() & 3);
    if (s.fpscr & 0x01F80700ull) s.fpscr |= 0x20000000ull;
    if (s.fpscr & 0x1FF80700ull) s.fpscr |= 0x80000000ull;
    s.vscr = random() % 2 ? 0x10000 : 0;
    for (auto &v : s.vsr) {
        v[0] = fp_operand(random);
        v[1] = random() % 2 ? fp_operand(random) : random();
    }
    s.data.resize(DATA_BYTES);
    for (size_t i = 0; i < DATA_BYTES; i += 8) {
        const uint64_t v = random() % 2 ? fp_operand(random) : random_operand(random);
        for (int b = 0; b < 8; b++)
            s.data[i + (size_t)b] = (uint8_t)(v >> (56 - 8 * b));
    }
    return s;
}

void load_state(ThreadState *t, const State &s, uint64_t msr)
{
    for (int i = 0; i < 32; i++)
        t->GPR[i].value = s.gpr[i];
    t->CR.value = (uint32_t)s.cr;
    t->XER.value = s.xer & Register_Entry_Mask(t->XER.rfe);
    t->LR.value = s.lr;
    t->CTR.value = s.ctr;
    t->FPSCR.value = s.fpscr;
    t->VSCR.value = (uint32_t)s.vscr;
    for (int i = 0; i < 64; i++)
        t->VSR[i].value[0] = s.vsr[i][1], t->VSR[i].value[1] = s.vsr[i][0];
    t->MSR.value = (t->MSR.value & ~(MSR_SF | MSR_LE)) | msr;
    MMU_memory_write(t, DATA, DATA_BYTES, s.data.data());
}

State capture(ThreadState *t, uint64_t instructions)
{
    State s{};
    for (int i = 0; i < 32; i++)
        s.gpr[i] = t->GPR[i].value;
    s.cr = t->CR.value;
    s.xer = t->XER.value;
    s.lr = t->LR.value;
    s.ctr = t->CTR.value;
    s.fpscr = t->FPSCR.value;
    s.vscr = t->VSCR.value;
    for (int i = 0; i < 64; i++)
        s.vsr[i][0] = t->VSR[i].value[1], s.vsr[i][1] = t->VSR[i].value[0];
    s.data.resize(DATA_BYTES);
    MMU_memory_read(t, DATA, DATA_BYTES, s.data.data());
    s.instructions = instructions;
    return s;
}

// The first difference between the two states, or "".
std::string difference(const State &want, const State &got)
{
    auto one = [](const char *name, uint64_t a, uint64_t b) {
        return std::string(name) + " " + hex(a) + " in SIMPLE, " + hex(b) + " in CYCLE";
    };
    if (want.instructions != got.instructions)
        return one("instruction count", want.instructions, got.instructions);
    for (int i = 0; i < 32; i++)
        if (want.gpr[i] != got.gpr[i]) return one(("GPR" + std::to_string(i)).c_str(), want.gpr[i], got.gpr[i]);
    if (want.cr != got.cr) return one("CR", want.cr, got.cr);
    if (want.xer != got.xer) return one("XER", want.xer, got.xer);
    if (want.lr != got.lr) return one("LR", want.lr, got.lr);
    if (want.ctr != got.ctr) return one("CTR", want.ctr, got.ctr);
    for (int i = 0; i < 64; i++)
        for (int k = 0; k < 2; k++)
            if (want.vsr[i][k] != got.vsr[i][k])
                return one(("VSR" + std::to_string(i) + " doubleword " + std::to_string(k)).c_str(),
                           want.vsr[i][k], got.vsr[i][k]);
    if (want.fpscr != got.fpscr) return one("FPSCR", want.fpscr, got.fpscr);
    if (want.vscr != got.vscr) return one("VSCR", want.vscr, got.vscr);
    for (size_t k = 0; k < want.data.size(); k++)
        if (want.data[k] != got.data[k])
            return one(("data byte +0x" + hex(k).substr(12)).c_str(), want.data[k], got.data[k]);
    return "";
}

struct Setting {
    const char *name;
    uint64_t msr; // SF and LE
};
constexpr uint64_t MSR_UNITS = MSR_FP | MSR_VSX | MSR_VMX;

// SIMPLE's run of the block: the one-instruction interpreter from the state until the branch to
// itself (at most `limit` instructions).
// A rig whose thread holds the state, with the block at CODE in the byte order of the MSR.
void prepare(CoreRig &rig, const std::vector<uint32_t> &words, const State &from, uint64_t msr)
{
    ThreadState *t = rig.t->thread;
    t->MSR.value |= MSR_UNITS;
    load_state(t, from, msr);
    std::vector<uint32_t> image(words);
    if (msr & MSR_LE)
        for (uint32_t &w : image)
            w = __builtin_bswap32(w);
    rig.write(CODE, image);
    t->PC.value = CODE;
}

// SIMPLE's run of the block: the machine in SIMPLE mode, one instruction at a time from the state
// until the branch to itself (at most four times the block's words).
State run_simple(const std::vector<uint32_t> &words, const State &from, uint64_t msr)
{
    CoreRig f;
    prepare(f, words, from, msr);
    ThreadState *t = f.t->thread;
    const uint64_t end = CODE + 4 * (words.size() - 1);
    f.m.machine->mode = MODE_SIMPLE;
    uint64_t n = 0;
    while (t->PC.value != end && n < 4 * words.size()) {
        StopAfterThreadInstructions(t, 1);
        CPU_ConfigOn(t->processor, "test");
        Start_The_Simulation();
        how_to_run(f.m.machine);
        n++;
    }
    Start_The_Simulation();
    return capture(t, n);
}

// CYCLE's run: the core model, its instruction table cracked as on entering CYCLE mode, until the
// thread has completed the instructions SIMPLE ran; then the committed stores drain.
State run_cycle(const std::vector<uint32_t> &words, const State &from, uint64_t msr, uint64_t instructions)
{
    CoreRig r;
    CycleCore_adjust_ii_iops(r.core, 1);
    prepare(r, words, from, msr);
    ThreadState *t = r.t->thread;
    const uint64_t start = t->Instruction_Number;
    t->stop_after_instructions = start + instructions;
    run_cycles(r, 2000 + 400 * instructions);
    const uint64_t committed = t->Instruction_Number - start;
    t->stop_after_instructions = ~0ull;
    r.run(300);
    State s = capture(t, committed);
    CycleCore_adjust_ii_iops(r.core, 0);
    return s;
}

std::string listing(const std::vector<uint32_t> &words)
{
    std::string text;
    for (uint32_t w : words)
        text += " " + hex(w).substr(8);
    return text;
}

// Runs `blocks` random blocks of each setting from the seed; the failures found (at most one per
// setting is reported in full).
int compare_blocks(uint64_t seed, int blocks)
{
    static const Setting settings[] = {{"64-bit big-endian", MSR_SF},
                                       {"32-bit big-endian", 0},
                                       {"64-bit little-endian", MSR_SF | MSR_LE},
                                       {"32-bit little-endian", MSR_LE}};
    int failures = 0;
    for (const Setting &setting : settings) {
        std::mt19937_64 random(seed * 4 + (uint64_t)(&setting - settings));
        Generator g(random, (setting.msr & MSR_LE) != 0);
        for (int b = 0; b < blocks; b++) {
            const std::vector<uint32_t> words = g.block(6 + (int)(random() % 20));
            const State from = random_state(random, (setting.msr & MSR_SF) != 0);
            const State want = run_simple(words, from, setting.msr);
            if (want.instructions >= 4 * words.size()) continue; // left the block (an interrupt)
            const State got = run_cycle(words, from, setting.msr, want.instructions);
            const std::string d = difference(want, got);
            if (d.empty()) continue;
            if (failures++ < 4)
                ADD_FAILURE() << setting.name << ", seed " << seed << ", block " << b << ": " << d << "\n  words"
                              << listing(words);
        }
    }
    return failures;
}

TEST(CycleAgainstSimple, RandomBlocksAgreeRegisterByRegisterAndInMemory)
{
    EXPECT_EQ(compare_blocks(1, 60), 0);
}

// Stores that keep the store queue busy (std r5 to r31's area), then the argument block of a
// firmware call at r30 (token 1009 read-pci-config, 2 arguments, 2 results), the call with r3 = r30,
// and its status and first result loaded back.
std::vector<uint32_t> firmware_call_block()
{
    std::vector<uint32_t> w;
    for (uint32_t k = 0; k < 32; k++)
        w.push_back(d_form(62, 5, BASE_B, 8 * k));
    w.insert(w.end(), {0x38A003F1, 0x90BE0000, 0x38A00002, 0x90BE0004, 0x90BE0008, 0x7FC3F378, 0x7C0007CA,
                       0x80DE0014, 0x80FE0018, 0x48000000});
    return w;
}

// Blocks that once differed, from a fixed random state: an mtxer read at once by an adde (the
// XER parts renamed and delivered together), mtxer/mfxer round trips with the count and the
// nibble carries, and a vector store whose data half opens the next dispatch group, hit by two
// younger loads (the store-hit-load flush must not split the store from its data half), and a
// firmware call whose argument block was stored just before it (the call reads it once the stores
// have reached memory, and writes its results there).
TEST(CycleAgainstSimple, BlocksThatOnceDiffered)
{
    const struct {
        const char *name;
        uint64_t msr;
        std::vector<uint32_t> words;
        uint64_t r29 = 0, r30 = 0; // the index and base registers, when not drawn
        std::vector<std::pair<uint32_t, uint64_t>> gprs = {}; // further registers set
        uint64_t ctr = 0;                                     // CTR, when not drawn
        uint32_t skipped = 0;                                 // instructions a taken branch skips
        uint64_t xer = 0;                                     // XER, when not drawn
    } blocks[] = {
        {"mtxer then adde", MSR_SF, {0x7dc103a6, 0x7c47e114, 0x7de103a6, 0x60000000, 0x48000000}},
        {"mtxer, mfxer", MSR_SF, {0x38000005, 0x7c0103a6, 0x7c6102a6, 0x7c4103a6, 0x7c8102a6, 0x48000000}},
        {"store-hit-load across a group", MSR_SF,
         {0x8ede0040, 0x60000000, 0x60000000, 0x7e3ee9ce, 0x7f9ee82e, 0x60000000, 0x7dfee8ce, 0x48000000}},
        {"store-hit-load across a group, 32-bit little-endian", MSR_LE,
         {0x8ede004e, 0x7c5fef18, 0x7ea6e030, 0x7e3ee9ce, 0x7f9ee82e, 0x324b720e, 0x7dfee8ce, 0x48000000}},
        // sthux then lbzux of the same address, formed from registers whose high words differ.
        {"forwarding in 32-bit mode", MSR_LE,
         {0x7dbeeb6e, 0x7f53b7d6, 0x7eaa0734, 0x7d59a671, 0x991fff73, 0x7cd80026, 0x7e1ee8ee, 0x7d4103a6, 0x7c5bd511,
          0x48000000},
         0x5bc2b59900000000ull, 0xadd4158300012190ull},
        {"firmware call on a block just stored", MSR_SF, firmware_call_block()},
        // addic, mfxer, addco. and subfc write CA in turn; a bdz predicted not taken but taken
        // (CTR 1) skips an mtxer that renamed every XER part at once, and the adde after it must
        // read subfc's CA, not an older one.
        {"an mtxer on the wrong path between carries, 32-bit little-endian",
         MSR_LE,
         {0x3035232c, 0x7ee102a6, 0x7f371c15, 0xfd20565e, 0x7e1ac010, 0x42420008, 0x7d8103a6, 0x7f8fd914, 0x48000000},
         0,
         0,
         {{3, 0x224d18c6}, {12, 0xfffffffff24252fdull}, {15, 0xbeb772f}, {21, 0xe727f16bda4d0f4full},
          {24, ~0ull}, {26, 0}, {27, 0x5ad7509c1e3625ccull}},
         1,
         1,
         0xf000000f},
        // A doubleword store at -4 wraps around the address space to bytes 0 .. 3, which the
        // younger load reads: the overlap test must see the wrap.
        {"a store that wraps around to a younger load",
         MSR_SF,
         {0xf93ffffc, 0x7f1ee82e, 0x48000000},
         0,
         0,
         {{9, 0x30}, {24, ~0ull}, {29, 0}, {30, 0}, {31, 0}}},
    };
    for (const auto &b : blocks) {
        SCOPED_TRACE(b.name);
        std::mt19937_64 random(5);
        State from = random_state(random, (b.msr & MSR_SF) != 0);
        if (b.r30) from.gpr[INDEX] = b.r29, from.gpr[BASE_A] = b.r30;
        for (const auto &[r, v] : b.gprs)
            from.gpr[r] = v;
        if (b.ctr) from.ctr = b.ctr;
        if (b.xer) from.xer = b.xer;
        const State want = run_simple(b.words, from, b.msr);
        ASSERT_EQ(want.instructions, b.words.size() - 1 - b.skipped);
        EXPECT_EQ(difference(want, run_cycle(b.words, from, b.msr, want.instructions)), "");
    }
}

// Machines whose core models were built and released before: their records, handed back with
// deferred side effects and addresses of their own, must not make the next machine's SIMPLE
// thread fetch elsewhere than at its address, nor its CYCLE run differ.
TEST(CycleAgainstSimple, AgreeAfterOtherMachinesCoreModelsWereReleased)
{
    for (int threads : {1, 2}) {
        CoreMachine m(threads);
        m.fix();
    }
    // li r0,5; mtxer r0; mfxer r3; addi r4,r3,1
    const std::vector<uint32_t> words = {0x38000005, 0x7c0103a6, 0x7c6102a6, 0x38830001, 0x48000000};
    std::mt19937_64 random(7);
    const State from = random_state(random, true);
    const State want = run_simple(words, from, MSR_SF);
    ASSERT_EQ(want.instructions, 4u);
    EXPECT_EQ(want.gpr[0], 5u);
    EXPECT_EQ(want.gpr[4], want.gpr[3] + 1);
    EXPECT_EQ(difference(want, run_cycle(words, from, MSR_SF, want.instructions)), "");
}

TEST(CycleAgainstSimpleSweep, SeedSweep)
{
    const char *sweep = getenv("QUARN_CYCLE_SWEEP");
    if (!sweep) GTEST_SKIP() << "QUARN_CYCLE_SWEEP=N runs N seeds";
    const int seeds = atoi(sweep);
    const char *first_text = getenv("QUARN_CYCLE_SWEEP_FIRST");
    const uint64_t first = first_text ? strtoull(first_text, nullptr, 0) : 1000;
    int failures = 0;
    for (int s = 0; s < seeds; s++)
        failures += compare_blocks(first + (uint64_t)s, 50);
    printf("seed sweep: seeds %llu to %llu x 4 settings x 50 blocks, %d failing blocks\n", (unsigned long long)first,
           (unsigned long long)(first + seeds - 1), failures);
    EXPECT_EQ(failures, 0);
}

} // namespace
