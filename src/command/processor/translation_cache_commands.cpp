// The translation-cache commands: SLB entries, ERATs and the TLB.
#include "command/processor/translation_cache_commands.h"

#include <tcl.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "command/language/cmd_table.h"
#include "command/language/later_tables.h"
#include "command/language/selector.h"
#include "mmu/tlb.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/translation/erat.h"
#include "processor/translation/slb.h"
#include "processor/translation/tlb.h"
#include "processor/translation/tlb_slb_erat.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

// Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8 and "10" gives 10. An
// empty word, trailing characters or a number beyond 64 bits are refused. A leading minus sign is
// accepted and wraps, so "-1" gives all ones. The target is written even when the answer is false,
// so callers must test the answer first.
bool whole_number(const char *text, uint64_t *value)
{
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look bad.
    errno = 0;
    *value = strtoull(text, &end, 0);
    return end != text && *end == '\0' && errno == 0;
}

// An index word read as a number in 0 .. count - 1; negative numbers and words that are no
// number are refused like numbers too large.
bool index_word(const char *word, int32_t count, int32_t *index)
{
    int ok = 0;
    uint64_t value = STRING2INT_rc(word, &ok);
    // The sign of count is tested before the cast, because a negative count would turn into a huge
    // unsigned limit and let nearly any index through.
    if (!ok || count <= 0 || value >= (uint64_t)count) return false;
    *index = (int32_t)value;
    return true;
}

// Turns argv[1] into an entry of the thread's own SLB array. A thread without an array is reported
// like a bad index, so a null answer means the error text has already been printed.
SLB *slb_entry(ThreadState *thread, Tcl_Interp *interpreter, char **argv)
{
    int32_t n = 0;
    if (!thread->slb || !index_word(argv[1], thread->slb_entries, &n)) {
        // index_word leaves n alone when it refuses a word, so the word is read again here just to
        // show the number it gave beside the text typed.
        int ok = 0;
        int32_t shown = (int32_t)STRING2INT_rc(argv[1], &ok);
        SIM_TCLPRINT(interpreter, "Error: (%s) : Invalid slb index found: %s (slb_index=%d)", argv[0], argv[1], shown);
        return nullptr;
    }
    return &thread->slb[n];
}

// The ERAT of a kind that the thread uses: index thread number AND (count - 1).
ERAT_Struct *thread_erat(ThreadState *thread, bool instruction)
{
    ProcessorState *core = thread->processor;
    ERAT_Struct *erats = instruction ? core->ierats : core->derats;
    uint32_t count = instruction ? core->ierat_count : core->derat_count;
    if (!erats || !count) return nullptr;
    // With two ERATs, thread 3 uses index 3 & 1 = 1; with one, the mask is 0 and the threads share
    // index 0. The mask reaches each index evenly only when the count is a power of two.
    return &erats[(uint32_t)thread->thread_id_in_core & (count - 1)];
}

// Finds the selected thread's ERAT and checks argv[1] as its row. The row is stored only on
// success. When no thread is selected the answer is null without a message from here; a missing
// ERAT or a bad row prints one.
ERAT_Struct *erat_row(Selector *selector, Tcl_Interp *interpreter, char **argv, bool instruction, int32_t *row)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return nullptr;
    ERAT_Struct *erat = thread_erat(thread, instruction);
    if (!erat || !index_word(argv[1], erat->rows, row)) {
        SIM_TCLPRINT(interpreter, "Error: (%s): Invalid %s row:%s", argv[0], instruction ? "ierat" : "derat", argv[1]);
        return nullptr;
    }
    return erat;
}

// Adds the column check to erat_row: argv[1] is the row and argv[2] the column, so a command that
// takes a value finds it in argv[3].
ERAT_Entry *erat_entry(Selector *selector, Tcl_Interp *interpreter, char **argv, bool instruction)
{
    int32_t row = 0, column = 0;
    ERAT_Struct *erat = erat_row(selector, interpreter, argv, instruction, &row);
    if (!erat) return nullptr;
    if (!index_word(argv[2], erat->ways, &column)) {
        SIM_TCLPRINT(interpreter, "Error: (%s): Invalid %s col:%s", argv[0], instruction ? "ierat" : "derat", argv[2]);
        return nullptr;
    }
    // Entries lie row after row in one array: with 4 ways, row 2 and column 3 give entry 2 * 4 + 3
    // = 11.
    return &erat->entries[row * erat->ways + column];
}

