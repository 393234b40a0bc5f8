// The PCI host bridge commands.
#include "command/machine/phb_commands.h"

#include <strings.h>

#include <cstdlib>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "devices/phb.h"
#include "devices/ppcic.h"
#include "processor/records/generic_machine.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

// Creates and shows the PCI host bridge kept in the interrupt controller of the selected machine's
// chip 0, and builds the table that leads to both commands. Creation checks the address text, the
// controller, an existing bridge and the address range before it calls phb_create. Display reads
// the same controller's state; the created flag there both refuses a second creation and decides
// whether there is anything to show.
int PHB_cmd_create(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int ok = 0;
    uint64_t base = STRING2PA_rc(argv[1], &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Error: PHB base %s is not a number.", argv[1]);
        return 1;
    }
    SIM_PRINT("will call phb_create(0x%016lX)\n", (unsigned long)base);
    MCM *chip = GenericMachine__GetMCM(select_machine(selector), 0);
    // The refusals phb_create only warns of (warnings are silent) are said here.
    const PPCIC_s *controller = chip ? PPCIC_Of_Chip(chip) : nullptr;
    if (chip && !controller) {
        SIM_TCLPRINT(interpreter, "Error: the chip has no interrupt controller to hold a PHB.");
        return 1;
    }
    if (controller && controller->phb.created) {
        SIM_TCLPRINT(interpreter, "Error: the PHB was already created at 0x%016lX.",
                     (unsigned long)controller->phb.base);
        return 1;
    }
    // Compares against the highest base that fits, since adding the page size to the base could
    // wrap past zero. A page of 0x1000 bytes, for example, would allow bases up to
    // 0xFFFFFFFFFFFFF000.
    if (base > ~0ull - (PHB_PAGE_SIZE - 1)) {
        SIM_TCLPRINT(interpreter,
                     "Error: the PHB's register page at 0x%016lX does not fit the address space.",
                     (unsigned long)base);
        return 1;
    }
    // Must be read before phb_create, so that the failure path has the count from before the
    // attempt.
    const uint64_t errors = Error_Message_Count();
    if (chip && phb_create(chip, base)) return 0;
    return SimCmd_Failure_Reason(interpreter, errors,
                                 chip ? "Error: the PHB was not created." : "Error: no chip.");
}

int PHB_cmd_display(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MCM *chip = GenericMachine__GetMCM(select_machine(selector), 0);
    PPCIC_s *controller = PPCIC_Of_Chip(chip);
    // Without a bridge there is nothing to show.
    if (!controller || !controller->phb.created) return 0;
    const PHB_State &phb = controller->phb;
    const char *attribute = argv[1];
    if (!strcasecmp(attribute, "phb_base"))
        SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)phb.base);
    else if (!strcasecmp(attribute, "ivt_bar"))
        SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)phb.ivt_bar);
    else if (!strcasecmp(attribute, "ivc_invlt"))
        SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)phb.ivc_invalidate);
    // An attribute that matches none of the names, compared in any case, prints nothing and still
    // succeeds.
    return 0;
}

// Both handlers read argv[1] without checking argc, so their entries must keep requiring an
// argument.
SimCmdTable *build_phb_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("phb");
    add_simcommand(table, "create", PHB_cmd_create, "PHB_cmd_create", 1, 0, "{phb_base}");
    add_simcommand(table, "display", PHB_cmd_display, "PHB_cmd_display", 1, 0, "{attribute}");
    return table;
}
