// The accelerator attach unit (KEPL) of a chip: the unit with its privileged registers and
// process-element store, its slices (KEPL_AFU and the three slice classes) with their AFU event
// records and event-check jobs, the entry points of the "kepl" commands, the global switches and
// the two privileged MMIO windows.
#pragma once

#include <cstdint>

#include "processor/time/time_domain.h"

struct AFU_EVENT;
struct IOPDesc;
struct MCM;
struct MemoryClient;
struct MMAPIentry_s;
struct ThreadState;
struct job_s;
struct SLB;
class BaseAFU;
class KEPL_AFU;

typedef uint64_t PA_offset;
typedef uint64_t RegValue;

constexpr int32_t KEPL_MAX_SLICES = 4;
constexpr int32_t KEPL_PROCESS_ELEMENTS = 476;
constexpr uint64_t KEPL_P1_BYTES = 0x20000;
constexpr uint64_t KEPL_P2_BYTES = 0x10000000;

// The part of a unit the chip and the entry points see (the chip's kepl1 and kepl2).
struct KEPL_struct {
    IOPDesc *iop; // owned; acts as the machine's first hardware thread
    MCM *chip;
    uint64_t p1_base;
    uint64_t p2_base;
    uint64_t afudesc_base; // not set by creation: 0
    uint64_t psa_base;     // not set by creation: 0
    int32_t slices;        // 1 to 4
    int32_t unit_number;   // 1 or 2; -1 until registered
    char *name;            // interned "KEPL1"/"KEPL2", chip-prefixed on machines of several chips
    uint32_t lock_timeout; // event checks a store lock may be held
    uint32_t lock_count;   // checks left before a held lock breaks; 0 = none held
    uint32_t lock_flags[KEPL_MAX_SLICES];
};
typedef KEPL_struct KEPL_s;

// Per-slice privileged-1 registers.
struct KEPL_Priv1Slice {
    uint64_t PSL_SR_An, PSL_LPID_An, PSL_AMBAR_An, PSL_SPOFFSET_An, PSL_ID_An, PSL_SERR_An, PSL_SDR_An,
        PSL_AMOR_An, HAURP_An, PSL_SPAP_An, PSL_LLCMD_An, PSL_SCNTL_An, PSL_CtxTime_An, PSL_IVTE_Offset_An,
        PSL_IVTE_Limit_An, PSL_FIR_SLICE_An, PSL_AFU_DEBUG_An, PSL_APCALLOC_An, PSL_COALLOC_An, PSL_RXCTL_An,
        PSL_TRACERD_SLICE_An;
};

// Per-slice privileged-2 registers. PSL_IVTE_An is named PSL_PEHANDLE_An while the 0.11 switch is on.
struct KEPL_Priv2Slice {
    uint64_t PSL_PID_TID_An, CSRP_An, AURP0_An, AURP1_An, SSTP0_An, SSTP1_An, PSL_AMR_An, SLBIE_An, SLBIA_An,
        SLBI_Select_An, PSL_DSISR_An, PSL_DAR_An, PSL_DSR_An, PSL_TFC_An, PSL_IVTE_An, AFU_Cntl_An,
        PSL_ERRSTAT_An, AFU_ERR_An, PSL_WED_An;
};

// One queued AFU command (owned by the slice's command list).
struct KEPL_command {
    uint32_t type; // 0 read, 1 write, 2 zero a line
    uint32_t tag;
    uint64_t pa;
    uint64_t ea;
    uint32_t size;
    uint32_t reservation;      // READ_CL_RES takes a reservation, WRITE_C is conditional
    uint32_t buffer_read_sent; // writes: the AFU was asked for the data
    uint32_t hold_for_xlate;
    uint32_t hold_for_unlock;
    uint32_t lock_taken; // READ_CL_LCK that took the slice's lock
    uint32_t unlock;     // WRITE_UNLOCK: release the lock after the write
    KEPL_command *next;
};

// One response waiting to be sent to the AFU.
struct KEPL_response {
    uint32_t tag;
    uint32_t code;
    KEPL_response *next;
};

