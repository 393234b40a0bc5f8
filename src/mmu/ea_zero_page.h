// Zero-filling of guest pages by effective address, each page translated as a store.
#pragma once

#include <cstdint>

struct ThreadState;

// Pages zeroed by EA_zero_page_exception since start-up.
extern "C" uint32_t total_pages_cleared;

// Zeroes count 4 KiB pages at successive effective addresses from ea (4 KiB aligned), each
// translated anew; stops at a page without host memory or with a matching memory trigger. With
// flag 0 translation raises nothing; otherwise a failing translation raises its storage interrupt.
// Code translated from a zeroed page's old bytes is dropped. Answers the pages zeroed.
uint32_t EA_zero_page_exception(ThreadState *thread, uint64_t ea, int32_t count, int flag);
