// synCore's run: the cycle with tag release, reloads, generators, store flow control and the
// dispatch of the four queues; stalls; reloads and squashes; the latency statistics and report.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <string>

#include "syncore/syncore.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// More than the deepest chain of calls a cycle makes below itself.
constexpr size_t UNWOUND_BYTES = 64 * 1024;
#endif

// Appends a copy of r to the list and returns its iterator. A node from freeReqs is reused when
// there is one, so the steady state allocates nothing. Nodes are only relinked and never moved in
// memory, which is why threadStalls can hold plain pointers to the requests in loadWait and
// syncWait.
std::list<coreReq>::iterator appendCopy(std::list<coreReq> &to, std::list<coreReq> &freeReqs,
                                        const coreReq &r)
{
    if (freeReqs.empty()) {
        to.push_back(r);
    } else {
        to.splice(to.end(), freeReqs, freeReqs.begin());
        // A recycled node still carries the state of its last request, such as caused_stall, rl
        // and usd; assigning the whole request overwrites it.
        to.back() = r;
    }
    return std::prev(to.end());
}
} // namespace

// Runs one cycle and latches failed when a synCoreFailure comes out of it. Later calls then return
// at once, since the throw may have left the queues and busy counts half updated.
void synCore::cycle()
{
    if (failed) return;
    try {
        runCycle();
    } catch (const synCoreFailure &) {
        failed = true;
#if defined(__SANITIZE_ADDRESS__)
        // The cycle runs on a job's own stack, whose frames the address sanitizer does not clear
        // when an exception leaves them: the unwound frames lay below this one.
        const uintptr_t frame = (uintptr_t)__builtin_frame_address(0);
        ASAN_UNPOISON_MEMORY_REGION((void *)(frame - UNWOUND_BYTES), UNWOUND_BYTES);
#endif
    }
}

// The order matters. Tags are released first and store queue room is returned before dispatch, so
// both can be reused in this same cycle. Reloads come before checkStall, so a request that
// completes now can release its thread now.
void synCore::runCycle()
{
    const int32_t now = (int32_t)cb->mCycle;
    // Only the front entry is tested, so an entry is released no earlier than those queued before
    // it.
    while (!tagIdleQueue.empty() && tagIdleQueue.front().cycle <= now) {
        const tagIdle &t = tagIdleQueue.front();
        // The pool codes are those queued by reloadSeen and squashInst: 4 for iTagBusy, 1 for
        // dTagBusy and 6, handled by the last branch, for xTagBusy.
        if (t.pool == 4) {
            iTagBusy[t.tag] = 0;
            trace(1400, "mark iTagBusy[%d] idle", t.tag);
        } else if (t.pool == 1) {
            dTagBusy[t.tag] = 0;
            trace(1401, "mark dTagBusy[%d] idle", t.tag);
        } else {
            xTagBusy[t.tag] = 0;
            trace(1402, "mark xTagBusy[%d] idle", t.tag);
        }
        // The pop must come last because t refers to the front entry.
        tagIdleQueue.pop_front();
    }
    checkDataReload(cb->mLoadReload, cb->mLoadReloadPlus3);
    checkInstReload(cb->mIFetchDataPlus3, cb->mIFetchSquashPlus1);
    checkXlatReload(cb->mXlateDataPlus2);
    // A report interval of 0 means never.
    if (reportCycles > 0 && now % reportCycles == 0) {
        char text[64];
        snprintf(text, sizeof text, "Ran %d cycles.", now);
        dtrace(1403, "synCore", 1, text);
    }
    if (now < stopAfter) {
        // checkStall must run exactly once per thread and cycle, because it also counts down the
        // reload penalties. A stalled thread's generators are not run at all, so they make no new
        // requests until the stall ends.
        for (unsigned t = 0; t < threadsPerCore; t++)
            if (checkStall(t) == 0)
                for (reqGen *g : threadGens[t])
                    g->cycle();
    } else if (loadQ.empty() && ifetchQ.empty() && dpfxlateQ.empty() && storeQ.empty()) {
        // Only the four dispatch queues have to drain. Requests already sent and still waiting in
        // loadWait or syncWait do not hold up mDone.
        cb->mDone = 1;
    } else if ((int64_t)now - stopAfter > longestLatency) {
        // Requests that can never complete (a reload that never comes) hold the queues.
        _fatalError(1404, "error: queues not drained %d cycles after stopAfter: loadQ %d ifetchQ %d dpfxlateQ %d storeQ %d",
                    longestLatency, (int)loadQ.size(), (int)ifetchQ.size(), (int)dpfxlateQ.size(),
                    (int)storeQ.size());
    }
    // This runs on odd cycles too, since the pop and gather signals are given per cycle and one
    // that is not counted would leave its queue entry busy for good.
    checkStoreFlowControl();
    // Requests go out on even cycles only. On an odd cycle the request fields are left as the even
    // cycle set them.
    if (now & 1) return;
    cb->mStoreRequest.mCacheable = 0;
    // The load, fetch and prefetch flags are lowered first, so a queue that sends nothing below
    // does not leave its previous request raised.
    cb->mLoadReq[0].mRequest = 0;
    cb->mLoadReq[0].mNoncacheable = 0;
    cb->mIFetchReq.mFetch = 0;
    cb->mIFetchReq.mPrefetch = 0;
    cb->mPrefetchReq.mPrefetch = 0;
    cb->mPrefetchReq.mTranslate = 0;
    // Each call sends at most one request. With unifiedTags loads and fetches draw on the same
    // tags, and this order gives loads the first pick.
    dispatchLoadQrequest(loadQ);
    dispatchLoadQrequest(ifetchQ);
    dispatchLoadQrequest(dpfxlateQ);
    dispatchStoreQrequest();
}

