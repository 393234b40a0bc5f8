// Chip shutdown of the SCOM units and the AS unit.
#include "coproc/coprocessors.h"
#include "coproc/nest/as.h"
#include "coproc/nest/mc_scom_regs.h"
#include "coproc/nest/xscom.h"

void Nest_Quit(MCM *chip)
{
    mc_scom_quit(chip);
    xscom_quit(chip);
    as_quit(chip);
}
