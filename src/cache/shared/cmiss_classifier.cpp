// The miss classifier: coherence shadow, cold-miss bitmap and fully associative LRU list.
#include "cache/shared/cmiss_classifier.h"

#include <cstring>

#include "cache/cache_basic.h"
#include "runtime/alloc.h"

// Read at two different times: CMissClassifier_new uses the flags and memory_size while building,
// but CMissClassifier_invalidate tests CMISS_INVL_COLD_MISS on each call, so changing that flag
// also affects classifiers that already exist.
cmissClassifierConfig_s cmissClassifierConfig;

// Id 0 is a real entry here, so the end of the table is marked by the null name, not by the id.
const IDNamePair cacheMissName[] = {
    {0, "None     "}, {1, "Cold     "}, {2, "Coherence"}, {3, "Conflict "},
    {4, "Capacity "}, {5, "Dclaim   "}, {6, "Bkill    "}, {0, nullptr},
};

const IDNamePair cacheReqName[] = {{0, "LOAD "}, {1, "STORE"}, {2, "PREF "}, {3, "OTHER"}, {0, nullptr}};

namespace
{

// Marks an unused way or list entry. It has all bits set so that the 0xff fill in coh_new produces
// it.
const uint64_t EMPTY = ~0ull;

// The detector that every classifier shares under "one_cold_miss".
ColdMissDetector *shared_cold_detector;

ColdMissDetector *cold_new(uint32_t line_shift)
{
    ColdMissDetector *det = QUARN_ZALLOC(1, ColdMissDetector);
    uint64_t bucket_bytes = 1ull << (line_shift + COLD_BUCKET_LINE_SHIFT);
    // One chain per bucket's worth of memory, as a power of two because mask is chains - 1. The
    // clamps below cap the table and keep at least one chain when memory_size is smaller than a
    // bucket covers.
    int64_t chains = (int64_t)To_Power_Of_2((int64_t)(cmissClassifierConfig.memory_size / bucket_bytes));
    if (chains > COLD_BUCKET_WORDS)
        chains = COLD_BUCKET_WORDS;
    else if (chains <= 0)
        chains = 1;
    det->buckets = QUARN_ZALLOC(chains, ColdMissBucket *);
    det->mask = (uint32_t)(chains - 1);
    det->shift = line_shift + COLD_BUCKET_LINE_SHIFT;
    return det;
}

void cold_delete(ColdMissDetector *det)
{
    for (uint32_t c = 0; c <= det->mask; c++) {
        for (ColdMissBucket *b = det->buckets[c]; b;) {
            ColdMissBucket *next = b->next;
            QUARN_FREE(b);
            b = next;
        }
    }
    QUARN_FREE(det->buckets);
    QUARN_FREE(det);
}

// The bucket of line L, made when `create` is set and it does not exist.
ColdMissBucket *cold_bucket(ColdMissDetector *det, uint64_t L, bool create)
{
    uint64_t region = L >> COLD_BUCKET_LINE_SHIFT;
    // Different regions may share a chain. The full region number is compared below, so a
    // collision costs only a longer walk.
    ColdMissBucket **head = &det->buckets[((region >> 7) | region) & det->mask];
    for (ColdMissBucket *b = *head; b; b = b->next)
        if (b->region == region) return b;
    if (!create) return nullptr;
    ColdMissBucket *b = QUARN_ZALLOC(1, ColdMissBucket);
    b->region = region;
    b->next = *head;
    *head = b;
    return b;
}

// 1 when the line's bit was already set; sets it.
int cold_seen(ColdMissDetector *det, uint64_t L)
{
    ColdMissBucket *b = cold_bucket(det, L, true);
    // Each word holds 32 lines: L = 70 gives 70 >> 5 = 2 and bit 70 & 31 = 6.
    uint32_t &word = b->seen[(L >> 5) & (COLD_BUCKET_WORDS - 1)];
    uint32_t bit = 1u << (L & 31);
    int seen = (word & bit) != 0;
    word |= bit;
    return seen;
}

// Lines must be at least sets times assoc, because coh_lookup indexes the array by set * assoc +
// way.
CohMissDetector *coh_new(const CacheCoreConfig *config, uint64_t lines)
{
    CohMissDetector *det = QUARN_ZALLOC(1, CohMissDetector);
    det->config = config;
    det->assoc = config->assoc;
    det->set_mask = config->set_mask;
    uint64_t sets = (uint64_t)config->set_mask + 1;
    det->sets = QUARN_MALLOC(sets, CacheSet);
    for (uint64_t s = 0; s < sets; s++)
        CacheSet_new(&det->sets[s]);
    det->lines = static_cast<uint64_t *>(
        quarn_malloc(lines * sizeof(uint64_t), sizeof(uint64_t), "PA", __FILE__, __LINE__));
    memset(det->lines, 0xff, lines * sizeof(uint64_t));
    return det;
}

void coh_delete(CohMissDetector *det)
{
    QUARN_FREE(det->sets);
    QUARN_FREE(det->lines);
    QUARN_FREE(det);
}

// Returns 1 if the shadow already held the line, otherwise installs it and returns 0. Both paths
// mark the way most recently used, so a lookup always changes the replacement state.
int coh_lookup(CohMissDetector *det, uint64_t L, uint32_t hint)
{
    uint64_t set = L & det->set_mask;
    // With assoc 4 and set_mask 63, L = 130 falls in set 2, whose ways start at index 8.
    uint64_t *ways = det->lines + set * det->assoc;
    CacheSet *state = &det->sets[set];
    for (uint32_t w = 0; w < det->assoc; w++) {
        if (ways[w] == L) {
            CacheSet_mark_MRU(state, det->config, w, hint);
            return 1;
        }
    }
    uint32_t way = det->assoc;
    // Ways emptied by coh_remove are refilled first, so a valid line is evicted only from a full
    // set.
    for (uint32_t w = 0; w < det->assoc; w++) {
        if (ways[w] == EMPTY) {
            way = w;
            break;
        }
    }
    if (way == det->assoc) way = CacheSet_find_victim(state, det->config, hint) % det->assoc;
    ways[way] = L;
    CacheSet_mark_MRU(state, det->config, way, hint);
    return 0;
}

// Leaves the set's replacement state alone; the next miss in the set finds the way by its EMPTY
// mark.
void coh_remove(CohMissDetector *det, uint64_t L)
{
    uint64_t *ways = det->lines + (L & det->set_mask) * det->assoc;
    for (uint32_t w = 0; w < det->assoc; w++)
        if (ways[w] == L) ways[w] = EMPTY;
}

// A missing neighbour means the entry is at that end of the list, so the detector's own mru or lru
// pointer moves instead.
void list_unlink(CnflMissDetector *det, CMissLine *e)
{
    if (e->newer)
        e->newer->older = e->older;
    else
        det->mru = e->older;
    if (e->older)
        e->older->newer = e->newer;
    else
        det->lru = e->newer;
    e->older = e->newer = nullptr;
}

void list_push_mru(CnflMissDetector *det, CMissLine *e)
{
    e->newer = nullptr;
    e->older = det->mru;
    if (det->mru)
        det->mru->newer = e;
    else
        det->lru = e;
    det->mru = e;
}

void list_push_lru(CnflMissDetector *det, CMissLine *e)
{
    e->older = nullptr;
    e->newer = det->lru;
    if (det->lru)
        det->lru->older = e;
    else
        det->mru = e;
    det->lru = e;
}

// Finds the bucket from e->line, so it must run before that field is overwritten.
void chain_remove(CnflMissDetector *det, CMissLine *e)
{
    for (CMissLine **p = &det->buckets[e->line & det->mask]; *p; p = &(*p)->chain) {
        if (*p == e) {
            *p = e->chain;
            break;
        }
    }
    e->chain = nullptr;
}

CnflMissDetector *cnfl_new(uint64_t lines)
{
    CnflMissDetector *det = QUARN_ZALLOC(1, CnflMissDetector);
    det->count = lines;
    det->lines = QUARN_ZALLOC(lines, CMissLine);
    // Entries start linked in array order and on no hash chain; the last one is the first to be
    // reused.
    for (uint64_t i = 0; i < lines; i++) {
        det->lines[i].line = EMPTY;
        det->lines[i].newer = i > 0 ? &det->lines[i - 1] : nullptr;
        det->lines[i].older = i + 1 < lines ? &det->lines[i + 1] : nullptr;
    }
    det->mru = lines ? &det->lines[0] : nullptr;
    det->lru = lines ? &det->lines[lines - 1] : nullptr;
    // About two lines per chain when full: 512 lines give 256 heads and mask 255. A single line
    // would give 0, hence the minimum of one.
    uint64_t heads = To_Power_Of_2((int64_t)lines) / 2;
    if (heads == 0) heads = 1;
    det->buckets = QUARN_ZALLOC(heads, CMissLine *);
    det->mask = heads - 1;
    return det;
}

void cnfl_delete(CnflMissDetector *det)
{
    QUARN_FREE(det->buckets);
    QUARN_FREE(det->lines);
    QUARN_FREE(det);
}

CMissLine *cnfl_find(CnflMissDetector *det, uint64_t L)
{
    for (CMissLine *e = det->buckets[L & det->mask]; e; e = e->chain)
        if (e->line == L) return e;
    return nullptr;
}

// Models a fully associative LRU cache with the same number of lines. A hit moves the entry to the
// MRU end and returns 1; a miss reuses the LRU entry for L and returns 0.
int cnfl_lookup(CnflMissDetector *det, uint64_t L)
{
    if (CMissLine *e = cnfl_find(det, L)) {
        if (det->mru != e) {
            list_unlink(det, e);
            list_push_mru(det, e);
        }
        return 1;
    }
    CMissLine *e = det->lru;
    if (!e) return 0;
    // EMPTY entries are on no chain, so only a used one is unhooked, while it still carries its
    // old line.
    if (e->line != EMPTY) chain_remove(det, e);
    e->line = L;
    e->chain = det->buckets[L & det->mask];
    det->buckets[L & det->mask] = e;
    list_unlink(det, e);
    list_push_mru(det, e);
    return 0;
}

// The freed entry goes to the LRU end, so the next miss takes it before evicting a valid line.
void cnfl_remove(CnflMissDetector *det, uint64_t L)
{
    CMissLine *e = cnfl_find(det, L);
    if (!e) return;
    chain_remove(det, e);
    e->line = EMPTY;
    list_unlink(det, e);
    list_push_lru(det, e);
}

} // namespace

