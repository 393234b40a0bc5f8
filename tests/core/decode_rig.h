// Decode driven by hand: guest words fetched and scanned into a one-thread core's fetch buffer,
// one decode cycle at a time, and the bundles handed to dispatch read back with their IOPs.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/crack.h"
#include "core/decode.h"
#include "core/dispatch.h"
#include "core_rig.h"
#include "decode/instr_info.h"
#include "processor/records/instruction_record.h"

// One IOP of a handed-over group: its mnemonic, IOPs-after and depth.
struct Iop {
    std::string name;
    int after, depth;
    bool operator==(const Iop &o) const { return name == o.name && after == o.after && depth == o.depth; }
};

inline std::ostream &operator<<(std::ostream &os, const Iop &i)
{
    return os << i.name << "(" << i.after << "," << i.depth << ")";
}

class DecodeRig : public CoreRig
{
  public:
    // cracked: the table is cracked as on entering CYCLE mode, after the rows in micro_coded were
    // given three IOPs (as the "iops" command does), which makes them micro-coded.
    explicit DecodeRig(CoreMachine::Keys keys = {}, bool cracked = false,
                       std::vector<uint16_t> micro_coded = {}, int threads = 1)
        : CoreRig(keys, threads)
    {
        for (uint16_t id : micro_coded) {
            raised.push_back({id, config->ii_table[id].iops});
            config->ii_table[id].iops = 3;
        }
        if (cracked) {
            CycleCore_adjust_ii_iops(core, 1);
            m.machine->mode = MODE_CYCLE; // quitting un-cracks the table
        }
    }
    // Writes words at pc, fetches and scans them (several blocks for a long run).
    void load(uint64_t pc, const std::vector<uint32_t> &words)
    {
        write(pc, words);
        for (size_t k = 0; k < words.size(); k += 8)
            ASSERT_TRUE(fetch(pc + 4 * k));
        ready();
    }
    // Time moves to when every fetch-buffer entry may be decoded.
    void ready()
    {
        IFB *ifb = t->ifb;
        for (uint32_t n = 0; n < ifb->used; n++) {
            const IFBEntry &e = ifb->entries[(ifb->head + n) & ifb->mask];
            if (e.ready > now()) now() = e.ready;
        }
    }
    ~DecodeRig()
    {
        m.quit();
        for (auto &r : raised)
            instruction_info_table[r.first].iops = r.second;
    }
    int decode() { return IDU_decode_cycle(ifu, t); }
    std::vector<std::pair<uint16_t, uint8_t>> raised;
    // The groups waiting in the dispatch queue, oldest first (one group a bundle by default).
    std::vector<InstGroup *> groups()
    {
        std::vector<InstGroup *> list;
        for (InstGroup *g = t->dispatch_q->head; g; g = g->next)
            list.push_back(g);
        return list;
    }
    static std::vector<Iop> iops(const InstGroup *g)
    {
        std::vector<Iop> list;
        for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next)
            list.push_back(
                {iop->row && iop->row->mnemonic ? iop->row->mnemonic : "?", iop->iid, iop->ucode_id});
        return list;
    }
    static std::vector<int> slots(const InstGroup *g)
    {
        std::vector<int> list;
        for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next)
            list.push_back(iop->group_slot);
        return list;
    }
};
