// A reference set-associative cache written from the replacement rules alone: tree LRU as a
// tree of nodes that point away from the most recent use (with 3-way leaves kept as true LRU
// lists), perfect LRU by use stamps, two-way arrays by their last use, and FIFO without any
// replacement state. Invalid ways are filled first, lowest first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace refcache
{

// Zolt is the 10-way policy seen from one side of its first half without options: an 8-way
// tree over ways 0-7 plus extra way 8, which stands in for the tree's choice when that choice is
// the way remembered for the side (way 0 at first; the extra ways once used).
enum class Policy { TreeLru, PerfectLru, Fifo, PseudoLru, Zolt };

class Array
{
  public:
    Array(uint32_t sets, uint32_t ways, Policy policy, uint32_t line_shift = 7)
        : sets_(sets), ways_(ways), policy_(policy), line_shift_(line_shift), sets_state_(sets)
    {
        uint32_t tree_ways = policy == Policy::Zolt ? 8 : ways;
        leaf_ = (tree_ways & (tree_ways - 1)) == 0 ? 1 : 3;
        uint32_t leaves = tree_ways / leaf_;
        for (depth_ = 0; (1u << depth_) < leaves; depth_++) {
        }
        for (Set &s : sets_state_) {
            s.tag.assign(ways, 0);
            s.valid.assign(ways, false);
            s.stamp.assign(ways, 0);
            s.right.assign(1u << depth_, false); // node k at index k; index 0 unused
            s.recency.resize(leaves);
            for (auto &r : s.recency)
                r = {2, 1, 0}; // most recent first
        }
    }

    // One access: true on a hit. A miss installs the line.
    bool access(uint64_t address)
    {
        uint64_t line = address >> line_shift_;
        Set &s = sets_state_[line % sets_];
        for (uint32_t w = 0; w < ways_; w++) {
            if (s.valid[w] && s.tag[w] == line) {
                use(s, w);
                return true;
            }
        }
        uint32_t way = ways_;
        if (policy_ == Policy::Zolt && !s.valid[8]) way = 8;
        uint32_t fill_ways = policy_ == Policy::Zolt ? 8 : ways_;
        for (uint32_t w = 0; w < fill_ways && way == ways_; w++)
            if (!s.valid[w]) way = w;
        if (way == ways_) way = victim(s);
        s.tag[way] = line;
        s.valid[way] = true;
        use(s, way);
        return false;
    }

    // Drops the line without touching the replacement state (an inclusive level's eviction);
    // true when the line was held.
    // Whether the line is held, without using it (a store that does not allocate).
    bool contains(uint64_t address) const
    {
        uint64_t line = address >> line_shift_;
        const Set &s = sets_state_[line % sets_];
        for (uint32_t w = 0; w < ways_; w++)
            if (s.valid[w] && s.tag[w] == line) return true;
        return false;
    }

    bool remove(uint64_t address)
    {
        uint64_t line = address >> line_shift_;
        Set &s = sets_state_[line % sets_];
        for (uint32_t w = 0; w < ways_; w++) {
            if (s.valid[w] && s.tag[w] == line) {
                s.valid[w] = false;
                return true;
            }
        }
        return false;
    }

    // The lines held by a set, by way (0 for an invalid way).
    std::vector<uint64_t> resident(uint32_t set) const
    {
        std::vector<uint64_t> out;
        for (uint32_t w = 0; w < ways_; w++)
            out.push_back(sets_state_[set].valid[w] ? sets_state_[set].tag[w] : 0);
        return out;
    }

  private:
    struct Set {
        std::vector<uint64_t> tag;
        std::vector<bool> valid;
        std::vector<uint64_t> stamp;
        std::vector<bool> right;                    // tree node points to its right child
        std::vector<std::vector<uint32_t>> recency; // 3-way leaves: ways within the leaf
        uint32_t last = 0;                          // two-way arrays: the last way used
        uint32_t remembered = 0;                    // Zolt: the side's remembered way
    };

    void use(Set &s, uint32_t w)
    {
        if (policy_ == Policy::Fifo) return;
        if (ways_ <= 2) {
            s.last = w;
            return;
        }
        if (policy_ == Policy::PerfectLru) {
            s.stamp[w] = ++clock_;
            return;
        }
        if (policy_ == Policy::Zolt && w >= 8) {
            s.remembered = w;
            return;
        }
        uint32_t leaf = w / leaf_, node = 1;
        for (int32_t i = (int32_t)depth_ - 1; i >= 0; i--) {
            bool go_right = (leaf >> i) & 1;
            s.right[node] = !go_right; // point away from the way just used
            node = 2 * node + (go_right ? 1 : 0);
        }
        if (leaf_ == 3) {
            auto &r = s.recency[leaf];
            uint32_t member = w % 3;
            r.erase(std::find(r.begin(), r.end(), member));
            r.insert(r.begin(), member);
        }
    }

    uint32_t victim(Set &s)
    {
        if (ways_ == 1) return 0;
        if (ways_ == 2) return 1 - s.last;
        if (policy_ == Policy::PerfectLru) {
            uint32_t best = 0;
            for (uint32_t w = 1; w < ways_; w++)
                if (s.stamp[w] < s.stamp[best]) best = w;
            return best;
        }
        uint32_t node = 1, leaf = 0;
        for (uint32_t i = 0; i < depth_; i++) {
            bool r = s.right[node];
            leaf = 2 * leaf + (r ? 1 : 0);
            node = 2 * node + (r ? 1 : 0);
        }
        if (policy_ == Policy::Zolt) return leaf == s.remembered ? 8 : leaf;
        if (leaf_ == 1) return leaf;
        return 3 * leaf + s.recency[leaf].back();
    }

    uint32_t sets_, ways_;
    Policy policy_;
    uint32_t line_shift_;
    uint32_t leaf_ = 1, depth_ = 0;
    uint64_t clock_ = 0;
    std::vector<Set> sets_state_;
};

} // namespace refcache
