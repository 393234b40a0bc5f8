// The unit-creation commands of the machine's top table: "kepl", "xscom", "cop" and "pbic", and
// the "as" table, which the host-tables plug-in attaches. The "phb" table is in
// command/machine/phb_commands.cpp.
#include "command/unit_commands.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "accel/kepl.h"
#include "command/language/cmd_table.h"
#include "command/language/machine_vocabulary.h"
#include "command/language/selector.h"
#include "coproc/nest/as.h"
#include "coproc/nest_units.h"
#include "processor/records/generic_machine.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

uint32_t pbic_counter = 0; // the index of the next PBIC, process-wide

// Picks the chip for the "kepl" and "xscom" commands: MCM 0 of the machine the selector names,
// whatever chip the selector itself may point at. "as create" differs, as it goes through
// select_mcm. The callers test the result for null before they create, connect or attach anything.
MCM *chip_zero(Selector *selector)
{
    return GenericMachine__GetMCM(select_machine(selector), 0);
}

// Shared parser for chip numbers, slices, ports, cis and indices. The value is cast to 32 bits,
// and a caller that needs a valid word must look at ok, because the returned number alone does not
// show a failed parse.
int32_t number(const char *word, int *ok)
{
    return (int32_t)STRING2INT_rc(word, ok);
}

// The address word of a window; false after "Error: <what> <word> is not a number." in the result.
bool window_address(Tcl_Interp *interpreter, const char *what, const char *word, uint64_t *address)
{
    int ok = 0;
    *address = STRING2PA_rc(word, &ok);
    // The address is stored before this test, so on a false return the caller's variable has been
    // overwritten and must not be used.
    if (!ok) SIM_TCLPRINT(interpreter, "Error: %s %s is not a number.", what, word);
    return ok;
}

// The chip named by a number word; null after the error text.
MCM *chip_by_number(Selector *selector, Tcl_Interp *interpreter, const char *word)
{
    // A null return means the error text is already in the Tcl result, so callers just return 1.
    // The two failures stay apart: a word that is no number, and a number for which the machine
    // has no chip.
    int ok = 0;
    int32_t n = number(word, &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Error: chip number %s is invalid.", word);
        return nullptr;
    }
    MCM *chip = GenericMachine__GetMCM(select_machine(selector), n);
    if (!chip) SIM_TCLPRINT(interpreter, "Error: chip %s does not exit.", word);
    return chip;
}

// Finds a PBIC by the ci its creator gave it, searching the selected machine. pbic_by_index looks
// for the running number taken from pbic_counter instead, so the same word can name different
// PBICs in the two lookups.
PBICState *pbic_by_ci(Selector *selector, Tcl_Interp *interpreter, const char *word)
{
    int ok = 0;
    int32_t ci = number(word, &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Error: PBIC with ci %s is invalid.", word);
        return nullptr;
    }
    PBICState *pbic = search_pbic_by_ci(select_machine(selector), ci);
    if (!pbic) SIM_TCLPRINT(interpreter, "PBIC with CI %d is not created before.", ci);
    return pbic;
}

// Finds a PBIC by its creation index. Indices are counted across the process but searched in one
// machine, so the first PBIC of a second machine need not have index 0.
PBICState *pbic_by_index(Selector *selector, Tcl_Interp *interpreter, const char *word)
{
    int ok = 0;
    int32_t index = number(word, &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Error: PBIC index %s is invalid.", word);
        return nullptr;
    }
    PBICState *pbic = search_pbic_by_index(select_machine(selector), index);
    if (!pbic) SIM_TCLPRINT(interpreter, "PBIC index %d is not created before.", index);
    return pbic;
}

// The coprocessor type of an engine name or a number; false when the word is neither.
bool cop_type_of(const char *word, int32_t *type)
{
    // The engine table is asked first, so a word that matches an engine name is never parsed as a
    // number. A numeric type is passed on without a check that the table has an entry for it; a
    // true result only says that the word could be read.
    if (COP_Table_Entry *entry = Search_Coprocessor_Table_by_Name(&global_cop_table, word)) {
        *type = entry->type;
        return true;
    }
    int ok = 0;
    *type = number(word, &ok);
    return ok != 0;
}

