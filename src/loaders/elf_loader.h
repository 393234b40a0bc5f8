// The ELF program loader: reads a PowerPC ELF executable (32-bit big-endian, 64-bit big- or
// little-endian) from a host file into a machine's physical memory through a hardware thread's
// memory client, and prepares that thread to start it (PC, MSR, stack pointer, TOC or entry
// register and, for standalone programs, the auxiliary vector).
#pragma once

#include <cstdint>

struct GenericMachine;
struct MemoryClient;
struct ThreadState;

// What a load found. The caller sets entry and toc to all ones and elfv2 to 0 before reading.
struct ElfImageInfo {
    uint64_t entry;           // start address; all ones when not found
    uint64_t toc;             // TOC word of the entry's function descriptor; all ones for none
    uint64_t phdr_address;    // guest address of the program-header table (64-bit images)
    uint64_t phdr_entry_size; // e_phentsize (64-bit images)
    uint64_t phdr_count;      // e_phnum (64-bit images)
    int32_t dynamic;          // the image has a SHT_DYNAMIC section
    int32_t little_endian;    // the image is little-endian
    int32_t elfv2;            // an image of the second 64-bit ABI (e_flags 2, either byte order)
};

// Reads the file and fills memory; with relocate the image is shifted so that its lowest
// loadable section starts at load_address. 1 when the image was loaded and its entry point is a
// valid address, else 0 (with a fatal-error message for bad files).
int Elf_ReadImage(MemoryClient *client, const char *path, ElfImageInfo *info, int relocate,
                  uint64_t load_address);

// Loads the image for the thread (resetting every processor of the machine first when reset is
// set), marks its processor configured and sets the thread's start-up state. 1 on success.
int Load_Elf_Processor(ThreadState *thread, const char *path, int relocate, int reset, uint64_t load_address);

// Writes a program's argument vector right below the stack top (pointers in the thread's byte
// order and word size, then the texts, the array ended by a null pointer), points GPR3/GPR4 at
// argc/argv and moves GPR1 below the area with a zero back chain. A second call replaces the
// first. 0, with nothing written, when the area and a first frame do not fit above the floor.
int Elf_Set_Program_Arguments(ThreadState *thread, uint64_t stack_top, uint64_t floor, int argc,
                              const char *const *argv);
// The bytes the argument vector of argc words takes on the thread (pointers and texts).
uint64_t Elf_Program_Arguments_Size(const ThreadState *thread, int argc, const char *const *argv);
// The end of a standalone program's stack (its top, rounded up to a page): the top of memory, and
// no higher than 4 GiB for a program in 32-bit mode (MSR[SF] clear).
uint64_t Elf_Stack_End(uint64_t memory_size, uint64_t msr);
// The room the loader keeps for a standalone program's stack: the machine's "stack_size" rounded up
// to a page (8 MB when it is 0).
uint64_t Elf_Stack_Reserve(const GenericMachine *machine);
// The bottom of the reserve the loader keeps for the stack below its end: the reserve below it, and
// no lower than the program's initial break (all the memory above it in a smaller machine).
uint64_t Elf_Stack_Floor(uint64_t initial_break, uint64_t stack_end, uint64_t reserve);
// The lowest address the argument vector may reach: a quarter of the stack's reserve below the
// stack top (as Linux limits arguments); without a reserve, the program's initial break when it
// lies below the stack top, else 0.
uint64_t Elf_Argument_Floor(const GenericMachine *machine);
