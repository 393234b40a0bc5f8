// The memory unit's block hash and directory tables: admission by mode, hit counts, the fixed
// pool, deletion, and the directory's entries packed per byte in pages made on first touch.
#include <gtest/gtest.h>

#include <vector>

#include "fabric/mu_directory.h"

namespace
{

TEST(MuHash, AdmissionByMode)
{
    // mode 1: any request but a write; 2: a write under "write_retry_read"; 0: another write.
    struct Step {
        int mode;
        int admitted;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        uint32_t used, hits;
    };
    const Case cases[] = {
        {"second read refused", {{1, 1}, {1, 0}}, 1, 1},
        {"write behind a read adds an entry, then holds reads", {{1, 1}, {2, 1}, {1, 0}}, 2, 1},
        {"second write under write_retry_read refused", {{2, 1}, {2, 0}}, 1, 1},
        {"plain write adds nothing", {{0, 1}, {0, 1}, {1, 1}}, 1, 0},
    };
    for (const Case &k : cases) {
        MuHashTable *t = MU_hash_new(4);
        uint64_t tick = 100;
        for (const Step &s : k.steps)
            EXPECT_EQ(MU_hash_insert(t, 0x42, s.mode, tick++), s.admitted) << k.what;
        EXPECT_EQ(MU_hash_used(t), k.used) << k.what;
        EXPECT_EQ(MU_hash_search_hits(t, 0x42), k.hits) << k.what;
        MU_hash_free(t);
    }
}

TEST(MuHash, NewestEntryFirstDeletionAndAFullPool)
{
    EXPECT_EQ(MU_hash_new(0), nullptr);
    MuHashTable *t = MU_hash_new(3); // rounded up to 4 elements
    EXPECT_EQ(MU_hash_insert(t, 7, 1, 10), 1);
    EXPECT_EQ(MU_hash_insert(t, 7, 2, 20), 1);
    EXPECT_EQ(MU_hash_search_scycle(t, 7), 20u); // the newest entry of a key is found first
    EXPECT_EQ(MU_hash_delete(t, 7), 20u);
    EXPECT_EQ(MU_hash_delete(t, 7), 10u);
    EXPECT_EQ(MU_hash_delete(t, 7), 0u); // none left
    EXPECT_EQ(MU_hash_search_scycle(t, 7), 0u);
    EXPECT_EQ(MU_hash_insert(t, 7, 1, 30), 1); // the read may go again
    for (uint64_t key : {1, 2, 3})
        EXPECT_EQ(MU_hash_insert(t, key, 1, 0), 1);
    EXPECT_EQ(MU_hash_insert(t, 9, 1, 0), 0); // all 4 elements in use
    EXPECT_EQ(MU_hash_insert(t, 9, 0, 0), 0);
    MU_hash_delete(t, 2);
    EXPECT_EQ(MU_hash_insert(t, 9, 1, 0), 1);
    MU_hash_free(t);
}

TEST(MuDir, EntriesPackedPerByteInPagesMadeOnFirstTouch)
{
    MuDirTable *t = MU_dir_new_with(128, 2);
    const uint64_t b = 0x12345 * 128ull; // block b, four entries per byte: b is entry 1 of its byte
    EXPECT_EQ(MU_dir_pages(t), 0u);
    EXPECT_EQ(MU_dir_check(t, b), 0); // untouched: 0, and its page is made
    EXPECT_EQ(MU_dir_pages(t), 1u);
    MU_dir_set(t, b - 128, 1);
    MU_dir_set(t, b, 1);
    const uint8_t *byte = MU_dir_byte(t, b);
    EXPECT_EQ(byte, MU_dir_byte(t, b - 128));
    EXPECT_EQ(*byte, 0x05); // entries 0 and 1: bits 0-1 and 2-3
    EXPECT_EQ(MU_dir_check(t, b + 128), 0);
    MU_dir_clear(t, b - 128);
    EXPECT_EQ(*byte, 0x04);
    EXPECT_EQ(MU_dir_check(t, b), 1);
    EXPECT_EQ(MU_dir_check(t, b - 128), 0);
    // A page covers 4096 bytes of entries: 16384 blocks here; one block further away takes a new one.
    EXPECT_EQ(MU_dir_check(t, b + 16384ull * 128), 0);
    EXPECT_EQ(MU_dir_pages(t), 2u);
    MU_dir_delete(t);

    MuDirTable *one = MU_dir_new_with(256, 1);
    MU_dir_set(one, 0x1000, 1);
    EXPECT_EQ(MU_dir_check(one, 0x10FF), 1); // same 256-byte block
    EXPECT_EQ(MU_dir_check(one, 0x1100), 0);
    MU_dir_delete(one);
}

} // namespace
