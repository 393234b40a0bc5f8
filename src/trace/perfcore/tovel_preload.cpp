// Tovel_Driver's cache preparation: the preload file, the per-request preload of the
// infinite-cache modes, the unloading of a line from every core, the preload streams of
// "Tovel_preload_desc" and the synthetic preload of "Tovel_preload_enable".
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <strings.h>

#include "trace/perfcore/tovel_driver.h"

namespace
{
struct StateWord {
    const char *word;
    uint32_t value;
};
// The value is cast unchanged to eL2_States or eL3_States, so this numbering has to agree with
// both enums. preload() relies on it as well: its literals 3 and 10 are "s" and "me" here.
const StateWord stateWords[12] = {{"i", 0},  {"ig", 1}, {"in", 2},  {"s", 3}, {"sl", 4},  {"t", 5},
                                  {"te", 6}, {"tn", 7}, {"ten", 8}, {"m", 9}, {"me", 10}, {"mu", 11}};

// The state of a word (compared with or without case), or -1.
int stateOf(const std::string &word, bool anyCase)
{
    // The preload file is matched exactly and the stream description without case, so "ME" gives
    // 10 in a description but -1 in a file.
    for (const StateWord &s : stateWords)
        if (anyCase ? strcasecmp(word.c_str(), s.word) == 0 : word == s.word) return (int)s.value;
    return -1;
}

// "0b..." binary, else base 0; left-over characters are reported and the value so far is used.
uint64_t preloadNumber(const std::string &word)
{
    // Base 0 lets the prefix choose: "0x80" is 128, "010" is 8 and "10" is ten. The length test
    // sends a bare "0b" to the other branch, which reads 0 and reports the left-over "b".
    char *end = nullptr;
    uint64_t v;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'b' || word[1] == 'B')) {
        // The prefix is skipped because only the digits may reach base 2: "0b101" gives 5, while
        // "0b12" gives 1 and is reported for the 2.
        v = strtoull(word.c_str() + 2, &end, 2);
        if (*end) printf("Malformed binary constant.");
    } else {
        v = strtoull(word.c_str(), &end, 0);
        if (*end) printf("Malformed decimal/hex/octal constant.");
    }
    return v;
}

// Indexed by the F_ constants below, so both lists must keep the same order.
const char *const missing[5] = {
    "Expected address next on the current preload line, but nothing left",
    "Expected type next on the current preload line, but nothing left",
    "Expected state next on the current preload line, but nothing left",
    "Expected lruorder next on the current preload line, but nothing left",
    "Expected core inclusive bits next on the current preload line, but nothing left",
};
// The order is that in which an entry's fields are read; readPreloadFile() adds 1 to a field to
// name the one after it.
enum { F_ADDRESS, F_TYPE, F_STATE, F_LRU, F_INCL };
} // namespace

// Words are taken with >>, so an entry may span lines despite the wording of the messages. Each
// entry is installed as soon as it is complete, and those before a failing one stay in the caches.
void Tovel_Driver::readPreloadFile(const std::string &name)
{
    *out << "reading preload file:" << name << "\n";
    out->flush();
    // The word "NULL" stands for no file and returns before any attempt to open one.
    if (name == "NULL") return;
    std::ifstream in(name);
    if (!in) {
        printf("preload file not found %s\n", name.c_str());
        fflush(stdout);
        return;
    }
    // A field that fails to read is reported: when the words ran out, as that field; when its
    // word was not a number, as the field after it (the entry's last field as itself).
    auto failed = [&](int field, int last) {
        // Tests for failure, not for end of file: a number that ends exactly at the end of the
        // file sets eof but was read, and is accepted.
        if (in) return false;
        // For example, a word "x" as lruorder is reported as the inclusive bits in an L2 entry,
        // but as lruorder in an L3 entry, where that field is the last.
        int named = in.eof() || field == last ? field : field + 1;
        mCB->fatalError(missing[named]);
        return true;
    };
    for (;;) {
        std::string word, type, stateWord;
        // Running out of words before an address is the normal end of the file, so nothing is
        // reported here.
        if (!(in >> word) || word.empty()) return;
        uint64_t addr = preloadNumber(word);
        in >> type;
        if (failed(F_TYPE, F_TYPE)) return;
        bool l2 = type == "L2";
        if (!l2 && type != "L3") {
            std::cerr << "bad type of " << type << "\n";
            continue;
        }
        // An L2 entry has one field more than an L3 entry, the inclusive bits, so the last field
        // depends on the type.
        int last = l2 ? F_INCL : F_LRU;
        in >> stateWord;
        if (failed(F_STATE, last)) return;
        int state = stateOf(stateWord, false);
        // An unknown state does not drop the entry: it is reported and the line goes on with state
        // 0, the value of "i".
        if (state < 0) {
            std::cerr << "bad state of " << stateWord << "\n";
            state = 0;
        }
        unsigned lru = 0, incl = 0;
        in >> lru;
        if (failed(F_LRU, last)) return;
        if (l2) {
            in >> incl;
            if (failed(F_INCL, last)) return;
            mCB->loadL2(mCB->mNode, mCB->mChip, mCB->mCore, addr, (eL2_States)state, incl, {}, 0);
        } else {
            mCB->loadL3(mCB->mNode, mCB->mChip, mCB->mCore, addr, (eL3_States)state, {}, 0);
        }
    }
}

