// Interrupt message queues and CDM register blocks: the view of one queue's seven registers, the
// queue arithmetic, entry delivery with its hypervisor-queue events and interrupts, and the CDM
// window's registers.
#pragma once

#include <cstdint>

struct COP_CRB;
struct COProcessorState;
struct EngineState;
struct MMAPI_Access;
struct MMAPIentry_s;

constexpr int32_t IMQ_VIEW_REGISTERS = 7;
constexpr int32_t IMQ_ENTRY_BYTES = 64;
// Queues 0-3 belong to the credit channels, 4 takes unmatched issuers, 5 is the hypervisor queue.
constexpr int32_t IMQ_UNMATCHED_QUEUE = 4;
constexpr int32_t IMQ_HYPERVISOR_QUEUE = 5;

// The queue's registers, in view order.
enum : int32_t {
    IMQ_INT_DATA = 0,
    IMQ_BASE = 1,
    IMQ_MASK = 2,
    IMQ_CONTROL = 3,
    IMQ_READ_POINTER = 4,
    IMQ_INT_ENABLE = 5,
};
// Queue control bits.
constexpr uint64_t IMQ_CTL_REPORT_AF = 1ULL << 0;
constexpr uint64_t IMQ_CTL_BYPASS = 1ULL << 32;
constexpr uint64_t IMQ_CTL_FULL_SEEN = 1ULL << 39;
constexpr uint64_t IMQ_CTL_AF_SEEN = 1ULL << 40;
// Entry flags and hypervisor event kinds.
constexpr uint8_t IMQ_FLAG_ALMOST_FULL = 1;
constexpr uint8_t IMQ_FLAG_FULL = 3;

// One interrupt queue: its number, its seven registers in the coprocessor's register block, and
// its write position and toggle bit. A coprocessor without a block gets an empty view (null
// references).
struct IMQ_View {
    int32_t queue;
    uint64_t *regs[IMQ_VIEW_REGISTERS];
    uint32_t *write_position;
    uint8_t *toggle;
};

inline bool imq_view_empty(const IMQ_View *view)
{
    return !view || !view->regs[0] || !view->write_position || !view->toggle;
}

// The CDM window's device operations record (device: the coprocessor's first engine).
extern MMAPIentry_s G_MMAPI_CDM;

// The view of queue 0-5 of a coprocessor with a CDM block: seven consecutive registers from
// 19 + 7 x queue. Any other queue, or a coprocessor without a block, gets an empty view.
void cdm_queue_view(COProcessorState *cop, int32_t queue, IMQ_View *view);
// The view through the coprocessor type's own operation; an unsupported type warns and leaves
// the view empty.
void set_IMQ_reg(COProcessorState *cop, int32_t queue, IMQ_View *view);

// Queue arithmetic over the view's registers.
uint32_t imq_size(const IMQ_View *view);
uint32_t imq_read_index(const IMQ_View *view);
uint32_t queue_inc(uint32_t i, uint32_t n);
int IMQ_EMPTY(COProcessorState *cop, const IMQ_View *view);
int IMQ_FULL(COProcessorState *cop, const IMQ_View *view, uint32_t n);
int IMQ_ALMOST_FULL(COProcessorState *cop, const IMQ_View *view, uint32_t n);
int reach_imq_threshold(COProcessorState *cop, const IMQ_View *view, uint32_t n);
// The guest address of the queue's next entry.
uint64_t imq_entry_address(const IMQ_View *view);

// The interrupt step: 1 when the interrupt data was sent to the chip's interrupt hook.
int cop_raise_int(COProcessorState *cop, const IMQ_View *view);
// Delivers one 64-byte entry from the engine's coprocessor (may wait on the engine's wake
// counter while the queue is full).
void write_IMQE_buf(EngineState *engine, uint8_t *entry);
// Writes one entry into the queue of the view, ORing in toggle, flag, bypass bit and queue number.
void write_imqe_data_to_mem_buf(COProcessorState *cop, const IMQ_View *view, int32_t queue, uint8_t flag,
                                uint32_t n, uint8_t *entry);
void send_af_event_to_hvq_buf(COProcessorState *cop, const IMQ_View *hv, int32_t queue, uint8_t kind,
                              uint8_t *entry);
void send_crb_event_to_hvq_buf(EngineState *engine, const IMQ_View *hv, int32_t queue, uint8_t *entry);
// Builds an entry from a host request record and writes it like write_imqe_data_to_mem_buf.
void write_imqe_data_to_mem(COProcessorState *cop, const COP_CRB *crb, const IMQ_View *view, int32_t queue,
                            uint8_t kind, uint8_t flag, uint32_t n);

// The CDM register block: 1 success, 0 failure.
int CDM_read_reg(MMAPI_Access *access, COProcessorState *cop, uint64_t offset, uint64_t *value, int32_t size);
int CDM_write_reg(MMAPI_Access *access, COProcessorState *cop, uint64_t offset, uint64_t value, int32_t size);
