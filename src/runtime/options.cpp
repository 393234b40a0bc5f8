// The command line: its recorded text, the -D/-U collections, option parsing and the usage text.
#include "runtime/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/alloc.h"
#include "runtime/common.h"
#include "runtime/message.h"

namespace
{

// Turns the command line into settings, in three independent passes over argv. One pass joins the
// arguments into a single text, one gathers the words of a chosen option letter into braces, and
// the last runs getopt and stores each option in a global as it is met. Because of that, the order
// of options matters: -q before -n hides the message of -n, while -n before -q lets it print. A
// bad option, a bad port or a request for help ends the process from inside the parser.
constexpr size_t OPTION_GROUP_SIZE = 256;
// A colon marks a letter whose word arrives in optarg. Each letter added here needs its own case
// in Parse_Command_Line_Options, since the default case ends in usage().
constexpr const char *OPTION_STRING = "CD:eFf:G:ghim:nN:o:qQrSs:tT:U:W";

const char *const usage_lines[] = {
    "\t-f file : name of initial TCL file (.tervalink.tcl)\n",
    "\t-T time : time limit (in seconds)\n",
    "\t-o name : output file name (stdout by default)\n",
    "\n",
    "\t-C      : no console to command window\n",
    "\t-D words: configuration options (command_line_config_options)\n",
    "\t-e      : expect mode\n",
    "\t-F      : on an unhandled fault, check for an attached debugger\n",
    "\t-G f    : frequency of the dravo core [3.4, 3.7, or 4.0] \n",
    "\t-g      : Enable Tk Graphical Interface\n",
    "\t-h      : this text (also --help)\n",
    "\t-H      : Configure high-end system\n",
    "\t-i      : no instruction numbers\n",
    "\t-L      : Configure low-end system\n",
    "\t-m name : Machine configuration\n",
    "\t-n      : Disable opening XTerms for the consoles\n",
    "\t-N n    : SMT mode, define number of threads per core \n",
    "\t-q      : quiet mode\n",
    "\t-Q      : very very quiet mode\n",
    "\t-r      : regression mode\n",
    "\t-s port : server port #\n",
    "\t-S      : spin on \"quarn_go\" until cleared by attached debugger\n",
    "\t-t      : no time stamps\n",
    "\t-U words: user options (command_line_user_options)\n",
    "\t-W      : no warnings\n",
};

// Appends text to a bounded buffer; `used` never passes capacity - 1.
void append_bounded(char *buffer, size_t capacity, size_t &used, const char *text)
{
    // Needs used < capacity on entry. One byte is held back for the terminator: with capacity 4,
    // "abcdef" leaves "abc" and used 3, and later calls then add nothing.
    while (*text && used + 1 < capacity)
        buffer[used++] = *text++;
    buffer[used] = '\0';
}

} // namespace

void Print_Disclaimer(void) {}

void usage(int, char **argv)
{
    SIM_PRINT("usage: %s [-f file] [options] ...\n", argv && argv[0] ? argv[0] : "quarn");
    for (const char *line : usage_lines)
        SIM_PRINT("%s", line);
    // A shell sees this status as 255.
    exit(-1);
}

namespace
{

// The text asked for with -h or --help: on standard output whatever the quiet options, and a
// successful exit.
[[noreturn]] void help(char **argv)
{
    printf("usage: %s [-f file] [options] [--] [script [script args ...]]\n",
           argv && argv[0] ? argv[0] : "quarn");
    for (const char *line : usage_lines)
        fputs(line, stdout);
    fflush(stdout);
    exit(0);
}

// The -s port: decimal digits only, from 1 to 65535 (a TCP port the server can listen on).
// Anything else ends quarn with status 2 before it starts, naming the word.
int32_t server_port(const char *word)
{
    long port = 0;
    const char *p = word;
    // Stopping once port passes 65535 keeps a long run of digits from overflowing: the largest
    // value reached is 65535 * 10 + 9 = 655359.
    for (; *p >= '0' && *p <= '9' && port <= 65535; p++)
        port = port * 10 + (*p - '0');
    // The tests catch, in turn, a word without a leading digit, trailing text as in "80a", and
    // values out of range. "65536" is read to its end and fails the last test; "0080" passes as
    // 80.
    if (p == word || *p != '\0' || port < 1 || port > 65535) {
        fprintf(stderr, "quarn: -s %s: the command server's port is a number from 1 to 65535\n", word);
        exit(2);
    }
    return (int32_t)port;
}

} // namespace

char *Record_Command_Line(int argc, char **argv)
{
    // Each argument needs at most its length plus 3 (two quotes and a blank) and is given 4, so
    // the snprintf calls below are never cut and used stays a true length.
    size_t size = (size_t)argc + 1;
    for (int i = 0; i < argc; i++)
        size += strlen(argv[i]) + 4;
    char *line = (char *)quarn_malloc(size, 1, "char", __FILE__, __LINE__);
    if (!line) return nullptr;
    size_t used = 0;
    line[0] = '\0';
    for (int i = 0; i < argc; i++) {
        bool quote = strpbrk(argv[i], " \t") != nullptr;
        used += (size_t)snprintf(line + used, size - used, quote ? "\"%s\" " : "%s ", argv[i]);
    }
    // Takes off the blank after the last argument, and also those left by empty arguments at the
    // end. With argc 0 the text is just empty.
    while (used > 0 && line[used - 1] == ' ')
        line[--used] = '\0';
    return line;
}