// Sends the front request of a queue: picks its tag pool by type, takes the lowest free tag, files
// a copy in loadWait for reloadSeen to match, and fills in the interface that fits the type. Only
// the front is considered, so a request without a free tag holds back everything behind it.
void synCore::dispatchLoadQrequest(std::deque<coreReq> &q)
{
    if (q.empty()) return;
    // A copy is needed, as the entry is popped before its fields are used.
    coreReq r = q.front();
    std::vector<uint8_t> *pool = nullptr;
    const char *poolName = "dTagBusy";
    switch (r.ttype) {
    case TT_DFETCH:
    case TT_LARX:
    case TT_NCLOAD:
    case TT_NCLOADIO:
        pool = &dTagBusy;
        break;
    case TT_XLATE:
        pool = &xTagBusy;
        poolName = "xTagBusy";
        break;
    case TT_IFETCH:
    case TT_IPREFETCH:
        pool = unifiedTags ? &dTagBusy : &iTagBusy;
        poolName = unifiedTags ? "dTagBusy" : "iTagBusy";
        break;
    // A data prefetch takes no tag and goes out with tag 0. Store types also end up here and are
    // caught by the type check below.
    default:
        break;
    }
    int tag = 0;
    if (pool) {
        tag = -1;
        for (size_t i = 0; i < pool->size(); i++)
            if (!(*pool)[i]) {
                tag = (int)i;
                break;
            }
        // Returning before the pop keeps the request at the front, to be tried again at the next
        // dispatch.
        if (tag < 0) return;
    }
    q.pop_front();
    if (pool) {
        (*pool)[tag] = 1;
        trace(1410, "%s[%d] set req addr 0x%016lX tag %d", poolName, tag, (unsigned long)r.addr, tag);
    }
    // The test relies on the order of the enum: every type allowed in these queues must be
    // numbered no higher than TT_NCLOADIO.
    if (r.ttype > TT_NCLOADIO)
        _fatalError(1411, "store ttype %d encountered in load dispatch Q", (int)r.ttype);
    const int32_t now = (int32_t)cb->mCycle;
    // A data prefetch is sent and forgotten: with no loadWait entry it can neither stall a thread
    // nor add a latency sample.
    if (r.ttype != TT_DPREFETCH) {
        coreReq w = r;
        w.tag = (uint32_t)tag;
        // exp counts the beats still to come. reloadSeen lowers it and frees the tag when it
        // reaches 0.
        w.exp = (uint32_t)reloadBeats;
        w.issueCycle = now;
        appendCopy(loadWait, freeReqs, w);
    }
    if (r.ttype == TT_DPREFETCH || r.ttype == TT_XLATE) {
        PrefetchReq &p = cb->mPrefetchReq;
        p.mPrefetch = r.ttype == TT_DPREFETCH;
        p.mTranslate = r.ttype == TT_XLATE;
        p.mPrefetchKind = 0;
        p.mAddr = r.addr;
        p.mThread = r.thread & 0xF;
        // The tag is cut to 1 bit here, 5 bits for fetches and 4 for loads. The pools must
        // therefore hold no more than 2, 32 and 16 tags, or the tag sent would differ from the one
        // in loadWait and its reload would not match.
        p.mXlateTag = tag & 1;
    } else if (r.ttype == TT_IFETCH || r.ttype == TT_IPREFETCH) {
        IFetchReq &f = cb->mIFetchReq;
        f.mFetch = r.ttype == TT_IFETCH;
        f.mPrefetch = r.ttype == TT_IPREFETCH;
        f.mAddr = r.addr;
        f.mThread = r.thread & 0xF;
        f.mTag = tag & 0x1F;
    } else {
        LoadReq &l = cb->mLoadReq[0];
        l.mNoncacheable = r.ttype == TT_NCLOAD || r.ttype == TT_NCLOADIO;
        l.mRequest = r.ttype == TT_DFETCH || r.ttype == TT_LARX;
        l.mAddr = r.addr;
        l.mThread = r.thread & 0xF;
        l.mKind = r.ttype == TT_LARX ? 2 : 0;
        l.mCancel = 0;
        l.mTag = tag & 0xF;
    }
}

