// synCore request generators: kind names, the gap rules and the generators each thread gets.
#include <cmath>
#include <cstdio>

#include "syncore/syncore.h"

namespace
{
// Gives each thread its load and store generators and draws the gap before each one's first
// request. makeGenerators turns configured rates into mean gaps, builds the objects and calls
// their gap methods, which share sharedGap for the common distributions. The draws come from the
// core's one rng, so the order of threads and kinds decides which numbers a stream gets. A
// negative mean gap marks a stream that never issues. The rates, ranges, rng and threadGens must
// be ready beforehand, and fatal errors leave by exception.
const char *const kKindNames[] = {"unknown",   "dfetch", "dprefetch", "larx",     "ifetch",
                                  "iprefetch", "xlate",  "NCload",    "NCloadIO", "NCstore",
                                  "NCstoreIO", "store",  "sync",      "stcx",     "dcbz"};
}

const char *ttype_str(int ttype)
{
    // The value indexes the table directly, so the names must stay in the order of synReqKind.
    return ttype >= 0 && ttype <= 14 ? kKindNames[ttype] : "UNKNOWN";
}

int32_t drawToCycles(double v)
{
    // An infinite draw, such as an exponential from a uniform 0, becomes never here. The test must
    // precede the cast, which is undefined for such values.
    if (std::isnan(v) || v >= SYNCORE_NEVER) return SYNCORE_NEVER;
    if (v < 0) return 0;
    return (int32_t)v;
}

loadGen::loadGen(synCore *o, int k, int t, double m, int d, double w, uint64_t s, uint64_t e)
    : kind(k), thread(t), firstDraw(1), gap(0), distribution(d), meanGap(m), weightL2(w), owner(o),
      rangeStart(s), rangeEnd(e)
{
    // Relies on the load kinds being contiguous in synReqKind, from TT_DFETCH to TT_NCLOADIO; the
    // store kinds follow them.
    if (k < TT_DFETCH || k > TT_NCLOADIO)
        owner->_fatalError(538, "internal error: loadGen(%d) can't generate requests for this ttype.\n", k);
}

namespace
{
// The gap rules that loads and stores share (distributions 0, 1, 3 and 4); false for the others.
bool sharedGap(synCore &c, int distribution, double meanGap, bool first, int thread, int32_t &gap)
{
    double v;
    switch (distribution) {
    case 0:
        // Drawing between 0 and twice the mean keeps the average at meanGap.
        v = c.rng->uniform(0, 2 * meanGap);
        break;
    case 1:
        v = c.rng->exponential(meanGap);
        break;
    case 3:
        v = meanGap;
        break;
    case 4:
        // Spreads the first requests of the system's threads evenly over one gap. With 2 threads
        // per core, 4 cores and a mean of 80, thread 1 of core 1 starts at (2 + 1) * 80 / 8 = 30,
        // and its later gaps are 80.
        v = first ? (double)(c.threadsPerCore * c.coreID + thread) * meanGap / (c.threadsPerCore * c.nCores)
                  : meanGap;
        break;
    default:
        // Leaves gap untouched, so the caller must handle the code itself.
        return false;
    }
    gap = drawToCycles(v);
    return true;
}
} // namespace

void loadGen::nextDelta()
{
    synCore &c = *owner;
    // A stream that never issues takes no random number, so it does not shift the draws of the
    // others.
    if (meanGap < 0) {
        gap = SYNCORE_NEVER;
    } else if (!sharedGap(c, distribution, meanGap, firstDraw, thread, gap)) {
        if (distribution == 2) c._fatalError(477, "hyperexponential distribution not implemented");
        c._fatalError(495, "undefined distribution %d in loadGen", distribution);
    }
    // Cleared after any draw, so that the stagger of distribution 4 applies only once.
    firstDraw = 0;
}

storeGen::storeGen(synCore *o, int k, int t, double m, int d, double w, double g, uint64_t s, uint64_t e)
    : kind(k), thread(t), burstLeft(0), gap(0), distribution(d), firstDraw(1), meanGap(m), gatherProb(g),
      weightL2(w), singleStoreProb(0), meanBurst(0), burstGeoP(0), prevAddr(0), owner(o), rangeStart(s),
      rangeEnd(e)
{
    if (k < TT_NCSTORE || k > TT_DCBZ)
        owner->_fatalError(736, "internal error: storeGen(%d) can't generate requests for this ttype.\n", k);
}

