// Construction of a machine's default device tree.
#include "guest/device_tree_build.h"

#include <cstdlib>
#include <cstring>
#include <sys/random.h>
#include <vector>

#include "cache/cache_services.h"
#include "guest/claim_list.h"
#include "guest/device_tree.h"
#include "guest/open_firmware.h"
#include "guest/rtas.h"
#include "processor/records/generic_machine.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/mcm.h"
#include "processor/config/processor_options.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/time/time_domain.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/utils.h"
#include "guest/hooks/guest_hooks.h"

// Builds a machine's default device tree in one pass. OF_BuildDeviceTree empties the tree record
// and then creates the nodes in a fixed order through NodeWriter, which makes a node when
// constructed and adds properties below that node's path. Handles follow creation order, so moving
// a node or a property changes the numbers a guest sees. build_cpus notes the processor nodes'
// handles in the tree, and /chosen, written last, refers to the first of them. build_memory also
// refills the list of available regions, and the standard-output handle outlives the tree, so a
// later build offers the same one.
int32_t OF_stdout_ihandle = -1;

// -1 doubles as the mark for "not set", so passing -1 leaves the choice open for a later call or
// for the build.
void Set_stdout_handle(int32_t handle)
{
    if (OF_stdout_ihandle == -1) OF_stdout_ihandle = handle;
}

namespace
{

// Index into debug_state; a value above 0 there prints the tree once /chosen, its last node, is
// complete.
constexpr int DEBUG_PRINT_DEVICE_TREE = 174;
// A core's real_mode_mask must have all of these bits, while bits below 25 are not looked at. A
// mask of 42 ones (0x3FFFFFFFFFF) passes; one of 41 ones lacks bit 41 and is reported.
constexpr uint64_t REAL_MODE_INTERRUPT_BITS = 0x3FFFE000000ull; // bits 25 to 41

// The properties of one node; the root's properties hang below "" so that they read "/name".
struct NodeWriter {
    OF_DeviceTree *tree;
    char path[256];

