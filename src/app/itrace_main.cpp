// quarn-itrace: prints an instruction-trace file (as the trace library quarn_itrace.so writes it)
// one instruction a line, with the address the reader reconstructs, the instruction word, its
// disassembly and the effective address of its data access:
//
//   quarn-itrace [-n COUNT] FILE
//
//   # FILE: quarn instruction trace, thread 0 (format 0x000EAEB0, first instruction 0x...)
//   0x00000000100008A8 7C0802A6 mflr r0
//   0x00000000100008B4 F821FF81 stdu r1,-128(r1) data 0x000000001FFFFE70
//   # 2 instructions
//
// A trace that ends inside a record, or before the end record its header announces (the trace
// library's files announce one), or whose end counts other instructions than it holds, is cut
// short: the instructions read are printed, then "quarn-itrace: FILE: cut short: ..." on standard
// error. Exit status 0, 1 when the file cannot be opened, holds a record too long to read or is cut
// short, 2 on a bad command line. "-h" or "--help" prints the help on standard output (status 0).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "processor/hooks/disassembler.h"
#include "processor/records/instruction_record.h"
#include "trace/itrace_file.h"

namespace
{

void help()
{
    printf("usage: quarn-itrace [-n COUNT] FILE\n"
           "Prints the instruction trace FILE (as the trace library quarn_itrace.so writes it; a name\n"
           "ending in .gz is read compressed) one instruction a line: its address, instruction word,\n"
           "disassembly and the effective address of its data access.\n"
           "  -n COUNT    print at most COUNT instructions\n"
           "  -h, --help  print this help\n"
           "Exit status: 0; 1 when FILE cannot be opened, holds a record too long to read or is cut\n"
           "short; 2 on a bad command line.\n");
}

int usage()
{
    fprintf(stderr, "usage: quarn-itrace [-n COUNT] FILE\n");
    return 2;
}

void print_header(const char *path, const LUMO_FILE_HEADER *header)
{
    printf("# %s: ", path);
    if (header->flags & LUMO_H_COMMENT)
        printf("%.*s ", (int)header->comment_length, header->comment ? header->comment : "");
    printf("(format 0x%08X", header->flags & LUMO_H_VERSION ? header->version : 0u);
    if (header->flags & LUMO_H_START_EA)
        printf(", first instruction 0x%016llX", (unsigned long long)header->start_ea);
    printf(")\n");
}

} // namespace

int main(int argc, char **argv)
{
    unsigned long long limit = ~0ull;
    int at = 1;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            help();
            return 0;
        }
    }
    if (at < argc && strcmp(argv[at], "-n") == 0) {
        if (at + 1 >= argc) return usage();
        char *end = nullptr;
        errno = 0;
        limit = strtoull(argv[at + 1], &end, 0);
        if (errno || !end || *end || argv[at + 1][0] == '-') return usage();
        at += 2;
    }
    if (at + 1 != argc) return usage();
    char *path = argv[at];
    if (LUMO_Open(path, LUMO_READ, 0) != 0) return 1;

    static LUMO_RECORD record; // large: a static one
    unsigned long long count = 0;
    int status = 0;
    while (count < limit) {
        const int read = LUMO_FnextRecord(0, &record);
        if (read == 1) break;
        if (read != 0) {
            status = 1;
            break;
        }
        if (record.extender & LUMO_X_FILE_HEADER) {
            print_header(path, record.header);
            continue;
        }
        IOPDesc iop{};
        iop.word = record.instruction;
        iop.fetch.ea = record.ea;
        char text[256];
        disassemble(text, sizeof text, &iop, 1);
        for (char *c = text; *c; c++)
            if (*c == '\t') *c = ' ';
        printf("0x%016llX %08X %s", (unsigned long long)record.ea, record.instruction, text);
        if (record.control & LUMO_C_DATA_EA) printf(" data 0x%016llX", (unsigned long long)record.data_ea);
        printf("\n");
        count++;
    }
    // Only a reading that went to the end can tell a cut.
    uint64_t counted = 0;
    const int cut = status || count == limit ? LUMO_WHOLE : LUMO_FcutShort(0, &counted);
    LUMO_Close(0);
    printf("# %llu instructions\n", count);
    fflush(stdout);
    if (status) fprintf(stderr, "quarn-itrace: %s: a record does not fit the reader's buffers\n", path);
    if (cut == LUMO_CUT_INSIDE_RECORD)
        fprintf(stderr, "quarn-itrace: %s: cut short: it ends inside a record\n", path);
    else if (cut == LUMO_CUT_BEFORE_END)
        fprintf(stderr, "quarn-itrace: %s: cut short: it ends before the end record of its writer\n", path);
    else if (cut == LUMO_CUT_COUNT_DIFFERS)
        fprintf(stderr, "quarn-itrace: %s: cut short: its end record counts %llu instructions\n", path,
                (unsigned long long)counted);
    return status || cut != LUMO_WHOLE ? 1 : 0;
}
