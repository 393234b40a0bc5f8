// Stand-ins of the memory address translation unit.
#include "fabric/mu_xlate.h"

// STAND-IN: the translation unit is not built; no unit gets one, so no request needs translation.
__attribute__((weak)) XlateUnit *XlateUnit_new(MuModel *, tsim_s *)
{
    return nullptr;
}

// STAND-IN: see XlateUnit_new.
__attribute__((weak)) void XlateUnit_delete(XlateUnit *) {}

// STAND-IN: see XlateUnit_new.
__attribute__((weak)) void MU_xlate_start(MuModel *, MuTrans *) {}
