// The micro-code of misaligned and byte-reversed accesses (see misal_ucode.h): the sequences are
// data, one text per member, read as they are expanded.
#include "core/misal_ucode.h"

#include <array>
#include <cstring>

#include "core/core_model.h"
#include "core/crack.h"
#include "core/decode.h"
#include "core/decoded_inst.h"
#include "core/dispatch.h"
#include "decode/instr_info.h"
#include "decode/semantics.h"
#include "isa/hooks/vantor_panic.h"
#include "isa/ucode_load_store.h"
#include "mmu/load_store_path.h"
#include "processor/records/instruction_record.h"
#include "runtime/message.h"

namespace
{

// One position of a sequence: an IOP of a row, an empty slot that takes a position in the
// numbering, one that does not, or the end of a bundle.
enum ItemKind : uint8_t { ITEM_IOP, ITEM_NUMBERED_EMPTY, ITEM_EMPTY, ITEM_BREAK };
// The data size an IOP is given: its row's, the first part's, the second part's, or one byte.
enum ItemSize : uint8_t { SIZE_ROW, SIZE_FIRST, SIZE_SECOND, SIZE_ONE };

struct Item {
    ItemKind kind;
    ItemSize size;
    char row[16]; // the row's mnemonic
};

// Sequences of the fixed members. Tokens: "|" ends the bundle, "o" is an empty slot that takes a
// position, "." one that does not; any other token names a row ("misal_" is implied, except for
// "ld_exts"), with ":F", ":S" or ":1" for an access of the first part, of the second part or of
// one byte (for a shift: its distance).
struct FixedMember {
    const char *name;
    const char *sequence;
};
constexpr FixedMember FIXED_MEMBERS[] = {
    {"ld_d", "lsw_ds:F add_ds lsw:S srw:F | or"},
    {"ldu_d", "lsw_ds:F add_ds lsw:S srw:F | or add_ds"},
    {"la_ds", "lsw_ds:F add_ds lsw:S srw:F | or ld_exts"},
    {"lz_d", "lsw:F lsw:S srw:F or"},
    {"lz_x", "lswx:F add lsw:S srw:F | or"},
    {"lf_d", "lsw:F addi lsw:S srw:F | or gprtofpr"},
    {"lf_x", "lswx:F add lsw:S srw:F | or gprtofpr"},
    {"lxsdx", "lswx:F add lsw:S srw:F | or . . gprtofpr"},
    {"lxvd2x", "add | lvlx:F lvrx:S . xxlor"},
    {"lxvw4x", "add | lvlx:F lvrx:S . xxlor"},
    {"st_d", "slw:F stsw:F stsw:S"},
    {"std_d", "slw:F stsw_ds:F add_ds stsw:S"},
    {"st_x", "slw:F stswx:F o add | stsw:S"},
    {"sth_x", "slw:F add stswx:F o | stsw:S o"},
    {"stfd", "stfd:F . stfd:S |"},
    {"stfdx", "stfd:F . add | stfd:S"},
    {"stxsdx", "add . stxswx:F | xxsldwi stxswx:S"},
    {"stxvd2x", "add . stvlx:F | stvrx:S"},
    {"stxvw4x", "add . stvlx:F | stvrx:S"},
    {"lhbrx", "add lbz:1 lbz:1 slw:1 | or"},
    {"lwbrx", "add lbz lbz slw | lbz slw or lbz | slw or"},
    {"ldbrx",
     "add lbz lbz lbz | or lbz lbz or | lbz lbz or lbz | slw or lbz lbz | or lbz lbz or | lbz lbz or"},
    {"sthbrx", "srw:1 stb:1 o add | stb:1"},
    {"stwbrx", "stb . add | srw stb srw stb | srw stb"},
    {"stdbrx", "stb . add | srw stb srw | stb srw stb | srw stb srw | stb srw stb | srw stb"},
};

// Room for the longest sequence: a string of 127 bytes in 4-byte rounds after its prologue.
using Sequence = std::array<Item, 4 + 4 * 32>;

Item item(ItemKind kind, const char *row = "", ItemSize size = SIZE_ROW)
{
    Item it{kind, size, {}};
    std::strncpy(it.row, row, sizeof it.row - 1);
    return it;
}

size_t parse(const char *text, Sequence &out)
{
    size_t n = 0;
    for (const char *p = text; *p && n < out.size();) {
        while (*p == ' ')
            p++;
        if (!*p) break;
        const char *end = p;
        while (*end && *end != ' ')
            end++;
        size_t len = (size_t)(end - p);
        if (len == 1 && *p == '|') {
            out[n++] = item(ITEM_BREAK);
        } else if (len == 1 && *p == 'o') {
            out[n++] = item(ITEM_NUMBERED_EMPTY);
        } else if (len == 1 && *p == '.') {
            out[n++] = item(ITEM_EMPTY);
        } else {
            ItemSize size = SIZE_ROW;
            if (len > 2 && p[len - 2] == ':') {
                char s = p[len - 1];
                size = s == 'F' ? SIZE_FIRST : s == 'S' ? SIZE_SECOND : SIZE_ONE;
                len -= 2;
            }
            Item it = item(ITEM_IOP, "", size);
            std::memcpy(it.row, p, len < sizeof it.row - 1 ? len : sizeof it.row - 1);
            out[n++] = it;
        }
        p = end;
    }
    return n;
}

InstrInfo *row_named(CThreadState *t, const char *name)
{
    char full[32] = "misal_";
    if (std::strcmp(name, "ld_exts") == 0)
        std::strcpy(full, name);
    else
        std::strncat(full, name, sizeof full - 7);
    InstrInfo *row = InstrInfo_table_lookup(t->config->ii_table, full);
    if (!row) VANTOR_PANIC(nullptr, "Unsupported ucoded instr %s.", full);
    return row;
}

// Runs a sequence. The positions (IOPs and numbered empty slots) are numbered up to the last IOP
// started, so that the last IOP always closes the instruction (IOPs after 0).
uint32_t run(CThreadState *t, uint32_t w, DecodedInst *di, const Sequence &seq, size_t n)
{
    int last = -1;
    int positions = 0;
    for (size_t k = 0; k < n; k++) {
        if (seq[k].kind == ITEM_IOP) last = positions;
        if (seq[k].kind == ITEM_IOP || seq[k].kind == ITEM_NUMBERED_EMPTY) positions++;
    }
    const int P = last + 1;
    InstrInfo *own = di->row;
    IDU *idu = t->idu;
    const uint32_t first = t->misal_first_bytes, second = t->misal_second_bytes;
    int pos = 0;
    for (size_t k = 0; k < n; k++) {
        const Item &it = seq[k];
        switch (it.kind) {
        case ITEM_BREAK:
            IDU_fill_group_w_nop(t, di, idu->slot_count);
            continue;
        case ITEM_EMPTY:
        case ITEM_NUMBERED_EMPTY:
            if (!IDU_add_iop(t, 0, di, 0, 0)) return 0;
            if (it.kind == ITEM_NUMBERED_EMPTY) pos++;
            continue;
        case ITEM_IOP:
            break;
        }
        InstrInfo *row = row_named(t, it.row);
        di->row = row;
        int ok = IDU_add_iop(t, w, di, -(P - 1 - pos), pos);
        di->row = own;
        if (!ok) return 0;
        IOPDesc *iop = t->decode_slots[idu->slot_count - 1];
        const bool access = (row->class_flags & (II_LOAD | II_STORE)) != 0;
        int32_t size = row->access_size;
        uint8_t total = 0;
        switch (it.size) {
        case SIZE_ROW:
            break;
        case SIZE_FIRST:
            size = (int32_t)first;
            total = (uint8_t)(first + second);
            break;
        case SIZE_SECOND:
            size = (int32_t)second;
            total = (uint8_t)(first + second);
            break;
        case SIZE_ONE:
            size = 1;
            total = 1;
            break;
        }
        // A split store's data half carries the same sizes as its address half.
        for (IOPDesc *part : {iop, iop ? iop->partner : nullptr}) {
            if (!part) continue;
            part->data.size = size;
            part->misal_total = access ? total : 0;
        }
        pos++;
    }
    return idu->slot_count;
}

uint32_t fixed(CThreadState *t, uint32_t w, DecodedInst *di, const char *name)
{
    for (const FixedMember &m : FIXED_MEMBERS)
        if (std::strcmp(m.name, name) == 0) {
            Sequence seq;
            size_t n = parse(m.sequence, seq);
            return run(t, w, di, seq, n);
        }
    VANTOR_PANIC(nullptr, "Unsupported ucoded instr %s.", name);
}

// The string forms: the prologue, then rounds of four positions while bytes remain.
uint32_t strings(CThreadState *t, uint32_t w, DecodedInst *di, uint32_t bytes, int indexed, bool store)
{
    uint32_t count = 0;
    if (indexed) {
        if (!IDU_wait_string_count(t, &count)) return 0;
    } else {
        count = (w >> 11) & 31;
        if (!count) count = 32;
    }
    Sequence seq;
    size_t n = 0;
    seq[n++] = item(ITEM_NUMBERED_EMPTY);
    seq[n++] = indexed ? item(ITEM_IOP, "add") : item(ITEM_NUMBERED_EMPTY);
    seq[n++] = item(ITEM_NUMBERED_EMPTY);
    seq[n++] = item(ITEM_NUMBERED_EMPTY);
    const uint32_t per = bytes ? bytes : 4;
    int64_t remaining = count;
    const int64_t first = t->misal_first_bytes, second = t->misal_second_bytes;
    for (uint32_t round = 0; round < (count + per - 1) / per && n + 4 <= seq.size(); round++) {
        bool first_part = remaining > 0;
        if (first_part) remaining -= first;
        bool second_part = first_part && remaining > 0;
        if (second_part) remaining -= second;
        const char *part = store ? "stsw" : "lsw";
        Item a = first_part ? item(ITEM_IOP, part, SIZE_FIRST) : item(ITEM_NUMBERED_EMPTY);
        Item b = second_part ? item(ITEM_IOP, part, SIZE_SECOND) : item(ITEM_NUMBERED_EMPTY);
        if (store) {
            seq[n++] = item(ITEM_IOP, "slw", SIZE_FIRST);
            seq[n++] = a;
            seq[n++] = b;
            seq[n++] = item(ITEM_NUMBERED_EMPTY);
        } else {
            seq[n++] = a;
            seq[n++] = b;
            seq[n++] = item(ITEM_IOP, "srw", SIZE_FIRST);
            seq[n++] = item(ITEM_IOP, "or");
        }
    }
    return run(t, w, di, seq, n);
}

// The string members by routine: loads or stores, bytes per IOP, count from XER.
template <bool store, uint32_t bytes, int indexed>
uint32_t string_member(CThreadState *t, uint32_t w, DecodedInst *di)
{
    return store ? IDU_decode_misal_sts(t, w, di, bytes, indexed)
                 : IDU_decode_misal_ls(t, w, di, bytes, indexed);
}
struct StringSelection {
    InstrSemanticFn semantic;
    MisalMemberFn member;
};
const StringSelection STRING_SELECTION[] = {
    {semantic_lswi_ucode, string_member<false, 4, 0>}, {semantic_lsdi_ucode, string_member<false, 8, 0>},
    {semantic_lswx_ucode, string_member<false, 4, 1>}, {semantic_lsdx_ucode, string_member<false, 8, 1>},
    {semantic_stswi_ucode, string_member<true, 4, 0>}, {semantic_stsdi_ucode, string_member<true, 8, 0>},
    {semantic_stswx_ucode, string_member<true, 4, 1>}, {semantic_stsdx_ucode, string_member<true, 8, 1>},
};

// The selection by the row's mnemonic.
struct Selection {
    const char *mnemonic;
    MisalMemberFn member;
};
constexpr Selection SELECTION[] = {
    {"ldbrx", IDU_decode_misal_ldbrx},     {"ldx", IDU_decode_misal_lz_x},
    {"lhzx", IDU_decode_misal_lz_x},       {"lwzx", IDU_decode_misal_lz_x},
    {"lfd", IDU_decode_misal_lf_d},        {"lfdx", IDU_decode_misal_lf_x},
    {"lhbrx", IDU_decode_misal_lhbrx},     {"lhz", IDU_decode_misal_lz_d},
    {"lwz", IDU_decode_misal_lz_d},        {"lwbrx", IDU_decode_misal_lwbrx},
    {"lwds", IDU_decode_misal_la_ds},      {"lxsdx", IDU_decode_misal_lxsdx},
    {"lxvd2x", IDU_decode_misal_lxvd2x},   {"lxvw4x", IDU_decode_misal_lxvw4x},
    {"std", IDU_decode_misal_std_d},       {"stdbrx", IDU_decode_misal_stdbrx},
    {"stdx", IDU_decode_misal_st_x},       {"stwx", IDU_decode_misal_st_x},
    {"stfd", IDU_decode_misal_stfd},       {"stfdx", IDU_decode_misal_stfdx},
    {"sth", IDU_decode_misal_st_d},        {"stw", IDU_decode_misal_st_d},
    {"sthbrx", IDU_decode_misal_sthbrx},   {"sthx", IDU_decode_misal_sth_x},
    {"stwbrx", IDU_decode_misal_stwbrx},   {"stxsdx", IDU_decode_misal_stxsdx},
    {"stxvd2x", IDU_decode_misal_stxvd2x}, {"stxvw4x", IDU_decode_misal_stxvw4x},
};

// An instruction whose selection names nothing runs as its own row: one IOP, or its cracked or
// micro-coded IOPs.
uint32_t as_own_row(CThreadState *t, uint32_t w, DecodedInst *di)
{
    InstrInfo *own = di->row;
    InstrInfo *row =
        own && own->mnemonic ? InstrInfo_table_lookup(t->config->ii_table, own->mnemonic) : nullptr;
    if (!row || row == own) return 0;
    di->row = row;
    uint32_t result;
    if (row->iops <= 1) {
        result = IDU_add_iop(t, w, di, 0, 0) ? t->idu->slot_count : 0;
    } else if (II_iop(row, 2) == -1) {
        result = IDU_udecode_special(t, w, di);
    } else {
        result = IDU_udecode_common(t, w, di);
    }
    di->row = own;
    return result;
}

// The floating-point stores are micro-coded only as two words.
void check_fp_split(const CThreadState *t)
{
    if (t->misal_first_bytes != 4 || (t->misal_second_bytes & 0xFFFF) != 4)
        sim_panic("unaligned stfd, and misaligned_ldst_size != 4");
}

} // namespace

