// The miss classifier: sorts each miss of a cache array into cold, coherence, conflict or
// capacity, with a shadow tag array that never loses lines to coherence, a per-line "ever seen"
// bitmap (optionally shared by every classifier) and a fully associative LRU list of the
// array's capacity. Also the vocabularies of the miss-classification report.
#pragma once

#include <cstdint>

#include "runtime/utils.h"

struct CacheCoreConfig;
struct CacheSet;

// cmissClassifierConfig.flags
enum : uint32_t {
    CMISS_ON = 0x1,
    CMISS_ONE_COLD_MISS = 0x2,
    CMISS_INVL_COLD_MISS = 0x4,
};

// Miss categories (cacheMissName ids).
enum : int32_t {
    CMISS_NONE = 0,
    CMISS_COLD = 1,
    CMISS_COHERENCE = 2,
    CMISS_CONFLICT = 3,
    CMISS_CAPACITY = 4,
    CMISS_DCLAIM = 5,
    CMISS_BKILL = 6,
    CMISS_KINDS = 7,
};

struct cmissClassifierConfig_s {
    uint32_t flags;
    uint64_t memory_size; // bytes of the machine's memory
};
extern cmissClassifierConfig_s cmissClassifierConfig;

extern const IDNamePair cacheMissName[];
extern const IDNamePair cacheReqName[];

struct CohMissDetector {
    const CacheCoreConfig *config;
    CacheSet *sets;
    uint64_t *lines; // line numbers per set and way; all ones when empty
    uint32_t assoc;
    uint32_t set_mask;
};

enum { COLD_BUCKET_WORDS = 4096, COLD_BUCKET_LINE_SHIFT = 17 };

struct ColdMissBucket {
    ColdMissBucket *next;
    uint64_t region;
    uint32_t seen[COLD_BUCKET_WORDS]; // one bit per line
};

struct ColdMissDetector {
    ColdMissBucket **buckets;
    uint32_t shift; // log2 of the bytes one bucket covers
    uint32_t mask;  // chains - 1
    uint32_t users; // classifiers that share the detector
};

struct CMissLine {
    uint64_t line; // all ones when empty
    CMissLine *older;
    CMissLine *newer;
    CMissLine *chain;
};

struct CnflMissDetector {
    CMissLine *lines;
    CMissLine *mru;
    CMissLine *lru;
    uint64_t count;
    uint64_t mask;
    CMissLine **buckets;
};

struct CMissClassifier {
    uint8_t coh;
    uint8_t line_shift;
    CohMissDetector *coh_det;
    ColdMissDetector *cold_det;
    CnflMissDetector *cnfl_det;
};

// None when "miss_classification" is off.
CMissClassifier *CMissClassifier_new(const CacheCoreConfig *config, int coh);
// Records an access; 1 when the fully associative shadow held the line.
int CMissClassifier_touch(CMissClassifier *classifier, uint64_t addr, uint32_t hint);
// Classifies a miss (a cacheMissName id) and records it.
int CMissClassifier_first_touch(CMissClassifier *classifier, uint64_t addr, uint32_t hint);
void CMissClassifier_invalidate(CMissClassifier *classifier, uint64_t addr);
// The shared cold detector is freed with the last classifier that uses it.
void CMissClassifier_delete(CMissClassifier *classifier);
