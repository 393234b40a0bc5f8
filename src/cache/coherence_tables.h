// The constant form of one coherence protocol generation: its vocabularies, its tables with the
// default settings and the cells each setting changes. One source file per generation
// (coherence_dravo, coherence_cirnx, coherence_bosk, coherence_akra) defines one record;
// Cache_coherence_protocol_fix (coherence.cpp) copies the configured one into the working tables.
#pragma once

#include <cstdint>

#include "cache/coherence.h"

// Short names for the generation files' tables: line states (X<n> for ids a generation does not
// name) and the responses every generation shares.
namespace coherence_states
{
enum : uint8_t { I, In, Ig, S, Sl, TE, Te, Tn, T, M, Me, Mu };
enum : uint8_t { X1 = 1, X2 = 2, X5 = 5, X6 = 6, X7 = 7 };
enum : int16_t {
    RTY_RWITM = RESP_RTY_RWITM,
    RTY_NHPC = RESP_RTY_NHPC,
    RTY_LPC = RESP_RTY_LPC,
    R_3 = RESP_PUMP_SCOPE,
    RTY_OTHER = RESP_RTY_OTHER,
    EARLY_DATA = RESP_EARLY_DATA,
    R_NULL = RESP_NULL,
    LPC_ACK = RESP_LPC_ACK,
    L4ACK = RESP_L4ACK,
    L3ACK = RESP_L3ACK,
    L2ACK = RESP_L2ACK,
    INVALID = RESP_INVALID,
    REJECT = RESP_REJECT,
    EXIST = RESP_EXIST,
};
} // namespace coherence_states

// Rows of the inject tables.
enum : uint8_t {
    COH_INJECT_PREF = 0,  // PREF_INJECT
    COH_INJECT_OTHER = 1, // every other inject request
};

// The settings whose changes a generation lists (each applies when the setting differs from its
// default; "l3_vc_keep_S" chooses other L3 read tables instead).
enum CoherenceSetting : uint8_t {
    COH_SET_INSTANT_WR_INV_OFF,
    COH_SET_INJECT_GO_T,
    COH_SET_SL_DO_EARLY_DATA,
    COH_SET_L3_VC_RWITM_S_MISS,
    COH_SET_RWNITC_INTERVENTION,
    COH_SET_SOURCE_FOR_INJECT,
    COH_SET_PEER_NACK_INJECT,
    COH_SET_DOUBLE_PUMP,
    COH_SET_READ_GO_T,
    COH_SET_COUNT,
};

// The tables whose cells are CoherenceCells.
enum CoherenceTableId : uint8_t {
    COH_L2_SNOOP,
    COH_L3_SNOOP,
    COH_L2_IN_DOMAIN,
    COH_L3_IN_DOMAIN,
    COH_L2_INJECT,
    COH_L3_INJECT,
};

struct CoherenceCellChange {
    uint8_t table; // CoherenceTableId
    uint8_t row;
    uint8_t column;
    CoherenceCell cell;
};

// A cell of the combined-response tables: [request][combined response - COH_CRESP_FIRST].
struct CoherenceStateChange {
    uint8_t request;
    uint8_t cresp;
    uint8_t state;
};

// A cell of l3cL2ReadAction; the replacement bits stay those of the table changed.
struct L3ReadChange {
    uint8_t kind;
    uint8_t column;
    uint8_t l2_state;
    uint8_t l3_state;
};

struct CoherenceChanges {
    const CoherenceCellChange *cells;
    uint32_t cell_count;
    const CoherenceStateChange *states; // of the G table
    uint32_t state_count;
    const L3ReadChange *l3_reads;
    uint32_t l3_read_count;
};

// A response's attribute byte with the default settings and with "SL_do_early_data" on.
struct CoherenceAttrib {
    int16_t resp;
    uint8_t attrib;
    uint8_t sl_early;
};

struct CoherenceGeneration {
    const char *name;
    const IDNamePair *states;    // clineStateName rows in the generation's order
    const IDNamePair *responses; // the generation's own respName rows, in order
    int32_t resp_l2_sl;
    int32_t resp_l3_sl;
    const CoherenceAttrib *attribs;
    uint32_t attrib_count;
    const CoherenceCell (*l2_snoop)[CSTATE_COUNT];
    const CoherenceCell (*l3_snoop)[CSTATE_COUNT];
    const CoherenceCell (*l2_inject)[CSTATE_COUNT];
    const CoherenceCell (*l3_inject)[CSTATE_COUNT];
    const uint8_t (*g_table)[COH_CRESP_ROWS]; // [combined response - 6][request]
    const CoherenceStateChange *p_changes;    // the P table is the G table except these cells
    uint32_t p_change_count;
    bool has_p; // false: the generation fills no P table (every cell I)
    const CoherenceCell (*castout)[CSTATE_COUNT];
    // The L3 read tables, default and with "l3_vc_keep_S"; null: the generation fills none.
    const L3ReadCell (*l3_read_action)[CSTATE_COUNT];
    const L3ReadCell (*l3_read_state)[CSTATE_COUNT];
    const L3ReadCell (*l3_read_action_keep_s)[CSTATE_COUNT];
    const L3ReadCell (*l3_read_state_keep_s)[CSTATE_COUNT];
    CoherenceChanges changes[COH_SET_COUNT];
};

extern const CoherenceGeneration akraCoherenceGeneration;
extern const CoherenceGeneration boskCoherenceGeneration;
extern const CoherenceGeneration cirnxCoherenceGeneration;
extern const CoherenceGeneration dravoCoherenceGeneration;
