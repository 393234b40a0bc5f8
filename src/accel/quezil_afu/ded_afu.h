// The dedicated-mode AFU that runs its own PowerPC-subset program: its registers, run, decode and
// execute states, service-layer view, descriptor list and interrupt queue.
#pragma once

#include <cstdint>

#include "accel/base_afu.h"
#include "accel/quezil_afu/afu_reg.h"

struct AFU_EVENT;
class Psl;
struct Gather_Group;
class DedAFU;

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

// One decoded instruction, owned by the issue queue from issue until it retires or is flushed.
struct Instruction {
    Instruction(uint32_t type, uint32_t word, uint64_t fetch, uint64_t effective, uint32_t bytes);
    // Gathers the instruction's command and appends it to the issue queue; false when a memory
    // instruction gets no command (no free tag), which leaves it unissued.
    bool issue(DedAFU *afu);
    // Frees a retired or flushed instruction.
    static void completed(Instruction *instruction);

    uint64_t fetch_address;
    uint64_t address; // effective address or branch target
    uint32_t word;
    uint32_t size;
    uint32_t gather_type;
    Gather_Group *group = nullptr;
    Instruction *next = nullptr;
    // Registers the instruction writes, -1 for none (entered as pending writer once issued).
    int8_t writes_gpr[2] = {-1, -1};
    int8_t writes_vector = -1;
};

// Outcome of decoding one word (decode_flow_type): becomes the decode state.
enum : int32_t { FLOW_GO = 1, FLOW_STOP = 2, FLOW_HALT = 3, FLOW_PAUSE = 4, FLOW_ERROR = 5 };

// Instruction fields.
inline uint32_t field_rt(uint32_t w)
{
    return w >> 21 & 31;
}
inline uint32_t field_ra(uint32_t w)
{
    return w >> 16 & 31;
}
inline uint32_t field_rb(uint32_t w)
{
    return w >> 11 & 31;
}
inline uint32_t get_spr(uint32_t w)
{
    return (w >> 16 & 31) | (w >> 11 & 31) << 5;
}
// Update-form loads and stores, which write their effective address back to RA.
bool is_update_form(uint32_t w);
// lwarx, ldarx, lbarx, lharx.
bool is_reserve_form(uint32_t w);

// Sign-extends value << shift from bit n + shift - 1.
int32_t EXTS32(uint64_t value, uint32_t n, uint32_t shift);
int64_t EXTS64(uint64_t value, uint32_t n, uint32_t shift);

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
    // Decodes one word fetched at the service layer's fetch address.
    void decode(uint32_t word);
    // 1 and the effective address an update-form load or store will write to the register, else 0.
    int decode_gpr_update_check(uint32_t number, uint64_t *value);
    Instruction *build_pause_instruction(int32_t *flow, uint32_t word);
    Instruction *build_xp_instruction(int32_t *flow, uint32_t word);
    Instruction *build_compare_instruction(int32_t *flow, uint32_t word);
    Instruction *build_branch_instruction(int32_t *flow, uint32_t word, uint32_t primary);
    Instruction *build_cr_logic_instruction(int32_t *flow, uint32_t word);
    Instruction *build_logic_instruction(int32_t *flow, uint32_t word, uint32_t primary);
    Instruction *build_mfspr_instruction(int32_t *flow, uint32_t word);
    Instruction *build_mtspr_instruction(int32_t *flow, uint32_t word);
    Instruction *build_load_instruction(int32_t *flow, uint32_t word, uint32_t primary, uint32_t size);
    Instruction *build_store_instruction(int32_t *flow, uint32_t word, uint32_t primary, uint32_t size);
    Instruction *build_cache_instruction(int32_t *flow, uint32_t word);
    // Unlinks and frees the head of the issue queue, clearing its pending-writer entries.
    void retire_head();
    // Frees the issue queue (all but its head when keep_head is set).
    void free_issue_queue(int keep_head);
    // Clears the pending-writer entries that still name the instruction.
    void forget_writer(const Instruction *instruction);
    int execute_sync(Instruction *instruction, uint32_t primary, char *text, const char *mnemonic);
    // 1 when no dispatched fetch awaits its response, after dropping the undispatched ones.
    int execute_scrub_fetches();
    // One pass of the job after its cycle's wait: signals, dispatch, decode and execute.
    void pass();
    // The queue dump of debug category AFU_QUEUE.
    void dump_queues();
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
    Instruction *issue_queue = nullptr;
    uint8_t issue_queue_length = 0;
    Instruction *gpr_writer[32] = {};
    Instruction *vector_writer[32] = {};
    int32_t slice_number = 0;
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

constexpr uint32_t AFU_ISSUE_QUEUE_MAX = 16;
constexpr uint32_t AFU_LISTING_MAX = 160;

enum : int32_t { EXEC_DONE = 0, EXEC_WAIT = 1, EXEC_PAUSE = 2, EXEC_ERROR = 3 };
// Executes the head of the issue queue; *line receives a listing line allocated with malloc (or
// stays null) that the caller prints and frees.
void execute(DedAFU *afu, Instruction **head, char **line);
bool execute_is_stcx(uint32_t word);

// True for the interrupt codes that are machine checks.
bool afu_machine_check(uint64_t code);
