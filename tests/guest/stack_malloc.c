/* A C-library program asks malloc for all the memory between its break and its stack: it must get
   NULL (the stack is not the heap's to hand out), and then still get a block of 64 MB and a small
   one. Exits with status 0 when both hold. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    volatile char local = 1;
    uintptr_t brk = (uintptr_t)sbrk(0);
    size_t room = (((uintptr_t)&local) & ~(uintptr_t)4095) - brk;
    char *all = malloc(room);
    printf("malloc of the room up to the stack: %s\n", all ? "served" : "NULL");
    if (all) memset(all, 0xA5, room); /* would overwrite the frames above */
    char *big = malloc(64 << 20);
    printf("malloc of 64 MB: %s\n", big ? "served" : "NULL");
    if (big) big[0] = big[(64 << 20) - 1] = 1;
    char *small = malloc(100);
    printf("malloc of 100 bytes: %s\n", small ? "served" : "NULL");
    if (small) strcpy(small, "kept");
    return all == NULL && big && small && local == 1 ? 0 : 1;
}
