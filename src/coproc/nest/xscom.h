// The XSCOM window: a 32 GB region of a chip's memory map through which 8-byte loads and stores
// read and write the SCOM registers of the chip's units, each outcome reported in the accessing
// thread's HMER.
#pragma once

#include <cstdint>

struct MCM;
struct MMAPIentry_s;

constexpr uint64_t XSCOM_WINDOW_BYTES = 0x800000000ULL;
constexpr int32_t XSCOM_SCRATCH_COUNT = 16;
// HMER bits of an access served and of one that failed.
constexpr uint64_t XSCOM_HMER_DONE = 0x0040000000000000ULL;
constexpr uint64_t XSCOM_HMER_FAILED = 0x00C0000000000000ULL;

struct XSCOM_s {
    MCM *chip;
    uint64_t base;
    char *name;                            // interned
    uint64_t scratch[XSCOM_SCRATCH_COUNT]; // SCOM 0x201340A to 0x2013419
    XSCOM_s *older;                        // a window made before on the chip, still mapped
};

extern MMAPIentry_s G_MMAPI_XSCOM;

// Maps the chip's window; 1 on success, 0 after a fatal error.
int xscom_create(MCM *chip, uint64_t base);
// Releases the chip's window records (at chip shutdown).
void xscom_quit(MCM *chip);
// The SCOM address of a window offset.
uint32_t xscom_scom_address(uint64_t offset);
// (window, SCOM address, value in/out, write) -> 1 when a unit served the access.
int xscom_access(XSCOM_s *window, uint32_t scom, uint64_t *value, bool write);
