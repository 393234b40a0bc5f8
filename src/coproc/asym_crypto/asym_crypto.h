// The aacx engine kind's hooks into the coprocessor framework: its configuration defaults,
// its entry in the type table, the creation of its engine, its work function and its request check.
#pragma once

#include <cstdint>

struct COP_CRB;
struct COProcessorState;
struct ConfigEntry;
struct EngineState;
struct IMQ_View;
struct PropertyList;

ConfigEntry *KEPL_ASYM_CRYPTO_Create_Default_Property_List(PropertyList *list, const char *prefix);
int32_t KEPL_ASYM_CRYPTO_Load_Coprocessor(PropertyList *list, const char *prefix);
// Creates the engine; answers the MMIO bytes used (none).
int32_t KEPL_ASYM_CRYPTO_New_Coprocessor(COProcessorState *cop);
void KEPL_ASYM_CRYPTO_Define_Work_Function(COProcessorState *cop, EngineState *engine);
// Accepts (non-zero) or refuses a request at entry: codes 0-19 by their operand checks (a
// coprocessor served by an external engine accepts them at once), 0xF001 and 0xF002.
int KEPL_ASYM_CRYPTO_CheckFunction(COProcessorState *cop, COP_CRB *crb);
// The operand checks by group: 1 accepts, 0 refuses.
int preCheck_asymmetricCrypto(COProcessorState *cop, COP_CRB *crb);
int preCheck_IntegerM(COProcessorState *cop, COP_CRB *crb);
int preCheck_IntegerAN(COProcessorState *cop, COP_CRB *crb);
int preCheck_IntegerCRT(COProcessorState *cop, COP_CRB *crb);
void KEPL_ASYM_CRYPTO_set_IMQ_reg(COProcessorState *cop, int32_t queue, IMQ_View *view);
// Exported readers that no request path calls: through the source DDE from its first byte, values
// of the Extra 1 (and, for the second, Extra 2) length, each at the start of its 16-byte-rounded
// slot, into the given numbers (BIGNUM); 1 read, 0 not.
int op_SetValuep(COProcessorState *cop, COP_CRB *crb, void *X, void *Y, void *Z);
int op_SetValuepq(COProcessorState *cop, COP_CRB *crb, void *X, void *Y, void *Z, void *P, void *Q);
// The work function.
void COP_Start_ASYM_CRYPTO(EngineState *engine, COP_CRB *crb);
// The external-engine client: registers the engine with the proxy; the proxy's request and MMIO
// read callbacks (client record, packet) -> 0 or -1; the service of one CRB request packet.
void acc_register_gbif(EngineState *engine);
int asym_outbound_write(void *record, uint8_t *packet);
int asym_outbound_read(void *record, uint8_t *packet);
int get_aac_cpb_gbif(EngineState *engine, const uint8_t *packet);