// Returns null when classification is off; the other entry points accept null and do nothing.
CMissClassifier *CMissClassifier_new(const CacheCoreConfig *config, int coh)
{
    if (!(cmissClassifierConfig.flags & CMISS_ON)) return nullptr;
    CMissClassifier *classifier = QUARN_ZALLOC(1, CMissClassifier);
    uint64_t lines = config->size / config->line_size;
    classifier->coh = coh != 0;
    classifier->line_shift = (uint8_t)Log_2(config->line_size);
    if (cmissClassifierConfig.flags & CMISS_ONE_COLD_MISS) {
        // The first classifier's line size shapes the shared bitmap. Each user indexes it with its
        // own line_shift, so line numbers agree only between equal line sizes.
        if (!shared_cold_detector) shared_cold_detector = cold_new(classifier->line_shift);
        classifier->cold_det = shared_cold_detector;
    } else {
        classifier->cold_det = cold_new(classifier->line_shift);
    }
    classifier->cold_det->users++;
    if (classifier->coh) classifier->coh_det = coh_new(config, lines);
    classifier->cnfl_det = cnfl_new(lines);
    return classifier;
}

// Updates recency without setting the cold bit, so a line seen only here still counts as cold in
// CMissClassifier_first_touch.
int CMissClassifier_touch(CMissClassifier *classifier, uint64_t addr, uint32_t hint)
{
    if (!classifier) return 0;
    uint64_t L = addr >> classifier->line_shift;
    if (classifier->coh_det) coh_lookup(classifier->coh_det, L, hint);
    return cnfl_lookup(classifier->cnfl_det, L);
}