// Response codes.
enum : uint32_t {
    KEPL_RESPONSE_DONE = 0,
    KEPL_RESPONSE_AERROR = 1,
    KEPL_RESPONSE_DERROR = 3,
    KEPL_RESPONSE_NLOCK = 4,
    KEPL_RESPONSE_NRES = 5,
    KEPL_RESPONSE_FAILED = 8,
};

// Which interface of the AFU had a parity error.
enum PSL_INTERFACE_INBOUND {
    PSL_IF_COMMAND_TAG = 0,
    PSL_IF_COMMAND_CODE = 1,
    PSL_IF_COMMAND_ADDRESS = 2,
    PSL_IF_BUFFER_READ_DATA = 3,
    PSL_IF_MMIO_DATA = 4,
    PSL_IF_LOAD_TAG = 5,
};

// The AFU control states of AFU_Cntl_An (told by ES together with RS).
enum AFU_STATE { IDLE = 0, RESETTING = 1, RESET = 2, STARTING = 3, ENABLED = 4 };

// The unit.
class KEPL : public KEPL_struct
{
  public:
    // Clears every register and element; reads the lock time-out; registers on the chip
    // (unit_number stays -1 when the chip has two units already).
    KEPL(MCM *chip, uint64_t p1_base, uint64_t p2_base, int32_t slices);
    virtual ~KEPL();

    // Whether ES denotes the state (the ES width follows the 0.12 switch).
    static int ES_check(int state, uint64_t es);

    // Process elements and the software command/status word.
    int check_AFUDEDMode(int32_t slice);
    int check_AFUDIRMode(int32_t slice);
    int check_LEMode(int32_t slice);
    int check_psl_spap_v(int32_t slice);
    uint32_t get_psl_spap_pes(int32_t slice);
    int fetch_Process_Element(int32_t slice, int32_t element, int reserve, uint64_t address);
    int process_LLCmd(int32_t slice);
    uint64_t read_SoftwareCmdStatus(int32_t slice, uint32_t count, uint64_t address);
    // The same read telling a failed read from a word of 0.
    bool read_software_word(int32_t slice, uint32_t count, uint64_t address, uint64_t *word);
    int write_SoftwareCmdStatus(int32_t slice, uint32_t status);

    // Command service: the reservation of an AFU read, AFU data written to memory (0 done, 3
    // write error, 5 store-conditional failed), interrupts (1 when sent), parity errors.
    void larx(IOPDesc *iop, uint64_t address, int32_t size);
    int afu_write(int32_t slice, uint64_t pa, uint32_t size, const uint8_t *data, uint32_t reservation,
                  uint64_t ea, uint32_t unlock);
    int send_interrupt(int32_t slice, int32_t level);
    void logParityError(AFU_EVENT *event, int response, int command, int interface, uint64_t data,
                        uint64_t parity, int32_t slice);
    void get_Timebase(int32_t slice);
    void reset_AFU(int32_t slice);
    // PSL_DSR_An from an SLB entry.
    void update_DSR_An(int32_t slice, const SLB *entry);
    // Sets PSL_DSISR_An (after clearing it) and PSL_DAR_An; prefix names the fault in the traces,
    // which show dsisr32 (the processor's 32-bit DSISR) in its place when it is given.
    void record_fault(int32_t slice, const char *prefix, uint64_t dsisr, uint64_t dar, uint32_t dsisr32 = 0);

    // Fault registers after a failed guest-memory read at address.
    void record_read_fault(int32_t slice, uint64_t address);

    // Unit-wide privileged-1 registers.
    uint64_t PSL_CtxTime, PSL_ErrIVTE, PSL_KEY1, PSL_KEY2, PSL_CONTROL, AFU_DLCNTL, AFU_DLADDR, PSL_LBISEL,
        PSL_SLBIE, PSL_SLBIA, PSL_TLBIE, PSL_TLBIA, PSL_AFUSEL, PSL_FIR_CNTL, PSL_DSNDCTL, PSL_SNWRALLOC,
        PSL_CE_LOG, PSL_TRACERD, PSL_FIR1, PSL_FIR2, PSL_TIMEBASE, PSL_DEBUG, PSL_RESLCKTO, PSL_TB_CTLSTAT;
    KEPL_Priv1Slice p1[KEPL_MAX_SLICES];
    KEPL_Priv2Slice p2[KEPL_MAX_SLICES];
    uint32_t process_elements[KEPL_PROCESS_ELEMENTS][32];
    MemoryClient *client = nullptr;
    KEPL_AFU *afu[KEPL_MAX_SLICES];
    KEPL_AFU *current_afu = nullptr; // the most recently constructed slice; serves both windows
    KEPL_AFU *constructed = nullptr; // every slice object constructed here, newest first (teardown)
    // Where a translation keeps the borrowed thread's SLB (allocated at the first translation).
    SLB *slb_save = nullptr;
    int32_t slb_save_entries = 0;
};

