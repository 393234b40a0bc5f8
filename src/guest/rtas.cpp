// RTAS: the "rtascall" instruction and the functions it serves.
#include "guest/rtas.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "interrupts/interrupt_raisers.h"
#include "exec/thread_job.h"
#include "guest/open_firmware.h"
#include "guest/sim_support.h"
#include "processor/hooks/sim_support_halt.h"
#include "decode/semantics.h"
#include "isa/semantics_helpers.h"
#include "devices/console.h"
#include "devices/nvram.h"
#include "devices/ppcic.h"
#include "processor/records/generic_machine.h"
#include "memory/memory_map.h"
#include "processor/records/processor_state.h"
#include "processor/regs/register_file.h"
#include "processor/run/run_control.h"
#include "processor/run/thread_run_state.h"
#include "processor/records/thread_state.h"
#include "processor/time/time_domain.h"
#include "processor/time/time_registers.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "runtime/utils.h"

// Serves a guest's rtascall instruction. semantic_rtascall raises an illegal-instruction interrupt
// unless the machine enables RTAS; core_rtascall then reads a block of 32-bit cells (token,
// argument count, result count, arguments), perform carries out the function the token names, and
// the results are stored in the cells after the arguments. Arguments and results pass through two
// program-wide buffers, so calls have to run one at a time. Result cell 0 holds the status in
// every function here. The name table below serves name lookups and warnings, while RTAS_Serves
// lists the tokens counted as served.
const IDNamePair rtas_func_names[] = {
    {RTAS_RESTART_RTAS, "restart-rtas"},
    {RTAS_NVRAM_FETCH, "nvram-fetch"},
    {RTAS_NVRAM_STORE, "nvram-store"},
    {RTAS_GET_TIME_OF_DAY, "get-time-of-day"},
    {RTAS_SET_TIME_OF_DAY, "set-time-of-day"},
    {RTAS_SET_TIME_FOR_POWER_ON, "set-time-for-power-on"},
    {RTAS_EVENT_SCAN, "event-scan"},
    {RTAS_CHECK_EXCEPTION, "check-exception"},
    {RTAS_LAST_ERROR, "last-error"},
    {RTAS_READ_PCI_CONFIG, "read-pci-config"},
    {RTAS_WRITE_PCI_CONFIG, "write-pci-config"},
    {RTAS_QZB_READ_PCI_CONFIG, "qzb,read-pci-config"},
    {RTAS_QZB_WRITE_PCI_CONFIG, "qzb,write-pci-config"},
    {RTAS_DISPLAY_CHARACTER, "display-character"},
    {RTAS_SET_INDICATOR, "set-indicator"},
    {RTAS_GET_SENSOR_STATE, "get-sensor-state"},
    {RTAS_SET_POWER_LEVEL, "set-power-level"},
    {RTAS_GET_POWER_LEVEL, "get-power-level"},
    {RTAS_ASSUME_POWER_MANAGEMENT, "assume-power-management"},
    {RTAS_RELINQUISH_POWER_MANAGEMENT, "relinquish-power-management"},
    {RTAS_POWER_OFF, "power-off"},
    {RTAS_HIBERNATE, "hibernate"},
    {RTAS_SUSPEND, "suspend"},
    {RTAS_SYSTEM_REBOOT, "system-reboot"},
    {RTAS_UPDATE_FLASH_AND_REBOOT, "update-flash-and-reboot"},
    {RTAS_UPDATE_FLASH, "update-flash"},
    {RTAS_QZB_UPDATE_FLASH_64_AND_REBOOT, "qzb,update-flash-64-and-reboot"},
    {RTAS_QZB_UPDATE_FLASH_64, "qzb,update-flash-64"},
    {RTAS_CACHE_CONTROL, "cache-control"},
    {RTAS_FREEZE_TIME_BASE, "freeze-time-base"},
    {RTAS_THAW_TIME_BASE, "thaw-time-base"},
    {RTAS_STOP_SELF, "stop-self"},
    {RTAS_START_CPU, "start-cpu"},
    {RTAS_PUT_TERM_CHAR, "put-term-char"},
    {RTAS_GET_TERM_CHAR, "get-term-char"},
    {RTAS_QZB_SET_EEH_OPTION, "qzb,set-eeh-option"},
    {RTAS_QZB_GET_SYSTEM_PARAMETER, "qzb,get-system-parameter"},
    {RTAS_QZB_SET_SYSTEM_PARAMETER, "qzb,set-system-parameter"},
    {RTAS_QUERY_CPU_STOPPED_STATE, "query-cpu-stopped-state"},
    {RTAS_QZB_OS_TERM, "qzb,os-term"},
    {RTAS_QZB_EXTI2C, "qzb,exti2c"},
    {RTAS_QZB_REFRESH_FIRMWARE_PARAMETERS, "qzb,refresh-firmware-parameters"},
    {RTAS_QZB_NMI_REGISTER, "qzb,nmi-register"},
    {RTAS_QZB_FLASH_BLOCK_VERSION, "qzb,flash-block-version"},
    {RTAS_QZB_MANAGE_FLASH_IMAGE, "qzb,manage-flash-image"},
    {RTAS_QZB_SENSOR_0003, "qzb,sensor-0003"},
    {RTAS_QZB_VALIDATE_FLASH_IMAGE, "qzb,validate-flash-image"},
    {RTAS_RTAS_ERROR_LOG_MAX, "rtas-error-log-max"},
    {RTAS_RTAS_EVENT_SCAN_RATE, "rtas-event-scan-rate"},
    {RTAS_RTAS_GET_FLASHSIDE, "rtas-get-flashside"},
    {RTAS_RTAS_SENSORS, "rtas-sensors"},
    {RTAS_RTAS_SET_FLASHSIDE, "rtas-set-flashside"},
    {RTAS_QZB_DISPLAY_LINE_LENGTH, "qzb,display-line-length"},
    {RTAS_QZB_GET_XIVE, "qzb,get-xive"},
    {RTAS_QZB_SET_XIVE, "qzb,set-xive"},
    {RTAS_QZB_INT_ON, "qzb,int-on"},
    {RTAS_QZB_INT_OFF, "qzb,int-off"},
    {0, nullptr},
};

