// The AS message unit: a chip's message router. A hardware thread's pbt hands it a 128-byte
// message; the unit matches the sender against its 128 windows, queues the message and, cycle by
// cycle in its own job, copies it into the memory FIFOs of up to eight receiving windows, writes
// optional extra and offset records, returns completion messages and wakes or interrupts the
// receiving threads. Guests program it through a 2 MB register window.
#pragma once

#include <cstdint>

#include "processor/time/time_domain.h"

struct AXD;
struct IOPDesc;
struct MCM;
struct MemoryClient;
struct MMAPIentry_s;
struct ThreadState;
struct job_s;
struct time_domain;

constexpr int32_t AS_WINDOWS = 128;
constexpr int32_t AS_BUFFERS = 64;
constexpr uint64_t AS_WINDOW_BYTES = 0x200000;
constexpr uint64_t AS_REGISTER_BYTES = 0x30400;
constexpr uint64_t AS_BLOCK_A = 0x10000, AS_BLOCK_B = 0x20000, AS_BLOCK_STRIDE = 0x200;
constexpr uint64_t AS_CREDIT_PAGES = 0x100000, AS_CREDIT_END = 0x180000;
constexpr uint64_t AS_TOP_BIT = 0x8000000000000000ULL;

// First-error codes (global 0x28).
constexpr uint64_t AS_ERR_OUT_OF_BUFFERS = 0x8000000000000021ULL;
constexpr uint64_t AS_ERR_MULTIPLE_MATCH = 0x8000000000000024ULL;
constexpr uint64_t AS_ERR_NO_CREDIT = 0x8000000000000028ULL;
constexpr uint64_t AS_ERR_REJECTED = 0x8000000000000030ULL;

// Status bits of block-A 0x48, cleared by each read.
constexpr uint64_t AS_STAT_WAITING = 0x0008000000000000ULL;
constexpr uint64_t AS_STAT_NO_RESERVED = 0x0004000000000000ULL;
constexpr uint64_t AS_STAT_NO_BUFFER = 0x0002000000000000ULL;
constexpr uint64_t AS_STAT_ROUTE_C = 0x0001000000000000ULL;

// pbt answers (the out word).
constexpr uint32_t AS_OUT_STORAGE = 1, AS_OUT_REFUSED = 4, AS_OUT_ACCEPTED = 8;

struct as_buffer_s {
    uint8_t data[256]; // 0-127 the message, 128-255 the extra-write record
    uint32_t position; // bytes of the copy in progress already done
    int32_t filled;
    as_buffer_s *next;
};

// Work items of a target, done one per cycle in this order.
enum : uint32_t { AS_WORK_PLAIN = 1, AS_WORK_EXTRA = 2, AS_WORK_OFFSET = 4, AS_WORK_NOTIFY = 8 };

struct as_message_s {
    uint32_t key, lpid, pid, tag, cls;
    uint32_t completion; // 1 requested, 2 while the completion message is delivered
    uint32_t notify;
    uint64_t targets;     // receive pointers still to serve, pointer 0 in the top bit
    uint64_t plain_mask, extra_mask, offset_mask, completion_mask;
    uint64_t notify_mask;
    uint64_t current_bit;
    int32_t current_index;
    uint32_t work;       // pending work of the current target, AS_WORK_*; 0 before it is prepared
    int32_t prepared;    // the current target's addresses are computed
    int32_t receive;     // the current target's receive window
    uint64_t offsets[2]; // the FIFO offset written and the offset record's value
    uint64_t source;     // physical address of the 128 bytes
    uint64_t address, address2;
    MemoryClient *client; // the sender's access context
    int32_t access_id;
    as_buffer_s *buffer;
    int32_t dot;
    int32_t index_mode;
    int32_t window;         // the matched sending window
    int32_t pointer_window; // the window whose receive pointers the targets name
    int32_t route_b;
    int32_t credit_return; // a route-C message: its bytes carry credits to return
    int32_t counted;       // the dot counter counts it
    as_message_s *next;
};

struct as_interrupt_s {
    ThreadState *thread;
    uint32_t key;
    int32_t window;
    int32_t index_mode;
    as_interrupt_s *next;
};

