// The architecture file of the trace-tool instruction classifier and its lookups: records by
// opcode pair, by name and by number; the opcode split of a word and displacement decoding.
#include "trace/itrace_disasm.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/alloc.h"

// Set by initdisassem_mt and zeroed by freedisassem_mt, so 0 means no thread table exists. Thread
// arguments are compared with it before instr_addr_info is indexed.
u_int number_of_threads = 0;

namespace
{
// Indexed by a record's type, so the order is part of the architecture file's meaning: type 1 is
// "branch", 2 is "syscall" and 27 is "trap", the three that convert() treats as branches.
const char *const typeNames[last_type] = {
    "other",   "branch",  "syscall", "cr_log",  "unusd1",  "unusd2",  "unusd3",  "unusd4",
    "load",    "store",   "ld_alg",  "ld_rev",  "st_rev",  "ld_mult", "st_mult", "ld_str",
    "st_str",  "ld_res",  "st_cond", "unusd5",  "unusd6",  "unusd7",  "unusd8",  "syncer",
    "move",    "arith",   "compare", "trap",    "select",  "logical", "shift",   "decimal",
    "sys_reg", "mult",    "div",     "unusd9",  "unusd10", "unusd11", "unusd12", "fpload",
    "fpstore", "fpmove",  "fparith", "fpdiv",   "fpround", "fpcomp",  "fpsel",   "fpstat",
    "unusd13", "unusd14", "unusd15", "unusd16", "dc_cmd",  "ic_cmd",  "tlb_cmd", "slb_cmd"};

// The extended-opcode tables of the primary opcodes that have one, and the table by primary opcode.
instr_arch_info *op0[1024], *op19[1024], *op31[1024], *op59[1024], *op63[1024];
// Sized by what get_opcode_extopcode can yield for each opcode: four bits for 30, two for 58 and
// 62, one for 17.
instr_arch_info *op30[16], *op58[4], *op62[4], *op17[2];
// Serves the opcodes without a table of their own. Their records are found by the opcode alone,
// and the extopcode plays no part in the lookup.
instr_arch_info *primary[64];
// Owns the entered records. The opcode tables and name buckets hold the same pointers, so
// releasing through them as well would free a record twice.
instr_arch_info *instr_numb_index[MAX_INSTR];
// Heads of chains linked through next, with the newest record first.
instr_arch_info *nameBuckets[256];
// One running address state per thread, number_of_threads entries long; null until an
// initialisation succeeds.
INSTR_ADDR_INFO *instr_addr_info = nullptr;

// The slot of an opcode pair and the size of its table; null for a pair outside its table.
instr_arch_info **slot(int opcode, int extopcode, bool *extended)
{
    struct Table {
        int opcode;
        instr_arch_info **entries;
        int size;
    };
    static const Table tables[] = {{0, op0, 1024},   {19, op19, 1024}, {31, op31, 1024},
                                   {59, op59, 1024}, {63, op63, 1024}, {30, op30, 16},
                                   {58, op58, 4},    {62, op62, 4},    {17, op17, 2}};
    *extended = false;
    for (const Table &t : tables)
        if (t.opcode == opcode) {
            *extended = true;
            // The bound is the table's own: opcode 58 with extopcode 3 gives &op58[3], while
            // extopcode 4 gives null although 58 is a known opcode.
            return extopcode >= 0 && extopcode < t.size ? &t.entries[extopcode] : nullptr;
        }
    // The -1 that get_opcode_extopcode yields for such opcodes is accepted here, since extopcode
    // is not looked at: 18 with -1 gives &primary[18].
    return opcode >= 0 && opcode < 64 ? &primary[opcode] : nullptr;
}

void clear_tables();

// The record and the file being read: an exit on a bad file releases them and the tables.
instr_arch_info *reading = nullptr;
FILE *reading_file = nullptr;

// Ends the process with the given status. The record in reading is not yet in any table, so it is
// freed apart from those that clear_tables releases; initdisassem_mt must null reading once
// enter() has taken the record.
[[noreturn]] void die(int status)
{
    if (reading) quarn_free(reading, __FILE__, __LINE__);
    if (reading_file) fclose(reading_file);
    reading = nullptr;
    reading_file = nullptr;
    clear_tables();
    exit(status);
}

// The format must contain exactly one %li, because value is passed as a long. It does not return,
// so the tests that follow a call in check() may rely on the earlier ones having held.
void invalid(const char *format, long value, const char *mnemonic)
{
    fprintf(stderr, format, value);
    fprintf(stderr, "  mnemonic = %s\n", mnemonic);
    die(3);
}

// A register-field code as the bit position of its 5-bit field; code 5 names no register.
long bit_position(long code)
{
    // Positions count from the least significant bit: code 1 gives 21, so reg_mask reads the
    // register as (insn >> 21) & 31. Position 0 stands for no register.
    static const long positions[] = {0, 21, 16, 11, 6, 0};
    return code >= 0 && code <= 5 ? positions[code] : code;
}

void clear_tables()
{
    // Iterates by reference so that each slot is nulled as its record is freed; a second call then
    // finds nothing to free.
    for (instr_arch_info *&r : instr_numb_index) {
        if (r) quarn_free(r, __FILE__, __LINE__);
        r = nullptr;
    }
    // In this list the arrays decay to pointers, so their size has to be spelled out as 1024
    // entries; the smaller tables below are still arrays and can use sizeof.
    for (auto *table : {op0, op19, op31, op59, op63})
        memset(table, 0, 1024 * sizeof *table);
    memset(op30, 0, sizeof op30);
    memset(op58, 0, sizeof op58);
    memset(op62, 0, sizeof op62);
    memset(op17, 0, sizeof op17);
    memset(primary, 0, sizeof primary);
    memset(nameBuckets, 0, sizeof nameBuckets);
}

// XORs the first two characters, so names that begin alike share a chain: "lwz" gives 0x6c ^ 0x77
// = 27. A one-character name is XORed with its terminating zero. An empty name ends the process,
// which is why get_icode tests for it first.
unsigned bucket_of(const char *name)
{
    if (!name[0]) {
        fprintf(stderr, "String length of 0 found in hash function\n");
        die(4);
    }
    return ((unsigned char)name[0] ^ (unsigned char)name[1]) & 0xff;
}

// Reads one group of items into r; the number of items read (a mnemonic longer than 11
// characters counts as none further).
int read_group(FILE *f, instr_arch_info *r)
{
    // A complete group counts 25 items: the mnemonic, 6 integers, 10 register codes and 8 more
    // integers. initdisassem_mt compares the result with that number.
    int n = 0;
    if (fscanf(f, "%11s", r->mnemonic) != 1) return 0;
    n++;
    // The closing "end" has no further items, so it returns before the numbers are tried.
    if (strcmp(r->mnemonic, "end") == 0) return n;
    // The 11-character limit leaves room for the terminator in mnemonic[12]. If a name is longer,
    // the next character is not white space, and stopping here keeps the rest of the name from
    // being read as a number.
    int next = fgetc(f);
    if (next != EOF && !isspace(next)) return n;
    // The order of these pointers is the order of the items in the file. %i also takes 0x and
    // leading-zero octal forms, so 010 is read as 8.
    int *ints1[] = {&r->format, &r->ad, &r->nb, &r->type, &r->opcode, &r->extopcode};
    for (int *p : ints1) {
        if (fscanf(f, "%i", p) != 1) return n;
        n++;
    }
    long *regs[] = {&r->gpr1mo, &r->gpr2mo, &r->gprdmo, &r->gpra1mo, &r->gpra2mo,
                    &r->gprumo, &r->fpr1mo, &r->fpr2mo, &r->fpr3mo,  &r->fprdmo};
    for (long *p : regs) {
        if (fscanf(f, "%li", p) != 1) return n;
        n++;
    }
    int *ints2[] = {&r->cr_s,     &r->cr_d,     &r->xer_s, &r->xer_d,
                    &r->lr_ctr_s, &r->lr_ctr_d, &r->spr,   &r->displacement};
    for (int *p : ints2) {
        if (fscanf(f, "%i", p) != 1) return n;
        n++;
    }
    return n;
}

// Validates a record and rewrites its register codes in place as bit positions. It must run once
// per record, since a second pass would take a position such as 21 for a code, and before enter(),
// which relies on the opcode pair having a slot.
void check(instr_arch_info *r)
{
    const char *m = r->mnemonic;
    if (r->format > 17) invalid("Invalid format of %li found in arch file.\n", r->format, m);
    if (r->ad < 0 || r->ad > 1) invalid("Invalid value of %li found in 'ad' field of arch file.\n", r->ad, m);
    // Values from 0 to 16 are a fixed byte count. The negative ones tell convert() to work out the
    // length from the instruction word or the trace entry.
    if (r->nb < -6 || r->nb > 16)
        invalid("Invalid value of %li found in 'nb' field of arch file.\n", r->nb, m);
    if (r->type < 0 || r->type >= last_type)
        invalid("Invalid value of %li found in 'type' field of arch file.\n", r->type, m);
    if (r->opcode < 0 || r->opcode > 63)
        invalid("Invalid value of %li in 'opcode' field of arch file.\n", r->opcode, m);
    // Being within 0 to 1023 is not enough: opcode 58 with extopcode 5 passes the range test but
    // has no slot, and enter() dereferences the slot without a test.
    bool extended;
    if (r->extopcode < 0 || r->extopcode > 1023 || !slot(r->opcode, r->extopcode, &extended))
        invalid("Invalid value of %li in 'extopcode' field of arch file\n", r->extopcode, m);
    // negative is null for the fields whose sign has no mark in the record.
    struct Reg {
        long *code;
        const char *name;
        uint8_t *negative;
    } regs[] = {{&r->gpr1mo, "gpr1mo", &r->gpr1neg},    {&r->gpr2mo, "gpr2mo", &r->gpr2neg},
                {&r->gprdmo, "gprdmo", nullptr},        {&r->gpra1mo, "gpra1mo", &r->gpra1neg},
                {&r->gpra2mo, "gpra2mo", &r->gpra2neg}, {&r->gprumo, "gprumo", nullptr},
                {&r->fpr1mo, "fpr1mo", nullptr},        {&r->fpr2mo, "fpr2mo", nullptr},
                {&r->fpr3mo, "fpr3mo", nullptr},        {&r->fprdmo, "fprdmo", nullptr}};
    for (const Reg &g : regs) {
        // The sign is moved into the mark before the code is translated: -2 in gpra1mo becomes
        // mark 1 and code 2, which is then stored as position 16.
        if (g.negative && *g.code < 0) {
            *g.code = -*g.code;
            *g.negative = 1;
        }
        if (*g.code > 5)
            fprintf(stderr, "Invalid value of %li in '%s' field of arch file.\n", *g.code, g.name);
        *g.code = bit_position(*g.code);
    }
    // The upper limits follow the cases handled in get_reg, xer_s_word, xer_d_word and
    // get_displacement, so a new case there needs its limit raised here. An spr of 7 is accepted
    // and selects no register.
    const struct {
        int value, low, high;
        const char *name;
    } ranges[] = {{r->cr_s, 0, 4, "cr_s"},         {r->cr_d, 0, 6, "cr_d"},
                  {r->xer_s, 0, 10, "xer_s"},      {r->xer_d, 0, 16, "xer_d"},
                  {r->lr_ctr_s, 0, 5, "lr_ctr_s"}, {r->lr_ctr_d, 0, 4, "lr_ctr_d"},
                  {r->spr, 0, 7, "spr"},           {r->displacement, 0, 5, "displacement"}};
    for (const auto &c : ranges)
        if (c.value < c.low || c.value > c.high) {
            fprintf(stderr, "Invalid value of %i in '%s' field of arch file.\n", c.value, c.name);
            fprintf(stderr, "  mnemonic = %s\n", m);
            die(3);
        }
}

// Links a checked record into the three lookups. When an opcode pair is repeated, the later record
// wins the opcode lookup, while the earlier one stays reachable by number and is still freed
// through instr_numb_index.
void enter(instr_arch_info *r)
{
    // Comes first because bucket_of may end the process, and at this point the record is still
    // held by reading alone.
    unsigned b = bucket_of(r->mnemonic);
    r->next = nameBuckets[b];
    nameBuckets[b] = r;
    bool extended;
    instr_arch_info **s = slot(r->opcode, r->extopcode, &extended);
    if (*s) {
        if (extended)
            fprintf(stderr, "Warning opcode %i with extopcode %i seen twice.\n", r->opcode, r->extopcode);
        else
            fprintf(stderr, "Warning opcode %i seen twice.\n", r->opcode);
    }
    *s = r;
    instr_numb_index[r->icode] = r;
}
} // namespace