namespace
{

// Set in the MSR when a thread runs in 64-bit mode; start_address tests it in the calling thread,
// not in the one being started.
constexpr uint64_t MSR_SF = 1ull << 63;
// Functions read at most 3 arguments and set at most 8 results.
constexpr uint32_t RTAS_MIN_CELLS = 8;

// The argument and result buffers of the program: grown to a multiple of 8 cells, zero-filled
// when (re)allocated, never cleared between calls.
struct CellBuffer {
    int32_t *cells = nullptr;
    uint32_t capacity = 0;

    // Ensures room for count cells and at least 8, so functions can index their arguments and
    // results even when the guest passes fewer. Asking for 3 gives 8 and asking for 9 gives 16.
    // Old contents are not carried over on growth. core_rtascall bounds count before it calls
    // this.
    bool hold(uint32_t count)
    {
        if (count < RTAS_MIN_CELLS) count = RTAS_MIN_CELLS;
        if (count <= capacity) return true;
        uint32_t size = (count + 7) & ~7u;
        int32_t *fresh = (int32_t *)calloc(size, sizeof(int32_t));
        if (!fresh) return false;
        free(cells);
        cells = fresh;
        capacity = size;
        return true;
    }
};
CellBuffer rtas_args, rtas_results;

const char *name_of(ThreadState *thread)
{
    return thread->name ? thread->name : "";
}

// Widens a cell to 64 bits: 0x00002000 keeps its value, but 0x80000000 becomes 0xFFFFFFFF80000000.
uint64_t address_of(int32_t argument)
{
    return (uint64_t)(int64_t)argument; // arguments used as addresses are sign-extended
}

// The start address a start-cpu gives: whole in 64-bit mode, else its low 32 bits; word-aligned.
uint64_t start_address(ThreadState *caller, uint64_t address)
{
    // For a 32-bit caller this undoes the sign extension of address_of: cell 0x80001002 arrives as
    // 0xFFFFFFFF80001002, is cut to 0x80001002 and then aligned to 0x80001000.
    if (!(caller->MSR.value & MSR_SF)) address &= 0xFFFFFFFFull;
    return address & ~3ull;
}

void set_pc(ThreadState *thread, uint64_t address)
{
    thread->PC.value = address & Register_Entry_Mask(thread->PC.rfe);
    thread->PC.written = 1;
    thread->next_pc = address;
}

bool guest_physical_write(ThreadState *thread, uint64_t address, uint8_t byte)
{
    return Write_Mapped_Memory_Reg(thread->memory_client, address, 1, byte, 0) == 1;
}

bool guest_physical_read(ThreadState *thread, uint64_t address, uint8_t *byte)
{
    uint64_t value = 0;
    if (Read_Mapped_Memory_Reg(thread->memory_client, address, 1, &value, 0, 0) != 1) return false;
    *byte = (uint8_t)value;
    return true;
}

void time_of_day(IOPDesc *iop, int32_t *r)
{
    ThreadState *thread = iop->thread;
    GenericMachine *machine = thread->machine;
    uint64_t tick = machine->tsim ? machine->tsim->now : 0;
    uint64_t per_cycle = machine->base_domain && machine->base_domain->ticks_per_cycle
                             ? machine->base_domain->ticks_per_cycle
                             : 1;
    // Rounds up, so a cycle that has begun counts: 1001 ticks at 10 ticks a cycle give 101 cycles.
    // The divisor is never 0, as per_cycle falls back to 1.
    uint64_t cycles = tick / per_cycle + (tick % per_cycle != 0);
    uint64_t hz = evaluate_frequency_ratio(&machine->base_freq, nullptr);
    // Guest time is rtc_base plus whole simulated seconds: rtc_base 1000 and 5000000000 cycles at
    // 2000000000 Hz give 1002. With a frequency of 0 the clock stays at rtc_base.
    time_t seconds = (time_t)(machine->rtc_base + (int64_t)(hz ? cycles / hz : 0));
    tm broken{};
    // The time is UTC, so the host's time zone has no effect; tm counts years from 1900 and months
    // from 0, hence the two corrections below.
    gmtime_r(&seconds, &broken);
    r[0] = 0;
    r[1] = broken.tm_year + 1900;
    r[2] = broken.tm_mon + 1;
    r[3] = broken.tm_mday;
    r[4] = broken.tm_hour;
    r[5] = broken.tm_min;
    r[6] = broken.tm_sec;
    r[7] = 0;
    // In these modes a clock reading also calls SimBogusHalt on the caller, after the result cells
    // are filled. In the first two a positive chunk_instruction_limit prevents it.
    switch (machine->mode) {
    case MODE_TURBO:
    case MODE_NAMELESS:
        if (chunk_instruction_limit <= 0) SimBogusHalt(thread);
        break;
    case MODE_PTURBO:
    case MODE_LOOSE:
    case MODE_FAST:
    case MODE_WARMUP:
        SimBogusHalt(thread);
        break;
    default:
        break;
    }
}

// Starts thread p[0] at address p[1] with p[2] in its GPR3. The register is set before the thread
// is made to run, and rtas_stopped is cleared last, so that query-cpu-stopped-state then answers
// 2.
void start_cpu(IOPDesc *iop, const int32_t *p, int32_t *r)
{
    ThreadState *caller = iop->thread;
    GenericMachine *machine = caller->machine;
    // The comparison below is unsigned so that it also catches negative numbers: -1 becomes
    // 4294967295, above any thread count.
    int32_t threads = GenericMachine__ThreadCount(machine);
    // A thread the machine does not have is the guest's mistake: a parameter error (-3), and the
    // machine runs on.
    if ((uint32_t)p[0] >= (uint32_t)threads) {
        Firmware_Report(machine, REPORT_RTAS_START_CPU,
                        "RTAS start_cpu.  Thread # %d is invalid (max threads is %d)" "; the call answers -3",
                        p[0], threads);
        r[0] = -3;
        return;
    }
    r[0] = 0;
    ThreadState *thread = GenericMachine__Thread(machine, p[0]);
    if (!thread) return;
    thread->GPR[3].value = (uint64_t)(int64_t)p[2];
    // The first thread of a core gets its PC directly and has the core set running too; other
    // threads are woken through SMTA_Start_Thread, which is given the sign-extended address
    // without the cut of start_address.
    if (thread->thread_id_in_core == 0) {
        set_pc(thread, start_address(caller, address_of(p[1])));
        Thread_RunState(thread);
        if (thread->processor) CPU_RunState(thread->processor, "RTAS:start-cpu");
    } else {
        SMTA_Start_Thread(thread, WAKE_HMI, address_of(p[1]));
    }
    thread->rtas_stopped = 0;
}

// warning must take the thread name, the character as a number and the character itself, in that
// order. Only the low byte counts: cell 0x141 writes 0x41, an A.
void console_character(IOPDesc *iop, const int32_t *p, int32_t *r, const char *warning)
{
    ConsoleDevice *console = Get_Console(iop->thread->machine);
    if (!console) {
        sim_warning(2, warning, name_of(iop->thread), p[0] & 0xFF, p[0] & 0xFF);
        r[0] = -1;
        return;
    }
    Console_Write(console, p[0] & 0xFF);
    r[0] = 0;
}

// The NVRAM copies: a range that does not lie inside the image is refused whole, before a byte
// moves, as a parameter error (-3; the first refusal is reported); a guest address that cannot be
// copied makes the status a hardware error (-1).
bool nvram_range(IOPDesc *iop, const int32_t *p, int32_t *r, FirmwareReport which)
{
    const halvo_nvram *nvram = iop->thread->machine->nvram;
    uint64_t length = nvram ? nvram->length : 0;
    // p[0] is taken as unsigned and the sum is made in 64 bits, so a huge start cannot wrap round
    // to a small one; a negative count is treated as 0.
    uint64_t start = (uint32_t)p[0], count = p[2] > 0 ? (uint64_t)p[2] : 0;
    // With 0x1000 bytes of NVRAM, 0x20 bytes at 0xFE0 end exactly at the limit and pass, while
    // 0x20 bytes at 0xFF0 reach 0x1010 and are refused. A machine without NVRAM has length 0, so
    // every positive count is refused and the copy loops never use a null pointer.
    if (count == 0 || start + count <= length) return true;
    char where[128];
    snprintf(where, sizeof where, "bytes 0x%lX to 0x%lX, past the NVRAM's 0x%lX; the call answers -3",
             (unsigned long)start, (unsigned long)(start + count - 1), (unsigned long)length);
    if (which == REPORT_NVRAM_FETCH)
        Firmware_Report(iop->thread->machine, which, "[%s]: NVRAM fetch: read failed!" " (%s)", name_of(iop->thread), where);
    else
        Firmware_Report(iop->thread->machine, which, "[%s]: NVRAM store: nvram write failed!" " (%s)",
                        name_of(iop->thread), where);
    r[0] = -3;
    r[1] = 0;
    return false;
}

// Copies p[2] bytes from NVRAM offset p[0] to guest address p[1]. A byte that fails does not stop
// the loop, so later bytes are still tried; the status turns to -1, yet r[1] gives the requested
// count, not the bytes copied.
void nvram_fetch(IOPDesc *iop, const int32_t *p, int32_t *r)
{
    if (!nvram_range(iop, p, r, REPORT_NVRAM_FETCH)) return;
    ThreadState *thread = iop->thread;
    bool copied = true;
    for (int64_t i = 0; i < p[2]; i++) {
        uint8_t byte = 0;
        halvo_nvram_read(thread->machine->nvram, &byte, (uint64_t)(uint32_t)p[0] + (uint64_t)i);
        if (!guest_physical_write(thread, address_of(p[1]) + (uint64_t)i, byte)) {
            sim_warning(2, "[%s]: NVRAM fetch: memory copy failed!", name_of(thread));
            copied = false;
        }
    }
    r[0] = copied ? 0 : -1;
    r[1] = p[2] > 0 ? p[2] : 0;
}

void nvram_store(IOPDesc *iop, const int32_t *p, int32_t *r)
{
    if (!nvram_range(iop, p, r, REPORT_NVRAM_STORE)) return;
    ThreadState *thread = iop->thread;
    bool copied = true;
    for (int64_t i = 0; i < p[2]; i++) {
        uint8_t byte = 0;
        if (!guest_physical_read(thread, address_of(p[1]) + (uint64_t)i, &byte)) {
            sim_warning(2, "[%s]: NVRAM store: memory copy failed!", name_of(thread));
            copied = false;
            // Skipping the write leaves the old NVRAM byte in place instead of storing the 0 held
            // in byte.
            continue;
        }
        halvo_nvram_write(thread->machine->nvram, byte, (uint64_t)(uint32_t)p[0] + (uint64_t)i);
    }
    r[0] = copied ? 0 : -1;
    r[1] = p[2] > 0 ? p[2] : 0;
}

// Each path sets r[0]; other cells are set only where the function has a value to give, and
// otherwise keep what an earlier call left. A status of 0 means done, -1 a failure and -3 a
// parameter error; event-scan and its neighbours answer 1.
void perform(IOPDesc *iop, int32_t token, const int32_t *p, int32_t *r)
{
    ThreadState *thread = iop->thread;
    GenericMachine *machine = thread->machine;
    const char *name = name_of(thread);
    switch (token) {
    case RTAS_RESTART_RTAS:
        sim_warning(2, "[%s]: RTAS restart-rtas", name);
        r[0] = 0;
        return;
    case RTAS_NVRAM_FETCH:
        nvram_fetch(iop, p, r);
        return;
    case RTAS_NVRAM_STORE:
        nvram_store(iop, p, r);
        return;
    case RTAS_GET_TIME_OF_DAY:
        time_of_day(iop, r);
        return;
    case RTAS_SET_TIME_OF_DAY:
    case RTAS_SET_TIME_FOR_POWER_ON:
    case RTAS_SET_POWER_LEVEL:
    case RTAS_ASSUME_POWER_MANAGEMENT:
    case RTAS_RELINQUISH_POWER_MANAGEMENT:
    case RTAS_QZB_EXTI2C:
    case RTAS_QZB_REFRESH_FIRMWARE_PARAMETERS: {
        // The text found here is used as the format of the warning, so a token added to the cases
        // above needs a row too.
        static const IDNamePair texts[] = {
            {RTAS_SET_TIME_OF_DAY, "[%s]: RTAS set-time-of-day"},
            {RTAS_SET_TIME_FOR_POWER_ON, "[%s]: RTAS set-time-for-power-on"},
            {RTAS_SET_POWER_LEVEL, "[%s]: RTAS set-power-level"},
            {RTAS_ASSUME_POWER_MANAGEMENT, "[%s]: RTAS assume-power-management"},
            {RTAS_RELINQUISH_POWER_MANAGEMENT, "[%s]: RTAS relinquish-power-management"},
            {RTAS_QZB_EXTI2C, "[%s]: RTAS exti2c"},
            {RTAS_QZB_REFRESH_FIRMWARE_PARAMETERS, "[%s]: RTAS refresh-firmware-parameters"},
            {0, nullptr},
        };
        sim_warning(2, ID2Name(texts, token), name);
        r[0] = 0;
        return;
    }
    case RTAS_EVENT_SCAN:
        sim_warning(2, "[%s]: RTAS event-scan", name);
        r[0] = 1;
        return;
    case RTAS_CHECK_EXCEPTION:
        sim_warning(2, "[%s]: RTAS check-exception", name);
        r[0] = 1;
        return;
    case RTAS_LAST_ERROR:
        sim_warning(2, "[%s]: RTAS last-error", name);
        r[0] = 1;
        return;
    case RTAS_READ_PCI_CONFIG:
    case RTAS_QZB_READ_PCI_CONFIG:
        r[0] = -1;
        // Clears the value cell, so the guest does not receive a number left by an earlier call.
        r[1] = 0;
        return;
    case RTAS_WRITE_PCI_CONFIG:
    case RTAS_QZB_WRITE_PCI_CONFIG:
        r[0] = -1;
        return;
    case RTAS_DISPLAY_CHARACTER:
        console_character(iop, p, r, "[%s]: RTAS display-character '0x%X:%c' but can't get console");
        return;
    case RTAS_PUT_TERM_CHAR:
        console_character(iop, p, r, "[%s]: RTAS put-term-char '0x%X:%c' but can't get console");
        return;
    case RTAS_SET_INDICATOR:
        SIM_PRINT("[%s]: RTAS set-indicator %d[%d] = %d\n", name, p[0], p[1], p[2]);
        r[0] = 0;
        return;
    case RTAS_GET_SENSOR_STATE:
        sim_warning(2, "[%s]: RTAS get-sensor-state (%d)", name, p[0]);
        // Only sensor 1 has a state here, and it is always 1; for other sensors r[1] is not set,
        // so the guest must look at the status first.
        if (p[0] == 1) {
            r[0] = 0;
            r[1] = 1;
        } else {
            r[0] = -3;
        }
        return;
    case RTAS_GET_POWER_LEVEL:
        sim_warning(2, "[%s]: RTAS get-power-level", name);
        r[0] = -3;
        return;
    case RTAS_POWER_OFF:
        sim_warning(2, "[%s]: RTAS power-off", name);
        Stop_The_Simulation(STOP_RTAS);
        r[0] = -1;
        return;
    case RTAS_HIBERNATE:
        sim_warning(2, "[%s]: RTAS hibernate", name);
        r[0] = -1;
        return;
    case RTAS_SUSPEND:
        sim_warning(2, "[%s]: RTAS suspend", name);
        r[0] = -1;
        return;
    case RTAS_SYSTEM_REBOOT:
        sim_warning(2, "[%s]: RTAS reboot.............", name);
        // A reboot ends the run with the same stop reason as power-off; nothing here starts the
        // guest again.
        Stop_The_Simulation(STOP_RTAS);
        r[0] = 0;
        return;
    case RTAS_UPDATE_FLASH_AND_REBOOT:
    case RTAS_UPDATE_FLASH:
    case RTAS_QZB_UPDATE_FLASH_64_AND_REBOOT:
    case RTAS_QZB_UPDATE_FLASH_64:
        sim_warning(2, "[%s]: RTAS update-flash etc.", name);
        r[0] = -1;
        return;
    case RTAS_CACHE_CONTROL:
        sim_warning(2, "[%s]: RTAS cache-control (cache %d, state %d)", name, p[0], p[1]);
        r[0] = 0;
        return;
    case RTAS_FREEZE_TIME_BASE:
        sim_warning(2, "[%s]: RTAS freeze-time-base", name);
        GenericMachine__Freeze_Time_Base(machine);
        r[0] = 0;
        return;
    case RTAS_THAW_TIME_BASE:
        sim_warning(2, "[%s]: RTAS thaw-time-base", name);
        GenericMachine__Thaw_Time_Base(machine);
        r[0] = 0;
        return;
    case RTAS_STOP_SELF:
        thread->rtas_stopped = 1;
        SMTA_Stop_Thread(thread);
        r[0] = 0;
        return;
    case RTAS_START_CPU:
        start_cpu(iop, p, r);
        return;
    case RTAS_QUERY_CPU_STOPPED_STATE: {
        // A thread that does not exist is a hardware error, never a look past the thread table.
        ThreadState *target = (uint32_t)p[0] < (uint32_t)GenericMachine__ThreadCount(machine)
                                  ? GenericMachine__Thread(machine, p[0])
                                  : nullptr;
        if (!target) {
            r[0] = -1;
            return;
        }
        r[0] = 0;
        // The answer rests on rtas_stopped alone, which stop-self sets and start-cpu clears: 0 is
        // stopped, 2 is not stopped.
        r[1] = target->rtas_stopped ? 0 : 2;
        return;
    }
    case RTAS_QZB_OS_TERM: {
        // The operating system ends (a kernel's panic): its message is said and the run stops in
        // every engine, where the system would otherwise spin for ever. A message cut at 256 bytes
        // says so.
        char text[261];
        // text has room for 256 message bytes, three dots and the terminator, 260 in all.
        int i = 0;
        uint8_t byte = 1;
        for (; i < 256; i++) {
            if (!guest_physical_read(thread, address_of(p[0]) + (uint64_t)i, &byte) || !byte) break;
            text[i] = (char)byte;
        }
        if (i == 256 && byte) i += snprintf(text + i, 5, "...");
        // Drops trailing line ends so that the closing quote follows the text directly: panic and
        // a newline are printed as panic.
        while (i > 0 && (text[i - 1] == '\n' || text[i - 1] == '\r'))
            i--;
        text[i] = '\0';
        unsafe_Message(MSG_WARNING, nullptr, nullptr, nullptr, "[%s]: RTAS os-term: \"%s\"", name, text);
        Stop_The_Simulation(STOP_OS_TERM);
        r[0] = 0;
        return;
    }
    case RTAS_QZB_NMI_REGISTER:
        sim_warning(2, "[%s]: RTAS qzb_nmi_register", name);
        r[0] = -1;
        return;
    case RTAS_QZB_GET_XIVE: {
        // An interrupt number the machine does not have is a parameter error.
        if (!PPCIC_Source_Number(p[0])) {
            r[0] = -3;
            return;
        }
        uint32_t server = 0, priority = 0;
        get_InterruptSource_Config(thread, p[0], &server, &priority);
        r[0] = 0;
        r[1] = (int32_t)server;
        r[2] = (int32_t)priority;
        return;
    }
    case RTAS_QZB_SET_XIVE:
        if (!PPCIC_Source_Number(p[0])) {
            r[0] = -3;
            return;
        }
        set_InterruptSource_Config(thread, p[0], (uint32_t)p[1], (uint32_t)p[2]);
        r[0] = 0;
        return;
    case RTAS_QZB_INT_ON:
        if (!enable_InterruptSource(thread, p[0])) {
            sim_warning(2, "qzb_int_on: irq=0x%0X failed", p[0]);
            r[0] = -1;
        } else {
            r[0] = 0;
        }
        return;
    case RTAS_QZB_INT_OFF:
        if (!disable_InterruptSource(thread, p[0])) {
            sim_warning(2, "qzb_int_off: irq=0x%0X failed", p[0]);
            r[0] = -1;
        } else {
            r[0] = 0;
        }
        return;
    case RTAS_GET_TERM_CHAR: {
        ConsoleDevice *console = Get_Console(machine);
        if (!console) {
            sim_error("[%s]: RTAS get-term-char but can't get console", name);
            r[0] = -1;
            return;
        }
        int character = Console_Read(console);
        r[1] = character;
        r[0] = character == -1 ? -1 : 0;
        return;
    }
    // Functions the machine lacks: the guest learns it from the status, and the machine runs on.
    case RTAS_QZB_SET_EEH_OPTION:
        // This and the next two functions share one report flag, so a machine that meets one of
        // them warns once and stays silent on the others, though each call still gets -1.
        Firmware_Report(machine, REPORT_RTAS_NOT_SUPPORTED,
                        "[%s]: RTAS qzb,set-eeh-option not supported yet"
                        "; the call answers -1",
                        name);
        r[0] = -1;
        return;
    case RTAS_QZB_GET_SYSTEM_PARAMETER:
        Firmware_Report(machine, REPORT_RTAS_NOT_SUPPORTED,
                        "[%s]: RTAS qzb,get-system-parameter not supported yet"
                        "; the call answers -1",
                        name);
        r[0] = -1;
        return;
    case RTAS_QZB_SET_SYSTEM_PARAMETER:
        Firmware_Report(machine, REPORT_RTAS_NOT_SUPPORTED,
                        "[%s]: RTAS qzb,set-system-parameter not supported yet"
                        "; the call answers -1",
                        name);
        r[0] = -1;
        return;
    default: {
        // Some tokens have a name but no case above, such as rtas-sensors, and the lookup puts
        // that name in the warning. The table ends at the null name, and a token without a row
        // prints an empty name.
        const char *function = nullptr;
        for (const IDNamePair *row = rtas_func_names; row->name; row++)
            if (row->id == token) function = row->name;
        sim_warning(2, "[%s]: RTAS unsupported call 0x%0X (%s). Setting failure return value.", name, token,
                    function ? function : "");
        r[0] = -1;
        return;
    }
    }
}

} // namespace

