// The constant tables of the "AKRP" coherence protocol with the default settings, and the cells that
// each setting changes. Cache_coherence_protocol_fix copies them into the working tables.
#include "cache/coherence_tables.h"
#include "fabric/bus_requests.h"

namespace
{

using namespace coherence_states;

// This generation's holder responses.
enum : int16_t {
    L2_S = 11,
    // The L3 counterpart for S lines: READ and READA leave the L3 copy in S and g_table gives the
    // requester Sl, as for L2_S. CLEAN differs between the levels: a T line in the L3 answers
    // L3_T, not L3_S.
    L3_S = 12,
    L2_T = 13,
    // Besides the requests that L2_T answers, the L3 uses this for WR_CLEAN and CLEAN on a T line.
    // Both drop the line to S, but just CLEAN carries COH_PUSH.
    L3_T = 14,
    // The L3 answers this, and not an S response, for its Sl lines. On READ and READA the L3 gives
    // its copy up (next state I), and g_table then gives a READA requester Me, where the S, T and
    // Sl rows give Sl. A READ requester still gets Sl.
    L3_O = 15,
    // The holder of an Sl line answers READ or READA and drops to S, while g_table gives the
    // requester Sl. The Sl state thus moves to the newest reader. Change the snoop cell and the
    // g_table row together, or both caches could end in Sl.
    L2_Sl = 16,
    L2_M = 17,
    // Unlike L2_M, READA does not empty the holder: READ and READA both leave it in T and give the
    // requester Sl. CLEAN and the flushing requests find nothing to push in an Me line and answer
    // R_NULL.
    L2_Me = 18,
    // Holder and requester move as for L2_Me on READ and READA (T and Sl), but a Mu line is pushed
    // like an M line on CLEAN, FLUSH and RWNITC. An L2 that holds Mu also answers WR_CLEAN and
    // CASTOUT with RTY_RWITM, which no other L2 state does.
    L2_Mu = 19,
};

const IDNamePair states[] = {
    {0, "I "}, {3, "S "}, {4, "Sl"}, {8, "T "}, {9, "M "}, {10, "Me"}, {11, "Mu"}, {0, nullptr},
};

// The numbers repeat the enum above and must be changed with it. The entries are not in numeric
// order (13 comes before 12), so look a name up by its number and not by its position. The null
// name ends the list.
const IDNamePair responses[] = {
    {11, "L2_S"},  {13, "L2_T"}, {12, "L3_S"},  {14, "L3_T"},  {15, "L3_O"},
    {16, "L2_Sl"}, {17, "L2_M"}, {18, "L2_Me"}, {19, "L2_Mu"}, {0, nullptr},
};

// Attributes with the default settings and with "SL_do_early_data" on.
const CoherenceAttrib attribs[] = {
    {L2_S, 0x01, 0x01},  {L3_S, 0x00, 0x00}, {L2_T, 0x0A, 0x0A},  {L3_T, 0x0A, 0x0A},  {L3_O, 0x01, 0x01},
    {L2_Sl, 0x00, 0x00}, {L2_M, 0x0E, 0x0E}, {L2_Me, 0x0C, 0x0C}, {L2_Mu, 0x0E, 0x0E},
};

// clang-format off
// L2 snoop table: bus request x snooper's line state.
const CoherenceCell l2_snoop[COH_SNOOP_ROWS][CSTATE_COUNT] = {
    // I | #1 | #2 | S | Sl | #5 | #6 | #7 | T | M | Me | Mu
    /* READ        */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_S, S}, {L2_Sl, S}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_T, T}, {L2_M, T}, {L2_Me, T}, {L2_Mu, T}},
    /* READA       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_S, S}, {L2_Sl, S}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_T, T}, {L2_M, I}, {L2_Me, T}, {L2_Mu, T}},
    /* READP       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {REJECT, S}, {REJECT, Sl}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {REJECT, T}, {REJECT, M}, {REJECT, Me}, {REJECT, Mu}},
    /* RWITM       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_T, I}, {L2_M, I}, {L2_Me, I}, {L2_Mu, I}},
    /* DCLAIM      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_T, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* DCLAIMZ     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_T, I}, {L2_M, I}, {L2_Me, I}, {L2_Mu, I}},
    /* RWNITC      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, S, COH_PUSH}, {RTY_OTHER, S, COH_PUSH}, {R_NULL, S}, {RTY_OTHER, S, COH_PUSH}},
    /* PREF_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, S}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {REJECT, T}, {REJECT, M}, {R_NULL, X6}, {REJECT, Mu}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_KILL     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_CLEAN    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* CASTOUT     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* WR_FLUSH    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* NMP_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* AMO_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* CLEAN       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_S, S, COH_PUSH}, {L2_S, Sl, COH_PUSH}, {R_NULL, Sl}, {L2_S, Sl, COH_PUSH}},
    /* FLUSH       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* KILL        */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
};

