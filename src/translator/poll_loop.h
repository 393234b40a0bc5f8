// Poll loops: a short loop whose iterations load memory, compare what they loaded and branch back,
// and so go round unchanged until another thread or a device writes that memory. The page
// translation recognises them at their branch back (poll_loop_recognise) and emits there a test
// of whether the next iteration would leave every register and CR field as it is
// (jit_poll_loop_branch); when it would, the thread leaves with "Wait on memory to change" at the
// loop's first instruction instead of running the loop out.
//
// Spin loops: a short loop that waits in the same way but also stores (it counts its rounds in
// memory, say), so that an iteration does change something and the loop must run. While another
// thread runs, its branch back counts the pass's rounds down (turbo.spin_rounds, set at each pass
// start) and, when they are used up, the thread leaves with the same exit at the loop's first
// instruction and its poll length 0: the pass ends there with what it ran (no idle time), so that
// the thread it waits for gets to run before it has spun a whole pass.
#pragma once

#include <cstdint>

struct xframe;

// The longest loop recognised, its branch back included; a spin loop may be longer.
constexpr int POLL_LOOP_MOST = 8;
constexpr int SPIN_LOOP_MOST = 16;
// The rounds of spin loops a pass goes while another thread runs, and while none does (no end).
constexpr int32_t SPIN_ROUNDS = 16;
constexpr int32_t SPIN_ROUNDS_ALONE = 0x7FFFFFFF;

struct PollLoop {
    int length = 0; // instructions from the loop's first to its branch back, both included
    // The loads, in loop order (plain integer loads, each into a register of its own).
    int loads = 0;
    uint32_t load_word[POLL_LOOP_MOST] = {};
    uint32_t load_kind[POLL_LOOP_MOST] = {};
    // For each CR field a compare of the loop sets, the last such compare (the field's value when
    // an iteration ends).
    int compares = 0;
    uint32_t compare_word[POLL_LOOP_MOST] = {};
    uint32_t compare_kind[POLL_LOOP_MOST] = {};
    // The conditional branches that leave the loop before its end: BO and BI of each.
    int exits = 0;
    uint32_t exit_bo[POLL_LOOP_MOST] = {};
    uint32_t exit_bi[POLL_LOOP_MOST] = {};
    // The bc words that go forward over words of the loop (no-ops only): BO and BI of each, the
    // words it goes over (bit i: word i) and the compare that sets its CR field last before it in
    // the loop (0: none, the field as a round leaves it).
    int skips = 0;
    uint32_t skip_bo[POLL_LOOP_MOST] = {};
    uint32_t skip_bi[POLL_LOOP_MOST] = {};
    uint32_t skip_words[POLL_LOOP_MOST] = {};
    uint32_t skip_compare_word[POLL_LOOP_MOST] = {};
    uint32_t skip_compare_kind[POLL_LOOP_MOST] = {};
};

// Whether words[0 .. length - 1] (instruction words in guest order) are a poll loop: the last word
// is a bc without AA or LK that leaves CTR alone and goes back to the first; before it come only
// plain integer loads (at least one; none into a register that a load of the loop takes its address
// from, none into a register another load of the loop sets), cmp, cmpl, cmpi, cmpli, isync, sync,
// the no-ops or rX,rX,rX and ori rX,rX,0, and bc words of the same sort that go forward over no-ops
// only (to the next word, or over a barrier: bne- 1f; isync; 1:) or leave the loop (testing a CR
// field that at most one compare of the loop sets). Fills loop.
bool poll_loop_recognise(const uint32_t *words, int length, PollLoop *loop);

// The branch back of a recognised loop (word w at the xframe's cursor): when taken, the test of
// the next iteration; when that would change nothing, CFAR and the PC are set as the branch sets
// them and the thread leaves through the "Wait on memory to change" stub at the loop's first
// instruction, the branch counted, the loop's words in turbo.poll_length and those its rounds go
// over in turbo.poll_skipped (each bc over no-ops goes the same way every round of the wait);
// otherwise the branch goes back as usual.
void jit_poll_loop_branch(xframe *x, uint32_t w, const PollLoop &loop);

// Whether words[0 .. length - 1] are a spin loop: the last word is a bc as a poll loop's; before it
// come plain integer loads and stores (no update forms), the compares, a few register operations
// (addi, addis, add, subf, neg, and, andc, or, nor, xor, ori, oris, xori, the sign extensions and
// the rotates rlwinm, rldicl, rldicr), the barriers and no-ops, and bc words forward over no-ops
// only, out of the loop or back to its first word (a wait for several words in turn); every CR
// field a bc of the loop tests is set from values loaded at addresses no iteration moves (or from
// registers the loop does not write) and from no value an earlier iteration left, at least one
// from a load, and no store of the loop writes where such a load reads. Such a loop goes round
// until memory changes, though it stores.
bool spin_loop_recognise(const uint32_t *words, int length);

// The branch back of a recognised spin loop (word w at the xframe's cursor, the loop `length`
// words): when taken, one of the pass's rounds is counted off; when none is left, CFAR and the PC
// are set as the branch sets them and the thread leaves through the "Wait on memory to change"
// stub at the loop's first instruction, the branch counted, its poll length 0.
void jit_spin_loop_branch(xframe *x, uint32_t w);
