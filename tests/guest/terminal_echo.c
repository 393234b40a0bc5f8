/* A freestanding little-endian program that stands in for a booted system at a terminal: loaded as
   a kernel image ("load vmlinux", started at its first byte), it reads the console's keys through
   RTAS get-term-char and writes through put-term-char, as a kernel's console driver does, with a
   small line discipline of its own (it echoes what it reads; Ctrl-C drops the line). Its commands:
     quit      says "bye" and powers the machine off (RTAS power-off)
     spin      says "spinning" and polls the console until a Ctrl-C comes: "interrupted"
     hang      runs on without reading the console any more
     keys      shows the bytes that come, in hex, until a "."
     put N     writes N bytes through put-term-char, in lines of 64
     say N     writes N bytes through the support call's console write, in lines of 64
   Anything else answers "?". The image names an interrupt-server-ranges property under its own
   vendor prefix, as a kernel does (examples/boot_linux.tcl looks for it). */

typedef unsigned int cell;

/* The entry, first in the image (built with -fno-toplevel-reorder): the TOC pointer comes from
   the entry's own address, so that the image runs wherever it is placed (every access below is
   TOC- or PC-relative). */
__asm__(".text\n"
        ".globl _start\n"
        "_start:\n"
        "  bl 1f\n"
        "1: mflr 11\n"
        "  addis 2,11,(.TOC.-1b)@ha\n"
        "  addi 2,2,(.TOC.-1b)@l\n"
        "  bl run\n"
        "  nop\n"
        "0: b 0b\n");

/* What a kernel names its interrupt-server ranges with. */
const char vendor_property[] __attribute__((used)) = "tst,interrupt-server-ranges";

enum { POWER_OFF = 1020, PUT_TERM_CHAR = 1054, GET_TERM_CHAR = 1055 };

/* One RTAS function through the simulator's rtascall instruction: cells {token, nargs, nret,
   args..., rets...}, big-endian whatever the program's byte order; the status (result 0). */
static int rtas(cell token, int nargs, int nret, const cell *arguments, cell *results)
{
    cell block[12];
    block[0] = __builtin_bswap32(token);
    block[1] = __builtin_bswap32((cell)nargs);
    block[2] = __builtin_bswap32((cell)nret);
    for (int i = 0; i < nargs; i++)
        block[3 + i] = __builtin_bswap32(arguments[i]);
    register cell *r3 __asm__("r3") = block;
    __asm__ volatile(".long 0x7C0007CA" : "+r"(r3) : : "memory");
    for (int i = 0; i < nret; i++)
        results[i] = __builtin_bswap32(block[3 + nargs + i]);
    return (int)results[0];
}

static void put(char c)
{
    cell character = (unsigned char)c, status;
    rtas(PUT_TERM_CHAR, 1, 1, &character, &status);
}

static void print(const char *text)
{
    for (; *text; text++) {
        if (*text == '\n') put('\r');
        put(*text);
    }
}

/* The next byte from the console, or -1 when none is there. */
static int get(void)
{
    cell results[2];
    if (rtas(GET_TERM_CHAR, 0, 2, 0, results) != 0) return -1;
    return (int)(results[1] & 0xFF);
}

static int wait_key(void)
{
    int c;
    while ((c = get()) < 0)
        ;
    return c;
}

/* Support call 0: the text at its address, of its length, to the console. */
static void support_write(const char *text, unsigned long length)
{
    register long r3 __asm__("r3") = 0;
    register long r4 __asm__("r4") = (long)text;
    register long r5 __asm__("r5") = (long)length;
    register long r6 __asm__("r6") = 1;
    register long r7 __asm__("r7") = 0;
    __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4), "r"(r5), "r"(r6), "r"(r7) : "memory");
}

static int same(const char *a, const char *b)
{
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}

/* Whether the line starts with the word followed by a blank; *rest is what follows. */
static int starts(const char *line, const char *word, const char **rest)
{
    while (*word && *line == *word)
        line++, word++;
    if (*word || *line != ' ') return 0;
    *rest = line + 1;
    return 1;
}

static unsigned long number(const char *text)
{
    unsigned long value = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        value = value * 10 + (unsigned long)(*text - '0');
    return value;
}

/* N bytes in lines of 64 (63 letters and a line feed), through put-term-char or the support call. */
static void flood(unsigned long count, int through_rtas)
{
    char line[64];
    for (int i = 0; i < 63; i++)
        line[i] = (char)('a' + i % 26);
    line[63] = '\n';
    while (count > 0) {
        unsigned long n = count < 64 ? count : 64;
        if (through_rtas) {
            for (unsigned long i = 0; i < n; i++)
                put(line[i]);
        } else {
            support_write(line, n);
        }
        count -= n;
    }
}

static void show_keys(void)
{
    print("keys:");
    for (;;) {
        int c = wait_key();
        if (c == '.') break;
        put(' ');
        put("0123456789abcdef"[(c >> 4) & 15]);
        put("0123456789abcdef"[c & 15]);
    }
    print("\n");
}

static void command(const char *line)
{
    const char *rest;
    if (same(line, "")) return;
    if (same(line, "quit")) {
        print("bye\n");
        cell status;
        cell arguments[2] = {0, 0};
        rtas(POWER_OFF, 2, 1, arguments, &status);
        for (;;)
            ;
    }
    if (same(line, "spin")) {
        print("spinning\n");
        while (wait_key() != 3)
            ;
        print("interrupted\n");
        return;
    }
    if (same(line, "hang")) {
        print("hanging\n");
        for (;;)
            ;
    }
    if (same(line, "keys")) {
        show_keys();
        return;
    }
    if (starts(line, "put", &rest)) {
        flood(number(rest), 1);
        return;
    }
    if (starts(line, "say", &rest)) {
        flood(number(rest), 0);
        return;
    }
    print("?\n");
}

void run(void)
{
    static char line[128];
    int length = 0;
    print("terminal_echo ready\n> ");
    for (;;) {
        int c = wait_key();
        if (c == '\r' || c == '\n') {
            print("\n");
            line[length] = 0;
            command(line);
            length = 0;
            print("> ");
        } else if (c == 3) {
            print("^C\n> ");
            length = 0;
        } else if (c == 127 || c == 8) {
            if (length > 0) {
                length--;
                print("\b \b");
            }
        } else if (c >= 32 && length < (int)sizeof line - 1) {
            line[length++] = (char)c;
            put((char)c);
        }
    }
}
