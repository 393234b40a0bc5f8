// What the processor's and the machine's keys need of the other keys, for the settings listing.
#include "processor/config/config_meanings.h"

namespace
{

const ConfigMeaning needs[] = {
    {"processor/TLB_associativity", "with {processor/number_of_TLB_entries} at least 128 times this"},
    {"probability", "on needs {probability/mmr_file}, the file of miss rates"},
    {"enable_distributed_smp_support",
     "on needs the size of each memory system (dsmp_memory_system/<n>/memory_size)"},
};

} // namespace

const ConfigNeeds processorConfigNeeds = {needs, sizeof needs / sizeof needs[0]};
