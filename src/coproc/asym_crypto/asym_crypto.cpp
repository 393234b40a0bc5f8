// The aacx engine kind's framework hooks (see asym_crypto.h).
#include "coproc/asym_crypto/asym_crypto.h"

#include "coproc/cdm.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/gbif_proxy.h"
#include "coproc/pbic.h"
#include "coproc/pbic_regs.h"
#include "runtime/property_list.h"

// Adds the AACX defaults under the given prefix. Each call overwrites last, so the caller gets the
// entry of the final default only; a default added at the end changes which entry is returned.
ConfigEntry *KEPL_ASYM_CRYPTO_Create_Default_Property_List(PropertyList *list, const char *prefix)
{
    ConfigEntry *last = nullptr;
    last = PropertyList__AddDefaultInt(list, prefix, "AACX/type", 2, "coprocessor type");
    last = PropertyList__AddDefaultInt(list, prefix, "AACX/mask_bits", 5, "coprocessor mask bits");
    last = PropertyList__AddDefaultString(list, prefix, "AACX/has_cdm", "FALSE", "AAC coprocessor has CDM");
    last = PropertyList__AddDefaultInt(list, prefix, "AACX/max_queue_size", 2,
                                       "max per-pbic request queue size");
    last = PropertyList__AddDefaultString(list, prefix, "AACX/name", "Asymmetric Crypto Engine",
                                          "coprocessor full name");
    last = PropertyList__AddDefaultInt(list, prefix, "AACX/buffer_length", 16, "buffer length");
    last = PropertyList__AddDefaultInt(list, prefix, "AACX/data_stq_length", 12, "store queue length");
    return last;
}

int32_t KEPL_ASYM_CRYPTO_Load_Coprocessor(PropertyList *list, const char *prefix)
{
    // The defaults go in first, so that the list has the AACX properties when the table entry is
    // defined from it.
    COP_Add_Missing_Defaults(list, prefix, KEPL_ASYM_CRYPTO_Create_Default_Property_List);
    return Define_Coprocessor_Entry(list, "AACX");
}

int32_t KEPL_ASYM_CRYPTO_New_Coprocessor(COProcessorState *cop)
{
    EngineState *engine = new_engine(cop, 0);
    // Failure is -1 because 0 is a valid answer: no MMIO bytes used.
    if (!engine) return -1;
    engine_set_registers(engine, 0x140, 0x148, 0x1F0, 0x0D0);
    return 0;
}

void KEPL_ASYM_CRYPTO_Define_Work_Function(COProcessorState *cop, EngineState *engine)
{
    // The default job is set up before engine->work is assigned, so the choice below is the one
    // that stands. A GBIF coprocessor registers its engine with the proxy and hands requests to
    // it; otherwise COP_Start_ASYM_CRYPTO does the work in the simulator.
    define_default_engine_job(cop, engine);
    if (cop->is_gbif) {
        acc_register_gbif(engine);
        engine->work = start_gbif_proxy;
    } else {
        engine->work = COP_Start_ASYM_CRYPTO;
    }
}

void KEPL_ASYM_CRYPTO_set_IMQ_reg(COProcessorState *cop, int32_t queue, IMQ_View *view)
{
    cdm_queue_view(cop, queue, view);
}
