// synCore path rates: built-in defaults, the miss-rate file and its adjustment, the options, the
// path adjustments, the per-reference, per-miss and castout probabilities, and the listings.
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <ostream>

#include "syncore/syncore.h"

namespace
{
// Ties the text name of a rate to its member, so one loop over a table can fill, override or find
// rates without a branch per field.
struct PathRate {
    const char *name;
    double synCore::*member;
};

// The # operator makes the text from the member's own identifier, so the file row, the option and
// the listing label cannot drift from the field name. A rate added to SYNCORE_PATH_RATES reaches
// the file lookup, the option loop and pathRate without further code.
#define SYNCORE_PATH_ENTRY(n) {#n, &synCore::n},
const PathRate kPathRates[] = {SYNCORE_PATH_RATES(SYNCORE_PATH_ENTRY)};
#undef SYNCORE_PATH_ENTRY

// The built-in path rates that are not 0.
struct PathDefault {
    double synCore::*member;
    double value;
};
// The numbers hang together: dLdHitL3 0.09828 + dLdMissL3 0.1566 gives dLdMissL2 0.25488, and for
// stores 0.04 + 0.0005 + 0.0494 gives StMissL2 0.0899. Change the parts and the total together.
const PathDefault kDefaultRates[] = {
    {&synCore::StHitL2Sx, 0.0082},
    {&synCore::StMissL2, 0.0899},
    {&synCore::StMissL3, 0.04939999999999999},
    {&synCore::StHitL3Mx, 0.04},
    {&synCore::StHitL3Sx, 0.0005},
    {&synCore::StMissHitL2Sx, 0.0003},
    {&synCore::StMissHitL2Mx, 0.0188},
    {&synCore::StMissHitL3Sx, 0.0005},
    {&synCore::StMissHitL3Mx, 0.004},
    {&synCore::StMem, 0.0258},
    {&synCore::dLdMissL2, 0.25488},
    {&synCore::dLdHitL3, 0.09828},
    {&synCore::dLdMissL3, 0.1566},
    {&synCore::CastoutL2, 0.2599},
    {&synCore::CastoutL3mod, 0.0408},
    {&synCore::dLdMissHitL2Sx, 0.004257},
    {&synCore::dLdMissHitL2Mx, 0.087318},
    {&synCore::dLdMissHitL3Sx, 0.003465},
    {&synCore::dLdMissHitL3Mx, 0.009503999999999999},
    {&synCore::dLdMem, 0.067716},
    {&synCore::iLdMissL2, 0.02832},
    {&synCore::iLdHitL3, 0.010920000000000001},
    {&synCore::iLdMissL3, 0.0174},
    {&synCore::iLdMissHitL2Sx, 0.000043},
    {&synCore::iLdMissHitL2Mx, 0.000882},
    {&synCore::iLdMissHitL3Sx, 0.000035000000000000004},
    {&synCore::iLdMissHitL3Mx, 0.00009599999999999999},
    {&synCore::iLdMem, 0.000684},
    {&synCore::CastoutL2mod, 0.1238},
};

// The other-chip interventions of both listings: for L2, L3, L4 the data and instruction Mx, Tx,
// Sx, then the store Mx, Sx, Tx.
void appendChipInterventions(std::vector<std::string> &names)
{
    for (const char *l : {"L2", "L3", "L4"}) {
        std::string c = std::string("MissHitChip") + l;
        for (const char *k : {"dLd", "iLd"})
            for (const char *st : {"Mx", "Tx", "Sx"})
                names.push_back(k + c + st);
        // Stores put Sx before Tx, unlike the loads above, so merging the two loops would change
        // the listing order. A level yields nine names, the three levels 27.
        for (const char *st : {"Mx", "Sx", "Tx"})
            names.push_back("St" + c + st);
    }
}

// The order of the miss-rate listing (84 rates); the parameter listing adds the three StHitL4.
std::vector<const char *> missRateListOrder(bool withStHitL4)
{
    // The strings stay in a static vector because the caller gets bare pointers into them. The
    // next call clears it, so a result must be used up before this function runs again.
    static std::vector<std::string> names;
    names.clear();
    for (const char *n :
         {"StHitL2Sx", "StHitL2Tx", "dLdMissL2", "iLdMissL2", "StMissL2", "dLdHitL3", "iLdHitL3", "StHitL3Mx",
          "StHitL3Sx", "StHitL3Tx", "dLdMissL3", "iLdMissL3", "StMissL3"})
        names.push_back(n);
    if (withStHitL4)
        for (const char *n : {"StHitL4Mx", "StHitL4Sx", "StHitL4Tx"})
            names.push_back(n);
    appendChipInterventions(names);
    // The kind varies fastest: dLdMissHitL2Sx, iLdMissHitL2Sx, StMissHitL2Sx, then the same for
    // L3. The total is 13 + 27 + 27 + 17 = 84 names, or 87 with the StHitL4 ones.
    for (const char *s : {"Sx", "Tx", "Mx"})
        for (const char *l : {"L2", "L3", "L4"})
            for (const char *k : {"dLd", "iLd", "St"})
                names.push_back(std::string(k) + "MissHit" + l + s);
    for (const char *n :
         {"dLdMem", "iLdMem", "StMem", "CastoutL2", "CastoutL2mod", "CastoutL3", "CastoutL3mod", "CastoutL4",
          "CastoutL4mod", "LCO", "LCOnoData", "DCBZ", "Prefetch", "IOLd", "IOSt", "DMALd", "DMASt"})
        names.push_back(n);
    // Pointers are taken once the vector has stopped growing; a push_back that reallocates would
    // move the strings and leave earlier pointers dangling.
    std::vector<const char *> r;
    for (auto &n : names)
        r.push_back(n.c_str());
    return r;
}

// The keys are the bare names while the members carry the _per_ref suffix; listParameters looks up
// the bare name and adds the suffix to the label.
#define SYNCORE_PER_REF_ENTRY(n) {#n, &synCore::n##_per_ref},
const PathRate kPerRef[] = {SYNCORE_PER_REF(SYNCORE_PER_REF_ENTRY)};
#undef SYNCORE_PER_REF_ENTRY

double perRef(synCore &c, const char *name)
{
    for (const PathRate &p : kPerRef)
        if (strcmp(p.name, name) == 0) return c.*(p.member);
    // A name without a table entry reads as 0, so a misspelt listing name shows as a zero line and
    // not as an error.
    return 0;
}

// The order of the per-L3-miss part of the parameter listing.
std::vector<std::string> perL3MissListOrder()
{
    std::vector<std::string> names = {"dLdHitL3", "iLdHitL3", "StHitL3Mx", "StHitL3Sx", "StHitL3Tx"};
    appendChipInterventions(names);
    // Loads come first here; the store counterparts follow after dLdMem and iLdMem, unlike in
    // missRateListOrder, which mixes the three kinds.
    for (const char *st : {"Sx", "Tx", "Mx"})
        for (const char *l : {"L2", "L3", "L4"})
            for (const char *k : {"dLd", "iLd"})
                names.push_back(std::string(k) + "MissHit" + l + st);
    names.push_back("dLdMem");
    names.push_back("iLdMem");
    for (const char *st : {"Sx", "Tx", "Mx"})
        for (const char *l : {"L2", "L3", "L4"})
            names.push_back(std::string("StMissHit") + l + st);
    for (const char *n :
         {"StMem", "ReplaceL2", "CastoutL2", "ReplaceL3", "CastoutL3", "CastoutL4", "LCO", "LCOnoData"})
        names.push_back(n);
    return names;
}

// An unknown name yields the shared static, which reads 0 as long as nothing is written through
// the reference. Both listings just read.
double &pathRate(synCore &c, const char *name)
{
    for (const PathRate &p : kPathRates)
        if (strcmp(p.name, name) == 0) return c.*(p.member);
    static double none = 0;
    return none;
}
} // namespace

