// The compression engine kind's framework hooks (see cop_cmp.h).
#include "coproc/cmp/cop_cmp.h"

#include <cstdio>

#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/gbif_proxy.h"
#include "coproc/pbic.h"
#include "coproc/pbic_regs.h"
#include "memory/memory_map.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/property_list.h"

// Ties the compression unit into the coprocessor framework and holds small helpers shared by its
// work functions. Defaults and the type entry are set up under the CMPX prefix;
// KEPL_CMP_New_Coprocessor then creates the two engines, their register storage and the address
// window. KEPL_CMP_Define_Work_Function chooses an engine's job by its number. At run time the
// work functions use the helpers here to decode request fields, size and store trailers, and dump
// data.
ConfigEntry *KEPL_CMP_Create_Default_Property_List(PropertyList *list, const char *prefix)
{
    ConfigEntry *last = nullptr;
    last = PropertyList__AddDefaultInt(list, prefix, "CMPX/type", 0, "coprocessor type");
    last = PropertyList__AddDefaultString(list, prefix, "CMPX/name", "842 Compression/Decompression Engine",
                                          "coprocessor full name");
    last = PropertyList__AddDefaultInt(list, prefix, "CMPX/mask_bits", 3, "coprocessor mask bits");
    last = PropertyList__AddDefaultInt(list, prefix, "CMPX/max_queue_size", 3,
                                       "max per-pbic request queue size");
    last = PropertyList__AddDefaultInt(list, prefix, "CMPX/buffer_length", 16, "buffer length");
    last = PropertyList__AddDefaultInt(list, prefix, "CMPX/data_stq_length", 12, "store queue length");
    return last;
}

int32_t KEPL_CMP_Load_Coprocessor(PropertyList *list, const char *prefix)
{
    // Defaults go in first, so the list handed to Define_Coprocessor_Entry already holds the CMPX
    // keys.
    COP_Add_Missing_Defaults(list, prefix, KEPL_CMP_Create_Default_Property_List);
    return Define_Coprocessor_Entry(list, "CMPX");
}

int32_t KEPL_CMP_New_Coprocessor(COProcessorState *cop, uint64_t base)
{
    EngineState *compress = new_engine(cop, 0);
    if (!compress) return -1;
    engine_set_registers(compress, 0x100, 0x108, 0x1D8, 0x0A0);
    EngineState *decompress = new_engine(cop, 1);
    if (!decompress) return -1;
    engine_set_registers(decompress, 0x110, 0x118, 0x1D8, 0x0A0);
    // Only engine 1 gets decompression state, and KEPL_CMP_Delete_Engine frees it by testing the
    // same number.
    cmp_local_memory_create(decompress);

    char name[64];
    snprintf(name, sizeof name, "CMP %d", cop->pbic->index);
    cop->cdm_regs = (uint8_t *)quarn_zalloc(CDM_BLOCK_BYTES, 1, "CMP_REG", __FILE__, __LINE__);
    cop->cdm_share_count =
        (int32_t *)quarn_zalloc(sizeof(int32_t), sizeof(int32_t), "int", __FILE__, __LINE__);
    cop->cdm_write_position = (uint32_t *)quarn_zalloc(CDM_QUEUES * sizeof(uint32_t), sizeof(uint32_t),
                                                       "uint32_t", __FILE__, __LINE__);
    cop->cdm_toggle = (uint8_t *)quarn_zalloc(CDM_QUEUES, 1, "uint8_t", __FILE__, __LINE__);
    if (!cop->cdm_regs || !cop->cdm_share_count || !cop->cdm_write_position || !cop->cdm_toggle) return -1;
    *cop->cdm_share_count = 1;
    // With is_gbif set, the window is defined for the compress engine through the proxy; otherwise
    // it enters the memory map with G_MMAPI_CMP as its handler. The end address is inclusive: 4096
    // bytes at 0x10000 end at 0x10FFF.
    if (cop->is_gbif) {
        gbif_MemMap_Define(cop->pbic->chip, name, base, base + CDM_BLOCK_BYTES - 1, compress);
        cmp_register_gbif(compress, base, base + CDM_BLOCK_BYTES - 1);
        cmp_register_gbif(decompress, 0, 0);
    } else {
        MemMap_Define(cop->pbic->chip, name, &G_MMAPI_CMP, base, base + CDM_BLOCK_BYTES - 1, cop->engines);
    }
    return CDM_BLOCK_BYTES;
}

void KEPL_CMP_Define_Work_Function(COProcessorState *cop, EngineState *engine)
{
    // The default job is set up first, so the work function assigned afterwards is the one that
    // stays.
    define_default_engine_job(cop, engine);
    engine->work = engine->number == 0 ? COP_Start_CMP_Compression : COP_Start_CMP_Decompression;
}

int KEPL_CMP_CheckFunction(COP_CRB *crb)
{
    // Codes 0 to 3 pass; both work functions derive the trailer format from the same masked value.
    return (crb->CCW & cop_function_mask(get_cd_mask_n(COP_TYPE_CMP))) < 4;
}

void KEPL_CMP_Delete_Engine(EngineState *engine)
{
    if (engine && engine->number == 1) cmp_local_memory_free(engine);
}

CmpRequestWord cmp_request_word(const COP_CRB *crb)
{
    const uint8_t *b = crb->image;
    // Bytes are joined most significant first: 00 02 63 05 gives 0x00026305, hence resume 1, fmt
    // 1, append 1, ch 3 and cs 5.
    const uint32_t w = (uint32_t)b[4] << 24 | (uint32_t)b[5] << 16 | (uint32_t)b[6] << 8 | b[7];
    CmpRequestWord r;
    r.resume = (w >> 17) & 1;
    r.fmt = (w >> 14) & 7;
    r.append = (w >> 13) & 1;
    r.ch = (w >> 8) & 3;
    r.cs = w & 0xFF;
    return r;
}

uint32_t cmp_request_fc(const COP_CRB *crb)
{
    return crb->CCW & cop_function_mask(get_cd_mask_n(COP_TYPE_CMP));
}

uint32_t cmp_trailer_length(uint32_t format)
{
    return format == 1 ? 8 : (format == 2 || format == 3) ? 4 : 0;
}

void cmp_print_hex(const uint8_t *bytes, uint64_t count)
{
    SIM_PRINT("\n");
    for (uint64_t i = 0; i < count; i++) {
        // The test for i > 0 avoids an empty line after the newline already printed.
        if (i > 0 && i % 16 == 0) SIM_PRINT("\n");
        SIM_PRINT("%02x", bytes[i]);
        if (i % 2 == 1) SIM_PRINT(" ");
    }
    SIM_PRINT("\n");
}

void cmp_dump_data(const uint8_t *bytes, uint64_t count)
{
    constexpr uint64_t LIMIT = 100;
    if (count <= LIMIT) {
        cmp_print_hex(bytes, count);
        return;
    }
    SIM_PRINT("  Only print the first 100B\n");
    cmp_print_hex(bytes, LIMIT);
}

void store_value(uint8_t *place, uint32_t value)
{
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; i++)
        place[i] = (uint8_t)(value >> (8 * i));
}

void cmp_store_be(uint8_t *place, int length, uint64_t value)
{
    // Filled from the last byte back, so 0x12345678 with length 4 is stored as 12 34 56 78.
    for (int i = length - 1; i >= 0; i--, value >>= 8)
        place[i] = (uint8_t)value;
}