extern "C" {

// Replaces the tables and thread states with those built from the file at path. Any failure ends
// the process, so a return means success. The returned array stays owned here and is released by
// the next initialisation or by freedisassem_mt, after which the pointer is stale.
INSTR_ADDR_INFO *initdisassem_mt(const char *path, u_int num_threads)
{
    // Thread numbers are printed in two digits and the thread table is sized by them.
    if (num_threads < 1 || num_threads > DISASSEM_MAX_THREADS) {
        fprintf(stderr, "Invalid number of threads %u: 1 to %d are supported.\n", num_threads,
                DISASSEM_MAX_THREADS);
        die(3);
    }
    clear_tables();
    FILE *f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "Can not open '%s' architecture file.\n", path);
        die(2);
    }
    reading_file = f;
    // Each initialisation numbers its instructions from 0.
    for (int icode = 0;; icode++) {
        auto *r = static_cast<instr_arch_info *>(quarn_zalloc(
            sizeof(instr_arch_info), sizeof(instr_arch_info), "struct instr_arch_info", __FILE__, __LINE__));
        // Set before the record is read so that an exit from check() or from the error paths below
        // releases it.
        reading = r;
        int n = read_group(f, r);
        if (n < 25) {
            // A normal end of the file's list also arrives here, as a short group of one item.
            // Testing n first makes sure that a mnemonic was read.
            if (n >= 1 && strcmp(r->mnemonic, "end") == 0) {
                quarn_free(r, __FILE__, __LINE__);
                reading = nullptr;
                break;
            }
            fprintf(stderr, "Error in arch file. %i read.\n", n);
            fprintf(stderr, "mnemonic = %s, format = %i, ad = %i, nb = %i, type = %i,\n", r->mnemonic,
                    r->format, r->ad, r->nb, r->type);
            fprintf(stderr, "opcode = %i, extopcode = %i, ...\n", r->opcode, r->extopcode);
            die(3);
        }
        // Tested after "end" has been ruled out: with MAX_INSTR at 350, the numbers 0 to 348 are
        // usable, so 349 instructions followed by "end" are accepted and one more is refused.
        if (icode >= MAX_INSTR - 1) {
            fprintf(stderr, "Number of instruction in arch file exceeds maximum supported.\n  Recompile with "
                            "increased MAX_INSTR.\n");
            die(3);
        }
        // Must precede enter(), which uses the number as the index into instr_numb_index.
        r->icode = icode;
        check(r);
        enter(r);
        // The tables own the record from here on; leaving it in reading would free it twice on a
        // later exit.
        reading = nullptr;
    }
    reading_file = nullptr;
    fclose(f);
    if (instr_addr_info) quarn_free(instr_addr_info, __FILE__, __LINE__);
    instr_addr_info = static_cast<INSTR_ADDR_INFO *>(quarn_zalloc(sizeof(INSTR_ADDR_INFO) * num_threads,
                                                                  sizeof(INSTR_ADDR_INFO), "INSTR_ADDR_INFO",
                                                                  __FILE__, __LINE__));
    number_of_threads = num_threads;
    // Gives each thread its own starting address: thread 3 begins with middle 3 and low 3072.
    // Numbering starts at 1.
    for (u_int t = 0; t < num_threads; t++) {
        instr_addr_info[t].instruction_number = 1;
        instr_addr_info[t].middle = t;
        instr_addr_info[t].low = (uint64_t)t * 1024;
    }
    return instr_addr_info;
}

