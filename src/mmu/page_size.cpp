// Page-size encodings.
#include "mmu/page_size.h"

#include "processor/config/option.h"
#include "processor/config/processor_options.h"
#include "processor/regs/iop_registers.h"
#include "runtime/message.h"

namespace
{

// Turns page-size codes into page shifts, so 12 stands for 4 KB, 16 for 64 KB and 24 for 16 MB.
// Two 64-row tables are built at compile time and picked by a processor option, while the
// functions decode segment, table-entry and tlbie codes with switches. An unknown code in a switch
// does not fail: it ends in a warning and a fallback shift, 24 or, for a tlbie operand with L
// clear, 12.
constexpr int32_t MAX_LP_INDEX = 3;

constexpr auto make_table(bool generation9)
{
    // Value-initialised, so a code without a set() call stays {0, 0}; a base of 0 equals no
    // segment's page shift, and such an entry never matches in the page-table search.
    struct Table {
        int32_t rows[64][2];
    } t{};
    auto set = [&t](int i, int32_t base, int32_t actual) {
        t.rows[i][0] = base;
        t.rows[i][1] = actual;
    };
    set(0, 24, 24);
    set(1, 16, 16);
    if (!generation9) set(2, 20, 20);
    set(3, 34, 34);
    set(7, 12, 16);
    set(8, 16, 24);
    set(17, 16, 16);
    set(33, 16, 16);
    set(49, 16, 16);
    set(23, 12, 16);
    set(39, 12, 16);
    set(55, 12, 16);
    set(56, 12, 24);
    return t;
}

constexpr auto DRAVO = make_table(false);
constexpr auto FOSK = make_table(true);

bool fixed_sizes(IOPDesc *iop)
{
    return option(iop, PO_DEFINE_PAGE_SIZE_MERIDU_FIXED) || option(iop, PO_DEFINE_PAGE_SIZE_Ervik_FIXED);
}

} // namespace

const int32_t Dravo_base_page_size[64][2] = {
#define ROW(i)                                                                                               \
    {                                                                                                        \
        DRAVO.rows[i][0], DRAVO.rows[i][1]                                                                   \
    }
#define ROWS8(i) ROW(i), ROW(i + 1), ROW(i + 2), ROW(i + 3), ROW(i + 4), ROW(i + 5), ROW(i + 6), ROW(i + 7)
    ROWS8(0), ROWS8(8), ROWS8(16), ROWS8(24), ROWS8(32), ROWS8(40), ROWS8(48), ROWS8(56),
#undef ROW
};
// ROWS8 expands ROW where it is used, so redefining ROW is enough to fill this table from FOSK.
const int32_t Fosk_base_page_size[64][2] = {
#define ROW(i)                                                                                               \
    {                                                                                                        \
        FOSK.rows[i][0], FOSK.rows[i][1]                                                                     \
    }
    ROWS8(0), ROWS8(8), ROWS8(16), ROWS8(24), ROWS8(32), ROWS8(40), ROWS8(48), ROWS8(56),
#undef ROW
#undef ROWS8
};

// The result is indexed [code][0] for the base and [code][1] for the actual shift; the code must
// be masked to 0-63 first.
const int32_t (*Base_Page_Size_Table(IOPDesc *iop))[2]
{
    return option(iop, PO_DEFINE_PAGE_SIZE_Fosk_FIXED) ? Fosk_base_page_size : Dravo_base_page_size;
}

int32_t SLBE_page_size_bits(IOPDesc *iop, uint32_t l, uint32_t lp)
{
    if (lp > MAX_LP_INDEX)
        sim_warning(2, "large page size index (%d) greater than %d", (int)lp, MAX_LP_INDEX);
    // This option overrides the others and ignores LP: L alone chooses between 24 and 12.
    if (option(iop, PO_DEFINE_PAGE_SIZE_HID_LB)) return l == 1 ? 24 : 12;
    if (fixed_sizes(iop)) {
        if (l == 0) return 12;
        switch (lp) {
        case 0:
            return 24;
        case 1:
            return 16;
        case 2:
            return 34;
        case 3:
            if (option(iop, PO_SLB_1M)) return 20;
            break;
        }
        sim_warning(2, "illegal SLBE LP field of %d", (int)lp);
        return 24;
    }
    if (l == 0) return 12;
    sim_warning(2, "default SLBE Large Page value of 16 MB");
    return 24;
}

// Takes no L, so the caller must already know that the entry is large.
int32_t PTE_page_size_bits(IOPDesc *iop, uint32_t size_index)
{
    if (size_index > MAX_LP_INDEX)
        sim_warning(2, "large page size index (%d) greater than %d", (int)size_index, MAX_LP_INDEX);
    if (option(iop, PO_DEFINE_PAGE_SIZE_HID_LB)) return 24;
    if (!fixed_sizes(iop)) {
        sim_warning(2, "default Large Page value of 16 MB");
        return 24;
    }
    switch (size_index) {
    case 0:
        return 24;
    case 1:
        return 16;
    case 2:
        return 34;
    case 3:
        if (option(iop, PO_SLB_1M)) return 20;
        break;
    }
    sim_warning(2, "illegal PTE LP field of %d", (int)size_index);
    return 24;
}

int32_t PTE_page_size_bits_Fosk(IOPDesc *, uint32_t l, uint32_t lp)
{
    if (l == 0) return 12;
    switch (lp & 0xF) {
    case 0:
        return 24;
    case 1:
        return 16;
    case 3:
        return 34;
    case 7:
        return 12;
    case 8:
        // Low bits 1000 are shared by two base sizes, so the whole field decides: 8 gives 16 and
        // 0x38 gives 12, like rows 8 and 56 of the tables.
        return lp == 8 ? 16 : 12;
    }
    sim_warning(2, "illegal PTE LP field of %d", (int)lp);
    return 24;
}

int32_t MMU_Compute_Size_Index_from_PTE_LP_field(uint32_t lp)
{
    int32_t n = 0;
    // The bound stops the shift before 32, so an all-ones field returns 32; 0b1011 returns 2, as
    // the zero at bit 2 ends the count.
    while (n < 32 && (lp >> n) & 1)
        n++;
    return n;
}

// With L set, actual matters just for code 8, a 64 KB base with a 16 MB page. With L clear the
// base is 4 KB whatever LP holds, and LP names the actual size alone.
int32_t TLBIE_page_encoding_bits(IOPDesc *iop, uint32_t l, uint32_t lp, uint32_t, int actual)
{
    if (l == 1) {
        switch (lp) {
        case 0:
            return 24;
        case 1:
        case 10:
            return 16;
        case 2:
            return option(iop, PO_SLB_1M) ? 20 : 34;
        case 3:
            return 34;
        case 8:
            return actual ? 24 : 16;
        }
        sim_warning(2, "illegal SLBE LP field of %d", (int)lp);
        return 24;
    }
    if (!actual) return 12;
    switch (lp) {
    case 4:
        return 24;
    case 5:
        return 16;
    case 0:
    case 6:
        return 12;
    }
    sim_warning(2, "illegal SLBE LP field of %d", (int)lp);
    return 12;
}
