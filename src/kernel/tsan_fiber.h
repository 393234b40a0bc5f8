// ThreadSanitizer's view of hand-made stack switches (jobs, translator tasks): each stack is a
// fiber of its own, and every switch says which fiber runs next. Without ThreadSanitizer these
// compile to nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>

#include <cstring>
#endif

// The fiber running on this host thread now (null without ThreadSanitizer).
inline void *tsan_current_fiber(void)
{
#if defined(__SANITIZE_THREAD__)
    return __tsan_get_current_fiber();
#else
    return nullptr;
#endif
}

// A new fiber for a stack that is about to be entered for the first time.
inline void *tsan_create_fiber(void)
{
#if defined(__SANITIZE_THREAD__)
    return __tsan_create_fiber(0);
#else
    return nullptr;
#endif
}

// Forgets a fiber whose stack will not be entered again; the running fiber is kept.
inline void tsan_destroy_fiber([[maybe_unused]] void *fiber)
{
#if defined(__SANITIZE_THREAD__)
    if (fiber && fiber != __tsan_get_current_fiber()) __tsan_destroy_fiber(fiber);
#endif
}

// Called just before the jump onto the fiber's stack. The switch orders what ran before it
// before what runs after it, as the jump does.
inline void tsan_switch_to_fiber([[maybe_unused]] void *fiber)
{
#if defined(__SANITIZE_THREAD__)
    if (fiber) __tsan_switch_to_fiber(fiber, 0);
#endif
}

// ThreadSanitizer holds a signal that arrives in user code until the thread's own fiber (here:
// `holder`, tsim_run's caller) makes a library call, and the dispatcher can wait for an alarm in a
// loop that makes none, on a fiber of its own. Called from that loop, this visits the holder and
// runs the held handlers there (any intercepted call does). The handlers ran on this host thread:
// the switches order them before what follows, as for any fiber switch.
inline void tsan_run_held_signals([[maybe_unused]] void *holder)
{
#if defined(__SANITIZE_THREAD__)
    static size_t (*volatile length)(const char *) = strlen;
    void *here = __tsan_get_current_fiber();
    const bool visit = holder && holder != here;
    if (visit) __tsan_switch_to_fiber(holder, 0);
    length("");
    if (visit) __tsan_switch_to_fiber(here, 0);
#endif
}
