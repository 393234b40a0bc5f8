// The pipeline trace: the line prefix (a set cycle prefixes only the line of the printer that set
// it; other lines take the simulated-time header when asked), the line forms of instructions,
// issue-queue elements, groups and the load/store unit, and the operation-set text.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core/core_pipeline.h"
#include "core/core_types.h"
#include "core/decoded_inst.h"
#include "core/dispatch.h"
#include "core/itrace.h"
#include "core/reg_mapper.h"
#include "core_rig.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "runtime/common.h"
#include "runtime/message.h"

namespace
{

// Checks the exact text that the trace printers write. Capture points the global output stream at
// a temporary file, TraceRig starts an instruction with a fixed identity, and each line-form test
// calls a printer and compares what text() returns with the expected string. The printers work
// through global state, so the Capture must exist before the first one runs, and a started
// instruction goes back through return_Instruction at the end.
constexpr uint32_t ADD = 0x7C642A14; // add r3,r4,r5

// The trace lines printed while the capture lives.
class Capture
{
  public:
    Capture() : saved_(Quarn_Output_File), flags_(quarn_common.print_flags), file_(tmpfile())
    {
        Quarn_Output_File = file_;
        quarn_common.print_flags = 0;
        // A cycle left pending by an earlier printer would prefix the first captured line. Unlike
        // the stream and the flags, this is not put back afterwards.
        itrace_cycle_pending = 0;
    }
    ~Capture()
    {
        // The stream is restored before the close, so the global never names a closed file.
        Quarn_Output_File = saved_;
        quarn_common.print_flags = flags_;
        fclose(file_);
    }
    std::string text()
    {
        fflush(file_);
        std::string all;
        rewind(file_);
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0)
            all.append(buffer, n);
        // Only what was printed since the last read.
        fclose(file_);
        file_ = tmpfile();
        // The global has to follow file_, because the stream it named was closed just above.
        Quarn_Output_File = file_;
        return all;
    }

  private:
    FILE *saved_;
    int32_t flags_;
    FILE *file_;
};

struct TraceRig : CoreRig {
    // The expected lines show `after` as the iid: 0 in the first test, -1 in the second.
    IOPDesc *start(uint32_t word, int after = 0)
    {
        DecodedInst di{};
        di.pc = 0x2000;
        di.row = &config->ii_table[ROW_ADD];
        IOPDesc *iop = IOP_start(t, word, &di, after, 0);
        iop->sequence_number = 42;
        return iop;
    }
};

TEST(ITrace, ACycleSetByAPrinterPrefixesOnlyItsOwnLine)
{
    TraceRig r;
    Capture c;
    IOPDesc *iop = r.start(ADD);
    // One tick past the start of cycle 7 still prints as 7: the tick is divided by r.T and the
    // remainder dropped.
    ITrace_finish(iop, 7 * r.T + 1);
    ITrace_flush(iop);
    EXPECT_EQ(c.text(), "7: FINISH: T=0 seq=42 iid=0\nFLUSH:  T=0 seq=42 iid=0\n");
    // Without a set cycle the simulated-time header prefixes the line when the flags ask for it.
    quarn_common.print_flags = PRINT_FLAG_SIM_TIME;
    ITrace_bad_commit(iop);
    std::string timed = c.text();
    EXPECT_NE(timed.find(": FAILED: T=0 seq=42 iid=0\n"), std::string::npos) << timed;
    // rfind at position 0 gives 0 only when the text begins with FAILED, so this demands something
    // before it.
    EXPECT_NE(timed.rfind("FAILED", 0), 0u) << timed;
    return_Instruction(iop);
}

