// Control of the parallel translator's worker threads and of all translations.
// Declared here for the floors that call it; defined by the translator
// (translator/pturbo_zap.cpp, translator/page_tables.cpp, translator/turbo_go.cpp); TRC_IS_ON by the trace
// libraries (trace/trace_lib.cpp).
#pragma once

#include <cstdint>

struct GenericMachine;

// Makes every PTURBO worker stop at once.
void pturbo_zap_all_threads_now(const char *reason);
// Whether the calling host thread is the event kernel's (not a worker of the parallel mode).
bool pturbo_on_kernel_thread(void);

// Drops every translated page of every chip's memory map, so translated code is rebuilt under a
// new setting; returns the machine's chip count.
int32_t turbo_xlate_flush(GenericMachine *machine);
// The run has stopped: the instructions of TURBO passes whose time was still being charged (their
// threads wait in the pass's delay, counted at its end) are counted now, so that the counts hold
// every instruction whose results the threads show (the tick by which they have had their time
// goes to the thread's counted_until_tick).
void turbo_run_stopped(GenericMachine *machine);
// 1 when a trace library is loaded and tracing is on.
int TRC_IS_ON(void);
