// The Open Firmware client interface (code 99) on a machine's default device tree, and the
// construction of that tree.
#include <algorithm>
#include <string>
#include <vector>

#include "guest/claim_list.h"
#include "guest/device_tree.h"
#include "guest/device_tree_build.h"
#include "guest/rtas.h"
#include "guestsvc/guest_call.h"
#include "support/sink_capture.h"

namespace
{

constexpr uint64_t BLOCK = 0x9000;
constexpr uint64_t NAME = 0x8000;
constexpr uint64_t STRINGS = 0x8100;
constexpr uint64_t BUFFER = 0xA000;

// Client-interface calls on a built machine: strings go to fixed places, cells to the block.
class Client
{
  public:
    explicit Client(const BuiltMachine::Configure &configure = {}) : g(configure) {}

    // Places a string argument and gives its address.
    uint32_t text(const char *value)
    {
        uint64_t address = STRINGS + 0x100 * (uint64_t)strings++;
        g.put_string(address, value);
        return (uint32_t)address;
    }
    // Calls the service with the argument cells; the result cells are cleared to 0xEEEEEEEE first.
    int64_t call(const char *service, std::vector<uint32_t> arguments, int results = 4)
    {
        g.put_string(NAME, service);
        g.write(BLOCK, 4, NAME);
        g.write(BLOCK + 4, 4, arguments.size());
        g.write(BLOCK + 8, 4, (uint64_t)results);
        uint64_t cell = BLOCK + 12;
        for (uint32_t value : arguments) {
            g.write(cell, 4, value);
            cell += 4;
        }
        for (int i = 0; i < results; i++)
            g.write(cell + 4 * (uint64_t)i, 4, 0xEEEEEEEE);
        EXPECT_EQ(g.call(99, BLOCK), 1);
        strings = 0;
        return g.result();
    }
    // Cell n of the block as a signed number.
    int32_t cell(int n) { return (int32_t)g.read(BLOCK + 4 * (uint64_t)n, 4); }
    std::vector<uint8_t> bytes(uint64_t address, size_t n)
    {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; i++)
            out.push_back((uint8_t)g.read(address + i, 1));
        return out;
    }
    int32_t find(const char *path)
    {
        call("finddevice", {text(path)});
        return cell(4);
    }

    GuestCall g;
    int strings = 0;
};

TEST(ClientInterface, FindDeviceRelationsAndPaths)
{
    Client c;
    ASSERT_TRUE(c.g.ok());
    EXPECT_EQ(c.call("finddevice", {c.text("/")}), 0);
    EXPECT_EQ(c.cell(4), 1);
    int32_t cpus = c.find("/cpus");
    EXPECT_GT(cpus, 1);
    EXPECT_EQ(c.find("/cpus/"), -1);
    EXPECT_EQ(c.find("cpus"), -1);
    c.call("open", {c.text("/cpus/")});
    EXPECT_EQ(c.cell(4), 0);
    c.call("peer", {0});
    EXPECT_EQ(c.cell(4), 1);
    c.call("parent", {1});
    EXPECT_EQ(c.cell(4), 0);
    c.call("parent", {(uint32_t)cpus});
    EXPECT_EQ(c.cell(4), 1);
    c.call("child", {(uint32_t)c.find("/nvram")});
    EXPECT_EQ(c.cell(4), 0);
    c.call("child", {1});
    EXPECT_EQ(c.cell(4), c.find("/chosen")); // nodes in name order, properties skipped

    // "/cpus/name" has 10 characters: 11 stored with its NUL; a 5-byte buffer takes 5 and the
    // answer is 6.
    int32_t name = c.find("/cpus/name");
    c.call("instance-to-path", {(uint32_t)name, (uint32_t)BUFFER, 64});
    EXPECT_EQ(c.cell(6), 11);
    EXPECT_EQ(c.g.get_string(BUFFER), "/cpus/name");
    c.g.write(BUFFER + 5, 1, 'Z');
    c.call("package-to-path", {(uint32_t)name, (uint32_t)BUFFER + 0x100, 5});
    EXPECT_EQ(c.cell(6), 6);
    EXPECT_EQ(c.bytes(BUFFER + 0x100, 5), (std::vector<uint8_t>{'/', 'c', 'p', 'u', 's'}));
    c.call("instance-to-path", {9999, (uint32_t)BUFFER, 64});
    EXPECT_EQ(c.cell(6), -1);
    c.call("instance-to-package", {(uint32_t)cpus});
    EXPECT_EQ(c.cell(4), cpus);
}

