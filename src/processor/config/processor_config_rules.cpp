// The values the processor's and the machine's numeric keys accept.
#include "processor/config/config_meanings.h"
#include "processor/run/smt.h"

namespace
{

constexpr uint64_t ALL = CONFIG_NO_LIMIT;
constexpr uint64_t FREQUENCY_LOW = 1000000ull, FREQUENCY_HIGH = 100000000000ull;

const ConfigValueRule rules[] = {
    {"processor", "number_of_threads", CONFIG_COUNT, 1, CORE_MAX_THREADS, false},
    // The TLB: entries and ways are powers of two, and the hashed classes (128) need the entries
    // to be at least 128 times the ways. The first processor's TLB names the refusal.
    {"processor", "number_of_TLB_entries", CONFIG_COUNT, 0, ALL, true,
     "0:0_uTLB entries=%1$lu is not a power of two"},
    {"processor", "number_of_TLB_entries", CONFIG_COUNT, 128, 1048576, false},
    {"processor", "number_of_TLB_entries", CONFIG_COUNT, 0, ALL, false,
     "0:0_uTLB entries=%1$lu is not at least 128 times associativity=%2$lu", "processor/TLB_associativity",
     128},
    {"processor", "TLB_associativity", CONFIG_COUNT, 0, ALL, true,
     "0:0_uTLB associativity=%1$lu is not a power of two"},
    {"processor", "TLB_associativity", CONFIG_COUNT, 1, 1024, false},
    {"processor", "number_of_iERATs", CONFIG_COUNT, 0, ALL, true,
     "Num_of_iERATs (%1$lu) isn't a power of 2."},
    {"processor", "number_of_iERATs", CONFIG_COUNT, 1, ALL, false, "Num_of_dERATs or Num_of_iERATs is 0"},
    {"processor", "number_of_iERATs", CONFIG_COUNT, 1, 16, false},
    {"processor", "number_of_dERATs", CONFIG_COUNT, 0, ALL, true,
     "Num_of_dERATs (%1$lu) isn't a power of 2."},
    {"processor", "number_of_dERATs", CONFIG_COUNT, 1, ALL, false, "Num_of_dERATs or Num_of_iERATs is 0"},
    {"processor", "number_of_dERATs", CONFIG_COUNT, 1, 16, false},
    {"processor", "number_of_iERAT_entries", CONFIG_COUNT, 1, 4096, true},
    {"processor", "number_of_dERAT_entries", CONFIG_COUNT, 1, 4096, true},
    {"processor", "iERAT_depth", CONFIG_COUNT, 1, 64, true},
    {"processor", "dERAT_depth", CONFIG_COUNT, 1, 64, true},
    {"processor", "IERAT_mapped_large_page", CONFIG_COUNT, 0, 1ull << 40, true},
    {"processor", "DERAT_mapped_large_page", CONFIG_COUNT, 0, 1ull << 40, true},
    {"processor", "IERAT_mapped_base_page", CONFIG_COUNT, 4096, 1ull << 40, true},
    {"processor", "DERAT_mapped_base_page", CONFIG_COUNT, 4096, 1ull << 40, true},
    // Every entry adds two registers to the thread's register file.
    {"processor", "number_of_SLB_Entries", CONFIG_COUNT, 0, 512, false},
    {"processor", "number_of_storage_keys", CONFIG_COUNT, 0, 32, false},
    {"processor", "floating_point_estimate_precision", CONFIG_COUNT, 1, 64, false},
    {"processor", "reservation_granularity", CONFIG_COUNT, 0, 4096, true},
    {"processor", "real_mode_address_bits", CONFIG_COUNT, 1, 64, false},
    {"processor", "virtual_address_bits", CONFIG_COUNT, 28, 128, false},
    {"processor", "slbe_B_field_bits", CONFIG_COUNT, 0, 64, false},
    {"processor", "PIR_bits_for_thread", CONFIG_COUNT, 0, 63, false},
    // All ones: the chip's position is not put in the PIR.
    {"processor", "PIR_bits_for_processor", CONFIG_COUNT, 0, ALL, false},
    {"processor", "*_spr_number", CONFIG_COUNT, 0, 1023, false},
    // The registers' implemented bits and initial values, and the processor's bit masks: any 64-bit
    // pattern (-1 all ones).
    {"processor", "mask/*", CONFIG_PATTERN, 0, ALL, false},
    {"processor", "initial/*", CONFIG_PATTERN, 0, ALL, false},
    {"processor", "mmcr0_interrupt_enabled_mask", CONFIG_PATTERN, 0, ALL, false},
    {"processor", "quarn_msr_bit", CONFIG_PATTERN, 0, ALL, false},
    {"processor", "ierat_msr_mask", CONFIG_COUNT, 0, ALL, false},
    {"processor", "derat_msr_mask", CONFIG_COUNT, 0, ALL, false},
    {"processor", "SLBE_esid_mask", CONFIG_COUNT, 0, ALL, false},
    {"processor", "SLBE_vsid_mask", CONFIG_COUNT, 0, ALL, false},
    // The processor reads these four masks as numbers itself.
    {"processor", "mask/MSR", CONFIG_COUNT, 0, ALL, false},
    {"processor", "mask/SRR1", CONFIG_COUNT, 0, ALL, false},
    {"processor", "mask/HSRR1", CONFIG_COUNT, 0, ALL, false},
    {"processor", "mask/PCR", CONFIG_COUNT, 0, ALL, false},
    // The processor's and the base clock are the clocks the ratios refer to: they take Hz.
    {"processor", "cpu_frequency", CONFIG_HZ, FREQUENCY_LOW, FREQUENCY_HIGH, false},
    {"processor", "timebase_frequency", CONFIG_FREQUENCY, FREQUENCY_LOW, FREQUENCY_HIGH, false},
    {"", "base_frequency", CONFIG_HZ, FREQUENCY_LOW, FREQUENCY_HIGH, false},
    // The machine.
    {"", "memory_size", CONFIG_SIZE, 1ull << 20, 1ull << 40, false},
    {"", "memory_start", CONFIG_COUNT, 0, 1ull << 48, false},
    {"", "nodes", CONFIG_COUNT, 1, 64, false},
    // A bus a chip (and one for the hub): the bus model holds 8. "chips" is the same count.
    {"", "number_of_MCMs", CONFIG_COUNT, 1, 8, false},
    {"", "chips", CONFIG_COUNT, 1, 8, false},
    // Processors a chip: no more than the 512 threads the interrupt controller serves.
    {"", "cpus", CONFIG_COUNT, 1, 512, false},
    // Above 16 regions the machine keeps 16; 0 is one region.
    {"", "memory_regions", CONFIG_PATTERN, 0, ALL, false},
    {"", "memory_alloc_size", CONFIG_SIZE, 0, 1ull << 48, false},
    // A standalone program's stack reserve: at least the 64 KB guard at its bottom and a page more.
    {"", "stack_size", CONFIG_SIZE, 68ull << 10, 1ull << 40, false},
    // A block is aligned by its size's low bits: a power of 2, and no larger than a page.
    {"", "cache_block_size", CONFIG_COUNT, 8, 4096, true},
    {"", "coherence_block_size", CONFIG_COUNT, 8, 4096, true},
    {"ppcic", "start", CONFIG_PATTERN, 0, ALL, false},
    {"ppcic", "end", CONFIG_PATTERN, 0, ALL, false},
    {"", "start_tick", CONFIG_PATTERN, 0, ALL, false},
    {"", "chunky_instructions_default", CONFIG_PATTERN, 0, ALL, false},
    // Host threads beyond what PTURBO runs (the simulating thread and 63 workers) are not started;
    // 0 (or a negative count) is the simulating thread alone.
    {"", "pturbo_threads", CONFIG_PATTERN, 0, ALL, false},
    {"turbo", "xlimit", CONFIG_PATTERN, 0, ALL, false},
    {"turbo", "minimum", CONFIG_PATTERN, 0, ALL, false},
    {"turbo", "maximum", CONFIG_PATTERN, 0, ALL, false},
    {"turbo", "noop_delay", CONFIG_PATTERN, 0, ALL, false},
    {"turbo", "mftb_xtra", CONFIG_PATTERN, 0, ALL, false},
    // Transactional memory: the nesting depth goes to TEXASR's 12-bit level field (and is cut to
    // the levels it implements); the footprint store holds 2^lines_log2 lines of a cache block
    // each, allocated at once; the set size and the store limit are shifts of 32-bit counts (a set
    // larger than the store is cut to it).
    {"htm", "max_tbegin_nesting", CONFIG_COUNT, 0, 0xFFF, false},
    {"htm", "cache_lines_log2", CONFIG_COUNT, 0, 20, false},
    {"htm", "cache_set_size_log2", CONFIG_COUNT, 0, 31, false},
    {"htm", "cache_store_lines_log2", CONFIG_COUNT, 0, 31, false},
    {"", "lumo_sample_size", CONFIG_COUNT, 0, ALL, false},
    {"", "lumo_skip_count", CONFIG_COUNT, 0, ALL, false},
    {"ROM", "size", CONFIG_COUNT, 0, 1ull << 30, false},
    {"MEMORY_OVERFLOW", "limit", CONFIG_SIZE, 0, 1ull << 48, false},
    {"ROM", "start", CONFIG_COUNT, 0, 1ull << 48, false},
    // The coprocessors' table entries.
    {"COP", "*/type", CONFIG_COUNT, 0, 255, false},
    {"COP", "*/mask_bits", CONFIG_COUNT, 0, 64, false},
    {"COP", "*/buffer_length", CONFIG_COUNT, 0, 65535, false},
    {"COP", "*/data_stq_length", CONFIG_COUNT, 0, 65535, false},
};

} // namespace

const ConfigValueRules processorConfigValueRules = {rules, sizeof rules / sizeof rules[0]};
