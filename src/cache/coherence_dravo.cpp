// The constant tables of the "Dravo" coherence protocol with the default settings, and the cells that
// each setting changes. Cache_coherence_protocol_fix copies them into the working tables.
#include "cache/coherence_tables.h"
#include "fabric/bus_requests.h"

namespace
{

using namespace coherence_states;

// This generation's holder responses.
enum : int16_t {
    // The numbers are fixed by more than this enum. The responses table below repeats them as
    // literals, and g_table has one row per response in this same order, with L2_Ig at row 5. A
    // change list finds its row by subtracting COH_CRESP_FIRST from the response. A response that
    // is added, removed or moved therefore needs the same change in the name table, in attribs and
    // in the rows of g_table.
    L2_Ig = 11,
    L3_Ig = 12,
    // The G table treats this like L2_Ig and gives Sl for READ and READA, but p_changes turns both
    // cells into S for the P table. An L2 also answers CLEAN with it from Tn, T, M, Me and Mu, so
    // it does not prove that the holder was in S before the request.
    L2_S = 13,
    L3_S = 14,
    L2_T = 15,
    // An L3 gives this answer for Tn as well as T when the request is RWITM, DCLAIM or DCLAIMZ, so
    // those requests do not show which of the two states the line had. An L2 does keep them apart,
    // with L2_Tn and L2_T.
    L3_T = 16,
    L2_Tn = 17,
    L3_Tn = 18,
    L2_Te = 19,
    // As with L3_T, the L3 rows for RWITM, DCLAIM and DCLAIMZ give this for both TE and Te, while
    // READ and READA still answer L3_Ten for TE.
    L3_Te = 20,
    // This is the answer of a line in state TE, while a line in Te answers L2_Te. The two state
    // names differ only in the case of one letter, so check the column when editing a cell.
    L2_Ten = 21,
    L3_Ten = 22,
    // From here on the L2 and L3 values no longer alternate: four L3 responses come first, then
    // the four L2 ones. The L2 twin of a response is thus not always one number lower; L3_Sl is 23
    // and L2_Sl is 27.
    L3_Sl = 23,
    // In g_table the M, Me and Mu responses of both levels are the ones that leave a DCLAIM
    // requester in I. DCLAIMZ and RWITM still end in M with the same responses.
    L3_M = 24,
    L3_Me = 25,
    L3_Mu = 26,
    L2_Sl = 27,
    L2_M = 28,
    L2_Me = 29,
    L2_Mu = 30,
};

const IDNamePair states[] = {
    {0, "I "}, {1, "In"}, {2, "Ig"}, {3, "S "},  {4, "Sl"},  {5, "TE"},    {6, "Te"},
    {7, "Tn"}, {8, "T "}, {9, "M "}, {10, "Me"}, {11, "Mu"}, {0, nullptr},
};

// The ids are written as literals and must match the enum above, because the compiler does not
// check one against the other. Only this generation's own responses are listed; shared ones such
// as R_NULL, REJECT or RTY_RWITM have no entry here. As in states, the entry with the null name
// ends the list.
const IDNamePair responses[] = {
    {11, "L2_Ig"}, {12, "L3_Ig"}, {13, "L2_S"},  {14, "L3_S"},   {15, "L2_T"},   {16, "L3_T"},  {17, "L2_Tn"},
    {18, "L3_Tn"}, {19, "L2_Te"}, {20, "L3_Te"}, {21, "L2_Ten"}, {22, "L3_Ten"}, {23, "L3_Sl"}, {24, "L3_M"},
    {25, "L3_Me"}, {26, "L3_Mu"}, {27, "L2_Sl"}, {28, "L2_M"},   {29, "L2_Me"},  {30, "L2_Mu"}, {0, nullptr},
};

// Attributes with the default settings and with "SL_do_early_data" on.
const CoherenceAttrib attribs[] = {
    {L2_Ig, 0x01, 0x01},  {L3_Ig, 0x01, 0x01},  {L2_S, 0x01, 0x01},  {L3_S, 0x01, 0x01},  {L2_T, 0x1A, 0x0A},
    {L3_T, 0x1A, 0x0A},   {L2_Tn, 0x1A, 0x0A},  {L3_Tn, 0x1A, 0x0A}, {L2_Te, 0x18, 0x08}, {L3_Te, 0x18, 0x08},
    {L2_Ten, 0x18, 0x08}, {L3_Ten, 0x18, 0x08}, {L3_Sl, 0x00, 0x10}, {L3_M, 0x1E, 0x1E},  {L3_Me, 0x1C, 0x1C},
    {L3_Mu, 0x1E, 0x1E},  {L2_Sl, 0x00, 0x10},  {L2_M, 0x1E, 0x1E},  {L2_Me, 0x1C, 0x1C}, {L2_Mu, 0x1E, 0x1E},
};

// clang-format off
// L2 snoop table: bus request x snooper's line state.
const CoherenceCell l2_snoop[COH_SNOOP_ROWS][CSTATE_COUNT] = {
    // I | In | Ig | S | Sl | TE | Te | Tn | T | M | Me | Mu
    /* READ        */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {L2_S, S}, {L2_Sl, S}, {L2_Ten, Te}, {L2_Te, Te}, {L2_Tn, T}, {L2_T, T}, {L2_M, T}, {L2_Me, Te}, {L2_Mu, T}},
    /* READA       */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {L2_S, S}, {L2_Sl, S}, {L2_Ten, Te}, {L2_Te, Te}, {L2_Tn, T}, {L2_T, T}, {L2_M, I}, {L2_Me, Te}, {L2_Mu, T}},
    /* READP       */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {RTY_RWITM, S}, {RTY_RWITM, Sl}, {RTY_RWITM, TE}, {RTY_RWITM, Te}, {RTY_RWITM, Tn}, {RTY_RWITM, T}, {RTY_RWITM, M}, {RTY_RWITM, Me}, {RTY_RWITM, Mu}},
    /* RWITM       */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {R_NULL, I}, {R_NULL, I}, {L2_Ten, I}, {L2_Te, I}, {L2_Tn, I}, {L2_T, I}, {L2_M, I}, {L2_Me, I}, {L2_Mu, I}},
    /* DCLAIM      */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {R_NULL, I}, {R_NULL, I}, {L2_Ten, I}, {L2_Te, I}, {L2_Tn, I}, {L2_T, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* DCLAIMZ     */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {R_NULL, I}, {R_NULL, I}, {L2_Ten, I}, {L2_Te, I}, {L2_Tn, I}, {L2_T, I}, {L2_M, I}, {L2_Me, I}, {L2_Mu, I}},
    /* RWNITC      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, S}, {R_NULL, S}, {R_NULL, S}, {RTY_OTHER, S, COH_PUSH}, {RTY_OTHER, S, COH_PUSH}, {R_NULL, S}, {RTY_OTHER, S, COH_PUSH}},
    /* PREF_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, S}, {R_NULL, TE}, {R_NULL, Te}, {REJECT, Tn}, {REJECT, T}, {REJECT, M}, {R_NULL, Te}, {REJECT, Mu}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_KILL     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_CLEAN    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* CASTOUT     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* WR_FLUSH    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* NMP_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, Ig}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* AMO_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, Ig}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* CLEAN       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, Ig}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, S}, {R_NULL, S}, {L2_S, S, COH_PUSH}, {L2_S, S, COH_PUSH}, {L2_S, Sl, COH_PUSH}, {L2_S, Sl}, {L2_S, Sl, COH_PUSH}},
    /* FLUSH       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* KILL        */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, Ig}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
};

