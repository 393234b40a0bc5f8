// The coherence protocols: the line-state and response vocabularies of the four processor
// generations, the response attribute bits, and the decision tables that the L2, L3 and L4 read
// (snoop, in-domain snoop, inject, combined response to state, castout, L3 victim reads).
// Cache_coherence_protocol_fix builds them all from the configured generation's constant tables
// and the settings; every decision afterwards is one indexed read of a four-byte cell.
#pragma once

#include <cstdint>

#include "runtime/utils.h"

struct CacheConfig;

// coherenceProtocolName ids (the table lives with the cache configuration).
enum : uint16_t {
    COHERENCE_AKRP = 0,
    COHERENCE_BOSK = 1,
    COHERENCE_CIRN = 2,
    COHERENCE_DRAVO = 3,
};

// Line states (clineStateName ids): below 3 no data, 3 and above data, 9 to 11 writable.
enum : uint8_t {
    CSTATE_I = 0,
    CSTATE_In = 1,
    CSTATE_Ig = 2,
    CSTATE_S = 3,
    CSTATE_Sl = 4,
    CSTATE_TE = 5,
    CSTATE_Te = 6,
    CSTATE_Tn = 7,
    CSTATE_T = 8,
    CSTATE_M = 9,
    CSTATE_Me = 10,
    CSTATE_Mu = 11,
    CSTATE_COUNT = 12,
};

// The responses every generation shares; the holder responses (11 and up) depend on the
// generation and are looked up by name or through RESP_L2_Sl / RESP_L3_Sl.
enum : int16_t {
    RESP_RTY_RWITM = 0,
    RESP_RTY_NHPC = 1,
    RESP_RTY_LPC = 2,
    RESP_PUMP_SCOPE = 3, // no name: an Ig line answering a request made with a pump scope
    RESP_RTY_OTHER = 4,
    RESP_EARLY_DATA = 5,
    RESP_NULL = 6,
    RESP_LPC_ACK = 7,
    RESP_L4ACK = 8,
    RESP_L3ACK = 9,
    RESP_L2ACK = 10,
    RESP_FIRST_HOLDER = 11,
    RESP_INVALID = 31,
    RESP_REJECT = 32,
    RESP_EXIST = 33,
    RESP_COUNT = 34,
};

// respAttrib bits.
enum : uint8_t {
    RESP_ATTR_NO_DATA = 0x01,
    RESP_ATTR_MODIFIED = 0x02,
    RESP_ATTR_ONLY_COPY = 0x04,
    RESP_ATTR_POINT_OF_COHERENCE = 0x08,
    RESP_ATTR_EARLY_DATA = 0x10,
};

// What a cache does besides answering.
enum : uint8_t {
    COH_NONE = 0, // answer and set the next state
    COH_PUSH = 1, // write the line back with a WR_CLEAN from a push entry
    COH_TAKE = 2, // take the line the transaction carries
};

// A cell of the snoop, inject and castout tables.
struct CoherenceCell {
    int16_t resp;  // respName id
    uint8_t state; // next clineStateName id
    uint8_t action = COH_NONE;
};
static_assert(sizeof(CoherenceCell) == 4, "a coherence decision is one four-byte cell");

// A cell of the combined-response tables: the requester's new state in the first byte.
struct CoherenceStateCell {
    uint8_t state;
    uint8_t unused[3];
};
static_assert(sizeof(CoherenceStateCell) == 4, "a combined-response decision is one four-byte cell");

// Replacement bits of the L3 read tables (applied only when not 0).
enum : uint16_t {
    L3READ_MAKE_LRU = 0x1,
    L3READ_MAKE_MRU = 0x2,
    L3READ_SECOND_MRU = 0x4,
};

// A cell of the L3 victim-read tables.
struct L3ReadCell {
    uint8_t l2_state;     // the state handed to the L2
    uint8_t l3_state;     // the L3 line's new state
    uint16_t replace = 0; // L3READ_* bits
};
static_assert(sizeof(L3ReadCell) == 4, "an L3 read decision is one four-byte cell");

