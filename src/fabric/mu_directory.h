// The memory unit's block hash (pending requests per block, for the command list) and its memory
// directory (blocks whose copy may have left the requester's pump scope).
#pragma once

#include <cstdint>

struct MuDirTable;
struct MuHashTable;
struct MuModel;

// The block hash: size elements; null for size 0.
MuHashTable *MU_hash_new(uint32_t size);
void MU_hash_free(MuHashTable *table);
// 1 when the block (key) is admitted with the mode (0 write, 1 other, 2 write under
// "write_retry_read") at tick, 0 when refused.
int MU_hash_insert(MuHashTable *table, uint64_t key, int mode, uint64_t tick);
uint32_t MU_hash_search_hits(MuHashTable *table, uint64_t key);
uint64_t MU_hash_search_scycle(MuHashTable *table, uint64_t key);
// Removes the first entry of the key and gives its tick.
uint64_t MU_hash_delete(MuHashTable *table, uint64_t key);
// Entries in use.
uint32_t MU_hash_used(const MuHashTable *table);

// The directory of a unit; null when it has none.
MuDirTable *MU_dir_new(MuModel *unit);
// A directory of entries of `bits` bits per block of `block_size` bytes.
MuDirTable *MU_dir_new_with(uint32_t block_size, uint32_t bits);
void MU_dir_delete(MuDirTable *table);
void MU_dir_set(MuDirTable *table, uint64_t address, uint64_t value);
int MU_dir_check(MuDirTable *table, uint64_t address);
void MU_dir_clear(MuDirTable *table, uint64_t address);
// The 4096-byte pages made so far, and the byte holding an address's entry (made when missing).
uint32_t MU_dir_pages(const MuDirTable *table);
const uint8_t *MU_dir_byte(MuDirTable *table, uint64_t address);
