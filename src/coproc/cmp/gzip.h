// Decompression stream state of a compression coprocessor: the fixed codes, the working decoder
// record, the 16 slots that hold a stream's decoder state between its requests (keyed by the
// request's CSB address), and the guest parameter block (CPB) of decompression requests.
#pragma once

#include <cstdint>
#include <vector>

#include "coproc/cop.h"

#include "coproc/cmp/cop_cmp.h"
#include "coproc/cmp/inflate.h"

struct COP_CRB;
struct COProcessorState;

constexpr int32_t CMP_STREAM_SLOTS = 16;

struct Local_State {
    uint64_t key; // the stream's CSB address; 0 free
    InflateHdr *saved;
};

struct Local_State_Array {
    Local_State slots[CMP_STREAM_SLOTS];
};

struct Local_Memory {
    InflateFixed fixed;
    InflateHdr *work;
    Local_State_Array *slots;
    // Set when a stream's final block has been decoded, cleared when a stream starts. It belongs
    // to the coprocessor, so it is shared by all of its streams.
    uint32_t ended;
};

// CPB fields.
enum : int32_t {
    CPB_TPBC = 0,
    CPB_NEXT_OUT_OFFSET = 1,
    CPB_PARTIAL_DDE_INDEX = 2,
    CPB_HISTORY_TABLE = 3,
    CPB_HISTORY_DDE_COUNT = 4,
    CPB_HISTORY_BUFFER = 5,
    CPB_TARGET_COUNT = 6,
    CPB_MEMBER_DETECTED = 7,
    CPB_NEXT_OUT_DDE = 8,
    CPB_CHECKSUM = 9,
    CPB_ISIZE = 10,
    CPB_HISTORY_WRITE = 11,
    CPB_FIELDS = 12,
};

struct CmpCpbField {
    const char *long_name;
    int32_t offset;
    int32_t size;
    int32_t first_bit; // -1: the whole value; else bits of the big-endian word, bit 0 the MSB
    int32_t last_bit;
    const char *short_name;
};
extern const CmpCpbField cmp_cpb_type_table[CPB_FIELDS];

constexpr int32_t CMP_CPB_BYTES = 912;
constexpr int32_t CMP_CPB_TARGET_SLOTS = 48; // byte offset of target slot 0
constexpr int32_t CMP_CPB_SHORT_BYTES = 16;

// The full parameter block: the field values and the guest image.
struct CMP_CPB_TYPE_B {
    uint64_t values[CPB_FIELDS];
    uint8_t image[CMP_CPB_BYTES];
};
// The short block that last and only requests write back: TPBC only.
struct CMP_CPB_TYPE_A {
    uint64_t tpbc;
    uint8_t image[CMP_CPB_SHORT_BYTES];
};

uint64_t cmp_cpb_get_field(const uint8_t *image, int32_t field);
void cmp_cpb_set_field(CMP_CPB_TYPE_B *cpb, int32_t field, uint64_t value);
void cmp_cpb_a_set_tpbc(CMP_CPB_TYPE_A *cpb, uint64_t value);
// Target slot n of the CPB's target list (slot 0 at byte CMP_CPB_TARGET_SLOTS).
DDE_s cmp_cpb_target(const CMP_CPB_TYPE_B &cpb, int32_t slot);
void cmp_cpb_set_target(CMP_CPB_TYPE_B &cpb, int32_t slot, const DDE_s &dde);
// The stream slot of the key (the stream's CSB address; 0 finds a free slot), or null.
Local_State *cmp_stream_slot(Local_Memory *lm, uint64_t key);

// How the target list reaches memory: the entries of a list DDE, a write, and what to record when
// a list entry is itself a list; count_error is the fatal error of an index beyond the list.
struct CmpTargetIO {
    void *context;
    bool (*read_list)(void *context, const DDE_s &dde, std::vector<DDE_s> &entries);
    bool (*write)(void *context, uint64_t address, const uint8_t *data, uint64_t length);
    void (*nested)(void *context);
    const char *count_error;
};
// Writes the produced bytes into the CPB's target list from field 1 of the current target (slot 0,
// or entry field 2 of its list), moving on through the list and the slots; false ends the output
// without a result (or with the nested-list code recorded).
bool cmp_write_target_list(CMP_CPB_TYPE_B &cpb, const uint8_t *data, uint64_t length, const CmpTargetIO &io);

// Reads the CPB at the CSB address + 16 (AT set); 1 read, 0 not (the record is left as it was).
int get_cmp_cpb_from_memory(COProcessorState *cop, COP_CRB *crb, CMP_CPB_TYPE_B *cpb);

// Position rules: after a CSB position of 0 or 2 come 0 and 1; after 1 or 3 come 2 and 3.
int cmp_ch_follows(uint32_t csb_ch, uint32_t request_ch);
// The sequence check of a continuing or first request against the stream's last status (CC, CH,
// CS): 1 to go on; 0 refused, with the code to record (-1: none) and its CE.
int cmp_sequence_check(uint32_t csb_cc, uint32_t csb_ch, uint32_t csb_cs, const CmpRequestWord &w,
                       int64_t *code, uint8_t *ce);

Local_Memory *cmp_local_memory(COProcessorState *cop);
