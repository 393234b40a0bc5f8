// Performance-monitor group tables.
#include "processor/spr/pmc_groups.h"

#include <strings.h>

#include <initializer_list>

#include "kernel/job.h"
#include "processor/hooks/pmc_counters.h"
#include "processor/records/processor_state.h"
#include "processor/records/processor_type.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

// This sizes both tables and becomes pmcGroupCount. Row g of the map and row g of the event list
// describe the same group, so a new group needs a row in each. A map row left out of the
// initializer would be filled with zeros, and would then match a thread whose three compared
// values are all 0.
constexpr int32_t ZOLT_GROUPS = 144;

// The built-in tables: ids 0 to 143 in table order; counter 5 counts instructions (event 15) and
// counter 6 cycles (event 3) in every group.
const PMC_GroupMap zolt_group_map[ZOLT_GROUPS] = {
    {0, 0x0, 0x000000000A02121EULL, 0x0},   {1, 0x0, 0x0960001E420C3838ULL, 0x0},
    {2, 0x0, 0x0B60008A3644781EULL, 0x0},   {3, 0x0, 0x015B000180848C4CULL, 0x1},
    {4, 0x0, 0x0FA000433E725A1CULL, 0x0},   {5, 0x0, 0x0B6000662E344A76ULL, 0x0},
    {6, 0x0, 0x0FA0002D2864664EULL, 0x0},   {7, 0x0, 0x030000AA201E3E00ULL, 0x0},
    {8, 0x0, 0x08000063126A0A1CULL, 0x0},   {9, 0x0, 0x0800005E6A581600ULL, 0x0},
    {10, 0x0, 0x033000AF703E403EULL, 0x1},  {11, 0x0, 0x019000486E40047AULL, 0x0},
    {12, 0x0, 0x0D30006C665E2C06ULL, 0x0},  {13, 0x0, 0x019000BE1402626AULL, 0x0},
    {14, 0x0, 0x0F10008520102862ULL, 0x0},  {15, 0x0, 0x0A10006E5E162C0EULL, 0x0},
    {16, 0x0, 0x0520009916662064ULL, 0x0},  {17, 0x0, 0x008000825E025632ULL, 0x1},
    {18, 0x0, 0x0BD000CA502C4C58ULL, 0x0},  {19, 0x0, 0x079000BA300A3262ULL, 0x0},
    {20, 0x0, 0x0C2000BC004A4C42ULL, 0x1},  {21, 0x0, 0x0CB000E9001C2232ULL, 0x0},
    {22, 0x0, 0x0E6000301C0C5004ULL, 0x0},  {23, 0x0, 0x0D10005D50460A24ULL, 0x0},
    {24, 0x0, 0x082000DC6C4C3E4AULL, 0x0},  {25, 0x0, 0x01A000B55008005EULL, 0x0},
    {26, 0x0, 0x038000DC104C0A14ULL, 0x0},  {27, 0x0, 0x0DD000986814545EULL, 0x0},
    {28, 0x0, 0x01C00056283E5244ULL, 0x0},  {29, 0x0, 0x036000E426286252ULL, 0x0},
    {30, 0x0, 0x013000C472126E18ULL, 0x0},  {31, 0x0, 0x0C1000B754665E20ULL, 0x0},
    {32, 0x0, 0x0110007126520612ULL, 0x0},  {33, 0x0, 0x06C000EF1A500A0AULL, 0x0},
    {34, 0x0, 0x0EA0008D3A0E7428ULL, 0x0},  {35, 0x0, 0x0860008E305A0A44ULL, 0x0},
    {36, 0x0, 0x0E2000836610727AULL, 0x0},  {37, 0x0, 0x0F400087520A1048ULL, 0x0},
    {38, 0x0, 0x044000E54C1A3C06ULL, 0x0},  {39, 0x0, 0x0B9000791E084C12ULL, 0x0},
    {40, 0x0, 0x0B80008D3408762AULL, 0x0},  {41, 0x0, 0x0D5000D03C625636ULL, 0x0},
    {42, 0x0, 0x04D0006312240E3CULL, 0x0},  {43, 0x0, 0x04A000D5083A3A62ULL, 0x1},
    {44, 0x0, 0x00F000534A585432ULL, 0x1},  {45, 0x0, 0x090000210C0A0638ULL, 0x0},
    {46, 0x0, 0x028000E31C5C2836ULL, 0x0},  {47, 0x0, 0x084000016A266244ULL, 0x0},
    {48, 0x0, 0x0ED000FE5A32341CULL, 0x0},  {49, 0x0, 0x0180003F60422C48ULL, 0x0},
    {50, 0x0, 0x00E000612A540E74ULL, 0x0},  {51, 0x0, 0x087000D87810047CULL, 0x0},
    {52, 0x0, 0x01A00037442E5E04ULL, 0x0},  {53, 0x0, 0x0810001B061A4A30ULL, 0x0},
    {54, 0x0, 0x0D20005A72407072ULL, 0x0},  {55, 0x0, 0x07A000AF6A52766CULL, 0x0},
    {56, 0x0, 0x000200032E2E2E2EULL, 0x0},  {57, 0x0, 0x0CF000C43C645E50ULL, 0x0},
    {58, 0x0, 0x0EC0000D007A3E5CULL, 0x0},  {59, 0x0, 0x02E000A50A582430ULL, 0x0},
    {60, 0x0, 0x0F1000D342102878ULL, 0x0},  {61, 0x0, 0x066000A6164E7A52ULL, 0x0},
    {62, 0x0, 0x03F0009548601020ULL, 0x0},  {63, 0x0, 0x0A8000D3521A0670ULL, 0x1},
    {64, 0x0, 0x05700084644C6C6AULL, 0x1},  {65, 0x0, 0x05B000B44C7C7836ULL, 0x1},
    {66, 0x0, 0x0F10009324126C72ULL, 0x0},  {67, 0x0, 0x0A00000B34206828ULL, 0x0},
    {68, 0x0, 0x0F40007304321A6EULL, 0x0},  {69, 0x0, 0x0FF000BC164C4404ULL, 0x0},
    {70, 0x0, 0x030000091C064664ULL, 0x0},  {71, 0x0, 0x01200065420C345CULL, 0x1},
    {72, 0x0, 0x06D000C0325E7856ULL, 0x0},  {73, 0x0, 0x027000194C543804ULL, 0x0},
    {74, 0x0, 0x00C00053760E586AULL, 0x0},  {75, 0x0, 0x00A000CA66562A58ULL, 0x0},
    {76, 0x0, 0x02400075306C2E42ULL, 0x1},  {77, 0x0, 0x07E000D948005838ULL, 0x0},
    {78, 0x0, 0x0DB000E932301464ULL, 0x0},  {79, 0x0, 0x0ED00051546A4634ULL, 0x0},
    {80, 0x0, 0x06800084361E7672ULL, 0x0},  {81, 0x0, 0x0950005234342C7AULL, 0x0},
    {82, 0x0, 0x0BC0009718402232ULL, 0x0},  {83, 0x0, 0x0E500019422C6624ULL, 0x0},
    {84, 0x0, 0x0CA00045283C3E32ULL, 0x0},  {85, 0x0, 0x075000435250287AULL, 0x0},
    {86, 0x0, 0x08500040621E201CULL, 0x0},  {87, 0x0, 0x018000A87850321CULL, 0x0},
    {88, 0x0, 0x07A000725A600C3CULL, 0x0},  {89, 0x0, 0x0C1000707842263AULL, 0x1},
    {90, 0x0, 0x0930001460607436ULL, 0x0},  {91, 0x0, 0x00F000C876522434ULL, 0x0},
    {92, 0x0, 0x088000A37A602002ULL, 0x0},  {93, 0x0, 0x024000C224007A38ULL, 0x0},
    {94, 0x0, 0x0A1000510858540EULL, 0x0},  {95, 0x0, 0x0C4000E43C145834ULL, 0x0},
    {96, 0x0, 0x04A0004D56623E02ULL, 0x0},  {97, 0x0, 0x084000DE2420540AULL, 0x0},
    {98, 0x0, 0x0510008326741426ULL, 0x0},  {99, 0x0, 0x076000E54C6C7206ULL, 0x0},
    {100, 0x0, 0x0970003E3C700266ULL, 0x0}, {101, 0x0, 0x063000452676321CULL, 0x1},
    {102, 0x0, 0x08200039703A142CULL, 0x1}, {103, 0x0, 0x0780008F30443A1AULL, 0x0},
    {104, 0x0, 0x01A0009878187640ULL, 0x0}, {105, 0x0, 0x050000F6641C1E52ULL, 0x0},
    {106, 0x0, 0x0930004A6E3A1820ULL, 0x1}, {107, 0x0, 0x09F0005C200A3832ULL, 0x0},
    {108, 0x0, 0x09500054767C283CULL, 0x0}, {109, 0x0, 0x0F80008004200C54ULL, 0x0},
    {110, 0x0, 0x08C0008C4E1C2A44ULL, 0x1}, {111, 0x0, 0x0BB000DC561E6430ULL, 0x0},
    {112, 0x0, 0x07000037161C600CULL, 0x0}, {113, 0x0, 0x085000AA567A3860ULL, 0x0},
    {114, 0x0, 0x0C8000152C523272ULL, 0x0}, {115, 0x0, 0x0EF00092000C2818ULL, 0x0},
    {116, 0x0, 0x0BA000563A202C74ULL, 0x0}, {117, 0x0, 0x022000892A6A023EULL, 0x1},
    {118, 0x0, 0x0F0000F71A5E3C0AULL, 0x0}, {119, 0x0, 0x0890004E423C600EULL, 0x0},
    {120, 0x0, 0x08A0000E3E16783EULL, 0x0}, {121, 0x0, 0x01B00020780C0602ULL, 0x1},
    {122, 0x0, 0x09D0007B0C445E1CULL, 0x0}, {123, 0x0, 0x00F0000D345A7C16ULL, 0x0},
    {124, 0x0, 0x072000852E26142CULL, 0x0}, {125, 0x0, 0x02C0007C281A3C1EULL, 0x0},
    {126, 0x0, 0x01D000E174763222ULL, 0x0}, {127, 0x0, 0x0E1000536C604C28ULL, 0x0},
    {128, 0x0, 0x0DE000A322223202ULL, 0x0}, {129, 0x0, 0x0C600052104C2E02ULL, 0x0},
    {130, 0x0, 0x06E0009A527A3A42ULL, 0x0}, {131, 0x0, 0x01C0000D5E38400AULL, 0x0},
    {132, 0x0, 0x0F5000923064581AULL, 0x0}, {133, 0x0, 0x0AD0001A68287C18ULL, 0x0},
    {134, 0x0, 0x014000076022402AULL, 0x0}, {135, 0x0, 0x046000E6743C2A7AULL, 0x0},
    {136, 0x0, 0x079000BA0C4C1676ULL, 0x0}, {137, 0x0, 0x0F8000AF14480C76ULL, 0x0},
    {138, 0x0, 0x0C7000B71640004EULL, 0x0}, {139, 0x0, 0x0340002E42627862ULL, 0x0},
    {140, 0x0, 0x0CC0003F76580212ULL, 0x0}, {141, 0x0, 0x065000697C22741AULL, 0x0},
    {142, 0x0, 0x05400021485A143AULL, 0x1}, {143, 0x0, 0x00B00000101E2020ULL, 0x0},
};

