// The consumer check of an access that hits a memory controller's dirty-address table: only cores
// configured as HA consumers, in their EX SCOM block and in the controller's record, may touch it.
#pragma once

#include <cstdint>

struct ThreadState;
struct mc_scom_registers_s;

// (thread, the value read or written, the controller's record). Nothing when the value's line is
// the one the thread's chip is writing into the table; otherwise each missing consumer bit is a
// fatal error and the check goes on. Chips above 5 have no consumer words: that is the only error.
void ha_table_touch(ThreadState *thread, uint64_t value, mc_scom_registers_s *table);
