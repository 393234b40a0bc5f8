// synCore cache preloading: the address of a new request and the cache lines that make it meet
// its path (main copy, a free way in the own L2, castout fills, L3 preparation, extra copies).
#include <cstdio>
#include <map>
#include <vector>

#include "syncore/syncore.h"

namespace
{
uint64_t lineOf(uint64_t addr, int lineSize)
{
    return addr & ~(uint64_t)(lineSize - 1);
}

bool within(int code, int lo, int hi)
{
    return code >= lo && code <= hi;
}

// Leaves out the memory code 8 between the two L2 and L3 ranges, because a hit has to come from a
// cache.
bool ownOrFarHit(int m)
{
    return within(m, 0x405, 0x407) || within(m, 0x409, 0x40B) || within(m, 0x805, 0x807) ||
           within(m, 0x809, 0x80B);
}

const char *copyLabel(int code)
{
    // The upper digit tells the cache, 1 for L2 and 2 for L3, and the last digit is the state
    // number handed to the load. genExtraPreloads makes these codes.
    switch (code) {
    case 0x103:
        return "L2S";
    case 0x104:
        return "L2Sl";
    case 0x105:
        return "L2T";
    case 0x203:
        return "L3S";
    case 0x204:
        return "L3Sl";
    case 0x205:
        return "L3T";
    default:
        return nullptr;
    }
}

const std::vector<unsigned long> kOne = {1};
} // namespace

// One attempt of preloadAddr's steps 2 to 7; false when a probe refused and a new address is needed.
static bool preloadAttempt(synCore &c, uint64_t addr, int ttype, int path, int m);

// Draws addresses until one can be set up for the path, and returns it in addr. Probes may refuse
// an address in the middle of an attempt; lines that attempt has already loaded are not taken
// back.
void synCore::preloadAddr(uint64_t lo, uint64_t hi, uint64_t &addr, int ttype, int path)
{
    // Drops the victim bits, because genAddr would not recognize a source combined with them:
    // 0x1158 becomes 0x1008. The full path still goes to preloadAttempt.
    const int m = path & 0x7C0F;
    for (int attempt = 0;; attempt++) {
        int group;
        addr = genAddr(ttype, lo, hi, m, group, (uint64_t)-1);
        trace(1300, "preloadAddr(0x%016lX, tt %d) newAddr=%d", (unsigned long)addr, ttype, attempt ? 1 : 0);
        // Placed after genAddr so that the caller gets a usable address even when no cache is to
        // be prepared.
        if ((!preloadL2 && !preloadL3) || ttype == TT_NCSTOREIO || ttype == TT_NCLOADIO) return;
        if (preloadAttempt(*this, addr, ttype, path, m)) return;
        if (Debug >= 3) trace(1301, "genAddr retry");
        if (attempt + 1 > 100000) _fatalError(1302, "Unable to generate a preloadable address");
    }
}