// L3 snoop table.
const CoherenceCell l3_snoop[COH_SNOOP_ROWS][CSTATE_COUNT] = {
    // I | In | Ig | S | Sl | TE | Te | Tn | T | M | Me | Mu
    /* READ        */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {L3_S, S}, {L3_Sl, S}, {L3_Ten, Te}, {L3_Te, Te}, {L3_Tn, T}, {L3_T, T}, {L3_M, T}, {L3_Me, Te}, {L3_Mu, T}},
    /* READA       */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {L3_S, S}, {L3_Sl, S}, {L3_Ten, Te}, {L3_Te, Te}, {L3_Tn, T}, {L3_T, T}, {L3_M, I}, {L3_Me, Te}, {L3_Mu, T}},
    /* READP       */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {RTY_RWITM, S}, {RTY_RWITM, Sl}, {RTY_RWITM, TE}, {RTY_RWITM, Te}, {RTY_RWITM, Tn}, {RTY_RWITM, T}, {RTY_RWITM, M}, {RTY_RWITM, Me}, {RTY_RWITM, Mu}},
    /* RWITM       */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {R_NULL, I}, {R_NULL, I}, {L3_Te, I}, {L3_Te, I}, {L3_T, I}, {L3_T, I}, {L3_M, I}, {L3_Me, I}, {L3_Mu, I}},
    /* DCLAIM      */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {R_NULL, I}, {R_NULL, I}, {L3_Te, I}, {L3_Te, I}, {L3_T, I}, {L3_T, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* DCLAIMZ     */ {{R_NULL, I}, {R_NULL, I}, {R_3, Ig}, {R_NULL, I}, {R_NULL, I}, {L3_Te, I}, {L3_Te, I}, {L3_T, I}, {L3_T, I}, {L3_M, I}, {L3_Me, I}, {L3_Mu, I}},
    /* RWNITC      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, S}, {R_NULL, S}, {R_NULL, S}, {RTY_OTHER, S, COH_PUSH}, {RTY_OTHER, S, COH_PUSH}, {R_NULL, S}, {RTY_OTHER, S, COH_PUSH}},
    /* PREF_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, S}, {R_NULL, TE}, {R_NULL, Te}, {REJECT, Tn}, {REJECT, T}, {REJECT, M}, {R_NULL, Te}, {REJECT, Mu}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_KILL     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_CLEAN    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* CASTOUT     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* WR_FLUSH    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* NMP_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, Ig}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* AMO_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, Ig}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* CLEAN       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, Ig}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, S}, {R_NULL, S}, {L3_S, S, COH_PUSH}, {L3_S, S, COH_PUSH}, {L3_S, Sl, COH_PUSH}, {L3_S, Sl}, {L3_S, Sl, COH_PUSH}},
    /* FLUSH       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* KILL        */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, Ig}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
};