TEST(ClientInterface, GetPropEncodingsByKind)
{
    Client c;
    ASSERT_TRUE(c.g.ok());
    int32_t root = 1;
    c.call("getproplen", {(uint32_t)root, c.text("name")});
    EXPECT_EQ(c.cell(5), 12);
    c.call("getprop", {(uint32_t)root, c.text("name"), (uint32_t)BUFFER, 4});
    EXPECT_EQ(c.cell(7), 4);
    EXPECT_EQ(c.bytes(BUFFER, 4), (std::vector<uint8_t>{'d', 'e', 'v', 'i'}));
    c.call("getprop", {(uint32_t)root, c.text("#size-cells"), (uint32_t)BUFFER, 64});
    EXPECT_EQ(c.cell(7), 4);
    EXPECT_EQ(c.g.read(BUFFER, 4), 2u);
    c.call("getprop", {(uint32_t)root, c.text("nosuch"), (uint32_t)BUFFER, 64});
    EXPECT_EQ(c.cell(7), -1);

    // MEMORY_MAP per region and MEMORY_AVAILABLE_MAP from the live claim list, 8 bytes each.
    OF_DeviceTree *tree = c.g.m.machine->device_tree;
    OF_DeviceTreeNode *memory = of_find_device(tree, "/memory@0");
    ASSERT_NE(memory, nullptr);
    of_add_enum_property(memory, "all", MEMORY_MAP);
    uint64_t size = c.g.m.machine->total_memory;
    c.call("getprop", {(uint32_t)memory->handle, c.text("all"), (uint32_t)BUFFER, 64});
    EXPECT_EQ(c.cell(7), 16);
    EXPECT_EQ(c.g.read(BUFFER, 8), 0u);
    EXPECT_EQ(c.g.read(BUFFER + 8, 8), size);
    c.call("claim", {0, 0x100000, 0});
    EXPECT_EQ(c.cell(6), 0);
    c.call("claim", {0, 0x100000, 0});
    EXPECT_EQ(c.cell(6), -1);
    c.call("getprop", {(uint32_t)memory->handle, c.text("available"), (uint32_t)BUFFER, 64});
    EXPECT_EQ(c.cell(7), 16);
    EXPECT_EQ(c.g.read(BUFFER, 8), 0x100000u);
    EXPECT_EQ(c.g.read(BUFFER + 8, 8), size - 0x100000);
    c.call("release", {0, 0x100000});
    c.call("getproplen", {(uint32_t)memory->handle, c.text("available")});
    EXPECT_EQ(c.cell(5), 16);
    c.call("getprop", {(uint32_t)memory->handle, c.text("reg"), (uint32_t)BUFFER, 64});
    EXPECT_EQ(c.cell(7), 16);
    EXPECT_EQ(c.g.read(BUFFER + 8, 8), size);
}

