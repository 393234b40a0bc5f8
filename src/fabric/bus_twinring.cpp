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

// Builds the twin-ring layout from four configuration strings and then routes data transfers over
// it. The layout pass gives agents and latches positions along the ring, names the sub-buses and
// common segments, and attaches to each agent the segments that leave it. Routing follows those
// segments from sender to receiver, picks the parallel route that is free earliest and books it by
// advancing busy-until ticks. Those ticks are the state shared between calls, so each grant
// affects the ones after it.
constexpr size_t MAX_GROUPS = 20;
constexpr size_t MAX_GROUP_CHARS = 99;
constexpr long MAX_LATCHES = 50;
constexpr size_t MAX_NAME = 31;

// Keeps empty pieces, so "a,,b" gives three parts and an empty text gives one empty part. Callers
// rely on this to detect missing names.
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
    // Indexed by agent kind, so the order must match the kind ids. A kind outside the table counts
    // as zero agents, which makes any number of that kind illegal.
    const uint32_t counts[8] = {c->cores, c->l3cs, c->l4cs, c->ious, c->mcs, c->nmps, c->sports, c->mips};
    return kind < 8 ? counts[kind] : 0;
}

// Reads groups separated by '|', each a comma list of kind-number tokens. Positions keep counting
// across groups, and latches take positions too: agent, latch, agent gives positions 0, 1 and 2.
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
            // Both sides of the first dash must be non-empty, so the strtol below always has some
            // text to read.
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
            // Any character left after the digits makes the number illegal, as in "3x".
            if (*end || n < 0)
                sim_panic("Agent num %s in agent %s in bus twinring_topology_string %s is illegal", number.c_str(),
                          token.c_str(), text);
            // Latches are handled before the configured-count check because they are not agents:
            // they have their own limit and only take up a position.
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
            // The number of latches listed before this agent, so agents with no latch between them
            // share a group.
            a->latch_group = (uint32_t)latches.size();
            std::snprintf(a->topo_name, sizeof a->topo_name, "%s", token.c_str());
            placed[a->number] = 1;
        }
    }
    // Routing compares the positions of agents, so an agent left out of the string is an error and
    // does not silently keep an unset position.
    for (uint32_t i = 0; i < bus->agents; i++)
        if (!placed[i]) {
            const BusAgent &a = bus->agent_array[i];
            // Turns the array slot back into the number within its kind, the form used in the
            // configuration string.
            uint32_t index = (uint32_t)(&a - bus->agents_of_kind[a.kind]);
            sim_panic("Did not specify %s-%d in bus twinring_topology_string %s", ID2Name(busAgentName, a.kind),
                      (int)index, text);
        }
    // Orders by latch number, not by position. If latch 5 is listed first and latch 2 later, latch
    // 2's position becomes entry 0. Numbers may have gaps, since entries are simply packed.
    std::sort(latches.begin(), latches.end());
    bus->num_latches = (uint32_t)latches.size();
    // The extra element keeps the allocation non-empty when there are no latches.
    bus->latches = QUARN_ZALLOC(latches.size() + 1, uint16_t);
    for (size_t i = 0; i < latches.size(); i++)
        bus->latches[i] = (uint16_t)latches[i].second;
    // Counts latches as well as agents.
    bus->positions = position;
}

void read_sub_bus_names(BusModel *bus)
{
    const char *text = bus->config->twinring_sub_bus_names;
    std::vector<std::string> names = split(text, ',');
    // The test for an empty string is needed because split returns one empty name for it, which
    // would match a bus with a single sub-bus.
    if (!*text || names.size() != bus->num_subs)
        sim_panic("Number of sub buses in bus twinring_sub_bus_names_string does not match pbus->num_subs");
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i].empty() || names[i].size() > MAX_NAME)
            sim_panic("bus twinring_sub_bus_names_string = %s cannot be parsed", text);
        // Names are checked even when the bus has no sub-bus array; they are stored only when it
        // does.
        if (bus->subs) {
            std::snprintf(bus->subs[i].name, sizeof bus->subs[i].name, "%s", names[i].c_str());
            bus->subs[i].index = (uint32_t)i;
        }
    }
}

void read_common_segments(BusModel *bus)
{
    const char *text = bus->config->twinring_common_segments;
    // Common segments are optional, so an empty string leaves the bus without them.
    if (!*text) return;
    std::vector<std::string> names = split(text, ',');
    bus->num_common_segs = (uint32_t)names.size();
    bus->common_segs = QUARN_ZALLOC(names.size(), BusCommonSeg);
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i].empty() || names[i].size() > MAX_NAME)
            sim_panic("common segment name %s in bus twinring_common_segment_string = %s cannot be parsed",
                      names[i].c_str(), text);
        std::snprintf(bus->common_segs[i].name, sizeof bus->common_segs[i].name, "%s", names[i].c_str());
    }
}

