// What the physical data path calls besides the memory map and the transactional-memory model
// (processor/hooks/htm.h): the dirty-address table and the cache-containment checker.
#pragma once

#include <cstdint>

struct AXD;
struct GenericMachine;
struct IOPDesc;
struct ThreadState;
struct mc_scom_registers_s;

// Dirty-address table and reference history. The memory controllers' table ranges
// (`mc_dirty_table_hit`: the memory-controller record whose table the access hits, or null) are
// the nest units' (coproc/nest/mc_scom_regs.cpp); `ha_tracking_enabled` is vector/ha_tracking.cpp;
// the rest is ha_dirty_tracking.cpp, ha_table_touch.cpp and reference_history.cpp.
mc_scom_registers_s *mc_dirty_table_hit(ThreadState *thread, uint64_t pa);
int ha_tracking_enabled(ThreadState *thread);
// A read of the line by the thread: an entry another thread made is written out and dropped.
void ha_read_address(ThreadState *thread, AXD *axd);
// A store by the thread: its line is recorded in the chip's list.
void ha_add_dirty_address(ThreadState *thread, AXD *axd);
// One step of the table walk the thread's processor was asked for (run at the end of a chunk).
void ha_walk(IOPDesc *iop);
// Told of every TLB fill: 1 done or nothing to do, 0 a page-table access failed.
int Reference_History_Array(IOPDesc *iop, uint64_t pte_address, uint64_t pa);

// Cache-containment checker: mode 1 fetch, 2 read, 4 write.
void cc_CheckAccess(IOPDesc *iop, AXD *axd, int mode);