// Inject tables: PREF_INJECT, then every other inject request; target's line state.
const CoherenceCell l2_inject[COH_INJECT_ROWS][CSTATE_COUNT] = {
    /* PREF_INJECT */ {{R_NULL, Sl, COH_TAKE}, {R_NULL, Sl, COH_TAKE}, {REJECT, Ig, COH_TAKE}, {REJECT, S}, {REJECT, Sl}, {REJECT, TE}, {REJECT, Te}, {REJECT, Tn}, {REJECT, T}, {REJECT, M}, {REJECT, Me}, {REJECT, Mu}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}},
};
const CoherenceCell l3_inject[COH_INJECT_ROWS][CSTATE_COUNT] = {
    /* PREF_INJECT */ {{R_NULL, Sl, COH_TAKE}, {R_NULL, Sl, COH_TAKE}, {R_NULL, Sl, COH_TAKE}, {REJECT, S}, {REJECT, Sl}, {REJECT, TE}, {REJECT, Te}, {REJECT, Tn}, {REJECT, T}, {REJECT, M}, {REJECT, Me}, {REJECT, Mu}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}},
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
    /* L2_Ig   */ {Sl, Sl, I, M, M, M},
    /* L3_Ig   */ {Sl, Sl, I, M, M, M},
    /* L2_S    */ {Sl, Sl, I, M, M, M},
    /* L3_S    */ {Sl, Sl, I, M, M, M},
    /* L2_T    */ {Sl, Sl, I, M, M, M},
    /* L3_T    */ {Sl, Sl, I, M, M, M},
    /* L2_Tn   */ {Sl, Sl, I, M, M, M},
    /* L3_Tn   */ {Sl, Sl, I, M, M, M},
    /* L2_Te   */ {Sl, Sl, I, M, M, M},
    /* L3_Te   */ {Sl, Sl, I, M, M, M},
    /* L2_Ten  */ {Sl, Sl, I, M, M, M},
    /* L3_Ten  */ {Sl, Sl, I, M, M, M},
    /* L3_Sl   */ {Sl, Sl, I, M, M, M},
    /* L3_M    */ {Sl, Mu, I, M, I, M},
    /* L3_Me   */ {Sl, Sl, I, M, I, M},
    /* L3_Mu   */ {Sl, Sl, I, M, I, M},
    /* L2_Sl   */ {Sl, Sl, I, M, M, M},
    /* L2_M    */ {Sl, Mu, I, M, I, M},
    /* L2_Me   */ {Sl, Sl, I, M, I, M},
    /* L2_Mu   */ {Sl, Sl, I, M, I, M},
    /* INVALID */ {I, I, I, I, I, I},
};

// The P table is the G table except these cells.
const CoherenceStateChange p_changes[] = {
    {BREQ_READ, L2_S - COH_CRESP_FIRST, S},
    {BREQ_READ, L3_S - COH_CRESP_FIRST, S},
    {BREQ_READA, L2_S - COH_CRESP_FIRST, S},
    {BREQ_READA, L3_S - COH_CRESP_FIRST, S},
};