// Builds the rates in layers, later ones winning: built-in defaults, the miss-rate file if mmrFile
// is given, then the options named after the rates. adjustAndDerive works on the result, so it has
// to run later.
void synCore::readPathRates()
{
    const int NoL3 = (int)iarg("NoL3", 0);
    double L2smtFactor = darg("L2smtFactor", 0);
    const double L2mplFactor = darg("L2mplFactor", 0);
    darg("L2cpwFactor", 0);
    double L3smtFactor = darg("L3smtFactor", 0);
    const double L3mplFactor = darg("L3mplFactor", 0);
    darg("L3cpwFactor", 0);
    const int mmrAdjustMethod = (int)iarg("mmrAdjustMethod", 0);
    const double mmradjL2inv = darg("mmradjL2inv", 0), mmradjL3hit = darg("mmradjL3hit", 0),
                 mmradjL3inv = darg("mmradjL3inv", 0), mmradjMem = darg("mmradjMem", 0);
    auto file = args.find("mmrFile");
    // A separate core count lets a run use the file column of another system size; by default it
    // is the simulated one.
    const int mmrNcores = (int)iarg("mmrNcores", nCores);

    for (const PathDefault &d : kDefaultRates)
        this->*(d.member) = d.value;
    dLdHitL4 = iLdHitL4 = 0;
    // With one thread per core the SMT factors are dropped whatever the options say, before
    // mmr->adj can use them.
    if (threadsPerCore == 1) L2smtFactor = L3smtFactor = 0;

    // Core 0 alone prints, so a run with many cores shows the rates once.
    const bool listing = quiet == 0 && coreID == 0;
    if (file != args.end()) {
        std::string path = file->second;
        mmr = new MMRfile(path.data());
        if (!mmr->error.empty()) _fatalError(2750, "%s", mmr->error.c_str());
        int col = -1;
        // Finds the column whose core count matches, the first one on duplicates. With an index of
        // 1, 2, 4, 8 and mmrNcores 4, col becomes 2.
        for (size_t i = 0; i < mmr->index.size(); i++)
            if (mmr->index[i] == mmrNcores) {
                col = (int)i;
                break;
            }
        if (col < 0)
            _fatalError(2753, "Can't find an entry for %d cores in mmr file %s.\n", mmrNcores, path.c_str());
        // The presence of the dLdMissL2 row serves as the test for a file with separate data and
        // instruction rates.
        if (!mmr->getvec("dLdMissL2"))
            _fatalError(2767, "error: dravo/ervik mmr files must have separate i/d");
        FILE *report = listing ? stdout : nullptr;
        const int reportCol = listing ? col : -1;
        if (mmrAdjustMethod == 1 || mmrAdjustMethod == 2) {
            if (mmrAdjustMethod == 2) _fatalError(2792, "adj2 not yet fixed up for Ervik");
            // The L2 miss requests go in as three groups: data fetches with translations,
            // instruction fetches with prefetches added if L2MissIncludesIprefetch is set, and
            // stores.
            mmr->adj(L2smtFactor, L2mplFactor, L3smtFactor, L3mplFactor, NoL3, report, reportCol,
                     dfetchReqMissL2 + xlateReqMissL2,
                     ifetchReqMissL2 + (L2MissIncludesIprefetch ? iprefetchReqMissL2 : 0), storeReqMissL2,
                     CoreCastoutL2mod);
            fflush(stdout);
        }
        (void)mmradjL2inv, (void)mmradjL3hit, (void)mmradjL3inv, (void)mmradjMem;
        // A row the file lacks keeps the rate at 0.
        if (!mmr->error.empty()) _fatalError(2795, "%s", mmr->error.c_str());
        for (const PathRate &p : kPathRates)
            mmr->try2rdMmr(this->*(p.member), p.name, col);
        // Printed before the option loop, so this listing shows the rates without option
        // overrides; listParameters shows the later values.
        if (listing) listMissRates();
    }
    // The current rate is passed as the default, so an option that is not given leaves the file or
    // built-in value in place.
    for (const PathRate &p : kPathRates) {
        this->*(p.member) = darg(p.name, this->*(p.member));
        if (p.member == &synCore::StHitL3Tx) StMissL3 = darg("StMissL3", StMissL3);
    }
    // A negative dprefetchReq stands for "not set" and takes the Prefetch rate as it is after the
    // file and the options.
    if (dprefetchReq < 0) dprefetchReq = Prefetch;
}