// The non-zero coprocessor ci of a word; false after the error text.
bool cop_ci_of(Tcl_Interp *interpreter, const char *word, int32_t *ci)
{
    int ok = 0;
    *ci = number(word, &ok);
    // Zero is refused even though it parses, under the same rule that COP_cmd_create_pbic applies
    // to the ci of a PBIC.
    if (ok && *ci != 0) return true;
    SIM_TCLPRINT(interpreter, "Error: coprocessor ci %s is invalid.", word);
    return false;
}

} // namespace

// Checks the words from left to right and stops at the first bad one, so a single error text
// results. The chip is tested only after the words, which means a bad address is reported even
// when there is no chip.
int KEPL_cmd_create(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MCM *chip = chip_zero(selector);
    int ok = 0;
    uint64_t p1 = 0, p2 = 0;
    if (!window_address(interpreter, "KEPL p1_base", argv[1], &p1) ||
        !window_address(interpreter, "KEPL p2_base", argv[2], &p2))
        return 1;
    const int32_t slices = number(argv[3], &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Error: KEPL slices %s is not a number.", argv[3]);
        return 1;
    }
    // The error count is taken right before the creation, so that SimCmd_Failure_Reason can tell
    // messages raised by this attempt from earlier ones. The text passed along is the fallback,
    // and it separates a missing chip from a refused unit.
    const uint64_t errors = Error_Message_Count();
    if (chip && kepl_create(chip, p1, p2, slices)) return 0;
    return SimCmd_Failure_Reason(interpreter, errors,
                                 chip ? "Error: the KEPL unit was not created." : "Error: no chip.");
}

int KEPL_cmd_connect(Selector *selector, Tcl_Interp *, int, char **argv)
{
    MCM *chip = chip_zero(selector);
    int ok = 0;
    int32_t slice = number(argv[1], &ok);
    uint64_t frequency = STRING2INT_rc(argv[2], &ok);
    int32_t port = number(argv[4], &ok);
    // The chip is tested before the host name is copied, so this early return has nothing to free.
    if (!chip) return 1;
    // The words in argv belong to the caller, while the slice holds on to the host name after the
    // command ends; hence a heap copy.
    char *host = strdup(argv[3]); // kept by the slice
    if (!host) return 1;
    // Ownership of the copy passes to the slice only on success. On failure it is freed here, so
    // kepl_connect must not keep the pointer when it returns 0, and nothing may free it here after
    // a success.
    if (kepl_connect(chip, slice, frequency, host, port)) return 0;
    free(host);
    return 1;
}

// Maps the type word to the code kepl_attach takes: "quezil_dedicated" gives 1,
// "memcopy_dedicated" and its short form "memcopy" give 2, "memcopy_directed" gives 3. The
// comparison is case-sensitive, so "Memcopy" ends in the error text. All words are checked before
// the chip is looked up.
int KEPL_cmd_attach(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t type;
    if (!strcmp(argv[1], "quezil_dedicated"))
        type = 1;
    else if (!strcmp(argv[1], "memcopy_dedicated") || !strcmp(argv[1], "memcopy"))
        type = 2;
    else if (!strcmp(argv[1], "memcopy_directed"))
        type = 3;
    else {
        SIM_TCLPRINT(interpreter,
                     "Error reading type: got '%s', must be one of (quezil_dedicated | memcopy_dedicated | "
                     "memcopy_directed)\n",
                     argv[1]);
        return 1;
    }
    int ok = 0;
    int32_t slice = number(argv[2], &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Error reading slice: got %d from %s\n", slice, argv[2]);
        return 1;
    }
    uint64_t frequency = STRING2INT_rc(argv[3], &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Error reading frequency: got 0x%016lX from %s\n", (unsigned long)frequency,
                     argv[3]);
        return 1;
    }
    MCM *chip = chip_zero(selector);
    return chip && kepl_attach(chip, slice, frequency, type) ? 0 : 1;
}

