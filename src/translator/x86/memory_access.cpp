// Guest memory access in translated code and the generated translation routines.
#include "translator/x86/memory_access.h"

#include <cpuid.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "isa/hooks/trace_events.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/run/modes.h"
#include "runtime/message.h"
#include "translator/callouts.h"
#include "translator/emat.h"
#include "translator/emat_modes.h"
#include "translator/frame.h"
#include "translator/jit_stubs.h"
#include "translator/pturbo_locks.h"
#include "translator/standalone_memory.h"
#include "translator/turbo_reason.h"
#include "translator/x86/branches.h"
#include "translator/x86/encoder.h"
#include "translator/x86/guest_state.h"
#include "translator/x86/host_regs.h"
#include "translator/x86/prologues.h"
#include "translator/x86/state_disp.h"
#include "translator/xframe.h"

namespace
{

// Whether the caller's access may address [base + r9] (jit_access_by_index), and whether the
// translation just made does, with which base: r12 (direct addressing) or r10 (the page's addend
// from the translation cache).
thread_local bool by_index_asked = false;
thread_local bool by_index = false;
thread_local int by_index_base = HOST_R12;
// The host register that holds a standalone store's byte count at run time (jit_xlate_write_counted),
// or -1: the count is size_minus_1 + 1.
thread_local int store_count_reg = -1;

// A cache miss of an in-line probe, emitted after the page's code: the "jne" to patch, the size
// of the access, its routine, where the access goes on and the steps its slot defers. Those are
// taken around the routine's call (whose page-crossing test may leave) and a touch of the host
// address it returned: a walk through an empty map entry gives an address in the bias region, and
// the touch faults there, with the steps taken, instead of the access after them.
struct ColdMiss {
    uint64_t jne;
    uint64_t back;
    int size_minus_1;
    int slot;
    int steps;
    bool by_index; // the access addresses [r10 + r9]: r10 goes back as the host address minus r9
};
// The misses of the translation being made (translations are made one at a time per host thread).
thread_local std::vector<ColdMiss> cold_misses;

constexpr int TRACE_MEM_METHOD = 17;
constexpr int TRACE_MEM_READ_METHOD = 19;
constexpr int TRACE_MEM_WRITE_METHOD = 20;
constexpr int COUNTER_MEM = 1, COUNTER_MEM_READ = 2, COUNTER_MEM_WRITE = 3;
// Record sizes: "trc_mem" method, EA, profile entry; "trc_mem_read" method, EA; "trc_mem_write"
// method, EA, kind.
constexpr uint8_t TRACE_MEM_RECORD_BYTES = 3 * 8;
constexpr uint8_t TRACE_MEM_READ_RECORD_BYTES = 2 * 8;
constexpr uint8_t TRACE_MEM_WRITE_RECORD_BYTES = 3 * 8;
constexpr uint64_t MSR_TA_DR = 0x4000000000000010ull;
constexpr uint64_t REAL_LIMIT = 0x0FFFFFFFFFFFFFFFull;
enum { SLOT_WRITE = 0, SLOT_READ = 8, SLOT_FETCH = 16 };

// Points the rel8 of a short jump whose end is at `from` at the current position.
void patch_rel8(sink *s, uint64_t from)
{
    if (s->overflow) return;
    const uint64_t distance = sink_xpc(s) - from;
    reinterpret_cast<uint8_t *>(from)[-1] = (uint8_t)distance;
}

// [REX] opcode(s) with the operand [addr] (no displacement); [base + r9] for r10 while an access
// addresses by index.
void indirect(sink *s, std::initializer_list<uint8_t> opcode, int reg, int addr, int wide, uint8_t prefix = 0)
{
    insn_template t{};
    int i = 0;
    for (uint8_t b : opcode)
        t.opcode[i++] = b;
    t.last_opcode = i - 1;
    if (by_index && addr == HOST_R10)
        set_modrm_base_index(&t, reg, by_index_base, HOST_R9, wide);
    else
        set_modrm_base_indirect(&t, reg, addr, wide);
    if (prefix) sink_emit1(s, prefix);
    emit_insn(&t, s);
}

// [REX] op ModRM(mod 00) with [base + index].
void indexed(sink *s, uint8_t op, int reg, int base, int index, int wide)
{
    insn_template t{};
    t.opcode[0] = op;
    set_modrm_base_index(&t, reg, base, index, wide);
    emit_insn(&t, s);
}

// shr r, count.
void emit_shr(sink *s, int r, uint8_t count, int wide)
{
    uint8_t rex = (uint8_t)((wide ? REX_W : 0) | (r >= 8 ? REX_B : 0));
    if (rex) sink_emit1(s, 0x40 | rex);
    sink_emit1(s, 0xC1);
    sink_emit1(s, 0xE8 | (r & 7));
    sink_emit1(s, count);
}

GenericMachine *machine_of(xframe *x)
{
    MCM *chip = xframe_mcm(x);
    return chip ? chip->machine : nullptr;
}

// A memory trace record of a loaded library at turbo.trace_cursor: the method, the EA and, for
// "trc_mem", the profile entry; for stores the kind word.
void emit_mem_record(sink *s, int method, uint64_t entry, int with_entry, int kind_word, uint8_t size)
{
    emit_mov_load(s, HOST_R11, disp_turbo(trace_cursor), JIT_THREAD, 1);
    sink_emit_bytes(s, {0x49, 0xC7, 0x83, 0, 0, 0, 0, (uint8_t)method, 0, 0, 0}); // mov qword [r11], method
    sink_emit_bytes(s, {0x4D, 0x89, 0x8B, 0x08, 0, 0, 0});                        // mov [r11 + 8], r9
    if (with_entry) {
        emit_mov_imm64(s, HOST_R10, entry);
        sink_emit_bytes(s, {0x4D, 0x89, 0x93, 0x10, 0, 0, 0}); // mov [r11 + 16], r10
    }
    if (kind_word >= 0) {
        sink_emit_bytes(s, {0x49, 0xC7, 0x83, 0x10, 0, 0, 0});
        emit_imm32(s, (uint32_t)kind_word); // mov qword [r11 + 16], kind
    }
    sink_emit_bytes(s, {0x49, 0x83, 0xC3, size}); // add r11, record size
    emit_mov_store(s, disp_turbo(trace_cursor), JIT_THREAD, HOST_R11, 1);
}

// The call-out of a debug routine's hook, with the host stack kept 16-byte aligned at the call:
// called routines (read, write) are one return address deeper than the fetcher.
void emit_debug_hook(sink *s, int slot)
{
    sink_emit_bytes(
        s, {0x50, 0x52, 0x51, 0x41, 0x51, 0x41, 0x52, 0x41, 0x53}); // push rax, rdx, rcx, r9, r10, r11
    sink_emit_bytes(s, {0x4D, 0x8B, 0x9A, 0, 0, 0, 0});             // mov r11, [r10]
    sink_emit_bytes(s, {0x4C, 0x8B, 0xD9});                         // mov r11, rcx
    const bool called = slot != SLOT_FETCH;
    if (called) sink_emit_bytes(s, {0x48, 0x83, 0xEC, 0x08}); // sub rsp, 8
    const void *hook = slot == SLOT_WRITE  ? reinterpret_cast<const void *>(jit_xlate_write_hook)
                       : slot == SLOT_READ ? reinterpret_cast<const void *>(jit_xlate_read_hook)
                                           : reinterpret_cast<const void *>(jit_xlate_fetch_hook);
    jit_callout(s, HOST_R9, hook);
    if (called) sink_emit_bytes(s, {0x48, 0x83, 0xC4, 0x08}); // add rsp, 8
    sink_emit_bytes(
        s, {0x41, 0x5B, 0x41, 0x5A, 0x41, 0x59, 0x59, 0x5A, 0x58}); // pop r11, r10, r9, rcx, rdx, rax
}

// The complex path of a writer: revokes other reservations and takes the writer now in force.
void emit_complex_write_callout(sink *s, int mode64)
{
    sink_emit_bytes(s, {0x4C, 0x8B, 0xD9});          // mov r11, rcx
    indirect(s, {0x8B}, HOST_RAX, HOST_R10, mode64); // mov rax, [r10]: faults before the call-out
    jit_callout(s, HOST_R11, reinterpret_cast<const void *>(jit_do_complex_write));
    sink_emit_bytes(s, {0x4D, 0x8B, 0xEB}); // mov r13, r11
}

// The thread-state displacement of the translation cache a slot's routine uses.
int32_t xcache_disp(int slot)
{
    return slot == SLOT_WRITE ? disp_turbo(xcache_write) : disp_turbo(xcache_read);
}

// rax = the EA (32 bits in 32-bit mode), edx = 16 x the cache index of its page.
void emit_xcache_index(sink *s, int mode64)
{
    emit_mov_reg(s, HOST_RAX, HOST_R9, mode64);
    sink_emit_bytes(s, {0x89, 0xC2});       // mov edx, eax
    sink_emit_bytes(s, {0xC1, 0xEA, 0x08}); // shr edx, 8
    sink_emit_bytes(s, {0x81, 0xE2});       // and edx, 16 x (entries - 1)
    emit_imm32(s, (uint32_t)(TURBO_XCACHE_ENTRIES - 1) << 4);
}

// The cache probe in line, for an access of size_minus_1 + 1 bytes: the tag is compared with the
// page of the access's last byte while the index comes from its first, so an access crossing a page
// never hits (an entry's tag is a page whose own index is its index) and the page-crossing test is
// left to the miss path. A hit leaves r10 = EA + the page's addend and rcx = 0 (as the walk's
// reservation protocol expects, emit_xcache_hit_tail) and stores no exit reason: a hit's host
// address is mapped memory, so the access cannot fault, and every exit or fault after it stores its
// own reason or follows a walk that did. Returns the end of the "jne miss" (rel32) to patch.
uint64_t emit_xcache_inline(sink *s, int slot, int mode64, int size_minus_1)
{
    using encoder_detail::put_reg_reg;
    const int32_t disp = xcache_disp(slot);
    const int ea = mode64 ? HOST_R9 : HOST_RAX;
    sink_run o;
    if (!mode64) put_reg_reg(o, 0x8B, HOST_RAX, HOST_R9, 0); // mov eax, r9d
    put_reg_reg(o, 0x8B, HOST_RDX, ea, 0);                   // mov edx, ea
    o.put({0xC1, 0xEA, 0x08});                               // shr edx, 8
    o.put({0x81, 0xE2});                                     // and edx, 16 x (entries - 1)
    o.put32((uint32_t)(TURBO_XCACHE_ENTRIES - 1) << 4);
    if (size_minus_1)
        encoder_detail::put_base_disp32(o, 0x8D, HOST_RCX, size_minus_1, ea,
                                        mode64); // lea rcx, [ea + size - 1]
    else
        put_reg_reg(o, 0x8B, HOST_RCX, ea, 1);
    o.put({0x48, 0x81, 0xE1, 0x00, 0xF0, 0xFF, 0xFF}); // and rcx, -4096
    o.put({0x48, 0x3B, 0x8C, 0x13});                   // cmp rcx, [rbx + rdx + tag]
    o.put32((uint32_t)disp);
    o.put({0x0F, 0x85, 0, 0, 0, 0}); // jne miss
    o.to(s);
    return sink_xpc(s);
}

// The hit after the in-line probe: r10 = EA + the page's addend (only the addend without
// add_ea) and, where the page entry is asked for (the reservation forms), rcx = 0.
void emit_xcache_hit_tail(sink *s, int slot, int mode64, bool page_entry = true, bool add_ea = true)
{
    sink_bytes o;
    o.put({0x4C, 0x8B, 0x94, 0x13}); // mov r10, [rbx + rdx + addend]
    o.put32((uint32_t)(xcache_disp(slot) + 8));
    if (add_ea) encoder_detail::put_reg_reg(o, 0x01, mode64 ? HOST_R9 : HOST_RAX, HOST_R10, 1); // add r10, ea
    if (page_entry) o.put({0x31, 0xC9}); // xor ecx, ecx
    o.to(s);
}

// call r13 (the write routine) for the byte offset bytes past the EA in r9.
void emit_writer_call_at(sink *s, int offset)
{
    sink_emit_bytes(s, {0x49, 0x81, 0xC1}); // add r9, offset
    emit_imm32(s, (uint32_t)offset);
    sink_emit_bytes(s, {0x41, 0xFF, 0xD5}); // call r13
    sink_emit_bytes(s, {0x49, 0x81, 0xE9}); // sub r9, offset
    emit_imm32(s, (uint32_t)offset);
}

// The write routine revokes other threads' reservations (when the thread's stores are complex) on
// the granule of the byte it translates; so that a store ends them on every granule it touches,
// the miss path of a store of up to 16 bytes (block stores see to their granules themselves) first
// has it translate the last byte when that lies in another granule than the first, or, for a
// granule smaller than the store, one byte in each granule after the first.
void emit_other_granules(sink *s, int size_minus_1, uint64_t granule)
{
    if (size_minus_1 <= 0 || size_minus_1 >= 16) return;
    if ((uint64_t)size_minus_1 >= granule) {
        for (int64_t offset = size_minus_1; offset > 0; offset -= (int64_t)granule)
            emit_writer_call_at(s, (int)offset);
        return;
    }
    sink_emit_bytes(s, {0x44, 0x89, 0xC8, 0x05}); // mov eax, r9d; add eax, size - 1
    emit_imm32(s, (uint32_t)size_minus_1);
    sink_emit_bytes(s, {0x44, 0x31, 0xC8, 0xA9}); // xor eax, r9d; test eax, -granule
    emit_imm32(s, (uint32_t)-granule);
    sink_emit_bytes(s, {0x74, 17}); // jz past the call
    emit_writer_call_at(s, size_minus_1);
}

// The call of the thread's routine, behind the test of an access crossing a page (offset + size
// - 1 past 4095), which leaves the access to the interpreter.
void emit_miss_call(sink *s, int slot, int size_minus_1, uint64_t granule)
{
    if (size_minus_1 != 0) {
        sink_emit_bytes(s, {0x44, 0x0F, 0xAC, 0xC8, 0x0C}); // shrd eax, r9d, 12
        sink_emit_bytes(s, {0x05});
        emit_imm32(s, (uint32_t)size_minus_1 << 20); // add eax, (size - 1) << 20
        emit_jcc(s, CC_B, exit_align);
    }
    if (slot == SLOT_WRITE) emit_other_granules(s, size_minus_1, granule);
    sink_emit_bytes(s, {0x41, 0xFF, (uint8_t)(slot == SLOT_WRITE ? 0xD5 : 0xD4)}); // call r13 / call r12
}

// The cache probe in front of a cached routine's walk: a hit returns, a miss falls through to the
// walk.
void emit_xcache_probe(sink *s, int slot, int mode64, int32_t reason)
{
    const uint64_t jne = emit_xcache_inline(s, slot, mode64, 0);
    // The exit reason as the walk sets it.
    emit_mov_store_imm32(s, disp_turbo(reason), JIT_THREAD, (uint32_t)reason, 0);
    emit_xcache_hit_tail(s, slot, mode64);
    sink_emit1(s, 0xC3);
    resolve_reference_here(s, jne);
}

// After a successful walk (host address in r10, the page entry in rcx, kept): the page's entry of
// the cache, unless the address lies in the bias region, where the access is to fault as an exit
// each time.
void emit_xcache_fill(sink *s, int slot, int mode64)
{
    const int32_t disp = xcache_disp(slot);
    sink_emit_bytes(s, {0x4C, 0x89, 0xD0}); // mov rax, r10
    sink_emit_bytes(s, {0x4C, 0x29, 0xC0}); // sub rax, r8
    sink_emit_bytes(s, {0x48, 0x3D});       // cmp rax, bias size
    emit_imm32(s, (uint32_t)EMAT_BIAS_SIZE);
    sink_emit_bytes(s, {0x72, 0}); // jb done
    const uint64_t jb = sink_xpc(s);
    emit_mov_store_imm32(s, disp_turbo(xcache_empty), JIT_THREAD, 0, 0);
    emit_xcache_index(s, mode64);
    sink_emit_bytes(s, {0x48, 0xF7, 0xD8});       // neg rax
    sink_emit_bytes(s, {0x4C, 0x01, 0xD0});       // add rax, r10: the host address minus the EA
    sink_emit_bytes(s, {0x48, 0x89, 0x84, 0x13}); // mov [rbx + rdx + addend], rax
    emit_imm32(s, (uint32_t)(disp + 8));
    emit_mov_reg(s, HOST_RAX, HOST_R9, mode64);
    sink_emit_bytes(s, {0x48, 0x25, 0x00, 0xF0, 0xFF, 0xFF}); // and rax, -4096
    sink_emit_bytes(s, {0x48, 0x89, 0x84, 0x13});             // mov [rbx + rdx + tag], rax
    emit_imm32(s, (uint32_t)disp);
    // The fill joins the cache's list while the list has room.
    const int list = slot == SLOT_WRITE ? 1 : 0;
    const int32_t count = disp_turbo(xcache_fills) + 4 * list;
    sink_emit_bytes(s, {0x8B, 0x83}); // mov eax, [rbx + count]
    emit_imm32(s, (uint32_t)count);
    sink_emit1(s, 0x3D); // cmp eax, the list's length
    emit_imm32(s, TURBO_XCACHE_FILL_LIST);
    sink_emit_bytes(s, {0x73, 13});         // jae done
    sink_emit_bytes(s, {0x89, 0x94, 0x83}); // mov [rbx + rax * 4 + list], edx
    emit_imm32(s, (uint32_t)(disp_turbo(xcache_filled) + 4 * (int32_t)TURBO_XCACHE_FILL_LIST * list));
    sink_emit_bytes(s, {0xFF, 0x83}); // inc dword [rbx + count]
    emit_imm32(s, (uint32_t)count);
    patch_rel8(s, jb);
}

// A plain reader or simple writer: the cache probe, the walk, the fill.
uint64_t gen_cached_routine(sink *s, int machine64, int mode64, int xmode, int slot)
{
    const uint64_t start = sink_xpc(s);
    emit_xcache_probe(s, slot, mode64, slot == SLOT_WRITE ? EXIT_WRITE : EXIT_READ);
    gen_xlate_lookup(s, xmode, slot, machine64, mode64, 0, 0);
    emit_xcache_fill(s, slot, mode64);
    sink_emit1(s, 0xC3);
    return start;
}

// The parallel mode's fill of a cache after a successful walk (as emit_xcache_fill), made only
// while the thread's flag for the slot is set.
void emit_pturbo_xcache_fill(sink *s, int slot, int mode64)
{
    emit_cmp_field_zero(s, slot == SLOT_WRITE ? disp_turbo(pturbo_fill_write) : disp_turbo(pturbo_fill_read));
    sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0}); // je past the fill
    const uint64_t past = sink_xpc(s);
    emit_xcache_fill(s, slot, mode64);
    resolve_reference_here(s, past);
}

