// What the data prefetch engine's files share: the stream table's list and issue-set helpers,
// counting, and the steps that one file runs for another.
#pragma once

#include <cstdint>

#include "cache/dprefetch.h"

namespace pe
{

inline bool active(const PRQEntry *s)
{
    return s->state >= 1 && s->state <= 13;
}

void count(PrefEngine *e, uint32_t index, uint64_t n);
uint32_t page_shift_of(const AXD *axd);
uint32_t touch_hint(const AXD *axd);
void sync_match(PrefEngine *e, PRQEntry *s);
void set_state(PrefEngine *e, PRQEntry *s, uint8_t state);
void list_remove(PRQEntry *&mru, PRQEntry *&lru, PRQEntry *s);
void list_push_mru(PRQEntry *&mru, PRQEntry *&lru, PRQEntry *s);
void list_push_lru(PRQEntry *&mru, PRQEntry *&lru, PRQEntry *s);
void to_mru(PrefEngine *e, PRQEntry *s);
void to_lru(PrefEngine *e, PRQEntry *s);
void reserve(PrefEngine *e, uint32_t id);
void unreserve(PrefEngine *e, uint32_t id);
void join_l1(PrefEngine *e, PRQEntry *s);
void leave_l1(PrefEngine *e, PRQEntry *s);
void join_l2(PrefEngine *e, PRQEntry *s);
void leave_l2(PrefEngine *e, PRQEntry *s);
void count_stride(PrefEngine *e, int32_t stride);
void count_started(PrefEngine *e, const PRQEntry *s);
bool page_bounded(const PRQEntry *s);
bool outside_page(const PRQEntry *s, uint64_t pa);
PFQSet *pfq_set_of(PrefEngine *e, uint64_t pa, uint32_t page_shift);
void set_remove(PFQSet *set, PFQEntry *x);
void set_push_mru(PFQSet *set, PFQEntry *x);
void set_free(PFQSet *set, PFQEntry *x);
bool in_set_list(const PFQSet *set, const PFQEntry *x);

} // namespace pe

// The prefetches a step schedules (after the stream table's part of the step).
void PE_schedule(PrefEngine *engine, PRQEntry *stream);
// The distance adjustment of a confirmation into a stable state: false when the confirmation ends
// with a step that applies no adjustment (already run).
bool PE_stable_adjustment(PrefEngine *engine, PRQEntry *stream);
struct tsim_s;
// The issuer jobs of an engine: level 1 "pe-l1-issuer", level 2 "pe-l2-issuer".
job_s *PE_issuer_new(PrefEngine *engine, tsim_s *tsim, int level);
// Allocates, fills and links a detection entry in the set of a stream's expected address.
void PE_attach_pfq(PrefEngine *engine, PRQEntry *stream);