// Sets up one address in a fixed order: the main copy, the own L2 set, the own L3 set, then extra
// copies. The L3 step depends on the last victim address of the L2 step. False asks preloadAddr
// for another address.
static bool preloadAttempt(synCore &c, uint64_t addr, int ttype, int path, int m)
{
    // The two caches may have different line sizes, so the same request can start at different
    // line addresses in them.
    const uint64_t l2a = lineOf(addr, c.L2LineSize), l3a = lineOf(addr, c.L3LineSize);
    const int ownNode = c.nodeInPlane, ownChip = c.chipInNode, ownCore = c.coreInChip;
    int node = ownNode, chip = ownChip, core = -1, plane = c.planeID, txg = 1;
    bool install = false;

    if (m & 0x800) c._fatalError(1310, "Far cache hits not implemented");
    // A memory path gets no copy, since the data is meant to come from memory; a path with 0x400
    // puts the line into the own core's cache.
    if (m == 0x1008 || m == 0x2008 || m == 0x4008 || ownOrFarHit(m)) {
        if (m & 0x400) core = ownCore;
        double u = c.rng->uniform01();
        // 1 if the draw lies beyond the chip and node shares: with 0.6 and 0.3, a draw of 0.95
        // gives 1. It matters for the Tx state of own hits further down.
        txg = u > c.itvnLocalityIProb[0] + c.itvnLocalityIProb[1];
        c.trace(1311, "addr=0x%016lX core=%d chip=%d node=%d plane=%d path=%d (%s) Txg=%d",
                (unsigned long)addr, core, chip, node, plane, path, synCore::path_str(path), txg);
        install = (m & 0x400) != 0;
    } else if (within(m, 0x1005, 0x1007) || within(m, 0x1009, 0x100B)) {
        // Bias -1 excludes the own core, as the line must come from another one on this chip.
        core = c.localityPick(ownCore, c.coresPerChip, -1);
        install = true;
    } else if (within(m, 0x2005, 0x2007) || within(m, 0x2009, 0x200B)) {
        // Here the own core number is allowed, because the chip differs and so it is another core.
        core = c.rng->random_int(0, c.coresPerChip - 1);
        chip = c.localityPick(ownChip, c.chipsPerNode, -1);
        install = true;
    } else if (within(m, 0x4005, 0x4007) || within(m, 0x4009, 0x400B)) {
        core = c.rng->random_int(0, c.coresPerChip - 1);
        chip = c.rng->random_int(0, c.chipsPerNode - 1);
        // The node is picked across the whole system and then split: with 4 nodes per plane, n = 6
        // is node 2 of plane 1.
        int n = c.localityPick(c.nodeID, c.nNodes, -1);
        node = n % c.nodesPerPlane;
        plane = n / c.nodesPerPlane;
        install = true;
    } else {
        c._fatalError(1312, "unknown path=%d (%s)", m, synCore::path_str(m));
    }
    if (install && !(m & 0x400))
        c.trace(1313, "addr=0x%016lX core=%d chip=%d node=%d plane=%d", (unsigned long)addr, core, chip, node,
                plane);

    if (install) {
        int low = m & 0xF, state = 0;
        // Translates the source to a cache state number; L2 and L3 sources with the same letters
        // get the same number, for example 6 and 10 both give 5.
        switch (low) {
        case 5:
            state = 9;
            break;
        case 6:
            state = 5;
            break;
        case 7:
            state = 4;
            break;
        case 9:
            state = 9;
            break;
        case 10:
            state = 5;
            break;
        case 11:
            state = 4;
            break;
        default:
            c._fatalError(1314, "unexpected path %s in needPreload", synCore::path_str(path));
        }
        // A Tx line turns into state 7 if txg is 0. The intervention cases leave txg at 1 and keep
        // 5.
        if (state == 5 && !txg) state = 7;
        // Probed before loading, so a refusal here leaves the caches as they were at the start of
        // the attempt.
        bool ok = low <= 7 ? c.cb->probeL2(node, chip, core, l2a, (eL2_States)state, 0)
                           : c.cb->probeL3(node, chip, core, l3a, (eL3_States)state);
        if (!ok) return false;
        // The subline index is the offset in the line over the subline size: offset 300 in a
        // 512-byte line with 4 sublines gives 2. A subline count of 0 is taken as 1 to avoid
        // dividing by zero.
        c.trace(1315, "synCore %d preload %d,%d,%d,%d l3sl=%d path=%s nodeIg=%d locL2Ig=%d locL3Ig=%d",
                c.coreID, plane, node, chip, core,
                (int)((addr % c.L3LineSize) / (c.L3LineSize / (c.L3sublines ? c.L3sublines : 1))),
                synCore::path_str(path), 0, 0, 0);
        if (low <= 7)
            c.cb->loadL2(node, chip, core, l2a, (eL2_States)state, 0, kOne, 0);
        else
            c.cb->loadL3(node, chip, core, l3a, (eL3_States)state, kOne, 0);
    }

    // a: the last castout address; the request's own line until a castout address is drawn.
    uint64_t a = l2a;
    // Passing the bare castout bit and l2a makes genAddr return a line of the same L2 set. The
    // request's own line is rejected, as it cannot be its own victim; 49 failed draws end the run.
    auto drawL2SetAddr = [&](int bit, const char *what) {
        for (int candidate = 0;; candidate++) {
            if (candidate >= 49) c._fatalError(1320, "not able to generate unique address (%s)", what);
            int group;
            uint64_t x =
                lineOf(c.genAddr(ttype, (uint64_t)c.dataRange[0], (uint64_t)c.dataRange[1], bit, group, l2a),
                       c.L2LineSize);
            if (x != l2a) return x;
        }
    };
    // For a path without an L2 victim, an invalid line is put into the set so that the incoming
    // line finds room without pushing out a valid one. A hit in the own L2 needs no room.
    if (!c.noPreloadI && !within(m, 0x405, 0x407) && !(path & 0x30)) {
        uint64_t f = drawL2SetAddr(0x20, "l2 i");
        bool ok = c.cb->probeL2(ownNode, ownChip, ownCore, f, cL2_I, 0);
        if (!ok) return false;
        c.trace(1321, "%s preload %d,%d,%d,%d 0x%016lX st=%d probe=%d", synCore::path_str(path | 0x20),
                c.planeID, ownNode, ownChip, ownCore, (unsigned long)f, 0, 1);
        c.cb->loadL2(ownNode, ownChip, ownCore, f, cL2_I, 0, kOne, 0);
    }

    if (path & 0x3F0) {
        if ((path & 0x300) == 0x300 && (path & 0xC0))
            c._fatalError(1330, "path %s is invalid: L3 repl/castout not allowed with no-data LCO",
                          synCore::path_str(path));
        if (path & 0x30) {
            const int bit = (path & 0x10) ? 0x10 : 0x20;
            // A castout must find a modified line, state 9, and a replacement a line in state 4,
            // the numbers used for Mx and Sx above.
            const int st = bit == 0x10 ? 9 : 4;
            // Bounds the fill at one more than the number of ways: with L2assoc 8, at most 9 lines
            // are loaded. It ends sooner when loadL2 returns false.
            int k = c.L2assoc + 1;
            bool r;
            do {
                a = drawL2SetAddr(bit, "l2 co");
                bool ok = c.cb->probeL2(ownNode, ownChip, ownCore, a, (eL2_States)st, 0);
                if (!ok && !c.noRetryProbe) return false;
                // With noRetryProbe set, a refused line is loaded all the same, and the zero count
                // makes it the last one.
                if (!ok) k = 0;
                c.trace(1331, "%s preload %d,%d,%d,%d 0x%016lX st=%d probe=%d",
                        bit == 0x10 ? " coL2" : " reL2", c.planeID, ownNode, ownChip, ownCore,
                        (unsigned long)a, st, ok);
                r = c.cb->loadL2(ownNode, ownChip, ownCore, a, (eL2_States)st, 0, kOne,
                                 (unsigned char)c.preloadCOasLRU);
                k--;
            } while (r && k > 0);
        }
    }

    if (path & 0x100) {
        // preloadL3forCO returns nonzero on failure, the reverse of this function, so a true
        // result here means giving up the address.
        if (c.preloadL3forCO(path, ttype, l2a, a, ownNode, ownChip, ownCore, cL3_S)) return false;
        if (path & 0xC0) {
            eL3_States st = (path & 0x80) ? cL3_Me : cL3_M;
            // First core of the own group: core 5 in groups of 4 gives 4, and the loop visits 4, 6
            // and 7.
            int first = (ownCore / c.coresPerLCOgroup) * c.coresPerLCOgroup;
            for (int other = first; other < first + c.coresPerLCOgroup; other++) {
                if (other == ownCore) continue;
                // The LCO bits are removed so that the helper treats these as plain fills and does
                // not look for a partner.
                if (c.preloadL3forCO(path & ~0x300, ttype, l2a, a, ownNode, ownChip, other, st)) return false;
            }
        }
    } else if (path & 0x40) {
        if (c.preloadL3forCO(path, ttype, l2a, a, ownNode, ownChip, ownCore, cL3_M)) return false;
    } else if (!c.noPreloadI) {
        // Without a castout or an LCO a single invalid line is placed, the L3 counterpart of the
        // free L2 way.
        if (c.preloadL3forCO(path, ttype, l2a, a, ownNode, ownChip, ownCore, cL3_I)) return false;
    }

    // Extra copies of interventions.
    std::map<int, int> *list = nullptr;
    const int local = node == ownNode && plane == c.planeID;
    const bool store = ttype == TT_STORE || ttype == TT_STCX;
    // Numbers the chips across planes: plane 1, node 2, chip 1 with 4 nodes per plane and 2 chips
    // per node is chip 13. The map of extra copies uses this as its key.
    const int chipNo = (plane * c.nodesPerPlane + node) * c.chipsPerNode + chip;
    const bool txItvn =
        m == 0x1006 || m == 0x100A || m == 0x2006 || m == 0x200A || m == 0x4006 || m == 0x400A;
    const bool sxItvn =
        m == 0x1007 || m == 0x100B || m == 0x2007 || m == 0x200B || m == 0x4007 || m == 0x400B;
    if (txItvn) {
        // A Tx source may come with extra shared copies, kind 7. For stores the local and the
        // remote draw are independent, so both can add to the same list.
        if (!store) {
            if (c.rng->uniform01() < c.LdMissHitTxLocS)
                c.genExtraPreloads(list, 0, 7, c.LdMissHitTxLocSN, chipNo, local, m);
        } else {
            if (c.rng->uniform01() < c.StMissHitTxLocS)
                c.genExtraPreloads(list, 0, 7, c.StMissHitTxLocSN, chipNo, local, m);
            if (c.rng->uniform01() < c.StMissHitTxRemS)
                c.genExtraPreloads(list, 1, 7, c.StMissHitTxRemSN, chipNo, local, m);
        }
    } else if (sxItvn && local) {
        double u = c.rng->uniform01();
        if (!store) {
            if (u < c.LdMissHitShLocTx) c.genExtraPreloads(list, 0, 6, 1, chipNo, local, m);
        } else if (u < c.StMissHitShLocTx) {
            c.genExtraPreloads(list, 0, 6, 1, chipNo, local, m);
        } else if (u - c.StMissHitShLocTx < c.StMissHitShRemTx) {
            c.genExtraPreloads(list, 1, 6, 1, chipNo, local, m);
        }
    }
    // The list exists once genExtraPreloads has allocated it, and it is freed here. There is no
    // early return between the calls and the delete; one added there would have to free it.
    if (list) {
        std::string entries;
        for (auto &e : *list) {
            const char *label = copyLabel(e.second);
            char one[40];
            if (label)
                snprintf(one, sizeof one, "%s%d:%s", entries.empty() ? "" : " ", e.first, label);
            else
                snprintf(one, sizeof one, "%s%d:unk[0x%x]", entries.empty() ? "" : " ", e.first, e.second);
            entries += one;
        }
        c.dtrace(1340, "synCore", 1,
                 ("genExtraPreloads: path=" + std::string(synCore::path_str(path)) +
                  " chip=" + std::to_string(chipNo) + " " + entries)
                     .c_str());
        for (auto &e : *list) {
            // Undoes the chip numbering: 13 with 2 chips per node and 4 nodes per plane gives node
            // 2 and chip 1. The plane drops out in the modulo.
            int n = (e.first / c.chipsPerNode) % c.nodesPerPlane, ch = e.first % c.chipsPerNode;
            int co = c.rng->random_int(0, c.coresPerChip - 1);
            if (e.second >= 0x103 && e.second <= 0x105)
                c.cb->loadL2(n, ch, co, l2a, (eL2_States)(e.second - 0x100), 0, kOne, 0);
            else if (e.second >= 0x203 && e.second <= 0x205)
                c.cb->loadL3(n, ch, co, l3a, (eL3_States)(e.second - 0x200), kOne, 0);
            else {
                delete list;
                c._fatalError(1341, "unexpected case n_valid>chipsPerNode in genExtraPreloads");
            }
        }
        delete list;
    }
    return true;
}

