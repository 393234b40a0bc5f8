// The PBIC register file: 16 KB of 64-bit registers behind the PBIC's MMIO window (credit
// registers, spill-queue registers, a small performance monitor, configuration registers).
#pragma once

#include <cstdint>

struct EngineState;
struct MMAPI_Access;
struct MMAPIentry_s;
struct PBICState;

extern MMAPIentry_s G_MMAPI_PBIC;

// (access record or null, PBIC, register offset, value, size 4 or 8) -> 1; unknown offsets warn.
int PBIC_read_reg(MMAPI_Access *access, PBICState *pbic, uint64_t offset, uint64_t *value, int32_t size);
int PBIC_write_reg(MMAPI_Access *access, PBICState *pbic, uint64_t offset, uint64_t value, int32_t size);
// Applies the reset values to a register file.
void PBIC_REG_SETUP_FUNCTION(uint64_t *regs);
// The register count reported to an embedding host: 17.
int32_t PBIC_reg_count(void);
// Counts the event on every counting counter that selects it.
void PBIC_PMU_INCREAMENT(PBICState *pbic, uint8_t event);
// Points the engine at its spill-queue address and pointer registers, its kind register and its
// first credit register (offsets in the register file).
void engine_set_registers(EngineState *engine, uint32_t spill_address, uint32_t spill_pointer, uint32_t kind,
                          uint32_t first_tcr);