// Sends at most one store, in queue order, if the queue it goes to has room. L2STQbusy and
// NCUSTQbusy act as credits: taken here and given back by checkStoreFlowControl.
void synCore::dispatchStoreQrequest()
{
    const bool room = L2STQbusy < L2STQsize;
    // Full cycles are counted at each dispatch chance, even when no store is waiting.
    if (!room) {
        stats.stqFullCycles++;
        registry->allStats.stqFullCycles++;
    }
    if (storeQ.empty()) return;
    // The busy counts are kept per thread, but NCUSTQsize limits their sum over the threads.
    unsigned ncBusy = 0;
    for (uint8_t b : NCUSTQbusy)
        ncBusy += b;
    const bool ncRoom = cb->mNoncacheableStoreReady != 0 && ncBusy < NCUSTQsize;
    coreReq r = storeQ.front();
    const bool cacheable = r.ttype == TT_STORE || r.ttype == TT_STCX || r.ttype == TT_DCBZ;
    if (cacheable && !room) return;
    // A sync needs room in both queues before it may go, although it then takes up an entry only
    // in its thread's NCU queue.
    if (r.ttype == TT_SYNC && (!room || !ncRoom)) return;
    if ((r.ttype == TT_NCSTORE || r.ttype == TT_NCSTOREIO) && !ncRoom) return;
    trace(1420, "store req addr 0x%016lX thread %d", (unsigned long)r.addr, (int)r.thread);
    stats.storesReq++;
    registry->allStats.storesReq++;
    storeQ.pop_front();
    // Every unit added here is removed by exactly one pop or gather report: cacheable kinds by
    // the L2 store queue's, non-cacheable stores and syncs by their thread's NCU queue's.
    if (cacheable)
        L2STQbusy++;
    else if (r.ttype == TT_NCSTORE || r.ttype == TT_NCSTOREIO || r.ttype == TT_SYNC)
        NCUSTQbusy[r.thread]++;
    StoreRequest &s = cb->mStoreRequest;
    // Clears the low 7 bits to give the start of the 128-byte line, so 0x12F4 becomes 0x1280.
    s.mAddr = r.addr & ~(uint64_t)0x7F;
    s.mByteMask = 0xFFFF;
    s.mData[0] = s.mData[1] = 0;
    s.mGuarded = 0;
    s.mThread = r.thread;
    switch (r.ttype) {
    case TT_STORE:
    case TT_STCX:
    case TT_DCBZ:
        s.mtype = r.ttype == TT_STORE ? 0 : r.ttype == TT_STCX ? 2 : 4;
        s.mCacheable = 1;
        s.mNoncacheable = 0;
        break;
    case TT_NCSTORE:
    case TT_NCSTOREIO:
        s.mtype = 0;
        s.mNoncacheable = 1;
        s.mCacheable = 0;
        break;
    case TT_SYNC:
        s.mtype = 10;
        // A sync has no target, so this replaces the line address set above with all ones.
        s.mAddr = ~(uint64_t)0;
        s.mNoncacheable = 1;
        s.mCacheable = 0;
        // The sync waits here until checkDataReload sees its completion. Meanwhile checkStall
        // makes it a stall cause of its thread.
        appendCopy(syncWait, freeReqs, r);
        break;
    default:
        _fatalError(1421, "unexpected ttype %d encountered in store dispatch Q", (int)r.ttype);
    }
}