// The list is flat: the event of group g on the counter with zero-based index n stands at g *
// PMC_COUNTERS + n. Group 2, index 2 is element 14, event 225. The number at the end of each row
// is the group id and must follow the order of the map, since nothing else ties the two tables
// together.
const int32_t zolt_group_events[ZOLT_GROUPS * PMC_COUNTERS] = {
    184, 68,  67,  161, 15, 3, // 0
    177, 168, 151, 111, 15, 3, // 1
    6,   16,  225, 87,  15, 3, // 2
    55,  122, 209, 173, 15, 3, // 3
    30,  173, 66,  102, 15, 3, // 4
    93,  165, 188, 37,  15, 3, // 5
    74,  190, 87,  136, 15, 3, // 6
    95,  119, 103, 144, 15, 3, // 7
    210, 28,  186, 148, 15, 3, // 8
    27,  150, 152, 67,  15, 3, // 9
    92,  40,  35,  30,  15, 3, // 10
    71,  203, 142, 211, 15, 3, // 11
    92,  116, 168, 159, 15, 3, // 12
    136, 226, 6,   21,  15, 3, // 13
    183, 74,  48,  60,  15, 3, // 14
    215, 127, 14,  165, 15, 3, // 15
    73,  18,  165, 171, 15, 3, // 16
    201, 122, 134, 131, 15, 3, // 17
    141, 172, 54,  153, 15, 3, // 18
    140, 39,  144, 210, 15, 3, // 19
    56,  181, 12,  120, 15, 3, // 20
    148, 44,  97,  134, 15, 3, // 21
    109, 204, 125, 217, 15, 3, // 22
    35,  19,  190, 16,  15, 3, // 23
    119, 216, 19,  53,  15, 3, // 24
    4,   211, 35,  125, 15, 3, // 25
    158, 17,  81,  124, 15, 3, // 26
    72,  11,  146, 165, 15, 3, // 27
    80,  197, 49,  12,  15, 3, // 28
    116, 61,  175, 109, 15, 3, // 29
    152, 230, 84,  5,   15, 3, // 30
    71,  222, 123, 179, 15, 3, // 31
    207, 144, 139, 28,  15, 3, // 32
    104, 25,  113, 118, 15, 3, // 33
    190, 127, 47,  156, 15, 3, // 34
    160, 191, 35,  61,  15, 3, // 35
    25,  60,  104, 227, 15, 3, // 36
    56,  106, 84,  99,  15, 3, // 37
    212, 145, 46,  224, 15, 3, // 38
    164, 46,  92,  117, 15, 3, // 39
    197, 222, 59,  144, 15, 3, // 40
    39,  142, 72,  121, 15, 3, // 41
    164, 39,  161, 49,  15, 3, // 42
    92,  159, 105, 100, 15, 3, // 43
    210, 33,  77,  191, 15, 3, // 44
    187, 47,  122, 96,  15, 3, // 45
    13,  212, 7,   129, 15, 3, // 46
    180, 202, 229, 216, 15, 3, // 47
    56,  129, 175, 162, 15, 3, // 48
    57,  175, 126, 158, 15, 3, // 49
    34,  85,  209, 48,  15, 3, // 50
    16,  92,  196, 223, 15, 3, // 51
    197, 69,  76,  52,  15, 3, // 52
    52,  72,  140, 158, 15, 3, // 53
    167, 204, 222, 98,  15, 3, // 54
    117, 55,  85,  200, 15, 3, // 55
    225, 224, 227, 226, 15, 3, // 56
    32,  65,  130, 164, 15, 3, // 57
    28,  129, 215, 220, 15, 3, // 58
    59,  134, 5,   35,  15, 3, // 59
    5,   32,  104, 210, 15, 3, // 60
    160, 211, 87,  99,  15, 3, // 61
    181, 207, 165, 32,  15, 3, // 62
    155, 162, 12,  147, 15, 3, // 63
    52,  197, 26,  183, 15, 3, // 64
    170, 220, 123, 43,  15, 3, // 65
    181, 178, 229, 10,  15, 3, // 66
    75,  122, 69,  159, 15, 3, // 67
    137, 86,  182, 84,  15, 3, // 68
    96,  114, 44,  108, 15, 3, // 69
    95,  116, 53,  184, 15, 3, // 70
    113, 117, 41,  156, 15, 3, // 71
    188, 150, 140, 146, 15, 3, // 72
    196, 42,  80,  61,  15, 3, // 73
    193, 107, 165, 55,  15, 3, // 74
    18,  25,  21,  109, 15, 3, // 75
    65,  126, 179, 34,  15, 3, // 76
    59,  107, 117, 123, 15, 3, // 77
    206, 59,  17,  218, 15, 3, // 78
    135, 117, 93,  123, 15, 3, // 79
    129, 59,  167, 9,   15, 3, // 80
    86,  7,   159, 94,  15, 3, // 81
    221, 70,  96,  190, 15, 3, // 82
    58,  163, 216, 199, 15, 3, // 83
    89,  78,  64,  30,  15, 3, // 84
    179, 146, 51,  16,  15, 3, // 85
    211, 93,  128, 111, 15, 3, // 86
    200, 104, 10,  12,  15, 3, // 87
    184, 27,  162, 50,  15, 3, // 88
    124, 12,  32,  151, 15, 3, // 89
    85,  151, 66,  65,  15, 3, // 90
    218, 199, 223, 53,  15, 3, // 91
    188, 220, 41,  83,  15, 3, // 92
    129, 120, 17,  130, 15, 3, // 93
    46,  25,  215, 167, 15, 3, // 94
    91,  224, 100, 195, 15, 3, // 95
    221, 103, 225, 16,  15, 3, // 96
    31,  160, 121, 188, 15, 3, // 97
    8,   180, 110, 57,  15, 3, // 98
    68,  195, 77,  141, 15, 3, // 99
    170, 184, 104, 43,  15, 3, // 100
    92,  42,  226, 227, 15, 3, // 101
    98,  63,  121, 62,  15, 3, // 102
    126, 77,  108, 84,  15, 3, // 103
    171, 27,  168, 154, 15, 3, // 104
    228, 73,  174, 50,  15, 3, // 105
    203, 13,  121, 104, 15, 3, // 106
    173, 105, 104, 34,  15, 3, // 107
    115, 82,  185, 146, 15, 3, // 108
    36,  75,  28,  117, 15, 3, // 109
    144, 158, 31,  22,  15, 3, // 110
    129, 10,  53,  82,  15, 3, // 111
    210, 117, 124, 191, 15, 3, // 112
    142, 10,  28,  166, 15, 3, // 113
    43,  94,  153, 185, 15, 3, // 114
    193, 48,  176, 60,  15, 3, // 115
    41,  133, 47,  92,  15, 3, // 116
    70,  64,  152, 189, 15, 3, // 117
    186, 154, 21,  102, 15, 3, // 118
    148, 161, 109, 117, 15, 3, // 119
    98,  88,  151, 198, 15, 3, // 120
    154, 108, 88,  123, 15, 3, // 121
    111, 162, 220, 7,   15, 3, // 122
    163, 185, 45,  41,  15, 3, // 123
    92,  25,  204, 122, 15, 3, // 124
    44,  193, 175, 86,  15, 3, // 125
    122, 151, 98,  154, 15, 3, // 126
    79,  50,  5,   8,   15, 3, // 127
    106, 148, 65,  45,  15, 3, // 128
    113, 14,  30,  95,  15, 3, // 129
    85,  169, 194, 105, 15, 3, // 130
    194, 63,  204, 157, 15, 3, // 131
    191, 105, 196, 126, 15, 3, // 132
    57,  221, 68,  172, 15, 3, // 133
    90,  24,  136, 11,  15, 3, // 134
    9,   113, 156, 155, 15, 3, // 135
    135, 174, 223, 225, 15, 3, // 136
    7,   39,  220, 186, 15, 3, // 137
    9,   163, 82,  23,  15, 3, // 138
    221, 14,  90,  95,  15, 3, // 139
    181, 90,  94,  73,  15, 3, // 140
    230, 129, 10,  45,  15, 3, // 141
    37,  219, 166, 205, 15, 3, // 142
    5,   109, 212, 108, 15, 3, // 143
};

} // namespace