void synCore::genExtraPreloads(std::map<int, int> *&list, int remote, int kind, int maxN, int chip, int local,
                               int ppath)
{
    // maxN is an upper limit; the number of copies is drawn evenly from 1 to maxN, and a limit of
    // 1 costs no draw.
    int n = maxN == 1 ? 1 : rng->random_int(1, maxN);
    int q = ppath;
    // Folds the chip and remote variants into the node one, so 0x1006 and 0x4006 both become
    // 0x2006 and the tests below need one value per source.
    if (q & 0x5000) q = (q & ~0x5000) | 0x2000;
    char text[300];
    snprintf(text, sizeof text,
             "genExtraPreloads remote=%d path=%s maxN=%d n=%d preloadchip=%d preloadlocal=%d preloadpath=%s",
             remote, ttype_str(kind), maxN, n, chip, local, path_str(ppath));
    dtrace(1350, "synCore", 1, text);
    if (n < 1) return;
    if (!list) list = new std::map<int, int>();
    // Enters the main copy for the time being, so its chip counts as taken and its state is seen
    // by the Sl test. It is removed at the end because preloadAttempt has already loaded it.
    if (q == 0x2006) (*list)[chip] = 0x105;
    if (q == 0x2007) (*list)[chip] = 0x104;
    if (q == 0x200A) (*list)[chip] = 0x205;
    if (q == 0x200B) (*list)[chip] = 0x204;
    // Counts over the copies together, not per copy, so the search as a whole stops after nCores
    // tries.
    int tries = 0;
    for (int i = 1; i <= n; i++) {
        int rnode, n_valid, found_sl;
        bool bailed = false;
        do {
            rnode = remote ? localityPick(nodeID, nNodes, -1) : nodeID;
            n_valid = found_sl = 0;
            for (int c = 0; c < chipsPerNode; c++) {
                auto it = list->find(rnode * chipsPerNode + c);
                if (it == list->end()) continue;
                n_valid++;
                // Remembers that the node already holds an Sl copy, which keeps a second one from
                // being chosen for it.
                if (it->second == 0x104 || it->second == 0x204) found_sl = 1;
            }
            if (++tries >= nCores) {
                dtrace(1351, "synCore", 1, "genExtraPreloads bailed out ... couldn't find a node to preload");
                bailed = true;
                break;
            }
        } while (remote && n_valid == chipsPerNode);
        // Leaves the outer loop as well; copies entered so far stay in the list and are still
        // loaded.
        if (bailed) break;
        bool inL2 = rng->uniform01() < pExtraSxTxInL2;
        bool isT = q == 0x2006 || q == 0x200A;
        bool isSl = !found_sl && !isT && rng->uniform01() < pExtraSxIsSl;
        snprintf(
            text, sizeof text,
            "genExtraPreloads %d of %d n_valid=%d rnode=%d ntries=%d found_sl=%d path=%s found_sl=%d noSl=%d "
            "isL2=%d isSl=%d",
            i, n, n_valid, rnode, tries, found_sl, ttype_str(kind), found_sl, isT, inL2, isSl);
        dtrace(1352, "synCore", 1, text);
        // Kind 7 gives S or, one higher, Sl; kind 6 gives T. A shared L3 copy chosen as Sl is
        // 0x203 + 1 = 0x204.
        int code = kind == 7 ? (inL2 ? 0x103 : 0x203) + (isSl ? 1 : 0) : (inL2 ? 0x105 : 0x205);
        if (n_valid < chipsPerNode) {
            // Picks among the free chips evenly by counting them off. With 4 chips, chip 1 taken
            // and b = 1, chip 0 is passed over and chip 2 gets the copy. A full node gets none.
            int b = rng->random_int(0, chipsPerNode - n_valid - 1);
            for (int c = 0; c < chipsPerNode; c++) {
                int no = rnode * chipsPerNode + c;
                if (list->count(no)) continue;
                if (b-- == 0) {
                    (*list)[no] = code;
                    break;
                }
            }
        }
    }
    if (q == 0x2006 || q == 0x2007 || q == 0x200A || q == 0x200B) list->erase(chip);
}