// Gives back the store queue entries that dispatchStoreQrequest took. A signal for a queue already
// at zero is fatal, because the counts would no longer agree with the other side of the interface.
void synCore::checkStoreFlowControl()
{
    // The counter is passed as a member pointer, so one call updates the same field in this core's
    // statistics and in the registry's totals. A pop and a gather in the same cycle each free an
    // entry, taking a busy count of 3 down to 1.
    auto pop = [&](uint32_t signal, const char *fatal, const char *what, uint64_t latStats::*counter) {
        if (!signal) return;
        if (L2STQbusy == 0) _fatalError(1430, "%s", fatal);
        if (Debug > 1) trace(1431, "STQ %s busy %d->%d", what, L2STQbusy, L2STQbusy - 1);
        stats.*counter += 1;
        registry->allStats.*counter += 1;
        L2STQbusy--;
    };
    pop(cb->mCacheableStorePopThisCycle, "mCacheableStorePopThisCycle set but L2STQbusy is already zero",
        "pop", &latStats::storesPopped);
    pop(cb->mCacheableStoreGatherThisCycle,
        "mCacheableStoreGatherThisCycle set but L2STQbusy is already zero", "gather",
        &latStats::storesGathered);
    for (unsigned i = 0; i < threadsPerCore; i++) {
        // The check stands before the per-thread signals are indexed, so they are not read past
        // the fourth thread.
        if (i >= 4) _fatalError(1432, "current perfCore interface does not support more than 4 threads");
        if (cb->mNoncacheableStorePopThisCycle[i]) {
            if (NCUSTQbusy[i] == 0)
                _fatalError(1433, "mNoncacheableStorePopThisCycle[%d] set but NCUSTQbusy[%d] is already zero",
                            i, i);
            NCUSTQbusy[i]--;
        }
        if (cb->mNoncacheableStoreGatherThisCycle[i]) {
            if (NCUSTQbusy[i] == 0)
                _fatalError(1434,
                            "mNoncacheableStoreGatherThisCycle[%d] set but NCUSTQbusy[%d] is already zero", i,
                            i);
            NCUSTQbusy[i]--;
        }
    }
}

// Tells whether a request of this age should stall its thread. The fraction of stallTime is a
// probability: with 3.25, ages up to 2 give false, age 3 gives true when the draw is below 0.25,
// and age 4 or more gives true. A random number is drawn only when the age equals the whole part,
// so extra calls would shift the random sequence.
bool synCore::stallTest(int age)
{
    int d = (int)stallTime;
    if (age < d) return false;
    if (age > d) return true;
    return rng->uniform01() < stallTime - d;
}

// For loads, translations and fetches this only starts the penalty countdown in usd; checkStall
// runs it down and then releases the thread. A sync has no penalty and leaves stallCause at once.
// The penalties must fit in 8 bits.
void synCore::endStall(coreReq *req)
{
    switch (req->ttype) {
    case TT_DFETCH:
    case TT_LARX:
    case TT_NCLOAD:
    case TT_NCLOADIO:
        req->usd = (uint8_t)L1DcorePenalty;
        break;
    case TT_XLATE:
        req->usd = (uint8_t)L1XcorePenalty;
        break;
    case TT_IFETCH:
        req->usd = (uint8_t)L1IcorePenalty;
        break;
    case TT_SYNC:
        threadStalls[req->thread].stallCause.remove(req);
        break;
    default:
        break;
    }
}

