// The twin-ring layout from its configuration strings.
#include "fabric/bus_twinring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fabric/bus.h"
#include "fabric/bus_data.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

constexpr size_t MAX_GROUPS = 20;
constexpr size_t MAX_GROUP_CHARS = 99;
constexpr long MAX_LATCHES = 50;
constexpr size_t MAX_NAME = 31;

std::vector<std::string> split(const std::string &text, char by)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(by, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return parts;
}

uint32_t configured(const BusConfig *c, uint32_t kind)
{
    const uint32_t counts[8] = {c->cores, c->l3cs, c->l4cs, c->ious, c->mcs, c->nmps, c->sports, c->mips};
    return kind < 8 ? counts[kind] : 0;
}

void read_topology(BusModel *bus)
{
    const BusConfig *c = bus->config;
    const char *text = c->twinring_topology;
    const std::string all(text);
    std::vector<std::string> groups = split(all, '|');
    if (all.empty() || groups.size() > MAX_GROUPS)
        sim_panic("bus twinring_topology_string = %s cannot be parsed", text);
    std::vector<std::pair<long, uint32_t>> latches; // latch number, position
    uint32_t position = 0;
    std::vector<uint8_t> placed(bus->agents, 0);
    for (const std::string &group : groups) {
        if (group.empty() || group.size() > MAX_GROUP_CHARS)
            sim_panic("Agent group %s in bus twinring_topology_string = %s cannot be parsed", group.c_str(), text);
        for (const std::string &token : split(group, ',')) {
            size_t dash = token.find('-');
            if (token.empty() || dash == std::string::npos || dash == 0 || dash + 1 >= token.size() ||
                token.size() > MAX_NAME)
                sim_panic("bus twinring_topology_string = %s cannot be parsed", text);
            std::string kind_name = token.substr(0, dash), number = token.substr(dash + 1);
            int32_t kind = Name2ID(busAgentName, kind_name.c_str());
            if (kind < 0)
                sim_panic("Did not recognize agent type %s in bus twinring_topology_string = %s", kind_name.c_str(),
                          text);
            if (kind == (int32_t)BUS_AGENT_UNKNOWN)
                sim_panic("Did not recognize bus agent %s in bus twinring_topology_string %s", token.c_str(), text);
            char *end = nullptr;
            long n = std::strtol(number.c_str(), &end, 10);
            if (*end || n < 0)
                sim_panic("Agent num %s in agent %s in bus twinring_topology_string %s is illegal", number.c_str(),
                          token.c_str(), text);
            if (kind == (int32_t)BUS_AGENT_LATCH) {
                if (n >= MAX_LATCHES) sim_panic("bus twinring_topology_string = %s cannot be parsed", text);
                for (auto &l : latches)
                    if (l.first == n)
                        sim_panic("Latch %s is specified more than once in bus twinring_topology_string %s",
                                  token.c_str(), text);
                latches.push_back({n, position++});
                continue;
            }
            if (kind > (int32_t)BUS_AGENT_MIP || (uint32_t)n >= configured(c, (uint32_t)kind))
                sim_panic("Agent num %s in agent %s in bus twinring_topology_string %s is illegal", number.c_str(),
                          token.c_str(), text);
            BusAgent *a = bus->agents_of_kind[kind] + n;
            a->position = position++;
            a->latch_group = (uint32_t)latches.size();
            std::snprintf(a->topo_name, sizeof a->topo_name, "%s", token.c_str());
            placed[a->number] = 1;
        }
    }
    for (uint32_t i = 0; i < bus->agents; i++)
        if (!placed[i]) {
            const BusAgent &a = bus->agent_array[i];
            uint32_t index = (uint32_t)(&a - bus->agents_of_kind[a.kind]);
            sim_panic("Did not specify %s-%d in bus twinring_topology_string %s", ID2Name(busAgentName, a.kind),
                      (int)index, text);
        }
    std::sort(latches.begin(), latches.end());
    bus->num_latches = (uint32_t)latches.size();
    bus->latches = QUARN_ZALLOC(latches.size() + 1, uint16_t);
    for (size_t i = 0; i < latches.size(); i++)
        bus->latches[i] = (uint16_t)latches[i].second;
    bus->positions = position;
}

void read_sub_bus_names(BusModel *bus)
{
    const char *text = bus->config->twinring_sub_bus_names;
    std::vector<std::string> names = split(text, ',');
    if (!*text || names.size() != bus->num_subs)
        sim_panic("Number of sub buses in bus twinring_sub_bus_names_string does not match pbus->num_subs");
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i].empty() || names[i].size() > MAX_NAME)
            sim_panic("bus twinring_sub_bus_names_string = %s cannot be parsed", text);
        if (bus->subs) {
            std::snprintf(bus->subs[i].name, sizeof bus->subs[i].name, "%s", names[i].c_str());
            bus->subs[i].index = (uint32_t)i;
        }
    }
}

} // namespace

void Bus_twinring_layout(BusModel *bus)
{
    read_topology(bus);
    read_sub_bus_names(bus);
}
