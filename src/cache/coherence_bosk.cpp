// The constant tables of the "BOSK" coherence protocol with the default settings, and the cells that
// each setting changes. Cache_coherence_protocol_fix copies them into the working tables.
#include "cache/coherence_tables.h"
#include "fabric/bus_requests.h"

namespace
{

using namespace coherence_states;

// This generation's holder responses.
enum : int16_t {
    // An S line in the L2 answers READ and READA with this and stays S. The requester ends in Sl
    // by the G table but in S by the P table, as p_changes lists this response. CLEAN uses it too,
    // with COH_PUSH: a T line drops to S, an M or Mu line to Sl.
    L2_S = 11,
    // The L3 mirrors the L2 for S lines, on CLEAN as well: T, M and Mu lines in the L3 answer L3_S
    // with COH_PUSH. This is the second response whose READ and READA cells differ between the G
    // and the P table.
    L3_S = 12,
    L3_T = 13,
    L3_Te = 14,
    L2_T = 15,
    // On RWNITC a Te line falls to S and answers R_NULL, while a T line must answer RTY_OTHER and
    // push first. On DCLAIM both T and Te answer with their own response, whereas M, Me and Mu
    // lines answer R_NULL.
    L2_Te = 16,
    L3_Sl = 17,
    L3_M = 18,
    // An Me line answers with this once and then becomes Te on READ or READA, so the next reader
    // is answered L3_Te. The requester gets Sl both times by default. Me and Te stay a pair in
    // this way, as neither is pushed on CLEAN or FLUSH.
    L3_Me = 19,
    // READ and READA turn a Mu line into T, not Te, and give the requester Sl. On WR_CLEAN and
    // CASTOUT, Mu is the one L3 state that answers, with RTY_RWITM; the others give R_NULL and go
    // to I.
    L3_Mu = 20,
    // Works as L3_Sl does, from the L2. Both have an attribute that gains bit 0x10 when
    // SL_do_early_data is on (0x00 becomes 0x10), while the T and Te responses lose the same bit
    // (0x1A becomes 0x0A).
    L2_Sl = 21,
    L2_M = 22,
    L2_Me = 23,
    // The last holder response, at g_table row 18. The rows after it, from the one labelled 25 up
    // to 30, are filled with I, so a new response needs its own row there as well as an entry in
    // attribs and in responses.
    L2_Mu = 24,
};

const IDNamePair states[] = {
    {0, "I "}, {3, "S "}, {4, "Sl"}, {8, "T "}, {6, "Te"}, {9, "M "}, {10, "Me"}, {11, "Mu"}, {0, nullptr},
};

// Repeats the enum numbers as literals, so renumbering a response means changing both places. The
// entries run from 11 to 24 without a gap, and the null name marks the end.
const IDNamePair responses[] = {
    {11, "L2_S"},  {12, "L3_S"},  {13, "L3_T"},  {14, "L3_Te"}, {15, "L2_T"},
    {16, "L2_Te"}, {17, "L3_Sl"}, {18, "L3_M"},  {19, "L3_Me"}, {20, "L3_Mu"},
    {21, "L2_Sl"}, {22, "L2_M"},  {23, "L2_Me"}, {24, "L2_Mu"}, {0, nullptr},
};

// Attributes with the default settings and with "SL_do_early_data" on.
const CoherenceAttrib attribs[] = {
    {L2_S, 0x01, 0x01},  {L3_S, 0x01, 0x01},  {L3_T, 0x1A, 0x0A},  {L3_Te, 0x18, 0x08}, {L2_T, 0x1A, 0x0A},
    {L2_Te, 0x18, 0x08}, {L3_Sl, 0x00, 0x10}, {L3_M, 0x1E, 0x1E},  {L3_Me, 0x1C, 0x1C}, {L3_Mu, 0x1E, 0x1E},
    {L2_Sl, 0x00, 0x10}, {L2_M, 0x1E, 0x1E},  {L2_Me, 0x1C, 0x1C}, {L2_Mu, 0x1E, 0x1E},
};

// clang-format off
// L2 snoop table: bus request x snooper's line state.
const CoherenceCell l2_snoop[COH_SNOOP_ROWS][CSTATE_COUNT] = {
    // I | #1 | #2 | S | Sl | #5 | Te | #7 | T | M | Me | Mu
    /* READ        */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_S, S}, {L2_Sl, S}, {R_NULL, I}, {L2_Te, Te}, {R_NULL, I}, {L2_T, T}, {L2_M, T}, {L2_Me, Te}, {L2_Mu, T}},
    /* READA       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_S, S}, {L2_Sl, S}, {R_NULL, I}, {L2_Te, Te}, {R_NULL, I}, {L2_T, T}, {L2_M, I}, {L2_Me, Te}, {L2_Mu, T}},
    /* READP       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, S}, {RTY_RWITM, Sl}, {R_NULL, I}, {RTY_RWITM, Te}, {R_NULL, I}, {RTY_RWITM, T}, {RTY_RWITM, M}, {RTY_RWITM, Me}, {RTY_RWITM, Mu}},
    /* RWITM       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_Te, I}, {R_NULL, I}, {L2_T, I}, {L2_M, I}, {L2_Me, I}, {L2_Mu, I}},
    /* DCLAIM      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_Te, I}, {R_NULL, I}, {L2_T, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* DCLAIMZ     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2_Te, I}, {R_NULL, I}, {L2_T, I}, {L2_M, I}, {L2_Me, I}, {L2_Mu, I}},
    /* RWNITC      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, I}, {R_NULL, S}, {R_NULL, I}, {RTY_OTHER, S, COH_PUSH}, {RTY_OTHER, S, COH_PUSH}, {R_NULL, S}, {RTY_OTHER, S, COH_PUSH}},
    /* PREF_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, S}, {R_NULL, I}, {R_NULL, Te}, {R_NULL, I}, {REJECT, T}, {REJECT, M}, {R_NULL, Te}, {REJECT, Mu}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_KILL     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_CLEAN    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* CASTOUT     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* WR_FLUSH    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* NMP_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* AMO_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* CLEAN       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, I}, {R_NULL, S}, {R_NULL, I}, {L2_S, S, COH_PUSH}, {L2_S, Sl, COH_PUSH}, {R_NULL, Sl}, {L2_S, Sl, COH_PUSH}},
    /* FLUSH       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* KILL        */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
};