// Reads argv by itself, without getopt, and so sees all arguments, operands included. For letter
// 'D', the arguments -Da=1 -Db=2 give "{a 1} {b 2}".
void Collect_Command_Line_Options(int argc, char **argv, char letter, char *result, size_t capacity)
{
    if (!result || capacity == 0) return;
    size_t used = 0;
    result[0] = '\0';
    int i = 0;
    while (i < argc) {
        const char *arg = argv[i];
        // An empty argument fails the first test, so arg[1] is not read past its terminator.
        if (arg[0] != '-' || arg[1] != letter) {
            i++;
            continue;
        }
        // The group: the rest of this argument, then every following argument up to the next
        // that begins with '-'; a group longer than its buffer is cut.
        char group[OPTION_GROUP_SIZE];
        size_t length = 0;
        group[0] = '\0';
        append_bounded(group, sizeof group, length, arg + 2);
        // Leaves i on the argument that ended the group, so a following group of the same letter
        // is picked up by the outer loop.
        for (i++; i < argc && argv[i][0] != '-'; i++)
            append_bounded(group, sizeof group, length, argv[i]);
        for (char *p = group; *p; p++)
            if (*p == '=') *p = ' ';
        // The group was cut to its own buffer before the braces go on, so an overlong group still
        // gets its closing brace as long as result has room.
        append_bounded(result, capacity, used, "{");
        append_bounded(result, capacity, used, group);
        append_bounded(result, capacity, used, "} ");
    }
    // The last character is tested because a cut result may end in something other than the blank.
    if (used > 0 && result[used - 1] == ' ') result[--used] = '\0';
}

int Parse_Command_Line_Options(int argc, char **argv)
{
    optind = 0; // full (re)initialisation of GNU getopt
    int c;
    for (;;) {
        // getopt knows no long options: "--help" among the options (before "--" or the first
        // operand) is taken here.
        int next = optind > 0 ? optind : 1;
        // optind is 0 until the first getopt call, hence the 1 above. While getopt is inside a
        // cluster such as -qr, optind still points at that cluster, so the test does not match by
        // accident.
        if (next < argc && strcmp(argv[next], "--help") == 0) help(argv);
        if ((c = getopt(argc, argv, OPTION_STRING)) == -1) break;
        switch (c) {
        case 'C':
            print_console_output = 0;
            break;
        case 'D':
        case 'U':
            break; // collected from the whole command line beforehand
        case 'e':
            // Also silences the messages of the options that follow this one.
            quiet_mode = 1;
            useXterms = 0;
            useInline = 1;
            print_console_output = 0;
            break;
        case 'F':
            CheckIfDebuggerAttached = 1;
            break;
        case 'f':
            quarn_initial_tcl_file_name = optarg;
            break;
        case 'G':
            if (strcmp(optarg, "3.4") == 0)
                configuration_type = 3;
            else if (strcmp(optarg, "3.7") == 0)
                configuration_type = 2;
            else if (strcmp(optarg, "4.0") == 0)
                configuration_type = 1;
            else
                usage(argc, argv);
            SIM_PRINT("Dravo core frequency: %sGHz\n", optarg);
            break;
        case 'g':
            CL_Option_enable_gui = 1;
            if (!quiet_mode) SIM_PRINT("GUI Enabled\n");
            break;
        case 'h':
            // help() ends the process, so control does not fall into the next case.
            help(argv);
        case 'i':
            quarn_common.print_flags &= ~PRINT_FLAG_INSTR_COUNT;
            break;
        case 'm':
            machine_configuration = optarg;
            break;
        case 'n':
            useXterms = 0;
            if (!quiet_mode) SIM_PRINT("Console XTerms Disabled\n");
            break;
        case 'N':
            configuration_smt_mode = (int)strtol(optarg, nullptr, 10);
            if (!quiet_mode) SIM_PRINT("SMT mode: %d\n", configuration_smt_mode);
            break;
        case 'o': {
            FILE *stream = fopen(optarg, "w");
            if (stream) {
                // Pushes out text already buffered for the previous stream before output moves to
                // the new one.
                fflush(Quarn_Output_File);
                Quarn_Output_File = stream;
            } else {
                // Saved first, because the fprintf below may change errno.
                const int error = errno;
                fprintf(stderr, "Can not open file '%s' for output\n", optarg);
                fprintf(stderr, "  (%s)\n", strerror(error));
                // Parsing goes on with the previous output stream; the failure is only recorded
                // here.
                output_file_failed = 1;
            }
            break;
        }
        case 'q':
            quiet_mode = 1;
            break;
        case 'Q':
            very_very_quiet_mode = 1;
            quarn_common.print_flags = 0;
            break;
        case 'r':
            quiet_mode = 1;
            regress_mode = 1;
            very_quiet_mode = 1;
            useXterms = 0;
            quarn_common.print_flags &= ~PRINT_FLAG_INSTR_COUNT;
            // A limit given earlier with -T is kept, and a later -T replaces this default; -1
            // stands for no limit set. 7200 seconds are two hours.
            if (time_limit == -1) time_limit = 7200;
            break;
        case 'S':
            quarn_go = 0;
            break;
        case 's':
            quarn_common.server_port = server_port(optarg);
            if (!quiet_mode) SIM_PRINT("Server port %d\n", quarn_common.server_port);
            break;
        case 't':
            quarn_common.print_flags &= ~PRINT_FLAG_SIM_TIME;
            break;
        case 'T':
            time_limit = (int)strtol(optarg, nullptr, 10);
            if (!quiet_mode) SIM_PRINT("Time limit of %d seconds\n", time_limit);
            break;
        case 'W':
            sim_warning_level = 0;
            break;
        default:
            usage(argc, argv);
        }
    }
    return optind;
}