// Needs a loaded mmr because it prints mmr->spec; readPathRates calls it inside the mmrFile
// branch.
void synCore::listMissRates()
{
    std::ostream &o = *out;
    o << std::fixed << std::setprecision(6) << std::setw(9);
    o << "synCore: using MMR file " << mmr->spec << "   miss rates (ppi):\n";
    for (const char *n : missRateListOrder(false))
        o << std::setw(21) << n << ": " << pathRate(*this, n) << "\n";
}

// Changes the rates in place, then turns them into the probabilities that genPath draws from. A
// second call would apply BGkilladjust and the L2Only adjustments again. The reference rates and
// the L2 miss rates are divisors and must not be 0.
void synCore::adjustAndDerive()
{
    StHitL2Tx *= BGkilladjust;
    StHitL3Tx *= BGkilladjust;
    StHitL4Tx *= BGkilladjust;
    StHitL3Mx *= BGkilladjust;
    StHitL4Mx *= BGkilladjust;
    // genAddr marks I/O addresses by setting gxAddrSelBit; without such a bit there is no I/O
    // traffic to model.
    if (gxAddrSelBit == 0) IOLd = IOSt = 0;
    const double a = darg("L2OnlyLdAdj", 0), b = darg("L2OnlyStAdj", 0);
    // The unadjusted rates are kept because the L3 lines need them after the L2 rates are
    // overwritten. The extra L2 misses are added as L3 hits, so L3 misses stay the same: with a =
    // 0.1 and d = 0.25488, dLdMissL2 becomes 0.280368 and dLdHitL3 grows by 0.025488.
    const double d = dLdMissL2, i = iLdMissL2, s = StMissL2;
    dLdMissL2 = d + a * d;
    dLdHitL3 = dLdHitL3 + a * d;
    iLdMissL2 = i + a * i;
    iLdHitL3 = iLdHitL3 + a * i;
    StMissL2 = s + b * s;
    StHitL3Mx = StHitL3Mx + b * s;

    L2ILocFrac = darg("L2ILocFrac", 0.5);
    L2DLocFrac = darg("L2DLocFrac", 0.5);
    L2XLocFrac = darg("L2XLocFrac", 0.5);
    // Overrides the options: a private L2 has no far half, and at exactly 1.0 genPath's locOrFar
    // picks the local side without a draw.
    if (L2Private) L2ILocFrac = L2DLocFrac = L2XLocFrac = 1.0;
#define SYNCORE_READ_D(n) n = darg(#n, 0);
#define SYNCORE_READ_I(n) n = (int32_t)iarg(#n, 0);
    SYNCORE_PRELOAD_SHAPING(SYNCORE_READ_D, SYNCORE_READ_I)
#undef SYNCORE_READ_D
#undef SYNCORE_READ_I
    if (nCores / coresPerChip <= chipsPerNode)
        IgLocL2_LocMem = IgLocL3_LocMem = IgNode_LocMem = IgLocL2_RemMem = IgLocL3_RemMem = IgNode_RemMem =
            IgLocL2_RemItvn = IgLocL3_RemItvn = IgNode_RemItvn = 0;
    if (chipsPerNode < 2) IgNode_LocMem = IgNode_RemMem = IgNode_RemItvn = 0;

    const bool listing = quiet == 0 && coreID == 0;
    dLdMissL2_per_ref = dLdMissL2 / dataL2RefRate;
    dLdHitL2_per_ref = 1 - dLdMissL2_per_ref;
    iLdMissL2_per_ref = iLdMissL2 / instL2RefRate;
    iLdHitL2_per_ref = 1 - iLdMissL2_per_ref;
    StHitL2Sx_per_ref = StHitL2Sx / storeReqRate;
    StMissL2_per_ref = StMissL2 / storeReqRate;
    StHitL2Tx_per_ref = StHitL2Tx / storeReqRate;
    // Taken as the remainder, so the four store shares add up to 1. Raising StHitL2Tx through
    // BGkilladjust therefore lowers this one.
    StHitL2Mx_per_ref = 1 - (StHitL2Sx_per_ref + StMissL2_per_ref + StHitL2Tx_per_ref);

    double D = 0, I = 0, S = 0;
// Stores a path's share of the L2 misses and adds it to the running sum in the same step.
#define SYNCORE_DIV_D(n) D += (n##_per_ref = n / dLdMissL2);
#define SYNCORE_DIV_I(n) I += (n##_per_ref = n / iLdMissL2);
#define SYNCORE_DIV_S(n) S += (n##_per_ref = n / StMissL2);
// Dividing by the sum makes the shares add up to 1 even if the rates do not match the miss rate.
// Rates 0.3 and 0.2 over a miss rate of 0.4 give 0.75 and 0.5, sum 1.25, and end as 0.6 and 0.4.
#define SYNCORE_NORM_D(n) n##_per_ref /= D;
#define SYNCORE_NORM_I(n) n##_per_ref /= I;
#define SYNCORE_NORM_S(n) n##_per_ref /= S;
    // The dividing pass must finish over the whole list before the normalizing pass starts, since
    // the sum is not complete until then. The printed checksums are the sums before normalizing; a
    // value far from 1 shows rates that do not add up.
    SYNCORE_LOAD_MISS_PATHS(SYNCORE_DIV_D, dLd)
    SYNCORE_LOAD_MISS_PATHS(SYNCORE_NORM_D, dLd)
    SYNCORE_LOAD_MISS_PATHS(SYNCORE_DIV_I, iLd)
    SYNCORE_LOAD_MISS_PATHS(SYNCORE_NORM_I, iLd)
    if (listing) {
        *out << "Ld i cksum: " << I << std::endl;
        *out << "Ld d cksum: " << D << std::endl;
    }
    SYNCORE_STORE_MISS_PATHS(SYNCORE_DIV_S)
    if (listing) *out << "  St cksum: " << S << std::endl;
    SYNCORE_STORE_MISS_PATHS(SYNCORE_NORM_S)
#undef SYNCORE_DIV_D
#undef SYNCORE_DIV_I
#undef SYNCORE_DIV_S
#undef SYNCORE_NORM_D
#undef SYNCORE_NORM_I
#undef SYNCORE_NORM_S

    const double T2 = dLdMissL2 + iLdMissL2 + StMissL2;
    // A miss can push out at most one line, so castouts are capped at the miss rate. Scaling both
    // rates by f keeps the modified fraction. The defaults stay below the cap: 0.2599 against
    // 0.25488 + 0.02832 + 0.0899 = 0.3731.
    if (CastoutL2 > T2) {
        const double f = CastoutL2 / T2;
        CastoutL2 /= f;
        CastoutL2mod /= f;
    }
    const double T3 = dLdMissL3 + iLdMissL3 + StMissL3;
    // The same cap one level down, with L3 castouts and LCO sharing the budget of L3 misses.
    if (CastoutL3 + LCO > T3) {
        const double f = (CastoutL3 + LCO) / T3;
        LCOnoData /= f;
        LCO /= f;
        CastoutL3 /= f;
        CastoutL3mod /= f;
    }
    // Modified victims count as castouts, the rest as replacements. With the default rates this
    // gives 0.1238 / 0.3731, about 0.332, and 0.1361 / 0.3731, about 0.365.
    CastoutL2_per_ref = CastoutL2mod / T2;
    ReplaceL2_per_ref = (CastoutL2 - CastoutL2mod) / T2;
    // The L3 shares are conditional on an L2 victim, as genPath draws them after it has chosen
    // one; hence the division by CastoutL2, which has to be guarded against 0.
    if (CastoutL2 > 0) {
        CastoutL3_per_ref = CastoutL3mod / CastoutL2;
        ReplaceL3_per_ref = (CastoutL3 - CastoutL3mod) / CastoutL2;
        LCO_per_ref = (LCO - LCOnoData) / CastoutL2;
        LCOnoData_per_ref = LCOnoData / CastoutL2;
    } else {
        CastoutL3_per_ref = ReplaceL3_per_ref = LCO_per_ref = LCOnoData_per_ref = 0;
    }
    CastoutL4_per_ref = 0;
}

