// Every instruction-table row that the core renames, run twice from the same random architected
// state: once by its semantic routine on the thread's registers, once renamed by its operand
// routine, run by the semantic routine on the operand and result slots, and committed. The
// architected results must agree; a mismatch names the row and the register.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/treegen/row_file.h"
#include "core/core_pipeline.h"
#include "core/operand_routines.h"
#include "core/reg_mapper.h"
#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "processor/records/exception_record.h"
#include "rename_fixture.h"

namespace
{

const InstrRow *const ENCODINGS = row_file().data();

// The architected registers an instruction of these classes can change.
struct Arch {
    uint64_t gpr[32];
    uint64_t cr, xer, lr, ctr, fpscr;
    uint64_t vsr[64][2];
    bool operator==(const Arch &o) const { return memcmp(this, &o, sizeof *this) == 0; }
};
Arch capture(const ThreadState *t)
{
    Arch a{};
    for (int i = 0; i < 32; i++)
        a.gpr[i] = t->GPR[i].value;
    a.cr = t->CR.value;
    a.xer = t->XER.value;
    a.lr = t->LR.value;
    a.ctr = t->CTR.value;
    a.fpscr = t->FPSCR.value;
    for (int i = 0; i < 64; i++) {
        a.vsr[i][0] = t->VSR[i].value[0];
        a.vsr[i][1] = t->VSR[i].value[1];
    }
    return a;
}
void restore(ThreadState *t, const Arch &a)
{
    for (int i = 0; i < 32; i++)
        t->GPR[i].value = a.gpr[i];
    t->CR.value = (uint32_t)a.cr;
    t->XER.value = a.xer;
    t->LR.value = a.lr;
    t->CTR.value = a.ctr;
    t->FPSCR.value = a.fpscr;
    for (int i = 0; i < 64; i++) {
        t->VSR[i].value[0] = a.vsr[i][0];
        t->VSR[i].value[1] = a.vsr[i][1];
    }
}
std::string difference(const Arch &want, const Arch &got)
{
    char text[160];
    for (int i = 0; i < 32; i++)
        if (want.gpr[i] != got.gpr[i]) {
            snprintf(text, sizeof text, "GPR%d %#llx, renamed %#llx", i, (unsigned long long)want.gpr[i],
                     (unsigned long long)got.gpr[i]);
            return text;
        }
    const struct {
        const char *name;
        uint64_t a, b;
    } singles[] = {{"CR", want.cr, got.cr},
                   {"XER", want.xer, got.xer},
                   {"LR", want.lr, got.lr},
                   {"CTR", want.ctr, got.ctr},
                   {"FPSCR", want.fpscr, got.fpscr}};
    for (auto &s : singles)
        if (s.a != s.b) {
            snprintf(text, sizeof text, "%s %#llx, renamed %#llx", s.name, (unsigned long long)s.a,
                     (unsigned long long)s.b);
            return text;
        }
    for (int i = 0; i < 64; i++)
        if (memcmp(want.vsr[i], got.vsr[i], 16) != 0) {
            snprintf(text, sizeof text, "VSR%d %016llx%016llx, renamed %016llx%016llx", i,
                     (unsigned long long)want.vsr[i][0], (unsigned long long)want.vsr[i][1],
                     (unsigned long long)got.vsr[i][0], (unsigned long long)got.vsr[i][1]);
            return text;
        }
    return "";
}

// Rows whose work is only registers: no storage, branch, system, SPR, translation or serialising
// row (those have tests of their own paths).
bool register_only(const InstrInfo *row)
{
    const uint64_t skip = II_BRANCH | II_CACHE | II_SYSTEM | II_LOAD | II_STORE | II_BARRIER | II_MMU |
                          II_SPR | II_RESERVE | II_MULTIPLE | II_STRING | II_DCBZ | II_FP_PAIR | II_QUAD |
                          II_TM | II_MSR_CHANGE | II_STORE_DATA | II_ICSWX | II_PBT | II_BHRB | II_MTSPR |
                          II_MFSPR | II_TABORT | II_RFEBB;
    return row->mnemonic && row->semantic && row->operands && !(row->class_flags & skip) && !row->internal &&
           row->iops == 1;
}

// Rows left out, with the reason:
// - the quad decimal floating-point rows read and write pairs of FPRs, which their operands names
//   in the instruction table do not rename (they run correctly only as ignored rows);
// - addg6s changes XER bits above the architected word in its functional form;
// - mfocrf with several FXM bits is undefined, and the cracked form takes the first field only.
bool left_out(const InstrInfo *row)
{
    const char *m = row->mnemonic;
    const size_t n = strlen(m);
    const bool dfp = m[0] == 'd' && (row->class_flags & II_FP);
    const bool quad = dfp && (m[n - 1] == 'q' || (n > 1 && m[n - 1] == '.' && m[n - 2] == 'q'));
    return quad || !strcmp(m, "addg6s") || !strcmp(m, "mfocrf");
}

class OperandEquivalenceTest : public RenameTest
{
};

TEST_F(OperandEquivalenceTest, RenamedRunCommitsWhatTheFunctionalRunWrites)
{
    ThreadState *t = c->thread;
    t->MSR.value |= 0x8000000000000000ull | 0x2000 | 0x2000000 | 0x800000; // 64-bit, FP, VMX, VSX
    InstrInfo *table = c->config->ii_table ? c->config->ii_table : instruction_info_table;
    std::vector<InstrSemanticFn> functional(InstrInfo_Table_Size());
    for (uint32_t r = 0; r < functional.size(); r++)
        functional[r] = table[r].semantic;
    CycleCore_adjust_ii_iops(m.core(0), 1); // as on the switch into CYCLE mode
    std::mt19937_64 rng(93);
    std::vector<std::string> mismatches;
    int rows_run = 0;
    for (uint32_t r = 1; r < InstrInfo_Table_Size(); r++) {
        InstrInfo *row = &table[r];
        if (!register_only(row) || left_out(row)) continue;
        int samples = 0;
        for (int attempt = 0; attempt < 40 && samples < 6; attempt++) {
            const uint32_t word = ENCODINGS[r].enc_value | ((uint32_t)rng() & ~ENCODINGS[r].enc_mask);
            if (DecodeInstr_Ervik(table, word) != row) continue;
            Arch start{};
            for (auto &g : start.gpr)
                g = rng();
            start.cr = (uint32_t)rng();
            start.xer = rng() & 0xE000007F;
            start.lr = rng();
            start.ctr = rng();
            start.fpscr = rng() & 0x000000F8; // enables and rounding mode; no exceptions raised yet
            for (auto &v : start.vsr) {
                v[0] = rng();
                v[1] = rng();
            }
            // The functional run.
            restore(t, start);
            IOPDesc *f = iop(row);
            f->use_slots = 0;
            f->word = word;
            f->fetch.ea = t->PC.value;
            functional[r](f);
            if (f->exceptions) continue; // an interrupt: nothing to compare
            const Arch want = capture(t);
            // The renamed run: dispatch renames, write-back runs the semantics, commit writes back.
            restore(t, start);
            IOPDesc *p = iop(row);
            p->word = word;
            p->op_type = (uint8_t)row->optype;
            p->defer_side_effects = 1;
            p->fetch.ea = t->PC.value;
            int renamed = 0, committed = -1;
            bool raised = false;
            in_job([&] {
                renamed = IOP_read_rename_regs(p, c->config);
                if (!renamed) return;
                row->semantic(p);
                raised = p->exceptions != nullptr;
                committed = raised ? -1 : IOP_commit_regs(p);
                if (committed == 3) {
                    // An overflow set XER[SO] after the rename: commit flushes, and the instruction
                    // runs again with the summary bit it now sees.
                    IOP_unname_regs(p);
                    p = iop(row);
                    p->word = word;
                    p->op_type = (uint8_t)row->optype;
                    p->defer_side_effects = 1;
                    p->fetch.ea = t->PC.value;
                    renamed = IOP_read_rename_regs(p, c->config);
                    if (!renamed) return;
                    row->semantic(p);
                    committed = IOP_commit_regs(p);
                }
                if (raised) IOP_unname_regs(p);
            });
            if (raised) continue;
            samples++;
            const Arch got = capture(t);
            if (!renamed || committed != 0 || !(want == got)) {
                char text[96];
                snprintf(text, sizeof text, "%s %08x: ", row->mnemonic, word);
                mismatches.push_back(
                    text + (renamed ? committed != 0 ? std::string("commit refused") : difference(want, got)
                                    : std::string("not renamed")));
                break;
            }
        }
        if (samples) rows_run++;
    }
    CycleCore_adjust_ii_iops(m.core(0), 0);
    RecordProperty("rows_compared", rows_run);
    EXPECT_GT(rows_run, 300);
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " rows differ, first: " << [&] {
        std::string all;
        for (size_t i = 0; i < mismatches.size() && i < 400; i++)
            all += "\n  " + mismatches[i];
        return all;
    }();
}

} // namespace