struct as_s {
    MCM *chip;
    int32_t chip_number;
    uint64_t base;
    char *name; // interned
    uint64_t tree[2][7];
    uint64_t *regs; // the register image, AS_REGISTER_BYTES addressed by offset
    uint32_t window_count[AS_WINDOWS];
    uint32_t dot_count;
    uint8_t sequence[AS_WINDOWS];
    uint64_t status[AS_WINDOWS]; // block-A 0x48 status bits pending a read
    as_buffer_s *free_buffers;
    as_message_s *queue;
    as_interrupt_s *interrupts;
    FreqSpec frequency; // the domain's frequency setting, which it refers to while it exists
    time_domain *domain;
    job_s *job;
};

extern MMAPIentry_s G_MMAPI_AS;

// Creates the chip's unit with its window at base and its job at frequency Hz; 1 or 0.
int as_create(MCM *chip, uint64_t base, uint64_t frequency);
// Releases the chip's unit (at chip shutdown).
void as_quit(MCM *chip);
// The unit of the chip, or none.
as_s *as_of(MCM *chip);

// The register image.
uint64_t &as_reg(as_s *as, uint64_t offset);
inline uint64_t as_a(uint32_t w, uint32_t reg) { return AS_BLOCK_A + AS_BLOCK_STRIDE * w + reg; }
inline uint64_t as_b(uint32_t w, uint32_t reg) { return AS_BLOCK_B + AS_BLOCK_STRIDE * w + reg; }
// Register window accesses (offset within the window); 1 when served.
int as_mmio_read(as_s *as, uint64_t offset, uint64_t *value, int length);
int as_mmio_write(as_s *as, uint64_t offset, uint64_t value, int length);

// Allocation trees (0 for block A, 1 for block B).
uint32_t as_tree_pick(as_s *as, int tree);
void as_tree_use(as_s *as, int tree, uint32_t window);

// The receive address of the message for receive window r: sets message->address, ->address2
// (0 without an offset-write register), ->offsets and advances r's FIFO offset.
void as_receive_address(as_s *as, as_message_s *message, uint32_t r);
// The first error, written only while it is 0.
void as_first_error(as_s *as, uint64_t code);

// Buffers (as_buffer.cpp).
as_buffer_s *as_buffer_InitBuffers();
void as_buffer_AddBuffer(as_buffer_s **list, as_buffer_s *buffer);
int as_buffer_RemoveBuffer(as_buffer_s **list, as_buffer_s *buffer);
// Memory copies in pieces of at most 8 bytes; 1 when complete, 0 after a failed piece (the
// buffer's position lets the copy resume).
int as_buffer_ReadMemory(as_buffer_s *buffer, MemoryClient *client, int32_t access_id, uint64_t address);
int as_buffer_WriteMemory(as_buffer_s *buffer, MemoryClient *client, int32_t access_id, uint64_t address);
int as_buffer_ExtraWrite(as_buffer_s *buffer, MemoryClient *client, int32_t access_id, uint64_t address);
int as_buffer_WriteOffset(as_buffer_s *buffer, MemoryClient *client, int32_t access_id, uint64_t address,
                          uint16_t value);

// Messages (as_message.cpp).
void as_message_AddMessage(as_message_s **queue, uint32_t expected_tag, as_message_s *message);
void as_message_Drop(as_message_s **queue, as_message_s *message);
as_message_s *as_message_Copy(const as_message_s *message);
int as_message_Send_Busy(as_message_s *queue, int32_t window);
int as_message_Receive_Busy(as_s *as, as_message_s *queue, int32_t window);
int as_message_Waiting(as_message_s *queue, int32_t window, uint32_t tag);

// Pending interrupts (as_interrupt.cpp).
void as_interrupt_Add(as_interrupt_s **list, as_interrupt_s *interrupt);
void as_interrupt_Drop(as_interrupt_s **list, as_interrupt_s *interrupt);

// The pbt service (as_pbt.cpp): out is set to 1 on entry; true with out 8 when queued.
bool as_pbt_post(IOPDesc *iop, AXD *axd, uint32_t *out);
// The credit check of window w: true with out 8, or false with out 4 (or unchanged).
bool as_credit_check(as_s *as, uint32_t w, uint32_t *out);
// The receive window of pointer index i of window w.
uint32_t as_pointer_window(as_s *as, uint32_t w, int32_t index);

// The AS job (as_job.cpp): one cycle's walk of the queue, and the job's entry.
void as_job_cycle(as_s *as);
void as_job(void *unit);
