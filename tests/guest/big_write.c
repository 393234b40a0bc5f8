/* One write of 100,000 bytes to standard output and one to standard error, each 1,000 lines of 100
   bytes ("o 0000 hij...\n" on standard output, "e 0000 hij...\n" on standard error: the tag, the
   line's number, then letters that start further on each line), then a write of no bytes and a
   line on standard output with the three answers. Exits with status 0 when each write answered
   its whole count. */
#include "system_call_outcome.h"

#define LINES 1000
#define WIDTH 100

static char text[LINES * WIDTH];

static void fill(char tag)
{
    for (int line = 0; line < LINES; line++) {
        char *at = text + line * WIDTH;
        at[0] = tag;
        at[1] = ' ';
        for (int digit = 0, n = line; digit < 4; digit++, n /= 10)
            at[5 - digit] = (char)('0' + n % 10);
        at[6] = ' ';
        for (int i = 7; i < WIDTH - 1; i++)
            at[i] = (char)('a' + (line + i) % 26);
        at[WIDTH - 1] = '\n';
    }
}

void _start(void)
{
    fill('o');
    struct outcome out = call(4, 1, (long)text, sizeof text);
    fill('e');
    struct outcome err = call(4, 2, (long)text, sizeof text);
    struct outcome none = call(4, 1, (long)text, 0);
    put("write(1): ");
    put_number(out.r3);
    put(", write(2): ");
    put_number(err.r3);
    put(", write(1) of nothing: ");
    put_number(none.r3);
    put("\n");
    int whole = out.r3 == sizeof text && err.r3 == sizeof text && none.r3 == 0 && !failed(out) &&
                !failed(err) && !failed(none);
    for (;;)
        call(1, whole ? 0 : 1, 0, 0);
}