uint64_t gen_pturbo_reader(sink *s, int machine64, int mode64, int xmode, int debug, int memtriggers)
{
    const uint64_t start = sink_xpc(s);
    gen_xlate_lookup(s, xmode, SLOT_READ, machine64, mode64, debug, memtriggers);
    if (!debug && !memtriggers) emit_pturbo_xcache_fill(s, SLOT_READ, mode64);
    sink_emit1(s, 0xC3);
    return start;
}

uint64_t gen_pturbo_writer(sink *s, int machine64, int mode64, int xmode, int debug, int memtriggers)
{
    const uint64_t start = sink_xpc(s);
    gen_xlate_lookup(s, xmode, SLOT_WRITE, machine64, mode64, debug, memtriggers);
    if (!debug && !memtriggers) emit_pturbo_xcache_fill(s, SLOT_WRITE, mode64);
    emit_push(s, HOST_RDX);
    emit_mov_load(s, HOST_RAX, disp_turbo(pturbo_reader_count), JIT_THREAD, 1);
    emit_mov_store_imm32(s, disp_turbo(pturbo_written), JIT_THREAD, 1, 0); // the store's epilogue clears it
    // The mark, seen by the other host threads before the writer count is read: an exchange, whose
    // implied lock orders it as a fence does at a fraction of an mfence's cost. With the dispatch's
    // tasks served by one host thread no other reads the mark: a plain store then.
    emit_mov_imm64(s, HOST_RDX, reinterpret_cast<uint64_t>(&pturbo_solo));
    sink_emit_bytes(s, {0x83, 0x3A, 0x00});             // cmp dword [rdx], 0
    sink_emit_bytes(s, {0x75, 0x09});                   // jne solo
    sink_emit_bytes(s, {0xBA, 1, 0, 0, 0});             // mov edx, 1
    sink_emit_bytes(s, {0x87, 0x10});                   // xchg [rax], edx
    sink_emit_bytes(s, {0xEB, 0x06});                   // jmp marked
    sink_emit_bytes(s, {0xC7, 0x00, 1, 0, 0, 0});       // solo: mov dword [rax], 1
    // The store revokes when a thread holds a reservation: one that parallel-mode code is taking
    // (the writer count) or one made outside it, by the interpreter between dispatches (the map's
    // reservation count). The two counts are adjacent: one compare reads both.
    static_assert(offsetof(MemoryMap, pturbo_writer_count) == offsetof(MemoryMap, reservation_count) + 4);
    emit_mov_load(s, HOST_RDX, disp_turbo(pturbo_writer_count), JIT_THREAD, 1);
    sink_emit_bytes(s, {0x48, 0x83, 0x7A, (uint8_t)(int8_t)-4, 0x00}); // cmp qword [rdx - 4], 0
    sink_emit_bytes(s, {0x0F, 0x85, 0, 0, 0, 0});                      // jne slow
    const uint64_t to_slow = sink_xpc(s);
    emit_pop(s, HOST_RDX);
    sink_emit1(s, 0xC3);
    resolve_reference_here(s, to_slow);
    // Only a store to a page where another thread reserves needs the page lock and the revocation:
    // asked with the reader mark still set, so that a reservation taken meanwhile waits for it.
    for (int r : {HOST_R9, HOST_R10, HOST_R11, HOST_RCX})
        emit_push(s, r);
    sink_emit_bytes(s, {0x4C, 0x8B, 0xD9}); // mov r11, rcx
    jit_callout(s, HOST_R11, reinterpret_cast<const void *>(jit_pturbo_store_spares));
    sink_emit_bytes(s, {0x4D, 0x85, 0xDB}); // test r11, r11
    for (int r : {HOST_RCX, HOST_R11, HOST_R10, HOST_R9})
        emit_pop(s, r);
    sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0}); // je complex
    const uint64_t to_complex = sink_xpc(s);
    emit_pop(s, HOST_RDX);
    sink_emit1(s, 0xC3);
    resolve_reference_here(s, to_complex);
    emit_mov_load(s, HOST_RAX, disp_turbo(pturbo_reader_count), JIT_THREAD, 1);
    sink_emit_bytes(s, {0xC7, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}); // mov dword [rax], 0
    for (int r : {HOST_R9, HOST_R10, HOST_R11, HOST_RCX})
        emit_push(s, r);
    emit_complex_write_callout(s, mode64);
    for (int r : {HOST_RCX, HOST_R11, HOST_R10, HOST_R9, HOST_RDX})
        emit_pop(s, r);
    sink_emit1(s, 0xC3);
    return start;
}

