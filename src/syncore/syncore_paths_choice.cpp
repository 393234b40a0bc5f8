// synCore request streams: the generators' cycles, path choice, locality picks, address
// generation, the path text and the queue appenders.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "syncore/syncore.h"

namespace
{
// Walks a list of probabilities with the running remainder of one draw u; -1 when none holds.
int pickFrom(double u, const double *p, int n)
{
    // With p = {0.2, 0.3} a draw of 0.4 fails the first test, leaves 0.2 and returns 1; a draw of
    // 0.6 returns -1. Callers give -1 a meaning of its own, the share not listed. An entry of 0
    // cannot be picked, since the remainder does not go below 0.
    for (int i = 0; i < n; i++) {
        if (u < p[i]) return i;
        u -= p[i];
    }
    return -1;
}
} // namespace

// Issues one request whenever the gap has run out. The path is chosen first, then an address is
// made and the caches are set up to fit that path, and then the request is queued.
void loadGen::cycle()
{
    // A gap of 3 means three idle calls, with the request issued on the fourth.
    if (gap != 0) {
        gap--;
        return;
    }
    synCore &c = *owner;
    // The gather probability is 0 because it matters for stores alone.
    int path = c.genPath(kind, weightL2, 0.0);
    uint64_t addr = 0;
    c.preloadAddr(rangeStart, rangeEnd, addr, kind, path);
    // Data prefetches and translations share a queue, as do instruction fetches and prefetches;
    // the remaining kinds go to the load queue.
    switch (kind) {
    case TT_DPREFETCH:
    case TT_XLATE:
        c.dpfxlateReq(addr, kind, thread, path);
        break;
    case TT_IFETCH:
    case TT_IPREFETCH:
        c.ifetchReq(addr, kind, thread, path);
        break;
    default:
        c.loadReq(addr, kind, thread, path);
        break;
    }
    nextDelta();
    c.trace(480, "next delta: %d tt=%s", gap, ttype_str(kind));
}

void storeGen::do_store()
{
    synCore &c = *owner;
    // prevAddr 0 doubles as "no store yet", when there is nothing to gather with. TT_DCBZ is kept
    // from gathering as well.
    double g = prevAddr != 0 && kind != TT_DCBZ ? gatherProb : 0.0;
    int path = c.genPath(kind, weightL2, g);
    uint64_t addr = 0;
    // Path 12 is a gather: it reuses the block of the previous store, so no cache line has to be
    // prepared.
    if (path == 12) {
        uint64_t bytes = (uint64_t)c.L2STQbytes;
        // Keeps the block of the previous store and draws a new offset in it. With L2STQbytes 64
        // and prevAddr 0x12345 the result lies in 0x12340 to 0x1237F. The masks need L2STQbytes to
        // be a power of two.
        addr = (prevAddr & ~(bytes - 1)) | (c.rng->random_addr(0, bytes - 1) & (bytes - 1));
    } else {
        c.preloadAddr(rangeStart, rangeEnd, addr, kind, path);
    }
    // Updated after a gather too, so a run of gathers stays in the same block.
    prevAddr = addr;
    c.storeReq(addr, kind, thread, path);
}

void storeGen::cycle()
{
    if (distribution == 5) {
        // The new gap is drawn before the burst test, so a store can go out in the same cycle.
        if (gap == 0) get_next_delta();
        // The gap stands still while the burst lasts. With a burst of 2 and a gap of 3 there are
        // two cycles with a store, then three that count down.
        if (burstLeft > 0) {
            do_store();
            burstLeft--;
        } else if (gap > 0) {
            gap--;
        }
    } else if (distribution == 7) {
        // Here the gap is counted down first and at most one store goes out when it is 0; a new
        // gap is drawn then even if no store was left.
        if (gap != 0) {
            gap--;
        } else {
            if (burstLeft > 0) {
                do_store();
                burstLeft--;
            }
            get_next_delta();
        }
    } else if (gap != 0) {
        gap--;
    } else {
        do_store();
        get_next_delta();
    }
}

