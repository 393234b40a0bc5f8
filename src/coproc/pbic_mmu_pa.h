// Data movement between guest memory and host buffers for the engines: byte-wise real-address
// copies through the PBIC's memory client, and gather and scatter through a request's data
// descriptor entries (direct areas or lists of entries).
#pragma once

#include <cstdint>

struct COP_CRB;
struct DDE_s;
struct PBICState;

// One byte access at the masked real address; 0 done, 1 failed.
int PBIC_PA_Read_Memory(PBICState *pbic, uint8_t *value, uint64_t address);
int PBIC_PA_Write_Memory(PBICState *pbic, uint8_t value, uint64_t address);

// The most bytes one area, or all the areas of a list, may hold for an engine: an engine gathers
// them into a host buffer, so a guest's descriptor must not name gigabytes.
constexpr uint64_t COP_MAX_AREA_BYTES = 1u << 24;

// How many bytes from address on an engine may move: those a memory or device of the chip holds
// (the overflow agent holds none), at most COP_MAX_AREA_BYTES. The offset of the first byte it may
// not, or length.
uint64_t PBIC_PA_held_length(PBICState *pbic, uint64_t address, uint64_t length);
// Checks an area before a buffer of its size is made: 1 when it may all be moved; otherwise 0
// after the fault its first byte outside would give (CC 8 with that address, the mover's error).
int PBIC_PA_check_area(PBICState *pbic, COP_CRB *crb, uint64_t address, uint64_t length, bool write);

// Byte movers: 1 done, 0 failed (the status record then has CC 8 with the failing address).
int PBIC_PA_copy_buffer_from_memory(PBICState *pbic, COP_CRB *crb, uint64_t address, uint8_t *buffer,
                                    uint64_t length);
int PBIC_PA_copy_buffer_to_memory(PBICState *pbic, COP_CRB *crb, uint64_t address, const uint8_t *buffer,
                                  uint64_t length);
// The same without a request: nothing is recorded.
int PBIC_PA_copy_buffer_from_memory_nocrb(PBICState *pbic, uint64_t address, uint8_t *buffer,
                                          uint64_t length);
int PBIC_PA_copy_buffer_to_memory_nocrb(PBICState *pbic, uint64_t address, const uint8_t *buffer,
                                        uint64_t length);

// DDE operations: 1 done, 0 failed; each fails with AT clear.
uint64_t GetDDE_size(PBICState *pbic, COP_CRB *crb, const DDE_s *dde);
// Gathers the DDE's data into a new buffer (QUARN_FREE it) followed by one zero byte.
int DDE_malloc_buffer_and_read_from_memory(PBICState *pbic, COP_CRB *crb, const DDE_s *dde, uint8_t **buffer,
                                           uint64_t *length, int lists_allowed);
int DDE_copy_src_from_memory(PBICState *pbic, COP_CRB *crb, const DDE_s *dde, uint8_t *buffer,
                             uint64_t offset, uint64_t length);
int DDE_copy_buffer_to_memory(PBICState *pbic, COP_CRB *crb, const DDE_s *dde, const uint8_t *data,
                              uint64_t length);

// Completion codes set by the movers.
constexpr uint32_t CSB_CC_MEMORY_FAULT = 8;
constexpr uint32_t CSB_CC_TARGET_EXHAUSTED = 13;
constexpr uint32_t CSB_CC_NESTED_LIST = 31;
// Debug category of the per-byte trace lines.
constexpr int DEBUG_MEM_REFS = 77;