// Advances the thread's waiting requests by one cycle, decides which of them now stall it, charges
// the cycle to one cause and tracks where a stall starts and ends. Returns 1 while the thread is
// stalled.
int synCore::checkStall(unsigned t)
{
    synThreadStall &ts = threadStalls[t];
    const int was = ts.stalled;
    const int32_t now = (int32_t)cb->mCycle;
    auto reqLine = [&](const char *prefix, const coreReq &r) {
        trace(1440, "%stt: %s th: %d exp: %d path: %s tag %d addr 0x%016lX rl %d usd %d", prefix,
              ttype_str(r.ttype), (int)r.thread, (int)r.exp, path_str(r.path), (int)r.tag,
              (unsigned long)r.addr, (int)r.rl, (int)r.usd);
    };
    if (Debug > 5 && (!loadQ.empty() || !storeQ.empty() || !dpfxlateQ.empty() || !loadWait.empty() ||
                      !ts.stallCause.empty()))
        trace(1441, "synCore %d: loadWait: %d stallCause[%d]: %d loadQ: %d storeQ: %d dpfxlateQ: %d", coreID,
              (int)loadWait.size(), t, (int)ts.stallCause.size(), (int)loadQ.size(), (int)storeQ.size(),
              (int)dpfxlateQ.size());
    for (auto it = loadWait.begin(); it != loadWait.end();) {
        coreReq &r = *it;
        if (r.thread != t) {
            ++it;
            continue;
        }
        if (r.usd > 0) {
            // With a penalty of 2 and a reload seen in cycle 10, usd drops to 1 in cycle 10 and to
            // 0 in cycle 11, and the stall is released in cycle 12. A penalty of 0 releases it in
            // cycle 10.
            r.usd--;
        } else if (r.rl && r.caused_stall && !r.stallReleased) {
            if (ts.stallCause.empty()) {
                _fatalError(
                    1442,
                    "caused_stall set but stallCause size zero. tt: %s th: %d exp: %d path: %s tag %d addr "
                    "0x%016lX rl %d usd %d",
                    ttype_str(r.ttype), (int)r.thread, (int)r.exp, path_str(r.path), (int)r.tag,
                    (unsigned long)r.addr, (int)r.rl, (int)r.usd);
            }
            ts.stallCause.remove(&r);
            // The thread may go on before the last beat has arrived. The entry then stays in
            // loadWait for the remaining beats, and this flag stops it from being released twice.
            r.stallReleased = 1;
        }
        // An entry leaves only when its beats are all in, its penalty is over and it is no longer
        // in stallCause. Recycling it sooner would leave stallCause pointing at a node that
        // another request may reuse.
        if (r.usd == 0 && r.rl && r.exp == 0 && (!r.caused_stall || r.stallReleased)) {
            if (Debug > 5) reqLine("remove from loadWait: cause ", r);
            // The successor is taken first, because after the splice the iterator walks freeReqs.
            auto next = std::next(it);
            freeReqs.splice(freeReqs.end(), loadWait, it);
            it = next;
            continue;
        }
        // Instruction prefetches never stall the thread, and a request that has already caused a
        // stall must not be listed again.
        if (r.ttype != TT_IPREFETCH && !r.caused_stall) {
            // Only these path bits matter for classing a request, so 0x415 counts as 0x405. The
            // statistics use the same masked value as their key.
            const int m = r.path & 0x7C0F;
            // stallL2Miss holds the thread on every request that is not an own-L2 hit.
            if (stallL2Miss && !(m >= 0x405 && m <= 0x407)) {
                trace(1443, "stall: th %d req 0x%016lX path %s L2Miss", t, (unsigned long)r.addr,
                      path_str(r.path));
                r.caused_stall = 1;
                ts.stallCause.push_back(&r);
            } else if (!stallL2Miss && stallTest(now - r.issueCycle)) {
                trace(1444, "stall: th %d req 0x%016lX path %s", t, (unsigned long)r.addr, path_str(r.path));
                r.caused_stall = 1;
                ts.stallCause.push_back(&r);
            }
        }
        ++it;
    }
    // A sync stalls its thread from the first check after its dispatch, whatever stallTime says.
    for (coreReq &r : syncWait) {
        if (r.thread != t || r.caused_stall) continue;
        r.caused_stall = 1;
        ts.stallCause.push_back(&r);
        trace(1445, "stall: th %d req sync", t);
    }
    if (Debug > 5) {
        for (coreReq &r : loadWait)
            reqLine("loadWait: ", r);
        for (coreReq &r : loadQ)
            reqLine("loadQ: ", r);
        for (coreReq &r : dpfxlateQ)
            reqLine("dpfxlateQ: ", r);
    }
    // At most one cause is charged per thread and cycle, in the order loadQ, dpfxlateQ, storeQ,
    // waiting requests. The causes further down are still traced but not counted, so no stalled
    // cycle is counted twice.
    int stalled = 0;
    latStats &all = registry->allStats;
    if ((int)loadQ.size() >= loadQsize) {
        trace(1446, "stall: cause loadQ full");
        stalled = 1;
        stats.loadQFull++, all.loadQFull++;
    }
    if ((int)dpfxlateQ.size() >= dpfxlateQsize) {
        trace(1447, "stall: cause dpfxlateQ full");
        if (!stalled) stalled = 1, stats.dpfxlateQFull++, all.dpfxlateQFull++;
    }
    if ((int)storeQ.size() >= storeQsize) {
        trace(1448, "stall: cause storeQ full");
        if (!stalled) stalled = 1, stats.storeQFull++, all.storeQFull++;
    }
    if (!ts.stallCause.empty()) {
        if (!stalled) {
            // The front is the cause that has been listed longest, and the cycle is charged to its
            // path.
            int p = ts.stallCause.front()->path & 0x7C0F;
            stats.stallsByPath[p]++;
            all.stallsByPath[p]++;
        }
        stalled = 1;
        for (coreReq *r : ts.stallCause)
            reqLine("stall: cause ", *r);
    }
    ts.stalled = stalled;
    if (!was && stalled) {
        ts.stallStart = now;
        trace(1449, "stall: th %d loadQ %d storeQ %d dpfxlateQ %d stallCause %d", t, (int)loadQ.size(),
              (int)storeQ.size(), (int)dpfxlateQ.size(), (int)ts.stallCause.size());
    } else if (was && !stalled) {
        // A stall that starts in cycle 100 and is found over in cycle 107 has a length of 7.
        // Stalls enter the statistics only here, so one still open at the end is not included.
        int len = now - ts.stallStart;
        all.stall.add(len);
        stats.stall.add(len);
        ts.stallStart = 0;
        trace(1450, "stall: th %d ended after %d pclks", t, len);
        return 0;
    } else if (was && stalled && now - ts.stallStart > longestLatency) {
        // A stall this long is taken as a request that will never complete. The address list is
        // empty when only full queues hold the thread.
        std::string addrs;
        for (coreReq *r : ts.stallCause) {
            char a[24];
            snprintf(a, sizeof a, "0x%016lX ", (unsigned long)r->addr);
            addrs += a;
        }
        _fatalError(1451, "error: stall time exceeded longestLatency of %d addrs: %s", longestLatency,
                    addrs.c_str());
    }
    return stalled;
}