MisalMemberFn IDU_misal_member(const InstrInfo *row, uint32_t word)
{
    if (!row) return nullptr;
    const char *name = row->mnemonic ? row->mnemonic : "";
    if (std::strcmp(name, "ld") == 0) {
        if ((word & 3) == 0) return IDU_decode_misal_ld_d;
        if ((word & 3) == 1) return IDU_decode_misal_ldu_d;
        return nullptr;
    }
    for (const Selection &s : SELECTION)
        if (std::strcmp(s.mnemonic, name) == 0) return s.member;
    for (const StringSelection &s : STRING_SELECTION)
        if (s.semantic == row->semantic) return s.member;
    return nullptr;
}

bool IDU_misaligned_ldst_handled(const InstrInfo *row, uint32_t word)
{
    return IDU_misal_member(row, word) != nullptr;
}

bool IDU_misal_replays(const IOPDesc *iop)
{
    // The loads whose sequence merges its parts into the architected value: each part arrives at
    // the top of the whole access, which holds for big-endian accesses.
    static const char *const REPLAYED[] = {"ld", "ldx", "lhz", "lhzx", "lwz", "lwzx", "lhbrx", "lfd", "lfdx"};
    if (!iop || !iop->row || !iop->row->mnemonic || !IDU_misaligned_ldst_handled(iop->row, iop->word))
        return false;
    if (IOP_Data_Little_Endian(iop)) return false;
    // Decode replays the instruction the refetch starts at: the load must open its dispatch group
    // unless the flush starts at the load itself.
    const CThreadState *t = iop->cthread;
    const IOPDesc *first = iop->group ? iop->group->first_iop : nullptr;
    bool from_itself = t && t->config && t->config->flag[CF_partial_group_flush];
    if (!from_itself && first && first->fetch.ea != iop->fetch.ea) return false;
    for (const char *name : REPLAYED)
        if (std::strcmp(name, iop->row->mnemonic) == 0) return true;
    return false;
}

