// RTAS: the run-time firmware functions an operating system calls by token through the
// simulator-only "rtascall" instruction ("instantiate-rtas" puts it at the RTAS base). The call's
// argument block is a run of 32-bit big-endian cells at the effective address in GPR3: token,
// argument count, result count, the arguments, then the results.
#pragma once

#include <cstdint>

struct IDNamePair;
struct IOPDesc;

// The RTAS function tokens; rtas_func_names gives their names.
enum RtasToken : int32_t {
    RTAS_RESTART_RTAS = 1000,
    RTAS_NVRAM_FETCH = 1001,
    RTAS_NVRAM_STORE = 1002,
    RTAS_GET_TIME_OF_DAY = 1003,
    RTAS_SET_TIME_OF_DAY = 1004,
    RTAS_SET_TIME_FOR_POWER_ON = 1005,
    RTAS_EVENT_SCAN = 1006,
    RTAS_CHECK_EXCEPTION = 1007,
    RTAS_LAST_ERROR = 1008,
    RTAS_READ_PCI_CONFIG = 1009,
    RTAS_WRITE_PCI_CONFIG = 1010,
    RTAS_QZB_READ_PCI_CONFIG = 1011,
    RTAS_QZB_WRITE_PCI_CONFIG = 1012,
    RTAS_DISPLAY_CHARACTER = 1013,
    RTAS_SET_INDICATOR = 1014,
    RTAS_GET_SENSOR_STATE = 1015,
    RTAS_SET_POWER_LEVEL = 1016,
    RTAS_GET_POWER_LEVEL = 1017,
    RTAS_ASSUME_POWER_MANAGEMENT = 1018,
    RTAS_RELINQUISH_POWER_MANAGEMENT = 1019,
    RTAS_POWER_OFF = 1020,
    RTAS_HIBERNATE = 1021,
    RTAS_SUSPEND = 1022,
    RTAS_SYSTEM_REBOOT = 1023,
    RTAS_UPDATE_FLASH_AND_REBOOT = 1024,
    RTAS_UPDATE_FLASH = 1025,
    RTAS_QZB_UPDATE_FLASH_64_AND_REBOOT = 1026,
    RTAS_QZB_UPDATE_FLASH_64 = 1027,
    RTAS_CACHE_CONTROL = 1028,
    RTAS_FREEZE_TIME_BASE = 1029,
    RTAS_THAW_TIME_BASE = 1030,
    RTAS_STOP_SELF = 1031,
    RTAS_START_CPU = 1032,
    RTAS_QUERY_CPU_STOPPED_STATE = 1033,
    RTAS_QZB_OS_TERM = 1034,
    RTAS_QZB_EXTI2C = 1035,
    RTAS_QZB_REFRESH_FIRMWARE_PARAMETERS = 1036,
    RTAS_QZB_NMI_REGISTER = 1037,
    RTAS_QZB_FLASH_BLOCK_VERSION = 1040,
    RTAS_QZB_MANAGE_FLASH_IMAGE = 1041,
    RTAS_QZB_SENSOR_0003 = 1042,
    RTAS_QZB_VALIDATE_FLASH_IMAGE = 1043,
    RTAS_RTAS_ERROR_LOG_MAX = 1044,
    RTAS_RTAS_EVENT_SCAN_RATE = 1045,
    RTAS_RTAS_GET_FLASHSIDE = 1046,
    RTAS_RTAS_SENSORS = 1047,
    RTAS_RTAS_SET_FLASHSIDE = 1048,
    RTAS_QZB_DISPLAY_LINE_LENGTH = 1049,
    RTAS_QZB_GET_XIVE = 1050,
    RTAS_QZB_SET_XIVE = 1051,
    RTAS_QZB_INT_ON = 1052,
    RTAS_QZB_INT_OFF = 1053,
    RTAS_PUT_TERM_CHAR = 1054,
    RTAS_GET_TERM_CHAR = 1055,
    RTAS_QZB_SET_EEH_OPTION = 1056,
    RTAS_QZB_GET_SYSTEM_PARAMETER = 1057,
    RTAS_QZB_SET_SYSTEM_PARAMETER = 1058,
};

// The named tokens, ended by a row without a name.
extern const IDNamePair rtas_func_names[];
// Counts above this many cells are refused: the call answers status -1 and allocates nothing.
constexpr uint32_t RTAS_MAX_CELLS = 1024;

// 1 when RTAS performs the function of the token (rather than answering it unsupported, refusing
// it with an error, or answering every call with a failure status); such a function is listed in
// the device tree's /rtas node by its name.
int RTAS_Serves(int32_t token);

int semantic_rtascall(IOPDesc *iop);
// Reads the block, performs the function and writes the results: 1, or 0 when an access to the
// block raised a storage interrupt.
int core_rtascall(IOPDesc *iop);
const char *RTAS_func_id2name(int32_t token);
int32_t RTAS_func_name2id(const char *name);