// Passes data beats to reloadSeen and completes syncs. A kind 7 header on either interface ends
// one sync, the first in syncWait for that thread, and does nothing if none is waiting.
void synCore::checkDataReload(LoadReloadRequest &reload, LoadReloadRequestPlus3 &plus3)
{
    auto syncDone = [&](unsigned thread) {
        for (auto it = syncWait.begin(); it != syncWait.end(); ++it) {
            if (it->thread != thread || it->ttype != TT_SYNC) continue;
            trace(1460, "got reload th %d sync done", thread);
            // This must come before the splice, since it takes the pointer to this node out of
            // stallCause.
            endStall(&*it);
            freeReqs.splice(freeReqs.end(), syncWait, it);
            return;
        }
    };
    if (plus3.mDataValid & 1) {
        // Only kind-0 headers are data beats; a sync's completion arrives here with kind 7.
        if (plus3.mKind == 7) {
            syncDone(plus3.mThread);
        } else if (plus3.mKind == 0) {
            trace(1461, "reload mDataValid set for data");
            reloadSeen(RELOAD_DATA, plus3.mThread, plus3.mTag, plus3.mBeat, plus3.mSource);
        }
    }
    if (reload.mKind == 7) syncDone(reload.mThread);
}

void synCore::checkInstReload(IFetchDataRequestPlus3 &data, IFetchSquashRequestPlus1 &squash)
{
    if (data.mDataValid) {
        trace(1462, "reload mDataValid set for inst");
        reloadSeen(RELOAD_INST, data.mThread, data.mTag, data.mBeat, data.mSource);
    }
    if (squash.mSquash) {
        trace(1463, "got squash for inst tag %d", squash.mTag);
        // A squash names no thread, so 0 is only a filler; reloadSeen compares just the tag and
        // type for this kind.
        reloadSeen(RELOAD_SQUASH, 0, squash.mTag, 0, PCsrc_invalid);
    }
}

void synCore::checkXlatReload(TranslateDataRequestPlus2 &data)
{
    if (data.mDataValid) {
        trace(1464, "reload mDataValid set for xlate");
        reloadSeen(RELOAD_XLATE, data.mThread, data.mTag, data.mBeat, data.mSource);
    }
}

// Finds the waiting request a beat belongs to, starts its penalty, records the latency if the beat
// holds the requested bytes, and schedules the tag's release after the last beat. A beat that
// matches nothing is traced and dropped.
void synCore::reloadSeen(reloadkind_e kind, unsigned thread, unsigned tag, unsigned sector, PCsrcEnum source)
{
    coreReq *req = nullptr;
    for (coreReq &r : loadWait) {
        // Requests with no beats left are skipped: they may still be sitting out their penalty
        // after their tag has been given to a newer request.
        if (r.exp == 0 || r.tag != tag) continue;
        const int k = r.ttype;
        bool match;
        switch (kind) {
        case RELOAD_DATA:
            match = k == TT_DFETCH || k == TT_DPREFETCH || k == TT_LARX || k == TT_NCLOAD || k == TT_NCLOADIO;
            break;
        case RELOAD_INST:
        case RELOAD_SQUASH:
            match = k == TT_IFETCH || k == TT_IPREFETCH;
            break;
        default:
            match = k == TT_XLATE;
            break;
        }
        if (match && (kind == RELOAD_SQUASH || r.thread == thread)) {
            req = &r;
            break;
        }
    }
    if (!req) {
        trace(1470, "got reload kind %d thread %d tag %d sector %d: not matched in loadWait", kind, thread,
              tag, sector);
        return;
    }
    const int32_t now = (int32_t)cb->mCycle;
    trace(1471, "got reload th %d tag %d kind %d %s addr 0x%016lX exp %d path %s sector %d", (int)req->thread,
          (int)req->tag, kind, ttype_str(req->ttype), (unsigned long)req->addr, (int)req->exp,
          path_str(req->path), sector);
    if (kind == RELOAD_SQUASH) {
        squashInst(req);
        return;
    }
    trace(1472, "saw mSource %s for path %s latency %.2f addr 0x%016lX",
          source < PCsrc_count ? PCsrcName[source] : "unknown", path_str(req->path),
          (double)(now - req->issueCycle), (unsigned long)req->addr);
    // This happens on every beat, so each one restarts the penalty countdown.
    endStall(req);
    req->rl = 1;
    // Address bits 5 and 6 choose the 32-byte sector within the line. For 0x1048 they give 0x40,
    // so the latency is taken when sector 2 arrives, whatever the order of the beats.
    if (sector * 32 == (req->addr & 0x60)) {
        double latency = now - req->issueCycle;
        int p = req->path & 0x7C0F;
        trace(1473, "record latency %.2f for addr 0x%016lX path %s", latency, (unsigned long)req->addr,
              path_str(p));
        stats.byPath[p].add(latency);
        registry->allStats.byPath[p].add(latency);
    }
    req->exp = (req->exp - 1) & 7;
    if (req->exp != 0) return;
    // With unifiedTags a fetch holds a tag from dTagBusy, so it must fall through to the last
    // branch to be freed in the right pool.
    if (kind == RELOAD_INST && !unifiedTags) {
        trace(1474, "iTag %d idle at %d", (int)req->tag, now + iTagIdleDelay);
        // The tag stays busy for the delay: a last beat in cycle 200 with a delay of 10 frees it
        // in cycle 210. With a delay of 0 it is freed in the next cycle, as runCycle empties this
        // queue before it looks at reloads.
        tagIdleQueue.push_back({now + iTagIdleDelay, 4, (uint8_t)req->tag});
    } else if (kind == RELOAD_XLATE) {
        trace(1475, "xTag %d idle at %d", (int)req->tag, now + xTagIdleDelay);
        tagIdleQueue.push_back({now + xTagIdleDelay, 6, (uint8_t)req->tag});
    } else {
        trace(1476, "dTag %d idle at %d", (int)req->tag, now + dTagIdleDelay);
        tagIdleQueue.push_back({now + dTagIdleDelay, 1, (uint8_t)req->tag});
    }
}