int KEPL_cmd_display(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    const char *attribute = argv[1];
    // The new-features switch is read without a unit, so it is answered before the unit lookup and
    // works on a machine that has no KEPL unit yet. The attributes below need the unit.
    if (!strcasecmp(attribute, "enable")) {
        SIM_TCLPRINT(interpreter, "%s", kepl_get_enable_new_features() ? "on" : "off");
        return 0;
    }
    // Without a unit there is nothing to show.
    KEPL_s *unit = kepl_of_chip(chip_zero(selector));
    if (!unit) return 0;
    if (!strcasecmp(attribute, "p1_base"))
        SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)kepl_get_p1_base(unit));
    else if (!strcasecmp(attribute, "p2_base"))
        SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)kepl_get_p2_base(unit));
    else if (!strcasecmp(attribute, "slices"))
        SIM_TCLPRINT(interpreter, "%d", kepl_get_slices(unit));
    else if (!strcasecmp(attribute, "lock_timeout"))
        SIM_TCLPRINT(interpreter, "%d", kepl_get_max_lock_timeout(unit));
    // An attribute that matches none of the names also ends here: the command succeeds with an
    // empty result. Attribute names are compared without regard to case.
    return 0;
}

int KEPL_cmd_dtranslate(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int ok = 0;
    int32_t slice = number(argv[1], &ok);
    // Base 0 lets the prefix choose the radix: "0x10" is 16, "010" is octal 8 and "10" is ten.
    uint64_t ea = strtoull(argv[2], nullptr, 0), pa = 0;
    KEPL_s *unit = kepl_of_chip(chip_zero(selector));
    if (unit && kepl_EA2PA(unit, slice, ea, &pa, 1, 0))
        SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)pa);
    else
        SIM_TCLPRINT(interpreter, "Translation failed");
    // A failed translation still returns 0, so a Tcl script gets no error and has to compare the
    // result with "Translation failed".
    return 0;
}

int KEPL_cmd_dump(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MCM *chip = chip_zero(selector);
    int ok = 0;
    if (!chip) {
        SIM_TCLPRINT(interpreter, "KEPL dump failed");
        return 1;
    }
    kepl_dump(chip, number(argv[1], &ok));
    return 0;
}

// Ignores the selector, because the switch belongs to no particular unit or chip; "display enable"
// reads it back.
int KEPL_cmd_enable(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    // A feature other than "new" is accepted and changes nothing. The feature name may be in
    // either case, but the on/off word below is case-sensitive: "ON" leaves the switch as it was,
    // with an empty result and return code 0.
    if (strcasecmp(argv[1], "new") != 0) return 0;
    if (!strcmp(argv[2], "on") || !strcmp(argv[2], "true")) {
        kepl_set_enable_new_features(1);
        SIM_TCLPRINT(interpreter, "Enabled KEPL new features");
    } else if (!strcmp(argv[2], "off") || !strcmp(argv[2], "false")) {
        kepl_set_enable_new_features(0);
        SIM_TCLPRINT(interpreter, "Disabled KEPL new features");
    }
    return 0;
}

int KEPL_cmd_debug(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MCM *chip = chip_zero(selector);
    int ok = 0;
    if (!chip) {
        SIM_TCLPRINT(interpreter, "setting KEPL debug level failed");
        return 1;
    }
    kepl_debug(chip, number(argv[1], &ok));
    return 0;
}

// Follows the pattern of KEPL_cmd_create: the address word first, then the error count, then the
// creation, with the fallback text chosen by whether a chip was found.
int XSCOM_cmd_create(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MCM *chip = chip_zero(selector);
    uint64_t base = 0;
    if (!window_address(interpreter, "XSCOM base", argv[1], &base)) return 1;
    const uint64_t errors = Error_Message_Count();
    if (chip && xscom_create(chip, base)) return 0;
    return SimCmd_Failure_Reason(interpreter, errors,
                                 chip ? "Error: the XSCOM unit was not created." : "Error: no chip.");
}