// The TLB hangs off the processor, not the thread, so threads of the same processor reach the same
// one, and a change made through one thread is seen by the others.
TLB *selected_tlb(Selector *selector)
{
    ThreadState *thread = select_thread(selector);
    return thread && thread->processor ? thread->processor->tlb : nullptr;
}

// Finds the entry numbered by argv[1] over the whole TLB, without regard to its classes. A missing
// TLB gives the same message as a bad index.
TLB_ENTRY_t *tlb_entry(Selector *selector, Tcl_Interp *interpreter, char **argv)
{
    TLB *tlb = selected_tlb(selector);
    int32_t n = 0;
    if (!tlb || !index_word(argv[1], tlb->num_entries, &n)) {
        SIM_TCLPRINT(interpreter, "Error: (%s) : Invalid tlb index found:%s", argv[0], argv[1]);
        return nullptr;
    }
    return &tlb->entries[n];
}

// Prints the count as eight hex digits with a 0x prefix, the form set_rowc reads.
int display_rowc(Selector *selector, Tcl_Interp *interpreter, char **argv, bool instruction)
{
    int32_t row = 0;
    ERAT_Struct *erat = erat_row(selector, interpreter, argv, instruction, &row);
    if (!erat) return 1;
    SIM_TCLPRINT(interpreter, "0x%08X", (unsigned)erat->row_count[row]);
    return 0;
}

int set_rowc(Selector *selector, Tcl_Interp *interpreter, char **argv, bool instruction)
{
    int32_t row = 0;
    ERAT_Struct *erat = erat_row(selector, interpreter, argv, instruction, &row);
    if (!erat) return 1;
    unsigned value = 0;
    // The word needs a leading "0x"; a word that does not match leaves the count as it was, and
    // the command still answers 0. The count is not compared with the number of ways here, which
    // is why erat_contents limits it when it walks the row.
    if (sscanf(argv[2], "0x%08X", &value) == 1) erat->row_count[row] = (int32_t)value;
    return 0;
}

int display_erate(Selector *selector, Tcl_Interp *interpreter, char **argv, bool instruction)
{
    ERAT_Entry *entry = erat_entry(selector, interpreter, argv, instruction);
    if (!entry) return 1;
    char text[512];
    ERAT_Entry_Format(text, sizeof text, entry);
    SIM_TCLPRINT(interpreter, "%s", text);
    return 0;
}

int set_erate(Selector *selector, Tcl_Interp *interpreter, char **argv, bool instruction)
{
    ERAT_Entry *entry = erat_entry(selector, interpreter, argv, instruction);
    if (!entry) return 1;
    // The entry is changed in place, and a short text changes only its leading fields. The number
    // of fields read is not passed on to the caller.
    ERAT_Entry_Scan(entry, argv[3]);
    return 0;
}

// Shared body of the two single-word SLB commands. The value is parsed before the entry is looked
// up, so a bad number changes nothing. On success the word is echoed exactly as it was typed, not
// as it was stored.
int set_slb_half(Selector *selector, Tcl_Interp *interpreter, char **argv, bool esid)
{
    uint64_t value = 0;
    if (!whole_number(argv[2], &value)) {
        SIM_TCLPRINT(interpreter, "set %s: error reading value", esid ? "slbe" : "slbv");
        return 1;
    }
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    SLB *entry = slb_entry(thread, interpreter, argv);
    if (!entry) return 1;
    if (esid)
        SLB_Write_ESID_Half(entry, value);
    else
        SLB_Write_VSID_Half(entry, value);
    SIM_TCLPRINT(interpreter, "%s", argv[2]);
    return 0;
}