// These three are shared by all threads of the program and change together in PMC_init_tables.
// Choosing another base for one thread therefore changes the tables for the others too. The
// pointers refer to constant tables that are not allocated, so nobody frees them.
const int32_t *pmcGroups = nullptr;
// Null means no map is selected, either because PMC_init_tables has not run yet or because the
// base has none; PMC_set_group_id then leaves the group alone.
const PMC_GroupMap *pmcGroupMap = nullptr;
int32_t pmcGroupCount = 0;

bool PMC_base_known(const char *base)
{
    // Case is ignored, and a null base matches nothing, so it counts as unknown. Keep this list in
    // step with the names PMC_init_tables accepts: a name added only here would pass this check
    // and then end in the warning there.
    for (const char *known : {"tarvis", "prell", "bosk", "zolt"})
        if (base && !strcasecmp(base, known)) return true;
    return false;
}

void PMC_init_tables(const char *base)
{
    // These two bases are known but have no group tables. Clearing all three variables matters,
    // because tables left from an earlier base would otherwise still be searched.
    if (base && (!strcasecmp(base, "tarvis") || !strcasecmp(base, "prell"))) {
        pmcGroups = nullptr;
        pmcGroupMap = nullptr;
        pmcGroupCount = 0;
    } else if (base && (!strcasecmp(base, "bosk") || !strcasecmp(base, "zolt"))) {
        // Both names share one set of tables, so a change to a row applies to each of them.
        pmcGroups = zolt_group_events;
        pmcGroupMap = zolt_group_map;
        pmcGroupCount = ZOLT_GROUPS;
    } else {
        // An unknown base only warns; the tables chosen before stay in force. A null base is
        // replaced by an empty string because the format needs a real one.
        sim_warning(2, "Unknown PMC base: %s", base ? base : "");
    }
}

