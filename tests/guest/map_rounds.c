/* Memory given back in many pieces stays the program's: forty rounds of mapping 300 blocks of 1 MB,
   giving back every other one (150 ranges apart), then the rest (which joins them all). Each block
   gets a word written at its start and its end, and each block handed out again must read as zeros
   there. Prints how many rounds ran whole; the exit status is 0 when all forty did. */
#include <stdio.h>
#include <sys/mman.h>

#define MB (1024L * 1024)
#define BLOCKS 300
#define ROUNDS 40

static char *blocks[BLOCKS];

int main(void)
{
    int rounds = 0, dirty = 0;
    for (int round = 1; round <= ROUNDS; round++) {
        int mapped = 0;
        for (; mapped < BLOCKS; mapped++) {
            char *p = mmap(0, MB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) break;
            dirty += p[0] != 0 || p[MB - 1] != 0;
            p[0] = p[MB - 1] = (char)round;
            blocks[mapped] = p;
        }
        if (mapped < BLOCKS) {
            printf("round %d: mmap of block %d failed\n", round, mapped + 1);
            break;
        }
        int refused = 0;
        for (int i = 1; i < BLOCKS; i += 2)
            refused += munmap(blocks[i], MB) != 0;
        for (int i = 0; i < BLOCKS; i += 2)
            refused += munmap(blocks[i], MB) != 0;
        if (refused) {
            printf("round %d: %d munmap calls failed\n", round, refused);
            break;
        }
        rounds = round;
    }
    printf("%d rounds of %d blocks of 1 MB mapped, every other one given back, then the rest: %d blocks not "
           "cleared\n",
           rounds, BLOCKS, dirty);
    return rounds == ROUNDS && dirty == 0 ? 0 : 1;
}