TEST(ITrace, LineFormsOfInstructionsElementsGroupsAndTheLoadStoreUnit)
{
    TraceRig r;
    Capture c;
    IOPDesc *iop = r.start(ADD, -1);
    iop->data.ea = 0x1234;
    iop->data.pa = 0xABCD;
    IssueQElm elm{};
    elm.iop = iop;
    elm.iq = &r.core->issue_q[0];
    elm.marks = IQM_DATA;
    // Each call is wrapped so that it runs inside the loop, where text() empties the capture after
    // every case and keeps the lines apart.
    const struct {
        std::function<void()> print;
        std::string want;
    } cases[] = {
        {[&] { ITrace_rf(&elm); }, "RF:     T=0 seq=42 iid=-1 DATA\n"},
        {[&] { ITrace_reissue(&elm); }, "REISSU: T=0 seq=42 iid=-1 DATA\n"},
        {[&] { ITrace_wb(&elm); }, "WBACK:  T=0 seq=42 iid=-1 exception=No DATA\n"},
        {[&] { ITrace_ifar(1, 0x100); }, "IFAR  : T=1 PC=0x0000000000000100\n"},
        {[&] { ITrace_ic_miss(iop); }, "FETCH:  PC=0x0000000000002000 ICACHE miss.\n"},
        {[&] { ITrace_stall(0, 9); },
         std::string("Thread Stalls:  T=0 ") + ID2Name(threadStallTypeName, 9) + "\n"},
        {[&] { ITrace_ldst_lhs_forward(iop, 1); }, "LSU:    T=0 seq=42 iid=-1 LHS FORWARD SAME GROUP\n"},
        {[&] { ITrace_ldst_load_hit_reload(iop); },
         "LSU:    T=0 seq=42 iid=-1 ea=0x0000000000001234 pa=0x000000000000abcd Load hit reload\n"},
        {[&] { ITrace_sf_done(iop, 0); }, "LSU:    T=0 seq=42 iid=-1 Store Forward done same_group=0\n"},
        {[&] { ITrace_dfault(iop); }, "LSU:    T=0 seq=42 iid=-1 DTLB fault\n"},
        {[&] { ITrace_cannot_disp_no_rename(iop); }, "Cannot dispatch - no rename:  T=0 seq=42 iid=-1\n"},
    };
    for (const auto &k : cases) {
        k.print();
        EXPECT_EQ(c.text(), k.want);
    }
    // A group: its header, each IOP's line and the registers the IOP renamed.
    InstGroup g{};
    g.thread = r.t;
    g.first_iop = iop;
    g.n_iops = 1;
    g.flags = 2;
    // Kind 0 with arch 3 prints as GPR-3 and kind 6 with arch 0 as CR-0, in the order of the
    // `next` links.
    iop->result_gpr1.kind = 0;
    iop->result_gpr1.arch = 3;
    iop->result_cr.kind = 6;
    iop->result_cr.arch = 0;
    iop->rename_list = &iop->result_gpr1;
    iop->result_gpr1.next = &iop->result_cr;
    iop->result_cr.next = nullptr;
    ITrace_dispatch(&g);
    EXPECT_EQ(c.text(), "DSPTCH: T=0 iops=1 serial_bits=2\n"
                        "DSPTCH: T=0 seq=42 iid=-1 status=0x0/0x0 mop=<(nil)> mapped=0\n"
                        "        Writes: GPR-3 CR-0\n");
    // Here the group gives only its first instruction's line, followed by an empty one.
    ITrace_disp_hold_completion_table_full(&g);
    EXPECT_EQ(c.text(), "GCT FULL: T=0 seq=42 iid=-1\n\n");
    // The list was linked by hand from fields inside the IOP, so it is detached before the IOP is
    // returned.
    iop->rename_list = nullptr;
    return_Instruction(iop);
}

TEST(ITrace, OperationSetTexts)
{
    // 0x9 has two bits set, giving two names joined by a bar; the 24 set bits below collapse to
    // ALL.
    EXPECT_STREQ(CycleCore_mask_to_string(0x9), "FX|LOAD");
    EXPECT_STREQ(CycleCore_mask_to_string(0), "");
    EXPECT_STREQ(CycleCore_mask_to_string(0xFFFFFF), "ALL");
}

} // namespace