// "create {base} [freq]": the unit of the selected chip, its MMIO window at base, its clock at freq
// Hz (scaled by 1000s: "100M"; 200 MHz when left out).
int AS_cmd_create(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // The table registers this command with -1 as its word count because freq is optional, so the
    // handler checks for itself. argc includes the command word: 2 means base alone, 3 means base
    // and freq.
    if (argc < 2 || argc > 3) {
        SIM_TCLPRINT(interpreter, "Usage: as create {base} [freq]");
        return 1;
    }
    int ok = 0;
    const uint64_t base = STRING2PA_rc(argv[1], &ok);
    // The window lies on a 2 MB boundary, and not at 0.
    if (!ok || (base & ~(AS_WINDOW_BYTES - 1)) == 0) {
        SIM_TCLPRINT(interpreter, "Error: AS base address %s is invalid.", argv[1]);
        return 1;
    }
    uint64_t frequency = 200000000;
    if (argc == 3) {
        // The 1000 makes the suffixes decimal: "100M" gives 100000000, not 104857600. A frequency
        // of 0 is refused along with words that do not parse.
        frequency = STRING2SCALED_INT_rc(argv[2], &ok, 1000);
        if (!ok || frequency == 0) {
            SIM_TCLPRINT(interpreter, "Error: AS frequency %s is invalid.", argv[2]);
            return 1;
        }
    }
    // The unit goes on the chip the selector names, not on chip 0 as for KEPL and XSCOM.
    MCM *chip = select_mcm(selector);
    const uint64_t errors = Error_Message_Count();
    if (chip && as_create(chip, base, frequency)) return 0;
    return SimCmd_Failure_Reason(interpreter, errors, nullptr);
}

int COP_cmd_list(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    if (show_cop_pbic_list(select_machine(selector))) return 0;
    SIM_TCLPRINT(interpreter, "Error: failed to show coprocessor list.");
    return 1;
}

// Reached as "cop create pbic" and as "pbic create pbic", since add_create_pbic puts it in both
// tables.
int COP_cmd_create_pbic(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MCM *chip = chip_by_number(selector, interpreter, argv[1]);
    if (!chip) return 1;
    int ok = 0;
    int32_t ci = number(argv[2], &ok);
    if (!ok || ci == 0) {
        SIM_TCLPRINT(interpreter, "Error: PBIC CI %s is invalid.", argv[2]);
        return 1;
    }
    // A ci may occur once in the whole machine, not once per chip. A repeat is answered with a
    // note and success, so a script may run the same creation twice; the existing PBIC keeps its
    // window, and the new addresses are not even parsed.
    if (search_pbic_by_ci(select_machine(selector), ci)) {
        SIM_TCLPRINT(interpreter, "PBIC with CI(%d) has been created before.", ci);
        return 0;
    }
    uint64_t start = 0, stop = 0;
    if (!window_address(interpreter, "PBIC start pa", argv[3], &start) ||
        !window_address(interpreter, "PBIC stop pa", argv[4], &stop))
        return 1;
    // The first PBIC of the process gets index 0, the next 1. The number is drawn after all words
    // have been checked, so a mistyped command uses none, but a failure in new_pbic does, and the
    // indices in use can then have a gap.
    int32_t index = (int32_t)pbic_counter++;
    const uint64_t errors = Error_Message_Count();
    PBICState *pbic = new_pbic(chip, index, ci, start, stop);
    if (!pbic) {
        char otherwise[64];
        snprintf(otherwise, sizeof otherwise, "Error: failed to create PBIC %d.", (int32_t)pbic_counter);
        return SimCmd_Failure_Reason(interpreter, errors, otherwise);
    }
    SIM_TCLPRINT(interpreter, "%s created on chip %s.", pbic->name, argv[1]);
    return 0;
}

