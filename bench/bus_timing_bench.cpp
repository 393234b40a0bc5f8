// Costs of the bus's per-transaction decisions: combining the snoop responses of one bus (local
// and global with the retry rules) and assigning a sub-bus for one data transfer on a ring.
#include <benchmark/benchmark.h>

#include <vector>

#include "fabric/bus_combine.h"
#include "fabric/bus_data.h"
#include "fabric/bus_requests.h"

namespace
{

// Times the bus's decision functions on hand-built state, with no event kernel running. The
// combine loop changes one snoop slot, then passes a fresh record through the local step and then
// the global one. The ring loop asks for grants on one net while its clock moves on 4 per request.
void BM_CombineOneBus(benchmark::State &state)
{
    uint8_t attrib[34] = {};
    for (uint32_t r : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 31u, 32u, 33u})
        attrib[r] = RESP_ATTR_NOT_SOURCE;
    BusRespVocab vocab{attrib, 34, 12, 13};
    std::vector<uint32_t> slots(24, RESP_NULL);
    slots[3] = 20;
    slots[17] = RESP_LPC_ACK;
    BusCombineState combine_state{0, 0, 16, nullptr};
    int16_t number = 0;
    uint32_t breq = 0;
    for (auto _ : state) {
        // One request in eight meets a retry. Since 7 and 8 share no factor, 56 iterations pair
        // that retry with each value of breq % 7 passed below.
        slots[5] = (breq & 7) == 0 ? RESP_RTY_OTHER : RESP_L2ACK;
        BusCombineRecord record{slots.data(), (uint32_t)slots.size(), 0, -1, 0};
        Bus_combine_local(&record, false, &vocab, &combine_state);
        BusGlobalResult r = Bus_combine_global(&record, &number, 1, 0, (uint16_t)(breq++ % 7), false, &vocab);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CombineOneBus);

void BM_UniRingSubBus(benchmark::State &state)
{
    BusConfig config;
    Bus_config_defaults(&config);
    config.type = BUS_TYPE_UNI_RING;
    config.sub_buses = 4;
    config.reverse_sub_buses = 2;
    Bus_config_derive(&config, 128, 2);
    const uint32_t positions = 16;
    std::vector<std::vector<SimCycle>> segs(4, std::vector<SimCycle>(positions));
    std::vector<BusSub> subs(4);
    for (uint32_t s = 0; s < 4; s++) {
        subs[s] = BusSub{};
        subs[s].seg = segs[s].data();
    }
    BusDataNet net{&config, subs.data(), 4, positions, 2};
    SimCycle now = 0;
    uint32_t i = 0;
    for (auto _ : state) {
        now += 4;
        // Source and destination never coincide: they differ by 6i + 3, which is odd, on a ring of
        // 16. For i = 1 the transfer runs from 1 to 10.
        BusSubGrant g =
            Bus_arbitrate_subbus(&net, i % positions, (i * 7 + 3) % positions, i, false, now, now, 16);
        i++;
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_UniRingSubBus);

} // namespace
