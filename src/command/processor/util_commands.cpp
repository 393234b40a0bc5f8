// The "Util" table: address translation, disassembly and instruction stuffing.
#include "command/processor/util_commands.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "command/language/cmd_table.h"
#include "command/language/later_tables.h"
#include "command/language/selector.h"
#include "decode/instr_tables.h"
#include "interrupts/interrupt_raisers.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "mmu/address_translate.h"
#include "processor/hooks/disassembler.h"
#include "processor/hooks/emat_invalidate.h"
#include "processor/records/axd.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_triggers.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

// Tcl commands that act on one hardware thread: translate an effective address, disassemble a
// word, execute a word, or drop the thread's address maps. Each handler resolves its selector to a
// thread and returns 0 for success or 1 for failure, leaving its text with the interpreter. The
// translation commands all go through translate(), which fills an AXD owned by the caller, who
// then prints either the physical address or the WIMG attributes. Disassembly and stuffing build a
// temporary instruction record on the stack, so nothing may keep a pointer to it after the command
// returns.
constexpr uint32_t WIMG_MARKER = 0xDEADBEEF;

// Reads address and size, translates; 0 with the descriptor filled, else 1 after the message.
int translate(ThreadState *thread, Tcl_Interp *interpreter, int argc, char **argv, int data, AXD *axd)
{
    // argv[0] is the command word, so a count of 2 means an address without a size.
    if (argc < 2) {
        SIM_TCLPRINT(interpreter, "Usage: %s <address> {<size>=1}\n", argv[0]);
        return 1;
    }
    int ok = 0;
    uint64_t address = STRING2INT_rc(argv[1], &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Error reading address got 0x%016lX from %s\n", address, argv[1]);
        return 1;
    }
    int16_t size = 1;
    if (argc > 2) {
        size = (int16_t)STRING2INT_rc(argv[2], &ok);
        if (!ok) {
            SIM_TCLPRINT(interpreter, "Error reading length got %d from %s\n", size, argv[2]);
            return 1;
        }
    }
    // Checked after the arguments are parsed, so a malformed number is reported even when no
    // thread is selected; a missing thread itself fails without a message.
    if (!thread) return 1;
    IOPDesc iop;
    INITIAL_IOP(&iop, thread);
    *axd = INITIAL_AXD;
    axd->ea = axd->orig_ea = address;
    axd->size = size;
    axd->kind = data ? AXD_KIND_LOAD : AXD_KIND_FETCH;
    // Set before the translation so that a caller can tell afterwards whether any attributes were
    // written over it.
    axd->wimg = WIMG_MARKER;
    axd->iop = &iop;
    int status = PPC_MMU_AddressTranslate(XLATE_NOSIDEEFFECT | XLATE_NOEXCEPTION | XLATE_NOCHECK, &iop, axd);
    // The temporary instruction leaves no trace on the thread.
    Discard_Instruction_Bound_Exceptions(&iop, data ? 1 : 0);
    // The AXD belongs to the caller and outlives this function, while iop is a local: the link
    // must be cut before any return below.
    axd->iop = nullptr;
    if (status == XLATE_OK) return 0;
    // A failed data translation ends here; an instruction address gets one more chance below.
    if (data) {
        SIM_TCLPRINT(interpreter, "data address translation for 0x%016lX failed", address);
        return 1;
    }
    MCM *chip = thread->mcm;
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    // Falls back to the address itself if the memory map accepts it: when 0x1000 does not
    // translate but is valid in the map, pa becomes 0x1000 and the command succeeds. Without a
    // chip, bus or map the failure is reported instead.
    if (map && MemMap_ValidAddr(map, address)) {
        axd->pa = address;
        return 0;
    }
    SIM_TCLPRINT(interpreter, "inst address translation for 0x%016lX failed", address);
    return 1;
}

// Reads the whole word as a number in base 0.
bool whole_number(const char *text, unsigned long long *value)
{
    char *end = nullptr;
    // strtoull leaves errno alone on success, so an older error would otherwise look like an
    // overflow.
    errno = 0;
    *value = strtoull(text, &end, 0);
    // Refuses empty text, trailing characters ("12x") and overflow. Base 0 reads "0x10" as 16 and
    // "010" as 8. The value is stored even on failure, so callers test the result first.
    return end != text && *end == '\0' && errno == 0;
}

} // namespace

int UTIL_AddrTransCmd(ThreadState *thread, Tcl_Interp *interpreter, int argc, char **argv, int data)
{
    AXD axd;
    // The AXD may be unfilled when translate() fails, so pa is read only after a 0.
    if (translate(thread, interpreter, argc, argv, data, &axd)) return 1;
    SIM_TCLPRINT(interpreter, "0x%016lX", axd.pa);
    return 0;
}

int UTIL_AddrTransWIMG_Cmd(ThreadState *thread, Tcl_Interp *interpreter, int argc, char **argv, int data)
{
    AXD axd;
    if (translate(thread, interpreter, argc, argv, data, &axd)) return 1;
    // An instruction address taken as its own physical address has no translated attributes: the
    // marker is still in place, and a real-mode fetch is coherent memory.
    if (axd.wimg == WIMG_MARKER) axd.wimg = AXD_WIMG_M;
    SIM_TCLPRINT(interpreter, "%s", Prepare_WIMG(axd.wimg));
    return 0;
}