// Serves one request in the first mode that is set, in the order infL2, infL3, infRemL3; with none
// set it does nothing. A line is loaded only after a probe for the same state has accepted it, and
// a refusal ends in a trace line, not an error.
void Tovel_Driver::preload(uint64_t addr, int priv)
{
    // Clears the top four address bits before the caches see the address.
    addr &= 0x0FFFFFFFFFFFFFFFull;
    uint32_t state = priv ? 10 : 3;
    unsigned node = mCB->mNode, chip = mCB->mChip, core = mCB->mCore;
    if (infL2) {
        // A refused line is first removed from the L2 and L3 of every core, then probed again. The
        // second probe decides, since the unloading itself may not have made the line acceptable.
        if (!mCB->probeL2(node, chip, core, addr, (eL2_States)state, 0)) unloadcache(addr, 1);
        if (mCB->probeL2(node, chip, core, addr, (eL2_States)state, 0))
            mCB->loadL2(node, chip, core, addr, (eL2_States)state, 0, {}, 0);
        else
            tracef(951, 1, "Tovel infL2 preload of 0x%016lX failed", (unsigned long)addr);
    } else if (infL3) {
        // Passing 0 for doL2 removes only L3 copies, so L2 copies of the line stay where they are.
        if (!mCB->probeL3(node, chip, core, addr, (eL3_States)state)) unloadcache(addr, 0);
        if (mCB->probeL3(node, chip, core, addr, (eL3_States)state))
            mCB->loadL3(node, chip, core, addr, (eL3_States)state, {}, 0);
        else
            tracef(964, 1, "Tovel infL3 preload of 0x%016lX failed", (unsigned long)addr);
    } else if (infRemL3) {
        // Keeps the modulus below from being zero when the configured count is not positive.
        int per = coresPerChip > 0 ? coresPerChip : 1;
        // Steps over this driver's own core so that the line lands in another core's L3. With one
        // core per chip there is no other, and the index stays 0.
        if (remL3Index == myid % per) remL3Index = (remL3Index + 1) % per;
        unsigned target = (unsigned)remL3Index;
        if (mCB->probeL3(node, chip, target, addr, (eL3_States)state))
            mCB->loadL3(node, chip, target, addr, (eL3_States)state, {}, 0);
        else
            tracef(975, 1, "Tovel infRemL3 preload of 0x%016lX failed", (unsigned long)addr);
        // The index moves on even after a refused probe, so the targets rotate: for myid 0 and
        // four cores per chip they are 1, 2, 3, then 1 again.
        remL3Index = (remL3Index + 1) % per;
    }
}

// Drops a line by installing it in the invalid state, core by core, wherever the probe for that
// state agrees. The L2 is touched only when doL2 is set, the L3 in both cases.
void Tovel_Driver::unloadcache(uint64_t addr, int doL2)
{
    tracef(905, 0, "Tovel_Driver::unloadcache(0x%016lX, doL2=%d)", (unsigned long)addr, doL2);
    int per = coresPerChip > 0 ? coresPerChip : 1;
    int chips = chipsPerNode > 0 ? chipsPerNode : 1;
    for (int i = 0; i < nCores; i++) {
        // Splits the running core number into its place: with 4 cores per chip and 4 chips per
        // node, core 21 is on the sixth chip, which is node 1, chip 1, core 1.
        unsigned chip = (unsigned)((i / per) % chips);
        unsigned node = (unsigned)((i / per) / chips);
        unsigned core = (unsigned)(i % per);
        if (doL2 && mCB->probeL2(node, chip, core, addr, cL2_I, 0))
            mCB->loadL2(node, chip, core, addr, cL2_I, 0, {}, 0);
        if (mCB->probeL3(node, chip, core, addr, cL3_I)) mCB->loadL3(node, chip, core, addr, cL3_I, {}, 0);
    }
}