// Replaces one PTE half of the entry numbered by argv[1] and enters the result again as a complete
// mapping through TLB_AddIndexedMapping, with address, partition and page size worked out from the
// combined halves. Changing either half can therefore change these derived values too.
int set_tlb_half(Selector *selector, Tcl_Interp *interpreter, char **argv, bool upper)
{
    uint64_t value = 0;
    if (!whole_number(argv[2], &value)) {
        SIM_TCLPRINT(interpreter, "set %s: error reading value", upper ? "tlbv" : "tlbr");
        return 1;
    }
    TLB *tlb = selected_tlb(selector);
    int32_t n = 0;
    if (!tlb || !index_word(argv[1], tlb->num_entries, &n)) {
        SIM_TCLPRINT(interpreter, "Error: (%s) : Invalid tlb index found:%s", argv[0], argv[1]);
        return 1;
    }
    const TLB_ENTRY_t &old = tlb->entries[n];
    // The half not being set is taken from the present entry. Both are copied into a local array
    // first, because old refers to the very slot that the call below is asked to fill.
    const uint64_t pte[2] = {upper ? value : old.pte_upper, upper ? old.pte_lower : value};
    // Drops the low four bits of the upper half and places the rest from bit 12 up: 0x12345
    // becomes 0x1234 and then 0x1234000. The top eight bits of the upper half are shifted out.
    const uint64_t ea = (pte[0] >> 4) << 12;
    // Takes bits 56 to 60 of the lower half, so the result lies in 0 to 31; a lower half of
    // 0x0300000000000000 gives 3.
    const int32_t lpid = (int32_t)((pte[1] >> 56) & 0x1F);
    // A large page needs both bit 2 of the upper half and bit 12 of the lower half. The message
    // below prints bit 2 alone as L, so it can show L=1 while large is 0.
    const uint32_t large = (pte[0] & 0x4) && (pte[1] & 0x1000) ? 1 : 0;
    TLB_AddIndexedMapping(tlb, n, pte, ea, lpid, 12, 28, large, 0);
    SIM_TCLPRINT(interpreter, "0x%016lX for index %d, ea = 0x%016lX, L=%d, lpid=%d", (unsigned long)value, n,
                 (unsigned long)ea, (int)((pte[0] >> 2) & 1), lpid);
    return 0;
}

// Makes fixed-width text of 18 characters, which fits the buffer with its terminator. The new
// object has no reference yet; the list it is appended to takes the first one.
Tcl_Obj *hex_obj(uint64_t value)
{
    char text[32];
    snprintf(text, sizeof text, "0x%016lX", (unsigned long)value);
    return Tcl_NewStringObj(text, -1);
}

// The list must not be shared, since Tcl refuses to modify a shared object in place. Callers here
// pass a list they have just made or one to which they hold the sole reference. The null
// interpreter means that no error text is left behind.
void append(Tcl_Obj *list, Tcl_Obj *element)
{
    Tcl_ListObjAppendElement(nullptr, list, element);
}

void append_word(Tcl_Obj *list, const char *word)
{
    append(list, Tcl_NewStringObj(word, -1));
}

// Builds a flat list of key and value, "0 upper 1 lower", which a script can read as a Tcl dict.
Tcl_Obj *pte_list(uint64_t upper, uint64_t lower)
{
    Tcl_Obj *pte = Tcl_NewListObj(0, nullptr);
    append(pte, Tcl_NewIntObj(0));
    append(pte, hex_obj(upper));
    append(pte, Tcl_NewIntObj(1));
    append(pte, hex_obj(lower));
    return pte;
}