int UTIL_dTransCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return UTIL_AddrTransCmd(select_thread(selector), interpreter, argc, argv, 1);
}

int UTIL_iTransCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return UTIL_AddrTransCmd(select_thread(selector), interpreter, argc, argv, 0);
}

// Same body as UTIL_dTransCmd; build_UtilCmd_table registers that one, not this.
int UTIL_Thread_dTransCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return UTIL_AddrTransCmd(select_thread(selector), interpreter, argc, argv, 1);
}

int UTIL_Thread_iTransCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return UTIL_AddrTransCmd(select_thread(selector), interpreter, argc, argv, 0);
}

int UTIL_dTransWIMG_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return UTIL_AddrTransWIMG_Cmd(select_thread(selector), interpreter, argc, argv, 1);
}

int UTIL_iTransWIMG_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return UTIL_AddrTransWIMG_Cmd(select_thread(selector), interpreter, argc, argv, 0);
}

// Ignores the argument count and reads argv[1] and argv[2] directly, so both words must be present
// before the call.
int PPC_DisasmCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    unsigned long long word, address;
    if (!whole_number(argv[1], &word) || word > 0xFFFFFFFFull) {
        SIM_TCLPRINT(interpreter, "disasm: error reading encoding %s", argv[1]);
        return 1;
    }
    if (!whole_number(argv[2], &address)) {
        SIM_TCLPRINT(interpreter, "disasm: error reading address %s", argv[2]);
        return 1;
    }
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    IOPDesc iop;
    INITIAL_IOP(&iop, nullptr);
    iop.thread = thread;
    // The address only labels the instruction: the word comes from the command line, and this
    // function does not fetch it from memory.
    iop.fetch.ea = address;
    uint32_t instruction = (uint32_t)word;
    // The lowest MSR bit is little-endian mode. The word is then taken in memory byte order:
    // 0x00000060 becomes 0x60000000, a nop, before decoding.
    if (thread->MSR.value & 1) instruction = __builtin_bswap32(instruction);
    iop.word = instruction;
    iop.row = Processor_Decode_Instruction(thread->processor, instruction);
    char text[400];
    disassemble(text, sizeof text, &iop, 0);
    SIM_TCLPRINT(interpreter, "%s", text);
    return 0;
}

int PPC_StuffCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    unsigned long long number = 0;
    // Zero gets the same refusal as text that is not a number, such as a mnemonic.
    if (!whole_number(argv[1], &number) || number == 0) {
        SIM_TCLPRINT(interpreter, "sorry cannot support mnemomics: %s", argv[1]);
        return 1;
    }
    // Keeps the cast below lossless: 0x100000000 would otherwise be cut to 0.
    if (number > 0xFFFFFFFFull) {
        SIM_TCLPRINT(interpreter, "stuff: %s is not a 32-bit instruction word", argv[1]);
        return 1;
    }
    uint32_t word = (uint32_t)number;
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    IOPDesc iop;
    INITIAL_IOP(&iop, thread);
    // Used as typed, with no byte swap, unlike in PPC_DisasmCmd.
    iop.word = word;
    // The outcome is saved first, so discarding the exceptions does not change what the command
    // returns.
    int done = StuffInstr(&iop);
    // The instruction record lives only for this command: an interrupt the stuffed instruction
    // raised is reported and dropped, not left on a record that is gone.
    Discard_Instruction_Bound_Exceptions(&iop, 1);
    if (done) return 0;
    SIM_TCLPRINT(interpreter, "Stuff Failed of: 0x%x", word);
    return 1;
}

int EMAT_Set_Cmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    // Compares five characters in any case, so "RESET" and "resetall" both match. Any other word,
    // or no selected thread, does nothing and still returns 0.
    if (strncasecmp(argv[1], "reset", 5) == 0) {
        ThreadState *thread = select_thread(selector);
        if (thread) EMAT_INVALIDATE_ALL(thread, 0, "tcl");
    }
    return 0;
}

SimCmdTable *build_UtilCmd_table(void *)
{
    // Static, so the pointer handed to the table stays valid after this function returns.
    static const char EMPTY[] = "";
    SimCmdTable *table = Init_SimCmdTable("Util");
    add_simcommand(table, "ppc_disasm", PPC_DisasmCmd, "PPC_DisasmCmd", 2, 0, "{instruction} {address}");
    add_simcommand(table, "stuff", PPC_StuffCmd, "PPC_StuffCmd", 1, 0, "{instruction}");
    // The translation handlers check their own argument count in translate(), because the size is
    // optional.
    add_simcommand(table, "itranslate_wimg", UTIL_iTransWIMG_Cmd, "UTIL_iTransWIMG_Cmd", -1, 0, EMPTY);
    add_simcommand(table, "itranslate", UTIL_iTransCmd, "UTIL_iTransCmd", -1, 0, EMPTY);
    add_simcommand(table, "dtranslate_wimg", UTIL_dTransWIMG_Cmd, "UTIL_dTransWIMG_Cmd", -1, 0, EMPTY);
    add_simcommand(table, "dtranslate", UTIL_dTransCmd, "UTIL_dTransCmd", -1, 0, EMPTY);
    return table;
}
