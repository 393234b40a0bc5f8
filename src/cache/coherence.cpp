// Building the coherence tables and vocabularies of the configured generation, the state
// compatibility check and the trace-replay adjustment of the castout table.
#include "cache/coherence.h"

#include <cstring>

#include "cache/cache_config.h"
#include "cache/coherence_tables.h"
#include "runtime/message.h"

// Copies one generation's constant tables into the global decision tables, then overwrites single
// cells for the settings that are on. Cache_coherence_protocol_fix clears the vocabularies, picks
// the generation and lets generation_fix run the fillers; it then adds what the generations share
// and derives the in-domain tables. The fillers take no generation argument: they read `building`
// and `buildingConfig`, so generation_fix or fill_with must set these first. Copies replace whole
// tables, so a patch made before its table's copy would be lost. For the same reason the castout
// adjustment has to follow the build, and be repeated after a rebuild.
IDNamePair clineStateName[CSTATE_COUNT + 1];
// A packed list of id and name pairs, not an array indexed by response id: RTY_OTHER (4) directly
// follows RTY_LPC (2), because id 3 has no name. The extra entry leaves room for a null name that
// ends the list.
IDNamePair respName[RESP_COUNT + 1];
uint8_t respAttrib[RESP_COUNT];
// Variables rather than constants because the ids behind these two responses differ between
// generations; fill_attributes sets them.
int32_t RESP_L2_Sl;
int32_t RESP_L3_Sl;

CoherenceCell l2cSnpTable[COH_SNOOP_ROWS][CSTATE_COUNT];
CoherenceCell l3cSnpTable[COH_SNOOP_ROWS][CSTATE_COUNT];
CoherenceCell l2cInDomainSnpTable[COH_SNOOP_ROWS][CSTATE_COUNT];
CoherenceCell l3cInDomainSnpTable[COH_SNOOP_ROWS][CSTATE_COUNT];
CoherenceCell l2cInjectTable[COH_INJECT_ROWS][CSTATE_COUNT];
CoherenceCell l3cInjectTable[COH_INJECT_ROWS][CSTATE_COUNT];
// Columns are response ids less COH_CRESP_FIRST, so NULL (6) is column 0 and INVALID (31) is
// column 25.
CoherenceStateCell l2cGResp2State[COH_CRESP_ROWS][COH_CRESP_COLUMNS];
CoherenceStateCell l2cPResp2State[COH_CRESP_ROWS][COH_CRESP_COLUMNS];
L3ReadCell l3cL2ReadAction[COH_L3READ_KINDS][CSTATE_COUNT];
L3ReadCell l3cL2Read2State[COH_L3READ_ROWS][CSTATE_COUNT];
CoherenceCell l3cCastoutSnpTable[CSTATE_COUNT][CSTATE_COUNT];