    // Constructing a writer creates its node at once, so the place of the declaration fixes the
    // node's handle. The path buffer has the 256 characters that Define_OF_Node requires.
    NodeWriter(OF_DeviceTree *t, const char *parent, const char *name) : tree(t)
    {
        Define_OF_Node(tree, path, parent, name);
    }
    // For the root the empty base keeps the joining slash from being doubled; other nodes use
    // their path unchanged.
    const char *base() const { return strcmp(path, "/") == 0 ? "" : path; }
    // The scalar is 64 bits wide, but an INT property is a number of 32 bits, so callers pass
    // values that fit or cast them first.
    void integer(const char *name, uint64_t value)
    {
        OF_AddNode_Property(tree, base(), name, INT, value, nullptr);
    }
    void string(const char *name, const char *text) { OF_AddNode_Property(tree, base(), name, STR, 0, text); }
    void empty(const char *name) { OF_AddNode_Property(tree, base(), name, EMPTY, 0, nullptr); }
    // Stores the number of a computed kind in place of a value, such as MEMORY_AVAILABLE_MAP for a
    // memory node's "available".
    void enumeration(const char *name, uint64_t kind)
    {
        OF_AddNode_Property(tree, base(), name, ENUM, kind, nullptr);
    }
    // The count passed on is in elements, not bytes: {2, 0, 1} has count 3 and takes 12 bytes.
    void cells(const char *name, const std::vector<uint32_t> &values)
    {
        OF_AddNode_Property_Array(tree, base(), name, ARRAY, 0, values.data(), (int32_t)values.size());
    }
    void doublewords(const char *name, const std::vector<uint64_t> &values)
    {
        OF_AddNode_Property_Array(tree, base(), name, ARRAY_UINT64, 0, values.data(), (int32_t)values.size());
    }
    void bytes(const char *name, const std::vector<uint8_t> &values)
    {
        OF_AddNode_Property_Byte_Array(tree, base(), name, values.data(), (int32_t)values.size());
    }
};

// The bytes of /chosen's rng-seed, which a kernel takes as its first entropy: made from the
// machine's "rng_seed" (the same number, the same bytes: runs repeat), or from the host's random
// numbers when "rng_seed_from_host" asks for them.
constexpr size_t RNG_SEED_BYTES = 64;

std::vector<uint8_t> rng_seed_bytes(GenericMachine *machine)
{
    std::vector<uint8_t> seed(RNG_SEED_BYTES);
    if (machine->rng_seed_from_host) {
        // An error and a short answer are treated alike: both fall through to the computed seed,
        // which overwrites whatever was filled in.
        if (getrandom(seed.data(), seed.size(), 0) == (ssize_t)seed.size()) return seed;
        Firmware_Report(machine, REPORT_HOST_RANDOM,
                        "the host gave no random numbers for /chosen/rng-seed: it is made from rng_seed");
    }
    // splitmix64: every bit of the number reaches every byte.
    uint64_t state = machine->rng_seed;
    // Each round writes eight bytes, so RNG_SEED_BYTES must stay a multiple of 8 or the last round
    // would run past the vector.
    for (size_t i = 0; i < seed.size(); i += 8) {
        // The state advances before it is mixed, so an rng_seed of 0 does not produce a block of
        // zeros.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (size_t b = 0; b < 8; b++)
            seed[i + b] = (uint8_t)(z >> (8 * b));
    }
    return seed;
}

// The size of the error log an RTAS call may return, which the kernel reads from /rtas: the most
// its own buffers hold (this RTAS reports no errors, so none is ever written).
constexpr uint32_t RTAS_ERROR_LOG_MAX = 2048;

// A frequency above 4 GHz is given in MHz.
uint64_t frequency_cell(uint64_t hz)
{
    // The threshold lies below 2^32, so a value left in Hz fits one 32-bit cell: 4,000,000,000
    // stays as it is and 4,200,000,000 becomes 4200. The division drops any part below 1 MHz.
    return hz > 4000000000ull ? hz / 1000000 : hz;
}

// The width follows the machine's total thread count, so that processor units have equal length up
// to 4096 threads. With 16 threads the highest number is f, one digit; with 17, thread 10 is
// written 0a.
const char *unit_format(int32_t threads)
{
    return threads <= 16 ? "PowerPC@%x" : threads <= 256 ? "PowerPC@%02x" : "PowerPC@%03x";
}

// A fixed property of /rtas. Not every value is a call token: "rtas-version" and
// "qzb,display-line-length", for example, carry plain numbers.
struct RtasProperty {
    const char *name;
    uint32_t value;
};

// Written to /rtas in this order. listed_token consults the same table, so a name added here is
// automatically left out of the later pass over rtas_func_names.
const RtasProperty rtas_tokens[] = {
    {"restart-rtas", 1000},
    {"nvram-fetch", 1001},
    {"nvram-store", 1002},
    {"get-time-of-day", 1003},
    {"set-time-of-day", 1004},
    {"set-time-for-power-on", 1005},
    {"freeze-time-base", 1029},
    {"thaw-time-base", 1030},
    {"start-cpu", 1032},
    {"stop-self", 1031},
    {"query-cpu-stopped-state", 1033},
    {"event-scan", 1006},
    {"rtas-event-scan-rate", 1},
    {"check-exception", 1007},
    {"read-pci-config", 1009},
    {"write-pci-config", 1010},
    {"qzb,read-pci-config", 1011},
    {"qzb,write-pci-config", 1012},
    {"qzb,get-xive", 1050},
    {"qzb,set-xive", 1051},
    {"qzb,int-on", 1052},
    {"qzb,int-off", 1053},
    {"set-indicator", 1014},
    {"display-character", 1013},
    {"system-reboot", 1023},
    {"qzb,nmi-register", 1037},
    {"rtas-version", 1},
    {"qzb,display-line-length", 80},
};

// Compares names and not numbers: where both tables hold a name, the value given in rtas_tokens is
// the one the guest sees.
bool listed_token(const char *name)
{
    for (const RtasProperty &token : rtas_tokens)
        if (strcmp(token.name, name) == 0) return true;
    return false;
}

MemoryMap *chip_map(MCM *chip)
{
    return chip && chip->mbus ? chip->mbus->memory_map : nullptr;
}

// Writes /cpus and one node per processor, not per thread; a node's unit and "reg" are the number
// of its first thread. Two processors of four threads each give PowerPC@0 and PowerPC@4, the
// second serving threads 4 to 7.
void build_cpus(OF_DeviceTree *tree, GenericMachine *machine, int32_t threads)
{
    NodeWriter cpus(tree, "", "cpus");
    cpus.string("name", "cpus");
    cpus.integer("#address-cells", 1);
    cpus.integer("#size-cells", 0);
    if (threads > 1) cpus.string("smp-enabled", "");

    // Zeroed first, so that a field the configuration call does not set reads as 0.
    CacheLevelConfig l1i{}, l1d{}, l2{};
    Cache_Global_Config(machine, "cache/l1i", &l1i);
    Cache_Global_Config(machine, "cache/l1d", &l1d);
    Cache_Global_Config(machine, "cache/l2", &l2);
    // The guest is told the size of one slice: 8192 in 4 slices gives 2048. A slice count of 0
    // means the whole size and avoids a division by zero.
    uint64_t l2_slice = l2.num_slices ? l2.size / l2.num_slices : l2.size;

    int32_t processors = GenericMachine__ProcessorCount(machine);
    free(tree->cpu_handles);
    // At least one element is requested, because calloc may return null for a size of zero and the
    // next line takes null for a failed allocation. The zero fill gives skipped processors the
    // handle 0.
    tree->cpu_handles = (int32_t *)calloc((size_t)(processors > 0 ? processors : 1), sizeof(int32_t));
    tree->cpu_handle_count = tree->cpu_handles ? processors : 0;
    uint32_t first_thread = 0;
    for (int32_t p = 0; p < processors; p++) {
        ProcessorState *core = GenericMachine__Processor(machine, p);
        // A missing processor gets no node and uses up no thread numbers, so the next one
        // continues from the same first_thread.
        if (!core) continue;
        uint32_t t = first_thread, n = core->num_threads;
        first_thread += n;
        char unit[32];
        snprintf(unit, sizeof unit, unit_format(threads), t);
        NodeWriter cpu(tree, "/cpus", unit);
        // tree->count is the last handle given, which at this point is the node's own. The first
        // property below advances it, so this line must come before any property is added.
        if (p < tree->cpu_handle_count) tree->cpu_handles[p] = tree->count;
        cpu.integer("reg", t);
        cpu.string("status", "okay");
        char name[300];
        snprintf(name, sizeof name, "PowerPC,%s", core->type_name ? core->type_name : "");
        cpu.string("name", name);
        cpu.string("device_type", "cpu");
        cpu.integer("cpu-version", 0x0F000004);
        cpu.integer("clock-frequency",
                    frequency_cell(core->core_freq ? evaluate_frequency_ratio(core->core_freq, nullptr) : 0));
        cpu.integer("timebase-frequency",
                    frequency_cell(evaluate_frequency_ratio(&core->timebase_freq, nullptr)));
        // Servers are the plain thread numbers; gservers pairs each with 255. Two threads starting
        // at 4 give 4, 5 and 4, 255, 5, 255.
        std::vector<uint32_t> servers, gservers;
        for (uint32_t i = 0; i < n; i++) {
            servers.push_back(t + i);
            gservers.push_back(t + i);
            gservers.push_back(255);
        }
        cpu.cells("qzb,ppc-interrupt-server#s", servers);
        cpu.cells("qzb,ppc-interrupt-gserver#s", gservers);
        uint32_t chip_index = core->mcm ? (uint32_t)core->mcm->number : 0;
        // The same three-cell form as on the memory nodes, with the chip number last, so that a
        // processor can be matched with the memory share of its chip.
        if (machine->machine_options[MO_ASSOCIATIVE]) cpu.cells("qzb,associativity", {2, 0, chip_index});
        // The first thread speaks for the whole processor; without threads the size is 0.
        uint32_t slb = core->threads && n ? (uint32_t)core->threads[0].slb_entries : 0;
        cpu.integer("qzb,slb-size", slb);
        cpu.integer("slb-size", slb);
        cpu.integer("i-cache-size", (uint32_t)l1i.size);
        cpu.integer("i-cache-sets", l1i.associativity);
        cpu.integer("i-cache-block-size", l1i.line_size);
        cpu.integer("i-cache-line-size", l1i.line_size);
        cpu.integer("d-cache-size", (uint32_t)l1d.size);
        cpu.integer("d-cache-sets", l1d.associativity);
        cpu.integer("d-cache-block-size", l1d.line_size);
        cpu.integer("d-cache-line-size", l1d.line_size);
        cpu.integer("l2-cache-size", (uint32_t)l2_slice);
        cpu.empty("64-bit");
        cpu.integer("qzb,vmx", 2);
        cpu.integer("qzb,dfp", 1);
        cpu.integer("qzb,purr", 1);
        cpu.integer("qzb,spurr", 1);
        cpu.integer("reservation-granule-size", core->mcm ? (uint32_t)core->mcm->reservation_granule : 0);
        cpu.empty("32-64-bridge");
        if (core->options[PO_FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED]) cpu.empty("general-purpose");
        if (core->options[PO_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED]) cpu.empty("graphics");
        // A configuration the interrupt presentation cannot serve is reported, never the end of
        // the program.
        if ((core->real_mode_mask & REAL_MODE_INTERRUPT_BITS) != REAL_MODE_INTERRUPT_BITS)
            sim_error("REAL_MODE_MASK must be at least 42 bits for PowerPC Interrupt Controller");
    }
}

// Splits each region evenly among the chips, one node per share. A region of 0x80000000 bytes at 0
// with two chips gives memory@0 and memory@40000000, each with a size of 0x40000000.
void build_memory(OF_DeviceTree *tree, GenericMachine *machine)
{
    uint32_t chips = machine->num_mcms ? machine->num_mcms : 1;
    for (uint32_t r = 0; r < machine->memory_region_count; r++) {
        const MemoryRegionDesc &region = machine->memory_regions[r];
        uint64_t share = region.size / chips;
        for (uint32_t c = 0; c < chips; c++) {
            uint64_t base = region.start + c * share;
            char unit[40];
            snprintf(unit, sizeof unit, "memory@%lX", (unsigned long)base);
            NodeWriter memory(tree, "", unit);
            memory.string("name", "memory");
            memory.string("device_type", "memory");
            memory.enumeration("available", MEMORY_AVAILABLE_MAP);
            memory.doublewords("reg", {base, share});
            if (machine->machine_options[MO_ASSOCIATIVE]) memory.cells("qzb,associativity", {2, 0, c});
        }
    }
    // Emptied first, so that a rebuild does not list the regions twice. They are then added whole,
    // not per chip, and all to tree->chip, which the caller must have set.
    of_free_region_list(machine);
    for (uint32_t r = 0; r < machine->memory_region_count; r++)
        of_add_available_region(tree->chip, machine->memory_regions[r].start,
                                machine->memory_regions[r].size);
}

} // namespace