uint64_t gen_fetcher(sink *s, int machine64, int mode64, int xmode, int debug)
{
    const uint64_t start = sink_xpc(s);
    emit_and_imm32(s, JIT_PC, 0xFFFFFFFC, 1);
    emit_mov_reg(s, HOST_R9, JIT_PC, mode64);
    gen_xlate_lookup(s, xmode, SLOT_FETCH, machine64, mode64, debug, 0);
    const int32_t slot = (int32_t)(mode64 ? offsetof(frame_s, xframe64) : offsetof(frame_s, xframe32));
    // The target page's bytes in rbp, for the self-modification checks of its code.
    emit_mov_load(s, JIT_PAGE, (int32_t)offsetof(frame_s, host), HOST_R10, 1);
    // A page translated in the other byte order (by a thread of the other order) holds no code for
    // this pass: the fetch leaves as a missing translation does (the reason is EXIT_FETCH), and the
    // thread runs the page in its own order outside translated code.
    emit_mov_load(s, HOST_RAX, (int32_t)offsetof(frame_s, little_endian), HOST_R10, 0);
    emit_mov_load(s, HOST_RDX, disp_MSR(), JIT_THREAD, 0);
    emit_and_imm32(s, HOST_RDX, 1, 0);
    encoder_detail::emit_reg_reg(s, 0x39, HOST_RDX, HOST_RAX, 0); // cmp eax, edx
    emit_jcc(s, CC_NE, exit_common);
    emit_mov_load(s, HOST_R10, slot, HOST_R10, 1);
    emit_add_reg(s, HOST_R10, JIT_BIAS, 1);
    emit_mov_reg(s, HOST_R9, JIT_PC, 0);
    emit_and_imm32(s, HOST_R9, 0xFFC, 0);
    emit_shr(s, HOST_R9, 2, 0);
    sink_emit_bytes(s, {0x43, 0xFF, 0x24, 0xCA}); // jmp qword [r10 + r9*8]
    return start;
}

} // namespace