// Builds nested key and value lists: row number to columns, column number to fields, field name to
// value. Rows with a count of zero or less are left out, so a script must not expect consecutive
// row numbers.
Tcl_Obj *erat_contents(const ERAT_Struct *erat)
{
    Tcl_Obj *rows = Tcl_NewListObj(0, nullptr);
    for (int32_t r = 0; r < erat->rows; r++) {
        int32_t count = erat->row_count[r];
        if (count <= 0) continue;
        // The count can hold any 32-bit value put there by set_rowc. Without this limit the loop
        // would run into the next row's entries and, in the last row, past the array.
        if (count > erat->ways) count = erat->ways;
        Tcl_Obj *columns = Tcl_NewListObj(0, nullptr);
        for (int32_t c = 0; c < count; c++) {
            const ERAT_Entry &e = erat->entries[r * erat->ways + c];
            Tcl_Obj *fields = Tcl_NewListObj(0, nullptr);
            append_word(fields, "thread");
            append(fields, Tcl_NewIntObj(e.thread));
            append_word(fields, "ea");
            append(fields, hex_obj(e.axd.ea));
            append_word(fields, "ra");
            append(fields, hex_obj(e.axd.pa));
            append_word(fields, "pte");
            append(fields, pte_list(e.pte[0], e.pte[1]));
            append_word(fields, "access");
            append(fields, Tcl_NewWideIntObj((Tcl_WideInt)e.last_use));
            append(columns, Tcl_NewIntObj(c));
            append(columns, fields);
        }
        append(rows, Tcl_NewIntObj(r));
        append(rows, columns);
    }
    return rows;
}

// Appends name and contents of every ERAT of the array whose name matches.
int match_erats(Tcl_Interp *interpreter, Tcl_Obj *result, ERAT_Struct *erats, uint32_t count, Tcl_Obj *pattern)
{
    for (uint32_t i = 0; erats && i < count; i++) {
        Tcl_Obj *name = Tcl_NewStringObj(erats[i].name, -1);
        // The reference taken here keeps the name alive through the match. If the name is
        // appended, the list holds a second one, so the release at the end of the loop body frees
        // only names that did not match.
        Tcl_IncrRefCount(name);
        int match = Tcl_RegExpMatchObj(interpreter, name, pattern);
        // A negative answer means that the pattern itself is not a valid regular expression. Tcl
        // has then left its error text in the interpreter, so the search stops and reports
        // failure.
        if (match < 0) {
            Tcl_DecrRefCount(name);
            return 1;
        }
        if (match) {
            append(result, name);
            append(result, erat_contents(&erats[i]));
        }
        Tcl_DecrRefCount(name);
    }
    return 0;
}

// Lists valid entries by group, with the array cut into assoc equal runs. With 1024 entries and an
// assoc of 4, each run has 256, and position 5 of group 1 is entry 261. The number listed is the
// position within the group, not the index that the single-entry commands take. Groups without a
// valid entry are left out.
Tcl_Obj *tlb_contents(const TLB *tlb)
{
    Tcl_Obj *groups = Tcl_NewListObj(0, nullptr);
    const int32_t per_group = tlb->assoc > 0 ? tlb->num_entries / tlb->assoc : 0;
    for (int32_t g = 0; g < tlb->assoc; g++) {
        Tcl_Obj *entries = Tcl_NewListObj(0, nullptr);
        bool any = false;
        for (int32_t i = 0; i < per_group; i++) {
            const TLB_ENTRY_t &e = tlb->entries[g * per_group + i];
            if (!e.valid) continue;
            any = true;
            Tcl_Obj *fields = Tcl_NewListObj(0, nullptr);
            append_word(fields, "valid");
            append(fields, Tcl_NewIntObj(e.valid));
            append_word(fields, "tag");
            append(fields, hex_obj(e.tag));
            append_word(fields, "lpidr");
            append(fields, Tcl_NewIntObj(e.lpidr));
            append_word(fields, "B");
            append(fields, Tcl_NewIntObj(e.seg_size));
            append_word(fields, "pte");
            append(fields, pte_list(e.pte_upper, e.pte_lower));
            append_word(fields, "access");
            append(fields, Tcl_NewWideIntObj((Tcl_WideInt)e.stamp));
            append(entries, Tcl_NewIntObj(i));
            append(entries, fields);
        }
        if (!any) {
            // Nothing has taken a reference to this empty list, so it must be released here or it
            // would leak.
            Tcl_DecrRefCount(entries);
            continue;
        }
        append(groups, Tcl_NewIntObj(g));
        append(groups, entries);
    }
    return groups;
}

} // namespace