void initdisassem(const char *path)
{
    initdisassem_mt(path, 1);
}

// Acts only when the count matches the one given at initialisation, so freedisassem() leaves a
// four-thread set-up in place.
void freedisassem_mt(u_int num_threads)
{
    if (num_threads != number_of_threads) return;
    clear_tables();
    if (instr_addr_info) quarn_free(instr_addr_info, __FILE__, __LINE__);
    instr_addr_info = nullptr;
    number_of_threads = 0;
}

void freedisassem(void)
{
    freedisassem_mt(1);
}

// Restarts the numbering alone; the thread's running address and carried length go on unchanged.
void reset_id(u_int thread)
{
    if (instr_addr_info && thread < number_of_threads) instr_addr_info[thread].instruction_number = 1;
}

void disassem(void) {}

// Returns -1 for a null, empty or unknown name. When a name occurs twice, the record entered last
// is found.
int get_icode(const char *name)
{
    if (!name || !name[0]) return -1;
    for (instr_arch_info *r = nameBuckets[bucket_of(name)]; r; r = r->next)
        if (strcmp(r->mnemonic, name) == 0) return r->icode;
    return -1;
}

// Gives null for a number outside the table and for one that no instruction uses. The record
// belongs to the tables, so it lasts until they are next cleared.
instr_arch_info *get_mnem(int icode)
{
    return icode >= 0 && icode < MAX_INSTR ? instr_numb_index[icode] : nullptr;
}