// Castout table: state in the L2 that casts the line out x state in the L3.
const CoherenceCell castout[CSTATE_COUNT][CSTATE_COUNT] = {
    // I | In | Ig | S | Sl | TE | Te | Tn | T | M | Me | Mu
    /* I  */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* In */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* Ig */ {{R_NULL, Ig, COH_TAKE}, {R_NULL, Ig, COH_TAKE}, {R_NULL, Ig, COH_TAKE}, {REJECT, S}, {REJECT, Sl}, {R_NULL, Te, COH_TAKE}, {R_NULL, Te, COH_TAKE}, {R_NULL, T, COH_TAKE}, {R_NULL, T, COH_TAKE}, {R_NULL, M, COH_TAKE}, {R_NULL, Me, COH_TAKE}, {R_NULL, Mu, COH_TAKE}},
    /* S  */ {{L3ACK, S, COH_TAKE}, {L3ACK, S, COH_TAKE}, {REJECT, Ig}, {R_NULL, S, COH_TAKE}, {R_NULL, Sl, COH_TAKE}, {R_NULL, TE, COH_TAKE}, {R_NULL, Te, COH_TAKE}, {R_NULL, Tn, COH_TAKE}, {R_NULL, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* Sl */ {{L3ACK, Sl, COH_TAKE}, {L3ACK, Sl, COH_TAKE}, {REJECT, Ig}, {R_NULL, Sl, COH_TAKE}, {R_NULL, Sl, COH_TAKE}, {R_NULL, TE, COH_TAKE}, {R_NULL, Te, COH_TAKE}, {R_NULL, Tn, COH_TAKE}, {R_NULL, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* TE */ {{L3ACK, TE, COH_TAKE}, {L3ACK, TE, COH_TAKE}, {REJECT, Ig}, {R_NULL, TE, COH_TAKE}, {R_NULL, TE, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* Te */ {{L3ACK, Te, COH_TAKE}, {L3ACK, Te, COH_TAKE}, {REJECT, Ig}, {R_NULL, Te, COH_TAKE}, {R_NULL, Te, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    // A dirty Tn line taken into a slot without data stays Tn (In like I), so that it is not lost.
    /* Tn */ {{L3ACK, Tn, COH_TAKE}, {L3ACK, Tn, COH_TAKE}, {REJECT, Ig}, {R_NULL, Tn, COH_TAKE}, {R_NULL, Tn, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* T  */ {{L3ACK, T, COH_TAKE}, {L3ACK, T, COH_TAKE}, {REJECT, Ig}, {R_NULL, T, COH_TAKE}, {R_NULL, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* M  */ {{L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* Me */ {{L3ACK, Me, COH_TAKE}, {L3ACK, Me, COH_TAKE}, {L3ACK, Me, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* Mu */ {{L3ACK, Mu, COH_TAKE}, {L3ACK, Mu, COH_TAKE}, {L3ACK, Mu, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
};

// L3 read action table: read kind x L3 state -> {state to the L2, L3 state, replacement bits}.
const L3ReadCell l3_action[COH_L3READ_KINDS][CSTATE_COUNT] = {
    /* 0       */ {{I, I, 5}, {In, I, 5}, {Ig, I, 5}, {S, I, 5}, {Sl, I, 5}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 1       */ {{I, I, 5}, {In, I, 5}, {Ig, I, 5}, {S, I, 5}, {Sl, I, 5}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 2       */ {{I, I, 5}, {In, I, 5}, {Ig, I, 5}, {S, I, 5}, {Sl, I, 5}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 3       */ {{I, I, 5}, {In, I, 5}, {Ig, I, 5}, {S, I, 5}, {Sl, I, 5}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 4       */ {{I, I, 5}, {In, I, 5}, {Ig, I, 5}, {S, I, 5}, {Sl, I, 5}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 5       */ {{I, I, 5}, {In, I, 5}, {Ig, I, 5}, {S, I, 5}, {Sl, I, 5}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 6       */ {{I, I, 5}, {In, I, 5}, {Ig, I, 5}, {S, I, 5}, {Sl, I, 5}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
};

// L3 read state table: bus request x L3 state.
const L3ReadCell l3_state[COH_L3READ_ROWS][CSTATE_COUNT] = {
    /* READ    */ {{I, I}, {In, I}, {Ig, I}, {S, I}, {Sl, I}, {TE, I}, {Te, I}, {Tn, I}, {T, I}, {M, I}, {Me, I}, {Mu, I}},
    /* READA   */ {{I, I}, {In, I}, {Ig, I}, {S, I}, {Sl, I}, {TE, I}, {Te, I}, {Tn, I}, {T, I}, {M, I}, {Me, I}, {Mu, I}},
    /* READP   */ {{I, I}, {In, In}, {Ig, Ig}, {S, I, 5}, {Sl, I, 5}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* RWITM   */ {{I, I}, {In, I}, {Ig, I}, {S, I}, {Sl, I}, {TE, I}, {Te, I}, {Tn, I}, {T, I}, {M, I}, {Me, I}, {Mu, I}},
    /* DCLAIM  */ {{I, I}, {In, I}, {Ig, I}, {S, I}, {Sl, I}, {TE, I}, {Te, I}, {Tn, I}, {T, I}, {M, I}, {Me, I}, {Mu, I}},
    /* DCLAIMZ */ {{I, I}, {In, I}, {Ig, I}, {S, I}, {Sl, I}, {TE, I}, {Te, I}, {Tn, I}, {T, I}, {M, I}, {Me, I}, {Mu, I}},
};

// The L3 read action table with "l3_vc_keep_S" on.
const L3ReadCell l3_action_keep[COH_L3READ_KINDS][CSTATE_COUNT] = {
    /* 0       */ {{I, I}, {In, In}, {Ig, Ig}, {S, S, 6}, {Sl, S, 6}, {TE, S, 6}, {Te, S, 6}, {Tn, S, 6}, {T, S, 6}, {Mu, I, 5}, {TE, Sl, 6}, {Tn, Sl, 6}},
    /* 1       */ {{I, I}, {In, In}, {Ig, Ig}, {S, S, 6}, {Sl, S, 6}, {TE, S, 6}, {Te, S, 6}, {Tn, S, 6}, {T, S, 6}, {Tn, Sl, 6}, {TE, Sl, 6}, {Tn, Sl, 6}},
    /* 2       */ {{I, I}, {In, In}, {Ig, Ig}, {S, S, 6}, {Sl, S, 6}, {TE, S, 6}, {Te, S, 6}, {Tn, S, 6}, {T, S, 6}, {Tn, S, 1}, {TE, S, 1}, {Tn, S, 1}},
    /* 3       */ {{I, I}, {In, In}, {Ig, Ig}, {S, S, 6}, {Sl, S, 6}, {TE, S, 6}, {Te, S, 6}, {Tn, S, 6}, {T, S, 6}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 4       */ {{I, I}, {In, In}, {Ig, Ig}, {S, S, 6}, {Sl, S, 6}, {TE, S, 6}, {Te, S, 6}, {Tn, S, 6}, {T, S, 6}, {M, I, 1}, {Me, I, 1}, {Mu, I, 1}},
    /* 5       */ {{I, I}, {In, In}, {Ig, Ig}, {S, I}, {Sl, I}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 6       */ {{I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}},
};

// The L3 read state table with "l3_vc_keep_S" on.
const L3ReadCell l3_state_keep[COH_L3READ_ROWS][CSTATE_COUNT] = {
    /* READ    */ {{I, I}, {In, In}, {Ig, Ig}, {S, S, 6}, {Sl, S, 6}, {TE, S, 6}, {Te, S, 6}, {Tn, S, 6}, {T, S, 6}, {M, I, 5}, {TE, Sl, 6}, {Tn, Sl, 6}},
    /* READA   */ {{I, I}, {In, In}, {Ig, Ig}, {S, S, 6}, {Sl, S, 6}, {TE, S, 6}, {Te, S, 6}, {Tn, S, 6}, {T, S, 6}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* READP   */ {{I, I}, {In, In}, {Ig, Ig}, {S, I, 5}, {Sl, I, 5}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* RWITM   */ {{I, I}, {In, In}, {Ig, Ig}, {S, I}, {Sl, I}, {TE, I, 5}, {Te, I, 5}, {Tn, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* DCLAIM  */ {{I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}},
    /* DCLAIMZ */ {{I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}, {I, I}},
};

// Cells that the settings change.
const CoherenceCellChange instant_wr_inv_cells[] = {
    // "instant_wr_inv" off
    {COH_L2_SNOOP, BREQ_RWITM, S, {L2_S, I}},
    {COH_L2_SNOOP, BREQ_RWITM, Sl, {L2_Sl, I}},
    {COH_L3_SNOOP, BREQ_RWITM, S, {L3_S, I}},
    {COH_L3_SNOOP, BREQ_RWITM, Sl, {L3_Sl, I}},
};
// These are exactly the cells of the second inject row that end in M by default, seven states at
// each level. Only the new state changes, from M to T: an L2 line in Te goes from {L2ACK, M,
// COH_TAKE} to {L2ACK, T, COH_TAKE}. Each entry holds a whole cell, so the response and COH_TAKE
// have to be repeated even though they stay the same. I, In, Ig, S and Sl keep their default, as
// does the PREF_INJECT row.
const CoherenceCellChange inject_go_T_cells[] = {
    // "inject_go_T" on
    {COH_L2_INJECT, COH_INJECT_OTHER, TE, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, Te, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, Tn, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, T, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, M, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, Me, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, Mu, {L2ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, TE, {L3ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, Te, {L3ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, Tn, {L3ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, T, {L3ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, M, {L3ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, Me, {L3ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, Mu, {L3ACK, T, COH_TAKE}},
};
const CoherenceStateChange SL_do_early_data_states[] = {
    // "SL_do_early_data" on
    {BREQ_READ, L2_T - COH_CRESP_FIRST, S},
    {BREQ_READ, L3_T - COH_CRESP_FIRST, S},
    {BREQ_READ, L2_Tn - COH_CRESP_FIRST, S},
    {BREQ_READ, L3_Tn - COH_CRESP_FIRST, S},
    {BREQ_READ, L2_Te - COH_CRESP_FIRST, S},
    {BREQ_READ, L3_Te - COH_CRESP_FIRST, S},
    {BREQ_READ, L2_Ten - COH_CRESP_FIRST, S},
    {BREQ_READ, L3_Ten - COH_CRESP_FIRST, S},
    {BREQ_READA, L2_T - COH_CRESP_FIRST, S},
    {BREQ_READA, L3_T - COH_CRESP_FIRST, S},
    {BREQ_READA, L2_Tn - COH_CRESP_FIRST, S},
    {BREQ_READA, L3_Tn - COH_CRESP_FIRST, S},
    {BREQ_READA, L2_Te - COH_CRESP_FIRST, S},
    {BREQ_READA, L3_Te - COH_CRESP_FIRST, S},
    {BREQ_READA, L2_Ten - COH_CRESP_FIRST, S},
    {BREQ_READA, L3_Ten - COH_CRESP_FIRST, S},
};
const L3ReadChange l3_vc_rwitm_s_miss_l3_reads[] = {
    // "l3_vc_rwitm_s_miss" on (the replacement bits stay those of the table it changes)
    {5, S, I, S},
    {5, Sl, I, Sl},
};
const CoherenceCellChange rwnitc_intervention_cells[] = {
    // "rwnitc_intervention" on
    {COH_L2_SNOOP, BREQ_RWNITC, Ig, {R_3, Ig}},
    {COH_L2_SNOOP, BREQ_RWNITC, S, {L2_S, S}},
    {COH_L2_SNOOP, BREQ_RWNITC, Sl, {L2_Sl, Sl}},
    {COH_L2_SNOOP, BREQ_RWNITC, TE, {L2_Ten, TE}},
    {COH_L2_SNOOP, BREQ_RWNITC, Te, {L2_Te, Te}},
    {COH_L2_SNOOP, BREQ_RWNITC, Tn, {L2_Tn, Tn}},
    {COH_L2_SNOOP, BREQ_RWNITC, T, {L2_T, T}},
    {COH_L2_SNOOP, BREQ_RWNITC, M, {L2_M, M}},
    {COH_L2_SNOOP, BREQ_RWNITC, Me, {L2_Me, Me}},
    {COH_L2_SNOOP, BREQ_RWNITC, Mu, {L2_Mu, Mu}},
    {COH_L3_SNOOP, BREQ_RWNITC, Ig, {R_3, Ig}},
    {COH_L3_SNOOP, BREQ_RWNITC, S, {L3_S, S}},
    {COH_L3_SNOOP, BREQ_RWNITC, Sl, {L3_Sl, Sl}},
    {COH_L3_SNOOP, BREQ_RWNITC, TE, {L3_Ten, TE}},
    {COH_L3_SNOOP, BREQ_RWNITC, Te, {L3_Te, Te}},
    {COH_L3_SNOOP, BREQ_RWNITC, Tn, {L3_Tn, Tn}},
    {COH_L3_SNOOP, BREQ_RWNITC, T, {L3_T, T}},
    {COH_L3_SNOOP, BREQ_RWNITC, M, {L3_M, M}},
    {COH_L3_SNOOP, BREQ_RWNITC, Me, {L3_Me, Me}},
    {COH_L3_SNOOP, BREQ_RWNITC, Mu, {L3_Mu, Mu}},
};
// With these cells a peer answers PREF_INJECT as it answers READ: every entry equals the READ cell
// of the same level and state. By default Tn, T, M and Mu reject the inject and keep their state;
// here M, for example, answers L2_M and goes to T. It does not follow READA, where an M holder
// would drop to I. S has no entry and so keeps R_NULL, although a READ would get L2_S from it.
const CoherenceCellChange source_for_inject_cells[] = {
    // "source_for_inject" on
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Sl, {L2_Sl, S}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, TE, {L2_Ten, Te}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Te, {L2_Te, Te}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Tn, {L2_Tn, T}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, T, {L2_T, T}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, M, {L2_M, T}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Me, {L2_Me, Te}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Mu, {L2_Mu, T}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Sl, {L3_Sl, S}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, TE, {L3_Ten, Te}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Te, {L3_Te, Te}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Tn, {L3_Tn, T}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, T, {L3_T, T}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, M, {L3_M, T}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Me, {L3_Me, Te}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Mu, {L3_Mu, T}},
};
// Tn, T, M and Mu already reject PREF_INJECT in the default snoop tables, so only the five other
// valid states are listed. The state is kept as well, which matters for Sl and Me, as the default
// moves them to S and Te. Sl, TE, Te and Me also appear in source_for_inject_cells. If both
// settings are on, the list written last decides those cells, while Tn, T, M and Mu keep what the
// other list gave them.
const CoherenceCellChange peer_nack_inject_cells[] = {
    // "peer_nack_inject" on
    {COH_L2_SNOOP, BREQ_PREF_INJECT, S, {REJECT, S}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Sl, {REJECT, Sl}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, TE, {REJECT, TE}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Te, {REJECT, Te}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Me, {REJECT, Me}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, S, {REJECT, S}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Sl, {REJECT, Sl}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, TE, {REJECT, TE}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Te, {REJECT, Te}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Me, {REJECT, Me}},
};
const CoherenceCellChange double_pump_cells[] = {
    // double pump
    {COH_L2_SNOOP, BREQ_READ, Sl, {L2_S, S}},
    {COH_L2_SNOOP, BREQ_READA, Sl, {L2_S, S}},
    {COH_L3_SNOOP, BREQ_READ, Sl, {L3_S, S}},
    {COH_L3_SNOOP, BREQ_READA, Sl, {L3_S, S}},
    {COH_L2_IN_DOMAIN, BREQ_READ, TE, {L2_Ten, TE}},
    {COH_L2_IN_DOMAIN, BREQ_READ, Te, {L2_Te, TE}},
    {COH_L2_IN_DOMAIN, BREQ_READ, Tn, {L2_Tn, Tn}},
    {COH_L2_IN_DOMAIN, BREQ_READ, T, {L2_T, Tn}},
    {COH_L2_IN_DOMAIN, BREQ_READ, M, {L2_M, Tn}},
    {COH_L2_IN_DOMAIN, BREQ_READ, Me, {L2_Me, TE}},
    {COH_L2_IN_DOMAIN, BREQ_READ, Mu, {L2_Mu, Tn}},
    {COH_L2_IN_DOMAIN, BREQ_READA, TE, {L2_Ten, TE}},
    {COH_L2_IN_DOMAIN, BREQ_READA, Te, {L2_Te, TE}},
    {COH_L2_IN_DOMAIN, BREQ_READA, Tn, {L2_Tn, Tn}},
    {COH_L2_IN_DOMAIN, BREQ_READA, T, {L2_T, Tn}},
    {COH_L2_IN_DOMAIN, BREQ_READA, Me, {L2_Me, TE}},
    {COH_L2_IN_DOMAIN, BREQ_READA, Mu, {L2_Mu, Tn}},
    {COH_L2_IN_DOMAIN, BREQ_RWITM, Ig, {R_3, I}},
    {COH_L2_IN_DOMAIN, BREQ_DCLAIM, Ig, {R_3, I}},
    {COH_L2_IN_DOMAIN, BREQ_DCLAIMZ, Ig, {R_3, I}},
    {COH_L2_IN_DOMAIN, BREQ_KILL, Ig, {R_NULL, I}},
    {COH_L3_IN_DOMAIN, BREQ_READ, TE, {L3_Ten, TE}},
    {COH_L3_IN_DOMAIN, BREQ_READ, Te, {L3_Te, TE}},
    {COH_L3_IN_DOMAIN, BREQ_READ, Tn, {L3_Tn, Tn}},
    {COH_L3_IN_DOMAIN, BREQ_READ, T, {L3_T, Tn}},
    {COH_L3_IN_DOMAIN, BREQ_READ, M, {L3_M, Tn}},
    {COH_L3_IN_DOMAIN, BREQ_READ, Me, {L3_Me, TE}},
    {COH_L3_IN_DOMAIN, BREQ_READ, Mu, {L3_Mu, Tn}},
    {COH_L3_IN_DOMAIN, BREQ_READA, TE, {L3_Ten, TE}},
    {COH_L3_IN_DOMAIN, BREQ_READA, Te, {L3_Te, TE}},
    {COH_L3_IN_DOMAIN, BREQ_READA, Tn, {L3_Tn, Tn}},
    {COH_L3_IN_DOMAIN, BREQ_READA, T, {L3_T, Tn}},
    {COH_L3_IN_DOMAIN, BREQ_READA, Me, {L3_Me, TE}},
    {COH_L3_IN_DOMAIN, BREQ_READA, Mu, {L3_Mu, Tn}},
    {COH_L3_IN_DOMAIN, BREQ_RWITM, Ig, {R_3, I}},
    {COH_L3_IN_DOMAIN, BREQ_DCLAIM, Ig, {R_3, I}},
    {COH_L3_IN_DOMAIN, BREQ_DCLAIMZ, Ig, {R_3, I}},
    {COH_L3_IN_DOMAIN, BREQ_KILL, Ig, {R_NULL, I}},
};
// Despite the setting's name, the requester ends in Te, not T. The entry replaces the Sl that
// g_table gives for a READ answered by LPC_ACK. READA and READP already end in Me for that
// response and are left alone, as are the requests that end in M.
const CoherenceStateChange read_go_T_states[] = {
    // "read_go_T" on
    {BREQ_READ, LPC_ACK - COH_CRESP_FIRST, Te},
};
// clang-format on

} // namespace

// This expands to two initialisers, the array and its number of elements, so it fills a pointer
// and the count that follows it, and a list can grow without a count to update. The argument must
// be a real array: with a pointer, sizeof would give the pointer's size and the count would be
// wrong. Do not put parentheses around the expansion, as the comma would become an operator and
// only the count would remain.
#define COUNTED(array) array, sizeof(array) / sizeof((array)[0])

// The initialisers are matched by position, so exchanging two tables of the same type, such as
// l2_snoop and l3_snoop, compiles without complaint. Each setting has three pointer and count
// pairs: snoop or inject cells, requester states and L3 reads. A kind that the setting does not
// change is nullptr with 0. The instant_wr_inv list describes the setting being off, while the
// lists of the other named settings describe it being on. The tables have static storage, so
// pointers to them stay valid for the whole run.
const CoherenceGeneration dravoCoherenceGeneration = {
    "Dravo",
    states,
    responses,
    27,
    23,
    COUNTED(attribs),
    l2_snoop,
    l3_snoop,
    l2_inject,
    l3_inject,
    g_table,
    COUNTED(p_changes),
    true,
    castout,
    l3_action,
    l3_state,
    l3_action_keep,
    l3_state_keep,
    {
        /* instant_wr_inv      */ {COUNTED(instant_wr_inv_cells), nullptr, 0, nullptr, 0},
        /* inject_go_T         */ {COUNTED(inject_go_T_cells), nullptr, 0, nullptr, 0},
        /* SL_do_early_data    */ {nullptr, 0, COUNTED(SL_do_early_data_states), nullptr, 0},
        /* l3_vc_rwitm_s_miss  */ {nullptr, 0, nullptr, 0, COUNTED(l3_vc_rwitm_s_miss_l3_reads)},
        /* rwnitc_intervention */ {COUNTED(rwnitc_intervention_cells), nullptr, 0, nullptr, 0},
        /* source_for_inject   */ {COUNTED(source_for_inject_cells), nullptr, 0, nullptr, 0},
        /* peer_nack_inject    */ {COUNTED(peer_nack_inject_cells), nullptr, 0, nullptr, 0},
        /* double_pump         */ {COUNTED(double_pump_cells), nullptr, 0, nullptr, 0},
        /* read_go_T           */ {nullptr, 0, COUNTED(read_go_T_states), nullptr, 0},
    },
};
