// The meaning of the processor's and the machine's keys that their default entries describe with no
// text, for the settings listing.
#include "processor/config/config_meanings.h"

namespace
{

// Pairs key patterns with descriptions that Config_Meaning_For searches from the top, returning
// the first row whose pattern matches the whole key, so a narrower pattern must stand above a
// wider one. Case is ignored, and a '*' takes one or more letters, digits or underscores but no
// slash. The word it took replaces $1 as the key spells it: "processor/initial/MSR" gives "value
// of the MSR register when a processor starts".
const ConfigMeaning meanings[] = {
    {"processor/initial/*", "value of the $1 register when a processor starts"},
    {"processor/mask/*", "bits of the $1 register the processor implements"},
    {"processor/DERAT_mapped_base_page", "bytes of the base page the data ERAT maps"},
    {"processor/IERAT_mapped_base_page", "bytes of the base page the instruction ERAT maps"},
    {"processor/derat_msr_mask", "MSR bits whose change invalidates the data ERAT"},
    {"processor/ierat_msr_mask", "MSR bits whose change invalidates the instruction ERAT"},
    {"processor/PIR_bits_for_processor", "bits of the PIR register that number the processor"},
    {"processor/SLBE_esid_mask", "bits of an SLB entry's effective segment id the processor keeps"},
    {"processor/SLBE_vsid_mask", "bits of an SLB entry's virtual segment id the processor keeps"},
    {"processor/mmcr0_interrupt_enabled_mask", "MMCR0 bits that enable the performance-monitor interrupt"},
    {"processor/number_of_storage_keys", "storage keys the processor implements"},
    {"processor/pid_spr_number", "SPR number of the PID register"},
    {"processor/pir_spr_number", "SPR number of the PIR register"},
    {"processor/trig0_spr_number", "SPR number of the TRIG0 register"},
    {"processor/real_mode_address_bits", "address bits of a real-mode access"},
    {"processor/reservation_granularity", "bytes a load-and-reserve reservation covers (0: the coherence block)"},
    {"processor/slbe_B_field_bits", "bits of the segment-size field of an SLB entry"},
    {"processor/virtual_address_bits", "bits of a virtual address"},
    {"COP/*/has_cdm", "the $1 coprocessor has a compression/decompression data mover"},
    {"base_frequency", "the machine's base clock, which the other clocks' ratios refer to"},
    {"number_of_MCMs", "modules of the machine"},
    {"on_demand_tag_arrays", "memory tag arrays are made when first used, not with the memory"},
};

} // namespace

// The count comes from the array's own size, so a new row needs no other change. A namespace-scope
// const is private to its source by default; the extern declaration in the included header is what
// lets other sources link to this one.
const ConfigMeanings processorConfigMeanings = {meanings, sizeof meanings / sizeof meanings[0]};