// Bits 28 and up form the ESID base, bit 27 is V, and the stored word keeps both. The value
// 0x18000005 gives base 0x10000000, valid 1 and word 0x18000000. The low 27 bits are dropped, so
// an index carried there has no effect; the caller has already chosen the entry.
void SLB_Write_ESID_Half(SLB *entry, uint64_t value)
{
    entry->esid_base = value & ~0xFFFFFFFull;
    entry->valid = (uint8_t)((value >> 27) & 1);
    entry->SLBE.value = value & ~0x7FFFFFFull;
}

void SLB_Write_VSID_Half(SLB *entry, uint64_t value)
{
    SLB_Set_VSID_Word(entry, value);
    // This must follow the decoding call, since it reads the VSID and segment size set there. The
    // size is widened to 64 bits before the shift: a size of 1 becomes 0x4000000000000000.
    entry->SLBV.value = entry->vsid | ((uint64_t)entry->segment_size << 62) | (value & 0xFFCull);
}

// Writes 19 fields separated by commas, in the order ERAT_Entry_Scan expects, including the letter
// "t" directly after the last-use number. Order, separators and that letter must be changed in
// both functions together, or the scan stops early at the first difference.
void ERAT_Entry_Format(char *out, size_t size, const ERAT_Entry *e)
{
    const AXD &a = e->axd;
    snprintf(out, size,
             "0x%016lX,%d,%d,%d,%hd,0x%016lX,0x%016lX,%d,%d,%hd,%d,%hhd,%u,%d,%ldt,%hd,%hd,%d,%u", (unsigned long)a.ea,
             a.size, a.align, a.kind, a.access_origin, (unsigned long)a.pa, (unsigned long)a.vsid, (int)a.wimg,
             (int)a.erat_class, (short)a.page_shift, a.xlate_mode, (signed char)a.perm, (unsigned)(uint16_t)a.size2,
             a.row_size, (long)e->last_use, e->page_shift, e->erat_shift, e->kind, (unsigned)e->thread);
}

int ERAT_Entry_Scan(ERAT_Entry *e, const char *text)
{
    // The locals start from the entry's present values and have the types the conversions need.
    // After the scan they can all be stored back, and fields that were not read keep their old
    // value. The text "0x1000,12" changes only ea and size and answers 2.
    AXD &a = e->axd;
    unsigned long ea = a.ea, pa = a.pa, vsid = a.vsid;
    int size = a.size, align = a.align, kind = a.kind, origin = a.access_origin, wimg = (int)a.wimg,
        erat_class = (int)a.erat_class, page = a.page_shift, mode = a.xlate_mode, perm = (int8_t)a.perm,
        size2 = a.size2, row_size = a.row_size, made_by = e->kind;
    long last_use = (long)e->last_use;
    short page_shift = e->page_shift, erat_shift = e->erat_shift;
    unsigned thread = e->thread;
    int n = sscanf(text, "0x%16lX,%d,%d,%d,%d,0x%16lX,0x%16lX,%d,%d,%d,%d,%d,%d,%d,%ldt,%hd,%hd,%d,%u", &ea, &size,
                   &align, &kind, &origin, &pa, &vsid, &wimg, &erat_class, &page, &mode, &perm, &size2, &row_size,
                   &last_use, &page_shift, &erat_shift, &made_by, &thread);
    // Covers both no match (0) and the end of the text before any field (a negative answer), so
    // callers never see a negative count and the entry stays untouched.
    if (n <= 0) return 0;
    a.ea = ea;
    a.size = (int16_t)size;
    a.align = (int16_t)align;
    a.kind = (uint16_t)kind;
    a.access_origin = (int16_t)origin;
    a.pa = pa;
    a.vsid = vsid;
    a.wimg = (uint32_t)wimg;
    a.erat_class = (uint32_t)erat_class;
    a.page_shift = (uint8_t)page;
    a.xlate_mode = mode;
    a.perm = (uint8_t)perm;
    // The text shows this field as an unsigned 16-bit number; the cast brings it back, so 65535 is
    // stored as -1.
    a.size2 = (int16_t)size2;
    a.row_size = (int16_t)row_size;
    e->last_use = (uint64_t)last_use;
    e->page_shift = page_shift;
    e->erat_shift = erat_shift;
    e->kind = (uint16_t)made_by;
    e->thread = (uint16_t)thread;
    return n;
}