// Lists the tokens for which perform can do something. Those whose cases there can only fail, such
// as hibernate or read-pci-config, are left out, so a change to a case in perform may call for one
// here. perform does not ask this function: a token left out still gets its failure status.
int RTAS_Serves(int32_t token)
{
    switch (token) {
    case RTAS_RESTART_RTAS:
    case RTAS_NVRAM_FETCH:
    case RTAS_NVRAM_STORE:
    case RTAS_GET_TIME_OF_DAY:
    case RTAS_SET_TIME_OF_DAY:
    case RTAS_SET_TIME_FOR_POWER_ON:
    case RTAS_EVENT_SCAN:
    case RTAS_CHECK_EXCEPTION:
    case RTAS_LAST_ERROR:
    case RTAS_DISPLAY_CHARACTER:
    case RTAS_SET_INDICATOR:
    case RTAS_GET_SENSOR_STATE:
    case RTAS_SET_POWER_LEVEL:
    case RTAS_ASSUME_POWER_MANAGEMENT:
    case RTAS_RELINQUISH_POWER_MANAGEMENT:
    case RTAS_POWER_OFF:
    case RTAS_SYSTEM_REBOOT:
    case RTAS_CACHE_CONTROL:
    case RTAS_FREEZE_TIME_BASE:
    case RTAS_THAW_TIME_BASE:
    case RTAS_STOP_SELF:
    case RTAS_START_CPU:
    case RTAS_QUERY_CPU_STOPPED_STATE:
    case RTAS_QZB_OS_TERM:
    case RTAS_QZB_EXTI2C:
    case RTAS_QZB_REFRESH_FIRMWARE_PARAMETERS:
    case RTAS_QZB_GET_XIVE:
    case RTAS_QZB_SET_XIVE:
    case RTAS_QZB_INT_ON:
    case RTAS_QZB_INT_OFF:
    case RTAS_PUT_TERM_CHAR:
    case RTAS_GET_TERM_CHAR:
        return 1;
    default:
        return 0;
    }
}