// Completes a fetch that will get no more data. Setting exp to 0 and rl to 1 lets checkStall
// release and recycle it like a finished reload, but no latency is recorded. The tag goes back to
// the pool it was taken from.
void synCore::squashInst(coreReq *req)
{
    const int32_t now = (int32_t)cb->mCycle;
    req->exp = 0;
    req->rl = 1;
    endStall(req);
    if (!unifiedTags) {
        trace(1477, "iTag %d idle at %d", (int)req->tag, now + iTagIdleDelay);
        tagIdleQueue.push_back({now + iTagIdleDelay, 4, (uint8_t)req->tag});
    } else {
        trace(1478, "dTag %d idle at %d", (int)req->tag, now + dTagIdleDelay);
        tagIdleQueue.push_back({now + dTagIdleDelay, 1, (uint8_t)req->tag});
    }
}

void timeStats::add(double x)
{
    // The first sample sets both limits, so their earlier values do not matter.
    if (count == 0) {
        min = max = x;
    } else {
        if (x < min) min = x;
        if (x > max) max = x;
    }
    count++;
    sum += x;
    sumsq += x * x;
}

namespace
{
// The paths of the report, in order.
std::vector<int> reportPaths()
{
    // Combines five location bits with nine low codes, 45 paths in all, starting with 0x407, 0x405
    // and 0x406; four more are added below. The values must be in the form masked with 0x7C0F, or
    // output will not find them in byPath.
    std::vector<int> paths;
    for (int loc : {0x400, 0x800, 0x1000, 0x2000, 0x4000})
        for (int low : {7, 5, 6, 11, 9, 10, 15, 13, 14})
            paths.push_back(loc | low);
    for (int p : {8, 0x1008, 0x2008, 0x4008})
        paths.push_back(p);
    return paths;
}

std::string row(const timeStats &t, double s, double instr)
{
    const double n = (double)t.count;
    const double avg = t.count ? t.sum / n : 0;
    // The sample standard deviation from the running sums alone. Samples 10 and 14 give n 2, sum
    // 24 and sumsq 296, so (592 - 576) / 2 is 8 and the result is about 2.83.
    const double sd = t.count ? std::sqrt((n * t.sumsq - t.sum * t.sum) / ((n - 1) * n)) : 0;
    char b[200];
    snprintf(b, sizeof b, "%4.0f %7.2f %6.0f %7.1f %10ld %10.0f %7.2f %8.5f %8.6f", t.min, avg, t.max, sd,
             (long)t.count, s, s / n, s / instr, n / instr);
    return b;
}
} // namespace

