// The rngx engine kind's hooks into the coprocessor framework: its configuration defaults,
// its entry in the type table, the creation of its engine, its work function and its request check.
#pragma once

#include <cstdint>

struct COP_CRB;
struct COProcessorState;
struct ConfigEntry;
struct EngineState;
struct IMQ_View;
struct PropertyList;

ConfigEntry *KEPL_RNG_Create_Default_Property_List(PropertyList *list, const char *prefix);
int32_t KEPL_RNG_Load_Coprocessor(PropertyList *list, const char *prefix);
// Creates the engine; answers the MMIO bytes used (none).
int32_t KEPL_RNG_New_Coprocessor(COProcessorState *cop);
void KEPL_RNG_Define_Work_Function(COProcessorState *cop, EngineState *engine);
int KEPL_RNG_CheckFunction(COP_CRB *crb);
void KEPL_RNG_set_IMQ_reg(COProcessorState *cop, int32_t queue, IMQ_View *view);
// The work function.
void COP_Start_RNG(EngineState *engine, COP_CRB *crb);
// Writes count random bits into buffer, most significant bit first, leaving later bits of the last
// byte as they were; 0.
int rnd_generate(uint8_t *buffer, int count);
// The bytes a request produces.
constexpr uint32_t RNG_OUTPUT_BYTES = 8;
// The external-engine client: registers the engine with the proxy; the proxy's request and MMIO
// read callbacks (client record, packet) -> 0 or -1.
void rng_register_gbif(EngineState *engine);
int rng_outbound_write(void *record, uint8_t *packet);
int rng_outbound_read(void *record, uint8_t *packet);