// An agent named kind-number: its agent, or a message naming what is wrong. `which` is "src" or
// "dest"; the number must lie below the configured count of its kind.
BusAgent *segment_agent(BusModel *bus, const std::string &name, bool src, const char *text)
{
    size_t dash = name.find('-');
    if (name.empty() || name.size() > MAX_NAME || dash == std::string::npos || dash == 0 || dash + 1 >= name.size())
        sim_panic(src ? "segment src name %s in bus twinring_segment_string = %s cannot be parsed"
                      : "segment dest name %s in bus twinring_segment_string = %s cannot be parsed",
                  name.c_str(), text);
    std::string kind_name = name.substr(0, dash);
    int32_t kind = Name2ID(busAgentName, kind_name.c_str());
    // Rejects unknown names and kinds beyond the last real agent kind before the value is used as
    // an index into agents_of_kind.
    if (kind < 0 || kind > (int32_t)BUS_AGENT_MIP)
        sim_panic(src ? "segment src type %s in bus twinring_segment_string = %s unrecognized"
                      : "segment dest type %s in bus twinring_segment_string = %s unrecognized",
                  kind_name.c_str(), text);
    char *end = nullptr;
    long n = std::strtol(name.c_str() + dash + 1, &end, 10);
    if (*end)
        sim_panic(src ? "segment src name %s in bus twinring_segment_string = %s cannot be parsed"
                      : "segment dest name %s in bus twinring_segment_string = %s cannot be parsed",
                  name.c_str(), text);
    if (n < 0 || n >= (long)configured(bus->config, (uint32_t)kind))
        sim_panic(src ? "segment src num %d in segment src name %s in bus twinring_segment_string = %s unrecognized"
                      : "segment agent num %d in segment agent name %s in bus twinring_segment_string = %s "
                        "unrecognized",
                  (int)n, name.c_str(), text);
    return bus->agents_of_kind[kind] + n;
}

// Each group reads source:list, and each list entry ring.direction>destination. Segments are first
// collected per source agent, because one source may appear in several groups, then copied into
// one array per agent. Ring names are matched against the sub-buses and common segments, so both
// must have been read already.
void read_segments(BusModel *bus)
{
    const char *text = bus->config->twinring_segments;
    if (!*text) return;
    std::vector<std::vector<BusSeg>> per_agent(bus->agents);
    uint32_t counted = 0;
    for (const std::string &group : split(text, '|')) {
        std::vector<std::string> halves = split(group, ':');
        if (halves.size() != 2)
            sim_panic("Error parsing segment group %s in bus twinring_segment_string = %s (should have 2 strings "
                      "separated by : character",
                      group.c_str(), text);
        BusAgent *src = segment_agent(bus, halves[0], true, text);
        if (halves[1].empty())
            sim_panic("Segment group %s in bus twinring_segment_string = %s cannot be parsed", group.c_str(), text);
        for (const std::string &token : split(halves[1], ',')) {
            if (token.empty())
                sim_panic("Segment name group %s in bus twinring_segment_string = %s cannot be parsed",
                          halves[1].c_str(), text);
            size_t arrow = token.find('>');
            size_t dot = token.find('.');
            if (token.size() > MAX_NAME || arrow == std::string::npos || dot == std::string::npos || dot > arrow)
                sim_panic("segment name %s in bus twinring_segment_string = %s cannot be parsed", token.c_str(),
                          text);
            // For "R0.E>X-1" the dot is at 2 and the arrow at 4, giving ring "R0", direction "E"
            // and destination "X-1".
            std::string ring = token.substr(0, dot), dir = token.substr(dot + 1, arrow - dot - 1);
            BusSeg seg{};
            std::snprintf(seg.name, sizeof seg.name, "%s", token.c_str());
            seg.owner = nullptr;
            // Sub-buses are searched first, so a name shared with a common segment resolves to the
            // sub-bus.
            for (uint32_t i = 0; bus->subs && i < bus->num_subs && !seg.owner; i++)
                if (ring == bus->subs[i].name) seg.owner = &bus->subs[i];
            for (uint32_t i = 0; i < bus->num_common_segs && !seg.owner; i++)
                if (ring == bus->common_segs[i].name) {
                    seg.owner = &bus->common_segs[i];
                    seg.common = 1;
                }
            if (!seg.owner)
                sim_panic("common segment or sub bus name %s in bus twinring_segment_string = %s unrecognized",
                          ring.c_str(), text);
            // The index is the stored direction: E is 0, W is 1 and V is 2, with 3 meaning no
            // match. Routing compares it with a backward flag of 0 or 1, so a V segment is taken
            // only when it leads straight to the receiver.
            static const char *const DIRECTIONS[] = {"E", "W", "V"};
            seg.direction = 3;
            for (uint32_t d = 0; d < 3; d++)
                if (dir == DIRECTIONS[d]) seg.direction = d;
            if (seg.direction == 3)
                sim_panic("Unrecognized bus direction %s in bus name %s in bus twinring_segment_string %s",
                          dir.c_str(), token.c_str(), text);
            BusAgent *dst = segment_agent(bus, token.substr(arrow + 1), false, text);
            seg.src = src->number;
            seg.dst = dst->number;
            per_agent[src->number].push_back(seg);
            counted++;
        }
    }
    uint32_t attached = 0;
    for (uint32_t a = 0; a < bus->agents; a++) {
        BusAgent *agent = &bus->agent_array[a];
        agent->segs = (uint32_t)per_agent[a].size();
        if (!agent->segs) continue;
        agent->seg = QUARN_ZALLOC(agent->segs, BusSeg);
        // The arrays are in place from here on, which lets bus->segs below hold pointers into
        // them.
        std::copy(per_agent[a].begin(), per_agent[a].end(), agent->seg);
        attached += agent->segs;
    }
    if (counted != attached)
        sim_panic("total # of segs counted from parsing bus twinring_segment_string = %s = %d, different from "
                  "number of segs attached to agents = %d",
                  text, (int)counted, (int)attached);
    bus->total_segs = attached;
    bus->segs = QUARN_ZALLOC(attached + 1, BusSeg *);
    uint32_t k = 0;
    for (uint32_t a = 0; a < bus->agents; a++)
        for (uint32_t i = 0; i < bus->agent_array[a].segs; i++) {
            // Numbers run through agents in array order, then through each agent's segments in the
            // order they were written, so bus->segs[number] is the segment itself.
            bus->agent_array[a].seg[i].number = (uint16_t)k;
            bus->segs[k++] = &bus->agent_array[a].seg[i];
        }
}