// L3 snoop table.
const CoherenceCell l3_snoop[COH_SNOOP_ROWS][CSTATE_COUNT] = {
    // I | #1 | #2 | S | Sl | #5 | Te | #7 | T | M | Me | Mu
    /* READ        */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_S, S}, {L3_Sl, S}, {R_NULL, I}, {L3_Te, Te}, {R_NULL, I}, {L3_T, T}, {L3_M, T}, {L3_Me, Te}, {L3_Mu, T}},
    /* READA       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_S, S}, {L3_Sl, S}, {R_NULL, I}, {L3_Te, Te}, {R_NULL, I}, {L3_T, T}, {L3_M, I}, {L3_Me, Te}, {L3_Mu, T}},
    /* READP       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, S}, {RTY_RWITM, Sl}, {R_NULL, I}, {RTY_RWITM, Te}, {R_NULL, I}, {RTY_RWITM, T}, {RTY_RWITM, M}, {RTY_RWITM, Me}, {RTY_RWITM, Mu}},
    /* RWITM       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_Te, I}, {R_NULL, I}, {L3_T, I}, {L3_M, I}, {L3_Me, I}, {L3_Mu, I}},
    /* DCLAIM      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_Te, I}, {R_NULL, I}, {L3_T, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* DCLAIMZ     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3_Te, I}, {R_NULL, I}, {L3_T, I}, {L3_M, I}, {L3_Me, I}, {L3_Mu, I}},
    /* RWNITC      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, I}, {R_NULL, S}, {R_NULL, I}, {RTY_OTHER, S, COH_PUSH}, {RTY_OTHER, S, COH_PUSH}, {R_NULL, S}, {RTY_OTHER, S, COH_PUSH}},
    /* PREF_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, S}, {R_NULL, I}, {R_NULL, Te}, {R_NULL, I}, {REJECT, T}, {REJECT, M}, {R_NULL, Te}, {REJECT, Mu}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_KILL     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* WR_CLEAN    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* CASTOUT     */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* WR_FLUSH    */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* NMP_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* AMO_OP      */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* CLEAN       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S}, {R_NULL, Sl}, {R_NULL, I}, {R_NULL, S}, {R_NULL, I}, {L3_S, S, COH_PUSH}, {L3_S, Sl, COH_PUSH}, {R_NULL, Sl}, {L3_S, Sl, COH_PUSH}},
    /* FLUSH       */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}, {RTY_OTHER, I, COH_PUSH}, {R_NULL, I}, {RTY_OTHER, I, COH_PUSH}},
    /* KILL        */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
};

