// synCore construction: the registry, the options in their read order, topology, locality,
// address ranges, the random stream and the per-thread request generators; refusals and traces.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <memory>
#include <vector>

#include "kernel/kernel_now.h"
#include "syncore/syncore.h"
#include "trace/perfcore/perfcore_drivers.h"

namespace
{
// The registry of this process. A scratch file left by an earlier process with the same pid holds
// an address of that process, so the file's word is trusted only when it is this one.
synCoreRegistry *processRegistry = nullptr;

// Shared by dsprintf and trace: each message overwrites the last one, so the text must be handed
// to dtrace before another message is formatted.
char stracebuf[10000];

// The format attribute makes the compiler check the arguments against the format string. It sits
// on a separate declaration because GCC does not accept it in this position on a function
// definition.
void dsprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void dsprintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 9999 characters is cut, and the result is still terminated.
    vsnprintf(stracebuf, sizeof stracebuf, fmt, ap);
    va_end(ap);
}
} // namespace

synCore::synCore() {}

synCore::~synCore()
{
    // The lists hold raw pointers, so emptying them alone would not free the generators.
    for (auto &gens : threadGens)
        for (reqGen *g : gens)
            delete g;
    delete rng;
    delete mmr;
    // Both arrays come from new double[] in parseListOfDoubles, hence delete[] rather than delete.
    delete[] dcbzBLx;
    delete[] dcbzBLcpdf;
    // end() leaves this pointer null, so a core that was ended first does not free the area twice.
    delete shm;
}

// The constructor does nothing, so the returned core has no callback, arguments or registry entry
// until init runs.
PerfCoreBase *createPerfCore()
{
    return new synCore();
}