// The busy-until tick a segment is judged by: its sub-bus's entry at the source position, or the
// common segment's own.
SimCycle &segment_busy(BusModel *bus, const BusSeg *seg)
{
    // The common flag decides which type the owner pointer is cast to, so the two must be set
    // together. Returning a reference lets routing both read the tick and book the segment.
    if (seg->common) return static_cast<BusCommonSeg *>(seg->owner)->busy_until;
    return static_cast<BusSub *>(seg->owner)->seg[bus->agent_array[seg->src].position];
}

const char *topo_name(const BusAgent &a)
{
    // Falls back to the agent's own name when the topology gave it none.
    return a.topo_name[0] ? a.topo_name : a.name;
}

} // namespace

// The order matters: segments refer to sub-buses and common segments by name, so read_segments
// comes last.
void Bus_twinring_layout(BusModel *bus)
{
    read_topology(bus);
    read_sub_bus_names(bus);
    read_common_segments(bus);
    read_segments(bus);
}

uint32_t Bus_twinring_latches_between(const BusModel *bus, uint32_t a, uint32_t b)
{
    uint32_t lo = a < b ? a : b, hi = a < b ? b : a, n = 0;
    // The lower end is included and the upper is not: with latches at 1 and 4, going between 0 and
    // 4 counts one. Swapping the ends gives the same result, and equal positions give zero.
    for (uint32_t i = 0; i < bus->num_latches; i++)
        if (bus->latches[i] >= lo && bus->latches[i] < hi) n++;
    return n;
}

