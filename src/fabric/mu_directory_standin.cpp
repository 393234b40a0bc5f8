// Stand-ins of the memory unit's block hash and directory.
#include "fabric/mu_directory.h"

// STAND-IN: the block hash is not built; no unit gets one, so the command list admits every
// block and takes the current tick for its statistics.
__attribute__((weak)) MuHashTable *MU_hash_new(uint32_t)
{
    return nullptr;
}

// STAND-IN: see MU_hash_new.
__attribute__((weak)) void MU_hash_free(MuHashTable *) {}

// STAND-IN: see MU_hash_new.
__attribute__((weak)) int MU_hash_insert(MuHashTable *, uint64_t, int, uint64_t)
{
    return 1;
}

// STAND-IN: see MU_hash_new.
__attribute__((weak)) uint32_t MU_hash_search_hits(MuHashTable *, uint64_t)
{
    return 0;
}

// STAND-IN: see MU_hash_new.
__attribute__((weak)) uint64_t MU_hash_search_scycle(MuHashTable *, uint64_t)
{
    return 0;
}

// STAND-IN: see MU_hash_new.
__attribute__((weak)) uint64_t MU_hash_delete(MuHashTable *, uint64_t)
{
    return 0;
}

// STAND-IN: the memory directory is not built; no unit gets one and no block is ever held.
__attribute__((weak)) MuDirTable *MU_dir_new(MuModel *)
{
    return nullptr;
}

// STAND-IN: see MU_dir_new.
__attribute__((weak)) void MU_dir_delete(MuDirTable *) {}

// STAND-IN: see MU_dir_new.
__attribute__((weak)) void MU_dir_set(MuDirTable *, uint64_t, uint64_t) {}

// STAND-IN: see MU_dir_new.
__attribute__((weak)) int MU_dir_check(MuDirTable *, uint64_t)
{
    return 0;
}

// STAND-IN: see MU_dir_new.
__attribute__((weak)) void MU_dir_clear(MuDirTable *, uint64_t) {}