const char *synCore::path_str(int path)
{
    // Four rotating buffers let up to four results be used in one print statement; a fifth call
    // overwrites the first. Callers must not keep the pointer.
    static char pbufa[4][80];
    static int bufix = 0;
    char *b = pbufa[bufix];
    bufix = (bufix + 1) % 4;
    static const char *const where[16] = {"",    "",     "",     "",     "",       "L2Mx", "L2Tx", "L2Sx",
                                          "Mem", "L3Mx", "L3Tx", "L3Sx", "Gather", "L4Mx", "L4Tx", "L4Sx"};
    // The low four bits name the source. 0 gives an empty text because castout codes such as 0x10
    // have no source, and 1 to 4 have no meaning here.
    int low = path & 0xF;
    if (low >= 1 && low <= 4)
        snprintf(b, 80, "UNK(0x%x)", path);
    else
        snprintf(b, 80, "%s", where[low]);
    static const struct {
        int bit;
        const char *text;
    } bits[] = {{0x400, " Loc"},  {0x800, " Far"}, {0x1000, " Chip"}, {0x2000, " Node"},
                {0x4000, " Rem"}, {0x10, " coL2"}, {0x20, " reL2"},   {0x40, " coL3"},
                {0x80, " reL3"},  {0x100, " LCO"}, {0x200, " noData"}};
    // The table order is the print order, so 0x1015 reads "L2Mx Chip coL2". The limit leaves room
    // for the terminating zero within the 80 bytes.
    for (auto &e : bits)
        if (path & e.bit) strncat(b, e.text, 79 - strlen(b));
    return b;
}

int synCore::localityPick(int own, int n, double bias)
{
    // Gives the chance of picking own. Bias 0 makes the n choices equally likely, 1 makes own
    // certain, and -1 brings the chance to 0, which callers use to get another chip, core or node.
    double p = bias >= 0 ? 1.0 / n + ((double)(n - 1) / n) * bias : 1.0 / n + bias / n;
    double u = rng->uniform01();
    if (p > u) return own;
    // Stretches the unused part of the draw over the n - 1 others. With n = 4, own = 1, bias -1
    // and u = 0.7, k is 2 and the final step past own returns 3.
    int k = (int)(((u - p) / (1 - p)) * (n - 1));
    // Guards the top end, where a draw close to 1 could round up to one index too many.
    if (n > 1 && k >= n - 1) k = n - 2;
    return k >= own ? k + 1 : k;
}