// Looks up the PBIC by its ci, then reads the type as an engine name or a number, then the ci and
// the optional flag. Nothing is created until all of them have passed and the pair of type and ci
// is known to be free.
int COP_cmd_create_cop(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        SIM_TCLPRINT(interpreter, "Usage: pbic_ci cop_type cop_ci [is_gbif - default: false]");
        return 1;
    }
    PBICState *pbic = pbic_by_ci(selector, interpreter, argv[1]);
    if (!pbic) return 1;
    int32_t type = 0, ci = 0;
    if (!cop_type_of(argv[2], &type)) {
        SIM_TCLPRINT(interpreter, "Error: coprocessor type %s is invalid.", argv[2]);
        return 1;
    }
    if (!cop_ci_of(interpreter, argv[3], &ci)) return 1;
    // Without the fifth word the coprocessor does not use GBIF. The flag is handed to new_cop; the
    // AACX engine kind, for one, picks its work function by the coprocessor's is_gbif.
    int is_gbif = 0;
    if (argc == 5) {
        int ok = 0;
        is_gbif = STRING2BOOLEAN_rc(argv[4], &ok);
        if (!ok) {
            SIM_TCLPRINT(interpreter, "Error: is_gbif %s is invalid.", argv[4]);
            return 1;
        }
    }
    GenericMachine *machine = select_machine(selector);
    // The pair of type and ci must be unique over every PBIC of every chip, not just on the chosen
    // one. With type 2, ci 5 on chip 0, the same pair is refused on chip 1, while type 3, ci 5 or
    // type 2, ci 6 is accepted. Unlike a repeated PBIC, a repeated coprocessor is an error. Empty
    // chip slots are skipped.
    for (uint32_t n = 0; machine && n < machine->num_mcms; n++) {
        for (PBICState *p = machine->mcms[n] ? PBIC_List_Of_Chip(machine->mcms[n]) : nullptr; p;
             p = p->next) {
            if (search_cop_by_type(p, type, ci)) {
                SIM_TCLPRINT(interpreter,
                             "Co-Processor of ct(%d) and ci(%d) has been created before on pbic(ci:%d) in "
                             "chip(%u).",
                             type, ci, p->ci, n);
                return 1;
            }
        }
    }
    COProcessorState *cop = new_cop(pbic, type, ci, is_gbif);
    if (!cop) {
        SIM_TCLPRINT(interpreter, "Error: failed to create co-processor of type %d.", type);
        return 1;
    }
    SIM_TCLPRINT(interpreter, "Co-Processor %s created under %s and %s use GBIF", cop->name, pbic->name,
                 is_gbif ? "does" : "does NOT");
    return 0;
}

// Checks the PBIC, type and ci words as "create cop" does, so mistakes in them still fail, but
// sets up no window. The two address words are required by the table and not read here.
int COP_cmd_mmio_cop(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    if (!pbic_by_ci(selector, interpreter, argv[1])) return 1;
    int32_t type = 0, ci = 0;
    if (!cop_type_of(argv[2], &type)) {
        SIM_TCLPRINT(interpreter, "Error: coprocessor type %s is invalid.", argv[2]);
        return 1;
    }
    if (!cop_ci_of(interpreter, argv[3], &ci)) return 1;
    SIM_TCLPRINT(interpreter, "Note: coprocessor ci %s does not support MMIO; ignored.", argv[3]);
    return 0;
}

// Counts by walking the chip's PBIC list on each call, so there is no separate counter to keep in
// step when PBICs are added. A chip without any gives 0.
int PBIC_cmd_get_number(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MCM *chip = chip_by_number(selector, interpreter, argv[1]);
    if (!chip) return 1;
    int count = 0;
    for (PBICState *p = PBIC_List_Of_Chip(chip); p; p = p->next)
        count++;
    SIM_TCLPRINT(interpreter, "%d", count);
    return 0;
}

int PBIC_cmd_get_instances(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MCM *chip = chip_by_number(selector, interpreter, argv[1]);
    if (!chip) return 1;
    // Each ci is followed by a space, the last one too: cis 3 and 7 give "3 7 ". A chip without
    // PBICs gives an empty result.
    for (PBICState *p = PBIC_List_Of_Chip(chip); p; p = p->next)
        SIM_TCLPRINT(interpreter, "%d ", p->ci);
    return 0;
}

int PBIC_Display(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    PBICState *pbic = pbic_by_index(selector, interpreter, argv[1]);
    if (!pbic) return 1;
    // Window and coprocessor lines go out through SIM_PRINT, not into the Tcl result, so a script
    // that needs the values should use the "display" commands that answer with SIM_TCLPRINT.
    SIM_PRINT("%s: MMIO(0x%016lX --> 0x%016lX)\n", pbic->name, (unsigned long)pbic->mmio_start,
              (unsigned long)pbic->mmio_stop);
    for (COProcessorState *c = pbic->cops; c; c = c->next)
        SIM_PRINT("\tCoProcessor %s, type = %d\n", c->name, c->type);
    return 0;
}

