// The translator's report.
#include "translator/turbo_kips.h"

#include <algorithm>
#include <vector>

#include "decode/instr_info.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "processor/spr/spr_table.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "translator/crack.h"
#include "translator/emat.h"
#include "translator/turbo_stats.h"
#include "translator/xframe.h"

namespace
{

// Prints the translator's counts as text tables, with shares in percent and growth since the last
// report. A periodic call passes through turbo_kips to turbo_kips_internal, which checks the
// machine's mode and then runs reasons, unknowns and the frame and address-map reports in that
// order. Both table printers read turbo_stats.counts and copy each row they print into
// turbo_stats.previous, so printing itself moves the base of the next deltas.
constexpr int DEBUG_TURBO_REPORT = 209;

// A share in percent; the share of an empty total is 0 rather than the division's NaN.
double percent(uint32_t count, uint64_t total)
{
    return total ? (double)count * 100.0 / (double)total : 0.0;
}

void reasons(turbo_counts_s &now, turbo_counts_s &before)
{
    SIM_PRINT("======== JIT ========\n");
    uint64_t total = 0;
    // Summed in a pass of its own because every row's share needs the complete total; 64 bits hold
    // the sum of the 32-bit counts without overflow.
    for (int r = 0; r < TURBO_EXIT_REASONS; r++)
        total += now.reasons[r];
    for (int r = 0; r < TURBO_EXIT_REASONS; r++) {
        if (!now.reasons[r]) continue;
        SIM_PRINT("    %-20s=%11d (%5.2f%%) +%10d\n", turbo_reason((unsigned)r), (int)now.reasons[r],
                  percent(now.reasons[r], total), (int)(now.reasons[r] - before.reasons[r]));
        // Must follow the print, which still needs the old value: with 150 now and 100 before, the
        // row shows +50 and the next report starts from 150.
        before.reasons[r] = now.reasons[r];
    }
    SIM_PRINT("    %-20s=%11ld\n", "Total", (long)total);
}

void unknowns(turbo_counts_s &now, turbo_counts_s &before, ProcessorState *core)
{
    const uint32_t unknown = now.reasons[EXIT_UNKNOWN];
    // Without an "unknown" exit none of the tables below is printed, and their twins stay as they
    // are.
    if (!unknown) return;
    SIM_PRINT("\t======== unknown frequency ========\n");
    uint64_t kinds = 0;
    for (int k = 0; k < CRACK_KINDS; k++) {
        const uint32_t count = now.unknown_kinds[k];
        if (!count) continue;
        kinds += count;
        const char *name = turbo_id_name((uint32_t)k);
        SIM_PRINT("\t    %-16s=%10d (%5.2f%%) +%10d\n", name ? name : "??", (int)count,
                  percent(count, unknown), (int)(count - before.unknown_kinds[k]));
        before.unknown_kinds[k] = count;
    }
    // Exits counted under the reason but under no kind: 10 unknown exits with 7 spread over the
    // kinds leave 3.
    SIM_PRINT("\t    %-16s=%10d\n", "unknown unknowns", (int)(unknown - kinds));

    if (now.unknown_kinds[KIND_UNKNOWN]) {
        // The words of no kind by the interpreter's row, most frequent first.
        SIM_PRINT("\t======== words of no kind, by instruction ========\n");
        // Sorts row numbers rather than counts, so both tables stay indexed by row; rows with
        // equal counts come in no fixed order.
        std::vector<uint32_t> rows;
        for (uint32_t r = 0; r < NUM_II_ENTRIES; r++)
            if (now.unknown_rows[r]) rows.push_back(r);
        std::sort(rows.begin(), rows.end(),
                  [&](uint32_t a, uint32_t b) { return now.unknown_rows[a] > now.unknown_rows[b]; });
        for (uint32_t r : rows) {
            const InstrInfo *row = &instruction_info_table[r];
            SIM_PRINT("\t    %-16s=%10d +%10d\n", row && row->mnemonic ? row->mnemonic : "??",
                      (int)now.unknown_rows[r], (int)(now.unknown_rows[r] - before.unknown_rows[r]));
            before.unknown_rows[r] = now.unknown_rows[r];
        }
    }

    if (now.unknown_kinds[KIND_SUPPORT]) {
        SIM_PRINT("\t======== sim support codes ========\n");
        for (int c = 0; c < TURBO_SUPPORT_CODES; c++) {
            if (!now.support_codes[c]) continue;
            SIM_PRINT("\t    %3d=%10d +%10d\n", c, (int)now.support_codes[c],
                      (int)(now.support_codes[c] - before.support_codes[c]));
            before.support_codes[c] = now.support_codes[c];
        }
    }
    // Each direction has its own total. If only moves to SPRs occurred, from_all is 0 and percent
    // gives 0.00 for the other column.
    const uint32_t from_all = now.unknown_kinds[KIND_MFSPR], to_all = now.unknown_kinds[KIND_MTSPR];
    if (!from_all && !to_all) return;
    SIM_PRINT("\t======== m*spr codes  [move from count (%% of all move from) (delta), move to count (%% of "
              "all move to) (delta)] ========\n");
    for (int s = 0; s < TURBO_SPR_NUMBERS; s++) {
        const uint32_t from = now.mfspr[s], to = now.mtspr[s];
        if (!from && !to) continue;
        const char *name = core ? Find_SPR_Name(core, s) : nullptr;
        SIM_PRINT("\t    %4d=[%10d (%5.2f%%) (%10d),%10d (%5.2f%%) (%10d)]  (%s)\n", s, (int)from,
                  percent(from, from_all), (int)(from - before.mfspr[s]), (int)to, percent(to, to_all),
                  (int)(to - before.mtspr[s]), name ? name : "??");
        before.mfspr[s] = from;
        before.mtspr[s] = to;
    }
}

} // namespace

void turbo_kips_internal(GenericMachine *machine)
{
    if (!machine) return;
    // In other modes nothing is printed and the deltas keep their base. The machine serves only
    // for this check and for processor 0, which looks up the SPR names; the counts are
    // process-wide.
    if (machine->mode != MODE_TURBO && machine->mode != MODE_PTURBO && machine->mode != MODE_NAMELESS) return;
    turbo_counts_s &now = turbo_stats.counts;
    turbo_counts_s &before = turbo_stats.previous;
    reasons(now, before);
    unknowns(now, before, GenericMachine__Processor(machine, 0));
    XFRAME_KIPS();
    EMAT_KIPS();
}

void turbo_kips(ThreadState *thread)
{
    if (thread) turbo_kips_internal(thread->machine);
}

void turbo_kips_periodic(void *, ThreadState *thread, const char *, uint64_t)
{
    // One thread has to do the reporting: a second report right after the first would find the
    // base already moved and show almost no growth.
    if (get_debug_flag(DEBUG_TURBO_REPORT) > 0 && thread && thread->device_number == 0) turbo_kips(thread);
}