// ---- loads and stores ----

namespace
{

bool host_has_movbe()
{
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_MOVBE) != 0;
    }();
    return has;
}

// A 32- or 64-bit load into or store from reg at addr with the page's swap (or its reversed form):
// one movbe where the swap is a byte reversal and the host has the instruction.
void swapped(xframe *x, swap_emitter_fn swap, bool store, int reg, int addr, int wide)
{
    sink *s = xframe_sink(x);
    if (swap == emit_bswap && host_has_movbe()) {
        indirect(s, {0x0F, 0x38, (uint8_t)(store ? 0xF1 : 0xF0)}, reg, addr, wide);
        return;
    }
    if (store) swap(s, reg, wide);
    indirect(s, {(uint8_t)(store ? 0x89 : 0x8B)}, reg, addr, wide);
    if (!store) swap(s, reg, wide);
}

} // namespace

void jit_get_umem8(xframe *x, int reg, int addr)
{
    indirect(xframe_sink(x), {0x0F, 0xB6}, reg, addr, 1);
}

void jit_prefetch(xframe *x, int addr)
{
    indirect(xframe_sink(x), {0x0F, 0x18}, 1, addr, 0);
}

void jit_put_umem8(xframe *x, int reg, int addr)
{
    sink *s = xframe_sink(x);
    // Registers 4 to 7 need a REX prefix to name their low byte.
    if (reg >= 4 && reg < 8 && addr < 8) sink_emit1(s, 0x40);
    indirect(s, {0x88}, reg, addr, 0);
}

void jit_get_umem16(xframe *x, int reg, int addr)
{
    sink *s = xframe_sink(x);
    indirect(s, {0x0F, 0xB7}, HOST_RAX, addr, 0);
    swap16_emitter(s);
    emit_mov_reg(s, reg, HOST_RAX, 0);
}

void jit_get_smem16(xframe *x, int reg, int addr)
{
    sink *s = xframe_sink(x);
    indirect(s, {0x0F, 0xB7}, HOST_RAX, addr, xframe_machine64(x));
    swap16_emitter(s);
    insn_template t{};
    t.opcode[0] = 0x0F;
    t.opcode[1] = 0xBF;
    t.last_opcode = 1;
    t.has_modrm = 1;
    t.modrm = (uint8_t)(0xC0 | (reg & 7) << 3);
    t.rex = (uint8_t)((xframe_machine64(x) ? REX_W : 0) | (reg >= 8 ? REX_R : 0));
    emit_insn(&t, s);
}

void jit_get_umem16_bswap(xframe *x, int reg, int addr)
{
    sink *s = xframe_sink(x);
    indirect(s, {0x0F, 0xB7}, HOST_RAX, addr, 0);
    swap16_emitter_reversed(s);
    emit_mov_reg(s, reg, HOST_RAX, 0);
}

void jit_put_umem16(xframe *x, int reg, int addr)
{
    sink *s = xframe_sink(x);
    emit_mov_reg(s, HOST_RAX, reg, 0);
    swap16_emitter(s);
    indirect(s, {0x89}, HOST_RAX, addr, 0, 0x66);
}

void jit_put_umem16_bswap(xframe *x, int reg, int addr)
{
    sink *s = xframe_sink(x);
    emit_mov_reg(s, HOST_RAX, reg, 0);
    swap16_emitter_reversed(s);
    indirect(s, {0x89}, HOST_RAX, addr, 0, 0x66);
}

void jit_get_umem32(xframe *x, int reg, int addr)
{
    swapped(x, swap_emitter, false, reg, addr, 0);
}

void jit_get_smem32(xframe *x, int reg, int addr)
{
    jit_get_umem32(x, reg, addr);
    jit_extend_32_to_64(x, reg);
}