TEST(ClientInterface, NextPropFlags)
{
    Client c;
    ASSERT_TRUE(c.g.ok());
    int32_t chosen = c.find("/chosen");
    c.call("nextprop", {(uint32_t)chosen, 0, (uint32_t)BUFFER});
    EXPECT_EQ(c.cell(6), 1);
    EXPECT_EQ(c.g.get_string(BUFFER), "bootargs");
    c.call("nextprop", {(uint32_t)chosen, c.text("bootargs"), (uint32_t)BUFFER});
    EXPECT_EQ(c.cell(6), 1);
    EXPECT_EQ(c.g.get_string(BUFFER), "bootpath");
    c.call("nextprop", {(uint32_t)chosen, c.text("stdout"), (uint32_t)BUFFER});
    EXPECT_EQ(c.cell(6), 0);
    EXPECT_EQ(c.g.get_string(BUFFER), "");
    c.call("nextprop", {(uint32_t)chosen, c.text("nosuch"), (uint32_t)BUFFER});
    EXPECT_EQ(c.cell(6), -1);
    c.g.write(BUFFER, 4, 0x41424300);
    c.call("nextprop", {9999, 0, (uint32_t)BUFFER});
    EXPECT_EQ(c.cell(6), -1);
    EXPECT_EQ(c.g.read(BUFFER, 4), 0x41424300u); // untouched
}

TEST(ClientInterface, UnknownServicesTestsAndMethods)
{
    Client c;
    ASSERT_TRUE(c.g.ok());
    // An unknown service answers -1 in GPR3 and in the block's first result cell, and writes
    // nothing past a block without result cells.
    EXPECT_EQ(c.call("interpret", {c.text("1 2 +")}, 1), -1);
    EXPECT_EQ(c.cell(4), -1);
    for (int cell = 3; cell < 9; cell++)
        c.g.write(BLOCK + 4 * cell, 4, 0x5A5A5A5A);
    EXPECT_EQ(c.call("quiesce", {}, 0), -1);
    for (int cell = 3; cell < 9; cell++)
        EXPECT_EQ(c.cell(cell), 0x5A5A5A5A) << cell;
    c.call("test", {c.text("claim")});
    EXPECT_EQ(c.cell(4), 0);
    c.call("test", {c.text("interpret")});
    EXPECT_EQ(c.cell(4), -1);
    c.call("test-method", {1, c.text("size")});
    EXPECT_EQ(c.cell(5), 0);
    c.call("test-method", {1, c.text("open")});
    EXPECT_EQ(c.cell(5), -1);
    c.call("canon", {c.text("/cpus/"), (uint32_t)BUFFER, 64});
    EXPECT_EQ(c.cell(6), 7);
    EXPECT_EQ(c.call("call-method", {c.text("instantiate-rtas"), 0, 0x20000}), 0);
    EXPECT_EQ(c.cell(6), 0);
    EXPECT_EQ(c.cell(7), 0x20000);
    EXPECT_EQ(c.g.read(0x20000, 4), 0x7C0007CAu);
    EXPECT_EQ(c.g.read(0x20004, 4), 0x4E800020u);
    // Any other method fails with catch-result -1 in the first result cell, after its arguments.
    EXPECT_EQ(c.call("call-method", {c.text("set-mode"), 1, 0x30000}, 2), 0);
    EXPECT_EQ(c.cell(6), -1);
    EXPECT_EQ(c.cell(7), (int32_t)0xEEEEEEEE);
    EXPECT_EQ(c.call("call-method", {c.text("frobnicate"), 1}, 1), 0);
    EXPECT_EQ(c.cell(5), -1);
}

