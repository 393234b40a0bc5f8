// The data prefetch engine of each L1 unit: its statistics callbacks.
#pragma once

struct GenericMachine;

// "stats_print" and "stats_reset" callbacks of the engines (name "PE").
void PE_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void PE_stats_reset(void *data, GenericMachine *machine);