// Turns a creation index into the ci. The mmio_start, mmio_stop, cop_num, cop_ct and cop_ci
// commands expect that ci, so this is the step from one numbering to the other.
int PBIC_Display_CI(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    PBICState *pbic = pbic_by_index(selector, interpreter, argv[1]);
    if (!pbic) return 1;
    SIM_TCLPRINT(interpreter, "%d", pbic->ci);
    return 0;
}

int PBIC_Display_MMIOStart(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    PBICState *pbic = pbic_by_ci(selector, interpreter, argv[1]);
    if (!pbic) return 1;
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)pbic->mmio_start);
    return 0;
}

int PBIC_Display_MMIOStop(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    PBICState *pbic = pbic_by_ci(selector, interpreter, argv[1]);
    if (!pbic) return 1;
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)pbic->mmio_stop);
    return 0;
}

// Answers with the PBIC's own next_cop_number field and does not walk the cops list as
// PBIC_Display does.
int PBIC_Display_COPNum(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    PBICState *pbic = pbic_by_ci(selector, interpreter, argv[1]);
    if (!pbic) return 1;
    SIM_TCLPRINT(interpreter, "%d", pbic->next_cop_number);
    return 0;
}

namespace
{

// The coprocessor of the index word on the PBIC of the ci word: -1 failed, 0 none (text given).
int cop_by_index(Selector *selector, Tcl_Interp *interpreter, char **argv, COProcessorState **cop)
{
    // Three outcomes are kept apart for the two callers below: a bad word or unknown PBIC gives -1
    // and becomes a command error, a missing coprocessor gives 0 and leaves only a text with
    // success, and 1 means that *cop is set.
    PBICState *pbic = pbic_by_ci(selector, interpreter, argv[1]);
    if (!pbic) return -1;
    int ok = 0;
    int32_t index = number(argv[2], &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Error: COP index %s is invalid.", argv[2]);
        return -1;
    }
    *cop = search_cop_by_index(pbic, index);
    if (!*cop) SIM_TCLPRINT(interpreter, "COP%d is not created before.", index);
    return *cop ? 1 : 0;
}

} // namespace

int PBIC_Display_COP_CT(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    COProcessorState *cop = nullptr;
    int found = cop_by_index(selector, interpreter, argv, &cop);
    if (found > 0) SIM_TCLPRINT(interpreter, "%d", cop->type);
    // Only -1 becomes a Tcl error. For a missing coprocessor the command succeeds and its result
    // is the "is not created before" text instead of a number, so a script has to tell the two
    // apart.
    return found < 0 ? 1 : 0;
}

int PBIC_Display_COP_CI(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    COProcessorState *cop = nullptr;
    int found = cop_by_index(selector, interpreter, argv, &cop);
    if (found > 0) SIM_TCLPRINT(interpreter, "%d", cop->ci);
    return found < 0 ? 1 : 0;
}

// The number after each handler name is the count of words after the command word. These handlers
// read argv without looking at argc, so the count must cover the highest index they use: "connect"
// reads up to argv[4] and is registered with 4.
SimCmdTable *build_kepl_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("kepl");
    add_simcommand(table, "create", KEPL_cmd_create, "KEPL_cmd_create", 3, 0, "{p1_base} {p2_base} {slices}");
    add_simcommand(table, "connect", KEPL_cmd_connect, "KEPL_cmd_connect", 4, 0,
                   "{slice} {freq} {server_host} {port}");
    add_simcommand(table, "attach", KEPL_cmd_attach, "KEPL_cmd_attach", 3, 0, "{type} {slice} {freq}");
    add_simcommand(table, "display", KEPL_cmd_display, "KEPL_cmd_display", 1, 0, "{attribute}");
    add_simcommand(table, "dtranslate", KEPL_cmd_dtranslate, "KEPL_cmd_dtranslate", 2, 0, "{slice} {ea}");
    add_simcommand(table, "dump", KEPL_cmd_dump, "KEPL_cmd_dump", 1, 0, "{slice}");
    add_simcommand(table, "enable", KEPL_cmd_enable, "KEPL_cmd_enable", 2, 0, "{feature} {on/off}");
    add_simcommand(table, "debug", KEPL_cmd_debug, "KEPL_cmd_debug", 1, 0, "{level}");
    return table;
}