TEST(ClientInterface, WriteSetPropAndStartCpu)
{
    Client c([](BuiltMachine &b) { b.set("processor/number_of_threads", "2"); });
    ASSERT_TRUE(c.g.ok());
    c.g.put(0x7000, "ok\0!", 4);
    c.call("write", {0, 0x7000, 4});
    EXPECT_EQ(c.cell(6), 4);

    // setprop answers the length it stored, or -1 for a write it refuses whole: no node of the
    // handle, a name that is empty, holds "/" or passes the path's length, a value longer than a
    // property holds. A refused write leaves the node as it was.
    c.g.put(0x7100, "\x01\x02", 2);
    int32_t options = c.find("/options");
    c.call("setprop", {(uint32_t)options, c.text("extra"), 0x7100, 2});
    EXPECT_EQ(c.cell(7), 2);
    c.call("getproplen", {(uint32_t)options, c.text("extra")});
    EXPECT_EQ(c.cell(5), 2);
    OF_DeviceTree *tree = c.g.m.machine->device_tree;
    const int32_t entries = tree->count;
    const std::string long_name(96, 'n');
    struct Refused {
        uint32_t node;
        const char *name;
        uint32_t length;
    } refused[] = {{(uint32_t)options, "a/b", 2},
                   {1, "../../x", 2},
                   {1, "", 2},
                   {1, "/", 2},
                   {(uint32_t)options, long_name.c_str(), 2},
                   {0x7777, "x", 2},
                   {(uint32_t)options, "extra", 40000},
                   {(uint32_t)(options + 1), "x", 2}}; // a property's handle
    for (const Refused &r : refused) {
        c.call("setprop", {r.node, c.text(r.name), 0x7100, r.length});
        EXPECT_EQ(c.cell(7), -1) << r.name;
    }
    EXPECT_EQ(tree->count, entries);
    c.call("getproplen", {(uint32_t)options, c.text("extra")});
    EXPECT_EQ(c.cell(5), 2);
    EXPECT_EQ(stop_simulation, 0u);

    OF_DeviceTreeNode *cpu = of_find_device(tree, "/cpus/PowerPC@0");
    ASSERT_NE(cpu, nullptr);
    ThreadState *second = &c.g.core->threads[1];
    of_add_int_property(cpu, "reg", 1);
    EXPECT_EQ(c.call("start-cpu", {(uint32_t)cpu->handle, 0x3003, 0x99}), 0);
    EXPECT_EQ(second->PC.value, 0x3000u);
    EXPECT_EQ(second->GPR[3].value, 0x99u);

    // A node that names no thread of the machine: -1 in GPR3, and the machine runs on.
    of_add_int_property(cpu, "reg", 2);
    of_add_string_property(of_find_device(tree, "/openprom"), "reg", "text");
    for (uint32_t node : {(uint32_t)cpu->handle, 1u, 0x7777u, (uint32_t)c.find("/openprom")})
        EXPECT_EQ(c.call("start-cpu", {node, 0x3000, 0}, 0), -1) << node;
    EXPECT_EQ(stop_simulation, 0u);

    // RTAS where its two words cannot be written: catch-result -1, nothing else.
    EXPECT_EQ(c.call("call-method", {c.text("instantiate-rtas"), 0, 0xFFFFFFFE}, 2), 0);
    EXPECT_EQ(c.cell(6), -1);
    EXPECT_EQ(c.cell(7), (int32_t)0xEEEEEEEE);
    EXPECT_EQ(stop_simulation, 0u);
}

// ---- construction ----

std::vector<std::string> nodes_under(OF_DeviceTree *tree, const char *path)
{
    std::vector<std::string> names;
    OF_DeviceTreeNode *node = of_find_device(tree, path);
    for (OF_DeviceTreeNode *c = of_first_child(node); c; c = of_next_sibling(c))
        names.push_back(c->full_name);
    return names;
}

OF_DeviceTree *built_tree(GuestCall &g)
{
    OF_DeviceTree *tree = OF_Machine_Tree(g.m.machine);
    OF_BuildDeviceTree(tree, g.m.machine);
    return tree;
}

TEST(TreeBuild, OneThreadMachine)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    OF_DeviceTree *tree = built_tree(g);
    OF_DeviceTreeNode *cpus = of_find_device(tree, "/cpus");
    EXPECT_EQ(of_find_property(cpus, "smp-enabled"), nullptr);
    OF_DeviceTreeNode *cpu = of_find_device(tree, "/cpus/PowerPC@0");
    ASSERT_NE(cpu, nullptr);
    OF_DeviceTreeNode *gservers = of_find_property(cpu, "qzb,ppc-interrupt-gserver#s");
    ASSERT_NE(gservers, nullptr);
    ASSERT_EQ(gservers->count, 2);
    EXPECT_EQ(((uint32_t *)gservers->elements)[1], 255u);
    EXPECT_NE(of_find_device(tree, "/rtas"), nullptr);
    EXPECT_EQ(tree->cpu_handles[0], cpu->handle);
    EXPECT_EQ(of_find_property(of_find_device(tree, "/chosen"), "cpu")->scalar, (uint64_t)cpu->handle);
}

