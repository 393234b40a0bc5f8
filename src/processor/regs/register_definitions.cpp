// The register definitions of a thread and of a processor: every slot of the records bound to an
// entry of its owner's register file and to the processor's shared description of that name.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/ctrl.h"
#include "processor/regs/handwritten_accessors.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/register_file.h"
#include "processor/time/time_base.h"
#include "processor/time/time_registers.h"
#include "runtime/config_key.h"

namespace
{

// Widths other than 32 come back as the 64-bit kind, so this check alone would hide a wrong width.
// ByWidth below is defined for 32 and 64 alone, so a register list entry with another width fails
// to compile there.
constexpr int32_t kind_of_width(int width)
{
    return width == 32 ? REG_TYPE_REG32 : REG_TYPE_REG64;
}

// "<prefix><n>" in a buffer of its own.
struct IndexedName : KeyText {
    // The text lives inside the temporary object, so in the calls below it lasts until the
    // Define_Register call using it has returned.
    IndexedName(const char *prefix, int n) { add(prefix).add(n); }
};

// The registers marked special after the last definition, in this order.
constexpr const char *LATE_SPECIAL[] = {"SCOMD", "TRIG0", "TRIG1", "TRIG2", "DEC", "PID", "TFMR"};

// The named thread registers marked special right after their own definition.
bool special_at_definition(const char *name)
{
    // The comparison is case-sensitive, unlike the description look-ups, so a name here must be
    // spelled as in the register list.
    for (const char *s :
         {"MSR", "CR", "FPSCR", "FPSCR_CHANGE", "VSCR", "VSCR_CHANGE", "FPR_INVALID_MAP", "CTRL", "PC"})
        if (strcmp(s, name) == 0) return true;
    return false;
}

// Raw accessors of a named register of that width.
template <int Width> struct ByWidth;
template <> struct ByWidth<32> {
    static constexpr RegGenericRead read = Read_Register_Reg32;
    static constexpr RegGenericWrite write = Write_Register_Reg32;
};
template <> struct ByWidth<64> {
    static constexpr RegGenericRead read = Read_Register_Reg64;
    static constexpr RegGenericWrite write = Write_Register_Reg64;
};

} // namespace

// Needs the thread's register file and its processor, because Define_Register puts the entries in
// the first and the descriptions in the second. Run it once per thread: each call appends new
// entries without looking for earlier ones.
void Define_Thread_Registers(ThreadState *t)
{
    ProcessorState *p = t->processor;
    // GPR5 of a second thread has the same kind, size 8 and index 5 as that of the first, so both
    // entries end up sharing one description in the processor's table.
    for (int n = 0; n < NUM_GPRS; n++)
        Define_Register(nullptr, nullptr, t, IndexedName("GPR", n).text, REG_TYPE_REG64, n, 8, &t->GPR[n],
                        Read_Register_GPR, Write_Register_GPR, nullptr, nullptr);
    for (int n = 0; n < NUM_VSRS; n++)
        Define_Register(nullptr, nullptr, t, IndexedName("VSR", n).text, REG_TYPE_REG128, n, 16, &t->VSR[n],
                        Read_Register_VSR, Write_Register_VSR, nullptr, nullptr);
    for (int n = 0; n < NUM_BHRB_ENTRIES; n++)
        Define_Register(nullptr, nullptr, t, IndexedName("BHRBE", n).text, REG_TYPE_REG64, n, 8, &t->BHRBE[n],
                        Read_Register_Word, Write_Register_Word, nullptr, nullptr);
    // A thread without an SLB gets no SLBE or SLBV names, so a look-up of them finds nothing.
    for (int n = 0; t->slb && n < t->slb_entries; n++) {
        // The slot must be the SLBE member inside an SLB record, since Write_Register_SLBE steps
        // back from it to reach the whole entry.
        Define_Register(nullptr, nullptr, t, IndexedName("SLBE", n).text, REG_TYPE_REG64, n, 8,
                        &t->slb[n].SLBE, Read_Register_SLBE, Write_Register_SLBE, nullptr, nullptr);
        Define_Register(nullptr, nullptr, t, IndexedName("SLBV", n).text, REG_TYPE_REG64, n, 8,
                        &t->slb[n].SLBV, Read_Register_SLBV, Write_Register_SLBV, nullptr, nullptr);
    }

    // The named registers; FPSCR has its own raw accessors.
#define QUARN_DEFINE_NAMED(member, file_name, width, owner, family)                                          \
    {                                                                                                        \
        bool fpscr = strcmp(file_name, "FPSCR") == 0;                                                        \
        Define_Register(nullptr, nullptr, t, file_name, kind_of_width(width), 0, width / 8, &t->member,      \
                        fpscr ? Read_Register_FPSCR : ByWidth<width>::read,                                  \
                        fpscr ? Write_Register_FPSCR : ByWidth<width>::write,                                \
                        (RegCookedFn)tCOOKED_GET_##member, (RegCookedFn)tCOOKED_SET_##member);               \
        if (special_at_definition(file_name) && p)                                                           \
            make_register_special(&p->register_descriptions, file_name);                                     \
    }
    // Sizes follow from the widths, 64 / 8 = 8 and 32 / 8 = 4 bytes. The special mark comes after
    // the definition because make_register_special finds the register by name and does nothing
    // while the name is unknown.
    QUARN_THREAD_REGISTERS(QUARN_DEFINE_NAMED)
#undef QUARN_DEFINE_NAMED

    if (p)
        for (const char *name : LATE_SPECIAL)
            make_register_special(&p->register_descriptions, name);
}

// The processor's register file must exist first, and thread definitions on the same processor add
// to the same description table.
void Define_Processor_Registers(ProcessorState *p)
{
    Init_TimeBase(p);
    Init_HDecrementer(p);
    // The first thread stands in as owner, because cooked accessors take a thread even for a
    // processor register.
    ThreadState *owner = p->num_threads && p->threads ? &p->threads[0] : nullptr;
    // Define_Register tests the core before the thread, so the thread passed along is just the
    // owner: the entry goes into the processor's file with core scope. With no cooked functions,
    // access rests on the CTRL accessors alone.
    Define_Register(nullptr, p, owner, "CTRL", REG_TYPE_REG32, 0, 4, &p->CTRL, Read_Register_CTRL,
                    Write_Register_CTRL, nullptr, nullptr);
#define QUARN_DEFINE_CORE(member, file_name, width, owner_kind, family)                                      \
    Define_Register(nullptr, p, owner, file_name, kind_of_width(width), 0, width / 8, &p->member,            \
                    ByWidth<width>::read, ByWidth<width>::write, (RegCookedFn)tCOOKED_GET_##member,          \
                    (RegCookedFn)tCOOKED_SET_##member);
    // The slot offsets recorded here are measured from the processor record, not from the owning
    // thread.
    QUARN_CORE_REGISTERS(QUARN_DEFINE_CORE)
#undef QUARN_DEFINE_CORE
}