SimCmdTable *build_xscom_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("xscom");
    add_simcommand(table, "create", XSCOM_cmd_create, "XSCOM_cmd_create", 1, 0, "{base}");
    return table;
}

// The one command here has an optional word, so its count is -1 and AS_cmd_create checks argc.
SimCmdTable *build_accel_switchboard_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("as");
    add_simcommand(table, "create", AS_cmd_create, "AS_cmd_create", -1, 0, "{base} [freq]");
    return table;
}

namespace
{

// Needs the "create" subtable to be in the table already, so both callers add that subtable first.
void add_create_pbic(SimCmdTable *table)
{
    SimCmdTable *create = SimCmd_Get_SubTable(table, "create");
    add_simcommand(create, "pbic", COP_cmd_create_pbic, "COP_cmd_create_pbic", 4, 0,
                   "{chip number} {pbic ci} {start pa} {stop pa}");
}

} // namespace

SimCmdTable *build_cop_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("cop");
    add_simcommand(table, "list", COP_cmd_list, "COP_cmd_list", -1, 0, nullptr);
    add_simtable(table, "create", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    add_create_pbic(table);
    // Registered with -1 because is_gbif may be left out; COP_cmd_create_cop checks the number of
    // words and prints the usage.
    add_simcommand(SimCmd_Get_SubTable(table, "create"), "cop", COP_cmd_create_cop, "COP_cmd_create_cop", -1,
                   0, "{pbic ci} {cop type} {cop ci} {is_gbif}");
    add_simtable(table, "mmio", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    add_simcommand(SimCmd_Get_SubTable(table, "mmio"), "cop", COP_cmd_mmio_cop, "COP_cmd_mmio_cop", 5, 0,
                   "{pbic ci} {cop type} {cop ci} {cop pa_start} {cop pa_stop}");
    add_simtable(table, "connect", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    add_simtable(table, "set", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    add_simtable(table, "display", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    return table;
}

SimCmdTable *build_pbic_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("pbic");
    add_simtable(table, "create", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    add_create_pbic(table);
    add_simtable(table, "set", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    add_simcommand(table, "get_number", PBIC_cmd_get_number, "PBIC_cmd_get_number", 1, 0, "{chip number}");
    add_simcommand(table, "get_instances", PBIC_cmd_get_instances, "PBIC_cmd_get_instances", 1, 0,
                   "{chip number}");
    add_simtable(table, "display", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // The usage texts matter here: "pbic" and "ci" take the creation index, while the other
    // commands in this subtable take the PBIC's ci.
    SimCmdTable *display = SimCmd_Get_SubTable(table, "display");
    add_simcommand(display, "pbic", PBIC_Display, "PBIC_Display", 1, 0, "{pbic index}");
    add_simcommand(display, "ci", PBIC_Display_CI, "PBIC_Display_CI", 1, 0, "{pbic index}");
    add_simcommand(display, "mmio_start", PBIC_Display_MMIOStart, "PBIC_Display_MMIOStart", 1, 0,
                   "{pbic ci}");
    add_simcommand(display, "mmio_stop", PBIC_Display_MMIOStop, "PBIC_Display_MMIOStop", 1, 0, "{pbic ci}");
    add_simcommand(display, "cop_num", PBIC_Display_COPNum, "PBIC_Display_COPNum", 1, 0, "{pbic ci}");
    add_simcommand(display, "cop_ct", PBIC_Display_COP_CT, "PBIC_Display_COP_CT", 2, 0,
                   "{pbic ci} {cop index}");
    add_simcommand(display, "cop_ci", PBIC_Display_COP_CI, "PBIC_Display_COP_CI", 2, 0,
                   "{pbic ci} {cop index}");
    return table;
}