int get_opcode(int icode)
{
    instr_arch_info *r = get_mnem(icode);
    return r ? r->opcode : -1;
}

int get_extopcode(int icode)
{
    instr_arch_info *r = get_mnem(icode);
    return r ? r->extopcode : -1;
}

// Variable-length records have no byte count to return: nb from -4 to -6 gives 4, and from -1 to
// -3 gives 8. An unknown number gives 0.
int get_natural_alignment(int icode)
{
    instr_arch_info *r = get_mnem(icode);
    if (!r) return 0;
    if (r->nb >= 0) return r->nb;
    return r->nb <= -4 ? 4 : 8;
}

const char *get_instruction_type(INSTRUCTION_TYPE type)
{
    // The cast turns a negative type into a large number, so one comparison rejects both ends.
    return (unsigned)type < (unsigned)last_type ? typeNames[type] : nullptr;
}

// A null result covers both a pair outside the tables and a slot that no record fills; convert()
// handles the two alike.
instr_arch_info *get_arch_info(int opcode, int extopcode)
{
    bool extended;
    instr_arch_info **s = slot(opcode, extopcode, &extended);
    return s ? *s : nullptr;
}

// Yields the pair under which the record is filed, folding instruction forms that differ only in
// an operand or flag bit into one extopcode.
void get_opcode_extopcode(uint32_t insn, int *opcode, int *extopcode)
{
    // Bit numbers count from the least significant bit and both ends are included: bits(1, 10) is
    // (insn >> 1) & 0x3FF.
    auto bits = [insn](int from, int to) { return (int)((insn >> from) & ((1u << (to - from + 1)) - 1)); };
    int op = (int)(insn >> 26);
    int ext;
    switch (op) {
    case 0:
    case 19:
        ext = bits(1, 10);
        break;
    case 17:
        ext = bits(1, 1);
        break;
    case 30:
        // With bit 4 set the result is 8 to 15, otherwise 0 to 3, so the two forms cannot collide.
        // In the second form bit 1 is part of the shift amount and is left out.
        ext = (insn & 0x10) ? bits(1, 4) : bits(2, 4);
        break;
    case 31:
        // Here bit 10 is the overflow flag that xer_d_word reads, so it is dropped: both 266 and
        // 778 (266 + 512) become 266. The next test keeps six bits, so 100 becomes 36. The third
        // ignores bit 1, so 826 and 827 both become 413.
        if (bits(1, 5) >= 8 && bits(1, 5) <= 11)
            ext = bits(1, 9);
        else if (bits(1, 6) == 0x24)
            ext = 36;
        else if (bits(2, 10) == 0x19D)
            ext = 413;
        else
            ext = bits(1, 10);
        break;
    case 58:
    case 62:
        ext = bits(0, 1);
        break;
    case 59:
        ext = bits(1, 5);
        break;
    case 63:
        // Low five bits above 17 mark a form whose upper five bits hold a register: 85 (2 * 32 +
        // 21) becomes 21, whereas 72 (2 * 32 + 8) is kept whole.
        ext = bits(1, 5) > 17 ? bits(1, 5) : bits(1, 10);
        break;
    default:
        ext = -1;
    }
    *opcode = op;
    *extopcode = ext;
}