// Builds the path code in three layers: the source in the low four bits, the place in 0x400 to
// 0x4000, and the victims in 0x10 to 0x200. preloadAddr and genAddr take the same bits apart
// again, so a changed bit must be changed there too.
int synCore::genPath(int ttype, double w, double g)
{
    // Splits one draw into own chip, own node and other node. The third share is not needed for
    // the choice but is checked, so shares that add up to less than 1 stop the run instead of
    // skewing the result.
    auto locality = [&](int code, const double *prob) {
        double u = rng->uniform01();
        if (u < prob[0]) return code | 0x1000;
        if (u - prob[0] < prob[1]) return code | 0x2000;
        if (u - prob[0] - prob[1] > prob[2])
            _fatalError(1140, "p1=%.8f > pRem=%.8f", u - prob[0] - prob[1], prob[2]);
        return code | 0x4000;
    };
    auto locOrFar = [&](int base, double frac) {
        bool loc = frac == 1.0 || frac > rng->uniform01();
        return (loc ? 0x400 : 0x800) | base;
    };
    int code = 0;
    bool decorate = true;
    // Relies on the order of the ttype enum, as does the TT_LARX comparison below; a value
    // inserted between these would take this branch.
    if (ttype >= TT_DFETCH && ttype <= TT_XLATE) {
        const bool inst = ttype == TT_IFETCH || ttype == TT_IPREFETCH;
        double hit = inst ? iLdHitL2_per_ref : dLdHitL2_per_ref;
        // The weight scales the miss share, not the hit share: with hit 0.9 and w 2 the misses go
        // from 0.1 to 0.2 and the draw must be below 0.8 to hit.
        if (rng->uniform01() < 1 - w * (1 - hit)) {
            if (ttype <= TT_LARX)
                code = locOrFar(5, L2DLocFrac);
            else
                code = locOrFar(7, inst ? L2ILocFrac : L2XLocFrac);
        } else {
            const double p[] = {
                inst ? iLdMissHitChipL2Mx_per_ref : dLdMissHitChipL2Mx_per_ref,
                inst ? iLdMissHitChipL2Tx_per_ref : dLdMissHitChipL2Tx_per_ref,
                inst ? iLdMissHitChipL2Sx_per_ref : dLdMissHitChipL2Sx_per_ref,
                inst ? iLdMissHitChipL3Mx_per_ref : dLdMissHitChipL3Mx_per_ref,
                inst ? iLdMissHitChipL3Tx_per_ref : dLdMissHitChipL3Tx_per_ref,
                inst ? iLdMissHitChipL3Sx_per_ref : dLdMissHitChipL3Sx_per_ref,
                inst ? iLdMissHitChipL4Mx_per_ref : dLdMissHitChipL4Mx_per_ref,
                inst ? iLdMissHitChipL4Tx_per_ref : dLdMissHitChipL4Tx_per_ref,
                inst ? iLdMissHitChipL4Sx_per_ref : dLdMissHitChipL4Sx_per_ref,
                inst ? iLdHitL3_per_ref : dLdHitL3_per_ref,
                inst ? iLdHitL4_per_ref : dLdHitL4_per_ref,
                inst ? iLdMissHitL2Sx_per_ref : dLdMissHitL2Sx_per_ref,
                inst ? iLdMissHitL3Sx_per_ref : dLdMissHitL3Sx_per_ref,
                inst ? iLdMissHitL4Sx_per_ref : dLdMissHitL4Sx_per_ref,
                inst ? iLdMissHitL2Tx_per_ref : dLdMissHitL2Tx_per_ref,
                inst ? iLdMissHitL3Tx_per_ref : dLdMissHitL3Tx_per_ref,
                inst ? iLdMissHitL4Tx_per_ref : dLdMissHitL4Tx_per_ref,
                inst ? iLdMissHitL2Mx_per_ref : dLdMissHitL2Mx_per_ref,
                inst ? iLdMissHitL3Mx_per_ref : dLdMissHitL3Mx_per_ref,
                inst ? iLdMissHitL4Mx_per_ref : dLdMissHitL4Mx_per_ref,
            };
            // Entry i belongs to entry i of p, so both must be edited together. The L4
            // interventions of loads use the L3 codes 9 to 11, whereas the store table below has
            // 13 to 15 for them.
            static const int codes[] = {5, 6, 7, 9, 10, 11, 9, 10, 11, 0x40B, 0x40F};
            const double *itvn = inst ? itvnLocalityIProb : itvnLocalityDProb;
            // A draw that no listed share holds, index -1, stands for memory.
            int i = pickFrom(rng->uniform01(), p, 20);
            if (i < 0)
                code = locality(8, inst ? memLocalityIProb : memLocalityDProb);
            else if (i < 9)
                code = locality(codes[i], itvn);
            else if (i < 11)
                code = codes[i];
            else
                _fatalError(1150, "unexpected");
        }
    } else if (ttype == TT_STORE || ttype == TT_STCX) {
        const double hits[] = {StHitL2Mx_per_ref, StHitL2Sx_per_ref, StHitL2Tx_per_ref};
        int h = pickFrom(rng->uniform01(), hits, 3);
        if (h == 0) {
            // A gather can arise from an Mx hit alone, with probability g; a g of 0 rules it out.
            code = g > rng->uniform01() ? 12 : locOrFar(5, L2DLocFrac);
        } else if (h == 1) {
            code = locOrFar(7, L2DLocFrac);
        } else if (h == 2) {
            code = locOrFar(6, L2DLocFrac);
        } else {
            const double p[] = {
                StMissHitChipL2Mx_per_ref, StMissHitChipL2Tx_per_ref, StMissHitChipL2Sx_per_ref,
                StMissHitChipL3Mx_per_ref, StMissHitChipL3Tx_per_ref, StMissHitChipL3Sx_per_ref,
                StMissHitChipL4Mx_per_ref, StMissHitChipL4Tx_per_ref, StMissHitChipL4Sx_per_ref,
                StHitL3Mx_per_ref,         StHitL3Tx_per_ref,         StHitL3Sx_per_ref,
                StHitL4Mx_per_ref,         StHitL4Tx_per_ref,         StHitL4Sx_per_ref,
                StMissHitL2Sx_per_ref,     StMissHitL3Sx_per_ref,     StMissHitL2Tx_per_ref,
                StMissHitL3Tx_per_ref,     StMissHitL2Mx_per_ref,     StMissHitL3Mx_per_ref};
            static const int codes[] = {5,  6,     7,     9,     10,    11,    13,   14,
                                        15, 0x409, 0x40A, 0x40B, 0x40D, 0x40E, 0x40F};
            int i = pickFrom(rng->uniform01(), p, 21);
            if (i < 0)
                code = locality(8, memLocalityDProb);
            else if (i < 9)
                code = locality(codes[i], itvnLocalityDProb);
            else if (i < 15)
                code = codes[i];
            else
                _fatalError(1160, "unexpected");
        }
    } else if (ttype == TT_NCLOAD || ttype == TT_NCLOADIO || ttype == TT_NCSTORE || ttype == TT_NCSTOREIO ||
               ttype == TT_SYNC || ttype == TT_DCBZ) {
        code = locality(8, memLocalityDProb);
        // Of these kinds TT_DCBZ alone goes on to draw victims; the others bring no line into the
        // cache.
        decorate = ttype == TT_DCBZ;
    } else {
        _fatalError(1130, "unknown ttype %d in genPath", ttype);
    }

    int low = code & 0xF;
    if ((low >= 5 && low <= 7 && !preloadL2) || (low >= 9 && low <= 11 && !preloadL3)) code = 8;
    if ((code & 0x2000) && nChips == 1) code = 8;
    if ((code & 0x4000) && nNodes == 1) code = 8;

    const bool ownL2Hit = code >= 0x405 && code <= 0x407;
    const bool farL2Hit = code >= 0x805 && code <= 0x807;
    // A hit in the own L2 or a gather brings in no new line and so pushes none out. A far hit
    // counts as a new line just when the L2 is private.
    if (decorate && code != 12 && !ownL2Hit && !(farL2Hit && !L2Private)) {
        const double l2[] = {CastoutL2_per_ref, ReplaceL2_per_ref};
        int i = pickFrom(rng->uniform01(), l2, 2);
        if (i >= 0) {
            code |= i == 0 ? 0x10 : 0x20;
            // The L3 is looked at only after an L2 victim was drawn, which matches the division by
            // CastoutL2 in adjustAndDerive.
            const double l3[] = {CastoutL3_per_ref, ReplaceL3_per_ref, LCOnoData_per_ref};
            int j = pickFrom(rng->uniform01(), l3, 3);
            if (j == 0) code |= 0x40;
            if (j == 1) code |= 0x80;
            // An LCO without data excludes an L3 castout or replacement, a rule preloadAttempt
            // checks. An LCO with data is a separate draw and can come on top, as in 0x1158:
            // memory on the own chip with coL2, coL3 and LCO.
            if (j == 2)
                code |= 0x300;
            else if (rng->uniform01() < LCO_per_ref)
                code |= 0x100;
        }
    }
    trace(1170, "genPath(tt %d) returns %s", ttype, path_str(code));
    return code;
}

