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
struct MMAPI_Access;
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
// Raw DEFLATE of the source followed by the format's trailer, as far as both fit the capacity;
// the bytes written to out.
uint64_t cmp_compress_block(const uint8_t *source, uint64_t length, uint32_t format, uint8_t *out,
                            uint64_t capacity);

// The external-engine client: registers the engine with the proxy for the window [start, end]
// (engine 1 gets [0, 0], which matches no access); the proxy's request (store) and MMIO read
// (load) callbacks (client record, packet) -> 0 or -1; the decompression of one request packet.
void cmp_register_gbif(EngineState *engine, uint64_t start, uint64_t end);
int cmp_mmio_store(void *record, uint8_t *packet);
int cmp_mmio_load(void *record, uint8_t *packet);
int cop_request_decompression(EngineState *engine, const uint8_t *packet);

// The compression unit's register window and its registers (1 success, 0 failure).
extern MMAPIentry_s G_MMAPI_CMP;
int CMP_read_reg(MMAPI_Access *access, COProcessorState *cop, uint64_t offset, uint64_t *value, int32_t size);
int CMP_write_reg(MMAPI_Access *access, COProcessorState *cop, uint64_t offset, uint64_t value, int32_t size);

// CRB bytes 4-7 as the kind reads them: resume, trailer format, append, position and sequence.
struct CmpRequestWord {
    uint8_t resume;
    uint8_t fmt;
    uint8_t append;
    uint8_t ch; // 0 middle, 1 last, 2 first, 3 only
    uint8_t cs;
};
CmpRequestWord cmp_request_word(const COP_CRB *crb);
uint32_t cmp_request_fc(const COP_CRB *crb);
// Trailer formats: 1 CRC-32 and ISIZE (little-endian), 2 and 3 Adler-32 (big-endian), others none.
uint32_t cmp_trailer_length(uint32_t format);

// Debug category of the kind's data dumps.
constexpr int DEBUG_CMP_DUMP = 197;
// Hex dump: two digits per byte, a blank after every second byte, a line per 16 bytes.
void cmp_print_hex(const uint8_t *bytes, uint64_t count);
// The dump of the work functions: at most the first 100 bytes, with a note when cut.
void cmp_dump_data(const uint8_t *bytes, uint64_t count);
void store_value(uint8_t *place, uint32_t value);
void cmp_store_be(uint8_t *place, int length, uint64_t value);