// The code comes from the record's displacement item, and an unknown code gives 0. Codes 1, 3 and
// 4 start from the sign-extended low half: 0xFFF9 is -7, which code 3 rounds down to -8.
void get_displacement(uint32_t insn, int code, int *out)
{
    int32_t low = (int16_t)(insn & 0xffff);
    switch (code) {
    case 1:
        *out = low;
        break;
    case 2:
        *out = (int)(insn & 0xffff);
        break;
    case 3:
        *out = low & ~3;
        break;
    case 4:
        *out = low & ~15;
        break;
    case 5:
        // Bits 2-25 sign-extended, times four.
        *out = (int32_t)((insn & 0x03FFFFFCu) << 6) >> 6;
        break;
    default:
        *out = 0;
    }
}
}

namespace
{
// Builds the mask for run consecutive registers, at least one, wrapping from 31 to 0: register 30
// with a run of 3 covers 30, 31 and 0, giving 0x80000003.
uint64_t reg_mask(long position, uint32_t insn, int run)
{
    if (!position) return 0;
    uint32_t r = (insn >> position) & 31;
    uint64_t mask = 0;
    for (int i = 0; i < (run > 1 ? run : 1); i++)
        mask |= 1ull << (31 - ((r + (uint32_t)i) & 31));
    return mask;
}

uint64_t xer_d_word(int code, uint32_t insn)
{
    bool rc = insn & 1, oe = insn & 0x400;
    // The register number is stored with its two five-bit halves swapped: 268 (8 * 32 + 12) has 12
    // at bits 16-20 and 8 at bits 11-15.
    uint64_t spr = ((insn >> 6) & 0x3E0) | ((insn >> 16) & 0x1F);
    uint64_t ten = (rc ? 0x0F000000u : 0) | (oe ? 0xC0000000u : 0);
    switch (code) {
    case 1:
        return spr == 1 ? 0xFFFFFFFFu : 0;
    case 2:
        return 0xF0000000u;
    case 3:
        return 0x30000000u;
    case 4:
        return 0x3F000000u;
    case 5:
        return 0x0F000000u;
    case 6:
        return 0x700000u;
    case 7:
        return 0x100000u;
    case 8:
        return rc ? 0x0F000000u : 0;
    case 9:
        return rc ? 0x2F000000u : 0x20000000u;
    case 10:
        return ten;
    case 11:
        return ten | 0x20000000u;
    case 12:
        return ten | 0x60808000u;
    case 13:
        return 0x20000000u;
    case 14:
        return 0x4000u;
    case 15:
        return oe ? 0xC0000000u : 0;
    case 16:
        return oe ? 0xC0000000u : 0x20000000u;
    default:
        return 0;
    }
}

uint64_t xer_s_word(int code, uint32_t insn)
{
    uint64_t spr = ((insn >> 6) & 0x3E0) | ((insn >> 16) & 0x1F);
    static const uint64_t fixed[] = {0,         0,         0x8000u, 0x80000000u, 0xF0000000u, 0x20000000u,
                                     0x700000u, 0x100000u, 0,       0x4000u,     0x6000u};
    if (code == 1) return spr == 1 ? 0xFFFFFFFFu : 0;
    // The four-bit field at bits 7-10 selects one bit counted downwards: 0 gives bit 31 and 15
    // gives bit 16. Codes 1 and 8 are answered before the table, so their zero entries there are
    // not used.
    if (code == 8) return 1ull << (16 + (15 - ((insn >> 7) & 15)));
    return code >= 0 && code <= 10 ? fixed[code] : 0;
}

// Does the work of the four disassemdx functions. plain makes it take the instruction's address
// from the thread's running state and advance that state; named puts the thread number into the
// messages. The entry itself is changed, because its flag bit is cleared, so a second conversion
// of the same entry reports flag 0.
void convert(DORNIX *dx, TRACE *tr, u_int thread, bool plain, bool named)
{
    memset(tr, 0, sizeof *tr);
    uint32_t insn = (uint32_t)dx->instruction;
    int opcode, ext;
    get_opcode_extopcode(insn, &opcode, &ext);
    instr_arch_info *info = get_arch_info(opcode, ext);
    // Null before initialisation or for a thread out of range; the instruction address and number
    // then stay 0.
    INSTR_ADDR_INFO *t = instr_addr_info && thread < number_of_threads ? &instr_addr_info[thread] : nullptr;
    uint32_t number = t ? t->instruction_number : 0;
    if (!info) {
        if (opcode != 60) {
            if (named)
                fprintf(
                    stderr,
                    "ERROR: no arch info for instr #%d, thread#%d, 0x%08lx: opcode %i with extension %i.\n",
                    number, thread, (unsigned long)insn, opcode, ext);
            else
                fprintf(stderr, "ERROR: no arch info for instr #%d, 0x%08lx: opcode %i with extension %i.\n",
                        number, (unsigned long)insn, opcode, ext);
            fprintf(stderr, "       Unknown instruction will use a default\n");
        }
        // The record for the pair (0, 0) stands in for unknown instructions, so the architecture
        // file needs one. Opcode 60 takes it without a message.
        info = get_arch_info(0, 0);
        if (!info) {
            for (FILE *out : {stderr, stdout}) {
                fprintf(out, "WARNING: ");
                if (named)
                    fprintf(
                        out,
                        "ERROR: no default for instr #%d thread#%d 0x%08lx: opcode %i with extension %i.\n",
                        number, thread, (unsigned long)insn, opcode, ext);
                else
                    fprintf(out, "ERROR: no default for instr #%d 0x%08lx: opcode %i with extension %i.\n",
                            number, (unsigned long)insn, opcode, ext);
            }
            exit(3);
        }
    }
    uint8_t *bytes = reinterpret_cast<uint8_t *>(dx);
    tr->instruction = dx->instruction;
    tr->type = info->type;
    tr->icode = info->icode;
    tr->thread = thread;
    tr->extra = dx->extra;
    // Byte 8 is also part of dx->high, so the flag is taken out and cleared before high is copied
    // as an address part below.
    tr->flag = (bytes[8] & 0x80) != 0;
    bytes[8] &= 0x7f;
    bool branchy = info->type == 1 || info->type == 2 || info->type == 27;
    if (branchy || info->ad) {
        tr->daddr_high = dx->high;
        tr->daddr_middle = dx->middle;
        tr->va = dx->va;
    }
    if (branchy) tr->length_byte = dx->length;
    // The state holds the address of the instruction being converted. It is copied out first and
    // then moved to the next one: the entry's address for a branch with a non-zero length, four
    // bytes on otherwise.
    if (plain && t) {
        tr->iaddr_high = t->high;
        tr->iaddr_middle = t->middle;
        tr->iaddr_low = t->low;
        // Reports the length left by the thread's previous instruction, which is 0 unless that one
        // was branchy.
        tr->carried_length = t->carried_length;
        tr->instruction_number = t->instruction_number++;
        bool jumped = false;
        if (branchy) {
            t->carried_length = dx->length;
            if (dx->length) {
                t->high = tr->daddr_high;
                t->middle = tr->daddr_middle;
                t->low = tr->va;
                jumped = true;
            }
        } else {
            // Marks the absence of a data address, as 0 is a possible address.
            if (!info->ad) tr->va = ~0ull;
            t->carried_length = 0;
        }
        if (!jumped) {
            t->low = (t->low + 4) & 0xFFFFFFFFu;
            // The carry goes through the 32-bit parts: low 0xFFFFFFFC steps to 0 and adds one to
            // middle. The && ensures that middle is touched only when low has wrapped.
            if (t->low == 0 && ++t->middle > 0xFFFFFFFFu) {
                t->middle = 0;
                t->high++;
            }
        }
    }
    int nregs;
    uint32_t length;
    switch (info->nb) {
    case -1:
    case -4:
        length = (insn >> 11) & 31;
        // The five-bit field cannot hold 32, which is encoded as 0. The register count rounds up:
        // 5 bytes need two 4-byte registers.
        if (!length) length = 32;
        nregs = (int)((ext == 757 || ext == 629) ? (length + 7) / 8 : (length + 3) / 4);
        break;
    case -2:
    case -5:
        // These instructions run from the named register to register 31: starting at 29 gives 3
        // registers, hence 12 bytes, or 24 when ext is 3.
        nregs = 32 - (int)((insn >> 21) & 31);
        length = (uint32_t)nregs * (ext == 3 ? 8 : 4);
        break;
    case -3:
    case -6:
        // The word does not hold the length in this case, so the raw entry supplies it.
        length = dx->length;
        nregs = (int)((ext == 693 || ext == 565) ? (length + 7) / 8 : (length + 3) / 4);
        break;
    default:
        length = (uint32_t)info->nb;
        nregs = info->nb == 0 ? 0 : info->nb <= 8 ? 1 : 2;
    }
    tr->data_length = length;
    get_reg(info, insn, nregs, &tr->regs);
    int displacement;
    get_displacement(insn, info->displacement, &displacement);
    tr->displacement = displacement;

    if (info->type == 1) {
        int low2 = (int)(insn & 3);
        // Indexed by the two low bits, where bit 0 is link and bit 1 is absolute addressing. In
        // both tables the even kinds are the absolute ones, which the target calculation below
        // depends on.
        static const int kinds18[4] = {1, 3, 2, 4}, kinds16[4] = {5, 7, 6, 8};
        bool link = insn & 1;
        if (opcode == 18)
            tr->branch_kind = kinds18[low2];
        else if (opcode == 16)
            tr->branch_kind = kinds16[low2];
        else if (opcode == 19 && ext == 16)
            tr->branch_kind = link ? 12 : 11;
        else if (opcode == 19 && ext == 528)
            tr->branch_kind = link ? 10 : 9;
        else if (opcode == 0 && ext == 257)
            tr->branch_kind = link ? 14 : 13;
        // An address or length in the entry is taken as the target. Otherwise kinds 1 to 8 can be
        // worked out from the displacement; the other kinds have no target in the word.
        bool carried = dx->length || tr->daddr_high || tr->daddr_middle || tr->va;
        if (!carried && tr->branch_kind >= 1 && tr->branch_kind <= 8) {
            if (tr->branch_kind % 2 == 0) {
                tr->va = (uint32_t)displacement;
                // Extends the sign of a negative absolute target over the 16-bit high and 32-bit
                // middle parts.
                if (displacement < 0) {
                    tr->daddr_high = 0xFFFF;
                    tr->daddr_middle = 0xFFFFFFFFu;
                }
            } else {
                uint32_t low = (uint32_t)tr->iaddr_low;
                uint32_t target = low + (uint32_t)displacement;
                tr->va = target;
                tr->daddr_high = tr->iaddr_high;
                tr->daddr_middle = tr->iaddr_middle;
                // A change of the top bit against the direction of travel shows a crossing of the
                // 32-bit boundary: 0xFFFFFFF8 + 16 gives 8, so middle goes up by one; 4 - 8 gives
                // 0xFFFFFFFC, so it goes down by one.
                bool was = low & 0x80000000u, now = target & 0x80000000u;
                if (displacement > 0 && was && !now) {
                    if (++tr->daddr_middle > 0xFFFFFFFFu) tr->daddr_middle = 0, tr->daddr_high++;
                } else if (displacement < 0 && !was && now) {
                    if (tr->daddr_middle-- == 0) tr->daddr_middle = 0xFFFFFFFFu, tr->daddr_high--;
                }
            }
        }
    }
    memcpy(tr->mnemonic, info->mnemonic, sizeof tr->mnemonic);
    auto block = [](uint32_t *out, uint64_t high, uint64_t middle, uint64_t low) {
        out[0] = (uint32_t)middle;
        out[1] = (uint32_t)low;
        out[2] = (uint32_t)high;
        out[3] = (uint32_t)middle;
        out[4] = (uint32_t)low;
    };
    block(tr->iaddr32, tr->iaddr_high, tr->iaddr_middle, tr->iaddr_low);
    if (branchy) {
        block(tr->target32, tr->daddr_high, tr->daddr_middle, tr->va);
        tr->target_valid = 1;
    } else if (info->ad) {
        block(tr->daddr32, tr->daddr_high, tr->daddr_middle, tr->va);
        tr->data_valid = 1;
    }
}
} // namespace