// Prints one table, for a single core or, with a negative id, for all cores together. Here cycles
// means thread-cycles, and instr is the instruction count that report derives from the CPI, not a
// measured one.
void latStats::output(int id, PerfCoreCB *cb, std::ostream *out, double cycles, double instr, double infL2CPI,
                      int threads)
{
    std::ostream &o = *out;
    char b[300];
    std::string name = id < 0 ? "synCoreAll" : "synCore" + std::to_string(id);
    o << name << " Statistics: "
      << "\n";
    o << std::defaultfloat << std::setprecision(0) << " stall cycles: " << stall.sum << " instr " << instr
      << " cycles " << cycles << "\n";
    snprintf(b, sizeof b, "Stores: %10ld req %10ld %5.2f gather %10ld pop %10ld STQ full\n", (long)storesReq,
             (long)storesGathered, (double)storesGathered / (double)storesReq, (long)storesPopped,
             (long)stqFullCycles);
    o << b;
    o << std::setprecision(6);
    o << "  Stat          min    avg    max   StDev     N event   thds*cyc  stall/ev  CPI    Pr/inst\n";
    o << "  Thd. stall   " << row(stall, stall.sum, instr) << "\n";
    snprintf(b, sizeof b, "     %7.2f                %10.0f %10.0f         %8.5f %8.6f", threads * infL2CPI,
             instr, instr * infL2CPI, threads * infL2CPI, 1.0);
    o << "  InfL2 CPI    " << b << "\n";
    snprintf(b, sizeof b, "     %7.2f                           %10.0f         %8.5f", loadQFull / instr,
             (double)loadQFull, loadQFull / instr);
    o << "  LoadQ        " << b << "\n";
    snprintf(b, sizeof b, "     %7.2f                           %10.0f         %8.5f", dpfxlateQFull / instr,
             (double)dpfxlateQFull, dpfxlateQFull / instr);
    o << "  DpfXlatQ     " << b << "\n";
    snprintf(b, sizeof b, "     %7.2f                %10.0f %10.0f         %8.5f %8.6f",
             (double)storeQFull / (double)storesReq, (double)storesReq, (double)storeQFull,
             storeQFull / instr, storesReq / instr);
    o << "  StoreQ       " << b << "\n";
    // The marks are cleared first so that a repeated report starts afresh. Paths left unmarked by
    // the fixed list are printed after it, so no recorded path goes missing.
    for (auto &e : byPath)
        e.second.listed = false;
    for (int p : reportPaths()) {
        auto it = byPath.find(p);
        if (it == byPath.end()) continue;
        snprintf(b, sizeof b, "  %-13s", synCore::path_str(p));
        o << b << row(it->second, (double)stallsByPath[p], instr) << "\n";
        it->second.listed = true;
        const double avg = it->second.count ? it->second.sum / (double)it->second.count : 0;
        cb->outputResult(name + synCore::path_str(p) + "latency", (float)avg);
    }
    for (auto &e : byPath) {
        if (e.second.listed) continue;
        snprintf(b, sizeof b, "  %-13s %x", synCore::path_str(e.first), e.first);
        // find is used so that the lookup does not add an entry for a path that never stalled a
        // thread.
        auto s = stallsByPath.find(e.first);
        o << b << row(e.second, s == stallsByPath.end() ? 0.0 : (double)s->second, instr) << " NOT IN LIST\n";
    }
    snprintf(b, sizeof b, "  %-13s CPI %7.2f                %10.0f %10.0f         %8.5f", name.c_str(),
             cycles / instr, instr, cycles, cycles / instr);
    o << b << "\n";
}

// Turns stall time into CPI and prints the tables. Thread-cycles not stalled are taken to run at
// InfL2CPI times the thread count.
void synCore::report(std::ostream &o)
{
    o << std::setprecision(6);
    const double T = threadsPerCore, C = cb->mCycle;
    // Only the registered core with the lowest ID prints the combined table, so it appears once.
    if (registry && coreID == registry->minCoreID) {
        const double D = C * registry->nRegistered * T;
        const double cpi = T * (InfL2CPI * D / (D - registry->allStats.stall.sum));
        o << std::defaultfloat << "synCore All per-thread CPI=" << cpi << "\n";
        cb->outputResult("cpi", (float)cpi);
        registry->allStats.output(-1, cb, &o, D, D / cpi, InfL2CPI, (int)T);
    }
    const double D = C * T;
    // With 1000 cycles, 2 threads, 500 stalled thread-cycles and InfL2CPI 0.6, D is 2000 and the
    // CPI is 0.6 * 2000 / 1500 * 2 = 1.6. The instruction count passed on below is then 2000 / 1.6
    // = 1250.
    const double cpi = InfL2CPI * D / (D - stats.stall.sum) * T;
    o << std::defaultfloat << "synCore " << coreID << " per-thread CPI=" << cpi << "\n";
    stats.output(coreID, cb, &o, D, D / cpi, InfL2CPI, (int)T);
}