void jit_get_umem32_bswap(xframe *x, int reg, int addr)
{
    swapped(x, swap_emitter_reversed, false, reg, addr, 0);
}

void jit_put_umem32(xframe *x, int reg, int addr)
{
    swapped(x, swap_emitter, true, reg, addr, 0);
}

void jit_put_umem32_bswap(xframe *x, int reg, int addr)
{
    swapped(x, swap_emitter_reversed, true, reg, addr, 0);
}

void jit_get_umem64(xframe *x, int reg, int addr)
{
    swapped(x, swap_emitter, false, reg, addr, 1);
}

void jit_get_umem64_bswap(xframe *x, int reg, int addr)
{
    swapped(x, swap_emitter_reversed, false, reg, addr, 1);
}

void jit_put_umem64(xframe *x, int reg, int addr)
{
    swapped(x, swap_emitter, true, reg, addr, 1);
}

void jit_put_umem64_bswap(xframe *x, int reg, int addr)
{
    swapped(x, swap_emitter_reversed, true, reg, addr, 1);
}

// ---- the inline translation ----

namespace
{

// The out-of-line part of a standalone store while a reservation is held on the map: the
// revocation call-out with every register the page's code may hold saved (nine pushes beside the
// frame's six keep the stack aligned at the call), for the store's size in edx.
void standalone_revoke_call(xframe *x, int size, int size_reg)
{
    sink *s = xframe_sink(x);
    for (int r : {HOST_RAX, HOST_RCX, HOST_RDX, HOST_R9, HOST_R10, HOST_R11, HOST_RDI, HOST_RSI, HOST_R8})
        emit_push(s, r);
    sink_emit_bytes(s, {0x48, 0x8B, 0xFB, 0x4C, 0x89, 0xCE}); // mov rdi, rbx; mov rsi, r9
    if (size_reg >= 0)
        emit_mov_reg(s, HOST_RDX, size_reg, 0);
    else
        emit_mov_imm32(s, HOST_RDX, (uint32_t)size, 1);
    emit_mov_store_imm32(s, disp_turbo(in_callout), JIT_THREAD, 1, 0);
    emit_mov_imm64(s, HOST_RAX, reinterpret_cast<uint64_t>(&jit_do_standalone_write));
    sink_emit_bytes(s, {0xFF, 0xD0}); // call rax
    emit_mov_store_imm32(s, disp_turbo(in_callout), JIT_THREAD, 0, 0);
    for (int r : {HOST_R8, HOST_RSI, HOST_RDI, HOST_R11, HOST_R10, HOST_R9, HOST_RDX, HOST_RCX, HOST_RAX})
        emit_pop(s, r);
}

// data: the store's size.
void standalone_revoke_out_of_line(xframe *x, int data)
{
    standalone_revoke_call(x, data, -1);
}

// data: the register that holds the store's size.
void standalone_revoke_counted_out_of_line(xframe *x, int data)
{
    standalone_revoke_call(x, 0, data);
}

// A standalone store revokes other threads' reservations on every granule of its bytes, out of
// line while the map counts any (load-and-reserve and store-conditional run in the interpreter
// there, between the page's runs).
void standalone_store_revokes(xframe *x, int size_minus_1)
{
    MCM *chip = xframe_mcm(x);
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    if (!map) return;
    sink *s = xframe_sink(x);
    emit_mov_imm64(s, HOST_RDX, reinterpret_cast<uint64_t>(&map->reservation_count));
    sink_emit_bytes(s, {0x83, 0x3A, 0x00}); // cmp dword [rdx], 0
    if (store_count_reg >= 0)
        jit_cold_path(x, CC_NE, standalone_revoke_counted_out_of_line, store_count_reg);
    else
        jit_cold_path(x, CC_NE, standalone_revoke_out_of_line, size_minus_1 + 1);
}

// A standalone access (its EA in the host register ea) that reaches into the guard at the bottom of
// the program's stack reserve leaves for the interpreter, whose translation ends the program as its
// stack's growth past the reserve: rdx = EA minus the lowest EA whose bytes reach the guard, below
// the span of such EAs.
void standalone_stack_guard_test(xframe *x, int ea, int size_minus_1, uint64_t exit)
{
    MCM *chip = xframe_mcm(x);
    const GenericMachine *machine = chip ? chip->machine : nullptr;
    const uint64_t end = GenericMachine__Stack_Guard_End(machine);
    if (!end || machine->stack_floor < (uint64_t)size_minus_1) return;
    const uint64_t low = machine->stack_floor - (uint64_t)size_minus_1;
    sink *s = xframe_sink(x);
    const bool r9 = ea == HOST_R9;
    if (low <= 0x7FFFFFFF) {
        sink_bytes o;
        o.put({(uint8_t)(r9 ? 0x49 : 0x48), 0x8D, (uint8_t)(r9 ? 0x91 : 0x90)}); // lea rdx, [ea - low]
        o.put32((uint32_t)(0 - (uint32_t)low));
        o.to(s);
    } else {
        emit_mov_imm64(s, HOST_RDX, 0 - low);
        sink_emit_bytes(s, {(uint8_t)(r9 ? 0x4C : 0x48), 0x01, (uint8_t)(r9 ? 0xCA : 0xC2)}); // add rdx, ea
    }
    emit_cmp_imm32(s, HOST_RDX, (uint32_t)(end - low), 1);
    jit_exit_jcc(x, 0x2, exit); // jb
}

} // namespace

void jit_xlate(xframe *x, int slot, int size_minus_1, int trace_kind, bool page_entry)
{
    sink *s = xframe_sink(x);
    const bool standalone = xframe_is_standalone(x) != 0;
    by_index = false;
    // The standalone bound test and the cache's miss path take deferred steps on their way.
    if (slot == SLOT_FETCH) {
        sim_error("jit_xlate can't do fetch");
        return;
    }
    if (standalone) {
        // Direct host addressing, bounded by the contiguous memory from physical address 0: an
        // access past it is left to the interpreter.
        const uint64_t exit = slot == SLOT_WRITE ? exit_write : exit_read;
        const uint64_t limit = turbo_standalone_limit(xframe_mcm(x));
        if (limit <= (uint64_t)size_minus_1) {
            emit_jmp(s, exit);
            return;
        }
        if (slot == SLOT_WRITE) standalone_store_revokes(x, size_minus_1);
        // The EA is r9 itself in 64-bit mode, its low word copied to eax in 32-bit mode; a last
        // address below 2^31 is compared as an immediate.
        const uint64_t last = limit - 1 - (uint64_t)size_minus_1;
        const int ea = xframe_mode64(x) ? HOST_R9 : HOST_RAX;
        if (ea == HOST_RAX) emit_mov_reg(s, HOST_RAX, HOST_R9, 0);
        if (last <= 0x7FFFFFFF) {
            emit_cmp_imm32(s, ea, (uint32_t)last, 1);
        } else {
            emit_mov_imm64(s, HOST_RDX, last);
            sink_emit_bytes(
                s, {(uint8_t)(ea == HOST_R9 ? 0x49 : 0x48), 0x39, (uint8_t)(0xD0 | (ea & 7))}); // cmp ea, rdx
        }
        jit_exit_jcc(x, 0x7, exit); // ja
        standalone_stack_guard_test(x, ea, size_minus_1, exit);
        if (by_index_asked && ea == HOST_R9) {
            by_index = true;
            by_index_base = HOST_R12;
        } else
            indexed(s, 0x8D, HOST_R10, HOST_R12, ea, 1); // lea r10, [r12 + ea]
    } else {
        // The translation cache probed in line; a miss goes to code after the page's, which tests
        // the page crossing, calls the thread's routine (which probes again and walks) and comes
        // back, so that a hit runs straight through. Parallel mode's routines fill the cache only
        // while its flags allow.
        // In 64-bit mode a hit may leave r10 the page's addend, which the access adds as an index.
        emit_xcache_inline(s, slot, xframe_mode64(x), size_minus_1);
        const bool index = by_index_asked && xframe_mode64(x);
        cold_misses.push_back({sink_xpc(s), 0, size_minus_1, slot, jit_exit_steps(), index});
        emit_xcache_hit_tail(s, slot, xframe_mode64(x), page_entry, !index);
        cold_misses.back().back = sink_xpc(s);
        if (index) {
            by_index = true;
            by_index_base = HOST_R10;
        }
    }
    jit_trace_mem_access(x, trace_kind);
}

