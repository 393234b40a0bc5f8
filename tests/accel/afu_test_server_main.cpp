// The AFU program of the socket script test: serves one service layer on 127.0.0.1 (a free port,
// printed in its waiting line), answers the start job control with aux2 running, reads the line
// at the first argument (READ_CL_NA, tag 5) and writes 128 bytes of 0xC3 at the second (WRITE_NA,
// tag 6), and prints what it received once the service layer has closed the connection. It ends
// itself after 60 seconds at the latest.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "afu_test_server.h"

int main(int argc, char **argv)
{
    // A script that never connects or never closes does not leave the program behind.
    alarm(60);
    const uint64_t read_at = argc > 1 ? strtoull(argv[1], nullptr, 0) : 0x3000;
    const uint64_t write_at = argc > 2 ? strtoull(argv[2], nullptr, 0) : 0x4000;
    AfuTestServer server({{0x0A00, 5, read_at, 128}, {0x0D00, 6, write_at, 128}}, 0xC3);
    if (server.port <= 0) return 1;
    server.wait();
    for (const AfuTestServer::Received &r : server.received()) {
        switch (r.kind) {
        case 'J':
            printf("job control 0x%02X address 0x%016lX\n", r.tag_or_code, (unsigned long)r.value);
            break;
        case 'W':
            printf("buffer write tag %u length %lu data", r.tag_or_code, (unsigned long)r.value);
            for (size_t i = 0; i < 8 && i < r.data.size(); i++)
                printf(" %02X", r.data[i]);
            printf("\n");
            break;
        case 'R':
            printf("buffer read tag %u length %lu\n", r.tag_or_code, (unsigned long)r.value);
            break;
        default:
            printf("response tag %u code %lu\n", r.tag_or_code, (unsigned long)r.value);
            break;
        }
    }
    printf("done\n");
    return 0;
}
