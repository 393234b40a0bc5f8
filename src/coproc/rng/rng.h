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
// Registers the engine as a client of the external-engine proxy.
void rng_register_gbif(EngineState *engine);