void PMC_start(ThreadState *thread)
{
    ProcessorState *core = thread->processor;
    // A thread without a core is checked as type 0, so the test below needs no separate null case.
    int32_t type = core ? (int32_t)core->processor_type : 0;
    if (type != PROCESSOR_TYPE_ERVIK) {
        // The name is looked up in three steps, from the type table to the core's own type_name to
        // a fixed word, so the message gets a printable string even without a core.
        const char *name = ProcessorType_2_Name(type);
        if (!name) name = core && core->type_name ? core->type_name : "unknown";
        sim_panic("PMC_start does not know how to define tables for %s", name);
    }
    // The thread owns this block through pmc_info until PMC_stop frees it. The pointer is
    // overwritten below without a look at its old value, so a thread that was already started must
    // be stopped before it is started again.
    PMCInfo *info = QUARN_ZALLOC(1, PMCInfo);
    info->thread = thread;
    for (int n = 0; n < PMC_COUNTERS; n++) {
        PMCCounter *counter = &info->counters[n];
        // The counters are embedded in the info block, and this link leads from a counter back to
        // its block and from there to the thread. It is good only while the block lives, so a
        // counter pointer must not be kept past PMC_stop.
        counter->owner = info;
        counter->baseline = 0;
        counter->overflow_point = PMC_OVERFLOW_POINT;
        // Null means no job watches this counter; PMC_stop relies on that to decide what to free.
        counter->watcher = nullptr;
        // The index starts at 0, so counter 1 has index 0 and the instruction and cycle counters,
        // 5 and 6, have 4 and 5. It is the same position a counter's event has within a group's
        // row.
        counter->index = n;
    }
    // This group holds until PMC_set_group_id finds a row that matches the thread's control
    // registers.
    info->group = PMC_INITIAL_GROUP;
    info->delta = PMC_INITIAL_DELTA;
    // The base is fixed here, so starting any thread replaces a choice made earlier through
    // PMC_init_tables, for the whole program.
    PMC_init_tables("zolt");
    // The block is attached last, when its counters, group and tables are all set, so code that
    // finds pmc_info non-null sees a complete one.
    thread->pmc_info = info;
}