// L3 snoop table.
const CoherenceCell l3_snoop[COH_SNOOP_ROWS][CSTATE_COUNT] = {
    // I | #1 | #2 | S | Sl | #5 | #6 | #7 | T | M | Me | Mu
    /* READ        */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_S, S}, {L3_O, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_T, T}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* READA       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_S, S}, {L3_O, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_T, T}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* READP       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {REJECT, S}, {REJECT, Sl}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {REJECT, T}, {REJECT, M}, {REJECT, Me}, {REJECT, Mu}},
    /* RWITM       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_T, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* DCLAIM      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_T, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* DCLAIMZ     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_T, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* RWNITC      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, S, COH_PUSH}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* PREF_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {REJECT, T}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_KILL     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_CLEAN    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_T, S}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* CASTOUT     */ {{L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {L3ACK, T, COH_TAKE}, {L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, T}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_FLUSH    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* NMP_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* AMO_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* CLEAN       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_T, S, COH_PUSH}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* FLUSH       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* KILL        */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
};

// Inject tables: PREF_INJECT, then every other inject request; target's line state.
const CoherenceCell l2_inject[COH_INJECT_ROWS][CSTATE_COUNT] = {
    /* PREF_INJECT */ {{R_NULL, Sl, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {REJECT, S}, {REJECT, Sl}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {REJECT, T}, {REJECT, M}, {REJECT, Me}, {REJECT, Mu}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}},
};
// The L3 takes a PREF_INJECT line as S, where the L2 takes it as Sl. For the other injects it
// accepts the line when it already holds Sl or T, and stores T; the L2 refuses on Sl and stores M.
// T is also the state in which the castout table puts an M, Me or Mu line from the L2 into an
// empty L3 entry, and the M, Me and Mu columns here hold just R_NULL with I.
const CoherenceCell l3_inject[COH_INJECT_ROWS][CSTATE_COUNT] = {
    /* PREF_INJECT */ {{R_NULL, S, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {REJECT, S}, {REJECT, Sl}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {REJECT, T}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
};

// Combined response (NULL ... INVALID) x the requester's bus request (READ ... DCLAIMZ): the
// requester's new state.
const uint8_t g_table[COH_CRESP_COLUMNS][COH_CRESP_ROWS] = {
    // READ | READA | READP | RWITM | DCLAIM | DCLAIMZ
    /* NULL    */ {I, I, I, I, M, M},
    /* LPC_ACK */ {Sl, Me, Me, M, M, M},
    /* L4ACK   */ {I, I, I, I, I, I},
    /* L3ACK   */ {I, I, I, I, I, I},
    /* L2ACK   */ {I, I, I, I, I, I},
    /* L2_S    */ {Sl, Sl, I, M, M, M},
    /* L3_S    */ {Sl, Sl, I, M, M, M},
    /* L2_T    */ {Sl, Sl, I, M, M, M},
    /* L3_T    */ {Sl, Sl, I, M, M, M},
    /* L3_O    */ {Sl, Me, I, M, M, M},
    /* L2_Sl   */ {Sl, Sl, I, M, M, M},
    /* L2_M    */ {Sl, Mu, I, M, I, M},
    /* L2_Me   */ {Sl, Sl, I, M, I, M},
    /* L2_Mu   */ {Sl, Sl, I, M, I, M},
    /* 20      */ {I, I, I, I, I, I},
    /* 21      */ {I, I, I, I, I, I},
    /* 22      */ {I, I, I, I, I, I},
    /* 23      */ {I, I, I, I, I, I},
    /* 24      */ {I, I, I, I, I, I},
    /* 25      */ {I, I, I, I, I, I},
    /* 26      */ {I, I, I, I, I, I},
    /* 27      */ {I, I, I, I, I, I},
    /* 28      */ {I, I, I, I, I, I},
    /* 29      */ {I, I, I, I, I, I},
    /* 30      */ {I, I, I, I, I, I},
    /* INVALID */ {I, I, I, I, I, I},
};

// Castout table: state in the L2 that casts the line out x state in the L3.
const CoherenceCell castout[CSTATE_COUNT][CSTATE_COUNT] = {
    // I | #1 | #2 | S | Sl | #5 | #6 | #7 | T | M | Me | Mu
    /* I  */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* #1 */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* #2 */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* S  */ {{L3ACK, S, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S, COH_TAKE}, {R_NULL, S, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* Sl */ {{L3ACK, S, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S, COH_TAKE}, {R_NULL, S, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* #5 */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* #6 */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* #7 */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* T  */ {{L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {L3ACK, T, COH_TAKE}, {L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* M  */ {{L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* Me */ {{L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* Mu */ {{L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
};

// Cells that the settings change.
const CoherenceCellChange instant_wr_inv_cells[] = {
    // "instant_wr_inv" off
    {COH_L2_SNOOP, BREQ_RWITM, S, {L2_S, I}},
    {COH_L2_SNOOP, BREQ_RWITM, Sl, {L2_Sl, I}},
    {COH_L3_SNOOP, BREQ_RWITM, S, {L3_S, I}},
};
// Each entry names a table, a row, a state column and the whole cell that replaces the old one,
// flags included, so COH_TAKE has to be repeated or it is lost. Example: an L2 target in M changes
// from {L2ACK, M, COH_TAKE} to {L2ACK, T, COH_TAKE}. The L3 cells for Sl and T already store T by
// default and so are not listed. The PREF_INJECT row is not touched.
const CoherenceCellChange inject_go_T_cells[] = {
    // "inject_go_T" on
    {COH_L2_INJECT, COH_INJECT_OTHER, X5, {R_NULL, T}},
    {COH_L2_INJECT, COH_INJECT_OTHER, X6, {R_NULL, T}},
    {COH_L2_INJECT, COH_INJECT_OTHER, X7, {R_NULL, T}},
    {COH_L2_INJECT, COH_INJECT_OTHER, T, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, M, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, Me, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, Mu, {L2ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, X5, {R_NULL, T}},
    {COH_L3_INJECT, COH_INJECT_OTHER, X6, {R_NULL, T}},
    {COH_L3_INJECT, COH_INJECT_OTHER, X7, {R_NULL, T}},
};
// Entries give the request first and the response row second, the reverse of g_table's index
// order. The row is the response number less COH_CRESP_FIRST: the g_table row labelled 20 is at
// index 14, so the first number is 6 and L2_T (13) is row 7. There READ and READA change from Sl
// to S. The two attribute columns of this generation are equal, so these four cells are what the
// setting changes here.
const CoherenceStateChange SL_do_early_data_states[] = {
    // "SL_do_early_data" on
    {BREQ_READ, L2_T - COH_CRESP_FIRST, S},
    {BREQ_READ, L3_T - COH_CRESP_FIRST, S},
    {BREQ_READA, L2_T - COH_CRESP_FIRST, S},
    {BREQ_READA, L3_T - COH_CRESP_FIRST, S},
};
const CoherenceCellChange rwnitc_intervention_cells[] = {
    // "rwnitc_intervention" on
    {COH_L2_SNOOP, BREQ_RWNITC, S, {L2_S, S}},
    {COH_L2_SNOOP, BREQ_RWNITC, Sl, {L2_Sl, Sl}},
    {COH_L2_SNOOP, BREQ_RWNITC, T, {L2_T, T}},
    {COH_L2_SNOOP, BREQ_RWNITC, M, {L2_M, M}},
    {COH_L2_SNOOP, BREQ_RWNITC, Me, {L2_Me, Me}},
    {COH_L2_SNOOP, BREQ_RWNITC, Mu, {L2_Mu, Mu}},
    {COH_L3_SNOOP, BREQ_RWNITC, S, {L3_S, S}},
    {COH_L3_SNOOP, BREQ_RWNITC, Sl, {L3_O, Sl}},
    {COH_L3_SNOOP, BREQ_RWNITC, T, {L3_T, T}},
};
// These cells copy the READ row for the same states, so a holder serves a PREF_INJECT as it would
// serve a READ: an L2 M line changes from {REJECT, M} to {L2_M, T}. S lines are left out and still
// answer R_NULL. The Sl cells of both levels and the L2 Me cell are also in
// peer_nack_inject_cells; with both settings on, the list written last decides them.
const CoherenceCellChange source_for_inject_cells[] = {
    // "source_for_inject" on
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Sl, {L2_Sl, S}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, T, {L2_T, T}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, M, {L2_M, T}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Me, {L2_Me, T}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Mu, {L2_Mu, T}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Sl, {L3_O, I}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, T, {L3_T, T}},
};
// The T, M and Mu cells of the L2 and the T cell of the L3 reject by default, so with these
// entries added each named state that has a response in the row rejects. The state must stay as it
// was, since a refused inject moves no line: an L2 Sl line changes from {R_NULL, S} to {REJECT,
// Sl}.
const CoherenceCellChange peer_nack_inject_cells[] = {
    // "peer_nack_inject" on
    {COH_L2_SNOOP, BREQ_PREF_INJECT, S, {REJECT, S}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Sl, {REJECT, Sl}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Me, {REJECT, Me}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, S, {REJECT, S}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Sl, {REJECT, Sl}},
};
// clang-format on

} // namespace

// Expands to two initializers, the array and its element count, so it fills two neighbouring
// members: COUNTED(attribs) gives attribs, 9. Use it on a real array and never on a pointer, for
// which sizeof would yield a wrong count without an error.
#define COUNTED(array) array, sizeof(array) / sizeof((array)[0])

// The initializers go by position, and pairs such as l2_snoop and l3_snoop have the same type, so
// swapping them would still compile. After g_table, the null pointer, 0 and false mean that this
// generation has no list of P table changes, and the four null pointers after castout that it has
// no L3 read tables; code that uses them must test for null. Each settings entry holds three
// pointer and count pairs: cells, requester states and L3 reads. A setting with three empty pairs
// changes nothing here.
const CoherenceGeneration akraCoherenceGeneration = {
    "AKRP",
    states,
    responses,
    16,
    16,
    COUNTED(attribs),
    l2_snoop,
    l3_snoop,
    l2_inject,
    l3_inject,
    g_table,
    nullptr,
    0,
    false,
    castout,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    {
        /* instant_wr_inv      */ {COUNTED(instant_wr_inv_cells), nullptr, 0, nullptr, 0},
        /* inject_go_T         */ {COUNTED(inject_go_T_cells), nullptr, 0, nullptr, 0},
        /* SL_do_early_data    */ {nullptr, 0, COUNTED(SL_do_early_data_states), nullptr, 0},
        /* l3_vc_rwitm_s_miss  */ {nullptr, 0, nullptr, 0, nullptr, 0},
        /* rwnitc_intervention */ {COUNTED(rwnitc_intervention_cells), nullptr, 0, nullptr, 0},
        /* source_for_inject   */ {COUNTED(source_for_inject_cells), nullptr, 0, nullptr, 0},
        /* peer_nack_inject    */ {COUNTED(peer_nack_inject_cells), nullptr, 0, nullptr, 0},
        /* double_pump         */ {nullptr, 0, nullptr, 0, nullptr, 0},
        /* read_go_T           */ {nullptr, 0, nullptr, 0, nullptr, 0},
    },
};