// Sets the gap and, for the burst distributions 5 and 7, the burst length as well. The shared
// distributions have no bursts and reset burstLeft to 0.
void storeGen::get_next_delta()
{
    synCore &c = *owner;
    if (meanGap < 0) {
        gap = SYNCORE_NEVER;
        firstDraw = 0;
        return;
    }
    if (sharedGap(c, distribution, meanGap, firstDraw, thread, gap)) {
        burstLeft = 0;
        firstDraw = 0;
        c.trace(630, "next delta: %d bR %d tt=%s", gap, burstLeft, ttype_str(kind));
        return;
    }
    switch (distribution) {
    case 2:
        // _fatalError does not return, so control cannot run on into the next case.
        c._fatalError(625, "hyperexponential distribution not implemented");
    case 5:
        // A burst is one store with probability singleStoreProb, otherwise a geometric draw plus
        // 1, so a draw of 3 gives 4 stores. The geometric number is taken only in the second case,
        // so the count of draws varies.
        burstLeft = c.rng->uniform01() < singleStoreProb ? 1 : c.rng->geometric(burstGeoP) + 1;
        gap = drawToCycles(c.rng->exponential(meanGap));
        break;
    case 7:
        // While a burst is under way only the short gap is drawn. At 0 a new burst begins: first
        // its long gap, then its length from the table. meanGap serves only for the sign test
        // above.
        if (burstLeft != 0) {
            gap = drawToCycles(c.rng->exponential(c.DCBZ_BIAT));
            c.trace(631, "DCBZ intraBurst next delta: %d", gap);
        } else {
            gap = drawToCycles(c.rng->exponential(c.dcbzInterBurst));
            burstLeft = drawToCycles(c.rng->pdfrand(c.DCBZ_BL_PDF_N, c.dcbzBLx, c.dcbzBLcpdf));
            c.trace(632, "DCBZ interBurst next delta: %d BL %d", gap, burstLeft);
        }
        break;
    default:
        break;
    }
    firstDraw = 0;
    c.trace(630, "next delta: %d bR %d tt=%s", gap, burstLeft, ttype_str(kind));
}