void OF_BuildDeviceTree(OF_DeviceTree *tree, GenericMachine *machine)
{
    if (!tree || !machine) return;
    if (tree->built) {
        sim_warning(2, "OF_BuildDeviceTree: Tree already built");
        return;
    }
    // Looked up before the built flag is set: a machine without a first chip leaves the tree
    // untouched, and a later call can still build it.
    MCM *chip = machine->num_mcms && machine->mcms ? machine->mcms[0] : nullptr;
    if (!chip) {
        sim_error("bad mcm number: %d", 0);
        return;
    }
    tree->built = 1;
    while (OF_DeviceTreeNode *entry = tree->first) { // entries of an earlier build, if any
        // The head moves on before the entry is freed, because the link is stored in the entry
        // itself.
        tree->first = entry->next;
        of_free_device_node(entry);
    }
    // The loop above clears just the first pointer; this resets the rest of the list, the root and
    // the count, so that handles start again at 1.
    OF_Empty_Device_Tree(tree);
    tree->chip = chip;
    tree->machine = machine;
    int32_t threads = GenericMachine__ThreadCount(machine);

    // An empty parent and an empty name make the root "/", the path that base() tests for. It must
    // be the first node, since the root has handle 1.
    NodeWriter root(tree, "", "");
    root.string("model", "Quarn,Simulated-System");
    root.string("name", "device-tree");
    root.string("device_type", MachineType_2_Name(machine->machine_type));
    root.string("compatible", "PowerPC-System");
    // Two cells each for addresses and sizes make one 64-bit element apiece, which is why "reg" of
    // the memory nodes is written with doublewords.
    root.integer("#address-cells", 2);
    root.integer("#size-cells", 2);

    build_cpus(tree, machine, threads);
    build_memory(tree, machine);

    NodeWriter openprom(tree, "", "openprom");
    openprom.string("name", "openprom");
    openprom.string("device_type", "BootROM");
    openprom.string("model", "OpenFirmware 3 Emulation by Quarn");
    openprom.string("relative-addressing", "");

    NodeWriter options(tree, "", "options");
    options.string("name", "options");
    options.string("qzb,fw-clientipaddr", "127.0.0.1");
    options.string("qzb,fw-gatewayipaddr", "255.255.255.255");
    options.string("qzb,fw-netmask", "127.0.0.1");

    if (machine->enable_rtas_support) {
        NodeWriter rtas(tree, "", "rtas");
        rtas.string("name", "rtas");
        rtas.integer("rtas-size", 0x8000);
        for (const RtasProperty &token : rtas_tokens)
            rtas.integer(token.name, token.value);
        if (machine->machine_options[MO_ASSOCIATIVE])
            rtas.cells("qzb,associativity-reference-points", {0, 2});
        // Then every other function RTAS performs, in the order of its table: an operating system learns the
        // console's two terminal functions and power-off only from here.
        for (const IDNamePair *row = rtas_func_names; row->name; row++) {
            // A guest takes a property here for a function it may call, so one that is not served
            // is left out; a listed name already has its property.
            if (!RTAS_Serves(row->id) || listed_token(row->name)) continue;
            rtas.integer(row->name, (uint32_t)row->id);
        }
        // The size of an error log, and that os-term returns to its caller (the run stops there):
        // a kernel calls os-term only when the firmware says so.
        rtas.integer("rtas-error-log-max", RTAS_ERROR_LOG_MAX);
        rtas.integer("qzb,extended-os-term", 1);
    }

    for (const char *name : {"tervalink", "quarn"}) {
        NodeWriter node(tree, "", name);
        node.string("name", name);
        node.integer("#address-cells", 1);
        node.integer("version", get_quarn_version_info());
    }

    NodeWriter controller(tree, "", "interrupt-controller");
    controller.string("name", "interrupt-controller");
    controller.string("device_type", "PowerPC-External-Interrupt-Presentation");
    controller.empty("interrupt-controller");
    controller.string("compatible", "qzb,ppc-xicp");
    controller.string("model", "QZB, Sorvel, PowerPC-PIC, 00");
    // A first server number and a count, in the numbering that build_cpus hands out: 8 threads
    // give {0, 8}.
    controller.cells("qzb,interrupt-server-ranges", {0, (uint32_t)threads});
    controller.integer("qzb,interrupt-buid-size", 20);
    controller.empty("built-in");
    ProcessorState *first_core = GenericMachine__Processor(machine, 0);
    // The first processor's thread count stands for all of them. The result is a divisor below, so
    // 0 is raised to 1.
    uint64_t per_chip = (uint64_t)chip->cores_per_chip * (first_core ? first_core->num_threads : 1);
    if (per_chip == 0) per_chip = 1;
    std::vector<uint64_t> presenters;
    for (int32_t i = 0; i < threads; i++) {
        char name[32];
        snprintf(name, sizeof name, "PPCIC_%d", (int)((uint64_t)i / per_chip));
        // Each thread has a 4096-byte page within its chip's area. With 8 threads per chip, thread
        // 10 gets the start of PPCIC_1 plus 2 * 4096, followed by the length 4096. The areas of
        // all chips are looked up in the first chip's map.
        presenters.push_back(MemMap_StartByName(chip_map(chip), name) + ((uint64_t)i % per_chip) * 4096);
        presenters.push_back(4096);
    }
    controller.doublewords("reg", presenters);

    NodeWriter nvram(tree, "", "nvram");
    nvram.string("name", "nvram");
    nvram.string("device_type", "nvram");
    nvram.empty("used-by-rtas");
    nvram.empty("built-in");
    nvram.string("qzb,loc-code", "U0.1-P1-X1");
    nvram.integer("#bytes", 0x1e000);

    NodeWriter chosen(tree, "", "chosen");
    chosen.string("name", "chosen");
    chosen.integer("stdin", 0);
    // If nothing has set the handle yet, it becomes the one the next entry will receive, which is
    // the "stdout" property itself. No entry may be added between these two lines.
    if (OF_stdout_ihandle == -1) OF_stdout_ihandle = tree->count + 1;
    chosen.integer("stdout", (uint32_t)OF_stdout_ihandle);
    // Needs build_cpus to have run; without processors the handle is 0.
    chosen.integer("cpu", tree->cpu_handle_count ? (uint32_t)tree->cpu_handles[0] : 0);
    chosen.string("bootpath", "/pci@fff7f09000/ide@1/hd0,1:yaboot.chrp");
    chosen.integer("mmu", 0xdeadbeef);
    chosen.string("bootargs", "rw ppcdbg=phb_init");
    chosen.bytes("rng-seed", rng_seed_bytes(machine));

    if (debug_state[DEBUG_PRINT_DEVICE_TREE] > 0) OF_Print_Device_Tree(tree);
}
