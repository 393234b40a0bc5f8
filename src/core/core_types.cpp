// The core model's vocabularies and operation-set texts.
#include "core/core_types.h"

#include <cstring>
#include <strings.h>

#include "runtime/message.h"

const IDNamePair fuTypeName[] = {
    {0, "FPU"}, {1, "FXU"}, {2, "LSU"}, {3, "BRU"}, {4, "CRU"}, {5, "VMU"}, {0, nullptr},
};

const IDNamePair regTypeName[] = {
    {0, "GPR"}, {1, "FPR"},   {2, "VMR"}, {3, "VSR"},   {4, "CTR"},    {5, "LR"},  {6, "CR"},
    {7, "XER"}, {8, "FPSCR"}, {9, "SPR"}, {10, "IBIT"}, {11, "VOXAR"}, {12, "ER"}, {0, nullptr},
};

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

uint32_t CycleCore_parse_ops_spec(const char *text)
{
    if (!text || !*text || strlen(text) > MAX_SPEC)
        sim_panic("CycleCore_parse_ops_spec: bad string %s.", text ? text : "");
    uint32_t set = 0;
    const char *start = text;
    for (;;) {
        const char *bar = strchr(start, '|');
        size_t length = bar ? (size_t)(bar - start) : strlen(start);
        set = apply_token(set, start, length);
        if (!bar) break;
        start = bar + 1;
    }
    return set;
}

const char *CycleCore_mask_to_string(uint32_t mask)
{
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