// /rtas names every function RTAS performs by its token: the fixed list first (in creation order),
// then the others, among them the console's terminal functions and power-off. Functions RTAS
// answers only as unsupported, with an error or with a failure are not offered.
TEST(TreeBuild, RtasListsTheFunctionsItServes)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    OF_DeviceTree *tree = built_tree(g);
    OF_DeviceTreeNode *rtas = of_find_device(tree, "/rtas");
    ASSERT_NE(rtas, nullptr);
    const int32_t fixed_end = of_find_property(rtas, "qzb,display-line-length")->handle;
    EXPECT_EQ(of_find_property(rtas, "restart-rtas")->handle,
              of_find_property(rtas, "rtas-size")->handle + 1);
    for (const char *name : {"put-term-char", "get-term-char", "power-off", "last-error", "qzb,os-term"}) {
        OF_DeviceTreeNode *token = of_find_property(rtas, name);
        ASSERT_NE(token, nullptr) << name;
        EXPECT_EQ((int32_t)token->scalar, RTAS_func_name2id(name)) << name;
        EXPECT_GT(token->handle, fixed_end) << name;
    }
    for (const char *name :
         {"rtas-get-flashside", "get-power-level", "update-flash", "qzb,get-system-parameter", "hibernate"})
        EXPECT_EQ(of_find_property(rtas, name), nullptr) << name;
    // The size of an error log a kernel reads (a missing one it takes as -1), and the promise that
    // os-term returns, without which a kernel does not call it.
    EXPECT_EQ(of_find_property(rtas, "rtas-error-log-max")->scalar, 2048u);
    EXPECT_NE(of_find_property(rtas, "qzb,extended-os-term"), nullptr);
    // Each listed token names its own function; the rate, version, line length, log size and the
    // promise are values.
    int listed = 0;
    for (OF_DeviceTreeNode *p = of_first_property(rtas); p; p = of_next_property(p)) {
        std::string name = p->prop_name;
        if (name == "name" || name == "rtas-size" || name == "rtas-event-scan-rate" ||
            name == "rtas-version" || name == "qzb,display-line-length" || name == "rtas-error-log-max" ||
            name == "qzb,extended-os-term")
            continue;
        const char *function = RTAS_func_id2name((int32_t)p->scalar);
        EXPECT_STREQ(function ? function : "", name.c_str());
        listed++;
    }
    EXPECT_EQ(listed, 25 + 12);
}

// /chosen's rng-seed: the same bytes from the same "rng_seed", other bytes from another, and from
// the host's random numbers when asked.
TEST(TreeBuild, ChosenRngSeed)
{
    auto seed_of = [](const char *seed, bool host) {
        GuestCall g([&](BuiltMachine &b) {
            if (seed) b.set("rng_seed", seed);
            if (host) b.set("rng_seed_from_host", "on");
        });
        OF_DeviceTree *tree = built_tree(g);
        OF_DeviceTreeNode *property = of_find_property(of_find_device(tree, "/chosen"), "rng-seed");
        std::vector<uint8_t> bytes;
        if (property && property->kind == BYTE_ARRAY)
            bytes.assign((uint8_t *)property->elements, (uint8_t *)property->elements + property->count);
        return bytes;
    };
    std::vector<uint8_t> first = seed_of(nullptr, false);
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(seed_of("0", false), first);
    EXPECT_NE(seed_of("1", false), first);
    EXPECT_NE(seed_of(nullptr, true), seed_of(nullptr, true));
    EXPECT_NE(std::count(first.begin(), first.end(), 0), 64);
}