void TLB_Entry_Format(char *out, size_t size, const TLB_ENTRY_t *e)
{
    snprintf(out, size, "%d,0x%016lX,%d,0x%016lX,0x%016lX,%u", e->valid, (unsigned long)e->tag, e->lpidr,
             (unsigned long)e->pte_upper, (unsigned long)e->pte_lower, e->stamp);
}

// Works like ERAT_Entry_Scan: values are preset from the entry, so the text "0" clears valid and
// leaves the other fields alone. The fields are stored as given, and none is derived from another.
int TLB_Entry_Scan(TLB_ENTRY_t *e, const char *text)
{
    int valid = e->valid, lpid = e->lpidr;
    unsigned long tag = e->tag, upper = e->pte_upper, lower = e->pte_lower;
    unsigned stamp = e->stamp;
    int n = sscanf(text, "%d,0x%16lX,%d,0x%16lX,0x%16lX,%u", &valid, &tag, &lpid, &upper, &lower, &stamp);
    if (n <= 0) return 0;
    e->valid = valid;
    e->tag = tag;
    e->lpidr = lpid;
    e->pte_upper = upper;
    e->pte_lower = lower;
    e->stamp = stamp;
    return n;
}

// The words "all" and "valid" match in any letter case; anything else must be an entry number.
// Without a TLB the limit is 0, so each number is refused, while the two words print just the
// heading.
int DisplayTLBCmd(TLB *tlb, Tcl_Interp *interpreter, const char *word)
{
    const bool all = strcasecmp(word, "all") == 0;
    const bool valid = strcasecmp(word, "valid") == 0;
    // Stays -1 unless a number was given, which the loop takes as no restriction to one entry.
    int32_t only = -1;
    if (!all && !valid && !index_word(word, tlb ? tlb->num_entries : 0, &only)) {
        SIM_TCLPRINT(interpreter, "Error: Invalid TLB number found:%s", word);
        return 1;
    }
    SIM_TCLPRINT(interpreter, "   #       PTE_upper          PTE_lower       lpid   \n");
    for (int32_t n = 0; tlb && n < tlb->num_entries; n++) {
        const TLB_ENTRY_t &e = tlb->entries[n];
        if (valid && !e.valid) continue;
        if (only >= 0 && n != only) continue;
        // An entry asked for by number is listed even when it is not valid; the blank in place of
        // V tells the two apart.
        SIM_TCLPRINT(interpreter, "%4d %c 0x%016lX 0x%016lX %d\n", n, (valid || e.valid) ? 'V' : ' ',
                     (unsigned long)e.pte_upper, (unsigned long)e.pte_lower, e.lpidr);
    }
    return 0;
}

// ---- SLB ----

int PPC_DisplaySLBECmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    SLB *entry = thread ? slb_entry(thread, interpreter, argv) : nullptr;
    if (!entry) return 1;
    // Prints the stored word, holding ESID and V, in a form that the matching set command accepts
    // as its value.
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)entry->SLBE.value);
    return 0;
}

int PPC_DisplaySLBVCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    SLB *entry = thread ? slb_entry(thread, interpreter, argv) : nullptr;
    if (!entry) return 1;
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)entry->SLBV.value);
    return 0;
}

// Prints the ESID word and then the VSID word, the same order in which PPC_SetSLBEntryCmd takes
// them after the index.
int PPC_DisplaySLBEntryCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    SLB *entry = thread ? slb_entry(thread, interpreter, argv) : nullptr;
    if (!entry) return 1;
    SIM_TCLPRINT(interpreter, "0x%016lX 0x%016lX", (unsigned long)entry->SLBE.value, (unsigned long)entry->SLBV.value);
    return 0;
}