void jit_cold_misses_start(void)
{
    cold_misses.clear();
}

size_t jit_cold_misses_mark(void)
{
    return cold_misses.size();
}

void jit_cold_misses_rewind(size_t mark)
{
    if (cold_misses.size() > mark) cold_misses.resize(mark);
}

void jit_cold_misses_emit(xframe *x)
{
    sink *s = xframe_sink(x);
    MCM *chip = xframe_mcm(x);
    const uint64_t granule = chip && chip->reservation_granule > 0 ? (uint64_t)chip->reservation_granule : 1;
    for (const ColdMiss &m : cold_misses) {
        resolve_reference_here(s, m.jne);
        if (m.steps) {
            sink_bytes o;
            put_steps(o, m.steps, xframe_machine64(x));
            o.to(s);
        }
        emit_miss_call(s, m.slot, m.size_minus_1, granule);
        if (m.steps || m.by_index) {
            sink_bytes o;
            if (m.steps) {
                o.put({0x41, 0x8A, 0x02}); // mov al, [r10]
                put_steps(o, -m.steps, xframe_machine64(x));
            }
            if (m.by_index) o.put({0x4D, 0x29, 0xCA}); // sub r10, r9
            o.to(s);
        }
        emit_jmp(s, m.back);
    }
    cold_misses.clear();
}

void jit_access_by_index(bool on)
{
    by_index_asked = on;
    if (!on) by_index = false;
}

void jit_xlate_read(xframe *x, int size_minus_1)
{
    jit_xlate(x, SLOT_READ, size_minus_1, MEM_TRACE_LOAD, false);
}

void jit_xlate_read_shadow(xframe *x, int size_minus_1, int)
{
    jit_xlate(x, SLOT_READ, size_minus_1, MEM_TRACE_LOAD, true);
}

void jit_xlate_write(xframe *x, int size_minus_1)
{
    jit_xlate(x, SLOT_WRITE, size_minus_1, MEM_TRACE_STORE, false);
}

void jit_xlate_write_counted(xframe *x, int count_reg)
{
    store_count_reg = count_reg;
    jit_xlate(x, SLOT_WRITE, 0, MEM_TRACE_STORE, false);
    store_count_reg = -1;
}

void jit_xlate_store(xframe *x, int size_minus_1, int, int trace_kind)
{
    jit_xlate(x, SLOT_WRITE, size_minus_1, trace_kind);
}

void jit_trace_mem_access(xframe *x, int trace_kind)
{
    sink *s = xframe_sink(x);
    emit_counter_increment(x, COUNTER_MEM);
    const uint64_t entry = reinterpret_cast<uint64_t>(x->profile);
    if (trc_is_active(TRACE_MEM_METHOD)) {
        sink_emit_bytes(s, {0x41, 0x51, 0x41, 0x52, 0x41, 0x53});
        emit_mem_record(s, TRACE_MEM_METHOD, entry, 1, -1, TRACE_MEM_RECORD_BYTES);
        sink_emit_bytes(s, {0x41, 0x5B, 0x41, 0x5A, 0x41, 0x59});
    }
    switch (trace_kind) {
    case MEM_TRACE_LOAD:
        emit_counter_increment(x, COUNTER_MEM_READ);
        if (trc_is_active(TRACE_MEM_READ_METHOD)) {
            sink_emit_bytes(s, {0x41, 0x51, 0x41, 0x53});
            emit_mem_record(s, TRACE_MEM_READ_METHOD, 0, 0, -1, TRACE_MEM_READ_RECORD_BYTES);
            sink_emit_bytes(s, {0x41, 0x5B, 0x41, 0x59});
        }
        break;
    case MEM_TRACE_STORE:
    case MEM_TRACE_ZERO:
        if (trace_kind == MEM_TRACE_STORE) emit_counter_increment(x, COUNTER_MEM_WRITE);
        if (trc_is_active(TRACE_MEM_WRITE_METHOD)) {
            sink_emit_bytes(s, {0x41, 0x51, 0x41, 0x53});
            emit_mem_record(s, TRACE_MEM_WRITE_METHOD, 0, 0, trace_kind == MEM_TRACE_ZERO ? 1 : 0,
                            TRACE_MEM_WRITE_RECORD_BYTES);
            sink_emit_bytes(s, {0x41, 0x5B, 0x41, 0x59});
        }
        break;
    default:
        sim_warning(2, "Unknown mem op type %d", trace_kind);
        break;
    }
}

namespace
{

// The flags of comparing the EA's block with the base's: the high 16 bits, or the high 40 when
// the base has its high 16 bits clear (ZF set: the same block).
void emit_eao_compare(sink *s, int base, int ea_reg)
{
    emit_mov_imm64(s, HOST_RAX, 0xFFFF000000000000ull);
    emit_and_reg(s, HOST_RAX, base, 1);
    emit_mov_imm64(s, HOST_RCX, 0xFFFF000000000000ull);
    emit_mov_imm64(s, HOST_RDX, 0xFFFFFFFFFF000000ull);
    emit_cmp_imm32(s, HOST_RAX, 0, 1);
    sink_emit_bytes(s, {0x48, 0x0F, 0x45, 0xCA}); // cmovne rcx, rdx
    emit_mov_reg(s, HOST_RAX, base, 1);
    emit_mov_reg(s, HOST_RDX, ea_reg, 1);
    emit_and_reg(s, HOST_RAX, HOST_RCX, 1);
    emit_and_reg(s, HOST_RDX, HOST_RCX, 1);
    sink_emit_bytes(s, {0x48, 0x39, 0xD0}); // cmp rax, rdx
}

} // namespace

void jit_eao_test(xframe *x, int ra_nonzero, int ra_reg, int rb_reg, int ea_reg)
{
    sink *s = xframe_sink(x);
    const int base = ra_nonzero ? ra_reg : rb_reg;
    // Only with MSR[TA] and MSR[DR] both set: a byte test of each, TA (the rarer) first.
    static_assert(MSR_TA_DR == (0x40ull << 56 | 0x10), "TA and DR: bit 6 of byte 7, bit 4 of byte 0");
    emit_base_disp32(s, {0xF6}, 0, disp_MSR() + 7, JIT_THREAD, 0);
    sink_emit1(s, 0x40); // test byte [rbx + MSR + 7], TA
    sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0});
    const uint64_t past_ta = sink_xpc(s);
    emit_base_disp32(s, {0xF6}, 0, disp_MSR(), JIT_THREAD, 0);
    sink_emit1(s, 0x10); // test byte [rbx + MSR], DR
    sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0});
    const uint64_t past = sink_xpc(s);
    emit_eao_compare(s, base, ea_reg);
    jit_exit_jcc(x, CC_NE, exit_eao_needed);
    resolve_reference_here(s, past_ta);
    resolve_reference_here(s, past);
}