TEST(TreeBuild, TwentyThreadsFiveGigahertzAndNoRtas)
{
    GuestCall g([](BuiltMachine &b) {
        b.set("cpus", "5");
        b.set("processor/number_of_threads", "4");
        b.set("processor/cpu_frequency", "5G");
        b.set("enable_rtas_support", "FALSE");
    });
    ASSERT_TRUE(g.ok());
    OF_DeviceTree *tree = built_tree(g);
    EXPECT_EQ(nodes_under(tree, "/cpus"),
              (std::vector<std::string>{"/cpus/PowerPC@00", "/cpus/PowerPC@04", "/cpus/PowerPC@08",
                                        "/cpus/PowerPC@0c", "/cpus/PowerPC@10"}));
    OF_DeviceTreeNode *cpu = of_find_device(tree, "/cpus/PowerPC@10");
    EXPECT_EQ(of_find_property(cpu, "reg")->scalar, 16u);
    EXPECT_EQ(of_find_property(cpu, "clock-frequency")->scalar, 5000u);
    EXPECT_NE(of_find_property(of_find_device(tree, "/cpus"), "smp-enabled"), nullptr);
    EXPECT_EQ(of_find_device(tree, "/rtas"), nullptr);
    OF_DeviceTreeNode *ranges =
        of_find_property(of_find_device(tree, "/interrupt-controller"), "qzb,interrupt-server-ranges");
    EXPECT_EQ(((uint32_t *)ranges->elements)[1], 20u);
}

TEST(TreeBuild, MemoryNodesPerRegionAndChip)
{
    GuestCall g([](BuiltMachine &b) {
        b.set("number_of_MCMs", "2");
        b.set("cpus", "2");
        b.set("memory_regions", "2");
        b.set("memory_region_id_shift", "32");
        b.set("memory_size", "32M");
    });
    ASSERT_TRUE(g.ok());
    OF_DeviceTree *tree = built_tree(g);
    EXPECT_EQ(nodes_under(tree, "/").size(), 13u); // four memory nodes beside the nine others
    for (const char *path : {"/memory@0", "/memory@1000000", "/memory@100000000", "/memory@101000000"}) {
        OF_DeviceTreeNode *memory = of_find_device(tree, path);
        ASSERT_NE(memory, nullptr) << path;
        OF_DeviceTreeNode *reg = of_find_property(memory, "reg");
        EXPECT_EQ(((uint64_t *)reg->elements)[1], 0x1000000u) << path;
    }
    int regions = 0;
    for (of_unclaimed_region *r = of_region_list(g.m.machine); r; r = r->next, regions++)
        EXPECT_EQ(r->size, 0x2000000u);
    EXPECT_EQ(regions, 2);
}

TEST(TreeBuild, TheStdoutHandleIsKeptForLaterMachines)
{
    int32_t first = 0;
    OF_stdout_ihandle = -1; // as at the start of the program
    {
        GuestCall g;
        ASSERT_TRUE(g.ok());
        OF_DeviceTree *tree = built_tree(g);
        OF_DeviceTreeNode *stdout_property = of_find_property(of_find_device(tree, "/chosen"), "stdout");
        first = (int32_t)stdout_property->scalar;
        EXPECT_EQ(stdout_property->handle, first); // the first build names the property itself
        EXPECT_EQ(OF_stdout_ihandle, first);
        Set_stdout_handle(12345); // fixed already: no change
        EXPECT_EQ(OF_stdout_ihandle, first);
    }
    GuestCall g([](BuiltMachine &b) { b.set("processor/number_of_threads", "2"); });
    ASSERT_TRUE(g.ok());
    OF_DeviceTree *tree = built_tree(g);
    EXPECT_EQ((int32_t)of_find_property(of_find_device(tree, "/chosen"), "stdout")->scalar, first);
}

} // namespace