// Works in three passes: walk from sender to receiver collecting the candidate segments of each
// step, compare the parallel routes by their earliest possible start, then book the winner. Only
// the last pass changes the busy ticks.
BusSubGrant Bus_twinring_route(BusModel *bus, uint32_t sender, uint32_t receiver, SimCycle now, SimCycle start,
                               SimCycle duration)
{
    const BusConfig *c = bus->config;
    const BusAgent *agents = bus->agent_array;
    const BusAgent &to = agents[receiver];
    const uint32_t ps = agents[sender].position, pr = to.position;
    // Matches the stored segment directions, so 1 selects W segments.
    const uint32_t backward = ps >= pr ? 1 : 0;
    std::vector<std::vector<const BusSeg *>> steps;
    uint32_t at = sender;
    while (at != receiver) {
        // A route longer than the number of segments goes round in circles.
        if (steps.size() > bus->total_segs)
            sim_panic("Couldn't find any candidate bus segments at agent %s to get to %s.", topo_name(agents[at]),
                      topo_name(to));
        const BusAgent &here = agents[at];
        std::vector<const BusSeg *> direct, sub, common;
        for (uint32_t i = 0; i < here.segs; i++) {
            const BusSeg *s = &here.seg[i];
            // A segment that ends at the receiver is taken whatever its direction or the parity of
            // positions.
            if (s->dst == receiver) {
                direct.push_back(s);
                continue;
            }
            // An intermediate stop must lie in the direction of travel and share the receiver's
            // position parity: for a receiver at 7, stops at 3 or 5 qualify and 4 does not.
            // Latches shift this parity because they use up positions.
            if (s->direction != backward || (agents[s->dst].position & 1) != (pr & 1)) continue;
            (s->common ? common : sub).push_back(s);
        }
        std::vector<const BusSeg *> *chosen = &direct;
        const char *what = "Found candidate direct segs with different dsts (%s and %s).  That shouldn't happen.";
        // Direct segments win over sub-bus segments, and a common segment is used only when
        // neither exists.
        if (direct.empty()) {
            chosen = &sub;
            what = "Found candidate sub-bus segs with different dsts (%s and %s).  That shouldn't happen.";
        }
        if (direct.empty() && sub.empty()) {
            if (common.size() > 1) sim_panic("Found > 1 candidate common bus seg.  That shouldn't happen.");
            chosen = &common;
        }
        if (chosen->empty())
            sim_panic("Couldn't find any candidate bus segments at agent %s to get to %s.", topo_name(here),
                      topo_name(to));
        // The walk continues from a single agent, so all candidates of a step must end at the same
        // one.
        for (const BusSeg *s : *chosen)
            if (s->dst != (*chosen)[0]->dst) sim_panic(what, (*chosen)[0]->name, s->name);
        steps.push_back(*chosen);
        at = (*chosen)[0]->dst;
    }
    // The widest step sets the number of parallel routes. A step with one candidate is shared by
    // all of them; any other step must offer exactly that many. Sizes 1, 2, 2 give two routes,
    // while 1, 2, 3 is an error.
    size_t routes = 0;
    for (const auto &step : steps)
        routes = step.size() > routes ? step.size() : routes;
    for (size_t k = 0; k < steps.size(); k++)
        if (steps[k].size() != 1 && steps[k].size() != routes)
            sim_panic("Wrong number of candidate bus segments %d for step %d", (int)steps[k].size(), (int)k);
    auto crossed = [&](const BusSeg *s) {
        return (SimCycle)Bus_twinring_latches_between(bus, agents[s->src].position, agents[s->dst].position);
    };
    size_t best = 0;
    SimCycle best_free = 0;
    for (size_t j = 0; j < routes; j++) {
        // Here l is the earliest start at which every segment so far is free when the data reaches
        // it, and offset is the latch delay up to that point. With now 100, 2 stage cycles, one
        // latch crossed and a segment busy until 110, offset is 2 and l becomes 108.
        SimCycle l = now, offset = 0;
        for (const auto &step : steps) {
            // Route j takes the j-th candidate of every wide step, so the order in which segments
            // are written in the configuration decides which ones belong together.
            const BusSeg *s = step.size() == 1 ? step[0] : step[j];
            offset += c->stage_cycles * crossed(s);
            SimCycle busy = segment_busy(bus, s);
            if (l + offset < busy) l = busy - offset;
        }
        // The strict comparison keeps the lowest-numbered route on a tie.
        if (j == 0 || l < best_free) {
            best = j;
            best_free = l;
        }
    }
    // The grant never starts before the requested start, even when the route is free earlier.
    BusSubGrant g{start > best_free ? start : best_free, 0, 0, -1, 0};
    SimCycle t = g.start + duration;
    for (const auto &step : steps) {
        const BusSeg *s = step.size() == 1 ? step[0] : step[best];
        // Each segment is held until the data has left it, and later ones are held longer by the
        // latches crossed. Starting at 108 for 10 ticks, the first is busy until 118; after one
        // latch at 2 stage cycles the next is busy until 120.
        segment_busy(bus, s) = t;
        // The first segment on a sub-bus names the grant's sub-bus; later ones leave it alone, and
        // common segments do not set it.
        if (!s->common && g.sub < 0) g.sub = (int32_t) static_cast<BusSub *>(s->owner)->index;
        t += c->stage_cycles * crossed(s);
    }
    g.direction = backward ? -1 : 1;
    g.last_data_end = t - c->stage_cycles;
    // This is the start plus all latch delays, when the first data arrives. Without critical word
    // first the next line moves it to one bus cycle before t: with t 120, duration 10 and a cycle
    // of 1, told goes from 110 to 119.
    g.told = t - duration;
    if (!c->critical_word_1st) g.told = g.told - bus->cycle + duration;
    return g;
}