namespace
{

// The overflow test of an indexed access once MSR[TA] is found set, after the page's code: data is
// the base register (RA, or RB when RA is 0) and, from bit 8, the steps to take before the exit.
void eao_test_out_of_line(xframe *x, int data)
{
    sink *s = xframe_sink(x);
    const int base = data & 31, steps = data >> 8;
    emit_base_disp32(s, {0xF6}, 0, disp_MSR(), JIT_THREAD, 0);
    sink_emit1(s, 0x10);           // test byte [rbx + MSR], DR
    sink_emit_bytes(s, {0x74, 0}); // jz back
    const uint64_t no_dr = sink_xpc(s);
    emit_mov_load(s, HOST_R10, disp_GPR(base), JIT_THREAD, xframe_machine64(x));
    emit_eao_compare(s, HOST_R10, HOST_R9);
    sink_emit_bytes(s, {0x74, 0}); // je back
    const uint64_t same = sink_xpc(s);
    if (steps) {
        emit_add_imm8(s, JIT_PC, (int8_t)(4 * steps), xframe_machine64(x));
        emit_add_imm8(s, JIT_TOGO, (int8_t)-steps, 0);
    }
    emit_jmp(s, exit_eao_needed);
    patch_rel8(s, no_dr);
    patch_rel8(s, same);
}

} // namespace

void jit_eao_test_indexed(xframe *x, int ra, int rb)
{
    sink *s = xframe_sink(x);
    emit_base_disp32(s, {0xF6}, 0, disp_MSR() + 7, JIT_THREAD, 0);
    sink_emit1(s, 0x40); // test byte [rbx + MSR + 7], TA
    jit_cold_path(x, CC_NE, eao_test_out_of_line, (ra ? ra : rb) | jit_exit_steps() << 8);
}

namespace
{

// The store's epilogue when the writer routine marked this host thread as reading the writer
// count, or a page lock is held: out of line, as the inline test finds neither after most stores.
// It reads neither the PC nor the budget, so the slot's steps may stay deferred.
void xlate_written_out_of_line(xframe *x, int)
{
    sink *s = xframe_sink(x);
    emit_mov_store_imm32(s, disp_turbo(pturbo_written), JIT_THREAD, 0, 0);
    emit_mov_load(s, HOST_RAX, disp_turbo(pturbo_reader_count), JIT_THREAD, 1);
    sink_emit_bytes(s, {0xC7, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}); // mov dword [rax], 0
    emit_base_disp32(s, {0x81}, 7, disp_turbo(pturbo_page_lock), JIT_THREAD, 1);
    emit_imm32(s, 0); // cmp qword [rbx + page lock], 0
    sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0});
    const uint64_t past = sink_xpc(s);
    jit_callout(s, -1, reinterpret_cast<const void *>(jit_do_xlate_written));
    resolve_reference_here(s, past);
}

} // namespace

void jit_reservation_written(xframe *x)
{
    GenericMachine *machine = machine_of(x);
    if (!machine || machine->mode != MODE_PTURBO) return;
    emit_cmp_field_zero(xframe_sink(x), disp_turbo(pturbo_written));
    jit_cold_path(x, CC_NE, xlate_written_out_of_line, 0);
}

void jit_xlate_written(xframe *x)
{
    // Without workers no other host thread runs guest code: none waits on this one's mark or on a
    // page lock a store took, which its next load-and-reserve or store-conditional and the end of
    // its service take back.
    GenericMachine *machine = machine_of(x);
    if (machine && machine->pturbo_workers <= 0) return;
    jit_reservation_written(x);
}

// ---- the generated routines ----

void gen_xlate_routines(sink *s, int machine64, int memtriggers)
{
    const int high = memtriggers ? 32 : 0;
    for (int debug = 0; debug < 2; debug++) {
        for (int mode64 = 0; mode64 < 2; mode64++) {
            for (int xmode = 0; xmode < 8; xmode++) {
                const int i = xmode + 8 * debug + 16 * mode64 + high;
                const bool cached = !debug && !memtriggers;
                jit_simple_writers[i] =
                    cached ? gen_cached_routine(s, machine64, mode64, xmode, SLOT_WRITE)
                           : gen_xlate_writer(s, machine64, mode64, xmode, debug, 0, memtriggers);
                jit_complex_writers[i] = gen_xlate_writer(s, machine64, mode64, xmode, debug, 1, memtriggers);
                jit_pturbo_writers[i] = gen_pturbo_writer(s, machine64, mode64, xmode, debug, memtriggers);
                jit_pturbo_readers[i] = gen_pturbo_reader(s, machine64, mode64, xmode, debug, memtriggers);
                jit_readers[i] = cached ? gen_cached_routine(s, machine64, mode64, xmode, SLOT_READ)
                                        : jit_pturbo_readers[i];
                if (!memtriggers) {
                    jit_fetchers[i] = gen_fetcher(s, machine64, mode64, xmode, debug);
                    jit_fetchers[i + 32] = jit_fetchers[i];
                } else {
                    jit_fetchers[i] = jit_fetchers[i - 32];
                }
            }
        }
    }
}

uint64_t gen_xlate_writer(sink *s, int machine64, int mode64, int xmode, int debug, int complex,
                          int memtriggers)
{
    const uint64_t start = sink_xpc(s);
    gen_xlate_lookup(s, xmode, SLOT_WRITE, machine64, mode64, debug, memtriggers);
    if (complex) {
        for (int r : {HOST_R9, HOST_R10, HOST_R11, HOST_RCX, HOST_RDX})
            emit_push(s, r);
        emit_complex_write_callout(s, mode64);
        for (int r : {HOST_RDX, HOST_RCX, HOST_R11, HOST_R10, HOST_R9})
            emit_pop(s, r);
    }
    sink_emit1(s, 0xC3);
    return start;
}

// A data walk that ends in an empty page entry (no host page, or no frame to store through) leaves
// the pass here, as the fault of an access through the bias region would: the instruction undone
// (its PC and budget steps taken back), the host stack of the pass's entry, the exit reason the
// walk stored. A host fault costs a signal, many times this test, and every first access to a page
// after a change of the maps (a new process, a page fault, a TLB invalidation) takes one. empty:
// the ends of conditional jumps (rel32) to the same way out (an empty region or table on the way,
// no frame to store through), or 0.
static void gen_empty_entry_exit(sink *s, std::initializer_list<uint64_t> empty)
{
    emit_mov_reg(s, HOST_RAX, HOST_R10, 1);
    emit_sub_reg(s, HOST_RAX, JIT_BIAS, 1);
    emit_cmp_imm32(s, HOST_RAX, (uint32_t)EMAT_BIAS_SIZE, 1);
    sink_emit_bytes(s, {0x0F, 0x83, 0, 0, 0, 0}); // jae mapped
    const uint64_t mapped = sink_xpc(s);
    for (uint64_t reference : empty)
        if (reference) resolve_reference_here(s, reference);
    sink_emit_bytes(s, {0x48, 0x83, 0xEE, 0x04}); // sub rsi, 4
    sink_emit_bytes(s, {0x48, 0x83, 0xC7, 0x01}); // add rdi, 1
    emit_mov_load(s, HOST_RSP, disp_turbo(host_sp), JIT_THREAD, 1);
    emit_jmp(s, exit_common);
    resolve_reference_here(s, mapped);
}

