// The translator's per-memory-map tables as the memory map, the loaders and the storage path use
// them: the segment table and the translated-page table, made with the map and released with it,
// and the drop of the translations of a page that was written. Declared here for the floors that
// call them; defined by the translator (translator/emat.cpp, translator/page_tables.cpp).
#pragma once

#include <cstdint>

struct MCM;
struct MemoryClient;
struct segtab;
struct ipt;

segtab *segtab_new(void);
// Unmaps the table and its segments (one still in a thread's map when that map lets go of it);
// nothing for null.
void segtab_free(segtab *table);
ipt *ipt_new(MCM *chip);
// Removes every frame (and its translations), unmaps; nothing for null.
void ipt_free(ipt *table);
// Drops the translations of the page that holds the physical address; without a table only warns.
void turbo_xlate_flush_for_pa(uint64_t physical_address, ipt *table, MemoryClient *client);
// After a write of [physical_address, + length) (or an icbi of that block): drops the translations
// of each page the range touches whose bytes there no longer read as they were translated from;
// the translations of every other page, and those still true to the bytes, stay.
void turbo_xlate_flush_written(uint64_t physical_address, uint64_t length, ipt *table, MemoryClient *client);