// How a privileged-2 write of AFU_Cntl_An differs by slice class.
enum class AfuCntlVariant { Base, Socket, Memcopy };

// One attached slice.
class KEPL_AFU
{
  public:
    // Enters the slice on the chip's unit (the first AFU of a chip goes to unit 1, every later one
    // to unit 2). On refusal (fatal error) the object is not entered and unit stays null.
    KEPL_AFU(MCM *chip, int32_t slice);
    virtual ~KEPL_AFU();
    // Lets the AFU side take the record's signals; 0 when nothing can (no model, no connection).
    virtual int check_incoming_events() = 0;
    virtual bool uses_socket();
    virtual int process_event();
    virtual void populate_process_element_registers(int32_t slice, int32_t element);
    virtual void check_interface();
    // Advances the first queued command.
    void get_next_command(KEPL_command *command);
    virtual bool priv1_mmio_read(PA_offset offset, RegValue *value, int length);
    virtual bool priv1_mmio_write(PA_offset offset, RegValue value, int length);
    virtual bool priv2_mmio_read(PA_offset offset, RegValue *value, int length);
    virtual bool priv2_mmio_write(PA_offset offset, RegValue value, int length);

    // Declares the slice's time domain "AFU%d event check" and starts its event-check job.
    void init_tsim(MCM *chip, int32_t slice, uint64_t frequency);
    static void eventCheck_job(void *slice);

    // The privileged-2 window as the base class serves it; AFU_Cntl_An by class.
    bool priv2_read(PA_offset offset, RegValue *value, int length);
    bool priv2_write(PA_offset offset, RegValue value, int length, AfuCntlVariant variant);
    bool afu_cntl_write(int32_t n, RegValue value, AfuCntlVariant variant);
    // The AFU descriptor and problem-state areas of the privileged-2 window.
    bool afu_area_read(PA_offset offset, RegValue *value, int length);
    bool afu_area_write(PA_offset offset, RegValue value, int length);

    KEPL *unit = nullptr;
    int32_t unit_number = -1;
    uint32_t job_control_sent = 0;
    AFU_EVENT *event = nullptr;
    int32_t slice = -1;
    BaseAFU *in_afu = nullptr;
    time_domain *domain = nullptr;
    FreqSpec frequency{};
    job_s *job = nullptr;
    KEPL_response *responses = nullptr;
    KEPL_command *commands = nullptr;
    KEPL_AFU *older = nullptr; // the unit's previously constructed slice object
    // A socket slice whose connection failed: waits for its AFU end at once.
    uint32_t socket_failed = 0;
};

// The command and response lists of a slice.
void KEPL_add_response(KEPL_response **list, uint32_t code, uint32_t tag);
void KEPL_add_command(KEPL_command **list, KEPL_command command);
void KEPL_remove_command(KEPL_command **list, uint32_t tag);
// The store lock: the chip's store gate held for a locked AFU sequence (process-wide flag).
void kepl_store_lock(ThreadState *thread);
void kepl_store_unlock(ThreadState *thread);
extern int kepl_store_locked;
// Sends a job control on slice n (marking it sent), letting the AFU side take an earlier one while
// the record is busy; a slice whose AFU side cannot run leaves it unsent (fatal error).
void kepl_job_control(KEPL_AFU *afu, int32_t n, uint32_t code, uint64_t address);
// Takes one AFU command from the slice's record: socket selects the reduced command set.
void kepl_take_command(KEPL_AFU *afu, bool socket);

