// What the processor's and the machine's keys need of the other keys, for the settings listing.
#include "processor/config/config_meanings.h"

namespace
{

const ConfigMeaning needs[] = {
    {"processor/TLB_associativity", "with {processor/number_of_TLB_entries} at least 128 times this"},
    {"probability", "on needs {probability/mmr_file}, the file of miss rates"},
    // The standalone runner (scripts/run.sh) serves a program's system calls and loads no traces.
    {"standalone_app", "on under the standalone runner, which serves the program's system calls"},
    {"vuxo", "off under the standalone runner: the model replays traces its load command loads"},
    {"perfcore", "off under the standalone runner: the model replays traces its load command loads"},
    // A standalone program's stack is kept at the top of memory, above the program and its heap.
    {"memory_size",
     "larger than {stack_size}, with room below the stack for a standalone program and its heap"},
    {"stack_size", "smaller than {memory_size}, leaving room below it for a standalone program and its heap"},
    {"enable_distributed_smp_support",
     "on needs the size of each memory system (dsmp_memory_system/<n>/memory_size)"},
};

} // namespace

const ConfigNeeds processorConfigNeeds = {needs, sizeof needs / sizeof needs[0]};