constexpr uint32_t COH_SNOOP_ROWS = 18;    // bus requests READ (0) ... KILL (17)
constexpr uint32_t COH_INJECT_ROWS = 2;    // PREF_INJECT, every other inject request
constexpr uint32_t COH_CRESP_ROWS = 6;     // bus requests READ ... DCLAIMZ
constexpr int32_t COH_CRESP_FIRST = 6;     // combined responses NULL (6) ...
constexpr uint32_t COH_CRESP_COLUMNS = 26; // ... INVALID (31)
constexpr uint32_t COH_L3READ_KINDS = 7;
constexpr uint32_t COH_L3READ_ROWS = 6;

extern IDNamePair clineStateName[CSTATE_COUNT + 1];
extern IDNamePair respName[RESP_COUNT + 1];
extern uint8_t respAttrib[RESP_COUNT];
extern int32_t RESP_L2_Sl;
extern int32_t RESP_L3_Sl;

extern CoherenceCell l2cSnpTable[COH_SNOOP_ROWS][CSTATE_COUNT];
extern CoherenceCell l3cSnpTable[COH_SNOOP_ROWS][CSTATE_COUNT];
extern CoherenceCell l2cInDomainSnpTable[COH_SNOOP_ROWS][CSTATE_COUNT];
extern CoherenceCell l3cInDomainSnpTable[COH_SNOOP_ROWS][CSTATE_COUNT];
extern CoherenceCell l2cInjectTable[COH_INJECT_ROWS][CSTATE_COUNT];
extern CoherenceCell l3cInjectTable[COH_INJECT_ROWS][CSTATE_COUNT];
extern CoherenceStateCell l2cGResp2State[COH_CRESP_ROWS][COH_CRESP_COLUMNS];
extern CoherenceStateCell l2cPResp2State[COH_CRESP_ROWS][COH_CRESP_COLUMNS];
extern L3ReadCell l3cL2ReadAction[COH_L3READ_KINDS][CSTATE_COUNT];
extern L3ReadCell l3cL2Read2State[COH_L3READ_ROWS][CSTATE_COUNT];
extern CoherenceCell l3cCastoutSnpTable[CSTATE_COUNT][CSTATE_COUNT];

// Selects the configured generation and rebuilds every table and vocabulary; `cache_config`
// supplies the unit's "read_go_T". An unknown generation, or double pump with a generation other
// than Dravo, is a fatal internal error.
void Cache_coherence_protocol_fix(CacheConfig *cache_config);

// The generation fixes and their table fillers (each fills from its generation's constant tables
// and applies the settings its cells depend on).
void Cache_dravo_coherence_protocol_fix(CacheConfig *cache_config);
void Cache_cirnx_coherence_protocol_fix(CacheConfig *cache_config);
void Cache_bosk_coherence_protocol_fix(CacheConfig *cache_config);
void Cache_akra_coherence_protocol_fix(CacheConfig *cache_config);
void Cache_dravo_init_l2c_snoop_table(void);
void Cache_dravo_init_l2c_inject_table(void);
void Cache_dravo_init_l3c_inject_table(void);
void Cache_cirnx_init_l2c_snoop_table(void);
void Cache_cirnx_init_l2c_inject_table(void);
void Cache_cirnx_init_l3c_inject_table(void);
void Cache_cirnx_init_l3c_l2read_state2state_table(void);
void Cache_bosk_init_l2c_snoop_table(void);
void Cache_bosk_init_l2c_inject_table(void);
void Cache_bosk_init_l3c_inject_table(void);
void Cache_bosk_init_l3c_l2read_state2state_table(void);
void Cache_akra_init_l2c_snoop_table(void);
void Cache_akra_init_l2c_inject_table(void);
void Cache_akra_init_l3c_inject_table(void);

// 1 when two caches may hold one line at once, this one in state_here and another in
// state_other; same_node: the other cache is in this cache's node.
int Cache_states_allowed_dravo(uint32_t state_here, uint32_t state_other, int same_node);

// The trace-replay adjustment at L2 level: only AKRP changes its castout table, so that the L3
// accepts every modified castout.
void Cache_adjust_l3c_castout_snoop_table_for_l2_vuxo(void);
void Cache_adjust_akra_l3c_castout_snoop_table_for_l2_vuxo(void);
void Cache_adjust_bosk_l3c_castout_snoop_table_for_l2_vuxo(void);
void Cache_adjust_cirnx_l3c_castout_snoop_table_for_l2_vuxo(void);
void Cache_adjust_dravo_l3c_castout_snoop_table_for_l2_vuxo(void);