namespace
{

// The responses every generation appends after its own, in this order.
const IDNamePair commonResponses[] = {
    {RESP_RTY_RWITM, "RTY_RWITM"}, {RESP_RTY_NHPC, "RTY_NHPC"},     {RESP_RTY_LPC, "RTY_LPC"},
    {RESP_RTY_OTHER, "RTY_OTHER"}, {RESP_EARLY_DATA, "EARLY_DATA"}, {RESP_NULL, "NULL"},
    {RESP_LPC_ACK, "LPC_ACK"},     {RESP_L3ACK, "L3ACK"},           {RESP_L4ACK, "L4ACK"},
    {RESP_L2ACK, "L2ACK"},         {RESP_INVALID, "INVALID"},       {RESP_REJECT, "REJECT"},
    {RESP_EXIST, "EXIST"},
};

// Line states in the two state-compatibility tables' order (rows: here, columns: other).
const uint8_t statesAllowedOtherNode[CSTATE_COUNT][CSTATE_COUNT] = {
    // I In Ig S Sl TE Te Tn T M Me Mu
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // I
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // In
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // Ig
    {1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0}, // S
    {1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0}, // Sl
    {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // TE
    {1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, // Te
    {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // Tn
    {1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, // T
    {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // M
    {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // Me
    {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // Mu
};
// The same-node rules are looser for In, which may sit beside any state here but only beside I, In
// and Ig in another node. They are stricter for Sl: two Sl copies are refused within a node and
// allowed across nodes. Both tables are symmetric, so an edit to one cell needs its mirror cell
// changed too.
const uint8_t statesAllowedSameNode[CSTATE_COUNT][CSTATE_COUNT] = {
    // I In Ig S Sl TE Te Tn T M Me Mu
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // I
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // In
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // Ig
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}, // S
    {1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}, // Sl
    {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, // TE
    {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, // Te
    {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, // Tn
    {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, // T
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // M
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // Me
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // Mu
};

// The generation being built and the unit whose settings it reads.
const CoherenceGeneration *building;
// Null while a single table is being refilled, which makes setting_on report COH_SET_READ_GO_T as
// off.
CacheConfig *buildingConfig;

// Maps a setting to the configuration bit that turns it on. The bool return type turns a masked
// bit of any position into true.
bool setting_on(CoherenceSetting setting)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    switch (setting) {
    case COH_SET_INSTANT_WR_INV_OFF:
        // Inverted on purpose: the cell changes belong to the case where the flag is clear.
        return !(g.flags1 & CACHE_INSTANT_WR_INV);
    case COH_SET_INJECT_GO_T:
        return g.flags1 & CACHE_INJECT_GO_T;
    case COH_SET_SL_DO_EARLY_DATA:
        return g.flags1 & CACHE_SL_DO_EARLY_DATA;
    case COH_SET_L3_VC_RWITM_S_MISS:
        return g.flags1 & CACHE_L3_VC_RWITM_S_MISS;
    case COH_SET_RWNITC_INTERVENTION:
        return g.flags1 & CACHE_RWNITC_INTERVENTION;
    case COH_SET_SOURCE_FOR_INJECT:
        return g.flags2 & CACHE_SOURCE_FOR_INJECT;
    case COH_SET_PEER_NACK_INJECT:
        return g.flags2 & CACHE_PEER_NACK_INJECT;
    case COH_SET_DOUBLE_PUMP:
        return g.flags2 & CACHE_PUMP_MODE;
    case COH_SET_READ_GO_T:
        return buildingConfig && buildingConfig->read_go_T;
    case COH_SET_COUNT:
        break;
    }
    return false;
}

// Returns a pointer to the table's first row. Snoop tables have 18 rows and inject tables 2, but
// both are CSTATE_COUNT wide, so one pointer type serves them all; the row bound is left to the
// caller.
CoherenceCell (*cell_table(uint8_t table))[CSTATE_COUNT]
{
    switch (table) {
    case COH_L2_SNOOP:
        return l2cSnpTable;
    case COH_L3_SNOOP:
        return l3cSnpTable;
    case COH_L2_IN_DOMAIN:
        return l2cInDomainSnpTable;
    case COH_L3_IN_DOMAIN:
        return l3cInDomainSnpTable;
    case COH_L2_INJECT:
        return l2cInjectTable;
    default:
        return l3cInjectTable;
    }
}

// Applies a setting's cell changes to the tables in `only` (bit per CoherenceTableId).
void apply_cells(CoherenceSetting setting, uint32_t only)
{
    const CoherenceChanges &c = building->changes[setting];
    for (uint32_t i = 0; i < c.cell_count; i++) {
        const CoherenceCellChange &change = c.cells[i];
        // One setting's list may name several tables. The mask keeps a filler from altering tables
        // it is not responsible for, so refilling the L2 inject table leaves the L3 one as it was.
        if (only & (1u << change.table)) cell_table(change.table)[change.row][change.column] = change.cell;
    }
}

const uint32_t SNOOP_TABLES = (1u << COH_L2_SNOOP) | (1u << COH_L3_SNOOP);
const uint32_t INJECT_TABLES = (1u << COH_L2_INJECT) | (1u << COH_L3_INJECT);
const uint32_t IN_DOMAIN_TABLES = (1u << COH_L2_IN_DOMAIN) | (1u << COH_L3_IN_DOMAIN);

void apply_states(CoherenceSetting setting)
{
    // The `cresp` of a change is used directly as a column, so it must already be in 0 to 25 and
    // not be a raw response id.
    const CoherenceChanges &c = building->changes[setting];
    for (uint32_t i = 0; i < c.state_count; i++)
        l2cGResp2State[c.states[i].request][c.states[i].cresp].state = c.states[i].state;
}

void fill_snoop_tables(void)
{
    // The length comes from the destination, so the generation's table must hold the full 18 x 12
    // cells of four bytes, 864 bytes.
    memcpy(l2cSnpTable, building->l2_snoop, sizeof l2cSnpTable);
    memcpy(l3cSnpTable, building->l3_snoop, sizeof l3cSnpTable);
    if (setting_on(COH_SET_INSTANT_WR_INV_OFF)) apply_cells(COH_SET_INSTANT_WR_INV_OFF, SNOOP_TABLES);
}

void fill_inject_table(uint8_t table)
{
    // `table` must be one of the two inject ids: any other value selects the L3 source here, while
    // cell_table could return a different destination.
    const CoherenceCell(*source)[CSTATE_COUNT] =
        table == COH_L2_INJECT ? building->l2_inject : building->l3_inject;
    memcpy(cell_table(table), source, sizeof l2cInjectTable);
    if (setting_on(COH_SET_INJECT_GO_T)) apply_cells(COH_SET_INJECT_GO_T, 1u << table);
}

void fill_cresp_tables(void)
{
    // The constant table is indexed by response first and the built one by request first, so this
    // loop transposes as it widens each state to a four-byte cell.
    for (uint32_t request = 0; request < COH_CRESP_ROWS; request++)
        for (uint32_t cresp = 0; cresp < COH_CRESP_COLUMNS; cresp++)
            l2cGResp2State[request][cresp] = CoherenceStateCell{building->g_table[cresp][request], {0, 0, 0}};
    // A generation without a P table keeps all zeros here, which reads as CSTATE_I in every cell.
    memset(l2cPResp2State, 0, sizeof l2cPResp2State);
    if (building->has_p) {
        // P starts as a copy of G before any setting is applied. Moving this below the settings
        // would carry their changes into P as well.
        memcpy(l2cPResp2State, l2cGResp2State, sizeof l2cPResp2State);
        for (uint32_t i = 0; i < building->p_change_count; i++) {
            const CoherenceStateChange &change = building->p_changes[i];
            l2cPResp2State[change.request][change.cresp].state = change.state;
        }
    }
    // The settings change the G table only.
    if (setting_on(COH_SET_SL_DO_EARLY_DATA)) apply_states(COH_SET_SL_DO_EARLY_DATA);
    if (setting_on(COH_SET_READ_GO_T)) apply_states(COH_SET_READ_GO_T);
}

void fill_l3_read_tables(void)
{
    // Clearing first means a generation with no L3 read tables leaves zeros behind, not the cells
    // of a generation built earlier.
    memset(l3cL2ReadAction, 0, sizeof l3cL2ReadAction);
    memset(l3cL2Read2State, 0, sizeof l3cL2Read2State);
    if (!building->l3_read_action) return;
    bool keep_s = cacheGlobalConfig.flags1 & CACHE_L3_VC_KEEP_S;
    memcpy(l3cL2ReadAction, keep_s ? building->l3_read_action_keep_s : building->l3_read_action,
           sizeof l3cL2ReadAction);
    memcpy(l3cL2Read2State, keep_s ? building->l3_read_state_keep_s : building->l3_read_state,
           sizeof l3cL2Read2State);
    if (setting_on(COH_SET_L3_VC_RWITM_S_MISS)) {
        const CoherenceChanges &c = building->changes[COH_SET_L3_VC_RWITM_S_MISS];
        for (uint32_t i = 0; i < c.l3_read_count; i++) {
            // Only the two states are replaced; the cell keeps the replacement bits it got from
            // the copied table.
            L3ReadCell &cell = l3cL2ReadAction[c.l3_reads[i].kind][c.l3_reads[i].column];
            cell.l2_state = c.l3_reads[i].l2_state;
            cell.l3_state = c.l3_reads[i].l3_state;
        }
    }
}

void fill_names(void)
{
    uint32_t i = 0;
    // Copying stops at the row with a null name or when the array is full. Slots past the last
    // copied row are not cleared here, so a shorter list relies on the caller having zeroed the
    // array.
    for (const IDNamePair *row = building->states; row->name && i < CSTATE_COUNT; row++)
        clineStateName[i++] = *row;
    i = 0;
    for (const IDNamePair *row = building->responses; row->name && i < RESP_COUNT; row++)
        respName[i++] = *row;
}

void fill_attributes(void)
{
    bool sl_early = setting_on(COH_SET_SL_DO_EARLY_DATA);
    RESP_L2_Sl = building->resp_l2_sl;
    RESP_L3_Sl = building->resp_l3_sl;
    // Responses that are not listed keep their old attribute byte, which is 0 after the clearing
    // in Cache_coherence_protocol_fix.
    for (uint32_t i = 0; i < building->attrib_count; i++) {
        const CoherenceAttrib &a = building->attribs[i];
        respAttrib[a.resp] = sl_early ? a.sl_early : a.attrib;
    }
}

void apply_rwnitc_and_inject_answers(void)
{
    // Applied first, so where an inject-answer change names the same cell, that later change wins.
    if (setting_on(COH_SET_RWNITC_INTERVENTION)) apply_cells(COH_SET_RWNITC_INTERVENTION, SNOOP_TABLES);
    // Sourcing the line wins over refusing it when both are on.
    if (setting_on(COH_SET_SOURCE_FOR_INJECT))
        apply_cells(COH_SET_SOURCE_FOR_INJECT, SNOOP_TABLES);
    else if (setting_on(COH_SET_PEER_NACK_INJECT))
        apply_cells(COH_SET_PEER_NACK_INJECT, SNOOP_TABLES);
}

// Every generation builds in the same order: tables, names, attributes, then the RWNITC and
// inject-answer settings.
void generation_fix(const CoherenceGeneration *generation, CacheConfig *cache_config)
{
    // Has to precede the fillers, since each of them reads the generation through this pointer.
    building = generation;
    buildingConfig = cache_config;
    fill_snoop_tables();
    fill_cresp_tables();
    fill_l3_read_tables();
    memcpy(l3cCastoutSnpTable, generation->castout, sizeof l3cCastoutSnpTable);
    fill_inject_table(COH_L2_INJECT);
    fill_inject_table(COH_L3_INJECT);
    fill_names();
    fill_attributes();
    // Patches the snoop tables, so it must come after fill_snoop_tables, whose copy would wipe
    // these changes out.
    apply_rwnitc_and_inject_answers();
}

void fill_with(const CoherenceGeneration *generation)
{
    building = generation;
    buildingConfig = nullptr;
}

} // namespace

void Cache_dravo_coherence_protocol_fix(CacheConfig *cache_config)
{
    // Called on its own, a generation fix neither clears the vocabularies nor appends the common
    // responses, and it leaves the in-domain tables untouched. Cache_coherence_protocol_fix does
    // those steps around it.
    generation_fix(&dravoCoherenceGeneration, cache_config);
}
void Cache_cirnx_coherence_protocol_fix(CacheConfig *cache_config)
{
    generation_fix(&cirnxCoherenceGeneration, cache_config);
}
void Cache_bosk_coherence_protocol_fix(CacheConfig *cache_config)
{
    generation_fix(&boskCoherenceGeneration, cache_config);
}
void Cache_akra_coherence_protocol_fix(CacheConfig *cache_config)
{
    generation_fix(&akraCoherenceGeneration, cache_config);
}

// The single-table fillers, each from its generation's constant table and current settings.
void Cache_dravo_init_l2c_snoop_table(void)
{
    fill_with(&dravoCoherenceGeneration);
    // Refills the L3 snoop table along with the L2 one. The RWNITC and inject-answer changes are
    // not reapplied, so the result can differ from a full build when those settings are on.
    fill_snoop_tables();
}
void Cache_dravo_init_l2c_inject_table(void)
{
    fill_with(&dravoCoherenceGeneration);
    fill_inject_table(COH_L2_INJECT);
}
void Cache_dravo_init_l3c_inject_table(void)
{
    fill_with(&dravoCoherenceGeneration);
    fill_inject_table(COH_L3_INJECT);
}
void Cache_cirnx_init_l2c_snoop_table(void)
{
    fill_with(&cirnxCoherenceGeneration);
    fill_snoop_tables();
}
void Cache_cirnx_init_l2c_inject_table(void)
{
    fill_with(&cirnxCoherenceGeneration);
    fill_inject_table(COH_L2_INJECT);
}
void Cache_cirnx_init_l3c_inject_table(void)
{
    fill_with(&cirnxCoherenceGeneration);
    fill_inject_table(COH_L3_INJECT);
}
void Cache_cirnx_init_l3c_l2read_state2state_table(void)
{
    fill_with(&cirnxCoherenceGeneration);
    // Rebuilds both L3 read tables, the action table and the state table, including the keep-S
    // choice and the RWITM S-miss change.
    fill_l3_read_tables();
}
void Cache_bosk_init_l2c_snoop_table(void)
{
    fill_with(&boskCoherenceGeneration);
    fill_snoop_tables();
}
void Cache_bosk_init_l2c_inject_table(void)
{
    fill_with(&boskCoherenceGeneration);
    fill_inject_table(COH_L2_INJECT);
}
void Cache_bosk_init_l3c_inject_table(void)
{
    fill_with(&boskCoherenceGeneration);
    fill_inject_table(COH_L3_INJECT);
}
void Cache_bosk_init_l3c_l2read_state2state_table(void)
{
    fill_with(&boskCoherenceGeneration);
    fill_l3_read_tables();
}
void Cache_akra_init_l2c_snoop_table(void)
{
    fill_with(&akraCoherenceGeneration);
    fill_snoop_tables();
}
void Cache_akra_init_l2c_inject_table(void)
{
    fill_with(&akraCoherenceGeneration);
    fill_inject_table(COH_L2_INJECT);
}
void Cache_akra_init_l3c_inject_table(void)
{
    fill_with(&akraCoherenceGeneration);
    fill_inject_table(COH_L3_INJECT);
}

void Cache_coherence_protocol_fix(CacheConfig *cache_config)
{
    // 1. Start from empty vocabularies.
    memset(respAttrib, 0, sizeof respAttrib);
    // Zeroed names are what the later search for the first free slot depends on; names left from
    // an earlier build would push the common responses too far back.
    memset(respName, 0, sizeof respName);
    memset(clineStateName, 0, sizeof clineStateName);

    // 2. The generation's own tables, names and attributes.
    uint16_t protocol = cacheGlobalConfig.coherence_protocol;
    switch (protocol) {
    case COHERENCE_AKRP:
        Cache_akra_coherence_protocol_fix(cache_config);
        break;
    case COHERENCE_BOSK:
        Cache_bosk_coherence_protocol_fix(cache_config);
        break;
    case COHERENCE_CIRN:
        Cache_cirnx_coherence_protocol_fix(cache_config);
        break;
    case COHERENCE_DRAVO:
        Cache_dravo_coherence_protocol_fix(cache_config);
        break;
    default:
        sim_panic("Unknown coherence protocol %d", protocol);
    }

    // 3. The common responses after the generation's last named one.
    uint32_t next = 0;
    // Finds the first unnamed slot. With 20 generation names, the 13 common ones take slots 20 to
    // 32 and slot 33 stays empty as the end mark. Beyond 21 generation names, the last common ones
    // would be dropped by the bound below.
    while (next < RESP_COUNT && respName[next].name)
        next++;
    for (const IDNamePair &row : commonResponses)
        if (next < RESP_COUNT) respName[next++] = row;

    // 4. INVALID leaves the requester's line I for every read-type request.
    for (uint32_t request = 0; request <= 4; request++) {
        // 31 - 6 gives column 25, the last one. This comes after the generation's tables and
        // settings and so overrides them; request row 5 keeps its own value.
        l2cGResp2State[request][RESP_INVALID - COH_CRESP_FIRST].state = CSTATE_I;
        l2cPResp2State[request][RESP_INVALID - COH_CRESP_FIRST].state = CSTATE_I;
    }

    // 5. The in-domain tables start as copies of the snoop tables.
    memcpy(l2cInDomainSnpTable, l2cSnpTable, sizeof l2cSnpTable);
    // Copied after generation_fix so that the settings' snoop changes are included, and before
    // double pump, whose changes address the snoop and in-domain tables separately.
    memcpy(l3cInDomainSnpTable, l3cSnpTable, sizeof l3cSnpTable);

    // 6. Double pump: Dravo only.
    if (cacheGlobalConfig.flags2 & CACHE_PUMP_MODE) {
        if (protocol != COHERENCE_DRAVO)
            sim_panic("Only Dravo coherence protocol has support for double pump.");
        building = &dravoCoherenceGeneration;
        apply_cells(COH_SET_DOUBLE_PUMP, SNOOP_TABLES | IN_DOMAIN_TABLES);
    }
    // The helpers dereference `building`, so after this point none of them may run until
    // generation_fix or fill_with sets it again.
    building = nullptr;
    buildingConfig = nullptr;
}

int Cache_states_allowed_dravo(uint32_t state_here, uint32_t state_other, int same_node)
{
    // A state outside the table counts as not allowed, so the caller gets 0 and no read goes past
    // the arrays.
    if (state_here >= CSTATE_COUNT || state_other >= CSTATE_COUNT) return 0;
    // For example, Sl here and Sl there gives 0 in the same node and 1 across nodes, while M
    // beside S gives 0 in both.
    return same_node ? statesAllowedSameNode[state_here][state_other]
                     : statesAllowedOtherNode[state_here][state_other];
}

void Cache_adjust_akra_l3c_castout_snoop_table_for_l2_vuxo(void)
{
    // Each pair is a row and a column of the castout table. The pair T and Sl is not listed, so
    // that cell keeps its built value.
    static const uint8_t cells[][2] = {
        {CSTATE_T, CSTATE_T},  {CSTATE_M, CSTATE_Sl},  {CSTATE_M, CSTATE_T},  {CSTATE_Me, CSTATE_Sl},
        {CSTATE_Me, CSTATE_T}, {CSTATE_Mu, CSTATE_Sl}, {CSTATE_Mu, CSTATE_T},
    };
    // All seven cells get the same answer: acknowledge with L3ACK, take the line and go to M, also
    // for the Me and Mu rows.
    for (const auto &cell : cells)
        l3cCastoutSnpTable[cell[0]][cell[1]] = CoherenceCell{RESP_L3ACK, CSTATE_M, COH_TAKE};
}
// Empty for these three generations, whose castout tables stay as built.
void Cache_adjust_bosk_l3c_castout_snoop_table_for_l2_vuxo(void) {}
void Cache_adjust_cirnx_l3c_castout_snoop_table_for_l2_vuxo(void) {}
void Cache_adjust_dravo_l3c_castout_snoop_table_for_l2_vuxo(void) {}

void Cache_adjust_l3c_castout_snoop_table_for_l2_vuxo(void)
{
    switch (cacheGlobalConfig.coherence_protocol) {
    case COHERENCE_AKRP:
        Cache_adjust_akra_l3c_castout_snoop_table_for_l2_vuxo();
        break;
    case COHERENCE_BOSK:
        Cache_adjust_bosk_l3c_castout_snoop_table_for_l2_vuxo();
        break;
    case COHERENCE_CIRN:
        Cache_adjust_cirnx_l3c_castout_snoop_table_for_l2_vuxo();
        break;
    case COHERENCE_DRAVO:
        Cache_adjust_dravo_l3c_castout_snoop_table_for_l2_vuxo();
        break;
    // An unknown protocol is ignored here, whereas Cache_coherence_protocol_fix panics on it.
    default:
        break;
    }
}
