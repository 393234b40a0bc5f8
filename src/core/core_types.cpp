// The core model's vocabularies and operation-set texts.
#include "core/core_types.h"
#include "core/core_config_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "runtime/message.h"

// Holds the name tables of unit types and register classes and the unit type of each operation
// type, and turns operation-set texts into bit masks and back. Bit n of a mask stands for the
// operation type whose id is n in opTypeName. CycleCore_check_ops_spec refuses a bad text with a
// reason, while CycleCore_parse_ops_spec panics only on an empty or over-long one and passes over
// unknown words, so a caller that wants those refused has to check first.
const IDNamePair fuTypeName[] = {
    {0, "FPU"}, {1, "FXU"}, {2, "LSU"}, {3, "BRU"}, {4, "CRU"}, {5, "VMU"}, {0, nullptr},
};

const IDNamePair regTypeName[] = {
    {0, "GPR"}, {1, "FPR"},   {2, "VMR"}, {3, "VSR"},   {4, "CTR"},    {5, "LR"},  {6, "CR"},
    {7, "XER"}, {8, "FPSCR"}, {9, "SPR"}, {10, "IBIT"}, {11, "VOXAR"}, {12, "ER"}, {0, nullptr},
};

// The position is the operation type's id, so the order has to follow the OPTYPE_* values; an
// entry left off the end would read as 0, which is FU_FPU.
const uint8_t opType2FuType[CORE_NUM_OP_TYPES] = {
    FU_FXU, FU_FXU, FU_FXU, FU_LSU, FU_LSU, FU_FPU, FU_FPU, FU_FPU, FU_FPU, FU_FPU, FU_BRU, FU_CRU,
    FU_LSU, FU_FXU, FU_VMU, FU_VMU, FU_FPU, FU_VMU, FU_FPU, FU_FXU, FU_FPU, FU_VMU, FU_FPU, FU_VMU,
};

namespace
{

constexpr size_t MAX_SPEC = 128;

uint32_t apply_token(uint32_t set, const char *token, size_t length)
{
    bool remove = length > 0 && token[0] == '!';
    if (remove) {
        token++;
        length--;
    }
    bool matched = false;
    // The scan goes on after a match because one word may begin several names: "ST" takes both
    // STORE and STORE_SP.
    for (const IDNamePair *row = opTypeName; row->name; row++) {
        if (strncasecmp(row->name, token, length) != 0) continue;
        matched = true;
        if (remove)
            set &= ~(1u << row->id);
        else
            set |= 1u << row->id;
    }
    if (!matched && length >= 3 && strncasecmp(token, "all", 3) == 0) set = CORE_ALL_OPS;
    return set;
}

} // namespace

const char CycleCore_ops_spec_takes[] =
    "operation types joined by | (FX, MULT, DIV, LOAD, STORE, FP, FMUL, FMADD, FDIV, FSQRT, BR, CR, "
    "STORE_SP, "
    "INT_SPR, VMS, VMC, VMF, VPM, VSP, SDI, SDF, SDV, LDF, LDV or the beginning of one, ! before a word "
    "removes it, ALL names every one), up to 128 characters";

int CycleCore_check_ops_spec(const char *text, char *why, size_t size)
{
    if (!text || !*text) {
        snprintf(why, size, "it names no operation type");
        return 0;
    }
    if (strlen(text) > MAX_SPEC) {
        snprintf(why, size, "it is longer than %zu characters", MAX_SPEC);
        return 0;
    }
    const char *start = text;
    for (;;) {
        const char *bar = strchr(start, '|');
        size_t length = bar ? (size_t)(bar - start) : strlen(start);
        // For "!CR" the length is 3, word points at "CR" and word_length is 2.
        const char *word = start + (length > 0 && *start == '!');
        size_t word_length = length - (size_t)(word - start);
        // An empty word (two bars, a bar at an end, a lone "!") is a slip, not a request for every
        // type.
        bool named = word_length > 0 && word_length >= 3 && strncasecmp(word, "all", 3) == 0;
        // The length test matters: strncasecmp over zero characters matches any name, so an empty
        // word would pass.
        for (const IDNamePair *row = opTypeName; row->name && !named && word_length > 0; row++)
            named = strncasecmp(row->name, word, word_length) == 0;
        if (!named) {
            if (length == 0 || word_length == 0)
                snprintf(why, size, "it has an empty word");
            else
                snprintf(why, size, "\"%.*s\" begins no operation type's name",
                         (int)std::min<size_t>(length, 40), start);
            return 0;
        }
        if (!bar) break;
        start = bar + 1;
    }
    return 1;
}

const char *CycleCore_key_takes(const char *key)
{
    // The lanes' and the group slots' operation sets: "core/FXU0_lane1_ops", "core/group_slot2_ops",
    // also of one core ("core/1/...").
    if (strncasecmp(key, "core/", 5) != 0) return nullptr;
    // The prefix test above guarantees a slash, so strrchr cannot return null here.
    const char *name = strrchr(key, '/') + 1;
    const size_t length = strlen(name);
    if (length < 4 || strcasecmp(name + length - 4, "_ops") != 0) return nullptr;
    if (strncasecmp(name, "group_slot", 10) == 0 || strstr(name, "_lane")) return CycleCore_ops_spec_takes;
    return nullptr;
}

uint32_t CycleCore_parse_ops_spec(const char *text)
{
    if (!text || !*text || strlen(text) > MAX_SPEC)
        sim_panic("CycleCore_parse_ops_spec: bad string %s.", text ? text : "");
    uint32_t set = 0;
    const char *start = text;
    for (;;) {
        const char *bar = strchr(start, '|');
        size_t length = bar ? (size_t)(bar - start) : strlen(start);
        // Words act from left to right: "ALL|!CR" fills the set and then clears the CR bit, while
        // "!CR|ALL" ends with all 24.
        set = apply_token(set, start, length);
        if (!bar) break;
        start = bar + 1;
    }
    return set;
}

const char *CycleCore_mask_to_string(uint32_t mask)
{
    // Room for 16 characters per type, 384 in all, which has to cover each first name, its bar and
    // the final zero.
    static char text[CORE_NUM_OP_TYPES * 16];
    if ((mask & CORE_ALL_OPS) == CORE_ALL_OPS) return strcpy(text, "ALL");
    text[0] = 0;
    for (int id = 0; id < CORE_NUM_OP_TYPES; id++) {
        if (!(mask & (1u << id))) continue;
        if (text[0]) strcat(text, "|");
        strcat(text, ID2Name(opTypeName, id));
    }
    return text;
}
