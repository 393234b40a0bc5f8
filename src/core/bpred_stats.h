// The branch predictor's statistics: the classification of committed branches, the predictor's
// section of the core statistics print and its lines of the core configuration print.
#pragma once

#include <cstdint>

#include "runtime/utils.h"

struct BPredConfig;
struct CCoreConfig;
struct CThreadState;
struct IOPDesc;

// Classes of committed branches, names of 8 characters.
enum : int {
    BPC_PRIORI = 0,    // predicted by hint bits
    BPC_COUNT = 1,     // predicted by the count cache
    BPC_UNCOND_IMM = 2, // primary opcode 18
    BPC_COND_IMM = 3,
    BPC_UNCOND_LINK = 4,
    BPC_COND_LINK = 5,
    BPC_UNCOND_CTR = 6,
    BPC_COND_CTR = 7,
    BPC_CLASSES = 8,
};
extern const IDNamePair bpClassName[];
// Results: bit 1 the next address was right, bit 0 the direction was right.
extern const IDNamePair bpResultName[];

// The class of a branch by its word and row.
int BPred_branch_class(const BPredConfig *config, uint32_t word, uint16_t row_id);
// Classifies one committed branch (commit calls it with "br_stats" on).
void BPred_stats_collect(CThreadState *thread, IOPDesc *iop);
// The predictor's section of the statistics print; nothing unless "br_stats" is on.
void BPred_stats_print(const uint64_t *counters, const CCoreConfig *config);
// The predictor's configuration lines.
void BPred_config_print(const BPredConfig *config, const CCoreConfig *core);
