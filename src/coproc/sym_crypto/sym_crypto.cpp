// The sacx engine kind's framework hooks (see sym_crypto.h).
#include "coproc/sym_crypto/sym_crypto.h"

#include "coproc/cdm.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "coproc/pbic_regs.h"
#include "runtime/property_list.h"

// Connects the symmetric crypto engine to the coprocessor framework. Loading adds the default
// properties and then defines the table entry from the same list; creation builds the engine and
// sets its registers; the work function hook then points the engine at COP_Start_SYM_CRYPTO. The
// request check masks CCW just as the work function does, so both see the same function code.
ConfigEntry *KEPL_SYM_CRYPTO_Create_Default_Property_List(PropertyList *list, const char *prefix)
{
    ConfigEntry *last = nullptr;
    last = PropertyList__AddDefaultString(list, prefix, "SACX/name", "Symmetric Crypto Engine",
                                          "coprocessor full name");
    last = PropertyList__AddDefaultInt(list, prefix, "SACX/mask_bits", 3, "coprocessor mask bits");
    last = PropertyList__AddDefaultInt(list, prefix, "SACX/buffer_length", 16, "buffer length");
    last = PropertyList__AddDefaultInt(list, prefix, "SACX/data_stq_length", 12, "store queue length");
    last = PropertyList__AddDefaultInt(list, prefix, "SACX/type", 1, "coprocessor type");
    last = PropertyList__AddDefaultString(list, prefix, "SACX/has_cdm", "FALSE", "SAC coprocessor has CDM");
    last = PropertyList__AddDefaultInt(list, prefix, "SACX/max_queue_size", 3,
                                       "max per-pbic request queue size");
    return last;
}

int32_t KEPL_SYM_CRYPTO_Load_Coprocessor(PropertyList *list, const char *prefix)
{
    COP_Add_Missing_Defaults(list, prefix, KEPL_SYM_CRYPTO_Create_Default_Property_List);
    return Define_Coprocessor_Entry(list, "SACX");
}

int32_t KEPL_SYM_CRYPTO_New_Coprocessor(COProcessorState *cop)
{
    EngineState *engine = new_engine(cop, 0);
    // A negative result reports failure; 0 means success with no MMIO space taken.
    if (!engine) return -1;
    engine_set_registers(engine, 0x130, 0x138, 0x1E8, 0x0D0);
    return 0;
}

void KEPL_SYM_CRYPTO_Define_Work_Function(COProcessorState *cop, EngineState *engine)
{
    define_default_engine_job(cop, engine);
    // Set after the default job is defined, so this work function stands whatever the default
    // installed.
    engine->work = COP_Start_SYM_CRYPTO;
}
int KEPL_SYM_CRYPTO_CheckFunction(COP_CRB *crb)
{
    const uint32_t fc = crb->CCW & cop_function_mask(get_cd_mask_n(COP_TYPE_SYM_CRYPTO));
    // 0xF001 and 0xF002 pass here but have no case of their own in COP_Start_SYM_CRYPTO, where its
    // default branch completes them with a warning.
    return fc <= 7 || fc == 0xF001 || fc == 0xF002;
}

void KEPL_SYM_CRYPTO_set_IMQ_reg(COProcessorState *cop, int32_t queue, IMQ_View *view)
{
    cdm_queue_view(cop, queue, view);
}
