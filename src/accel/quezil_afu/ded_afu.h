// The dedicated-mode AFU that runs its own PowerPC-subset program: its registers, run, decode and
// execute states, service-layer view, descriptor list and interrupt queue.
#pragma once

#include <cstdint>

#include "accel/base_afu.h"
#include "accel/quezil_afu/afu_reg.h"

struct AFU_EVENT;
class Psl;
struct Gather_Group;

enum : int32_t {
    DECODE_WED = 0,
    DECODE_GO = 1,
    DECODE_STOP = 2,
    DECODE_HALT = 3,
    DECODE_PAUSE = 4,
    DECODE_ERROR = 5
};
enum : int32_t { EXECUTE_DONE = 0, EXECUTE_WAIT = 1, EXECUTE_PAUSE = 2, EXECUTE_ERROR = 3 };

struct Wed {
    uint64_t address;
    uint64_t length;
    Wed *next;
};
Wed *wed_init(uint64_t address, uint64_t length);
// Appends at the tail; the sum of all lengths.
uint64_t wed_add(Wed **list, Wed *wed);
void wed_delete(Wed *list);

struct AfuInterrupt {
    uint32_t source;
    uint8_t tag;
    int32_t sent;
    AfuInterrupt *next;
};

constexpr uint32_t AFU_SCRATCH_REGS = 0x800;

class DedAFU : public BaseAFU
{
  public:
    DedAFU(KEPL_AFU *slice, AFU_EVENT *record, const char *name);
    ~DedAFU() override;
    // One round of the service layer's signals.
    void check_psl_interface() override;

    // Registers at their reset values, queues emptied, decode and execute paused, done pending.
    void job_reset();
    void start();
    void stop();
    void pause();
    void attn();
    void idle();
    // Raises an interrupt code; a machine check keeps the issue queue's head when keep_head is set.
    void irc_interrupt(uint64_t code, int keep_head);
    void set_prefetch_address(uint64_t address);
    void increment_prefetch_address();
    void build_wed_list();
    // 4 and the word at the fetch address once the current fetch group has its data and response.
    int psl_get_instruction(uint32_t *word);
    // The MMIO register map: the even word address (0x40 GPRs, 0x80 VECTORs, 0xFFFFFF none), the
    // register and the word inside it.
    uint32_t find_reg(uint32_t word_address, reg **found, uint32_t *word);
    uint64_t reg_mmio_read(uint32_t word_address, uint32_t size);
    // data is big-endian, length 4, 8 or 16; the bytes taken (0 for an ignored write).
    uint32_t reg_mmio_write(uint32_t word_address, uint32_t length, const uint8_t *data);

    Gather_Group *fetch_group = nullptr;
    int32_t decode_state = DECODE_PAUSE;
    int32_t execute_state = EXECUTE_PAUSE;
    int32_t running = 0;
    int32_t done_pending = 0;
    int32_t ack_llcmd = 0;
    int32_t yield = 0;
    int32_t tb_request = 0;
    int32_t par_enable = 0;
    uint64_t error = 0;
    int32_t read_lat = 0;
    AfuInterrupt *interrupts = nullptr;
    int32_t flush_flag = 0;
    Psl *psl = nullptr;
    AFU_EVENT *event = nullptr;
    uint8_t issue_queue_length = 0;
    Wed *wed_list = nullptr;
    // Partial MMIO writes being assembled into one register.
    uint8_t mmio_buffer[16] = {};
    uint8_t mmio_count = 0;
    reg *mmio_target = nullptr;

    reg *PSL_ENABLE, *AFU_CONFIG, *AFU_CONTROL, *AFU_STEP, *AFU_GO, *PRNG_SEED, *STATUS, *PARITY_ERROR_MASK;
    reg *GPR[32];
    reg *VECTOR[32];
    reg *CR, *LR, *TAR, *TBR, *SRR0, *IRC, *SPRG3, *PSL_TYPES, *CTR, *IAR;
    reg *SCRATCH[AFU_SCRATCH_REGS];

  private:
    template <typename F> void for_each_register(F f);
};

// True for the interrupt codes that are machine checks.
bool afu_machine_check(uint64_t code);