extern "C" {

// nregs applies to gpr1 and gprd alone, the fields that can name a run of registers; the others
// mark one register at most. The register positions must already have been translated by check().
void get_reg(instr_arch_info *info, uint32_t insn, int nregs, REGS *regs)
{
    REGS &r = *regs;
    r.gpr_s1 = reg_mask(info->gpr1mo, insn, nregs);
    r.gpr_s2 = reg_mask(info->gpr2mo, insn, 1);
    r.gpr_d = reg_mask(info->gprdmo, insn, nregs);
    r.gpr_a1 = reg_mask(info->gpra1mo, insn, 1);
    r.gpr_a2 = reg_mask(info->gpra2mo, insn, 1);
    r.gpr_u = reg_mask(info->gprumo, insn, 1);
    r.fpr_s1 = reg_mask(info->fpr1mo, insn, 1);
    r.fpr_s2 = reg_mask(info->fpr2mo, insn, 1);
    r.fpr_s3 = reg_mask(info->fpr3mo, insn, 1);
    r.fpr_d = reg_mask(info->fprdmo, insn, 1);
    bool rc = insn & 1;
    // The mask for the condition field at bits 18-20: field 0 gives 0x80 and field 7 gives 1.
    uint64_t o = 1ull << (7 - ((insn >> 18) & 7));
    uint64_t spr = ((insn >> 6) & 0x3E0) | ((insn >> 16) & 0x1F);
    // A clear bit 23 means that the branch decrements the count register, so the register is both
    // read and written.
    bool d = !(insn & (1u << 23));
    switch (info->cr_s) {
    case 1:
        r.cr_s = 0xFF;
        break;
    case 2:
        r.cr_s = (insn >> 25) & 1 ? 0 : o;
        break;
    case 3:
        r.cr_s = o | 1ull << (7 - ((insn >> 13) & 7));
        break;
    case 4:
        r.cr_s = o;
        break;
    default:
        r.cr_s = 0;
    }
    switch (info->cr_d) {
    case 1:
        r.cr_d = 0x80;
        break;
    case 2:
        r.cr_d = rc ? 0x80 : 0;
        break;
    case 3:
        r.cr_d = rc ? 0x40 : 0;
        break;
    case 4:
        r.cr_d = 1ull << (7 - ((insn >> 23) & 7));
        break;
    case 5:
        r.cr_d = (insn >> 12) & 0xFF;
        break;
    case 6:
        r.cr_d = 0xFF;
        break;
    default:
        r.cr_d = 0;
    }
    r.xer_s = xer_s_word(info->xer_s, insn);
    r.xer_d = xer_d_word(info->xer_d, insn);
    r.reads_flags = r.xer_s || r.cr_s;
    r.writes_flags = r.xer_d || r.cr_d;
    // Cleared together because the two switches below set just the members that their case
    // concerns.
    r.lr_s = r.ctr_s = r.ctr_s_dec = r.lr_d = r.ctr_d = 0;
    switch (info->lr_ctr_s) {
    case 1:
        r.lr_s = 1;
        break;
    case 2:
        // Special registers 8 and 9 are the link and count registers; a move naming another one
        // leaves both marks at 0.
        r.lr_s = spr == 8;
        r.ctr_s = spr == 9;
        break;
    case 3:
        r.ctr_s_dec = d;
        break;
    case 4:
        r.ctr_s = 1;
        break;
    case 5:
        r.lr_s = 1;
        r.ctr_s_dec = d;
        break;
    }
    switch (info->lr_ctr_d) {
    case 1:
        r.lr_d = r.ctr_d = 1;
        break;
    case 2:
        r.lr_d = spr == 8;
        r.ctr_d = spr == 9;
        break;
    case 3:
        // In branches the lowest bit is the link bit, so the link register is written only when it
        // is set.
        r.lr_d = rc;
        break;
    case 4:
        r.lr_d = rc;
        r.ctr_d = d;
        break;
    }
    r.spr_d = r.spr_s = 0;
    switch (info->spr) {
    case 1:
        r.spr_s = spr;
        break;
    case 2:
        r.spr_d = spr;
        break;
    // 4096 and 4097 lie above the largest number that the ten-bit field can give, 1023, so they
    // cannot be confused with a register named in the word.
    case 3:
        r.spr_s = 4096;
        break;
    case 4:
        r.spr_d = 4096;
        break;
    case 5:
        r.spr_s = 4097;
        break;
    case 6:
        r.spr_d = 4097;
        break;
    }
}

void disassemdx_mt(DORNIX *dx, TRACE *tr, u_int thread)
{
    convert(dx, tr, thread, true, true);
}

void disassemdx(DORNIX *dx, TRACE *tr)
{
    convert(dx, tr, 0, true, false);
}

// Leaves the thread's running state alone: instruction address, instruction number and carried
// length stay 0 in tr, and a missing data address is left as 0 rather than all ones.
void disassemdxX_mt(DORNIX *dx, TRACE *tr, u_int thread)
{
    convert(dx, tr, thread, false, true);
}

void disassemdxX(DORNIX *dx, TRACE *tr)
{
    convert(dx, tr, 0, false, false);
}
}
