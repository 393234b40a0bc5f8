// The sacx engine kind's hooks into the coprocessor framework: its configuration defaults,
// its entry in the type table, the creation of its engine, its work function and its request check.
#pragma once

#include <cstdint>

struct COP_CRB;
struct COProcessorState;
struct ConfigEntry;
struct EngineState;
struct IMQ_View;
struct PropertyList;

ConfigEntry *KEPL_SYM_CRYPTO_Create_Default_Property_List(PropertyList *list, const char *prefix);
int32_t KEPL_SYM_CRYPTO_Load_Coprocessor(PropertyList *list, const char *prefix);
// Creates the engine; answers the MMIO bytes used (none).
int32_t KEPL_SYM_CRYPTO_New_Coprocessor(COProcessorState *cop);
void KEPL_SYM_CRYPTO_Define_Work_Function(COProcessorState *cop, EngineState *engine);
int KEPL_SYM_CRYPTO_CheckFunction(COP_CRB *crb);
void KEPL_SYM_CRYPTO_set_IMQ_reg(COProcessorState *cop, int32_t queue, IMQ_View *view);
// The work function.
void COP_Start_SYM_CRYPTO(EngineState *engine, COP_CRB *crb);
