// The compression engine kind's hooks into the coprocessor framework: configuration defaults, the
// type-table entry, the creation of its two engines (0 compresses, 1 decompresses) with its own
// register window, its work functions and its request check.
#pragma once

#include <cstdint>

struct COP_CRB;
struct COProcessorState;
struct ConfigEntry;
struct EngineState;
struct IMQ_View;
struct MMAPIentry_s;
struct PropertyList;

ConfigEntry *KEPL_CMP_Create_Default_Property_List(PropertyList *list, const char *prefix);
int32_t KEPL_CMP_Load_Coprocessor(PropertyList *list, const char *prefix);
// Creates both engines and maps the 4 KB window at base; answers 4096, or -1.
int32_t KEPL_CMP_New_Coprocessor(COProcessorState *cop, uint64_t base);
void KEPL_CMP_Define_Work_Function(COProcessorState *cop, EngineState *engine);
int KEPL_CMP_CheckFunction(COP_CRB *crb);
void KEPL_CMP_Delete_Engine(EngineState *engine);
void KEPL_CMP_set_IMQ_reg(COProcessorState *cop, int32_t channel, IMQ_View *view);
void COP_Start_CMP_Compression(EngineState *engine, COP_CRB *crb);
void COP_Start_CMP_Decompression(EngineState *engine, COP_CRB *crb);
// The decompression state of engine 1.
void cmp_local_memory_create(EngineState *engine);
void cmp_local_memory_free(EngineState *engine);
// Registers an engine as a client of the external-engine proxy.
void cmp_register_gbif(EngineState *engine);

// The compression unit's register window.
extern MMAPIentry_s G_MMAPI_CMP;