void gen_xlate_lookup(sink *s, int xmode, int slot, int machine64, int mode64, int debug, int memtriggers)
{
    const bool fetch = slot == SLOT_FETCH;
    const int32_t reason = slot == SLOT_WRITE ? EXIT_WRITE : slot == SLOT_READ ? EXIT_READ : EXIT_FETCH;
    const int32_t mask = fetch ? disp_turbo(fetch_mask) : disp_turbo(data_mask);
    const int32_t base = fetch ? disp_turbo(fetch_base) : disp_turbo(data_base);

    if (memtriggers) gen_memtrigger_tests(s, xmode, 1, mode64, reason);
    emit_mov_reg(s, HOST_R10, HOST_R9, mode64);
    switch (xmode) {
    case XMODE_PA:
    case XMODE_INVALID:
        emit_base_disp32(s, {0x23}, HOST_R10, mask, JIT_THREAD, 1);
        break;
    case XMODE_EA0:
        emit_mov_imm64(s, HOST_RDX, REAL_LIMIT);
        emit_mov_imm32(s, HOST_RAX, 0, 1);
        emit_cmp_imm32(s, HOST_R10, 0, 1);
        emit_cmov_load(s, 0xD, HOST_RAX, base, 1); // cmovge: the base below bit 63 only
        emit_and_reg(s, HOST_R10, HOST_RDX, 1);
        emit_or_reg(s, HOST_R10, HOST_RAX, 1);
        break;
    case XMODE_HRMOR0:
    case XMODE_RMOR0:
        emit_mov_imm64(s, HOST_RDX, REAL_LIMIT);
        emit_and_reg(s, HOST_R10, HOST_RDX, 1);
        break;
    case XMODE_RMOR:
        emit_mov_imm64(s, HOST_RDX, REAL_LIMIT);
        emit_mov_load(s, HOST_RAX, base, JIT_THREAD, 1);
        emit_and_reg(s, HOST_R10, HOST_RDX, 1);
        emit_or_reg(s, HOST_R10, HOST_RAX, 1);
        break;
    case XMODE_VRM:
        emit_mov_imm64(s, HOST_RDX, 0xFFFFFFFFFFull);
        emit_and_reg(s, HOST_R10, HOST_RDX, 1);
        break;
    case XMODE_EMAT:
        break;
    default:
        sim_error("unknown translation mode, %d/%d[%s]", xmode, 8, EMAT_XLATE_NAME(xmode));
        break;
    }
    if (mode64) {
        emit_mov_reg(s, HOST_RAX, HOST_R10, 1);
        emit_mov_reg(s, HOST_RDX, HOST_R10, 1);
        emit_mov_reg(s, HOST_RCX, HOST_R10, 1);
        emit_shr(s, HOST_RAX, 43, 1);
    } else {
        emit_mov_reg(s, HOST_RDX, HOST_R10, 0);
        emit_mov_reg(s, HOST_RCX, HOST_R10, 0);
    }
    emit_shr(s, HOST_RDX, 25, 1);
    emit_shr(s, HOST_RCX, 7, 1);
    emit_mov_store_imm32(s, disp_turbo(reason), JIT_THREAD, (uint32_t)reason, 0);
    if (mode64) emit_and_imm32(s, HOST_RAX, 0x1FFFF8, 1);
    emit_and_imm32(s, HOST_RDX, 0x1FFFF8, mode64);
    emit_and_imm32(s, HOST_RCX, 0x1FFFE0, mode64);
    if (fetch)
        sink_emit_bytes(s, {0x4D, 0x31, 0xD2}); // xor r10, r10
    else
        emit_and_imm32(s, HOST_R10, 0xFFF, mode64);
    if (machine64) emit_add_reg(s, HOST_RDX, JIT_BIAS, 1);
    emit_add_reg(s, HOST_RCX, JIT_BIAS, 1);
    emit_add_reg(s, HOST_R10, JIT_BIAS, 1);
    if (fetch) emit_mov_load(s, JIT_DATA_EMAT, disp_turbo(fetch_emat), JIT_THREAD, 1);
    // A data walk tests for an empty region (top entry) and segment (second-level entry) on its
    // way, leaving as gen_empty_entry_exit does; a fetch walk faults there.
    const bool test = !debug && !memtriggers && !fetch;
    uint64_t empty_table = 0, empty_segment = 0;
    if (mode64) {
        indexed(s, 0x8B, HOST_RAX, JIT_DATA_EMAT, HOST_RAX, 1); // mov rax, [r15 + rax]
        if (test) {
            sink_emit_bytes(s, {0x48, 0x85, 0xC0});       // test rax, rax
            sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0}); // je miss
            empty_table = sink_xpc(s);
        }
        indexed(s, 0x03, HOST_RCX, HOST_RAX, HOST_RDX, 1); // add rcx, [rax + rdx]
    } else {
        indexed(s, 0x03, HOST_RCX, JIT_DATA_EMAT, HOST_RDX, 1); // add rcx, [r15 + rdx]
    }
    if (test) {
        // An empty second-level entry leaves rcx the page's offset in a segment past the bias.
        emit_mov_reg(s, HOST_RAX, HOST_RCX, 1);
        emit_sub_reg(s, HOST_RAX, JIT_BIAS, 1);
        emit_cmp_imm32(s, HOST_RAX, (uint32_t)EMAT_BIAS_SIZE, 1);
        sink_emit_bytes(s, {0x0F, 0x82, 0, 0, 0, 0}); // jb miss
        empty_segment = sink_xpc(s);
    }
    if (fetch) emit_mov_load(s, JIT_DATA_EMAT, disp_turbo(data_emat), JIT_THREAD, 1);
    if (memtriggers) gen_memtrigger_tests(s, xmode, 0, mode64, reason);
    uint64_t empty_frame = 0;
    switch (slot) {
    case SLOT_WRITE:
        emit_mov_reg(s, HOST_RAX, JIT_BIAS, 1);
        emit_base_disp32(s, {0x03}, HOST_RAX, EMAT_WRITE_OFFSET(), HOST_RCX, 1);
        if (test) {
            // cmp rax, r8: no frame to store through
            encoder_detail::emit_reg_reg(s, 0x39, JIT_BIAS, HOST_RAX, 1);
            sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0}); // je miss
            empty_frame = sink_xpc(s);
        }
        emit_base_disp32(s, {0x03}, HOST_R10, (int32_t)offsetof(frame_s, fast_write), HOST_RAX, 1);
        break;
    case SLOT_READ:
        emit_base_disp32(s, {0x03}, HOST_R10, EMAT_READ_OFFSET(), HOST_RCX, 1);
        break;
    default:
        emit_base_disp32(s, {0x03}, HOST_R10, EMAT_FETCH_OFFSET(), HOST_RCX, 1);
        break;
    }
    if (test) gen_empty_entry_exit(s, {empty_table, empty_segment, empty_frame});
    if (debug) emit_debug_hook(s, slot);
}