// Shows each stored word beside the fields decoded from it. Words and fields are kept separately
// in the entry, so a difference between them becomes visible here.
int PPC_ExplainSLBEntryCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    SLB *e = thread ? slb_entry(thread, interpreter, argv) : nullptr;
    if (!e) return 1;
    SIM_TCLPRINT(interpreter, "0x%016lX # esid=0x%016lX, V=%d\n", (unsigned long)e->SLBE.value,
                 (unsigned long)e->esid_base, e->valid);
    SIM_TCLPRINT(interpreter, "0x%016lX # vsid=0x%016lX, Ks=%d, Kp=%d, N=%d, L=%d, class=%d, LP=%d, B=%d",
                 (unsigned long)e->SLBV.value, (unsigned long)e->vsid, e->ks, e->kp, e->n, e->l, e->c, e->lp,
                 e->segment_size);
    return 0;
}

int PPC_SetSLBECmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return set_slb_half(selector, interpreter, argv, true);
}

int PPC_SetSLBVCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return set_slb_half(selector, interpreter, argv, false);
}

int PPC_SetSLBEntryCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    SLB *entry = thread ? slb_entry(thread, interpreter, argv) : nullptr;
    if (!entry) return 1;
    int ok = 0;
    uint64_t esid = STRING2INT_rc(argv[2], &ok);
    uint64_t vsid = STRING2INT_rc(argv[3], &ok);
    // The initialisation comes before the two writes, so that the ESID and VSID halves written
    // last are the ones that remain.
    SLBE_Init(entry, thread);
    SLB_Write_ESID_Half(entry, esid);
    SLB_Write_VSID_Half(entry, vsid);
    return 0;
}

// ---- ERAT ----

int PPC_DisplayDERATCCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    // The last argument picks the cache in this group of wrappers: false for the D-ERAT, true for
    // the I-ERAT. The work is done by the shared helpers above.
    return display_rowc(s, i, argv, false);
}
int PPC_DisplayIERATCCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return display_rowc(s, i, argv, true);
}
int PPC_SetDERATCCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return set_rowc(s, i, argv, false);
}
int PPC_SetIERATCCmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return set_rowc(s, i, argv, true);
}
int PPC_DisplayDERATECmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return display_erate(s, i, argv, false);
}
int PPC_DisplayIERATECmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return display_erate(s, i, argv, true);
}
int PPC_SetDERATECmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return set_erate(s, i, argv, false);
}
int PPC_SetIERATECmd(Selector *s, Tcl_Interp *i, int, char **argv)
{
    return set_erate(s, i, argv, true);
}

// Matches the pattern against the names of one processor's ERATs, I-ERATs first, and answers a
// flat list of name and contents. The pattern is made into one object for the whole search, so Tcl
// can keep its compiled form there between matches.
int ERAT_DisplayMatchingCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ProcessorState *core = select_processor(selector);
    if (!core) return 1;
    Tcl_Obj *pattern = Tcl_NewStringObj(argv[1], -1);
    Tcl_IncrRefCount(pattern);
    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(result);
    int failed = match_erats(interpreter, result, core->ierats, core->ierat_count, pattern) ||
                 match_erats(interpreter, result, core->derats, core->derat_count, pattern);
    // The result is set only on success; after a bad pattern, setting it would overwrite the error
    // text that Tcl left in the interpreter.
    if (!failed) Tcl_SetObjResult(interpreter, result);
    Tcl_DecrRefCount(result);
    Tcl_DecrRefCount(pattern);
    return failed ? 1 : 0;
}

// ---- TLB ----

int PPC_DisplayTLBCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    // A null TLB may be passed on, since the listing handles that case itself.
    return DisplayTLBCmd(selected_tlb(selector), interpreter, argv[1]);
}

// The names ending in V deal with the upper PTE half and those ending in R with the lower one,
// here and in the set commands.
int PPC_DisplayTLBVCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    TLB_ENTRY_t *e = tlb_entry(selector, interpreter, argv);
    if (!e) return 1;
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)e->pte_upper);
    return 0;
}

