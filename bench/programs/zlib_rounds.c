// A compression library's deflate and inflate over a buffer of text-like data: each level from 1
// to 9 (argument 2 gives the last level, default 9) compresses the buffer, inflates it back and
// checks the bytes; argument 1 gives the window bits (default 15; -9 is a raw stream with a
// 512-byte window, whose match search runs much longer), argument 3 the buffer's kilobytes
// (default 256). Prints one line a level and a checksum of the compressed streams.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

static const char *words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog",
                              "compression", "window", "match", "literal", "length", "distance",
                              "tree", "block", "stream", "inflate", "deflate", "\n", ", ", ". "};

int main(int argc, char **argv)
{
    const int window_bits = argc > 1 ? atoi(argv[1]) : 15;
    const int last = argc > 2 ? atoi(argv[2]) : 9;
    const size_t size = (argc > 3 ? (size_t)atoi(argv[3]) : 256) * 1024;
    unsigned char *text = malloc(size), *back = malloc(size);
    const size_t room = size + size / 8 + 1024;
    unsigned char *packed = malloc(room);
    if (!text || !back || !packed) return 2;
    unsigned seed = 12345;
    size_t n = 0;
    while (n < size) {
        seed = seed * 1103515245u + 12345u;
        const char *w = words[(seed >> 16) % (sizeof words / sizeof words[0])];
        for (; *w && n < size; w++) text[n++] = (unsigned char)*w;
        if (n < size && ((seed >> 8) & 3)) text[n++] = ' ';
        if (n < size && ((seed >> 12) & 63) == 0) text[n++] = (unsigned char)(seed >> 20); // a rare byte
    }
    unsigned long check = 0;
    for (int level = 1; level <= last; level++) {
        z_stream d;
        memset(&d, 0, sizeof d);
        if (deflateInit2(&d, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 3;
        d.next_in = text;
        d.avail_in = (uInt)size;
        d.next_out = packed;
        d.avail_out = (uInt)room;
        if (deflate(&d, Z_FINISH) != Z_STREAM_END) return 4;
        const size_t packed_size = d.total_out;
        deflateEnd(&d);
        z_stream i;
        memset(&i, 0, sizeof i);
        if (inflateInit2(&i, window_bits) != Z_OK) return 5;
        i.next_in = packed;
        i.avail_in = (uInt)packed_size;
        i.next_out = back;
        i.avail_out = (uInt)size;
        if (inflate(&i, Z_FINISH) != Z_STREAM_END) return 6;
        inflateEnd(&i);
        const int same = i.total_out == size && memcmp(text, back, size) == 0;
        check = crc32(check, packed, (uInt)packed_size);
        printf("level %d: %zu -> %zu bytes, %s\n", level, size, packed_size, same ? "same" : "DIFFERENT");
        if (!same) return 7;
    }
    printf("zlib_rounds: check %08lx\n", check);
    return 0;
}
