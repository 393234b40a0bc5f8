// The host disassembler over whole translated pages: a page holding one word of every operation
// kind is translated in several settings (register fields, byte order, 32- and 64-bit mode, the
// parallel mode, tracing, profiling and mix counting on) and every byte of the translated code
// must belong to a decoded instruction. An emitter that produces a form the disassembler does not
// know fails here with the slot's kind and the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "trace/inst_profile.h"
#include "trace/trace_lib.h"
#include "translator/disassembler.h"
#include "translator/imix.h"
#include "translator/page_rig.h"

namespace
{

// Every decoded instruction must start where the previous one ended and carry a text.
struct Gaps {
    std::vector<std::string> found;
    const char *where = "";
    uint64_t next = 0;
};

void note(void *data, uint64_t address, const char *bytes, const char *text)
{
    auto *g = static_cast<Gaps *>(data);
    if (*text && address == g->next) {
        g->next = address + strlen(bytes) / 3;
        return;
    }
    const uint8_t *p = reinterpret_cast<const uint8_t *>(g->next);
    char line[160];
    snprintf(line, sizeof line, "%s: not decoded at %02x %02x %02x %02x %02x %02x", g->where, p[0], p[1],
             p[2], p[3], p[4], p[5]);
    g->found.push_back(line);
    g->next = address + strlen(bytes) / 3;
}

// Decodes [from, to) and notes what is not decoded.
void check(Gaps *g, const char *where, uint64_t from, uint64_t to)
{
    g->where = where;
    g->next = from;
    dis_x86_64_range(from, to, note, g);
    if (g->next != to) note(g, to, "", "");
}

struct Setting {
    const char *name;
    int rt, ra, rb;
    bool little_endian;
    bool mode64;
    bool pturbo;
    bool traced; // a trace library with every method, profiling and mix counting on
};

class HostListing : public PageRig, public ::testing::WithParamInterface<Setting>
{
};

// One word of every kind: the first table entry of the kind with the register fields put in.
std::vector<uint32_t> every_kind(const Setting &s)
{
    std::vector<uint32_t> sample(CRACK_KINDS, 0);
    for (uint32_t i = 0; i < CRACK_TABLE_ENTRIES; i++) {
        const uint32_t k = crack_table[i];
        if (k && !sample[k])
            sample[k] = (i / 2048) << 26 | (i % 2048) | (uint32_t)s.rt << 21 | (uint32_t)s.ra << 16 |
                        (uint32_t)s.rb << 11;
    }
    std::vector<uint32_t> words;
    for (uint32_t k = 1; k < CRACK_KINDS; k++)
        if (sample[k] && crack_table[crack_index(sample[k])] == k) words.push_back(sample[k]);
    return words;
}

TEST_P(HostListing, EveryByteOfATranslatedPageIsDecoded)
{
    const Setting &s = GetParam();
    t->MSR.value |= 0x2000 | 0x2000000 | 0x800000; // FP, VEC, VSX
    if (!s.mode64) t->MSR.value &= ~MSR_SF;
    if (s.pturbo) r.m.machine->mode = MODE_PTURBO;
    frame.little_endian = s.little_endian ? 1 : 0;
    int32_t library = -1;
    if (s.traced) {
        library = TRC_LOAD_LIB(TRC_PROBE_FULL, 0, nullptr);
        ASSERT_GE(library, 0);
        TRC_SET_ON();
        trc_prof_on();
        trc_imix_on();
        ASSERT_TRUE(trc_is_active(TRC_INS) && prof_is_on() && imix_is_on());
    }
    const std::vector<uint32_t> words = every_kind(s);
    ASSERT_GT(words.size(), 500u);
    ASSERT_LE(words.size(), (size_t)XFRAME_SLOTS);
    for (size_t i = 0; i < XFRAME_SLOTS; i++)
        word((int)i, i < words.size() ? words[i] : ppc::NOP);
    xframe *x = translation();
    ASSERT_NE(x, nullptr);

    // The code from each entry to the next in address order: a slot entered with steps pending
    // enters through a stub after the page's code.
    std::vector<std::pair<uint64_t, std::string>> starts{{xframe_code(x), "frame start"},
                                                         {x->entry[XFRAME_SLOTS], "frame end"}};
    for (int slot = 0; slot < XFRAME_SLOTS; slot++) {
        const uint32_t w = slot < (int)words.size() ? words[slot] : ppc::NOP;
        starts.emplace_back(x->entry[slot], std::string(crack_names[crack_table[crack_index(w)]]) + " " +
                                                std::to_string(slot));
    }
    std::stable_sort(starts.begin(), starts.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    Gaps gaps;
    for (size_t i = 0; i < starts.size(); i++)
        check(&gaps, starts[i].second.c_str(), starts[i].first,
              i + 1 < starts.size() ? starts[i + 1].first : x->code_sink.cursor);
    EXPECT_GT(x->code_sink.cursor - xframe_code(x), 20000u);
    for (size_t i = 0; i < gaps.found.size() && i < 20; i++)
        ADD_FAILURE() << s.name << ": " << gaps.found[i];
    EXPECT_EQ(gaps.found.size(), 0u) << s.name;

    if (s.traced) {
        TRC_SET_OFF();
        trc_prof_off();
        trc_imix_off();
        TRC_UNLOAD_LIB(library);
        EXPECT_FALSE(prof_is_on() || imix_is_on());
    }
}

class TracingSwitch : public PageRig
{
};

// Tracing on and tracing off each drop the translations made before (their code carries, or
// lacks, the inline records); an inner on or off of a nested pair drops nothing.
TEST_F(TracingSwitch, OnAndOffDropTheTranslations)
{
    word(0, ppc::NOP);
    ASSERT_NE(translation(), nullptr);
    const int32_t library = TRC_LOAD_LIB(TRC_PROBE_FULL, 0, nullptr);
    ASSERT_GE(library, 0);
    TRC_SET_ON();
    EXPECT_EQ(frame.xframe64, 0u) << "tracing on";
    ASSERT_NE(translation(), nullptr);
    TRC_SET_ON();
    TRC_SET_OFF();
    EXPECT_NE(frame.xframe64, 0u) << "the inner off";
    TRC_SET_OFF();
    EXPECT_EQ(frame.xframe64, 0u) << "tracing off";
    TRC_UNLOAD_LIB(library);
}

const Setting settings[] = {
    {"fields_3_4_5", 3, 4, 5, false, true, false, false},
    {"fields_zero", 0, 0, 0, false, true, false, false},
    {"fields_high", 31, 30, 29, false, true, false, false},
    {"little_endian", 12, 0, 9, true, true, false, false},
    {"mode32", 3, 4, 5, false, false, false, false},
    {"pturbo", 3, 4, 5, false, true, true, false},
    {"traced", 3, 4, 5, false, true, false, true},
    {"traced_le_mode32", 7, 1, 2, true, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Settings, HostListing, ::testing::ValuesIn(settings),
                         [](const ::testing::TestParamInfo<Setting> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