// Reads space-separated streams of the form start,last,stride,state, such as
// "0x1000,0x1100,0x80,me". A malformed number ends the parsing, but the streams already read stay
// queued.
void Tovel_Driver::parsePreloadDesc(const std::string &v)
{
    const int n = (int)v.size();
    // Hex digits include "b", so "0b101" passes as well as "0x80". An upper-case "X" does not pass
    // and is reported as an error at its position.
    auto numberChar = [](char c) { return isxdigit((unsigned char)c) || c == 'x'; };
    auto error = [&](int at) {
        // A position at or past the end of the text is printed as -1.
        fprintf(stderr, "Tovel_driver: error parsing preload description at %d: %s\n", at < n ? at : -1,
                v.c_str());
    };
    int p = 0;
    for (;;) {
        while (p < n && v[p] == ' ')
            p++;
        if (p >= n) return;
        uint64_t field[3];
        // Each number ends in a comma with at least two (the third: one) characters after it.
        for (int f = 0; f < 3; f++) {
            int q = p;
            while (q < n && numberChar(v[q]))
                q++;
            int after = f < 2 ? 2 : 1;
            if (q >= n || v[q] != ',' || n - (q + 1) < after) {
                error(q);
                return;
            }
            field[f] = preloadNumber(v.substr(p, q - p));
            p = q + 1;
        }
        int q = p;
        while (q < n && v[q] != ' ')
            q++;
        // Whatever follows the third comma up to a space is the state word; an unknown one becomes
        // state 0 without a message.
        int state = stateOf(v.substr(p, q - p), true);
        preloadStreams.push_back({field[0], field[1], field[2], (uint32_t)(state < 0 ? 0 : state), field[0]});
        p = q;
    }
}

// Takes one line from each stream per pass, so the streams are interleaved rather than installed
// one after the other. Progress is kept in each stream's current, and a second call finds them
// finished.
void Tovel_Driver::runPreloadStreams()
{
    unsigned node = mCB->mNode, chip = mCB->mChip, core = mCB->mCore;
    for (bool active = true; active;) {
        active = false;
        for (PreloadStream &s : preloadStreams) {
            // The last address is included: start 0, last 0x100 and stride 0x80 give 0, 0x80 and
            // 0x100. A stream whose start lies above its last gives nothing.
            if (s.current > s.last) continue;
            // Mode 1 asks for a private mapping, creating it when this core has none.
            uint64_t a = remapAddrs ? remapAddr(s.current, 1) : s.current;
            if (mCB->probeL3(node, chip, core, a, (eL3_States)s.state))
                mCB->loadL3(node, chip, core, a, (eL3_States)s.state, {}, 0);
            s.current += s.stride;
            // Only a stream with a line left asks for another pass, which is what ends the outer
            // loop.
            if (s.current <= s.last) active = true;
        }
    }
}

void Tovel_Driver::syntheticPreload()
{
    uint64_t last1 = (uint64_t)iarg("Tovel_preload_last1", 0x200F8F80);
    uint64_t last2 = (uint64_t)iarg("Tovel_preload_last2", 0x200F8F80);
    uint64_t num = (uint64_t)iarg("Tovel_preload_mod_num", 1);
    uint64_t denom = (uint64_t)iarg("Tovel_preload_mod_denom", 2);
    int32_t size = (int32_t)iarg("Tovel_preload_size", 0x400000);
    uint64_t stride = (uint64_t)iarg("Tovel_preload_stride", 128);
    // Guards the loop: a zero stride would never advance, a zero denominator would divide by zero,
    // and a size that is negative as 32 bits would become huge when cast to unsigned.
    if (size <= 0 || stride == 0 || denom == 0) return;
    unsigned node = mCB->mNode, chip = mCB->mChip, core = mCB->mCore;
    for (uint64_t s = 0; s < (uint64_t)size; s += stride) {
        bool sel = (s / stride) % denom < num;
        uint64_t a;
        // With equal ends the lines form one region just below last1: the defaults start at
        // 0x1FCF8F80. With different ends, each end gets a region of half the size, so the offset
        // is halved and rounded down to the stride, which must be a power of two for that mask.
        if (last1 == last2)
            a = last1 - (uint64_t)size + s;
        else
            a = ((sel ? last1 : last2) - (uint64_t)size / 2 + s / 2) & ~(stride - 1);
        // The selection sets the state even with a single region, so the defaults alternate
        // between the two states.
        eL3_States state = sel ? cL3_M : cL3_Me;
        if (remapAddrs) a = remapAddr(a, 1);
        if (mCB->probeL3(node, chip, core, a, state)) mCB->loadL3(node, chip, core, a, state, {}, 0);
    }
}