int CMissClassifier_first_touch(CMissClassifier *classifier, uint64_t addr, uint32_t hint)
{
    if (!classifier) return CMISS_NONE;
    uint64_t L = addr >> classifier->line_shift;
    // All three detectors are consulted before any return because each lookup also records the
    // access; returning early would leave the others behind.
    bool coherence = classifier->coh_det && coh_lookup(classifier->coh_det, L, hint);
    bool cold = !cold_seen(classifier->cold_det, L);
    bool conflict = cnfl_lookup(classifier->cnfl_det, L);
    if (coherence) return CMISS_COHERENCE;
    if (cold) return CMISS_COLD;
    // With a four-line list and no coherence shadow, touching A, B, C, D and then A finds A still
    // listed: conflict. With E touched before the second A, A has been evicted: capacity.
    return conflict ? CMISS_CONFLICT : CMISS_CAPACITY;
}

void CMissClassifier_invalidate(CMissClassifier *classifier, uint64_t addr)
{
    if (!classifier) return;
    uint64_t L = addr >> classifier->line_shift;
    if (classifier->coh_det) coh_remove(classifier->coh_det, L);
    // Clearing the bit makes the next first touch cold again. Otherwise it counts as capacity,
    // since the line has left the other detectors. No bucket is created just to clear a bit.
    if (cmissClassifierConfig.flags & CMISS_INVL_COLD_MISS) {
        if (ColdMissBucket *b = cold_bucket(classifier->cold_det, L, false))
            b->seen[(L >> 5) & (COLD_BUCKET_WORDS - 1)] &= ~(1u << (L & 31));
    }
    cnfl_remove(classifier->cnfl_det, L);
}

void CMissClassifier_delete(CMissClassifier *classifier)
{
    if (!classifier) return;
    ColdMissDetector *cold = classifier->cold_det;
    if (cold && --cold->users == 0) {
        // The shared pointer is dropped with its last user, so a later classifier builds a new
        // bitmap instead of using freed memory.
        if (cold == shared_cold_detector) shared_cold_detector = nullptr;
        cold_delete(cold);
    }
    if (classifier->coh_det) coh_delete(classifier->coh_det);
    cnfl_delete(classifier->cnfl_det);
    QUARN_FREE(classifier);
}