uint64_t synCore::pickMemBaseAddr(int path)
{
    if (path & 0x1000) return (uint64_t)homeMemBlock * (uint64_t)memLocalBlockSize;
    // Memory blocks are numbered by chip across the nodes. With 4 chips per node, node 2 and chip
    // 3 picked, the block is 11. Bias -1 rules out the own chip.
    if (path & 0x2000)
        return (uint64_t)(chipsPerNode * nodeID + localityPick(chipInNode, chipsPerNode, -1)) *
               (uint64_t)memLocalBlockSize;
    if (path & 0x4000) {
        int node = localityPick(nodeID, nNodes, -1);
        // Bias 0 makes the chips of the other node equally likely, since none of them is the own
        // one.
        int chip = localityPick(0, chipsPerNode, 0);
        return (uint64_t)(chipsPerNode * node + chip) * (uint64_t)memLocalBlockSize;
    }
    _fatalError(1180, "unexpected path %s", path_str(path));
}

uint64_t synCore::pickCastoutBaseAddr()
{
    // Victims have locality shares of their own, apart from those of the request that displaces
    // them.
    const double *p = castoutLocalityProb;
    double u = rng->uniform01();
    if (u < p[0]) return (uint64_t)homeMemBlock * (uint64_t)memLocalBlockSize;
    if (u - p[0] < p[1]) return pickMemBaseAddr(0x2000);
    if (u - p[0] - p[1] > p[2])
        _fatalError(1190, "unexpected p=%.8f > p_castout_rem=%.8f", u - p[0] - p[1], p[2]);
    return pickMemBaseAddr(0x4000);
}