void IDU_misal_copy_row(CThreadState *t, const InstrInfo *row)
{
    t->misal_row = *row;
    t->misal_row.iops |= 0xF0;
    t->misal_row.attributes |= 0x20020;
}

void IDU_misal_request(CThreadState *t, const InstrInfo *row, uint64_t ea, uint32_t size)
{
    IDU_misal_copy_row(t, row);
    uint32_t into = size ? (uint32_t)(ea % size) : 0;
    t->misal_first_bytes = size - into;
    t->misal_second_bytes = (uint16_t)into;
}

uint32_t IDU_udecode_misaligned_ldst(CThreadState *t, uint32_t w, DecodedInst *di)
{
    MisalMemberFn member = IDU_misal_member(di->row, w);
    return member ? member(t, w, di) : as_own_row(t, w, di);
}

#define MISAL_MEMBER(name)                                                                                   \
    uint32_t IDU_decode_misal_##name(CThreadState *t, uint32_t w, DecodedInst *di)                           \
    {                                                                                                        \
        return fixed(t, w, di, #name);                                                                       \
    }
MISAL_MEMBER(ld_d)
MISAL_MEMBER(ldu_d)
MISAL_MEMBER(la_ds)
MISAL_MEMBER(lz_d)
MISAL_MEMBER(lz_x)
MISAL_MEMBER(lf_d)
MISAL_MEMBER(lf_x)
MISAL_MEMBER(lxsdx)
MISAL_MEMBER(lxvd2x)
MISAL_MEMBER(lxvw4x)
MISAL_MEMBER(st_d)
MISAL_MEMBER(std_d)
MISAL_MEMBER(st_x)
MISAL_MEMBER(sth_x)
MISAL_MEMBER(stxsdx)
MISAL_MEMBER(stxvd2x)
MISAL_MEMBER(stxvw4x)
MISAL_MEMBER(lhbrx)
MISAL_MEMBER(lwbrx)
MISAL_MEMBER(ldbrx)
MISAL_MEMBER(sthbrx)
MISAL_MEMBER(stwbrx)
MISAL_MEMBER(stdbrx)
#undef MISAL_MEMBER

uint32_t IDU_decode_misal_stfd(CThreadState *t, uint32_t w, DecodedInst *di)
{
    check_fp_split(t);
    return fixed(t, w, di, "stfd");
}

uint32_t IDU_decode_misal_stfdx(CThreadState *t, uint32_t w, DecodedInst *di)
{
    check_fp_split(t);
    return fixed(t, w, di, "stfdx");
}

uint32_t IDU_decode_misal_ls(CThreadState *t, uint32_t w, DecodedInst *di, uint32_t bytes, int indexed)
{
    return strings(t, w, di, bytes, indexed, false);
}

uint32_t IDU_decode_misal_sts(CThreadState *t, uint32_t w, DecodedInst *di, uint32_t bytes, int indexed)
{
    return strings(t, w, di, bytes, indexed, true);
}