void PMC_stop(ThreadState *thread)
{
    PMCInfo *info = thread->pmc_info;
    // This covers a thread that was never started as well as a second stop.
    if (!info) return;
    // The watcher jobs must be released while the block still exists, because their pointers are
    // stored in the counters inside it. The shared group tables are left alone, since other
    // threads may be using them.
    for (PMCCounter &counter : info->counters)
        if (counter.watcher) job_free(counter.watcher);
    QUARN_FREE(info);
    // Clearing the pointer turns a later PMC_stop or PMC_set_group_id into a no-op instead of a
    // use of freed memory.
    thread->pmc_info = nullptr;
}

void PMC_set_group_id(ThreadState *thread)
{
    PMCInfo *info = thread->pmc_info;
    if (!info || !pmcGroupMap) return;
    // MMCR0 and MMCRA are cut to their selecting bits, so other settings in them do not spoil the
    // match, while MMCR1 is compared whole. The map must hold values already cut the same way: a
    // row with a bit outside either mask could never match.
    uint64_t mmcr0 = thread->MMCR0.value & PMC_MMCR0_SELECT_MASK;
    uint64_t mmcr1 = thread->MMCR1.value;
    uint64_t mmcra = thread->MMCRA.value & PMC_MMCRA_SELECT_MASK;
    // The search runs in table order and the first match wins. With both masked values 0 and MMCR1
    // 0x000200032E2E2E2E it stops at group 56. The same MMCR1 with a masked MMCRA of 1 matches no
    // row, and then the old group and the counters stay as they were, without a message.
    for (int32_t g = 0; g < pmcGroupCount; g++) {
        const PMC_GroupMap &row = pmcGroupMap[g];
        if (row.mmcr0 != mmcr0 || row.mmcr1 != mmcr1 || row.mmcra != mmcra) continue;
        // The id comes from the row, not from the loop position; the two agree in the built-in
        // map, but a map in another order would still work here.
        info->group = row.group_id;
        SIM_PRINT(":::::Setting PMC-group to %d:::::\n", row.group_id);
        // The reset comes after the new group is stored, so it runs with that group in place. It
        // also happens when the matching group is the one already set, because the old id is not
        // compared.
        PMC_reset_counters(thread);
        return;
    }
}