void synCore::makeGenerators()
{
    // A negative value in either setting turns burst mode off, and stores then follow reqDistrib.
    const bool burstMode = pSingleStore >= 0 && meanStoreBurst >= 0;
    // Only load streams refuse an unknown code when they draw; store streams would issue every cycle.
    if ((reqDistrib < 0 || reqDistrib > 4) &&
        (NCstoreReq != 0 || IOSt != 0 || (storeReqRate != 0 && !burstMode) || syncReq != 0 || stcxReq != 0))
        _fatalError(495, "undefined distribution %d in loadGen", reqDistrib);
    auto mean = [&](double rate) {
        // Converts a rate into cycles between one thread's requests. With 2 threads, InfL2CPI 1.5,
        // rate 0.1 and CPUutil 50, it is 2 * 1.5 / 0.05 = 60. A zero rate avoids the division and
        // gives -1, which means never.
        return rate != 0 ? threadsPerCore * InfL2CPI / (rate * CPUutil / 100) : -1.0;
    };
    const uint64_t noneStart = ~0ull, noneEnd = ~0ull;
    for (uint32_t t = 0; t < threadsPerCore; t++) {
        std::list<reqGen *> &gens = threadGens[t];
        // The rows are in draw order, so moving one changes the random numbers of the streams
        // after it. TT_NCLOADIO uses the staggered distribution 4 whatever reqDistrib says.
        const struct {
            int kind;
            double rate, weight;
            int distribution;
            const int64_t *range;
        } loads[] = {{TT_IFETCH, ifetchReqRate, ifetchL2weight, reqDistrib, instRange},
                     {TT_IPREFETCH, iprefetchReq, iprefetchL2weight, reqDistrib, instRange},
                     {TT_DFETCH, dfetchReq, dfetchL2weight, reqDistrib, dataRange},
                     {TT_DPREFETCH, dprefetchReq, dprefetchL2weight, reqDistrib, dataRange},
                     {TT_LARX, larxReq, larxL2weight, reqDistrib, dataRange},
                     {TT_XLATE, xlateReq, xlateL2weight, reqDistrib, xlateRange},
                     {TT_NCLOAD, NCloadReq, 1.0, reqDistrib, ncRange},
                     {TT_NCLOADIO, IOLd, 1.0, 4, ncRange}};
        for (auto &l : loads) {
            loadGen *g = new loadGen(this, l.kind, (int)t, mean(l.rate), l.distribution, l.weight,
                                     (uint64_t)l.range[0], (uint64_t)l.range[1]);
            // Owned by the list at once: a refusal below unwinds past it.
            gens.push_back(g);
            if (tracing()) {
                char text[300];
                snprintf(text, sizeof text,
                         "loadGen core %d th %d tt %s miar=%f iard=%d wgtL2=%6f s=0x%016lX e=0x%016lX",
                         coreID, (int)t, ttype_str(l.kind), g->meanGap, g->distribution, g->weightL2,
                         (unsigned long)g->rangeStart, (unsigned long)g->rangeEnd);
                dtrace(470, "loadGen", 1, text);
            }
            g->nextDelta();
        }
        const struct {
            int kind;
            double rate, weight;
            int distribution;
            uint64_t start, end;
        } stores[] = {
            {TT_NCSTOREIO, IOSt, 1.0, reqDistrib, (uint64_t)ncRange[0], (uint64_t)ncRange[1]},
            {TT_NCSTORE, NCstoreReq, 1.0, reqDistrib, (uint64_t)ncRange[0], (uint64_t)ncRange[1]},
            {TT_STORE, storeReqRate, storeL2weight, burstMode ? 5 : reqDistrib, (uint64_t)dataRange[0],
             (uint64_t)dataRange[1]},
            {TT_SYNC, syncReq, 1.0, reqDistrib, noneStart, noneEnd},
            {TT_STCX, stcxReq, stcxL2weight, reqDistrib, (uint64_t)dataRange[0], (uint64_t)dataRange[1]},
            {TT_DCBZ, DCBZ, storeL2weight, DCBZ_BL_PDF_N != 0 ? 7 : 1, (uint64_t)dataRange[0],
             (uint64_t)dataRange[1]},
        };
        for (auto &s : stores) {
            // A negative DCBZ makes no generator at all, while 0 makes one that never issues.
            if (s.kind == TT_DCBZ && DCBZ < 0) continue;
            double m = mean(s.rate);
            storeGen *g = new storeGen(this, s.kind, (int)t, m, s.distribution, s.weight,
                                       s.kind == TT_STORE ? storeGatherFrac : 0.0, s.start, s.end);
            // Listed before get_next_delta, which can throw, so the list already owns it.
            gens.push_back(g);
            if (s.kind == TT_STORE && burstMode) {
                double p = pSingleStore, geo = 1 / meanStoreBurst;
                if (meanStoreBurst > 1) {
                    // One is taken off because get_next_delta adds 1 to each geometric draw.
                    geo = 1 / (meanStoreBurst - 1);
                } else {
                    p = 1;
                }
                // B is the average burst size, and the gap is set so that the store rate stays the
                // same. With p = 0.25, a mean burst of 5 and m = 10, B is 0.75 * 5 + 0.25 = 4 and
                // the gap 10 * 4 - 4 = 36; with 4 cycles for the stores that makes 40, or 10 per
                // store.
                const double B = (1 - p) * meanStoreBurst + p;
                g->singleStoreProb = p;
                g->meanBurst = meanStoreBurst;
                g->burstGeoP = geo;
                g->meanGap = m * B - B;
                if (m < 0) g->meanGap = m; // never stays never
            }
            if (tracing()) {
                char text[300];
                snprintf(text, sizeof text,
                         "storeGen core %d th %d tt %s miar=%f iard=%d s=0x%016lX e=0x%016lX", coreID, (int)t,
                         ttype_str(s.kind), g->meanGap, g->distribution, (unsigned long)g->rangeStart,
                         (unsigned long)g->rangeEnd);
                dtrace(620, "storeGen", 1, text);
            }
            // Must follow the burst settings above, since the first draw already uses
            // singleStoreProb, burstGeoP and the adjusted meanGap.
            g->get_next_delta();
        }
    }
}