const char *RTAS_func_id2name(int32_t token)
{
    return ID2Name(rtas_func_names, token);
}

int32_t RTAS_func_name2id(const char *name)
{
    return Name2ID(rtas_func_names, name);
}

// Returns 1 when the call is complete, even if its status is a failure; a guest address that
// cannot be copied gives the result of SimSupport_Failed_Copy instead. With 2 arguments and 1
// result, the arguments lie at block + 12 and block + 16 and the result at block + 20.
int core_rtascall(IOPDesc *iop)
{
    uint64_t block = SimSupport_Arg(iop, 3);
    uint64_t value = 0;
    uint64_t header[3];
    for (int i = 0; i < 3; i++) {
        if (!SimSupport_Load(iop, block + 4 * (uint64_t)i, 4, &value)) return SimSupport_Failed_Copy(iop);
        header[i] = (uint32_t)value;
    }
    int32_t token = (int32_t)header[0];
    uint32_t nargs = (uint32_t)header[1], nret = (uint32_t)header[2];
    if (nargs > RTAS_MAX_CELLS || nret > RTAS_MAX_CELLS) {
        // Oversized counts are refused before an argument is read or a function run: only the
        // status cell is set, to -1, and only if the guest asked for results. The position is
        // worked out in 64 bits, so a huge nargs does not wrap.
        if (nret > 0 && !SimSupport_Store(iop, block + 4 * (3 + (uint64_t)nargs), 0xFFFFFFFFu, 4))
            return SimSupport_Failed_Copy(iop);
        return 1;
    }
    if (!rtas_args.hold(nargs) || !rtas_results.hold(nret)) return 1;
    // All arguments are in before perform runs, so a failed load ends the call before the function
    // has had an effect.
    for (uint32_t i = 0; i < nargs; i++) {
        if (!SimSupport_Load(iop, block + 4 * (3 + (uint64_t)i), 4, &value))
            return SimSupport_Failed_Copy(iop);
        rtas_args.cells[i] = (int32_t)value;
    }
    perform(iop, token, rtas_args.cells, rtas_results.cells);
    if (iop->addr_only) return 1; // only probed by the core model: no writes
    // The guest's count decides how much is stored: get-time-of-day sets 8 cells, but a call with
    // nret 1 gets the status alone and one with nret 0 gets nothing.
    for (uint32_t i = 0; i < nret; i++) {
        uint64_t cell = block + 4 * (3 + (uint64_t)nargs + i);
        if (!SimSupport_Store(iop, cell, (uint32_t)rtas_results.cells[i], 4))
            return SimSupport_Failed_Copy(iop);
    }
    return 1;
}

int semantic_rtascall(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    GenericMachine *machine = thread->machine;
    if (!machine || !machine->enable_rtas_support) {
        interrupt_IllegalInstruction(iop, "rtascall");
        return 0;
    }
    // Comes before the call, since the function may read the machine's time or freeze the time
    // base.
    Thread_sync_time(thread, "rtascall");
    if (!core_rtascall(iop)) return 0;
    // With slots in use the next address is not advanced here; otherwise the thread is moved past
    // the instruction. A call that returned 0 has already left above, without this step.
    if (iop->use_slots) return 1;
    IOP_Advance_NIA(iop);
    return 1;
}