// Fills the L3 set that the L2 victim at coAddr will fall into, so that its arrival meets lines in
// state st. Returns 0 when done and 1 when it gives up.
int synCore::preloadL3forCO(int path, int ttype, uint64_t lineAddr, uint64_t coAddr, int node, int chip,
                            int core, eL3_States st)
{
    // One invalid line is enough to make room, while a valid state has to be able to fill the set,
    // hence the number of ways plus one.
    int k = st == cL3_I ? 1 : L3assoc + 1;
    static const std::vector<unsigned long> none;
    for (int tries = 1;; tries++) {
        uint64_t a = 0;
        for (int candidate = 0;; candidate++) {
            if (candidate >= 9) _fatalError(1360, "not able to generate unique address (l3 co)");
            int group;
            // Code 0x40 selects the L3 set mask with coAddr as reference. The draw is repeated if
            // it gives the request's line or the victim itself.
            a = lineOf(genAddr(ttype, (uint64_t)dataRange[0], (uint64_t)dataRange[1], 0x40, group, coAddr),
                       L3LineSize);
            if (a != coAddr && a != lineAddr) break;
        }
        bool ok = cb->probeL3(node, chip, core, a, st);
        if (ok) {
            trace(1361, "coL3 preload %d,%d,%d 0x%016lX st=%d firstclass=%d", node, chip, core,
                  (unsigned long)a, st, (path & 0x100) ? 1 : 0);
            if (path & 0x200) {
                if (st != cL3_S) _fatalError(1362, "unexpected CO preload state for dataless LCO");
                // Picks another core of the group: for core 5 in groups of 4 the base is 4 and the
                // pick is 0, 2 or 3, giving 4, 6 or 7.
                int partner = (coreInChip / coresPerLCOgroup) * coresPerLCOgroup +
                              localityPick(core % coresPerLCOgroup, coresPerLCOgroup, -1);
                if (cb->probeL3(node, chip, partner, a, cL3_Sl)) {
                    cb->loadL3(node, chip, core, a, st, none, 0);
                    k--;
                } else if (Debug >= 3) {
                    trace(1363, "genAddr retry");
                }
            } else {
                k--;
            }
        } else if (Debug >= 3) {
            trace(1363, "genAddr retry");
        }
        bool r = cb->loadL3(node, chip, core, a, st, none, (unsigned char)preloadCOasLRU);
        // Done when loadL3 returns false or enough probed lines have gone in. Refused probes do
        // not lower k, so the limit of 100 tries is what ends a set that keeps refusing.
        if (!r || k < 1) return 0;
        if (tries + 1 >= 101) {
            char text[200];
            snprintf(text, sizeof text, "coL3 preload FAIL %d,%d,%d L2coAddr=0x%016lX 0x%016lX st=%d", node,
                     chip, core, (unsigned long)coAddr, (unsigned long)a, st);
            dtrace(1364, "synCore", 1, text);
            return 1;
        }
    }
}