void synCore::listParameters()
{
    std::ostream &o = *out;
    auto line = [&](int width, const char *name, double v) {
        o << std::setw(width) << name << ": " << v << "\n";
    };
    // The fixed format and the precision stay set on the stream, while setw holds for one item;
    // that is why the line helper sets the width again.
    o << std::fixed << std::setprecision(5) << std::setw(9);
    o << "synCore " << coreID << " request rate parameters:\n";
    const struct {
        const char *name;
        double v;
    } rates[] = {{"dfetchReq", dfetchReq},     {"dprefetchReq", dprefetchReq},
                 {"larxReq", larxReq},         {"xlateReq", xlateReq},
                 {"ifetchReq", ifetchReqRate}, {"iprefetchReq", iprefetchReq},
                 {"NCloadReq", NCloadReq},     {"NCstoreReq", NCstoreReq},
                 {"storeReq", storeReqRate},   {"stcxReq", stcxReq},
                 {"syncReq", syncReq}};
    for (auto &r : rates)
        line(21, r.name, r.v);
    o << std::setprecision(6);
    o << "synCore " << coreID << " miss rate parameters:\n";
    for (const char *n : missRateListOrder(true))
        line(21, n, pathRate(*this, n));

    o << "   per L2-reference miss rate parameters:\n";
    // These eight shares are relative to L2 references, while the longer list below is relative to
    // misses, so the two blocks cannot be compared directly.
    for (const char *n : {"dLdHitL2", "iLdHitL2", "dLdMissL2", "iLdMissL2", "StHitL2Mx", "StHitL2Sx",
                          "StHitL2Tx", "StMissL2"})
        line(26, (std::string(n) + "_per_ref").c_str(), perRef(*this, n));
    o << "   per L3-miss miss rate parameters:\n";
    for (const std::string &n : perL3MissListOrder())
        line(26, (n + "_per_ref").c_str(), perRef(*this, n.c_str()));
    const struct {
        const char *name;
        double v;
    } weights[] = {{"dfetchL2weight", dfetchL2weight}, {"dprefetchL2weight", dprefetchL2weight},
                   {"larxL2weight", larxL2weight},     {"xlateL2weight", xlateL2weight},
                   {"ifetchL2weight", ifetchL2weight}, {"iprefetchL2weight", iprefetchL2weight},
                   {"storeL2weight", storeL2weight},   {"stcxL2weight", stcxL2weight}};
    for (auto &w : weights)
        line(23, w.name, w.v);
    o << "         debug     =" << Debug << std::endl;
    o << "         debugAfter=" << DebugAfter << std::endl;
    o << "          stopAfter=" << stopAfter << std::endl;
}
