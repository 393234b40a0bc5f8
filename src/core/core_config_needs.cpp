// What the core model's keys need of the other keys, for the settings listing: the rules the core's
// checks (core_config.cpp, core_config_check.cpp) hold between keys and with the thread count, each
// said with the keys they name. A '#' in a key named without braces stands for each number, a '*'
// for each unit ("core/*_lanes").
#include "core/core_config_rules.h"

namespace
{

// The rename pools of a register class hold the architected registers of the threads they serve
// and what one dispatch group may rename.
#define POOLS_HOLD                                                                                           \
    "pools that hold the mapped registers of their threads ({processor/number_of_threads} in all) and what " \
    "one dispatch group of {core/insts_per_group} may rename"
// The fetch buffer keeps room for what every fetch stage but the first two has in flight.
#define FETCH_BUFFER                                                                                         \
    "fetch-buffer entries ({core/ifb_entries}) above ({core/ifetch_stages} - 2) x ({core/ifetch_width} / "   \
    "{core/ifb_width}): room for a fetch of every stage but the first two, in entries of "                   \
    "{core/ifb_width} bytes (a fetch is at most a line of the L1 instruction cache)"
// Every operation type a group may hold has an issue queue in each dispatch job's share and a
// lane that executes it.
#define EVERY_OPERATION_PLACED                                                                               \
    "every operation an issue queue in each dispatch job's share ({core/num_iqs} queues in "                 \
    "{core/dispatch_jobs} jobs, {core/num_ddqs} unless set, the queues' units core/iq#_port#_fus) and a "    \
    "lane that executes it (core/*_lanes)"
// The units that share the threads out divide the thread count.
#define DIVIDES_THREADS "dividing {processor/number_of_threads}"

const ConfigMeaning needs[] = {
    // The thread count the core's units, slots and rename pools serve.
    {"processor/number_of_threads",
     "a multiple of {core/num_gcts}, {core/num_ifus}, {core/num_ddqs} and {core/num_mmus}, at least "
     "{core/max_ierat_misses}, and rename pools ({core/num_gpr_phy_regs}, {core/num_vmr_phy_regs}, "
     "{core/num_cr_phy_regs}, {core/num_xer_phy_regs}, {core/num_br_phy_regs}, dealt to {core/gpr_mappers} "
     "and {core/fpr_mappers} mappers) that hold every thread's mapped registers and what one dispatch group "
     "of {core/insts_per_group} may rename"},
    {"core/num_gcts", DIVIDES_THREADS},
    {"core/num_ifus", DIVIDES_THREADS},
    {"core/num_mmus", DIVIDES_THREADS},
    {"core/num_ddqs", DIVIDES_THREADS
     ", equal to {core/num_iqs} with {core/in_order_pipeline} on, and with " EVERY_OPERATION_PLACED},
    {"core/max_ierat_misses", "a power of 2 up to {processor/number_of_threads}"},
    // Rename pools.
    {"core/num_gpr_phy_regs", "with {core/gpr_mappers} x {core/gpr_reg_pools} " POOLS_HOLD},
    {"core/num_vmr_phy_regs", "with {core/fpr_mappers} x {core/fpr_reg_pools} " POOLS_HOLD
                              " (with {core/vsxr_shadow_fpr} on, the FPRs' "
                              "mappings too)"},
    {"core/num_fpr_phy_regs",
     "with {core/vsxr_shadow_fpr} off, {core/fpr_mappers} x {core/fpr_reg_pools} " POOLS_HOLD},
    {"core/num_cr_phy_regs", POOLS_HOLD},
    {"core/num_xer_phy_regs", POOLS_HOLD},
    {"core/num_br_phy_regs", POOLS_HOLD},
    {"core/gpr_mappers", "with {core/num_gpr_phy_regs} in this x {core/gpr_reg_pools} " POOLS_HOLD},
    {"core/fpr_mappers", "with {core/num_vmr_phy_regs} in this x {core/fpr_reg_pools} " POOLS_HOLD},
    {"core/GPR_reg_pools",
     "above 1 needs {core/fpr_reg_pools} above 1 and a pool for each slot of a group "
     "({core/insts_per_group}, "
     "1 with {core/in_order_pipeline} on), and with {core/num_gpr_phy_regs} in {core/gpr_mappers} x "
     "this " POOLS_HOLD},
    {"core/FPR_reg_pools",
     "at least {core/vmr_reg_pools}, above 1 a pool for each slot of a group ({core/insts_per_group}, 1 "
     "with {core/in_order_pipeline} on), and with {core/num_vmr_phy_regs} in {core/fpr_mappers} x "
     "this " POOLS_HOLD},
    {"core/VMR_reg_pools", "at most {core/fpr_reg_pools}"},
    {"core/vsxr_shadow_fpr", "off needs FPR pools of their own, {core/num_fpr_phy_regs} in "
                             "{core/fpr_mappers} x {core/fpr_reg_pools} " POOLS_HOLD},
    {"core/insts_per_group",
     "this x {core/groups_per_cycle} at most 16, and rename pools (core/num_*_phy_regs) with room for what "
     "one group renames"},
    {"core/groups_per_cycle", "this x {core/insts_per_group} at most 16"},
    // Fetch and prediction.
    {"core/bht_*_bits", "this x the instructions of a fetch ({core/ifetch_width} / 4) at most 16"},
    {"core/ifetch_width",
     "each of {core/bht_local_bits}, {core/bht_global_bits} and {core/bht_select_bits} x this / 4 at most "
     "16, and " FETCH_BUFFER},
    {"core/ifb_entries", FETCH_BUFFER},
    {"core/ifb_width", FETCH_BUFFER},
    {"core/ifetch_stages", FETCH_BUFFER},
    {"core/delay_bht_update", "off where {core/update_bht_on_hit} is on"},
    {"core/update_bht_on_hit", "off where {core/delay_bht_update} is on"},
    // Dispatch, issue queues and units.
    {"core/dispatch_jobs",
     "at most {core/num_iqs} (unless set, as many as {core/num_ddqs}), and with " EVERY_OPERATION_PLACED},
    {"core/num_iqs", "each queue's ports naming its units (core/iq#_ports, core/iq#_port#_fus), at least "
                     "{core/dispatch_jobs} ({core/num_ddqs} unless set), equal to {core/num_ddqs} with "
                     "{core/in_order_pipeline} on, and with " EVERY_OPERATION_PLACED},
    {"core/iq#_ports", "each port's units named (core/iq#_port#_fus) in a queue of {core/num_iqs}"},
    {"core/iq#_size",
     "room for what one dispatch group may put into the queues that take an operation: an entry for each "
     "slot of a group that may hold an operation only those queues take (the slots' operations, "
     "core/group_slot#_ops: by default CR operations take 2 of the 6 slots, so a queue of them needs 2), "
     "at most {core/nonbrs_per_group} non-branches and {core/brs_per_group} branches"},
    {"core/iq#_stages", "twice this x {core/nonbrs_per_group} at most 30 where above 1"},
    {"core/nonbrs_per_group",
     "twice this x each queue's stages (core/iq#_stages) at most 30, and the issue queues (core/iq#_size) "
     "room for a group's share"},
    {"core/LSU#_lanes",
     "a count that keeps the LSUs' load lanes, and their store lanes, consecutive (with the lanes' "
     "operations, core/LSU#_lane#_ops), and with " EVERY_OPERATION_PLACED},
    {"core/*_lanes", "with " EVERY_OPERATION_PLACED},
    {"core/num_lsus",
     "equal to {core/max_derat_misses}, and the units the queues' ports name (core/iq#_port#_fus) among "
     "the core's"},
    {"core/max_derat_misses", "equal to {core/num_lsus}"},
    {"core/num_*us", "the units the queues' ports name (core/iq#_port#_fus) among the core's"},
    {"core/gct_pools", "at most {core/gct_size}"},
    {"core/gct_size", "at least {core/gct_pools}"},
    {"core/in_order_complete", "on needs {core/in_order_issue} on"},
    {"core/in_order_pipeline",
     "on needs {core/num_iqs} equal to {core/num_ddqs} (with one of each, the queue's ports "
     "core/iq0_port#_fus feed every unit)"},
    {"core/issueq_map_use_slot_id",
     "on needs each group slot's queues (core/slot#_iqs) to take every operation the slot holds"},
    // Rejects the load/store unit can wait out: a free load-miss entry and a translation end them.
    {"core/track_reject_XMISS", ""},
    {"core/track_reject_LMQ_*", ""},
    {"core/track_reject_*",
     "off: nothing releases a load or store that waits on this reject (only XMISS and the LMQ_ kinds can be "
     "tracked)"},
};

} // namespace

const ConfigNeeds coreConfigNeeds = {needs, sizeof needs / sizeof needs[0]};
