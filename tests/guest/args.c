/* A statically linked C-library program that shows its argument vector: argc, then every
   argv[i] with its length, its bytes outside printable ASCII written as \xNN. It then recurses
   deeply (the stack grows down over where a badly placed argument area would lie) and checks
   that every word and the vector's terminating null survived. "--summary" first shows a long
   vector in three numbers instead (below). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void show(const char *word)
{
    for (const unsigned char *p = (const unsigned char *)word; *p; p++) {
        if (*p >= 0x20 && *p < 0x7F && *p != '\\')
            putchar(*p);
        else
            printf("\\x%02X", *p);
    }
}

/* The bytes 0 to 255 twice: a level's frame is copied from it (level + i at byte i) in a few
   doubleword stores instead of 256 byte stores. */
static unsigned char pattern[512];

/* Each level keeps a frame of its own filled with a pattern and returns a sum over it, so that
   the compiler cannot fold the recursion away (nor the copy: the empty asm says the frame is
   read). */
static unsigned long deep(int level)
{
    unsigned char frame[256];
    memcpy(frame, pattern + (level & 0xFF), sizeof frame);
    __asm__ volatile("" : : "r"(frame) : "memory");
    unsigned long sum = level > 0 ? deep(level - 1) : 0;
    return sum + ((volatile unsigned char *)frame)[level % sizeof frame];
}

/* With "--summary" first, a long vector in three numbers: argc, the bytes of the words after
   argv[0] (each with its terminating null) and their 64-bit FNV-1a hash over those bytes. */
static int summary(int argc, char **argv)
{
    unsigned long long bytes = 0, hash = 0xcbf29ce484222325ULL;
    for (int i = 1; i < argc; i++) {
        const unsigned char *p = (const unsigned char *)argv[i];
        do {
            hash = (hash ^ *p) * 0x100000001b3ULL;
            bytes++;
        } while (*p++);
    }
    printf("argc %d bytes %llu fnv %016llx\n", argc, bytes, hash);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--summary") == 0) return summary(argc, argv);
    printf("argc %d\n", argc);
    char **saved = malloc(sizeof(char *) * (size_t)(argc > 0 ? argc : 1));
    for (int i = 0; i < argc; i++) {
        printf("argv[%d] %zu [", i, strlen(argv[i]));
        show(argv[i]);
        printf("]\n");
        saved[i] = strdup(argv[i]);
    }
    printf("argv[argc] %s\n", argv[argc] == NULL ? "null" : "not null");
    for (unsigned i = 0; i < sizeof pattern; i++)
        pattern[i] = (unsigned char)i;
    unsigned long sum = deep(4000);
    int intact = argv[argc] == NULL;
    for (int i = 0; i < argc; i++)
        if (strcmp(argv[i], saved[i]) != 0) {
            printf("argv[%d] changed\n", i);
            intact = 0;
        }
    printf("after recursion (%lu): %s\n", sum, intact ? "argv intact" : "argv damaged");
    return intact ? 0 : 1;
}
