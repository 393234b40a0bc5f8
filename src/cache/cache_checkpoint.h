// The cache-state checkpoint file: the arrays of the built hierarchy (tags, coherence states,
// replacement state, prefetch marks and, where the level holds data, the line bytes) written to a
// text file with raw line bytes, and read back into the arrays of the same geometry.
#pragma once

#include <cstdint>
#include <cstdio>

struct CacheCore;
struct GenericMachine;

// Writes one array's set records; with dataless non-zero no line bytes follow the ways.
void Cache_core_checkpoint(CacheCore *array, int dataless, FILE *file);
// Reads one array's set records into the array and returns the number of sets read in full. It
// stops at the first field that does not convert (or a coherence state above 11), leaving that set
// and the later ones as they were.
uint64_t Cache_core_restart(CacheCore *array, int dataless, FILE *file);
// Number of set records of an array.
uint64_t Cache_core_checkpoint_sets(const CacheCore *array);

// Results of the whole-file operations.
enum : int {
    CACHE_CKPT_OK = 0,
    CACHE_CKPT_NO_FILE = 1, // the file could not be opened
    CACHE_CKPT_BAD = 2,     // the file could not be written, or is short, malformed or foreign
    CACHE_CKPT_NOT_REGULAR = 3, // the file to read is not a regular file (a directory, a device)
    CACHE_CKPT_REFUSED = 4,     // the hierarchy could not be built: Cache_checkpoint_refusal says why
};

// Writes the file: the first line "1" and every array of the hierarchy (the L4's included), or
// the single line "0" while the hierarchy is not built. Both whole-file operations compress a file
// whose name ends in ".gz": its text is the same, but that each run of sets holding nothing is one
// line "*count,bits,flag," (the reader takes these lines in either form, and files without them).
int Cache_checkpoint_save(GenericMachine *machine, const char *name);
// Reads a file written by Cache_checkpoint_save: builds the hierarchy when the first line is not
// 0 and it does not exist yet, then reads every array in the order written.
int Cache_checkpoint_load(GenericMachine *machine, const char *name);
// Whether a file Cache_checkpoint_load would read holds the arrays (its first line 1, *holds 1) or
// says that its writer's hierarchy was not built (0): the load's own reader reads the first line.
int Cache_checkpoint_holds_arrays(const char *name, int *holds);
// Why the last load could not build the hierarchy (its configuration refused).
const char *Cache_checkpoint_refusal(void);