class KEPL_QuezilAFU : public KEPL_AFU
{
  public:
    using KEPL_AFU::KEPL_AFU;
    int check_incoming_events() override;
    int process_event() override;
    void populate_process_element_registers(int32_t slice, int32_t element) override;
    bool priv1_mmio_read(PA_offset offset, RegValue *value, int length) override;
    bool priv1_mmio_write(PA_offset offset, RegValue value, int length) override;
    bool priv2_mmio_read(PA_offset offset, RegValue *value, int length) override;
    bool priv2_mmio_write(PA_offset offset, RegValue value, int length) override;
};

class KEPL_DedMemcopyAFU : public KEPL_AFU
{
  public:
    using KEPL_AFU::KEPL_AFU;
    int check_incoming_events() override;
    int process_event() override;
    void populate_process_element_registers(int32_t slice, int32_t element) override;
    bool priv1_mmio_read(PA_offset offset, RegValue *value, int length) override;
    bool priv1_mmio_write(PA_offset offset, RegValue value, int length) override;
    bool priv2_mmio_read(PA_offset offset, RegValue *value, int length) override;
    bool priv2_mmio_write(PA_offset offset, RegValue value, int length) override;
};

class KEPL_SocketMemCpyDedAFU : public KEPL_AFU
{
  public:
    KEPL_SocketMemCpyDedAFU(MCM *chip, int32_t slice);
    ~KEPL_SocketMemCpyDedAFU() override;
    int check_incoming_events() override;
    bool uses_socket() override;
    int process_event() override;
    void populate_process_element_registers(int32_t slice, int32_t element) override;
    bool priv1_mmio_read(PA_offset offset, RegValue *value, int length) override;
    bool priv1_mmio_write(PA_offset offset, RegValue value, int length) override;
    bool priv2_mmio_read(PA_offset offset, RegValue *value, int length) override;
    bool priv2_mmio_write(PA_offset offset, RegValue value, int length) override;

    uint32_t socket = 0;  // 1 once kepl_connect set it
    char *host = nullptr; // owned
    int32_t port = 0;
};

// Global switches, one set for the program, written at every unit creation.
extern int kepl_enable_new_features;
extern int kepl_sste_kyx_format;
extern int kepl_vemo_spec_011;
extern int kepl_vemo_spec_012_es;

// The device operations of the two windows (the instance is the unit).
extern MMAPIentry_s G_MMAPI_KEPL_PRIV1;
extern MMAPIentry_s G_MMAPI_KEPL_PRIV2;

// Bit fields numbered from the most significant bit (bit 0).
uint64_t ExtractField64(uint64_t value, uint32_t begin, uint32_t end);
void InsertField64(uint64_t *word, uint32_t begin, uint32_t end, uint64_t value);

extern "C" {
// 1 when made, 0 when it cannot be.
int kepl_create(MCM *chip, uint64_t p1_base, uint64_t p2_base, int32_t slices);
int kepl_connect(MCM *chip, int32_t slice, uint64_t frequency, char *host, int32_t port);
int kepl_attach(MCM *chip, int32_t slice, uint64_t frequency, int32_t type);
int kepl_debug(MCM *chip, int32_t level);
int kepl_dump(MCM *chip, int32_t slice);
// 1 with *pa set when the slice's effective address translates; 0 after the fault was recorded.
// store: 1 store, else load.
int kepl_EA2PA(KEPL_s *unit, int32_t slice, uint64_t ea, uint64_t *pa, uint32_t size, int store);
uint64_t kepl_get_p1_base(KEPL_s *unit);
uint64_t kepl_get_p2_base(KEPL_s *unit);
uint64_t kepl_get_afudesc_base(KEPL_s *unit);
uint64_t kepl_get_psa_base(KEPL_s *unit);
int32_t kepl_get_slices(KEPL_s *unit);
int32_t kepl_get_max_lock_timeout(KEPL_s *unit);
int kepl_get_enable_new_features(void);
void kepl_set_enable_new_features(int on);
}

// The chip's first unit, or null.
KEPL_s *kepl_of_chip(MCM *chip);
// Releases the chip's units with their slices, models and windows (chip teardown).
void KEPL_Quit(MCM *chip);