uint64_t synCore::genAddr(int ttype, uint64_t lo, uint64_t hi, int path, int &group, uint64_t ref)
{
    uint64_t addr = 0;
    group = -1;
    // Covers low codes 5 to 11, which are the L2 sources, memory and the L3 sources.
    auto inRange = [](int code, int base) { return code >= base && code <= base + 6; };
    if (ttype == TT_NCLOADIO || ttype == TT_NCSTOREIO) {
        // I/O addresses get the select bit and a random bus number placed in the bus field; group
        // stays -1 as they belong to no memory block.
        addr = rng->random_addr(lo, hi) | (uint64_t)gxAddrSelBit;
        addr |= ((uint64_t)rng->random_int(0, nChips - 1) << gxBusSelShift) & (uint64_t)gxBusSelMask;
    } else if (path == 0x10 || path == 0x20 || path == 0x40 || path == 0x80 || path == 0x100 ||
               path == 0x300) {
        uint64_t base = pickCastoutBaseAddr();
        group = (int)(base / (uint64_t)memLocalBlockSize);
        uint64_t a = base + rng->random_addr(lo, hi);
        uint64_t mask = (uint64_t)(path == 0x10 || path == 0x20 ? L2SetSelectMask : L3SetSelectMask);
        // Set bits come from ref and the rest from the random address, so the victim competes for
        // the same set. With mask 0xFF00, ref 0x12345680 and a 0x7ABCDE40 the result is
        // 0x7ABC5640.
        addr = (ref & mask) | (a & ~mask);
    } else if (inRange(path, 0x405) || inRange(path, 0x805)) {
        if ((path & 0xF) == 8) _fatalError(1200, "unknown path=%d (%s)", path, path_str(path));
        // Own and far hits carry no place in the memory sense, so the fixed code selects the home
        // block.
        uint64_t base = pickMemBaseAddr(0x1008);
        group = (int)(base / (uint64_t)memLocalBlockSize);
        addr = base + rng->random_addr(lo, hi);
    } else if (inRange(path, 0x1005) || inRange(path, 0x2005) || inRange(path, 0x4005)) {
        uint64_t base = pickMemBaseAddr(path);
        group = (int)(base / (uint64_t)memLocalBlockSize);
        addr = base + rng->random_addr(lo, hi);
    } else {
        _fatalError(1200, "unknown path=%d (%s)", path, path_str(path));
    }
    // Clears the low five bits, which aligns the address to 32 bytes, after the set bits are in
    // place.
    addr &= (uint64_t)addrANDmask & ~(uint64_t)0x1F;
    trace(1210, "genAddr(0x%016lX, 0x%016lX, %s, 0x%016lX) group=%d returns 0x%016lX", (unsigned long)lo,
          (unsigned long)hi, path_str(path),
          (unsigned long)(path == 0x10 || path == 0x20 || path == 0x40 ? ref : 0), group,
          (unsigned long)addr);
    return addr;
}

namespace
{
// Appends a new request, every field but the four given 0, to the back of a queue.
void append(synCore &c, std::deque<coreReq> &q, int site, const char *name, uint64_t addr, int ttype,
            int thread, int path)
{
    c.trace(site, "%s(0x%016lX, tt %s, th %d)", name, (unsigned long)addr, ttype_str(ttype), thread);
    coreReq r{};
    r.addr = addr;
    r.ttype = (uint32_t)ttype;
    r.thread = (uint32_t)thread;
    // The field has 16 bits; the highest flag that genPath sets, 0x4000, still fits.
    r.path = (uint16_t)path;
    q.push_back(r);
}
} // namespace

void synCore::loadReq(uint64_t &addr, int ttype, int thread, int path)
{
    append(*this, loadQ, 1220, "loadReq", addr, ttype, thread, path);
}

void synCore::ifetchReq(uint64_t &addr, int ttype, int thread, int path)
{
    append(*this, ifetchQ, 1221, "ifetchReq", addr, ttype, thread, path);
}

void synCore::dpfxlateReq(uint64_t &addr, int ttype, int thread, int path)
{
    append(*this, dpfxlateQ, 1222, "dpfxlateReq", addr, ttype, thread, path);
}

void synCore::storeReq(uint64_t &addr, int ttype, int thread, int path)
{
    append(*this, storeQ, 1223, "storeReq", addr, ttype, thread, path);
}