// Reports through the callback, or on stderr when there is none, and then throws. It does not
// return to its caller, so code after a failed check may rely on the checked condition.
void synCore::_fatalError(int site, const char *fmt, ...)
{
    char msg[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    // Holds msg, at most 2047 characters, plus the prefix with two integers, which needs no more
    // than 35.
    char text[2200];
    snprintf(text, sizeof text, "synCore L#%d C%d %s", site, coreID, msg);
    if (cb)
        cb->fatalError(text);
    else
        fprintf(stderr, "%s\n", text);
    // Unwinds to init or cycle, which stop the core.
    throw synCoreFailure{};
}

// With Debug=1 and DebugAfter=500, cycle 499 stays silent and cycle 500 traces. Without a callback
// there is no cycle to compare, so the answer is false.
bool synCore::tracing() const
{
    return Debug > 0 && cb && (int64_t)cb->mCycle >= DebugAfter;
}

// Prints unconditionally; trace and initOptions test tracing() before they call it. The unnamed
// int parameter is ignored.
void synCore::dtrace(int site, const char *file, int, const char *text)
{
    fflush(stdout);
    printf("%12s:%4d: %ldt t: %5d.00 cid: %5d         %s\n", file, site, (long)current_kernel_now(),
           cb ? (int)cb->mCycle : 0, coreID, text);
}

void synCore::trace(int site, const char *fmt, ...)
{
    // Leaves before any formatting, so a disabled trace costs little more than this test.
    if (!tracing()) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(stracebuf, sizeof stracebuf, fmt, ap);
    va_end(ap);
    dtrace(site, "synCore", 1, stracebuf);
}

// Drops only this core's pointer to the registry. The registry object belongs to the static list
// in initOptions and stays alive for the other cores.
void synCore::end()
{
    delete shm;
    shm = nullptr;
    registry = nullptr;
}

// Turns each locality L into three probabilities, stored in the member array paired with it. It
// needs nChips, nNodes and chipsPerNode to be computed, and the localities and localityMode to be
// read.
void synCore::computeLocality()
{
    const double n = nChips, c = chipsPerNode, N = nNodes;
    // Chips in the other nodes as a share of all chips. With 16 cores, 2 per chip and 4 chips per
    // node there are 8 chips in 2 nodes, so R = 4/8 = 0.5.
    const double R = (double)((nNodes - 1) * chipsPerNode) / n;
    struct {
        double L;
        double *p;
    } triples[] = {{itvnLocalityD, itvnLocalityDProb},
                   {itvnLocalityI, itvnLocalityIProb},
                   {memLocalityD, memLocalityDProb},
                   {memLocalityI, memLocalityIProb},
                   {castoutLocality, castoutLocalityProb}};
    (void)N;
    if (localityMode != 0 && localityMode != 1) _fatalError(2554, "unknown localityMode %d", localityMode);
    for (auto &t : triples) {
        double L = t.L;
        if (localityMode == 0) {
            // With those 8 chips, L=0 gives 1/8, 3/8 and 1/2, an even spread over the chips, while
            // L=1 gives 1, 0 and 0.
            t.p[0] = L * (n - 1) / n + 1 / n;
            t.p[1] = (c - 1) / n - L * (c - 1) / n;
        } else {
            t.p[0] = L * R / c + 1 / n;
            t.p[1] = (c - 1) / n - L * R * (c - 1) / c;
        }
        t.p[2] = R - L * R;
    }
}

// Runs initOptions and turns a synCoreFailure into the failed flag, so the caller sees no such
// exception. Exceptions of other types pass through.
void synCore::init(PerfCoreCB *callback, std::ostream *stream, std::map<std::string, std::string> a)
{
    cb = callback;
    out = stream;
    args = std::move(a);
    failed = false;
    try {
        initOptions();
    } catch (const synCoreFailure &) {
        failed = true;
        // A core that failed is no core of the registry.
        if (registry) {
            auto slot = registry->cores.find(coreID);
            // When a duplicate coreID was refused, the slot belongs to the core that came first
            // and must stay. Only an entry that points to this core is removed.
            if (slot != registry->cores.end() && slot->second == this) {
                registry->cores.erase(slot);
                registry->nRegistered--;
            }
        }
    }
}

// The order of reads matters: several options take an earlier one as their default, and the
// derived values need their inputs already set.
void synCore::initOptions()
{

    char shmName[64];
    // The pid in the name lets the cores of one process open the same area and keeps running
    // processes apart.
    snprintf(shmName, sizeof shmName, "/tmp/synCoreSHM%d", (int)getpid());
    shm = new shmArea(shmName, 128, 0);
    if (!shm->valid) _fatalError(2317, "Unable to create shared memory area");
    uint64_t stored;
    memcpy(&stored, shm->area, sizeof stored);
    // The first core finds processRegistry null and creates a registry; a later core reads back
    // the same address and joins it.
    if (!processRegistry || stored != (uint64_t)(uintptr_t)processRegistry) {
        // Registries live as long as the process: cores of an earlier one may still point to it.
        static std::vector<std::unique_ptr<synCoreRegistry>> registries;
        // The vector may move its unique_ptrs as it grows, but the registries themselves stay put,
        // so stored addresses remain valid.
        registries.push_back(std::make_unique<synCoreRegistry>());
        processRegistry = registries.back().get();
        stored = (uint64_t)(uintptr_t)processRegistry;
        // Publishes the address, so that the comparison above succeeds for the next core.
        memcpy(shm->area, &stored, sizeof stored);
    }
    registry = processRegistry;

    auto testName = args.find("TestName");
    if (testName != args.end()) cb->mTestName = testName->second;
    Debug = (int32_t)iarg("Debug", 0);
    DebugAfter = (int32_t)iarg("DebugAfter", 0);
    stopAfter = (int32_t)iarg("stopAfter", 2000000000);
    reportCycles = (int32_t)iarg("reportCycles", 1000000);
    quiet = (int32_t)iarg("quiet", 0);
    addrANDmask = (int64_t)iarg("addrANDmask", -1);
    longestLatency = (int32_t)iarg("longestLatency", 25000);
    reloadBeats = (int32_t)iarg("reloadBeats", 4);
    // A line comes in at most four beats, counted in a 3-bit field: a load expecting more never ends.
    if (reloadBeats < 1 || reloadBeats > 4) _fatalError(2330, "reloadBeats must be 1 to 4, not %d", reloadBeats);
    unifiedTags = (int32_t)iarg("unifiedTags", 0);
    nDataTags = (int32_t)iarg("nDataTags", 8);
    nInstrTags = (int32_t)iarg("nInstrTags", 4);
    nXlateTags = (int32_t)iarg("nXlateTags", 2);
    dTagIdleDelay = (int32_t)iarg("dTagIdleDelay", 5);
    iTagIdleDelay = (int32_t)iarg("iTagIdleDelay", 6);
    xTagIdleDelay = (int32_t)iarg("xTagIdleDelay", 6);
    coreID = (int32_t)iarg("coreID", 0);
    nCores = (int32_t)iarg("nCores", 1);
    threadsPerCore = (uint32_t)iarg("threadsPerCore", 1);

    // Indexing creates a null entry for a new coreID, so a non-null slot means that the number is
    // already taken.
    auto &slot = registry->cores[coreID];
    if (slot) _fatalError(2364, "two cores with the same coreID %d.\n", coreID);
    slot = this;
    // The first core sets both bounds and later ones widen them: IDs 4, 2 and 7 give 2 and 7.
    if (++registry->nRegistered == 1) {
        registry->minCoreID = registry->maxCoreID = coreID;
    } else {
        if (coreID < registry->minCoreID) registry->minCoreID = coreID;
        if (coreID > registry->maxCoreID) registry->maxCoreID = coreID;
    }

    coresPerChip = (int32_t)iarg("coresPerChip", 2);
    chipsPerNode = (int32_t)iarg("chipsPerNode", 4);
    nodesPerPlane = (int32_t)iarg("nodesPerPlane", 8);
    coresPerLCOgroup = (int32_t)iarg("coresPerLCOgroup", 2);
    if (coresPerChip < coresPerLCOgroup) _fatalError(2384, "coresPerLCOgroup must be less than coresPerChip");
    gxBusSelMask = (int64_t)iarg("gxBusSelMask", 0);
    gxAddrSelBit = (int64_t)iarg("gxAddrSelBit", 0);
    // The shift is the position of the lowest set bit, so 0x300 gives 8. Zero is handled apart
    // because __builtin_ctzll is undefined for it.
    gxBusSelShift = gxBusSelMask == 0 ? 0 : __builtin_ctzll((uint64_t)gxBusSelMask);
    NCUSTQbusy.assign(threadsPerCore, 0);
    L2STQbusy = 0;

    L2STQbytes = (int32_t)iarg("L2STQbytes", 32);
    // Kept in eight bits, as is NCUSTQsize, so the option has to lie within 0 to 255.
    L2STQsize = (uint8_t)iarg("L2STQsize", 16);
    NCUSTQsize = (uint8_t)iarg("NCUSTQsize", 8);
    L2LineSize = (int32_t)iarg("L2LineSize", 128);
    L3LineSize = (int32_t)iarg("L3LineSize", 128);
    L3sublines = (int32_t)iarg("L3sublines", 1);
    L2assoc = (int32_t)iarg("L2assoc", 0);
    L3assoc = (int32_t)iarg("L3assoc", 0);
    L2Private = (int32_t)iarg("L2Private", 1);
    L2SetSelectMask = (int64_t)iarg("L2SetSelectMask", 0x7F80);
    L3SetSelectMask = (int64_t)iarg("L3SetSelectMask", 0x7FF80);
    preloadL2 = (int32_t)iarg("preloadL2", 1);
    preloadL3 = (int32_t)iarg("preloadL3", 1);
    noRetryProbe = (int32_t)iarg("noRetryProbe", 0);
    noPreloadI = (int32_t)iarg("noPreloadI", 0);
    memLocalBlockSize = (int64_t)iarg("memLocalBlockSize", 0x1000000000L);
    // Follows memLocalBlockSize unless given, so it must be read after it.
    memLocalBlockReal = (int64_t)iarg("memLocalBlockReal", (long)memLocalBlockSize);
    coresPerMemBlock = (int32_t)iarg("coresPerMemBlock", coresPerChip);

    // Every topology count divides below.
    const struct {
        const char *name;
        int32_t value;
    } divisors[] = {{"nCores", nCores},
                    {"coresPerChip", coresPerChip},
                    {"chipsPerNode", chipsPerNode},
                    {"nodesPerPlane", nodesPerPlane},
                    {"coresPerMemBlock", coresPerMemBlock}};
    for (auto &d : divisors)
        if (d.value <= 0) _fatalError(2396, "%s must be positive, not %d", d.name, d.value);
    // Integer division numbers the blocks from zero: core 5 with 2 cores per block belongs to
    // block 2. The positive check above has to come first.
    homeMemBlock = coreID / coresPerMemBlock;
    // In 64 bits: the counts are any positive 32-bit values.
    const int64_t coresPerNode = (int64_t)chipsPerNode * coresPerChip;
    // Rounds up so that a partly filled block counts. Ten cores make 5 blocks of 2, 5 chips of 2
    // and, at 8 cores per node, 2 nodes.
    nMemBlocks = (int32_t)(((int64_t)nCores + coresPerMemBlock - 1) / coresPerMemBlock);
    nNodes = (int32_t)(((int64_t)nCores + coresPerNode - 1) / coresPerNode);
    nChips = (int32_t)(((int64_t)nCores + coresPerChip - 1) / coresPerChip);
    // With 2 cores per chip, 4 chips per node and 8 nodes per plane, core 21 is core 1 of chip 2
    // in node 2, which lies in plane 0.
    coreInChip = coreID % coresPerChip;
    chipInNode = (coreID / coresPerChip) % chipsPerNode;
    nodeID = (int32_t)(coreID / coresPerNode);
    nodeInPlane = nodeID % nodesPerPlane;
    planeID = nodeID / nodesPerPlane;
    if (tracing()) {
        dsprintf("synCore %d init: nCores=%d nth=%d mLBS=0x%016lX mLBR=0x%016lX cPMB=%d home=%d max=%d",
                 coreID, nCores, threadsPerCore, (unsigned long)memLocalBlockSize,
                 (unsigned long)memLocalBlockReal, coresPerMemBlock, homeMemBlock, nMemBlocks);
        dtrace(2420, "synCore", 1, stracebuf);
    }
    // The last address of the range, inclusive, after rounding the size down to a multiple of
    // 4096: 0x12345 becomes 0x12000 and gives 0x11FFF.
    const int64_t rangeEnd = (memLocalBlockReal & ~(int64_t)0xFFF) - 1;
    for (int64_t *r : {dataRange, instRange, xlateRange, ncRange}) {
        r[0] = 0;
        r[1] = rangeEnd;
    }

    reqDistrib = (int32_t)iarg("reqDistrib", 1);
    InfL2CPI = darg("InfL2CPI", 1.0);
    CPUutil = darg("CPUutil", 1.0);
    itvnLocalityI = darg("itvnLocalityI", 1.0);
    memLocalityI = darg("memLocalityI", 1.0);
    itvnLocalityD = darg("itvnLocalityD", 0);
    memLocalityD = darg("memLocalityD", 0);
    castoutLocality = darg("castoutLocality", 0);
    localityMode = (int32_t)iarg("localityMode", 0);
    computeLocality();

    stallL2Miss = (int32_t)iarg("stallL2Miss", 0);
    stallTime = darg("stallTime", 8.0);
    L1DcorePenalty = (int32_t)iarg("L1DcorePenalty", 8);
    L1IcorePenalty = (int32_t)iarg("L1IcorePenalty", 12);
    L1XcorePenalty = (int32_t)iarg("L1XcorePenalty", 8);
    loadQsize = (int32_t)iarg("loadQsize", 2);
    storeQsize = (int32_t)iarg("storeQsize", 4);
    dpfxlateQsize = (int32_t)iarg("dpfxlateQsize", 2);
    dfetchReq = darg("dfetchReq", 0);
    dprefetchReq = darg("dprefetchReq", -1);
    larxReq = darg("larxReq", 0);
    xlateReq = darg("xlateReq", 0);
    // The option is called ifetchReq but the member ifetchReqRate; storeReq and storeReqRate
    // differ in the same way.
    ifetchReqRate = darg("ifetchReq", 0);
    iprefetchReq = darg("iprefetchReq", 0);
    dfetchReqMissL2 = darg("dfetchReqMissL2", 0);
    xlateReqMissL2 = darg("xlateReqMissL2", 0);
    ifetchReqMissL2 = darg("ifetchReqMissL2", 0);
    iprefetchReqMissL2 = darg("iprefetchReqMissL2", 0);
    storeReqMissL2 = darg("storeReqMissL2", 0);
    CoreCastoutL2mod = darg("CoreCastoutL2mod", 0);
    BGkilladjust = darg("BGkilladjust", 1.0);
    dfetchL2weight = darg("dfetchL2weight", 1.0);
    dprefetchL2weight = darg("dprefetchL2weight", 1.0);
    larxL2weight = darg("larxL2weight", 1.0);
    xlateL2weight = darg("xlateL2weight", 1.0);
    ifetchL2weight = darg("ifetchL2weight", 1.0);
    iprefetchL2weight = darg("iprefetchL2weight", 1.0);
    storeL2weight = darg("storeL2weight", 1.0);
    stcxL2weight = darg("stcxL2weight", 1.0);
    L2MissIncludesIprefetch = (int32_t)iarg("L2MissIncludesIprefetch", 0);
    preloadCOasLRU = (int32_t)iarg("preloadCOasLRU", 1);
    NCloadReq = darg("NCloadReq", 0);
    NCstoreReq = darg("NCstoreReq", 0);
    storeGatherFrac = darg("storeGatherFrac", 0.36);
    pSingleStore = darg("pSingleStore", 0.5);
    meanStoreBurst = darg("meanStoreBurst", 3.0);
    storeReqRate = darg("storeReq", 0);
    stcxReq = darg("stcxReq", 0);
    syncReq = darg("syncReq", 0);
    dataL2RefRate = dfetchReq + larxReq + xlateReq;
    // Instruction prefetches count only on request: rates of 0.02 and 0.01 give 0.03 with
    // L2MissIncludesIprefetch set and 0.02 without.
    instL2RefRate = ifetchReqRate + (L2MissIncludesIprefetch ? iprefetchReq : 0);

    readPathRates();

    DCBZ_BL_PDF_N = (int32_t)iarg("DCBZ_BL_PDF_N", 0);
    DCBZ_BL_PDF_mean = darg("DCBZ_BL_PDF_mean", 0);
    auto text = [&](const char *name) {
        auto it = args.find(name);
        return it == args.end() ? std::string() : it->second;
    };
    DCBZ_BL_PDF_X = text("DCBZ_BL_PDF_X");
    DCBZ_BL_PDF_P = text("DCBZ_BL_PDF_P");
    DCBZ_BIAT = darg("DCBZ_BIAT", 2.0);
    // One thread with InfL2CPI 1, CPUutil 1 and DCBZ 2 gives 1/0.02 = 50. Less a DCBZ_BIAT of 2
    // and times a mean of 3, the result is 144.
    if (DCBZ_BL_PDF_N > 0)
        dcbzInterBurst = (threadsPerCore * InfL2CPI / (CPUutil * DCBZ / 100) - DCBZ_BIAT) * DCBZ_BL_PDF_mean;
    // Restricts the listing to core 0, so that a run with many cores prints it once.
    const bool listing = quiet == 0 && coreID == 0;
    if (listing) {
        if (DCBZ_BL_PDF_N != 0) {
            *out << " using PDF burstlength, MMR DCBZ rate " << DCBZ << " ppi\n";
            *out << "    N = " << DCBZ_BL_PDF_N << " mean " << DCBZ_BL_PDF_mean << "\n";
            *out << "    X = " << DCBZ_BL_PDF_X << "\n";
            *out << "    P = " << DCBZ_BL_PDF_P << "\n";
            *out << " with interBurst " << dcbzInterBurst << " intraBurst " << DCBZ_BIAT << "\n";
        } else {
            *out << " using MMR DCBZ rate " << DCBZ << " ppi\n";
        }
    }

    adjustAndDerive();

    const int32_t randomSeed = (int32_t)iarg("randomSeed", 1);
    // Adding coreID gives each core its own seed: randomSeed 1 makes 1 for core 0 and 4 for core
    // 3. The unsigned sum avoids signed overflow.
    rng = new rStream((int)((uint32_t)randomSeed + (uint32_t)coreID));
    if (DCBZ_BL_PDF_N > 0) {
        int nx = 0, np = 0;
        dcbzBLx = parseListOfDoubles(DCBZ_BL_PDF_X.c_str(), &nx);
        dcbzBLcpdf = parseListOfDoubles(DCBZ_BL_PDF_P.c_str(), &np);
        // pdfrand reads DCBZ_BL_PDF_N entries of both lists.
        if (!dcbzBLx || !dcbzBLcpdf || nx < DCBZ_BL_PDF_N || np < DCBZ_BL_PDF_N)
            _fatalError(2830, "DCBZ_BL_PDF_X and DCBZ_BL_PDF_P must hold DCBZ_BL_PDF_N (%d) numbers each",
                        DCBZ_BL_PDF_N);
        rStream::pdfvalidate(DCBZ_BL_PDF_N, dcbzBLx, dcbzBLcpdf);
    }
    if (listing) listParameters();
    // Each core writes these two shared values, so those of the core initialised last remain.
    registry->DMALd = DMALd;
    registry->DMASt = DMASt;

    threadStalls.assign(threadsPerCore, synThreadStall());
    // One list per thread has to exist before makeGenerators runs.
    threadGens.assign(threadsPerCore, std::list<reqGen *>());
    makeGenerators();
    // A negative count would turn into a huge unsigned size in assign, so it becomes an empty
    // vector.
    iTagBusy.assign(nInstrTags > 0 ? nInstrTags : 0, 0);
    dTagBusy.assign(nDataTags > 0 ? nDataTags : 0, 0);
    xTagBusy.assign(nXlateTags > 0 ? nXlateTags : 0, 0);
}
