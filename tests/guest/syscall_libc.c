/* A statically linked C-library program that meets, through the library, the system calls whose
   answers it must be able to trust, and prints what it sees: a failing call returns -1 with the
   error in errno (a write of -1 bytes, the open of a file that does not exist, mappings Linux
   refuses); the break does not move into the program's own data, so that sbrk never hands it
   out; a fixed mapping lies where asked, cleared. Opening a file to write fails with EROFS: the
   program has no file system. Run with 512 MB of memory. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static char data[64] = "the program's own data";

static void result(const char *what, long value)
{
    printf("%s: %ld, errno %d\n", what, value, value < 0 ? errno : 0);
}

static void mapping(const char *what, void *at, void *wanted)
{
    if (at == MAP_FAILED)
        printf("%s: failed, errno %d\n", what, errno);
    else
        printf("%s: %s\n", what, wanted ? (at == wanted ? "at the address asked" : "ELSEWHERE") : "served");
}

int main(void)
{
    /* The break: neither brk to a low address nor to the program's own data moves it; sbrk goes on
       from where it was and leaves the data alone. (First: a mapping made earlier would lie right
       above the break, where the break may not grow.) */
    char *start = sbrk(0);
    int low = brk((void *)0x1000);
    int own = brk(data);
    int stays = (char *)sbrk(0) == start;
    char *grown = sbrk(64);
    if (grown != (char *)-1) memset(grown, 'y', 64);
    printf("brk(0x1000): %d, brk(data): %d, the break stays: %d\n", low, own, stays);
    printf("sbrk hands out new memory: %d, the data kept: %d\n", grown == start,
           strcmp(data, "the program's own data") == 0);

    volatile size_t all = (size_t)-1; /* read at run time: the compiler would refuse the constant */
    errno = 0;
    result("write of -1 bytes", (long)write(1, data, all));
    errno = 0;
    result("open of a missing file", open("/no/such/file", O_RDONLY));
    errno = 0;
    result("open to make a file", open("made.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644));

    mapping("mmap of descriptor -1 without MAP_ANONYMOUS", mmap(0, 4096, PROT_READ, MAP_PRIVATE, -1, 0), 0);
    mapping("mmap of descriptor 7, never opened", mmap(0, 4096, PROT_READ, MAP_PRIVATE, 7, 0), 0);
    mapping("mmap with MAP_ANONYMOUS alone", mmap(0, 4096, PROT_READ | PROT_WRITE, MAP_ANONYMOUS, -1, 0), 0);
    mapping("mmap at an unaligned offset",
            mmap(0, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 100), 0);
    char *block = mmap(0, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mapping("anonymous mmap", block, 0);
    if (block == MAP_FAILED) return 2;
    memset(block, 'x', 8192);
    char *again = mmap(block, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    mapping("fixed mmap over it", again, block);
    printf("its first page cleared: %d, the second kept: %d\n",
           again == block && block[0] == 0 && block[4095] == 0, block[4096] == 'x');
    void *high = (void *)0x18000000;
    mapping("fixed mmap at 0x18000000",
            mmap(high, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0), high);

    return 0;
}
