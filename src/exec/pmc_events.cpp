// The names of the performance-monitor events, ids 0 to 230 (every event of the built-in group
// tables). The counting model gives three events a source: 2 and 3 the processor's cycles, 15 the
// instructions completed. The others count nothing; their names say which address an overflow
// samples: the instruction's (4 to 30), the L1 data cache's last one (162 to 175) or the L2's
// (179 to 214).
#include "exec/pmc_events.h"

#include <array>
#include <utility>

namespace
{

constexpr int32_t PMC_EVENT_COUNT = 231;
constexpr size_t NAME_SIZE = 24;

using NameText = std::array<char, NAME_SIZE>;

constexpr NameText text_of(const char *name)
{
    NameText text{};
    for (size_t i = 0; name[i] && i + 1 < NAME_SIZE; i++)
        text[i] = name[i];
    return text;
}

// prefix followed by the event id in decimal.
constexpr NameText numbered(const char *prefix, int32_t id)
{
    NameText text = text_of(prefix);
    size_t n = 0;
    while (text[n])
        n++;
    char digits[4] = {};
    int count = 0;
    do {
        digits[count++] = (char)('0' + id % 10);
        id /= 10;
    } while (id && count < 4);
    while (count)
        text[n++] = digits[--count];
    return text;
}

constexpr NameText event_name(int32_t id)
{
    switch (id) {
    case 2:
        return text_of("CYCLES");
    case 3:
        return text_of("RUN_CYCLES");
    case 15:
        return text_of("INSTRUCTIONS_COMPLETED");
    default:
        break;
    }
    if (id >= 4 && id <= 30) return numbered("INSTR_EVENT_", id);
    if (id >= 162 && id <= 175) return numbered("L1D_EVENT_", id);
    if (id >= 179 && id <= 214) return numbered("L2_EVENT_", id);
    return numbered("EVENT_", id);
}

template <size_t... I> constexpr std::array<NameText, sizeof...(I)> make_names(std::index_sequence<I...>)
{
    return {event_name((int32_t)I)...};
}

constexpr auto event_names = make_names(std::make_index_sequence<PMC_EVENT_COUNT>{});

template <size_t... I>
constexpr std::array<IDNamePair, sizeof...(I) + 1> make_rows(std::index_sequence<I...>)
{
    return {IDNamePair{(int32_t)I, event_names[I].data()}..., IDNamePair{0, nullptr}};
}

constexpr auto event_rows = make_rows(std::make_index_sequence<PMC_EVENT_COUNT>{});

} // namespace

extern const IDNamePair *const pmcEventName = event_rows.data();
