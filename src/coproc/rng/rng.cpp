// The rngx engine kind's framework hooks (see rng.h).
#include "coproc/rng/rng.h"

#include "coproc/cdm.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/gbif_proxy.h"
#include "coproc/pbic.h"
#include "coproc/pbic_regs.h"
#include "runtime/property_list.h"

// Plugs the random-number engine into the coprocessor framework. Loading adds the configuration
// defaults and then defines the type entry; creation makes one engine and binds it to its
// registers. The work function is either the local generator or the proxy start routine, depending
// on is_gbif.
ConfigEntry *KEPL_RNG_Create_Default_Property_List(PropertyList *list, const char *prefix)
{
    ConfigEntry *last = nullptr;
    last = PropertyList__AddDefaultInt(list, prefix, "RNGX/type", 57, "coprocessor type");
    last = PropertyList__AddDefaultString(list, prefix, "RNGX/name", "Random Number Generator",
                                          "coprocessor full name");
    last = PropertyList__AddDefaultInt(list, prefix, "RNGX/mask_bits", 1, "coprocessor mask bits");
    last = PropertyList__AddDefaultInt(list, prefix, "RNGX/buffer_length", 16, "buffer length");
    last = PropertyList__AddDefaultInt(list, prefix, "RNGX/data_stq_length", 12, "store queue length");
    last = PropertyList__AddDefaultString(list, prefix, "RNGX/has_cdm", "FALSE", "RNG coprocessor has CDM");
    return last;
}

int32_t KEPL_RNG_Load_Coprocessor(PropertyList *list, const char *prefix)
{
    COP_Add_Missing_Defaults(list, prefix, KEPL_RNG_Create_Default_Property_List);
    return Define_Coprocessor_Entry(list, "RNGX");
}

int32_t KEPL_RNG_New_Coprocessor(COProcessorState *cop)
{
    EngineState *engine = new_engine(cop, 0);
    if (!engine) return -1;
    // Offsets 0x150 and 0x158 form one spill address and pointer pair; 0x1F8 is the last kind
    // register.
    engine_set_registers(engine, 0x150, 0x158, 0x1F8, 0x0D0);
    return 0;
}

void KEPL_RNG_Define_Work_Function(COProcessorState *cop, EngineState *engine)
{
    // Runs first so that the work pointer assigned below is the one that stays.
    define_default_engine_job(cop, engine);
    if (cop->is_gbif) {
        rng_register_gbif(engine);
        engine->work = start_gbif_proxy;
    } else {
        engine->work = COP_Start_RNG;
    }
}
int KEPL_RNG_CheckFunction(COP_CRB *crb)
{
    // Accepts a request only when all its function bits are zero.
    return (crb->CCW & cop_function_mask(get_cd_mask_n(COP_TYPE_RNG))) == 0;
}

void KEPL_RNG_set_IMQ_reg(COProcessorState *cop, int32_t queue, IMQ_View *view)
{
    cdm_queue_view(cop, queue, view);
}