// Inject tables: PREF_INJECT, then every other inject request; target's line state.
const CoherenceCell l2_inject[COH_INJECT_ROWS][CSTATE_COUNT] = {
    /* PREF_INJECT */ {{R_NULL, Sl, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {REJECT, S}, {REJECT, Sl}, {R_NULL, I}, {REJECT, Te}, {R_NULL, I}, {REJECT, T}, {REJECT, M}, {REJECT, Me}, {REJECT, Mu}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L2ACK, M, COH_TAKE}, {R_NULL, I}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}, {L2ACK, M, COH_TAKE}},
};
// Matches l2_inject cell by cell, except that the accepting cells answer L3ACK in place of L2ACK.
// An empty entry takes a PREF_INJECT line as Sl, and a cache that already has the line in a named
// state rejects it. For the other injects the rule turns round: a target in Te, T, M, Me or Mu
// accepts and stores M, and one in I, S or Sl answers R_NULL and ends in I.
const CoherenceCell l3_inject[COH_INJECT_ROWS][CSTATE_COUNT] = {
    /* PREF_INJECT */ {{R_NULL, Sl, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {REJECT, S}, {REJECT, Sl}, {R_NULL, I}, {REJECT, Te}, {R_NULL, I}, {REJECT, T}, {REJECT, M}, {REJECT, Me}, {REJECT, Mu}},
    /* KILL_INJECT */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {L3ACK, M, COH_TAKE}, {R_NULL, I}, {L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}, {L3ACK, M, COH_TAKE}},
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
    /* L2_S    */ {Sl, Sl, Sl, M, M, M},
    /* L3_S    */ {Sl, Sl, Sl, M, M, M},
    /* L3_T    */ {Sl, Sl, Sl, M, M, M},
    /* L3_Te   */ {Sl, Sl, Sl, M, M, M},
    /* L2_T    */ {Sl, Sl, Sl, M, M, M},
    /* L2_Te   */ {Sl, Sl, Sl, M, M, M},
    /* L3_Sl   */ {Sl, Sl, Sl, M, M, M},
    /* L3_M    */ {Sl, Mu, Mu, M, I, M},
    /* L3_Me   */ {Sl, Sl, Sl, M, I, M},
    /* L3_Mu   */ {Sl, Sl, Sl, M, I, M},
    /* L2_Sl   */ {Sl, Sl, Sl, M, M, M},
    /* L2_M    */ {Sl, Mu, Mu, M, I, M},
    /* L2_Me   */ {Sl, Sl, Sl, M, I, M},
    /* L2_Mu   */ {Sl, Sl, Sl, M, I, M},
    /* 25      */ {I, I, I, I, I, I},
    /* 26      */ {I, I, I, I, I, I},
    /* 27      */ {I, I, I, I, I, I},
    /* 28      */ {I, I, I, I, I, I},
    /* 29      */ {I, I, I, I, I, I},
    /* 30      */ {I, I, I, I, I, I},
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
    // I | #1 | #2 | S | Sl | #5 | Te | #7 | T | M | Me | Mu
    /* I  */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* #1 */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* #2 */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* S  */ {{L3ACK, S, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, S, COH_TAKE}, {R_NULL, Sl, COH_TAKE}, {R_NULL, I}, {R_NULL, Te, COH_TAKE}, {R_NULL, I}, {R_NULL, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* Sl */ {{L3ACK, Sl, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, Sl, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, Te, COH_TAKE}, {R_NULL, I}, {R_NULL, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* #5 */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* Te */ {{L3ACK, Te, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, Te}, {R_NULL, Te}, {R_NULL, I}, {R_NULL, Te}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* #7 */ {{R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}},
    /* T  */ {{L3ACK, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {L3ACK, T, COH_TAKE}, {R_NULL, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, T, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* M  */ {{L3ACK, M, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
    /* Me */ {{L3ACK, Me, COH_TAKE}, {L3ACK, Me, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {RTY_RWITM, I}, {RTY_RWITM, I}},
    /* Mu */ {{L3ACK, Mu, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {L3ACK, Me, COH_TAKE}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}, {R_NULL, I}},
};

// L3 read action table: read kind x L3 state -> {state to the L2, L3 state, replacement bits}.
const L3ReadCell l3_action[COH_L3READ_KINDS][CSTATE_COUNT] = {
    /* 0       */ {{I, I, 5}, {X1, I, 5}, {X2, I, 5}, {S, I, 5}, {Sl, I, 5}, {X5, I, 5}, {Te, I, 5}, {X7, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 1       */ {{I, I, 5}, {X1, I, 5}, {X2, I, 5}, {S, I, 5}, {Sl, I, 5}, {X5, I, 5}, {Te, I, 5}, {X7, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 2       */ {{I, I, 5}, {X1, I, 5}, {X2, I, 5}, {S, I, 5}, {Sl, I, 5}, {X5, I, 5}, {Te, I, 5}, {X7, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 3       */ {{I, I, 5}, {X1, I, 5}, {X2, I, 5}, {S, I, 5}, {Sl, I, 5}, {X5, I, 5}, {Te, I, 5}, {X7, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 4       */ {{I, I, 5}, {X1, I, 5}, {X2, I, 5}, {S, I, 5}, {Sl, I, 5}, {X5, I, 5}, {Te, I, 5}, {X7, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 5       */ {{I, I, 5}, {X1, I, 5}, {X2, I, 5}, {S, I, 5}, {Sl, I, 5}, {X5, I, 5}, {Te, I, 5}, {X7, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 6       */ {{I, I, 5}, {X1, I, 5}, {X2, I, 5}, {S, I, 5}, {Sl, I, 5}, {X5, I, 5}, {Te, I, 5}, {X7, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
};

// L3 read state table: bus request x L3 state.
const L3ReadCell l3_state[COH_L3READ_ROWS][CSTATE_COUNT] = {
    /* READ    */ {{I, I}, {X1, I}, {X2, I}, {S, I}, {Sl, I}, {X5, I}, {Te, I}, {X7, I}, {T, I}, {M, I}, {Me, I}, {Mu, I}},
    /* READA   */ {{I, I}, {X1, I}, {X2, I}, {S, I}, {Sl, I}, {X5, I}, {Te, I}, {X7, I}, {T, I}, {M, I}, {Me, I}, {Mu, I}},
    /* READP   */ {{I, I}, {X1, X1}, {X2, X2}, {S, I, 5}, {Sl, I, 5}, {I, I}, {Te, I, 5}, {I, I}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* RWITM   */ {{I, I}, {X1, I}, {X2, I}, {S, I}, {Sl, I}, {X5, I}, {Te, I}, {X7, I}, {T, I}, {M, I}, {Me, I}, {Mu, I}},
    /* DCLAIM  */ {{I, I}, {X1, I}, {X2, I}, {S, I}, {Sl, I}, {X5, I}, {Te, I}, {X7, I}, {T, I}, {M, I}, {Me, I}, {Mu, I}},
    /* DCLAIMZ */ {{I, I}, {X1, I}, {X2, I}, {S, I}, {Sl, I}, {X5, I}, {Te, I}, {X7, I}, {T, I}, {M, I}, {Me, I}, {Mu, I}},
};

// The L3 read action table with "l3_vc_keep_S" on.
// Kind 4 hands a Te line over as Te like kinds 0 to 3, so that its M, Me and Mu cells stay in
// their columns (a T line must not reach the L2 as M, nor a dirty M line as clean Me).
const L3ReadCell l3_action_keep[COH_L3READ_KINDS][CSTATE_COUNT] = {
    /* 0       */ {{I, I}, {X1, X1}, {X2, X2}, {S, S, 6}, {Sl, S, 6}, {X5, S, 6}, {Te, S, 6}, {X7, S, 6}, {T, S, 6}, {Mu, I, 5}, {X5, Sl, 6}, {X7, Sl, 6}},
    /* 1       */ {{I, I}, {X1, X1}, {X2, X2}, {S, S, 6}, {Sl, S, 6}, {X5, S, 6}, {Te, S, 6}, {X7, S, 6}, {T, S, 6}, {X7, Sl, 6}, {X5, Sl, 6}, {X7, Sl, 6}},
    /* 2       */ {{I, I}, {X1, X1}, {X2, X2}, {S, S, 6}, {Sl, S, 6}, {X5, S, 6}, {Te, S, 6}, {X7, S, 6}, {T, S, 6}, {X7, S, 1}, {X5, S, 1}, {X7, S, 1}},
    /* 3       */ {{I, I}, {X1, X1}, {X2, X2}, {S, S, 6}, {Sl, S, 6}, {X5, S, 6}, {Te, S, 6}, {X7, S, 6}, {T, S, 6}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 4       */ {{I, I}, {X1, X1}, {X2, X2}, {S, S, 6}, {Sl, S, 6}, {X5, S, 6}, {Te, S, 6}, {X7, S, 6}, {T, S, 6}, {M, I, 1}, {Me, I, 1}, {Mu, I, 1}},
    /* 5       */ {{I, I}, {X1, X1}, {X2, X2}, {S, I}, {Sl, I}, {X5, I, 5}, {Te, I, 5}, {X7, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* 6       */ {{I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}, {I, I, 5}},
};

// The L3 read state table with "l3_vc_keep_S" on.
const L3ReadCell l3_state_keep[COH_L3READ_ROWS][CSTATE_COUNT] = {
    /* READ    */ {{I, I}, {X1, X1}, {X2, X2}, {S, S, 6}, {Sl, S, 6}, {I, I}, {Te, S, 6}, {I, I}, {T, S, 6}, {Mu, I, 5}, {X5, Sl, 6}, {X7, Sl, 6}},
    /* READA   */ {{I, I}, {X1, X1}, {X2, X2}, {S, S, 6}, {Sl, S, 6}, {I, I}, {Te, S, 6}, {I, I}, {T, S, 6}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* READP   */ {{I, I}, {X1, X1}, {X2, X2}, {S, I, 5}, {Sl, I, 5}, {I, I}, {Te, I, 5}, {I, I}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
    /* RWITM   */ {{I, I}, {X1, X1}, {X2, X2}, {S, I}, {Sl, I}, {X5, I, 5}, {Te, I, 5}, {X7, I, 5}, {T, I, 5}, {M, I, 5}, {Me, I, 5}, {Mu, I, 5}},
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
// Lets an accepted inject end in T where the default tables store M: an L3 target in Te goes from
// {L3ACK, M, COH_TAKE} to {L3ACK, T, COH_TAKE}. The replacement covers the whole cell, so the
// acknowledgement of the right level and COH_TAKE have to be repeated. Both levels list the same
// seven columns; keep them in step. S, Sl and PREF_INJECT cells keep their defaults.
const CoherenceCellChange inject_go_T_cells[] = {
    // "inject_go_T" on
    {COH_L2_INJECT, COH_INJECT_OTHER, X5, {R_NULL, T}},
    {COH_L2_INJECT, COH_INJECT_OTHER, Te, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, X7, {R_NULL, T}},
    {COH_L2_INJECT, COH_INJECT_OTHER, T, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, M, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, Me, {L2ACK, T, COH_TAKE}},
    {COH_L2_INJECT, COH_INJECT_OTHER, Mu, {L2ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, X5, {R_NULL, T}},
    {COH_L3_INJECT, COH_INJECT_OTHER, Te, {L3ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, X7, {R_NULL, T}},
    {COH_L3_INJECT, COH_INJECT_OTHER, T, {L3ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, M, {L3ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, Me, {L3ACK, T, COH_TAKE}},
    {COH_L3_INJECT, COH_INJECT_OTHER, Mu, {L3ACK, T, COH_TAKE}},
};
// With the setting on, a reader served from a T or Te line ends in S and not in Sl. The second
// number is the g_table row: the row labelled 25 is at index 19, so COH_CRESP_FIRST is 6, and L3_T
// (13) gives row 7 and L2_Te (16) row 10. p_changes writes rows 5 and 6, so the two lists never
// touch the same cell. The third column of attribs goes with the same setting and differs for the
// T, Te and Sl responses.
const CoherenceStateChange SL_do_early_data_states[] = {
    // "SL_do_early_data" on
    {BREQ_READ, L3_T - COH_CRESP_FIRST, S},
    {BREQ_READ, L3_Te - COH_CRESP_FIRST, S},
    {BREQ_READ, L2_T - COH_CRESP_FIRST, S},
    {BREQ_READ, L2_Te - COH_CRESP_FIRST, S},
    {BREQ_READA, L3_T - COH_CRESP_FIRST, S},
    {BREQ_READA, L3_Te - COH_CRESP_FIRST, S},
    {BREQ_READA, L2_T - COH_CRESP_FIRST, S},
    {BREQ_READA, L2_Te - COH_CRESP_FIRST, S},
};
// An entry is read kind, L3 state found, state for the L2, and new L3 state. Kind 5 on an S line
// by default hands S to the L2 and empties the L3 entry: {S, I}. With the setting on it gives {I,
// S}, so the L2 gets nothing from the read and the L3 keeps its copy. The kept replacement bits
// are 5 when the entry changes l3_action and 0 when it changes l3_action_keep, whose two cells
// leave them out.
const L3ReadChange l3_vc_rwitm_s_miss_l3_reads[] = {
    // "l3_vc_rwitm_s_miss" on (the replacement bits stay those of the table it changes)
    {5, S, I, S},
    {5, Sl, I, Sl},
};
const CoherenceCellChange rwnitc_intervention_cells[] = {
    // "rwnitc_intervention" on
    {COH_L2_SNOOP, BREQ_RWNITC, S, {L2_S, S}},
    {COH_L2_SNOOP, BREQ_RWNITC, Sl, {L2_Sl, Sl}},
    {COH_L2_SNOOP, BREQ_RWNITC, Te, {L2_Te, Te}},
    {COH_L2_SNOOP, BREQ_RWNITC, T, {L2_T, T}},
    {COH_L2_SNOOP, BREQ_RWNITC, M, {L2_M, M}},
    {COH_L2_SNOOP, BREQ_RWNITC, Me, {L2_Me, Me}},
    {COH_L2_SNOOP, BREQ_RWNITC, Mu, {L2_Mu, Mu}},
    {COH_L3_SNOOP, BREQ_RWNITC, S, {L3_S, S}},
    {COH_L3_SNOOP, BREQ_RWNITC, Sl, {L3_Sl, Sl}},
    {COH_L3_SNOOP, BREQ_RWNITC, Te, {L3_Te, Te}},
    {COH_L3_SNOOP, BREQ_RWNITC, T, {L3_T, T}},
    {COH_L3_SNOOP, BREQ_RWNITC, M, {L3_M, M}},
    {COH_L3_SNOOP, BREQ_RWNITC, Me, {L3_Me, Me}},
    {COH_L3_SNOOP, BREQ_RWNITC, Mu, {L3_Mu, Mu}},
};
// The cells equal those of the READ row, not of READA: an M line ends in T and does not go to I.
// An Me line ends in Te, as by default, but now answers with its own response in place of R_NULL.
// S lines stay as they are and do not serve the inject. If the READ row is changed, decide whether
// these cells should follow.
const CoherenceCellChange source_for_inject_cells[] = {
    // "source_for_inject" on
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Sl, {L2_Sl, S}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Te, {L2_Te, Te}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, T, {L2_T, T}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, M, {L2_M, T}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Me, {L2_Me, Te}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Mu, {L2_Mu, T}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Sl, {L3_Sl, S}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Te, {L3_Te, Te}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, T, {L3_T, T}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, M, {L3_M, T}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Me, {L3_Me, Te}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Mu, {L3_Mu, T}},
};
// T, M and Mu reject a PREF_INJECT by default; these entries add S, Sl, Te and Me, so that each
// holder at both levels refuses. The state is kept because the inject does not happen: Me stays
// Me, where the default cell would drop it to Te. The Sl, Te and Me cells, six in all, are also in
// source_for_inject_cells, so with both settings on the result depends on which list is written
// last.
const CoherenceCellChange peer_nack_inject_cells[] = {
    // "peer_nack_inject" on
    {COH_L2_SNOOP, BREQ_PREF_INJECT, S, {REJECT, S}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Sl, {REJECT, Sl}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Te, {REJECT, Te}},
    {COH_L2_SNOOP, BREQ_PREF_INJECT, Me, {REJECT, Me}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, S, {REJECT, S}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Sl, {REJECT, Sl}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Te, {REJECT, Te}},
    {COH_L3_SNOOP, BREQ_PREF_INJECT, Me, {REJECT, Me}},
};
// clang-format on

} // namespace

// Gives an array and its length as two initializers, for instance p_changes, 4. The count follows
// the array when an entry is added or removed, so no number has to be kept by hand. The argument
// must be the array itself, as a pointer has lost its length.
#define COUNTED(array) array, sizeof(array) / sizeof((array)[0])

// Members are matched by position alone. The p_changes pair with true gives this generation a P
// table that differs from the G table. The four L3 read tables come as action and state by
// default, then action and state for l3_vc_keep_S; a swap would compile, yet action tables are
// indexed by read kind and state tables by bus request. Example for READ on a T line: l3_state
// gives {T, I}, so the L3 copy goes, and l3_state_keep gives {T, S, 6}, so it stays as S. The
// first settings entry applies when its setting is off.
const CoherenceGeneration boskCoherenceGeneration = {
    "BOSK",
    states,
    responses,
    21,
    17,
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
        /* double_pump         */ {nullptr, 0, nullptr, 0, nullptr, 0},
        /* read_go_T           */ {nullptr, 0, nullptr, 0, nullptr, 0},
    },
};