int PPC_DisplayTLBRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    TLB_ENTRY_t *e = tlb_entry(selector, interpreter, argv);
    if (!e) return 1;
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)e->pte_lower);
    return 0;
}

int PPC_DisplayTLBEntryCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    TLB_ENTRY_t *e = tlb_entry(selector, interpreter, argv);
    if (!e) return 1;
    // The longest text is 91 characters: three hex words of 18, two signed numbers of up to 11, a
    // stamp of up to 10 and five commas.
    char text[128];
    TLB_Entry_Format(text, sizeof text, e);
    SIM_TCLPRINT(interpreter, "%s", text);
    return 0;
}

int PPC_DisplayTLBInfoCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    TLB *tlb = selected_tlb(selector);
    if (!tlb) return 1;
    SIM_TCLPRINT(interpreter, "0x%08X,%d", tlb->lru_counter, tlb->rr_way);
    return 0;
}

// Writes the given fields straight into the entry, unlike the commands for a single half, which
// rebuild the mapping through TLB_AddIndexedMapping.
int PPC_SetTLBEntryCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    TLB_ENTRY_t *e = tlb_entry(selector, interpreter, argv);
    if (!e) return 1;
    TLB_Entry_Scan(e, argv[2]);
    return 0;
}

int PPC_SetTLBInfoCmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    TLB *tlb = selected_tlb(selector);
    if (!tlb) return 1;
    unsigned counter = tlb->lru_counter;
    int way = tlb->rr_way;
    // Reads the form that PPC_DisplayTLBInfoCmd prints. With an assoc of 4, "0x00000005,9" sets
    // the counter to 5, leaves the way as it was and still answers 0. A counter alone is enough.
    int n = sscanf(argv[1], "0x%08X,%d", &counter, &way);
    if (n >= 1) tlb->lru_counter = counter;
    // The rotating way must stay a way of the class.
    if (n >= 2 && way >= 0 && way < tlb->assoc) tlb->rr_way = way;
    return 0;
}

int PPC_SetTLBVCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return set_tlb_half(selector, interpreter, argv, true);
}

int PPC_SetTLBRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return set_tlb_half(selector, interpreter, argv, false);
}

// Searches the TLBs of the whole machine, whereas ERAT_DisplayMatchingCmd stays within the
// selected processor. The answer has the same shape, name followed by contents.
int TLB_DisplayMatchingCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    Tcl_Obj *pattern = Tcl_NewStringObj(argv[1], -1);
    Tcl_IncrRefCount(pattern);
    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(result);
    int failed = 0;
    for (int32_t i = 0; !failed; i++) {
        ProcessorState *core = GenericMachine__Processor(machine, i);
        // The walk ends at the first number without a processor, so processors must be numbered
        // without gaps to be found.
        if (!core) break;
        if (!core->tlb || !core->tlb->name) continue;
        Tcl_Obj *name = Tcl_NewStringObj(core->tlb->name, -1);
        Tcl_IncrRefCount(name);
        int match = Tcl_RegExpMatchObj(interpreter, name, pattern);
        // A bad pattern sets the flag instead of returning, so that the name is still released
        // below; the loop condition then ends the walk.
        if (match < 0) failed = 1;
        if (match > 0) {
            append(result, name);
            append(result, tlb_contents(core->tlb));
        }
        Tcl_DecrRefCount(name);
    }
    if (!failed) Tcl_SetObjResult(interpreter, result);
    Tcl_DecrRefCount(result);
    Tcl_DecrRefCount(pattern);
    return failed;
}

// Makes the table with its single "display" command. The argument is ignored, so the handler gets
// its processor from the selector at each call rather than from the table.
SimCmdTable *build_ERAT_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("ERAT");
    add_simcommand(table, "display", ERAT_DisplayMatchingCmd, "ERAT_DisplayMatchingCmd", 1, 0, "{pattern}");
    return table;
}

SimCmdTable *build_TLB_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("TLB");
    add_simcommand(table, "display", TLB_DisplayMatchingCmd, "TLB_DisplayMatchingCmd", 1, 0, "{pattern}");
    return table;
}
